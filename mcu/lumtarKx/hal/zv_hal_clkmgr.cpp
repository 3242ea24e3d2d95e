/*
 * Clock manager: holds, source start and stop, the radio-crystal handshake,
 * the PLL's start and stop, start-up clocks and deep sleep.
 */
#include "zv_hal_clkmgr.h"

#include "hw/reg.h"
#include "zv_hal_clkmgr_private.h"
#include "zv_hal_delay.h"
#include "zv_hal_gpio.h"
#include "zv_hal_info.h"
#include "cpu/irq_guard.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_syspll.h"

namespace zv_clkmgr {

// One row per source, with the PLL itself in row kRowSyspll, and one bit per user split over two
// words: user 37 is bit 5 of word 1. Hardware steps hang on a row becoming non-empty or empty, so
// the bits must change with interrupts masked.
uint32_t g_ui32ClkMgrClkSrcBm[kRows][2] = {};
zv_hal_clkmgr_board_info_t g_sClkMgrBoardInfo = {
    {ZV_HAL_CLKMGR_XTAL_HS_MODE_XTAL, ZV_HAL_CLKMGR_XTAL_HS_FREQ_DEFAULT},
    {ZV_HAL_CLKMGR_XTAL_LS_MODE_EXT, ZV_HAL_CLKMGR_XTAL_LS_FREQ_DEFAULT},
    0u};
// hfrc_hold compares this with the locked frequency: only when they are equal is the adjustment
// word applied. At 0 the HFRC runs without it.
uint32_t g_ui32ClkMgrClkCfgFreq_HFRC = 0u;
uint32_t g_ui32ClkMgrClkCfgFreq_PLLVCO = 0u;
uint32_t g_ui32ClkMgrClkCfgFreq_PLLPOSTDIV = 0u;
zv_hal_clkgen_hfrcadj_t g_sClkMgrClkConfig_HFRC = {0u};
// eFref selects the reference that a PLL start takes. Both output flags start false, so PLL output
// requests fail until a configuration is stored here.
zv_hal_syspll_config_t g_sClkMgrClkConfig_SYSPLL = {};
// Starts true, so the HFRC can be requested before anything has configured it.
bool g_bClkMgrClkCfgValid_HFRC = true;
zv_hal_clkmgr_syspll_fref_priority_t g_sFrefPriority = {
    {ZV_HAL_SYSPLL_FREFSEL_HFRC192DIV4, ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz, ZV_HAL_SYSPLL_FREFSEL_EXTREFCLK}};
// Set when the adjustment was applied but its settling time has not been waited out yet; requests
// that arrive meanwhile wait too.
bool g_bHfadjStabilizing = false;
// Remembers that the settling time has passed, so a later first holder does not wait again. It is
// cleared when the adjustment is switched off on full release.
bool g_bHfadjSettled = false;

// The indexes are not checked here: the public calls reject ids out of range before they reach the
// table.
bool holds(uint32_t ui32Row, uint32_t ui32User)
{
    return (g_ui32ClkMgrClkSrcBm[ui32Row][ui32User / 32u] & (1u << (ui32User % 32u))) != 0u;
}

bool row_empty(uint32_t ui32Row) { return (g_ui32ClkMgrClkSrcBm[ui32Row][0] | g_ui32ClkMgrClkSrcBm[ui32Row][1]) == 0u; }

} // namespace zv_clkmgr

using namespace zv_clkmgr;

