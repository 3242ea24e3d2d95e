/*
 * The radio subsystem: boot, power-off, wake-up and its sleep notices.
 */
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
#include "zv_hal_sysctrl.h"
#include "zv_hal_vornmgr.h"

namespace {

constexpr uint32_t kRevision11 = 0x11u;
// With 1 us between tries this gives the radio core at least 10 ms.
constexpr uint32_t kWakeTries = 10000u;
constexpr uint32_t kIpcInitSteps = 60000u; /* of 10 us: 600 ms */
constexpr uint32_t kIpcInitStepUs = 10u;
constexpr uint32_t kDomainWaitUs = 5u;
constexpr uint32_t kCm4PowerOnReq = 1u;
constexpr uint32_t kCm4PwrStateMsk = 3u;
/* The radio core wakes the buck converter this long before it wakes itself. */
constexpr uint32_t kBuckAdvanceMs = 10u;

// Reads the status register, not the enable register, so it tells whether the domain is really up,
// whatever was requested.
bool netaol_powered(void)
{
    return (hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & ZV_HAL_PWRCTRL_DEVPWR_NETAOL_Msk) != 0u;
}

/* The radio core has set up its side: IPCINIT is raised and the error
   interrupt is pending. */
bool ipcinit_seen(void)
{
    // The pending test comes first, so the mailbox register is read only once the interrupt is
    // pending.
    return NVIC_GetPendingIRQ(ZV_HAL_IPC_MBOX_ERR_IRQn) != 0u &&
           (hw_reg_read32(ZV_HAL_IPC_MBOX_D2MERROR) & ZV_HAL_IPC_MBOX_D2MERROR_IPCINIT_Msk) != 0u;
}

void mbox_irqs_enable(void)
{
    NVIC_EnableIRQ(ZV_HAL_IPC_MBOX_MSG_IRQn);
    NVIC_EnableIRQ(ZV_HAL_IPC_MBOX_ERR_IRQn);
}

} // namespace

extern "C" {

// Repeats the power-on request on every try until the state field is non-zero. The domain must
// already be powered, which zv_hal_pwrctrl_rss_bootup sees to.
uint32_t zv_hal_pwrctrl_cm4_wakeup_req(void)
{
    for (uint32_t ui32Try = 0; ui32Try < kWakeTries; ui32Try++) {
        hw_reg_set32(ZV_HAL_PWRCTRL_CM4PWRCTRL, kCm4PowerOnReq);
        if (hw_reg_read32(ZV_HAL_PWRCTRL_CM4PWRSTATE) & kCm4PwrStateMsk) {
            return ZV_HAL_STATUS_SUCCESS;
        }
        zv_hal_delay_us(1u);
    }
    return ZV_HAL_STATUS_TIMEOUT;
}

// Powers the domain, wakes the radio core, waits for its IPCINIT and only then sets up the
// mailbox. A failed step ends the boot without powering the domain down again; that is left to
// zv_hal_pwrctrl_rss_pwroff.
uint32_t zv_hal_pwrctrl_rss_bootup(void)
{
    // Both conditions are needed: a powered domain whose mailbox is still NOT_READY goes through
    // the boot.
    if (netaol_powered() && zv_hal_ipc_mbox_init_state_get() != ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY) {
        return ZV_HAL_STATUS_IN_USE;
    }
    // Only the low byte is compared. On this revision the BODRFPWD bit is held at 0 for 1 us and
    // then set again, before the radio domain is enabled.
    if ((hw_reg_read32(ZV_HAL_MCUCTRL_CHIPREV) & 0xFFu) == kRevision11) {
        hw_reg_clear32(ZV_HAL_MCUCTRL_BODCTRL, ZV_HAL_MCUCTRL_BODCTRL_BODRFPWD_Msk);
        zv_hal_delay_us(1u);
        hw_reg_set32(ZV_HAL_MCUCTRL_BODCTRL, ZV_HAL_MCUCTRL_BODCTRL_BODRFPWD_Msk);
    }
    (void)zv_hal_ipc_mbox_handler_register(ZV_HAL_IPC_MBOX_SIGNAL_MSG_RSS_SLEEP_DURATION_NTF,
                                           zv_hal_pwrctrl_rss_sleep_ntf_handler, nullptr);
    // The sleep notice handler was registered just above, before the radio core can run, so its
    // first notice finds a handler.
    uint32_t ui32Status = zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_NETAOL);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    ui32Status = zv_hal_pwrctrl_cm4_wakeup_req();
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // Tested once before the first delay, so a radio core that is already done costs no wait.
    bool bSeen = ipcinit_seen();
    for (uint32_t ui32Step = 0; ui32Step < kIpcInitSteps && !bSeen; ui32Step++) {
        zv_hal_delay_us(kIpcInitStepUs);
        bSeen = ipcinit_seen();
    }
    if (!bSeen) {
        mbox_irqs_enable();
        return ZV_HAL_STATUS_TIMEOUT;
    }
    (void)zv_hal_ipc_mbox_init_state_set(ZV_HAL_IPC_MBOX_INIT_STATE_IPCINIT_RECEIVED);
    // Runs with the state already moved to IPCINIT_RECEIVED. The two mailbox interrupts are
    // enabled only afterwards, whether or not the set-up succeeded.
    ui32Status = zv_hal_ipc_mbox_init();
    mbox_irqs_enable();
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    return zv_hal_clkmgr_private_rfxtal_config_send();
}

