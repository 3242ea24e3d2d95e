/*
 * Switches, sources and divides the clocks of the I2S0 and PDM0 peripherals by editing one control
 * register per clock. The exported calls are thin: they pick a register or a row of the clock
 * table and hand it to a shared helper, which does the register work and, where the hardware has
 * to be seen to follow, polls CLKACTIVE through wait_active. No state is kept in memory, so the
 * registers are the sole record of what runs. zv_hal_crm_initialize overwrites them whole and has
 * to come before any setting that should last.
 */
#include "zv_hal_crm.h"

#include "hw/reg.h"
#include "zv_hal_delay.h"
#include "zv_hal_status.h"

namespace {

constexpr uint32_t kFirstReg = 0x40006010u;
constexpr uint32_t kRegCount = 16u;
constexpr uint32_t kStopWaitUs = 2000u;

/* A peripheral clock: its register and the widths of its fields. */
struct PeriphClock {
    uint32_t ui32Reg;
    uint32_t ui32SelBits;
    uint32_t ui32DivBits;
    // Inclusive, unlike ui32DivLimit, and possibly tighter than the field: 3 selector bits hold 0
    // to 7, but PDM0CLK takes only 0 to 4.
    uint32_t ui32SelMax;
    uint32_t ui32DivLimit; /* dividers below this */
};
constexpr PeriphClock kPdm0Clk = {ZV_HAL_CRM_DSPPDM0CRM, 3u, 7u, 4u, 128u};
constexpr PeriphClock kI2s0Mclk = {ZV_HAL_CRM_I2S0MCLKCRM, 3u, 7u, 5u, 128u};
constexpr PeriphClock kI2s0MclkOut = {ZV_HAL_CRM_I2S0MCLKOUTCRM, 3u, 5u, 5u, 32u};
constexpr PeriphClock kI2s0RefClk = {ZV_HAL_CRM_I2S0REFCLKCRM, 2u, 5u, 3u, 32u};

uint32_t wait_active(uint32_t ui32Reg, bool bActive)
{
    return zv_hal_delay_us_status_change(kStopWaitUs, ui32Reg, ZV_HAL_CRM_CLKACTIVE_Msk,
                                         bActive ? ZV_HAL_CRM_CLKACTIVE_Msk : 0u);
}

uint32_t bus_clock_set(uint32_t ui32Reg, bool bEnable)
{
    // Set on disabling too, so stopping the bus clock does not put the peripheral back in reset;
    // zv_hal_crm_initialize does, by writing this bit as 0.
    hw_reg_set32(ui32Reg, ZV_HAL_CRM_RSTREL_Msk);
    hw_reg_modify32(ui32Reg, ZV_HAL_CRM_CLKEN_Msk, bEnable ? ZV_HAL_CRM_CLKEN_Msk : 0u);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t periph_clock_set(const PeriphClock& c, bool bEnable)
{
    if (bEnable) {
        hw_reg_set32(c.ui32Reg, ZV_HAL_CRM_CLKEN_Msk);
        return ZV_HAL_STATUS_SUCCESS;
    }
    hw_reg_clear32(c.ui32Reg, ZV_HAL_CRM_CLKEN_Msk);
    return wait_active(c.ui32Reg, false);
}

uint32_t periph_clock_config(const PeriphClock& c, uint32_t ui32Sel, uint32_t ui32Div)
{
    if (ui32Sel > c.ui32SelMax || ui32Div >= c.ui32DivLimit) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Reg = hw_reg_read32(c.ui32Reg);
    bool bRunning = (ui32Reg & ZV_HAL_CRM_CLKEN_Msk) != 0u;
    if (bRunning) {
        /* The source and divider change only while the clock is stopped, so
           the peripheral never sees a runt cycle. */
        hw_reg_clear32(c.ui32Reg, ZV_HAL_CRM_CLKEN_Msk);
        uint32_t ui32Status = wait_active(c.ui32Reg, false);
        // On a time-out the old source and divider stay, but CLKEN has already been cleared and is
        // not set again.
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
        // The copy was read while CLKEN was 1. Left in, that bit would restart the clock in the
        // same write that changes its fields.
        ui32Reg &= ~ZV_HAL_CRM_CLKEN_Msk;
    }
    ui32Reg = hw_field_put(ui32Reg, ZV_HAL_CRM_SEL_Pos, c.ui32SelBits, ui32Sel);
    ui32Reg = hw_field_put(ui32Reg, ZV_HAL_CRM_DIV_Pos, c.ui32DivBits, ui32Div);
    hw_reg_write32(c.ui32Reg, ui32Reg);
    // A stopped clock stays stopped with its new setting. A restarted one is not waited for, so
    // success does not mean CLKACTIVE reads 1 yet.
    if (bRunning) {
        hw_reg_set32(c.ui32Reg, ZV_HAL_CRM_CLKEN_Msk);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

} // namespace

extern "C" {

uint32_t zv_hal_crm_initialize(void)
{
    // Registers are 4 bytes apart: i = 4 reaches 0x40006020, the I2S0 bus clock, and i = 15 the
    // last one, 0x4000604C.
    for (uint32_t i = 0; i < kRegCount; i++) {
        hw_reg_write32(kFirstReg + 4u * i, ZV_HAL_CRM_CRMRSTN_Msk);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_crm_control_I2S0_CLOCK_SET(bool bEnable)
{
    (void)bus_clock_set(ZV_HAL_CRM_APBI2SCRM, bEnable);
    return wait_active(ZV_HAL_CRM_APBI2SCRM, bEnable);
}

uint32_t zv_hal_crm_control_PDM0_CLOCK_SET(bool bEnable)
{
    uint32_t ui32Status = bus_clock_set(ZV_HAL_CRM_APBPDMCRM, bEnable);
    // A fixed wait takes the place of polling CLKACTIVE, so the result cannot report a clock that
    // failed to follow.
    zv_hal_delay_us(1u);
    return ui32Status;
}

uint32_t zv_hal_crm_control_PDM0CLK_CLOCK_SET(bool bEnable) { return periph_clock_set(kPdm0Clk, bEnable); }
uint32_t zv_hal_crm_control_I2S0MCLK_CLOCK_SET(bool bEnable) { return periph_clock_set(kI2s0Mclk, bEnable); }
uint32_t zv_hal_crm_control_I2S0MCLKOUT_CLOCK_SET(bool bEnable) { return periph_clock_set(kI2s0MclkOut, bEnable); }
uint32_t zv_hal_crm_control_I2S0REFCLK_CLOCK_SET(bool bEnable) { return periph_clock_set(kI2s0RefClk, bEnable); }

uint32_t zv_hal_crm_clock_config_PDM0CLK(zv_hal_crm_clksel_e eClkSel, uint32_t ui32Divider)
{
    return periph_clock_config(kPdm0Clk, eClkSel, ui32Divider);
}
uint32_t zv_hal_crm_clock_config_I2S0MCLK(zv_hal_crm_clksel_e eClkSel, uint32_t ui32Divider)
{
    return periph_clock_config(kI2s0Mclk, eClkSel, ui32Divider);
}
uint32_t zv_hal_crm_clock_config_I2S0MCLKOUT(zv_hal_crm_clksel_e eClkSel, uint32_t ui32Divider)
{
    return periph_clock_config(kI2s0MclkOut, eClkSel, ui32Divider);
}
uint32_t zv_hal_crm_clock_config_I2S0REFCLK(zv_hal_crm_clksel_e eClkSel, uint32_t ui32Divider)
{
    return periph_clock_config(kI2s0RefClk, eClkSel, ui32Divider);
}

} // extern "C"