namespace {

// Null while no PLL is set up. pll_start fills it, pll_teardown clears it, and deep sleep keeps it
// so the same PLL can be enabled again.
void* g_pSyspllHandle = nullptr;
// True from the first PLL user's arrival until its reference clock has been obtained. A second
// output arriving in that time also runs the start, rather than relying on a caller it may have
// interrupted.
bool g_bSYSPLLStartPending = false;
zv_hal_clkmgr_rfxtal_config_t g_sClkMgrClkConfig_RFXTAL = {};
bool g_bClkMgrClkCfgValid_RFXTAL = false;
bool g_bDisableHfadjOnFullReleased = false;
// Bit r stands for clock r: set when PRESTART's hold on it was released, cleared when the resume
// has dealt with it.
uint32_t g_ui32PrestartReleasedClk = 0u;
// These two flags record what deep-sleep entry really did, so that the exit undoes exactly that
// and nothing else.
bool g_bSysPllDisabledForDeepSleep = false;
bool g_bSysPllReleasedHFRCForDeepSleep = false;

constexpr uint32_t kAnswerSteps = 900u;  /* of 10 us: 9 ms */
constexpr uint32_t kAnswerStepUs = 10u;
constexpr uint32_t kHfadjSettleSteps = 1000u; /* of 10 us: 10 ms */
constexpr uint32_t kPinFuncClockIn = 1u;
constexpr uint32_t kPinFuncDisabled = 3u;
constexpr uint32_t kRfxtalConfigParams = 3u;
// Word offsets of the crystal trim record in the OTP and in its MRAM fallback; four words are read
// from either.
constexpr uint32_t kRfxtalTrimOtpWord = 604u;
constexpr uint32_t kRfxtalTrimMramWord = 1244u;

/*
 * One radio-crystal operation (on, off, config): the answer's flags and the
 * step counter of the caller waiting for it. A second caller copies the
 * remaining count and waits out the same remainder instead of starting its
 * own. The flags are written by the answer handlers in interrupt context.
 */
struct Handshake {
    // True from just before the request is sent until the answer arrives, the wait times out or
    // the send fails.
    volatile bool bWaiting;
    // Result of the last finished operation; it means something only while bWaiting is false.
    volatile bool bSuccess;
    // Points at a local counter on the owning waiter's stack, so the owner must set it back to
    // null before it returns.
    volatile uint32_t* pui32Steps;
};
Handshake g_sXtalOn = {false, true, nullptr};
Handshake g_sXtalOff = {false, true, nullptr};
Handshake g_sXtalConfig = {false, true, nullptr};
// Plays the same part as Handshake::pui32Steps, for the HFRC settling wait.
volatile uint32_t* g_pui32HfadjSteps = nullptr;

void bit_set(uint32_t ui32Row, uint32_t ui32User)
{
    g_ui32ClkMgrClkSrcBm[ui32Row][ui32User / 32u] |= 1u << (ui32User % 32u);
}

void bit_clear(uint32_t ui32Row, uint32_t ui32User)
{
    g_ui32ClkMgrClkSrcBm[ui32Row][ui32User / 32u] &= ~(1u << (ui32User % 32u));
}

uint32_t row_count(uint32_t ui32Row)
{
    return (uint32_t)__builtin_popcount(g_ui32ClkMgrClkSrcBm[ui32Row][0]) +
           (uint32_t)__builtin_popcount(g_ui32ClkMgrClkSrcBm[ui32Row][1]);
}

// First is the result that calls for hardware action. Held and Refused leave the table unchanged,
// and callers report both as success.
enum class Take {
    Held,    /* the user already holds the source */
    Refused, /* PRESTART on a source someone holds */
    First,   /* the source had no holder */
    Joined,  /* added to existing holders */
};

/* The common hold rules; called with interrupts masked. A real holder takes
   over from PRESTART in the same step. */
Take take(uint32_t ui32Row, uint32_t ui32User)
{
    if (holds(ui32Row, ui32User)) {
        return Take::Held;
    }
    // Must be read before PRESTART's bit is cleared. With PRESTART as sole holder, a real user
    // then gets Joined, not First, so a source that already runs is not started a second time.
    bool bFirst = row_empty(ui32Row);
    if (ui32User == ZV_HAL_CLKMGR_USER_ID_PRESTART) {
        // PRESTART steps back for real holders; it is recorded only on an unused source.
        if (!bFirst) {
            return Take::Refused;
        }
    } else {
        bit_clear(ui32Row, ZV_HAL_CLKMGR_USER_ID_PRESTART);
    }
    bit_set(ui32Row, ui32User);
    return bFirst ? Take::First : Take::Joined;
}

void extref_pin(uint32_t ui32Function)
{
    zv_hal_gpio_pincfg_t sCfg;
    sCfg._u32 = ui32Function;
    (void)zv_hal_gpio_pinconfig(ZV_HAL_CLKMGR_EXTREF_PIN, sCfg);
}

// The radio core can be asked for the crystal only once the mailbox is initialized.
bool mbox_up(void) { return zv_hal_ipc_mbox_init_state_get() == ZV_HAL_IPC_MBOX_INIT_STATE_INITIALIZED; }

uint32_t d2m_pending(void)
{
    return (hw_reg_read32(ZV_HAL_IPC_MBOX_STATUS) & ZV_HAL_IPC_MBOX_STATUS_D2MPEND_Msk) >>
           ZV_HAL_IPC_MBOX_STATUS_D2MPEND_Pos;
}

/*
 * Waits for the radio core's answer, pumping the mailbox handler itself so
 * the wait also ends where the mailbox interrupt cannot run (masked, or a
 * more urgent context). 0 on success, 4 otherwise.
 */
uint32_t answer_wait(Handshake& h)
{
    /* Read by a joining caller through the shared pointer. */
    volatile uint32_t ui32Steps;
    bool bOwner;
    {
        zv::PrimaskGuard masked;
        // The first waiter owns the full count of 900 steps. A caller that joins with 300 steps
        // left copies 300 and waits at most about 3 ms, so both give up at about the same point.
        bOwner = h.pui32Steps == nullptr;
        ui32Steps = bOwner ? kAnswerSteps : *h.pui32Steps;
        if (bOwner) {
            h.pui32Steps = &ui32Steps;
        }
    }
    while (ui32Steps != 0u) {
        // The handler runs masked so that the mailbox interrupt cannot enter it at the same time.
        // It may call the answer handler, which clears bWaiting before the check below.
        if (d2m_pending() != 0u) {
            zv::PrimaskGuard masked;
            zv_hal_ipc_mbox_msg_handler();
        }
        if (!h.bWaiting) {
            break;
        }
        zv_hal_delay_us(kAnswerStepUs);
        ui32Steps = ui32Steps - 1u;
    }
    zv::PrimaskGuard masked;
    if (bOwner) {
        h.pui32Steps = nullptr;
    }
    // The flag is tested again under the mask, so an answer that came during the last delay still
    // counts as success. A real timeout closes the operation for other waiters too: they see
    // bWaiting false and bSuccess false and also return a timeout.
    if (h.bWaiting && ui32Steps == 0u) {
        h.bWaiting = false;
        h.bSuccess = false;
    }
    return h.bSuccess ? ZV_HAL_STATUS_SUCCESS : ZV_HAL_STATUS_TIMEOUT;
}

/* Starts an operation and sends its request; called with interrupts masked,
   so no other request can slip in between the bookkeeping and the words. */
uint32_t handshake_send(Handshake& h, const uint32_t* pui32Words, uint32_t ui32Len)
{
    // The flags are set before the words go out, because an answer handled right after the write
    // must find the operation open. Setting them later would overwrite that answer.
    h.bWaiting = true;
    h.bSuccess = false;
    uint32_t ui32Status = zv_hal_ipc_mbox_data_write(pui32Words, ui32Len);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        // With no request sent no answer will come, so the operation is closed; bSuccess stays
        // false.
        h.bWaiting = false;
    }
    return ui32Status;
}

