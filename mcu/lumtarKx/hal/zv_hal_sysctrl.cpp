/*
 * Puts the core to sleep and restores its configuration on wake-up, sets up the FPU, and passes
 * the radio core's sleep state to the power-state manager. A sleep request runs with interrupts
 * masked from the saving of the low-power configuration to its restoring; in between it takes the
 * normal or the deep path. A wake-up caused only by the manager's own timer is served inside the
 * loop and the core sleeps again, on chips that support it. Clock, regulator and CPU-state steps
 * come in pairs around each sleep, and their order matters.
 */
#include "zv_hal_sysctrl.h"

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_delay.h"
#include "cpu/irq_guard.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_vornmgr.h"

// Asks for the buck converter to be kept active through sleep. It counts together with
// g_bFrcBuckAct, but the trim version 1 step in deep_sleep looks at this flag alone.
bool g_bAppFrcBuckAct = false;

namespace {

// A duration with no known end; it is passed on without subtracting the buck's lead time.
constexpr uint32_t kOpenEndedSleep = 0xFFFFFFFFu;
constexpr uint32_t kLpStatusWaitUs = 1000u;
/* How long the deep-sleep entry waits for an HP2 request to show as granted
   (the request's own acknowledge wait is 20 us). */
constexpr uint32_t kHp2StatusWaitUs = 20u;
constexpr uint32_t kSimobuck11LocalClk = 1u << 4;
constexpr uint32_t kSimobuck11Ton = 1u << 3;
constexpr uint32_t kSimobuck11Xtal = 1u << 6;

/* High-speed resistor-divider enables of the four reference generators. */
struct ResDiv {
    uint32_t ui32Reg;
    uint32_t ui32Msk;
};
// The enable bit differs: bit 14 in the first two registers, bit 19 in the other two.
constexpr ResDiv kResDividers[] = {{ZV_HAL_MCUCTRL_VREFGEN2, 1u << 14},
                                   {ZV_HAL_MCUCTRL_VREFGEN3, 1u << 14},
                                   {ZV_HAL_MCUCTRL_VREFGEN4, 1u << 19},
                                   {ZV_HAL_MCUCTRL_VREFGEN5, 1u << 19}};

void resdiv_set(bool bOn)
{
    for (const ResDiv& r : kResDividers) {
        if (bOn) {
            hw_reg_set32(r.ui32Reg, r.ui32Msk);
        } else {
            hw_reg_clear32(r.ui32Reg, r.ui32Msk);
        }
    }
}

// The manager's status is dropped on purpose: the sleep or wake-up goes ahead either way.
void report_cpu_state(zv_hal_vornmgr_cpu_state_e eState)
{
    uint8_t ui8State = (uint8_t)eState;
    (void)zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &ui8State);
}

/* The core reports its low-power configuration taken (bit 19 or 21). */
void wait_lp_status(zv_hal_pwrctrl_elp_e eElp)
{
    // Nothing is waited for when the configuration is OFF. Otherwise the wait is bounded to 1 ms
    // and its outcome ignored, so a missing status delays the sleep but does not prevent it.
    if (eElp != ZV_HAL_PWRCTRL_ELP_OFF) {
        (void)zv_hal_delay_us_status_check(kLpStatusWaitUs, ZV_HAL_PWRCTRL_CPUPWRSTATUS,
                                           ZV_HAL_PWRCTRL_CPUPWRSTATUS_LP_Msk, 0u, false);
    }
}

// Number of the highest-priority pending exception, 0 for none. With interrupts masked a waking
// interrupt stays pending, which is how the sleep loops can tell what woke the core.
uint32_t pending_vector(void) { return (SCB->ICSR & SCB_ICSR_VECTPENDING_Msk) >> SCB_ICSR_VECTPENDING_Pos; }

void wfi_once(void)
{
    zv_hal_PRE_SLEEP_PROCESSING();
    (void)hw_reg_read32(ZV_HAL_IPC_MBOX_WRITE_FENCE_ADDR);
    // A pending enabled interrupt ends the wait even while PRIMASK is set; its handler runs only
    // once the mask is lifted.
    __WFI();
    __ISB();
}

