/*
 * CPU performance mode selection, in its own file: only the image that
 * selects a high-performance mode links it.
 */
#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_delay.h"
#include "cpu/irq_guard.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_vornmgr.h"

// Mode the last successful switch selected. It is written only with interrupts masked, and
// zv_hal_pwrctrl_mcu_mode_select compares against it to skip a switch that is not needed.
zv_hal_pwrctrl_mcu_mode_e g_eCurMcuPwrMode = ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER;

namespace {

constexpr uint32_t kAckWaitUs = 20u;
// Lowest configured VCO frequency accepted for HP2; exactly 192 MHz still passes.
constexpr uint32_t kHp2MinVcoHz = 192000000u;

// Translates the mode into the power-state manager's CPU state, handed over by address as one
// byte. The manager's status comes back so that switch_to can stop before the core changes mode.
uint32_t report_mode(zv_hal_pwrctrl_mcu_mode_e eMode)
{
    uint8_t ui8State = zv_hal_pwrctrl_private_mode_cpu_state((uint32_t)eMode);
    return zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &ui8State);
}

/* Writes the request and waits for its acknowledge: 0 or 4. */
uint32_t request_mode(zv_hal_pwrctrl_mcu_mode_e eMode)
{
    // The mode value is the request field itself, in bits 1:0, so it needs no shift.
    hw_reg_write32(ZV_HAL_PWRCTRL_MCUPERFREQ, (uint32_t)eMode & ZV_HAL_PWRCTRL_MCUPERFREQ_REQ_Msk);
    return zv_hal_delay_us_status_change(kAckWaitUs, ZV_HAL_PWRCTRL_MCUPERFREQ, ZV_HAL_PWRCTRL_MCUPERFREQ_ACK_Msk,
                                         ZV_HAL_PWRCTRL_MCUPERFREQ_ACK_Msk);
}

// The mode the hardware says it is in, which can differ from the requested one. A register value
// of 0x1F gives (0x1F & 0x18) >> 3 = 3, which is HP2.
uint32_t granted_mode(void)
{
    return (hw_reg_read32(ZV_HAL_PWRCTRL_MCUPERFREQ) & ZV_HAL_PWRCTRL_MCUPERFREQ_STATUS_Msk) >>
           ZV_HAL_PWRCTRL_MCUPERFREQ_STATUS_Pos;
}

bool buck_active(void)
{
    return ((hw_reg_read32(ZV_HAL_PWRCTRL_VRSTATUS) & ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_Msk) >>
            ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_Pos) == ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_ACTIVE;
}

bool part_supports(zv_hal_pwrctrl_mcu_mode_e eMode)
{
    uint32_t ui32Hp = hw_field_get(hw_reg_read32(ZV_HAL_MCUCTRL_SKU), 5u, 2u);
    // A field value of 0 allows neither mode, 1 allows HP1 only, and 2 or more allows both.
    return eMode == ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1 ? ui32Hp != 0u : ui32Hp >= 2u;
}

/* A switch that failed goes back to the mode the core was in: its request
   and its CPU state for the power-state manager. */
void restore_mode(zv_hal_pwrctrl_mcu_mode_e ePrev)
{
    (void)request_mode(ePrev);
    (void)report_mode(ePrev);
}

/* ... and no CPU hold on the VCO unless that mode is HP2. Called with
   interrupts enabled: the last release stops the PLL. */
void drop_cpu_hold(zv_hal_pwrctrl_mcu_mode_e ePrev, bool bHoldTaken)
{
    if (bHoldTaken && ePrev != ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2) {
        (void)zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, ZV_HAL_CLKMGR_USER_ID_CPU);
    }
}

// Requests first and reports afterwards, the reverse of switch_to: the manager must not count on
// the lower load while the core may still run in the faster mode.
uint32_t select_low_power(zv_hal_pwrctrl_mcu_mode_e ePrev)
{
    zv::PrimaskGuard masked;
    uint32_t ui32Status = request_mode(ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        restore_mode(ePrev);
        return ui32Status;
    }
    g_eCurMcuPwrMode = ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER;
    ui32Status = report_mode(ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER);
    return ui32Status;
}

