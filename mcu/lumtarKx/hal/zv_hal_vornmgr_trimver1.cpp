/*
 * Power-state manager, trim version 1: writes no regulator field; it only
 * decides whether the buck converter stays active through a deep sleep.
 */
#include "hw/reg.h"
#include "cpu/irq_guard.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_stimer.h"
#include "zv_hal_syspll.h"
#include "zv_hal_timer.h"
#include "zv_hal_vornmgr.h"
#include "zv_hal_vornmgr_private.h"

namespace {

// Last CPU state accepted by cpu_state. It is not updated while the buck converter is inactive,
// because those reports never reach cpu_state.
uint8_t eLastCpuStateStatic = ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_LP;
// Starts at HIGH so that, until a temperature has been classified, buck_needed answers true and
// the converter is kept on.
uint8_t eCurTempRangeStatic = ZV_HAL_VORNMGR_TEMPCO_RANGE_HIGH;

/* Every device domain, the radio subsystem included, but not the PLL status bit. */
constexpr uint32_t kDevLoadMask = 0xFFFDE6FEu;
constexpr uint32_t kAudLoadMask = 0x44u;
constexpr uint32_t kPinClockFirst = 128u;
constexpr uint32_t kPinClockLast = 227u;

/* A timer clocked from the HFRC divisions or a pin keeps the HFRC (and so
   the buck converter) busy in deep sleep. */
bool timer_needs_buck(uint32_t ui32Timer, uint32_t ui32GlobEn)
{
    uint32_t ui32Ctrl = hw_reg_read32(ZV_HAL_TIMER_CTRL(ui32Timer));
    // Both enables count: a timer whose own EN bit is set but whose GLOBEN bit is clear does not
    // hold the converter, and neither does the reverse.
    if ((ui32Ctrl & ZV_HAL_TIMER_CTRL_EN) == 0u || (ui32GlobEn & (1u << ui32Timer)) == 0u) {
        return false;
    }
    uint32_t ui32Clk = (ui32Ctrl & ZV_HAL_TIMER_CTRL_CLK_Msk) >> ZV_HAL_TIMER_CTRL_CLK_Pos;
    // Relies on the HFRC divisions having the lowest clock codes, ending at DIV4K. Pin codes are
    // inclusive at both ends: 128 and 227 need the converter, 228 does not.
    return ui32Clk <= ZV_HAL_TIMER_CLOCK_HFRC_DIV4K || (ui32Clk >= kPinClockFirst && ui32Clk <= kPinClockLast);
}

bool buck_needed(void)
{
    if (eCurTempRangeStatic == ZV_HAL_VORNMGR_TEMPCO_RANGE_HIGH) {
        return true;
    }
    if ((hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & kDevLoadMask) != 0u ||
        (hw_reg_read32(ZV_HAL_PWRCTRL_AUDSSPWRSTATUS) & kAudLoadMask) != 0u) {
        return true;
    }
    // The PLL is read from its own register because kDevLoadMask leaves out its status bit and the
    // SYSPLL stimulus records nothing in this strategy.
    if (hw_reg_read32(ZV_HAL_SYSPLL_PLLCTL0) & ZV_HAL_SYSPLL_PLLCTL0_SYSPLLPDB_Msk) {
        return true;
    }
    // A running system timer matters only on one of the two HFRC clocks; with any other source the
    // search goes on to the general timers.
    if (zv_hal_stimer_is_running()) {
        uint32_t ui32ClkSel = hw_reg_read32(ZV_HAL_STIMER_STCFG) & ZV_HAL_STIMER_STCFG_CLKSEL_Msk;
        if (ui32ClkSel == ZV_HAL_STIMER_HFRC_6MHZ || ui32ClkSel == ZV_HAL_STIMER_HFRC_375KHZ) {
            return true;
        }
    }
    uint32_t ui32GlobEn = hw_reg_read32(ZV_HAL_TIMER_GLOBEN);
    for (uint32_t n = 0; n < ZV_HAL_TIMER_COUNT; n++) {
        if (timer_needs_buck(n, ui32GlobEn)) {
            return true;
        }
    }
    return false;
}

uint32_t cpu_state(void* pArgs)
{
    if (pArgs == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint8_t ui8New = *static_cast<uint8_t*>(pArgs);
    // Waking only records the state. g_bFrcBuckAct keeps the value decided for the last deep sleep
    // until the next one is reported.
    if (zv_vornmgr::cpu_state_sleeping(eLastCpuStateStatic) && !zv_vornmgr::cpu_state_sleeping(ui8New)) {
        eLastCpuStateStatic = ui8New;
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (ui8New == eLastCpuStateStatic) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // The last state may itself be a sleep state: going from SLEEP_ARM (5) to SLEEP_DEEP (3)
    // decides again, while repeating SLEEP_DEEP has already returned above.
    if (zv_vornmgr::cpu_state_deep(ui8New)) {
        g_bFrcBuckAct = buck_needed();
    }
    eLastCpuStateStatic = ui8New;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t update_masked(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs)
{
    switch (eStimulus) {
    case ZV_HAL_VORNMGR_STIM_CPU_STATE:
        return cpu_state(pArgs);
    case ZV_HAL_VORNMGR_STIM_GPU_STATE:
    case ZV_HAL_VORNMGR_STIM_MEMPWR:
        // These stimuli are only checked for their argument; buck_needed reads the live registers
        // when a deep sleep comes.
        return pArgs == nullptr ? ZV_HAL_STATUS_INVALID_ARG : ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_VORNMGR_STIM_DEVPWR:
    case ZV_HAL_VORNMGR_STIM_AUDSSPWR:
    case ZV_HAL_VORNMGR_STIM_SSRAMPWR:
        return (bOn && pArgs == nullptr) ? ZV_HAL_STATUS_INVALID_ARG : ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_VORNMGR_STIM_TEMP:
        return zv_vornmgr::temperature_classify(pArgs, &eCurTempRangeStatic);
    case ZV_HAL_VORNMGR_STIM_INIT_STATE:
    case ZV_HAL_VORNMGR_STIM_SYSPLL:
        return ZV_HAL_STATUS_SUCCESS;
    default:
        return ZV_HAL_STATUS_INVALID_ARG;
    }
}

} // namespace

extern "C" {

uint32_t zv_hal_vornmgr_trimver_1_init(void) { return ZV_HAL_STATUS_SUCCESS; }

uint32_t zv_hal_vornmgr_trimver_1_power_state_update(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs)
{
    // Taken before the converter test, so that the test and the update it selects run in one
    // masked section.
    zv::PrimaskGuard masked;
    uint32_t ui32Status;
    // With the converter inactive only the temperature is still tracked, so the next decision has
    // a current range. Other stimuli return 0 without any argument check.
    if (!zv_vornmgr::buck_active()) {
        ui32Status = eStimulus == ZV_HAL_VORNMGR_STIM_TEMP
                         ? zv_vornmgr::temperature_classify(pArgs, &eCurTempRangeStatic)
                         : (uint32_t)ZV_HAL_STATUS_SUCCESS;
    } else {
        ui32Status = update_masked(eStimulus, bOn, pArgs);
    }
    return ui32Status;
}

} // extern "C"
