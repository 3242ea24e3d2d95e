/*
 * Requests the SWO debug path by rewriting its functions' fields in the debug control unit's
 * enable pair. zv_hal_dcu_swo_enable tests in a fixed order that the crypto block is powered and
 * ready, whether the fields are already enabled, and that none is locked; it writes only after
 * that, so a refusal leaves the unit untouched. The helpers turn a mask of function numbers into
 * 3-bit fields of a 64-bit value, which is read and written as two 32-bit registers, low word
 * first.
 */
#include "zv_hal_dcu.h"

#include "hw/reg.h"
#include "zv_hal_delay.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"

const uint64_t gDcuEnable = 0x000002816D16DB6Dull;
const uint64_t gDcuDisable = 0x0000010092092492ull;

namespace {

constexpr uint32_t gStartOff = 0u;
constexpr uint32_t kFieldBits = 3u;
constexpr uint64_t kFieldEnabled = 0x5u;
constexpr uint32_t kFunctions = 21u; /* 3-bit fields in 64 bits */
constexpr uint32_t kReadyWaitUs = 100u;

uint64_t pair_read(uint32_t ui32Addr)
{
    return (uint64_t)hw_reg_read32(ui32Addr) | (uint64_t)hw_reg_read32(ui32Addr + 4u) << 32;
}

void pair_write(uint32_t ui32Addr, uint64_t ui64Value)
{
    hw_reg_write32(ui32Addr, (uint32_t)ui64Value);
    hw_reg_write32(ui32Addr + 4u, (uint32_t)(ui64Value >> 32));
}

// Function 10 starts at bit 30 and ends at bit 32, across both registers, so fields are handled
// only in the joined 64-bit value.
uint32_t field_shift(uint32_t ui32Function) { return gStartOff + kFieldBits * ui32Function; }

/* True when every function of the mask has its field equal to 0b101. */
bool all_fields_set(uint64_t ui64Pair, uint32_t ui32Mask)
{
    for (uint32_t n = 0; n < kFunctions; n++) {
        if ((ui32Mask & (1u << n)) && ((ui64Pair >> field_shift(n)) & 7u) != kFieldEnabled) {
            return false;
        }
    }
    return true;
}

bool any_field_set(uint64_t ui64Pair, uint32_t ui32Mask)
{
    for (uint32_t n = 0; n < kFunctions; n++) {
        if ((ui32Mask & (1u << n)) && ((ui64Pair >> field_shift(n)) & 7u) == kFieldEnabled) {
            return true;
        }
    }
    return false;
}

uint64_t fields_of(uint32_t ui32Mask)
{
    uint64_t ui64Fields = 0u;
    for (uint32_t n = 0; n < kFunctions; n++) {
        if (ui32Mask & (1u << n)) {
            ui64Fields |= 7ull << field_shift(n);
        }
    }
    return ui64Fields;
}

bool crypto_ready(void)
{
    // The && keeps the ready register from being read while the CRYPTO power bit is 0.
    return (hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & ZV_HAL_PWRCTRL_DEVPWR_CRYPTO_Msk) != 0u &&
           (hw_reg_read32(ZV_HAL_CRYPTO_READY) & 1u) != 0u;
}

} // namespace

extern "C" {

uint32_t zv_hal_dcu_swo_enable(void)
{
    if (!crypto_ready()) {
        return ZV_HAL_STATUS_FAIL;
    }
    uint64_t ui64Enable = pair_read(ZV_HAL_DCU_ENABLE);
    // Tested before the lock, so fields that are already enabled count as success even when
    // locked.
    if (all_fields_set(ui64Enable, ZV_HAL_DCU_SWO_MASK)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (any_field_set(pair_read(ZV_HAL_DCU_LOCK), ZV_HAL_DCU_SWO_MASK)) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    uint64_t ui64Fields = fields_of(ZV_HAL_DCU_SWO_MASK);
    // Only the masked fields come from gDcuEnable; the other functions are written back as they
    // were read.
    pair_write(ZV_HAL_DCU_ENABLE, (ui64Enable & ~ui64Fields) | (gDcuEnable & ui64Fields));
    /* The crypto block is busy while it applies the change; bounded, as a
       block that never comes back must not hang the board's start-up. */
    return zv_hal_delay_us_status_change(kReadyWaitUs, ZV_HAL_CRYPTO_READY, 1u, 1u);
}

} // extern "C"