/* ---- HFRC -------------------------------------------------------------------------- */

/* The adjustment locks the HFRC to the crystal within 10 ms of being applied. */
void hfadj_settle_wait(void)
{
    /* Read by a joining caller through the shared pointer. */
    volatile uint32_t ui32Steps;
    bool bOwner;
    {
        zv::PrimaskGuard masked;
        // Nothing to wait for when the HFRC runs without the adjustment or has already settled.
        if (!g_bHfadjStabilizing) {
            return;
        }
        bOwner = g_pui32HfadjSteps == nullptr;
        // A joining caller waits only for what is left: with 400 steps remaining that is about 4
        // ms instead of 10.
        ui32Steps = bOwner ? kHfadjSettleSteps : *g_pui32HfadjSteps;
        if (bOwner) {
            g_pui32HfadjSteps = &ui32Steps;
        }
    }
    // There is no early exit: the wait is a fixed time, not a poll of the hardware.
    while (ui32Steps != 0u) {
        zv_hal_delay_us(kAnswerStepUs);
        ui32Steps = ui32Steps - 1u;
    }
    zv::PrimaskGuard masked;
    if (bOwner) {
        g_pui32HfadjSteps = nullptr;
    }
    // Whoever finishes first marks the HFRC as settled; a second waiter writing the same values
    // again changes nothing.
    g_bHfadjStabilizing = false;
    g_bHfadjSettled = true;
}

/* The hold of an HFRC request, masked; *pbTaken when this user now holds it. */
uint32_t hfrc_hold(uint32_t ui32User, bool* pbTaken)
{
    zv::PrimaskGuard masked;
    if (!g_bClkMgrClkCfgValid_HFRC) {
        return ZV_HAL_STATUS_FAIL;
    }
    // PRESTART gets success without a hold when others keep the HFRC running. *pbTaken stays
    // false, so it does not wait for settling either.
    if (ui32User == ZV_HAL_CLKMGR_USER_ID_PRESTART && !row_empty(ZV_HAL_CLKMGR_CLK_ID_HFRC) &&
        !holds(ZV_HAL_CLKMGR_CLK_ID_HFRC, ui32User)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // The oscillator is forced on before the adjustment is applied, and the hold is recorded last.
    // A failed adjustment therefore leaves the row empty and the force bit cleared.
    if (row_empty(ZV_HAL_CLKMGR_CLK_ID_HFRC)) {
        (void)zv_hal_clkgen_private_hfrc_force_on(true);
        if (g_ui32ClkMgrClkCfgFreq_HFRC == ZV_HAL_CLKMGR_HFRC_LOCKED_FREQ) {
            uint32_t ui32Status = zv_hal_clkgen_private_hfadj_apply(g_sClkMgrClkConfig_HFRC.ui32);
            if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
                (void)zv_hal_clkgen_private_hfrc_force_on(false);
                return ui32Status;
            }
            // After a release that left the adjustment enabled, g_bHfadjSettled is still true and
            // the next first holder skips the 10 ms wait.
            if (!g_bHfadjSettled) {
                g_bHfadjStabilizing = true;
            }
        }
    }
    (void)take(ZV_HAL_CLKMGR_CLK_ID_HFRC, ui32User);
    *pbTaken = true;
    return ZV_HAL_STATUS_SUCCESS;
}

// Splits the request in two: the hold is taken with interrupts masked, the wait of up to 10 ms
// runs after that section. A user who already held the HFRC also waits if it is still settling.
uint32_t hfrc_request(uint32_t ui32User)
{
    bool bTaken = false;
    uint32_t ui32Status = hfrc_hold(ui32User, &bTaken);
    if (bTaken) {
        hfadj_settle_wait();
    }
    return ui32Status;
}

