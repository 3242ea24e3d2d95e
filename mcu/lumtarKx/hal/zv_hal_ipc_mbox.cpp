/*
 * Moves 32-bit words between the two cores through a pair of hardware FIFOs and turns the first
 * word of an inbound message into a call of a registered handler. The init state gates the
 * traffic: the error interrupt sees the radio core's start request, moves the state out of
 * NOT_READY and runs the init, after which the message interrupt dispatches signals. A handler is
 * entered with its signal word already consumed and fetches any payload itself through the read
 * function. Writing raises the message-pending flag, and both receive paths lower it when they
 * meet an answer word.
 */
#include "zv_hal_ipc_mbox.h"

#include "hw/reg.h"
#include "cpu/irq_guard.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_status.h"
#include "zv_hal_sysctrl.h"

namespace {

volatile zv_hal_ipc_mbox_init_state_e g_IpcMboxInitState = ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY;
// Both tables are indexed by signal minus 0xA868 and start out zeroed; a null handler means the
// signal is consumed and ignored.
zv_hal_ipc_mbox_handler_t ipcMbox_pfnHandlers[ZV_HAL_IPC_MBOX_SIGNAL_COUNT];
void* ipcMbox_pvIrqArgs[ZV_HAL_IPC_MBOX_SIGNAL_COUNT];
// A flag, not a count: one answer lowers it however many writes came before.
volatile bool g_bMoxMsgPending = false;

bool not_ready(void) { return g_IpcMboxInitState == ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY; }

uint32_t d2m_pending(uint32_t ui32Status)
{
    return (ui32Status & ZV_HAL_IPC_MBOX_STATUS_D2MPEND_Msk) >> ZV_HAL_IPC_MBOX_STATUS_D2MPEND_Pos;
}

// The count field is six bits wide and can read up to 63, so a count of 32 or more gives 0 instead
// of wrapping. With 30 words pending, 2 slots are free and a 3-word message is refused.
uint32_t m2d_free(uint32_t ui32Status)
{
    uint32_t ui32Pend = (ui32Status & ZV_HAL_IPC_MBOX_STATUS_M2DPEND_Msk) >> ZV_HAL_IPC_MBOX_STATUS_M2DPEND_Pos;
    return ui32Pend >= ZV_HAL_IPC_MBOX_FIFO_WORDS ? 0u : ZV_HAL_IPC_MBOX_FIFO_WORDS - ui32Pend;
}

// Only the three RFXTAL responses count as answers; the shared-memory response 0xA871, for one,
// leaves the pending flag up.
bool is_answer(uint32_t ui32Word)
{
    return ui32Word == ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_ON_RSP ||
           ui32Word == ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_OFF_RSP ||
           ui32Word == ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_CONFIG_RSP;
}

// Flags are cleared by writing ones to them, and the write is skipped when none of the requested
// flags is set.
void clear_d2m_flags(uint32_t ui32Flags)
{
    if (hw_reg_read32(ZV_HAL_IPC_MBOX_D2MIS) & ui32Flags) {
        hw_reg_write32(ZV_HAL_IPC_MBOX_D2MIS, ui32Flags);
    }
}

/* A radio core that is off will never read what it left in flight: drop the
   words and the flags, or the level interrupts would stay asserted. */
void discard_inbound(void)
{
    zv::PrimaskGuard masked;
    for (uint32_t ui32N = d2m_pending(hw_reg_read32(ZV_HAL_IPC_MBOX_STATUS)); ui32N != 0u; ui32N--) {
        (void)hw_reg_read32(ZV_HAL_IPC_MBOX_D2MDATA);
    }
    // IPCINIT is left out of the cleared errors, so a start request from the radio core is still
    // there for the error handler to find.
    uint32_t ui32Err = hw_reg_read32(ZV_HAL_IPC_MBOX_D2MERROR) & ~ZV_HAL_IPC_MBOX_D2MERROR_IPCINIT_Msk;
    if (ui32Err != 0u) {
        hw_reg_write32(ZV_HAL_IPC_MBOX_D2MERROR, ui32Err);
    }
    clear_d2m_flags(ZV_HAL_IPC_MBOX_IRQ_THRESHOLD_Msk | ZV_HAL_IPC_MBOX_IRQ_ERROR_Msk);
}

} // namespace