// Powers the domain down and silences the mailbox. The state goes to NOT_READY first, which is
// also what lets a later zv_hal_pwrctrl_rss_bootup pass its in-use test.
uint32_t zv_hal_pwrctrl_rss_pwroff(void)
{
    if (!netaol_powered()) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    (void)zv_hal_ipc_mbox_init_state_set(ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY);
    uint32_t ui32Status = ZV_HAL_STATUS_SUCCESS;
    if (hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWREN) & ZV_HAL_PWRCTRL_DEVPWR_NETAOL_Msk) {
        // The enable register is changed by read-modify-write and covers other domains too, so an
        // interrupt must not change it in between.
        uint32_t ui32State = zv_hal_interrupt_master_disable();
        hw_reg_clear32(ZV_HAL_PWRCTRL_DEVPWREN, ZV_HAL_PWRCTRL_DEVPWR_NETAOL_Msk);
        zv_hal_interrupt_master_set(ui32State);
        ui32Status = zv_hal_delay_us_status_change(kDomainWaitUs, ZV_HAL_PWRCTRL_DEVPWRSTATUS,
                                                   ZV_HAL_PWRCTRL_DEVPWR_NETAOL_Msk, 0u);
        uint32_t ui32Mask = ZV_HAL_PWRCTRL_DEVPWR_NETAOL_Msk;
        // Reported even when the domain did not go off in time. In that case the timeout is
        // returned, as the earlier error wins over the report's status.
        uint32_t ui32Report = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_DEVPWR, false, &ui32Mask);
        if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
            ui32Status = ui32Report;
        }
    }
    // Disabled first, then cleared, so that neither handler can be entered in between. A pending
    // bit left behind would also meet half of the ipcinit_seen test at the next boot.
    NVIC_DisableIRQ(ZV_HAL_IPC_MBOX_MSG_IRQn);
    NVIC_DisableIRQ(ZV_HAL_IPC_MBOX_ERR_IRQn);
    NVIC_ClearPendingIRQ(ZV_HAL_IPC_MBOX_MSG_IRQn);
    NVIC_ClearPendingIRQ(ZV_HAL_IPC_MBOX_ERR_IRQn);
    return ui32Status;
}

// Takes at most one word, the sleep duration in ms, out of the mailbox and passes it on. A notice
// of 500 ms reaches the power-state manager as 500 - 10 = 490 ms.
void zv_hal_pwrctrl_rss_sleep_ntf_handler(void* pArgs)
{
    (void)pArgs;
    /* No duration word means nothing to report: start from 0, never from
       whatever the stack held. */
    uint32_t ui32DurationMs = 0u;
    zv::PrimaskGuard masked;
    uint32_t ui32Pend = (hw_reg_read32(ZV_HAL_IPC_MBOX_STATUS) & ZV_HAL_IPC_MBOX_STATUS_D2MPEND_Msk) >>
                        ZV_HAL_IPC_MBOX_STATUS_D2MPEND_Pos;
    // The word is taken out even when the branch below ignores it, so it cannot be mistaken for
    // the duration of a later notice.
    if (ui32Pend != 0u) {
        (void)zv_hal_ipc_mbox_data_read(&ui32DurationMs, 1u);
        (void)zv_hal_ipc_mbox_interrupt_clear(ZV_HAL_IPC_MBOX_INT_CHANNEL_THRESHOLD);
    }
    if (zv_hal_ipc_mbox_msg_pending_get()) {
        /* Every write sets the flag, rpmsg kicks included, which are never
           answered: a sleep notice says nothing is owed any more. This one
           only drops the stale flag; its duration is not used. */
        zv_hal_ipc_mbox_private_msg_pending_set(false);
    } else if (ui32DurationMs != 0u) {
        (void)zv_hal_sysctrl_cm4_sleep_notify(ui32DurationMs, kBuckAdvanceMs);
    }
}

} // extern "C"