/* A wake-up by the power-state manager's own timer is served here; true when
   nothing else is pending, so the core should sleep again. */
bool absorb_timer15_wakeup(void)
{
    if (!g_bIsTrimver2OrNewer || pending_vector() != ZV_HAL_VORNMGR_TIMER15_VECTOR) {
        return false;
    }
    // Called directly, because the masked interrupt cannot enter its handler here.
    zv_hal_vornmgr_internal_timer_interrupt_service();
    // If another exception is pending as well, the answer is false and the core leaves sleep to
    // serve it.
    return pending_vector() == 0u;
}

// Looks at the request bits, not at the grant: wait_hp2_status uses it to decide whether there is
// a grant to wait for.
bool hp2_requested(void)
{
    return (hw_reg_read32(ZV_HAL_PWRCTRL_MCUPERFREQ) & ZV_HAL_PWRCTRL_MCUPERFREQ_REQ_Msk) ==
           ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2;
}

/* Waits in 1 us steps for the HP2 grant; with bStopOnPending it gives up as
   soon as an exception is pending (the core is about to leave anyway). */
void wait_hp2_status(bool bStopOnPending)
{
    if (!hp2_requested()) {
        return;
    }
    // At most 20 steps of 1 us. Running out is not reported, so the caller carries on without the
    // grant.
    for (uint32_t ui32Us = 0; ui32Us < kHp2StatusWaitUs; ui32Us++) {
        uint32_t ui32Status = (hw_reg_read32(ZV_HAL_PWRCTRL_MCUPERFREQ) & ZV_HAL_PWRCTRL_MCUPERFREQ_STATUS_Msk) >>
                              ZV_HAL_PWRCTRL_MCUPERFREQ_STATUS_Pos;
        if (ui32Status == ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2 || (bStopOnPending && pending_vector() != 0u)) {
            return;
        }
        zv_hal_delay_us(1u);
    }
}

// Taken from the requested mode, so the state reported on wake-up is the one the core was set to
// before it slept.
zv_hal_vornmgr_cpu_state_e active_state(void)
{
    return (zv_hal_vornmgr_cpu_state_e)zv_hal_pwrctrl_private_mode_cpu_state(
        hw_reg_read32(ZV_HAL_PWRCTRL_MCUPERFREQ) & ZV_HAL_PWRCTRL_MCUPERFREQ_REQ_Msk);
}

bool buck_active_requested(void) { return g_bFrcBuckAct || g_bAppFrcBuckAct; }

/* Trim version 2: the buck converter's set-up for the radio core's activity
   while the application core sleeps, and its undo. */
void buck_sleep_setup(void)
{
    // Not forced active: the active bit is cleared before the override is switched on, so the
    // override does not start out holding the converter active.
    if (!buck_active_requested()) {
        hw_reg_set32(ZV_HAL_PWRCTRL_LEGACYVRLPOVR, ZV_HAL_PWRCTRL_LEGACYVRLPOVR_IGNORENETAOL_Msk);
        if (g_ui32HfxtalUserCount != 0u) {
            hw_reg_set32(ZV_HAL_MCUCTRL_SIMOBUCK11, kSimobuck11Xtal);
        }
        hw_reg_clear32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKACTIVE_Msk);
        hw_reg_set32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk);
        return;
    }
    // Forced active: the local clock is enforced first, then selected, and the enforcement is
    // dropped at the end. The delays give each step time before the next one builds on it.
    hw_reg_set32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk);
    hw_reg_set32(ZV_HAL_MCUCTRL_SIMOBUCK1, ZV_HAL_MCUCTRL_SIMOBUCK1_TONCLKLOCALCLKENFORCE_Msk);
    zv_hal_delay_us(10u);
    hw_reg_set32(ZV_HAL_MCUCTRL_SIMOBUCK1, ZV_HAL_MCUCTRL_SIMOBUCK1_TONCLKFORCEUSELOCALCLK_Msk);
    zv_hal_delay_us(10u);
    hw_reg_set32(ZV_HAL_MCUCTRL_SIMOBUCK11, kSimobuck11LocalClk);
    zv_hal_delay_us(1u);
    hw_reg_clear32(ZV_HAL_MCUCTRL_SIMOBUCK11, kSimobuck11Ton);
    zv_hal_delay_us(1u);
    // Cleared and set again, so the bit makes a 0-to-1 change even if it was already set.
    hw_reg_clear32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKACTIVE_Msk);
    hw_reg_set32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKACTIVE_Msk);
    zv_hal_delay_us(1u);
    hw_reg_clear32(ZV_HAL_MCUCTRL_SIMOBUCK1, ZV_HAL_MCUCTRL_SIMOBUCK1_TONCLKLOCALCLKENFORCE_Msk);
}