extern "C" {

// The flag and the notification change under one interrupt mask, so an interrupt on this core
// cannot slip in between and leave system control with the older value.
void zv_hal_ipc_mbox_private_msg_pending_set(bool bPending)
{
    zv::PrimaskGuard masked;
    g_bMoxMsgPending = bPending;
    (void)zv_hal_sysctrl_ipc_pending_notify(bPending);
}

bool zv_hal_ipc_mbox_msg_pending_get(void) { return g_bMoxMsgPending; }

// Handler registrations and the pending flag are left alone, so the error handler can run this
// again at each start request without anyone registering anew.
uint32_t zv_hal_ipc_mbox_init(void)
{
    if (not_ready()) {
        return ZV_HAL_STATUS_FAIL;
    }
    // Old errors and flags go first and the interrupts are enabled last, so leftovers from before
    // the start do not fire at once.
    hw_reg_write32(ZV_HAL_IPC_MBOX_D2MERROR, ZV_HAL_IPC_MBOX_D2MERROR_ALL_Msk);
    clear_d2m_flags(ZV_HAL_IPC_MBOX_IRQ_THRESHOLD_Msk | ZV_HAL_IPC_MBOX_IRQ_ERROR_Msk);
    hw_reg_modify32(ZV_HAL_IPC_MBOX_D2MIT, ZV_HAL_IPC_MBOX_THRESHOLD_Msk, 1u);
    hw_reg_set32(ZV_HAL_IPC_MBOX_D2MIE, ZV_HAL_IPC_MBOX_IRQ_THRESHOLD_Msk | ZV_HAL_IPC_MBOX_IRQ_ERROR_Msk);
    g_IpcMboxInitState = ZV_HAL_IPC_MBOX_INIT_STATE_INITIALIZED;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_ipc_mbox_init_state_set(zv_hal_ipc_mbox_init_state_e eState)
{
    // The unsigned cast makes a negative value large, so this one comparison rejects both ends of
    // the range.
    if ((uint32_t)eState > ZV_HAL_IPC_MBOX_INIT_STATE_INITIALIZED) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    g_IpcMboxInitState = eState;
    if (eState == ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY && g_bMoxMsgPending) {
        zv_hal_ipc_mbox_private_msg_pending_set(false);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

zv_hal_ipc_mbox_init_state_e zv_hal_ipc_mbox_init_state_get(void) { return g_IpcMboxInitState; }

// There is no state check, so handlers can be registered before the radio core is started. Passing
// a null handler removes the entry.
uint32_t zv_hal_ipc_mbox_handler_register(uint32_t ui32Signal, zv_hal_ipc_mbox_handler_t pfnHandler,
                                          void* pvIrqArg)
{
    if (ui32Signal < ZV_HAL_IPC_MBOX_SIGNAL_MSG_M2D || ui32Signal >= ZV_HAL_IPC_MBOX_SIGNAL_MSG_END) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // Signal 0xA868 maps to slot 0 and 0xA872 to slot 10, the last one.
    uint32_t ui32Index = ui32Signal - ZV_HAL_IPC_MBOX_SIGNAL_MSG_M2D;
    ipcMbox_pfnHandlers[ui32Index] = pfnHandler;
    ipcMbox_pvIrqArgs[ui32Index] = pvIrqArg;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_ipc_mbox_data_write(const uint32_t* pui32Data, uint32_t ui32Len)
{
    if (not_ready()) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    if (pui32Data == nullptr || ui32Len == 0u) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Status = hw_reg_read32(ZV_HAL_IPC_MBOX_STATUS);
    // Room for the whole message is checked before the first word goes out, since a word in the
    // FIFO cannot be taken back.
    if ((ui32Status & ZV_HAL_IPC_MBOX_STATUS_M2DFULL_Msk) || m2d_free(ui32Status) < ui32Len) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    /* The words of one message go in back to back, so the radio core never
       sees a message interleaved with another writer's. */
    zv::PrimaskGuard masked;
    // Raised before the first word, so system control knows an answer is owed before the radio
    // core can see the message.
    zv_hal_ipc_mbox_private_msg_pending_set(true);
    for (uint32_t i = 0; i < ui32Len; i++) {
        hw_reg_write32(ZV_HAL_IPC_MBOX_M2DDATA, pui32Data[i]);
    }
    (void)hw_reg_read32(ZV_HAL_IPC_MBOX_WRITE_FENCE_ADDR);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_ipc_mbox_data_read(uint32_t* pui32Data, uint32_t ui32Len)
{
    if (not_ready()) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    if (pui32Data == nullptr || ui32Len == 0u) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Status = hw_reg_read32(ZV_HAL_IPC_MBOX_STATUS);
    // Reading removes words from the FIFO, so a short message is refused here with its words still
    // in place for a later try.
    if ((ui32Status & ZV_HAL_IPC_MBOX_STATUS_D2MEMPTY_Msk) || d2m_pending(ui32Status) < ui32Len) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    zv::PrimaskGuard masked;
    for (uint32_t i = 0; i < ui32Len; i++) {
        pui32Data[i] = hw_reg_read32(ZV_HAL_IPC_MBOX_D2MDATA);
    }
    // Only the first word is tested; an answer further into the same read does not lower the flag.
    if (is_answer(pui32Data[0])) {
        zv_hal_ipc_mbox_private_msg_pending_set(false);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_ipc_mbox_threshold_get(zv_hal_ipc_mbox_channel_dir_e eDir, uint32_t* pui32Threshold)
{
    if (not_ready()) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    if (pui32Threshold == nullptr || (uint32_t)eDir > ZV_HAL_IPC_MBOX_CHANNEL_DIR_OUT) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Reg = eDir == ZV_HAL_IPC_MBOX_CHANNEL_DIR_IN ? ZV_HAL_IPC_MBOX_D2MIT : ZV_HAL_IPC_MBOX_M2DIT;
    *pui32Threshold = hw_reg_read32(ui32Reg) & ZV_HAL_IPC_MBOX_THRESHOLD_Msk;
    return ZV_HAL_STATUS_SUCCESS;
}

// Acts on the interrupt flag alone: waiting FIFO words and the bits in D2MERROR stay as they are.
uint32_t zv_hal_ipc_mbox_interrupt_clear(zv_hal_ipc_mbox_int_channel_e eChannel)
{
    if (not_ready()) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    if ((uint32_t)eChannel > ZV_HAL_IPC_MBOX_INT_CHANNEL_ERROR) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    clear_d2m_flags(eChannel == ZV_HAL_IPC_MBOX_INT_CHANNEL_THRESHOLD ? ZV_HAL_IPC_MBOX_IRQ_THRESHOLD_Msk
                                                                     : ZV_HAL_IPC_MBOX_IRQ_ERROR_Msk);
    return ZV_HAL_STATUS_SUCCESS;
}

// Takes one signal word per interrupt. The interrupt flag is cleared before the registered handler
// runs, so a word that arrives during the handler raises it again and is not lost.
void zv_hal_ipc_mbox_msg_handler(void)
{
    if (not_ready()) {
        discard_inbound();
        return;
    }
    uint32_t ui32Status = hw_reg_read32(ZV_HAL_IPC_MBOX_STATUS);
    if ((ui32Status & ZV_HAL_IPC_MBOX_STATUS_D2MEMPTY_Msk) || d2m_pending(ui32Status) == 0u) {
        // Reached, for example, when a signal handler has already read the remaining words after
        // the flag came back.
        clear_d2m_flags(ZV_HAL_IPC_MBOX_IRQ_THRESHOLD_Msk);
        return;
    }
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    uint32_t ui32Signal = hw_reg_read32(ZV_HAL_IPC_MBOX_D2MDATA);
    if (is_answer(ui32Signal)) {
        zv_hal_ipc_mbox_private_msg_pending_set(false);
    }
    zv_hal_interrupt_master_set(ui32State);
    /* With the threshold at 1 the flag comes back at once while more words
       wait, so the interrupt repeats until the FIFO is empty. */
    clear_d2m_flags(ZV_HAL_IPC_MBOX_IRQ_THRESHOLD_Msk);
    // A word below 0xA868 wraps to a huge index, so the single upper bound rejects unknown words
    // on both sides; 0xA86B gives index 3. Rejected words are dropped.
    uint32_t ui32Index = ui32Signal - ZV_HAL_IPC_MBOX_SIGNAL_MSG_M2D;
    if (ui32Index < ZV_HAL_IPC_MBOX_SIGNAL_COUNT && ipcMbox_pfnHandlers[ui32Index] != nullptr) {
        ipcMbox_pfnHandlers[ui32Index](ipcMbox_pvIrqArgs[ui32Index]);
    }
}

void zv_hal_ipc_mbox_err_handler(void)
{
    uint32_t ui32Err = hw_reg_read32(ZV_HAL_IPC_MBOX_D2MERROR);
    // Tested ahead of the state check because the request normally arrives in NOT_READY, where the
    // init would refuse to run; hence the state is moved on first. The init also clears the error
    // bits and flags, so nothing is left to do here.
    if (ui32Err & ZV_HAL_IPC_MBOX_D2MERROR_IPCINIT_Msk) {
        /* The radio core asks for a new start of the mailbox. */
        g_IpcMboxInitState = ZV_HAL_IPC_MBOX_INIT_STATE_IPCINIT_RECEIVED;
        (void)zv_hal_ipc_mbox_init();
        return;
    }
    if (not_ready()) {
        discard_inbound();
        return;
    }
    // Writes back just the bits that were read, so an error raised since then stays recorded. The
    // cause is cleared before the interrupt flag.
    hw_reg_write32(ZV_HAL_IPC_MBOX_D2MERROR, ui32Err);
    clear_d2m_flags(ZV_HAL_IPC_MBOX_IRQ_ERROR_Msk);
}

} // extern "C"
