/*
 * Power-state manager, trim version 2: three power states of the buck
 * converter's compensation trims (0 light load, 1 heavy, 2 medium), chosen
 * from the powered domains, and TIMER15, which ends a timed radio sleep.
 */
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_delay.h"
#include "zv_hal_info.h"
#include "cpu/irq_guard.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_syspll.h"
#include "zv_hal_timer.h"
#include "zv_hal_vornmgr.h"
#include "zv_hal_vornmgr_private.h"

// Zeroed at start, so info1_loaded is false until init has stored the valid word.
zv_hal_vornmgr_info1_regs_t g_sVornMgrINFO1regs = {};
// Must mirror the trims in the registers, since apply_target picks its sequence from it. State 0
// has both trims loaded, state 1 has both at zero, and state 2 has VDDC at zero with VDDF loaded.
uint32_t g_ui32CurPowerStateStatic = 1u;

namespace {

// Starts at HIGH, so decide_buck keeps the converter on until a temperature has been classified.
uint8_t g_eCurTempRangeStatic = ZV_HAL_VORNMGR_TEMPCO_RANGE_HIGH;
// Seeded from the PLL register in init, then follows the SYSPLL stimulus whether or not the
// converter is active.
bool g_bSysPllEnableStatic = false;
uint8_t eLastCpuStateStatic = ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_LP;
// True after a timed sleep announcement, false after an open-ended one. cm4_sleep uses it to tell
// whether a wake report without a running timer has to clear g_bCm4Sleep.
bool bIsRadioSleepStatic = true;

constexpr uint32_t kHeavyDevMask = 0x4FFDC0E0u;  /* IOM4-5, I3CPHY, MSPI, GFX, DISP, CRYPTO, SDIO, USB, DBG, OTP, I3C */
constexpr uint32_t kHeavyAudMask = 0x44u;        /* PDM0, I2S0 */
constexpr uint32_t kMediumDevMask = 0x3000261Eu; /* IOM0-3, UART0-1, ADC, IOSFD0-1 */
constexpr uint32_t kTrimFieldPos = 6u;
constexpr uint32_t kTrimFieldWidth = 5u;
constexpr uint32_t kSettleUs = 15u;

/* TIMER15 registers and bits. */
constexpr uint32_t kTimer = 15u;
constexpr uint32_t kCtrl15 = ZV_HAL_TIMER_CTRL(15u);
constexpr uint32_t kMode15 = ZV_HAL_TIMER_MODE(15u);
constexpr uint32_t kCmp0_15 = ZV_HAL_TIMER_CMP0(15u);
constexpr uint32_t kCmp1_15 = ZV_HAL_TIMER_CMP1(15u);
constexpr uint32_t kCtrl15Init = 0x910u;     /* EDGE, clocked by the 32768 Hz crystal */
constexpr uint32_t kMode15Init = 0x100u;
// Each timer has two neighbouring interrupt bits: 2 x 15 = 30 for compare 0 and 31 for compare 1.
constexpr uint32_t kTimer15Ints = 0xC0000000u; /* both compares of timer 15 */
constexpr uint32_t kTimer15Cmp0Int = 1u << 30;
constexpr uint32_t kGlobEn15 = 1u << kTimer;
constexpr uint32_t kXtalHz = 32768u;

// Example: a trim word of 0xC5 gives 5 for VDDC (bits 4:0) and 6 for VDDF (bits 9:5).
uint32_t trim_vddc(void) { return g_sVornMgrINFO1regs.sPowerState0Trims & 0x1Fu; }
uint32_t trim_vddf(void) { return (g_sVornMgrINFO1regs.sPowerState0Trims >> 5) & 0x1Fu; }

// Replaces bits 10:6 and keeps the rest, so a value of 5 lands as 0x140. The read and the write
// are separate, which is why callers need interrupts masked; the update entry point provides that.
void field_write(uint32_t ui32Reg, uint32_t ui32Value)
{
    hw_reg_write32(ui32Reg, hw_field_put(hw_reg_read32(ui32Reg), kTrimFieldPos, kTrimFieldWidth, ui32Value));
}

void set_vddc(uint32_t ui32Value) { field_write(ZV_HAL_MCUCTRL_SIMOBUCK7, ui32Value); }
void set_vddf(uint32_t ui32Value) { field_write(ZV_HAL_MCUCTRL_SIMOBUCK6, ui32Value); }

/* Transition sequences, indexed as powerStateTransitionSeq; each takes
   (target, current). Raising the load first clears the trims and lets the
   regulator settle; lowering it restores them without a wait. */
uint32_t transition_sequence_0(uint32_t, uint32_t) /* 0 -> 1 */
{
    set_vddc(0u);
    set_vddf(0u);
    // The wait runs with interrupts masked, so each step up in load adds 15 us of interrupt
    // latency. It ends before the update returns, so a caller that then powers its domain finds
    // the regulator settled.
    zv_hal_delay_us(kSettleUs);
    return ZV_HAL_STATUS_SUCCESS;
}
uint32_t transition_sequence_1(uint32_t, uint32_t) /* 1 -> 0 */
{
    set_vddc(trim_vddc());
    set_vddf(trim_vddf());
    return ZV_HAL_STATUS_SUCCESS;
}
uint32_t transition_sequence_2(uint32_t, uint32_t) /* 0 -> 2 */
{
    // VDDF keeps its loaded trim; medium load needs only the VDDC trim cleared.
    set_vddc(0u);
    zv_hal_delay_us(kSettleUs);
    return ZV_HAL_STATUS_SUCCESS;
}
uint32_t transition_sequence_3(uint32_t, uint32_t) /* 2 -> 0 */
{
    set_vddc(trim_vddc());
    return ZV_HAL_STATUS_SUCCESS;
}
uint32_t transition_sequence_4(uint32_t, uint32_t) /* 1 -> 2 */
{
    // VDDC is already zero in state 1 and stays so in state 2, so only VDDF changes.
    set_vddf(trim_vddf());
    return ZV_HAL_STATUS_SUCCESS;
}
uint32_t transition_sequence_5(uint32_t, uint32_t) /* 2 -> 1 */
{
    set_vddf(0u);
    zv_hal_delay_us(kSettleUs);
    return ZV_HAL_STATUS_SUCCESS;
}

typedef uint32_t (*transition_fn)(uint32_t ui32Target, uint32_t ui32Current);
// The order is fixed by the indices in kTransition; moving an entry here means changing that table
// too.
constexpr transition_fn powerStateTransitionSeq[] = {transition_sequence_0, transition_sequence_1,
                                                     transition_sequence_2, transition_sequence_3,
                                                     transition_sequence_4, transition_sequence_5};
// One past the last sequence, so it must never be used as an index. It marks the diagonal of the
// table, which apply_target avoids by returning early when the state is unchanged. Example: from 2
// to 1 the table gives 5, which is transition_sequence_5.
constexpr uint8_t ZV_HAL_VORNMGR_TRANS_SEQ_INVALID = 6u;
/* [from][to] */
constexpr uint8_t kTransition[3][3] = {{ZV_HAL_VORNMGR_TRANS_SEQ_INVALID, 0u, 2u},
                                       {1u, ZV_HAL_VORNMGR_TRANS_SEQ_INVALID, 4u},
                                       {3u, 5u, ZV_HAL_VORNMGR_TRANS_SEQ_INVALID}};

// Writes both fields whatever the current state, so it does not depend on what the registers held
// before.
void write_state_direct(uint32_t ui32State)
{
    switch (ui32State) {
    case 0u:
        set_vddc(trim_vddc());
        set_vddf(trim_vddf());
        break;
    case 1u:
        set_vddc(0u);
        set_vddf(0u);
        break;
    default:
        set_vddc(0u);
        set_vddf(trim_vddf());
        break;
    }
}

zv_hal_vornmgr_power_status_t snapshot(void)
{
    zv_hal_vornmgr_power_status_t s;
    s.ui32DevPwrSt = hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS);
    s.ui32AudSSPwrSt = hw_reg_read32(ZV_HAL_PWRCTRL_AUDSSPWRSTATUS);
    s.ui32MemPwrSt = hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS);
    s.ui32SsramPwrSt = hw_reg_read32(ZV_HAL_PWRCTRL_SSRAMPWRST);
    s.eTempRange = g_eCurTempRangeStatic;
    s.eCpuState = eLastCpuStateStatic;
    // Derived from the GFX power bit; a GPU stimulus overrides it in its own copy of the snapshot.
    s.eGpuState = (s.ui32DevPwrSt & ZV_HAL_PWRCTRL_DEVPWR_GFX_Msk) ? ZV_HAL_VORNMGR_GPUSTATE_ACTIVE
                                                                   : ZV_HAL_VORNMGR_GPUSTATE_OFF;
    return s;
}