void buck_sleep_undo(void)
{
    // Must take the same branch as the set-up did. Interrupts stay masked between the two, so a
    // handler cannot change the flags or the crystal user count meanwhile.
    if (!buck_active_requested()) {
        hw_reg_clear32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk);
        hw_reg_clear32(ZV_HAL_PWRCTRL_LEGACYVRLPOVR, ZV_HAL_PWRCTRL_LEGACYVRLPOVR_IGNORENETAOL_Msk);
        if (g_ui32HfxtalUserCount != 0u) {
            hw_reg_clear32(ZV_HAL_MCUCTRL_SIMOBUCK11, kSimobuck11Xtal);
        }
        return;
    }
    hw_reg_set32(ZV_HAL_MCUCTRL_SIMOBUCK1, ZV_HAL_MCUCTRL_SIMOBUCK1_TONCLKLOCALCLKENFORCE_Msk);
    hw_reg_set32(ZV_HAL_MCUCTRL_SIMOBUCK11, kSimobuck11Ton);
    hw_reg_clear32(ZV_HAL_MCUCTRL_SIMOBUCK1, ZV_HAL_MCUCTRL_SIMOBUCK1_TONCLKFORCEUSELOCALCLK_Msk);
    hw_reg_clear32(ZV_HAL_MCUCTRL_SIMOBUCK11, kSimobuck11LocalClk);
    hw_reg_clear32(ZV_HAL_MCUCTRL_SIMOBUCK1, ZV_HAL_MCUCTRL_SIMOBUCK1_TONCLKLOCALCLKENFORCE_Msk);
}

// One sleep with the converter prepared and put back around it. It leaves the resistor dividers
// on, so they have to be switched off again before the next round.
void buck_sleep_wfi(void)
{
    buck_sleep_setup();
    wfi_once();
    buck_sleep_undo();
    resdiv_set(true);
}

void normal_sleep(const zv_hal_pwrctrl_pwrmodctl_cpdlp_t& sSaved)
{
    zv_hal_pwrctrl_pwrmodctl_cpdlp_t sCfg = sSaved;
    // Anything other than OFF is brought to RET; OFF is left alone, since there is then nothing to
    // retain.
    if (sSaved.eElpConfig != ZV_HAL_PWRCTRL_ELP_RET && sSaved.eElpConfig != ZV_HAL_PWRCTRL_ELP_OFF) {
        sCfg.eElpConfig = ZV_HAL_PWRCTRL_ELP_RET;
    }
    sCfg.eClpConfig = ZV_HAL_PWRCTRL_CLP_ON_CLK_OFF;
    (void)zv_hal_pwrctrl_pwrmodctl_cpdlp_config(sCfg);
    // Cleared explicitly, because deep_sleep sets this bit and does not clear it.
    SCB->SCR &= ~SCB_SCR_SLEEPDEEP_Msk;
    wait_lp_status(sCfg.eElpConfig);
    wfi_once();
    // Goes back to sleep for as long as the manager's timer is the only cause of the wake-up.
    while (absorb_timer15_wakeup()) {
        wfi_once();
    }
}