/* The switch to a high-performance mode, masked; a refused one puts the
   previous mode back. The higher load is reported before the core draws it. */
uint32_t switch_to(zv_hal_pwrctrl_mcu_mode_e eMode, zv_hal_pwrctrl_mcu_mode_e ePrev)
{
    zv::PrimaskGuard masked;
    uint32_t ui32Status = report_mode(eMode);
    if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
        ui32Status = request_mode(eMode);
    }
    // Reached when the report was refused or when the request was not acknowledged. Both cases
    // take the same way back, since restore_mode repeats the request as well as the report.
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        restore_mode(ePrev);
        return ui32Status;
    }
    g_eCurMcuPwrMode = eMode;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t select_high_performance(zv_hal_pwrctrl_mcu_mode_e eMode, zv_hal_pwrctrl_mcu_mode_e ePrev, bool* pbHoldTaken)
{
    // Checked before anything is changed, so a refusal here needs no undo.
    if (!buck_active() || !part_supports(eMode)) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    if (eMode == ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2) {
        uint32_t ui32Vco = 0u;
        if (zv_hal_clkmgr_clock_config_get(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, &ui32Vco, nullptr) != ZV_HAL_STATUS_SUCCESS ||
            ui32Vco < kHp2MinVcoHz) {
            return ZV_HAL_STATUS_FAIL;
        }
        // The hold is taken before the switch, so the VCO is already requested when the core asks
        // for HP2. It is noted in pbHoldTaken because the caller may still have to give it back
        // after a failed grant check.
        uint32_t ui32Status = zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, ZV_HAL_CLKMGR_USER_ID_CPU);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
        *pbHoldTaken = true;
    }
    uint32_t ui32Status = switch_to(eMode, ePrev);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        // switch_to has returned and its guard has ended, which gives drop_cpu_hold the unmasked
        // state it needs, provided the caller had interrupts enabled.
        drop_cpu_hold(ePrev, *pbHoldTaken);
        *pbHoldTaken = false;
    }
    return ui32Status;
}

} // namespace

extern "C" {

// Runs in three stages: switch, check the grant, then let go of the VCO if the new mode does not
// need it. Call it with interrupts enabled, because releasing the clock may stop the PLL.
uint32_t zv_hal_pwrctrl_mcu_mode_select(zv_hal_pwrctrl_mcu_mode_e ePowerMode)
{
    if (ePowerMode < ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER || ePowerMode > ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (ePowerMode == g_eCurMcuPwrMode) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // Kept before the switch, because the helpers overwrite the global and the rollback below
    // needs the old value.
    zv_hal_pwrctrl_mcu_mode_e ePrev = g_eCurMcuPwrMode;
    bool bHoldTaken = false;
    uint32_t ui32Status = ePowerMode == ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER
                              ? select_low_power(ePrev)
                              : select_high_performance(ePowerMode, ePrev, &bHoldTaken);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // The acknowledge only ends the wait; the status field tells which mode was granted. If 3 was
    // asked for and 2 is read back, the switch is undone and the call fails.
    if (granted_mode() != (uint32_t)ePowerMode) {
        // The variable, the request and the reported state go back together under one mask, so an
        // interrupt handler cannot see them disagree. The mask ends before drop_cpu_hold for the
        // PLL's sake.
        uint32_t ui32State = zv_hal_interrupt_master_disable();
        g_eCurMcuPwrMode = ePrev;
        restore_mode(ePrev);
        zv_hal_interrupt_master_set(ui32State);
        drop_cpu_hold(ePrev, bHoldTaken);
        return ZV_HAL_STATUS_FAIL;
    }
    // Done last, once the grant shows that the core has left HP2; an earlier release could take
    // the VCO away from a core still using it.
    if (ePowerMode != ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2) {
        (void)zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, ZV_HAL_CLKMGR_USER_ID_CPU);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
