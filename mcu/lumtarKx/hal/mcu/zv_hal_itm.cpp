/*
 * Sends debug text through ITM stimulus port 0 and the TPIU. A rate stored beforehand takes effect
 * when enabling turns it into a prescaler; printing then busy-waits per character, and the flush
 * lets the output drain.
 */
#include "zv_hal_itm.h"

#include "hw/reg.h"
#include "zv_hal_delay.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_tpiu.h"
#include "zv_hal_tpiu_state.h"

namespace {

/* The SWO prescaler divides the 48 MHz trace clock down to the bit rate. */
constexpr uint32_t kTraceClockHz = 48000000u;
constexpr uint32_t kDefaultPrescaler = 47u; /* 1 Mbaud */
constexpr uint32_t kTpiuClockSelect = 1u;
constexpr uint32_t kPortSize1 = 1u;
constexpr uint32_t kTcrValue = 0x00150511u;

} // namespace

extern "C" {

uint32_t zv_hal_itm_parameters_set(uint32_t baud)
{
    g_ui32ItmBaud = baud;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_itm_enable(void)
{
    (void)zv_hal_debug_enable();
    // The divider is the prescaler plus one: 1000000 baud gives 48 - 1 = 47. Division rounds down,
    // so 115200 gives 416 - 1 = 415, really about 115385 baud.
    uint32_t ui32Prescaler = g_ui32ItmBaud != 0u ? kTraceClockHz / g_ui32ItmBaud - 1u : kDefaultPrescaler;
    (void)zv_hal_tpiu_config(kTpiuClockSelect, 0u, kPortSize1, ZV_HAL_TPIU_PROTOCOL_NRZ, ui32Prescaler);
    hw_reg_write32(ZV_HAL_ITM_TPR, 0xFu);
    hw_reg_write32(ZV_HAL_ITM_TER, 0xFFFFFFFFu);
    hw_reg_write32(ZV_HAL_ITM_TCR, kTcrValue);
    return ZV_HAL_STATUS_SUCCESS;
}

void zv_hal_itm_print(char* str)
{
    for (const char* p = str; *p != '\0'; p++) {
        // Spins with no time limit while the port reads 0.
        while (hw_reg_read32(ZV_HAL_ITM_STIM0) == 0u) {
        }
        // The byte-wide write matters: the access width sets how many bytes the port emits.
        hw_reg_write8(ZV_HAL_ITM_STIM0, (uint8_t)*p);
    }
}

uint32_t zv_hal_itm_tpiu_pipeline_flush(void)
{
    // The stages are drained in the order data passes through them, and the first timeout skips
    // the rest.
    uint32_t ui32Status = zv_hal_delay_us_status_change(1000u, ZV_HAL_ITM_STIM0, 0x3u, 1u);
    if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
        ui32Status = zv_hal_delay_us_status_change(1000u, ZV_HAL_ITM_TCR, ZV_HAL_ITM_TCR_BUSY_Msk, 0u);
    }
    if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
        ui32Status = zv_hal_delay_us_status_change(500u, ZV_HAL_MCUCTRL_DBGCTRL, ZV_HAL_MCUCTRL_DBGCTRL_BUSY_Msk, 0u);
    }
    return ui32Status;
}

} // extern "C"