/* Deep or deeper sleep; returns the active CPU state to report on wake-up. */
zv_hal_vornmgr_cpu_state_e deep_sleep(bool bDeeper, const zv_hal_pwrctrl_pwrmodctl_cpdlp_t& sSaved)
{
    zv_hal_vornmgr_cpu_state_e eSleep;
    if (bDeeper) {
        // The bit keeps its value between calls, so both branches write it.
        hw_reg_set32(ZV_HAL_PWRCTRL_CPUPWRCTRL, ZV_HAL_PWRCTRL_CPUPWRCTRL_DEEPERSLEEPEN_Msk);
        eSleep = ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEPER;
    } else {
        hw_reg_clear32(ZV_HAL_PWRCTRL_CPUPWRCTRL, ZV_HAL_PWRCTRL_CPUPWRCTRL_DEEPERSLEEPEN_Msk);
        eSleep = ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEP;
    }
    zv_hal_pwrctrl_pwrmodctl_cpdlp_t sCfg = sSaved;
    if (sSaved.eElpConfig != ZV_HAL_PWRCTRL_ELP_OFF) {
        sCfg.eElpConfig = ZV_HAL_PWRCTRL_ELP_RET;
    }
    sCfg.eClpConfig = ZV_HAL_PWRCTRL_CLP_RET;
    (void)zv_hal_pwrctrl_pwrmodctl_cpdlp_config(sCfg);
    (void)zv_hal_clkmgr_private_deepsleep_enter();
    report_cpu_state(eSleep);
    // Read before sleeping and used for each wake-up, including those inside the loop below.
    zv_hal_vornmgr_cpu_state_e eActive = active_state();

    if (g_bIsTrimver1) {
        uint32_t ui32Buck = (hw_reg_read32(ZV_HAL_PWRCTRL_VRSTATUS) & ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_Msk) >>
                            ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_Pos;
        // The override is changed only if the converter is active now and the application has not
        // asked for it to stay so. zv_hal_sysctrl_sleep makes the opposite call after wake-up.
        if (ui32Buck == ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_ACTIVE && !g_bAppFrcBuckAct) {
            buck_ldo_update_override(false);
        }
    }
    SCB->SCR |= SCB_SCR_SLEEPDEEP_Msk;
    // An outstanding HP2 request is given time to settle before the dividers go off. Pending
    // exceptions do not cut this first wait short.
    wait_hp2_status(false);
    resdiv_set(false);
    wait_lp_status(sCfg.eElpConfig);

    // Older trims sleep once, without the buck set-up and without absorbing timer wake-ups.
    if (!g_bIsTrimver2OrNewer) {
        wfi_once();
        resdiv_set(true);
        return eActive;
    }
    buck_sleep_wfi();
    while (absorb_timer15_wakeup()) {
        /* Only the manager's timer woke the core: go back to sleep without
           leaving, passing through the wake-up and entry steps so the clock
           and regulator bookkeeping stays balanced. */
        report_cpu_state(eActive);
        (void)zv_hal_clkmgr_private_deepsleep_exit();
        // On a repeated entry a pending exception ends the wait early, since the next WFI would
        // return at once anyway.
        wait_hp2_status(true);
        (void)zv_hal_clkmgr_private_deepsleep_enter();
        report_cpu_state(eSleep);
        resdiv_set(false);
        buck_sleep_wfi();
    }
    // Returns with the last clock-manager entry still open; zv_hal_sysctrl_sleep reports the
    // active state and makes the matching exit call.
    return eActive;
}

} // namespace