uint32_t target_state(const zv_hal_vornmgr_power_status_t& s)
{
    // Heavy load is tested first and wins over medium. Example: device status 0x4 alone gives
    // state 2, while 0x24 also hits the heavy mask and gives state 1.
    if (s.eGpuState == ZV_HAL_VORNMGR_GPUSTATE_ACTIVE || (s.ui32DevPwrSt & kHeavyDevMask) ||
        (s.ui32AudSSPwrSt & kHeavyAudMask)) {
        return 1u;
    }
    if (s.ui32DevPwrSt & kMediumDevMask) {
        return 2u;
    }
    return 0u;
}

/* Moves to the target state; INIT_STATE writes it directly without waits. */
uint32_t apply_target(const zv_hal_vornmgr_power_status_t& s, bool bDirect)
{
    uint32_t ui32Target = target_state(s);
    uint32_t ui32Current = g_ui32CurPowerStateStatic;
    // Reports that leave the load class unchanged end here, with no register write and no settling
    // wait.
    if (ui32Target == ui32Current) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    uint32_t ui32Status = ZV_HAL_STATUS_SUCCESS;
    if (bDirect) {
        write_state_direct(ui32Target);
    } else {
        ui32Status = powerStateTransitionSeq[kTransition[ui32Current][ui32Target]](ui32Target, ui32Current);
    }
    g_ui32CurPowerStateStatic = ui32Target;
    return ui32Status;
}