// A release by a user without a hold does nothing and still returns success, so releasing twice is
// harmless.
uint32_t hfrc_release(uint32_t ui32User)
{
    zv::PrimaskGuard masked;
    if (holds(ZV_HAL_CLKMGR_CLK_ID_HFRC, ui32User)) {
        bit_clear(ZV_HAL_CLKMGR_CLK_ID_HFRC, ui32User);
        if (row_empty(ZV_HAL_CLKMGR_CLK_ID_HFRC)) {
            (void)zv_hal_clkgen_private_hfrc_force_on(false);
            // Without this option the adjustment stays enabled while nobody holds the HFRC. With
            // it, the settled mark has to go too, so that the next first request waits again.
            if (g_bDisableHfadjOnFullReleased) {
                (void)zv_hal_clkgen_private_hfadj_disable();
                g_bHfadjSettled = false;
            }
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

/* ---- the 48 MHz crystal, owned by the radio core ------------------------------------ */

/* The bookkeeping of a crystal request, masked. *pbHeld: the user held it
   already; *pbWait: an on-handshake is in progress. */
uint32_t xtal_hs_hold(uint32_t ui32User, bool* pbHeld, bool* pbWait)
{
    zv::PrimaskGuard masked;
    if (holds(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, ui32User)) {
        *pbHeld = true;
        *pbWait = g_sXtalOn.bWaiting;
        return ZV_HAL_STATUS_SUCCESS;
    }
    // PRESTART is not recorded when someone else holds the crystal, and *pbWait stays false, so
    // the request ends at once with success.
    if (ui32User == ZV_HAL_CLKMGR_USER_ID_PRESTART && !row_empty(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (!mbox_up()) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    // Only the first holder sends the on-request. If sending fails, the function returns before
    // take, so no hold is left behind.
    if (row_empty(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS)) {
        const uint32_t ui32Req = ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_ON_REQ;
        uint32_t ui32Status = handshake_send(g_sXtalOn, &ui32Req, 1u);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    (void)take(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, ui32User);
    *pbWait = g_sXtalOn.bWaiting;
    return ZV_HAL_STATUS_SUCCESS;
}

// The hold is recorded before the radio core answers, so other users can join the handshake in
// progress. After the wait, each caller keeps its hold on success and a new holder drops its own
// on a timeout.
uint32_t xtal_hs_request(uint32_t ui32User)
{
    // A frequency of 0 in the board information means the board has no such crystal; the request
    // stops before any bookkeeping.
    if (g_sClkMgrBoardInfo.sXtalHs.ui32XtalHsFreq == 0u) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    bool bHeld = false;
    bool bWaiting = false;
    uint32_t ui32Status = xtal_hs_hold(ui32User, &bHeld, &bWaiting);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // A repeated request by a holder sends nothing: it joins a handshake still running, or reports
    // how the last one ended.
    if (bHeld) {
        if (bWaiting) {
            return answer_wait(g_sXtalOn);
        }
        return g_sXtalOn.bSuccess ? ZV_HAL_STATUS_SUCCESS : ZV_HAL_STATUS_TIMEOUT;
    }
    if (!bWaiting) {
        return ZV_HAL_STATUS_SUCCESS; /* the crystal is already up */
    }
    if (answer_wait(g_sXtalOn) != ZV_HAL_STATUS_SUCCESS) {
        // Dropping the hold lets the row become empty again, so a later request sends a new
        // on-request instead of joining a crystal that never came up.
        zv::PrimaskGuard masked;
        bit_clear(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, ui32User);
        return ZV_HAL_STATUS_TIMEOUT;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

/* The bookkeeping of a crystal release, masked; *pbWait: the caller waits
   for an off-handshake, its own or one in progress that it joins. */
uint32_t xtal_hs_unhold(uint32_t ui32User, bool* pbWait)
{
    zv::PrimaskGuard masked;
    if (!holds(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, ui32User)) {
        /* A non-holder only joins an off-handshake in progress; with none
           there is nothing to report. */
        *pbWait = g_sXtalOff.bWaiting;
        return ZV_HAL_STATUS_SUCCESS;
    }
    bit_clear(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, ui32User);
    // The off-request goes out only for the last holder and only with the mailbox up. With the
    // mailbox down the hold is simply removed, and the caller does not wait.
    bool bLast = row_empty(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS) && mbox_up();
    if (bLast) {
        const uint32_t ui32Req = ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_OFF_REQ;
        uint32_t ui32Status = handshake_send(g_sXtalOff, &ui32Req, 1u);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    *pbWait = bLast;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t xtal_hs_release(uint32_t ui32User)
{
    bool bWait = false;
    uint32_t ui32Status = xtal_hs_unhold(ui32User, &bWait);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // The wait runs outside the masked section of xtal_hs_unhold, so it blocks interrupts only if
    // the caller had masked them already.
    return bWait ? answer_wait(g_sXtalOff) : (uint32_t)ZV_HAL_STATUS_SUCCESS;
}

/* ---- the other board clocks --------------------------------------------------------- */

uint32_t bookkeeping_request(uint32_t ui32Row, uint32_t ui32User)
{
    zv::PrimaskGuard masked;
    // Every outcome of take ends in success here, including a refused PRESTART. Of these clocks
    // only the external reference needs a hardware step, the switch of its pin to clock input.
    Take eTake = take(ui32Row, ui32User);
    if (ui32Row == ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK && eTake == Take::First) {
        extref_pin(kPinFuncClockIn);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t bookkeeping_release(uint32_t ui32Row, uint32_t ui32User)
{
    zv::PrimaskGuard masked;
    if (holds(ui32Row, ui32User)) {
        bit_clear(ui32Row, ui32User);
        // The pin is disabled only when a hold was really removed and it was the last one.
        if (ui32Row == ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK && row_empty(ui32Row)) {
            extref_pin(kPinFuncDisabled);
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

/* ---- the system PLL ------------------------------------------------------------------ */

uint32_t pll_reference_take(void)
{
    // The reference is held under user SYSPLL, apart from the users of the PLL outputs.
    // pll_reference_drop looks for that user in the table and so does not depend on eFref still
    // having the same value.
    switch (g_sClkMgrClkConfig_SYSPLL.eFref) {
    case ZV_HAL_SYSPLL_FREFSEL_HFRC192DIV4:
        return hfrc_request(ZV_HAL_CLKMGR_USER_ID_SYSPLL);
    case ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz:
        return xtal_hs_request(ZV_HAL_CLKMGR_USER_ID_SYSPLL);
    default:
        // The external reference is usable only when the board states a frequency for it.
        if (g_sClkMgrBoardInfo.ui32ExtRefClkFreq == 0u) {
            return ZV_HAL_STATUS_INVALID_OPERATION;
        }
        return bookkeeping_request(ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK, ZV_HAL_CLKMGR_USER_ID_SYSPLL);
    }
}

/* Drops whatever reference the PLL holds under user SYSPLL. For the crystal
   the hold is handed over, so the off-handshake runs with interrupts enabled
   even when the caller masked them: SYSPLL_REL takes a hold (the crystal is
   up, no message), SYSPLL lets go, and SYSPLL_REL releases after the
   caller's section ends (*pbXtalHandover). */
void pll_reference_drop(bool* pbXtalHandover)
{
    if (holds(ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK, ZV_HAL_CLKMGR_USER_ID_SYSPLL)) {
        (void)bookkeeping_release(ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK, ZV_HAL_CLKMGR_USER_ID_SYSPLL);
    }
    if (holds(ZV_HAL_CLKMGR_CLK_ID_HFRC, ZV_HAL_CLKMGR_USER_ID_SYSPLL)) {
        (void)hfrc_release(ZV_HAL_CLKMGR_USER_ID_SYSPLL);
    }
    if (holds(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, ZV_HAL_CLKMGR_USER_ID_SYSPLL) &&
        xtal_hs_request(ZV_HAL_CLKMGR_USER_ID_SYSPLL_REL) == ZV_HAL_STATUS_SUCCESS) {
        (void)xtal_hs_release(ZV_HAL_CLKMGR_USER_ID_SYSPLL);
        *pbXtalHandover = true;
    }
}

void pll_teardown(void)
{
    // The null test makes this callable after a start that failed before a PLL was set up.
    if (g_pSyspllHandle != nullptr) {
        (void)zv_hal_syspll_disable(g_pSyspllHandle);
        (void)zv_hal_syspll_deinitialize(g_pSyspllHandle);
        g_pSyspllHandle = nullptr;
    }
}

/* Removes an internal user from the PLL; the last one stops it and drops its
   reference. */
void pll_stop(uint32_t ui32User)
{
    bool bXtalHandover = false;
    {
        // Removing the user, testing for the last one and stopping the PLL form one masked step,
        // so no new user can slip in between the test and the stop.
        zv::PrimaskGuard masked;
        bit_clear(kRowSyspll, ui32User);
        if (row_empty(kRowSyspll)) {
            g_bSYSPLLStartPending = false;
            // The PLL is stopped before its reference is dropped, so it does not run on a clock
            // that has gone away.
            pll_teardown();
            pll_reference_drop(&bXtalHandover);
        }
    }
    // Waiting for the radio core's answer can take up to 9 ms, which is why this release comes
    // after the masked section.
    if (bXtalHandover) {
        (void)xtal_hs_release(ZV_HAL_CLKMGR_USER_ID_SYSPLL_REL);
    }
}

/* Starts the PLL for an internal user (PLLVCO or PLLPOSTDIV). When it runs
   already for the other output, that output's start configured both outputs:
   nothing is touched and only the lock is confirmed. */
uint32_t pll_start(uint32_t ui32User)
{
    bool bStart;
    {
        zv::PrimaskGuard masked;
        // Only an empty row starts a new start-up; a second output joins the running one and
        // leaves the flag as it is.
        if (row_empty(kRowSyspll)) {
            g_bSYSPLLStartPending = true;
        }
        bit_set(kRowSyspll, ui32User);
        bStart = g_bSYSPLLStartPending;
    }

    uint32_t ui32Status = ZV_HAL_STATUS_SUCCESS;
    // A configuration with neither output enabled cannot serve anyone. The failure falls through
    // to the cleanup at the end, which removes the user's bit.
    if (!g_sClkMgrClkConfig_SYSPLL.bVCOOutEnable && !g_sClkMgrClkConfig_SYSPLL.bPostDivOutEnable) {
        ui32Status = ZV_HAL_STATUS_FAIL;
    } else if (bStart) {
        // Taken with interrupts enabled unless the caller masked them, because the crystal
        // handshake or the HFRC settling may take several milliseconds.
        ui32Status = pll_reference_take();
        if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
            zv::PrimaskGuard masked;
            g_bSYSPLLStartPending = false;
            // An existing handle is reused, for instance when the other output's start got this
            // far first. The steps below each run only if the one before succeeded.
            if (g_pSyspllHandle == nullptr) {
                ui32Status = zv_hal_syspll_initialize(0u, &g_pSyspllHandle);
            }
            if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
                ui32Status = zv_hal_syspll_configure(g_pSyspllHandle, &g_sClkMgrClkConfig_SYSPLL);
            }
            if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
                ui32Status = zv_hal_syspll_enable(g_pSyspllHandle);
            }
        }
    }
    // Also reached by a caller that started nothing: an output joining a running PLL returns
    // success only after the lock is confirmed.
    if (ui32Status == ZV_HAL_STATUS_SUCCESS && g_pSyspllHandle != nullptr) {
        ui32Status = zv_hal_syspll_lock_wait(g_pSyspllHandle);
    }
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        /* Undo exactly this start: the user goes, and with it (when it was
           the only one) the PLL and the reference it took. */
        pll_stop(ui32User);
    }
    return ui32Status;
}

// The PLL's row has one user per output, not one per requester. Ten users of PLLVCO appear there
// as the single user PLLVCO.
uint32_t pll_internal_user(uint32_t ui32Clock)
{
    return ui32Clock == ZV_HAL_CLKMGR_CLK_ID_PLLVCO ? ZV_HAL_CLKMGR_USER_ID_PLLVCO : ZV_HAL_CLKMGR_USER_ID_PLLPOSTDIV;
}

bool pll_output_configured(uint32_t ui32Clock)
{
    return ui32Clock == ZV_HAL_CLKMGR_CLK_ID_PLLVCO ? g_sClkMgrClkConfig_SYSPLL.bVCOOutEnable
                                                     : g_sClkMgrClkConfig_SYSPLL.bPostDivOutEnable;
}

/* The hold of a PLL output request, masked; *pbStart: the output's PLL user
   is not there yet, so the caller starts the PLL for it. */
uint32_t pll_output_hold(uint32_t ui32Clock, uint32_t ui32User, uint32_t ui32Internal, bool* pbStart)
{
    zv::PrimaskGuard masked;
    Take eTake = take(ui32Clock, ui32User);
    // A user who already holds the output, or a PRESTART that was refused, needs no start;
    // *pbStart keeps the caller's false.
    if (eTake == Take::Held || eTake == Take::Refused) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // The test looks at the PLL's row, not at whether this is the output's first user. With PLLVCO
    // running, a first request for PLLPOSTDIV still gives true, and pll_start then adds the second
    // internal user.
    bool bStart = !holds(kRowSyspll, ui32Internal);
    if (bStart && !pll_output_configured(ui32Clock)) {
        // The hold was entered before the check, so it is taken back here; otherwise the output
        // would seem in use without being configured.
        bit_clear(ui32Clock, ui32User);
        return ZV_HAL_STATUS_FAIL;
    }
    *pbStart = bStart;
    return ZV_HAL_STATUS_SUCCESS;
}

// Keeps two levels of holds in step: the requester in the output's row, and the output in the
// PLL's row. The second is added only when it is not there yet.
uint32_t pll_output_request(uint32_t ui32Clock, uint32_t ui32User)
{
    uint32_t ui32Internal = pll_internal_user(ui32Clock);
    bool bStart = false;
    uint32_t ui32Status = pll_output_hold(ui32Clock, ui32User, ui32Internal, &bStart);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS || !bStart) {
        return ui32Status;
    }
    ui32Status = pll_start(ui32Internal);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        zv::PrimaskGuard masked;
        // pll_start has already removed the internal user on failure; what remains is the
        // requester's own hold on the output.
        bit_clear(ui32Clock, ui32User);
        return ui32Status;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t pll_output_release(uint32_t ui32Clock, uint32_t ui32User)
{
    uint32_t ui32Internal = pll_internal_user(ui32Clock);
    // Relies on each _REL id following directly after its output's id in the user enumeration;
    // keep that order when adding users.
    uint32_t ui32Rel = ui32Internal + 1u; /* PLLVCO_REL, PLLPOSTDIV_REL */
    bool bHandover = false;
    {
        zv::PrimaskGuard masked;
        if (holds(ui32Clock, ui32User)) {
            bit_clear(ui32Clock, ui32User);
            // Other holders of the output keep the PLL untouched. The second test skips the stop
            // when the output has no user in the PLL's row.
            if (row_empty(ui32Clock) && holds(kRowSyspll, ui32Internal)) {
                /* The _REL user keeps the PLL while the output's user lets go, so
                   the PLL stops, if at all, after this section. */
                bit_set(kRowSyspll, ui32Rel);
                // Cannot stop the PLL, because the _REL user set just before keeps the row
                // non-empty.
                pll_stop(ui32Internal);
                bHandover = true;
            }
        }
    }
    if (bHandover) {
        // Removes the last trace of this output. The PLL stops here if the other output does not
        // use it, and a crystal reference can then be given back outside the masked section above.
        pll_stop(ui32Rel);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t ids_check(uint32_t ui32Clock, uint32_t ui32User)
{
    // The ids index the hold table and choose a shift, so this check must come before any table
    // access.
    if (ui32User >= ZV_HAL_CLKMGR_USER_ID_MAX || ui32Clock >= ZV_HAL_CLKMGR_CLK_ID_MAX) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

/* ---- control requests ---------------------------------------------------------------- */

uint32_t rfxtal_configure(const zv_hal_clkmgr_rfxtal_config_t* psConfig)
{
    // The OTP's power state is noted first and restored after the reads, so a user who had it on
    // keeps it on.
    bool bOtpWasOn = false;
    (void)zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_OTP, &bOtpWasOn);
    if (!bOtpWasOn) {
        (void)zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_OTP);
    }
    uint32_t ui32Trim[4] = {0u, 0u, 0u, 0u};
    uint32_t ui32Status = zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_OTP_INFO1, kRfxtalTrimOtpWord, 4u, ui32Trim);
    // A first word of 0 marks an empty trim record. It leads to the MRAM copy just as a failed
    // read does.
    if (ui32Status != ZV_HAL_STATUS_SUCCESS || ui32Trim[0] == 0u) {
        ui32Status = zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_MRAM_INFO1, kRfxtalTrimMramWord, 4u, ui32Trim);
    }
    bool bUsable = ui32Status == ZV_HAL_STATUS_SUCCESS && ui32Trim[0] != 0u;
    if (!bOtpWasOn) {
        (void)zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP);
    }
    // A configuration from the caller wins over the stored trim, and then the outcome of the reads
    // does not matter. Without one, words 1 to 3 of the record supply the settings; with no usable
    // record the old settings stay and the call fails.
    if (psConfig != nullptr) {
        g_sClkMgrClkConfig_RFXTAL = *psConfig;
    } else if (bUsable) {
        g_sClkMgrClkConfig_RFXTAL.ui32XOConfig = ui32Trim[1];
        g_sClkMgrClkConfig_RFXTAL.ui32XOFreqTrim = ui32Trim[2];
        g_sClkMgrClkConfig_RFXTAL.ui32RadioTune = ui32Trim[3];
    } else {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    // Marks the settings as sendable. With the mailbox down they are only stored, and
    // zv_hal_clkmgr_private_rfxtal_config_send can send them once it is up.
    g_bClkMgrClkCfgValid_RFXTAL = true;
    return mbox_up() ? zv_hal_clkmgr_private_rfxtal_config_send() : (uint32_t)ZV_HAL_STATUS_SUCCESS;
}

void prestart_release(void)
{
    for (uint32_t r = 0; r < ZV_HAL_CLKMGR_CLK_ID_MAX; r++) {
        if (holds(r, ZV_HAL_CLKMGR_USER_ID_PRESTART)) {
            // Noted before the release so the resume knows which clocks to ask for: clock 2 adds
            // 0x4. Bits from an earlier call stay until they are resumed.
            g_ui32PrestartReleasedClk |= 1u << r;
            (void)zv_hal_clkmgr_clock_release((zv_hal_clkmgr_clock_id_e)r, ZV_HAL_CLKMGR_USER_ID_PRESTART);
        }
    }
}

void prestart_resume(void)
{
    for (uint32_t r = 0; r < ZV_HAL_CLKMGR_CLK_ID_MAX; r++) {
        if ((g_ui32PrestartReleasedClk & (1u << r)) == 0u) {
            continue;
        }
        // A clock that gained a real holder meanwhile is left alone, since PRESTART would be
        // refused there anyway.
        if (row_empty(r)) {
            /* The request paths refuse board clocks the board lacks and drop
               a PLL output's hold when its PLL does not start. */
            (void)zv_hal_clkmgr_clock_request((zv_hal_clkmgr_clock_id_e)r, ZV_HAL_CLKMGR_USER_ID_PRESTART);
        }
        // Cleared whether or not the request worked, so each released clock is tried once per
        // release.
        g_ui32PrestartReleasedClk &= ~(1u << r);
    }
}

/* ---- answer handlers ------------------------------------------------------------------- */

void handshake_done(Handshake& h)
{
    // Success is stored before the waiting flag is cleared: a waiter that sees bWaiting false may
    // read bSuccess at once.
    h.bSuccess = true;
    h.bWaiting = false;
}

} // namespace

extern "C" {

// Registers the handlers that close the three crystal handshakes. It has to run before the first
// crystal request, or the wait for the answer runs out after its 9 ms.
uint32_t zv_hal_clkmgr_initialize(void)
{
    (void)zv_hal_ipc_mbox_handler_register(ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_ON_RSP,
                                           zv_hal_clkmgr_mbox_rfxtal_enable_resp_handler, nullptr);
    (void)zv_hal_ipc_mbox_handler_register(ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_OFF_RSP,
                                           zv_hal_clkmgr_mbox_rfxtal_disable_resp_handler, nullptr);
    (void)zv_hal_ipc_mbox_handler_register(ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_CONFIG_RSP,
                                           zv_hal_clkmgr_mbox_rfxtal_config_resp_handler, nullptr);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_clkmgr_board_info_set(zv_hal_clkmgr_board_info_t* psBoardInfo)
{
    if (psBoardInfo == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // Masked so that code in an interrupt cannot see a half-copied structure.
    zv::PrimaskGuard masked;
    g_sClkMgrBoardInfo = *psBoardInfo;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_clkmgr_clock_request(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId)
{
    uint32_t ui32Clock = (uint32_t)eClockId;
    uint32_t ui32User = (uint32_t)eUserId;
    uint32_t ui32Status = ids_check(ui32Clock, ui32User);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // The crystal and PLL cases do their own checks and handshakes; the simpler clocks need at
    // most a board check here before they are entered in the table.
    switch (eClockId) {
    case ZV_HAL_CLKMGR_CLK_ID_XTAL_LS:
        if (g_sClkMgrBoardInfo.sXtalLs.ui32XtalLsFreq == 0u) {
            return ZV_HAL_STATUS_INVALID_OPERATION;
        }
        return bookkeeping_request(ui32Clock, ui32User);
    case ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK:
        if (g_sClkMgrBoardInfo.ui32ExtRefClkFreq == 0u) {
            return ZV_HAL_STATUS_INVALID_OPERATION;
        }
        return bookkeeping_request(ui32Clock, ui32User);
    case ZV_HAL_CLKMGR_CLK_ID_HFRC:
        return hfrc_request(ui32User);
    case ZV_HAL_CLKMGR_CLK_ID_XTAL_HS:
        return xtal_hs_request(ui32User);
    case ZV_HAL_CLKMGR_CLK_ID_PLLVCO:
    case ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV:
        return pll_output_request(ui32Clock, ui32User);
    default: /* LFRC */
        return bookkeeping_request(ui32Clock, ui32User);
    }
}

// Unlike a request, a release does not look at the board information, so a hold can still be given
// back after the board frequencies were changed.
uint32_t zv_hal_clkmgr_clock_release(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId)
{
    uint32_t ui32Clock = (uint32_t)eClockId;
    uint32_t ui32User = (uint32_t)eUserId;
    uint32_t ui32Status = ids_check(ui32Clock, ui32User);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    switch (eClockId) {
    case ZV_HAL_CLKMGR_CLK_ID_HFRC:
        return hfrc_release(ui32User);
    case ZV_HAL_CLKMGR_CLK_ID_XTAL_HS:
        return xtal_hs_release(ui32User);
    case ZV_HAL_CLKMGR_CLK_ID_PLLVCO:
    case ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV:
        return pll_output_release(ui32Clock, ui32User);
    default:
        return bookkeeping_release(ui32Clock, ui32User);
    }
}

uint32_t zv_hal_clkmgr_clock_release_all(zv_hal_clkmgr_user_id_e eUserId)
{
    if ((uint32_t)eUserId >= ZV_HAL_CLKMGR_USER_ID_MAX) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    for (uint32_t r = 0; r < ZV_HAL_CLKMGR_CLK_ID_MAX; r++) {
        // Rows the user does not hold are skipped. This matters for the crystal, where a release
        // by a non-holder would wait for an off-handshake started by someone else.
        if (holds(r, eUserId)) {
            (void)zv_hal_clkmgr_clock_release((zv_hal_clkmgr_clock_id_e)r, eUserId);
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_clkmgr_clock_status_get(zv_hal_clkmgr_clock_id_e eClockId, uint32_t* pui32UserCount)
{
    if ((uint32_t)eClockId >= ZV_HAL_CLKMGR_CLK_ID_MAX || pui32UserCount == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    *pui32UserCount = row_count(eClockId);
    return ZV_HAL_STATUS_SUCCESS;
}

// The type behind pConfig depends on eControl. Null is refused where a value is needed, but for
// the crystal configuration it means that the stored trim is used.
uint32_t zv_hal_clkmgr_control(zv_hal_clkmgr_control_e eControl, const void* pConfig)
{
    switch (eControl) {
    case ZV_HAL_CLKMGR_DISABLE_HFADJ_ON_FULL_RELEASE:
        if (pConfig == nullptr) {
            return ZV_HAL_STATUS_INVALID_ARG;
        }
        g_bDisableHfadjOnFullReleased = *static_cast<const bool*>(pConfig);
        return ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_CLKMGR_CONFIGURE_RFXTAL:
        return rfxtal_configure(static_cast<const zv_hal_clkmgr_rfxtal_config_t*>(pConfig));
    case ZV_HAL_CLKMGR_SYPLL_FREF_PRIORITY_SET: {
        const auto* p = static_cast<const zv_hal_clkmgr_syspll_fref_priority_t*>(pConfig);
        // All three entries are checked before the copy, so a refused call leaves the previous
        // priority in place.
        if (p == nullptr || p->prio[0] > ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz || p->prio[1] > ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz ||
            p->prio[2] > ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz) {
            return ZV_HAL_STATUS_INVALID_ARG;
        }
        g_sFrefPriority = *p;
        return ZV_HAL_STATUS_SUCCESS;
    }
    case ZV_HAL_CLKMGR_RELEASE_PRESTART_CLK:
        prestart_release();
        return ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_CLKMGR_RESUME_PRESTART_CLK:
        prestart_resume();
        return ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_CLKMGR_SYSPLL_EMPHASIS_SET:
        if (pConfig == nullptr) {
            return ZV_HAL_STATUS_INVALID_ARG;
        }
        return zv_hal_syspll_emphasis_set(*static_cast<const zv_hal_syspll_emphasis_mode_e*>(pConfig));
    default:
        return ZV_HAL_STATUS_INVALID_ARG;
    }
}

// The three answer handlers run from the mailbox handler, either in its interrupt or pumped by
// answer_wait, so they only set flags and do not block.
void zv_hal_clkmgr_mbox_rfxtal_enable_resp_handler(void* pArgs)
{
    (void)pArgs;
    handshake_done(g_sXtalOn);
}

void zv_hal_clkmgr_mbox_rfxtal_disable_resp_handler(void* pArgs)
{
    (void)pArgs;
    handshake_done(g_sXtalOff);
}

void zv_hal_clkmgr_mbox_rfxtal_config_resp_handler(void* pArgs)
{
    (void)pArgs;
    handshake_done(g_sXtalConfig);
}

uint32_t zv_hal_clkmgr_private_rfxtal_config_send(void)
{
    // Having nothing to send counts as success, so this may be called before any crystal
    // configuration exists.
    if (!g_bClkMgrClkCfgValid_RFXTAL) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // Five words: the request, the number of parameters (3) and the parameters, cut to 8, 26 and
    // 20 bits. A frequency trim of 0x1A5 is sent as 0xA5.
    const uint32_t ui32Msg[5] = {ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_CONFIG_REQ, kRfxtalConfigParams,
                                 g_sClkMgrClkConfig_RFXTAL.ui32XOFreqTrim & 0xFFu,
                                 g_sClkMgrClkConfig_RFXTAL.ui32XOConfig & 0x3FFFFFFu,
                                 g_sClkMgrClkConfig_RFXTAL.ui32RadioTune & 0xFFFFFu};
    uint32_t ui32Status;
    {
        // The mask covers only the send; it ends before the wait so that the answer's interrupt
        // can be served.
        zv::PrimaskGuard masked;
        ui32Status = handshake_send(g_sXtalConfig, ui32Msg, 5u);
    }
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    return answer_wait(g_sXtalConfig);
}

// Parks the PLL for sleep without touching its users: the CPU's hold and the PLL's row stay, so
// the exit can restore it without a new start. A second call before the exit finds the flag set
// and does nothing.
uint32_t zv_hal_clkmgr_private_deepsleep_enter(void)
{
    zv::PrimaskGuard masked;
    /* Park the PLL when only the CPU's high-performance mode used it. */
    if (g_pSyspllHandle != nullptr && !g_bSysPllDisabledForDeepSleep && row_count(ZV_HAL_CLKMGR_CLK_ID_PLLVCO) == 1u &&
        holds(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, ZV_HAL_CLKMGR_USER_ID_CPU) && row_empty(ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV)) {
        (void)zv_hal_syspll_disable(g_pSyspllHandle);
        (void)zv_hal_pwrctrl_syspll_disable();
        g_bSysPllDisabledForDeepSleep = true;
        // Only an HFRC reference is given back for the sleep; a crystal or external reference
        // stays held.
        if (holds(ZV_HAL_CLKMGR_CLK_ID_HFRC, ZV_HAL_CLKMGR_USER_ID_SYSPLL)) {
            (void)hfrc_release(ZV_HAL_CLKMGR_USER_ID_SYSPLL);
            g_bSysPllReleasedHFRCForDeepSleep = true;
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_clkmgr_private_deepsleep_exit(void)
{
    zv::PrimaskGuard masked;
    // The reference comes back first, then the PLL's power, then the PLL itself: the reverse
    // dependency of the entry, so the PLL is enabled with its input clock requested.
    if (g_bSysPllReleasedHFRCForDeepSleep) {
        (void)hfrc_request(ZV_HAL_CLKMGR_USER_ID_SYSPLL);
        g_bSysPllReleasedHFRCForDeepSleep = false;
    }
    // Without a parked PLL this is skipped, so an exit after an entry that parked nothing changes
    // nothing.
    if (g_bSysPllDisabledForDeepSleep) {
        (void)zv_hal_pwrctrl_syspll_enable();
        (void)zv_hal_syspll_enable(g_pSyspllHandle);
        g_bSysPllDisabledForDeepSleep = false;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