extern "C" {

// Hook that an application can replace with its own definition. It runs before every WFI, repeated
// ones included, with interrupts masked, so it must be short and must not wait for a handler.
__attribute__((weak)) void zv_hal_PRE_SLEEP_PROCESSING(void) {}

// Any type other than deep or deeper gets normal sleep, and so does a deep request while the OTP
// domain is powered. Returns after the wake-up, with the caller's interrupt state restored.
void zv_hal_sysctrl_sleep(zv_hal_sysctrl_sleep_type_e eSleepType)
{
    bool bDeepAsked = eSleepType == ZV_HAL_SYSCTRL_SLEEP_DEEP || eSleepType == ZV_HAL_SYSCTRL_SLEEP_DEEPER;
    // Depends on what was asked, not on which sleep is taken, so that release and resume stay
    // paired when a deep request ends up as normal sleep. Both calls are made outside the masked
    // section.
    if (bDeepAsked) {
        (void)zv_hal_clkmgr_control(ZV_HAL_CLKMGR_RELEASE_PRESTART_CLK, nullptr);
    }
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    hw_reg_write32(ZV_HAL_PWRCTRL_CPUPWRSTATUS, ZV_HAL_PWRCTRL_CPUPWRSTATUS_LP_Msk);
    // The raw word is kept for an exact restore; the decoded copy in sSaved is what the sleep
    // paths derive their settings from.
    uint32_t ui32SavedCpdlp = hw_reg_read32(ZV_HAL_PWRCTRL_CPDLPSTATE);
    zv_hal_pwrctrl_pwrmodctl_cpdlp_t sSaved;
    (void)zv_hal_pwrctrl_pwrmodctl_cpdlp_get(&sSaved);

    /* Deep sleep is not allowed while the OTP domain is powered. */
    bool bDeep = bDeepAsked && (hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & ZV_HAL_PWRCTRL_DEVPWR_OTP_Msk) == 0u;
    if (bDeep) {
        zv_hal_vornmgr_cpu_state_e eActive = deep_sleep(eSleepType == ZV_HAL_SYSCTRL_SLEEP_DEEPER, sSaved);
        report_cpu_state(eActive);
        (void)zv_hal_clkmgr_private_deepsleep_exit();
    } else {
        normal_sleep(sSaved);
    }

    if (g_bIsTrimver1) {
        buck_ldo_update_override(true);
    }
    // Restored before the mask is lifted, so the handler of the waking interrupt already runs with
    // the caller's configuration.
    hw_reg_write32(ZV_HAL_PWRCTRL_CPDLPSTATE, ui32SavedCpdlp);
    zv_hal_interrupt_master_set(ui32State);
    if (bDeepAsked) {
        (void)zv_hal_clkmgr_control(ZV_HAL_CLKMGR_RESUME_PRESTART_CLK, nullptr);
    }
}

void zv_hal_sysctrl_fpu_enable(void)
{
    // Bits 20 to 23 give full access to coprocessors CP10 and CP11, which are the FPU. The
    // barriers make this take effect before the next instruction, which may already be a
    // floating-point one.
    SCB->CPACR |= 0xFu << 20;
    __DSB();
    __ISB();
}

void zv_hal_sysctrl_fpu_stacking_enable(bool bLazy)
{
    zv::PrimaskGuard masked;
    // Both bits are cleared first, so bLazy false also switches off lazy stacking that was on
    // before. Automatic state saving is set in either case.
    uint32_t ui32Fpccr = FPU->FPCCR & ~(FPU_FPCCR_ASPEN_Msk | FPU_FPCCR_LSPEN_Msk);
    FPU->FPCCR = ui32Fpccr | FPU_FPCCR_ASPEN_Msk | (bLazy ? FPU_FPCCR_LSPEN_Msk : 0u);
}

uint32_t zv_hal_sysctrl_cm4_sleep_notify(uint32_t ui32SleepDurationInMs, uint32_t ui32BuckActInAdvInMs)
{
    zv::PrimaskGuard masked;
    uint32_t ui32Duration = ui32SleepDurationInMs;
    if (ui32Duration != kOpenEndedSleep) {
        // The remainder must be at least 1 ms: with 10 ms in advance, a sleep of 11 ms is passed
        // on as 1 and one of 10 ms is refused.
        if (ui32Duration <= ui32BuckActInAdvInMs) {
            return ZV_HAL_STATUS_INVALID_ARG;
        }
        /* Wake the buck converter this much before the radio core does. */
        ui32Duration -= ui32BuckActInAdvInMs;
    }
    uint32_t ui32Status = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, &ui32Duration);
    return ui32Status;
}

uint32_t zv_hal_sysctrl_ipc_pending_notify(bool bPending)
{
    uint32_t ui32Status = ZV_HAL_STATUS_SUCCESS;
    // The flag and the report change under one mask, so a handler does not find one without the
    // other.
    zv::PrimaskGuard masked;
    g_bIpcPending = bPending;
    // Clearing the flag reports nothing: the end of an answer does not mean that the radio core
    // sleeps. That is reported through zv_hal_sysctrl_cm4_sleep_notify.
    if (bPending) {
        /* The radio core counts as awake while it owes an answer. */
        ui32Status = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, false, nullptr);
    }
    return ui32Status;
}

} // extern "C"