bool info1_loaded(void) { return g_sVornMgrINFO1regs.ui32VornMgrINFO1GlobalValid == ZV_HAL_VORNMGR_INFO1_VALID; }

// The EN bit doubles as the record that a timed radio sleep is in progress: start sets it and stop
// clears it.
bool timer15_running(void) { return (hw_reg_read32(kCtrl15) & ZV_HAL_TIMER_CTRL_EN) != 0u; }

/* The buck converter must stay on in deep sleep when the load is not light,
   the part is hot, the PLL runs, or the radio subsystem is up and awake. */
void decide_buck(void)
{
    bool bRadioAwake =
        (hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWREN) & ZV_HAL_PWRCTRL_DEVPWR_NETAOL_Msk) != 0u && !g_bCm4Sleep;
    // Uses the state left by the last load update, not a fresh snapshot, so changes in domain
    // power must have been reported before the sleep is.
    g_bFrcBuckAct = g_ui32CurPowerStateStatic != 0u || g_eCurTempRangeStatic == ZV_HAL_VORNMGR_TEMPCO_RANGE_HIGH ||
                    g_bSysPllEnableStatic || bRadioAwake;
}

uint32_t cpu_state(void* pArgs)
{
    if (pArgs == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint8_t ui8New = *static_cast<uint8_t*>(pArgs);
    bool bLastSleeping = zv_vornmgr::cpu_state_sleeping(eLastCpuStateStatic);
    // Waking leaves g_bFrcBuckAct as it was; it is decided afresh when the core next goes from
    // active to deep sleep.
    if (bLastSleeping && !zv_vornmgr::cpu_state_sleeping(ui8New)) {
        eLastCpuStateStatic = ui8New;
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (ui8New == eLastCpuStateStatic) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // Only the step from an active state decides. A change between two sleep states, such as
    // SLEEP_DEEP to SLEEP_DEEPER, is merely recorded, unlike in trim version 1.
    if (!bLastSleeping && zv_vornmgr::cpu_state_deep(ui8New)) {
        decide_buck();
        (void)zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, &g_ui32HfxtalUserCount);
    }
    eLastCpuStateStatic = ui8New;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t cm4_sleep(bool bOn, void* pArgs)
{
    if (!bOn) {
        if (timer15_running()) {
            // Clears the flag and stops the timer as one step, so the expiry cannot run between
            // them. The previous mask state is put back, which keeps the caller's masking in
            // force.
            uint32_t ui32State = zv_hal_interrupt_master_disable();
            g_bCm4Sleep = false;
            zv_hal_vornmgr_timer_stop();
            zv_hal_interrupt_master_set(ui32State);
        } else if (!bIsRadioSleepStatic) {
            // An open-ended sleep runs no timer, so nothing but this report would mark the radio
            // awake.
            g_bCm4Sleep = false;
        }
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (pArgs == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Duration = *static_cast<uint32_t*>(pArgs);
    if (ui32Duration == 0xFFFFFFFFu) {
        bIsRadioSleepStatic = false;
        // A timer left from an earlier timed announcement would end the open-ended sleep too soon.
        // The service routine stops it and clears g_bCm4Sleep, which is set again below unless a
        // message is pending.
        if (timer15_running()) {
            zv_hal_vornmgr_trimver_2_internal_timer_interrupt_service();
        }
        if (g_bIpcPending) {
            return ZV_HAL_STATUS_IN_USE;
        }
        g_bCm4Sleep = true;
        return ZV_HAL_STATUS_SUCCESS;
    }
    bIsRadioSleepStatic = true;
    // Refused before the flag or the timer is touched, so a timed sleep already in progress keeps
    // its old end.
    if (g_bIpcPending) {
        return ZV_HAL_STATUS_IN_USE;
    }
    // Set before the timer is armed, so that the expiry, which clears it, always comes later, even
    // for a duration of 0.
    g_bCm4Sleep = true;
    // A running timer still holds its clock request and its enabled interrupt line, so only the
    // count and the compare value are renewed.
    if (timer15_running()) {
        zv_hal_vornmgr_timer_restart(ui32Duration);
    } else {
        zv_hal_vornmgr_timer_start(ui32Duration);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t update_buck_active(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs)
{
    zv_hal_vornmgr_power_status_t s = snapshot();
    switch (eStimulus) {
    case ZV_HAL_VORNMGR_STIM_CPU_STATE:
        return cpu_state(pArgs);
    case ZV_HAL_VORNMGR_STIM_GPU_STATE:
        if (pArgs == nullptr) {
            return ZV_HAL_STATUS_INVALID_ARG;
        }
        // Reporting OFF does not lower the state by itself: as long as the GFX bit is set in the
        // device status, the heavy mask still selects state 1.
        s.eGpuState = *static_cast<uint8_t*>(pArgs);
        return apply_target(s, false);
    case ZV_HAL_VORNMGR_STIM_TEMP:
        return zv_vornmgr::temperature_classify(pArgs, &g_eCurTempRangeStatic);
    case ZV_HAL_VORNMGR_STIM_DEVPWR:
    case ZV_HAL_VORNMGR_STIM_AUDSSPWR:
        // Power-on has to be reported before the domain is switched, so the trims are ready for
        // it. On power-off the status registers alone count, so the state can drop only if the
        // domain's bit is already clear when the report arrives.
        if (bOn) {
            if (pArgs == nullptr) {
                return ZV_HAL_STATUS_INVALID_ARG;
            }
            /* The domain is about to be powered: count its load already. */
            uint32_t ui32Mask = *static_cast<uint32_t*>(pArgs);
            (eStimulus == ZV_HAL_VORNMGR_STIM_DEVPWR ? s.ui32DevPwrSt : s.ui32AudSSPwrSt) |= ui32Mask;
        }
        return apply_target(s, false);
    case ZV_HAL_VORNMGR_STIM_MEMPWR:
        return pArgs == nullptr ? ZV_HAL_STATUS_INVALID_ARG : ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_VORNMGR_STIM_SSRAMPWR:
        return (bOn && pArgs == nullptr) ? ZV_HAL_STATUS_INVALID_ARG : ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_VORNMGR_STIM_INIT_STATE:
        return apply_target(s, true);
    case ZV_HAL_VORNMGR_STIM_SYSPLL:
        g_bSysPllEnableStatic = bOn;
        return ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_VORNMGR_STIM_CM4_SLEEP:
        return cm4_sleep(bOn, pArgs);
    default:
        return ZV_HAL_STATUS_INVALID_ARG;
    }
}

// Temperature, PLL state and the initial trims are handled even with the converter inactive. The
// other stimuli, radio sleep announcements included, return 0 and leave no record.
uint32_t update_buck_off(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs)
{
    switch (eStimulus) {
    case ZV_HAL_VORNMGR_STIM_TEMP:
        return zv_vornmgr::temperature_classify(pArgs, &g_eCurTempRangeStatic);
    case ZV_HAL_VORNMGR_STIM_SYSPLL:
        g_bSysPllEnableStatic = bOn;
        return ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_VORNMGR_STIM_INIT_STATE:
        // The caller checks for loaded trims only when the converter is active. Without this test,
        // state 0 would be written with trims of zero.
        if (!info1_loaded()) {
            return ZV_HAL_STATUS_FAIL;
        }
        return apply_target(snapshot(), true);
    default:
        return ZV_HAL_STATUS_SUCCESS;
    }
}

// Examples: 1000 ms gives 32768 counts, 1 ms gives 32 (rounded down) and 0 gives 0. The product
// needs 64 bits because it passes 32 bits from 131072 ms, about two minutes, while the result
// itself is capped only from 131072000 ms, about 36 hours.
uint32_t compare_counts(uint32_t ui32Ms)
{
    /* A radio-supplied duration may be anything: clamp instead of letting
       the compare value wrap into a far too early wake-up. */
    uint64_t ui64Counts = (uint64_t)ui32Ms * kXtalHz / 1000u;
    return ui64Counts > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)ui64Counts;
}

// Restarts the count from zero, so the compare value measures from this point.
void pulse_clear(void)
{
    hw_reg_set32(kCtrl15, ZV_HAL_TIMER_CTRL_CLR);
    hw_reg_clear32(kCtrl15, ZV_HAL_TIMER_CTRL_CLR);
}

} // namespace

extern "C" {

uint32_t zv_hal_vornmgr_trimver_2_init(void)
{
    if ((hw_reg_read32(ZV_HAL_MCUCTRL_SHADOWVALID) & ZV_HAL_MCUCTRL_SHADOWVALID_INFO1SELOTP_Msk) &&
        (hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & ZV_HAL_PWRCTRL_DEVPWR_OTP_Msk) == 0u) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    uint32_t ui32Trims = 0u;
    uint32_t ui32Status = zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1, ZV_HAL_VORNMGR_INFO1_TRIM_WORD, 1u,
                                            &ui32Trims);
    // After a failed first read the valid word stays unset, so updates with the converter active
    // return 1 and the timer is left unconfigured.
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    g_sVornMgrINFO1regs.ui32VornMgrINFO1GlobalValid = ZV_HAL_VORNMGR_INFO1_VALID;
    g_sVornMgrINFO1regs.sPowerState0Trims = ui32Trims;
    zv_hal_vornmgr_timer_init();
    // The PLL may already be running before the first SYSPLL stimulus, so its state is taken from
    // the hardware.
    g_bSysPllEnableStatic = (hw_reg_read32(ZV_HAL_SYSPLL_PLLCTL0) & ZV_HAL_SYSPLL_PLLCTL0_SYSPLLPDB_Msk) != 0u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_vornmgr_trimver_2_power_state_update(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs)
{
    uint32_t ui32Status;
    if (!zv_vornmgr::buck_active()) {
        zv::PrimaskGuard masked;
        ui32Status = update_buck_off(eStimulus, bOn, pArgs);
        return ui32Status;
    }
    // Applies to every stimulus while the converter is active, even those that use no trim, such
    // as a CPU state or radio sleep report.
    if (!info1_loaded()) {
        return ZV_HAL_STATUS_FAIL;
    }
    zv::PrimaskGuard masked;
    ui32Status = update_buck_active(eStimulus, bOn, pArgs);
    return ui32Status;
}

uint32_t zv_hal_vornmgr_trimver_2_simobuck_init_aft_enable(void)
{
    // A plain write: bit 3 is set and all other bits of the register are written as zero.
    hw_reg_write32(ZV_HAL_MCUCTRL_SIMOBUCK11, 1u << 3);
    return ZV_HAL_STATUS_SUCCESS;
}

void zv_hal_vornmgr_trimver_2_internal_timer_interrupt_service(void)
{
    // Also reached from cm4_sleep, not just from the interrupt. The mask keeps the flag and the
    // timer in step for both.
    zv::PrimaskGuard masked;
    g_bCm4Sleep = false;
    zv_hal_vornmgr_timer_stop();
}

void zv_hal_vornmgr_timer_init(void)
{
    // The timer is halted before its clock and mode are changed.
    hw_reg_clear32(kCtrl15, ZV_HAL_TIMER_CTRL_EN);
    hw_reg_write32(kCtrl15, kCtrl15Init);
    hw_reg_write32(kMode15, kMode15Init);
    // Both compares are parked at the largest count. Start and restart load only compare 0, so
    // compare 1 stays there.
    hw_reg_write32(kCmp0_15, 0xFFFFFFFFu);
    hw_reg_write32(kCmp1_15, 0xFFFFFFFFu);
    hw_reg_write32(ZV_HAL_TIMER_INTCLR, kTimer15Ints);
    // Enables compare 0 inside the timer block only; the NVIC line stays closed until a sleep is
    // timed.
    hw_reg_set32(ZV_HAL_TIMER_INTEN, kTimer15Cmp0Int);
}

// Call it only while the timer is stopped, since the clock request made here is matched by the
// release in stop. The crystal is requested first because the timer counts it, and EN is set last,
// once the compare value and a zero count are in place.
void zv_hal_vornmgr_timer_start(uint32_t ui32TimerDelayInMs)
{
    (void)zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_XTAL_LS, ZV_HAL_CLKMGR_USER_ID_TIMER15);
    hw_reg_write32(kCmp0_15, compare_counts(ui32TimerDelayInMs));
    hw_reg_set32(ZV_HAL_TIMER_GLOBEN, kGlobEn15);
    pulse_clear();
    NVIC_EnableIRQ(ZV_HAL_VORNMGR_TIMER15_IRQn);
    hw_reg_set32(kCtrl15, ZV_HAL_TIMER_CTRL_EN);
}

void zv_hal_vornmgr_timer_restart(uint32_t ui32TimerDelayInMs)
{
    // Halted first, so the count cannot reach the old or the new compare value while they are
    // being exchanged.
    hw_reg_clear32(kCtrl15, ZV_HAL_TIMER_CTRL_EN);
    pulse_clear();
    hw_reg_write32(kCmp0_15, compare_counts(ui32TimerDelayInMs));
    hw_reg_write32(ZV_HAL_TIMER_INTCLR, kTimer15Ints);
    // Drops an expiry of the previous duration that arrived while interrupts were masked. Left
    // pending, it would mark the radio awake and stop the new timing as soon as the mask is
    // lifted.
    NVIC_ClearPendingIRQ(ZV_HAL_VORNMGR_TIMER15_IRQn);
    hw_reg_set32(kCtrl15, ZV_HAL_TIMER_CTRL_EN);
}

void zv_hal_vornmgr_timer_stop(void)
{
    hw_reg_clear32(kCtrl15, ZV_HAL_TIMER_CTRL_EN);
    hw_reg_clear32(ZV_HAL_TIMER_GLOBEN, kGlobEn15);
    (void)zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_XTAL_LS, ZV_HAL_CLKMGR_USER_ID_TIMER15);
    NVIC_DisableIRQ(ZV_HAL_VORNMGR_TIMER15_IRQn);
    // The source is cleared first, then a register is read back so that the write has taken effect
    // before the NVIC pending bit is cleared. Were the timer still asserting its line at that
    // point, the interrupt would become pending again and fire at the next start.
    hw_reg_write32(ZV_HAL_TIMER_INTCLR, kTimer15Ints);
    (void)hw_reg_read32(ZV_HAL_IPC_MBOX_WRITE_FENCE_ADDR);
    NVIC_ClearPendingIRQ(ZV_HAL_VORNMGR_TIMER15_IRQn);
}

} // extern "C"
