/*
 * Programs the trace port's registers and calls the debug-block enable at most once, whichever of
 * the two entry points runs first. Both entry points mask interrupts, because they share the flag
 * that records this. The rate kept by the enable call reaches the ITM driver through
 * g_ui32ItmBaud; the configuration call does not read it and takes a ready prescaler instead.
 */
#include "zv_hal_tpiu.h"

#include "hw/reg.h"
#include "cpu/irq_guard.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_tpiu_state.h"

uint32_t g_ui32ItmBaud = 0u;

namespace {

constexpr uint32_t kDefaultBaud = 1000000u;

uint8_t g_ui8TpiuEnCnt = 0u;
bool g_bTpiu_DebugEnabled = false;

/* Enables the debug block the first time only. */
uint32_t debug_enable_once(void)
{
    if (g_bTpiu_DebugEnabled) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    g_bTpiu_DebugEnabled = true;
    return zv_hal_debug_enable();
}

} // namespace

extern "C" {

uint32_t zv_hal_tpiu_config(uint32_t ui32DbgTpiuClksel, uint32_t ui32FFCR, uint32_t ui32CSPSR,
                            uint32_t ui32PinProtocol, uint32_t ui32SWOscaler)
{
    zv::PrimaskGuard masked;
    hw_reg_modify32(ZV_HAL_MCUCTRL_DBGCTRL, ZV_HAL_MCUCTRL_DBGCTRL_CLKSEL_Msk,
                    ui32DbgTpiuClksel << ZV_HAL_MCUCTRL_DBGCTRL_CLKSEL_Pos);
    (void)debug_enable_once();
    hw_reg_write32(ZV_HAL_TPIU_FFCR, ui32FFCR);
    hw_reg_write32(ZV_HAL_TPIU_CSPSR, ui32CSPSR);
    // Bits above 15 are dropped: 0x1002F would be written as 0x002F.
    hw_reg_write32(ZV_HAL_TPIU_ACPR, ui32SWOscaler & 0xFFFFu);
    hw_reg_write32(ZV_HAL_TPIU_SPPR, ui32PinProtocol & 3u);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_tpiu_enable(uint32_t baud)
{
    zv::PrimaskGuard masked;
    g_ui8TpiuEnCnt++;
    if (baud != 0u && baud != kDefaultBaud) {
        g_ui32ItmBaud = baud;
    }
    uint32_t ui32Status = debug_enable_once();
    return ui32Status;
}

} // extern "C"
