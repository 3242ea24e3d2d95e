// Inter-core mailbox: states, the handler table, whole-message writes,
// one word per interrupt, the message-pending flag and the not-ready clean-up.
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_hal_isr.h"
#include "zv_hal_vornmgr.h"

namespace {

using zv_test::ChipTest;

// Arguments that record was called with, oldest first. Handlers are plain function pointers with
// one void* argument, so results go through globals, and SetUp empties both lists before a test
// runs.
std::vector<uintptr_t> g_calls;
void record(void* arg) { g_calls.push_back(reinterpret_cast<uintptr_t>(arg)); }
std::vector<uint32_t> g_followers;
// Runs as a registered handler inside the message interrupt and takes the word behind its own
// signal out of the FIFO, so that word is not dispatched as a signal of its own.
void read_follower(void*) {
  uint32_t w = 0;
  EXPECT_EQ(zv_hal_ipc_mbox_data_read(&w, 1), 0u);
  g_followers.push_back(w);
}

// Entry points that stop the run when the core keeps re-entering them.
int g_entries = 0;
// The count goes up before it is compared: entries 1 to 50 pass and the 51st halts the run. SetUp
// does not reset g_entries, so a test that installs the counted handlers has to zero it first.
void count_entry() {
  if (++g_entries > 50) {
    sim::Board::get().cpu().stop_fatal(sim::StopReason::Halted, "interrupt storm");
  }
}
void counted_msg_isr() {
  count_entry();
  zv_ipc_pend_msg_isr();
}
void counted_err_isr() {
  count_entry();
  zv_ipc_err_isr();
}

// Tests against the simulated mailbox: `mailbox` plays the radio core's side while the HAL calls
// run on the simulated core inside run_ok. SetUp only installs the two interrupt handlers. A test
// then calls bring_up, and enable_irqs only if it wants the interrupts, not its own data_read, to
// empty the FIFO.
class MailboxTest : public ChipTest {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_followers.clear();
    board.cpu().set_irq_handler(ZV_HAL_IPC_MBOX_MSG_IRQn, zv_ipc_pend_msg_isr);
    board.cpu().set_irq_handler(ZV_HAL_IPC_MBOX_ERR_IRQn, zv_ipc_err_isr);
  }
  // The state power control leaves after the radio core's IPCINIT.
  static void bring_up() {
    // The state has to move first, because init fails while it is still NOT_READY. A failed ASSERT
    // here returns from this helper only; the calling test carries on.
    ASSERT_EQ(zv_hal_ipc_mbox_init_state_set(ZV_HAL_IPC_MBOX_INIT_STATE_IPCINIT_RECEIVED), 0u);
    ASSERT_EQ(zv_hal_ipc_mbox_init(), 0u);
  }
  static void enable_irqs() {
    NVIC_EnableIRQ(ZV_HAL_IPC_MBOX_MSG_IRQn);
    NVIC_EnableIRQ(ZV_HAL_IPC_MBOX_ERR_IRQn);
  }
};

TEST_F(MailboxTest, NotReadyRefusesEverythingAndArgumentsAreChecked) {
  run_ok([] {
    uint32_t w = 1, t = 0;
    EXPECT_EQ(zv_hal_ipc_mbox_init_state_get(), ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY);
    // Init does not leave NOT_READY by itself; the state must first be set to IPCINIT_RECEIVED.
    EXPECT_EQ(zv_hal_ipc_mbox_init(), ZV_HAL_STATUS_FAIL);
    EXPECT_EQ(zv_hal_ipc_mbox_data_write(&w, 1), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_ipc_mbox_data_read(&w, 1), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_ipc_mbox_threshold_get(ZV_HAL_IPC_MBOX_CHANNEL_DIR_IN, &t), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_ipc_mbox_interrupt_clear(ZV_HAL_IPC_MBOX_INT_CHANNEL_THRESHOLD),
              ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_ipc_mbox_init_state_set((zv_hal_ipc_mbox_init_state_e)3), ZV_HAL_STATUS_INVALID_ARG);

    // Writing while only the radio's start request has been seen is allowed.
    ASSERT_EQ(zv_hal_ipc_mbox_init_state_set(ZV_HAL_IPC_MBOX_INIT_STATE_IPCINIT_RECEIVED), 0u);
    EXPECT_EQ(zv_hal_ipc_mbox_data_write(&w, 1), 0u);
    // These argument checks come after the state change, so a refusal can only be about the
    // argument and not about readiness.
    EXPECT_EQ(zv_hal_ipc_mbox_data_write(nullptr, 1), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_ipc_mbox_data_write(&w, 0), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_ipc_mbox_data_read(nullptr, 1), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_ipc_mbox_threshold_get((zv_hal_ipc_mbox_channel_dir_e)2, &t), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_ipc_mbox_threshold_get(ZV_HAL_IPC_MBOX_CHANNEL_DIR_IN, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_ipc_mbox_interrupt_clear((zv_hal_ipc_mbox_int_channel_e)2), ZV_HAL_STATUS_INVALID_ARG);
    // An empty FIFO gives the same status as a mailbox that is not ready, so a caller cannot tell
    // the two apart by the status alone.
    EXPECT_EQ(zv_hal_ipc_mbox_data_read(&w, 1), ZV_HAL_STATUS_INVALID_OPERATION);  // nothing waiting
  });
}

TEST_F(MailboxTest, InitClearsErrorsAndInterruptsOnEveryWord) {
  mailbox.raise_ipcinit();
  run_ok([] {
    bring_up();
    // Both start at a value other than the one expected, so threshold_get must really have stored
    // 1 and 0.
    uint32_t in = 0, out = 9;
    EXPECT_EQ(zv_hal_ipc_mbox_threshold_get(ZV_HAL_IPC_MBOX_CHANNEL_DIR_IN, &in), 0u);
    EXPECT_EQ(zv_hal_ipc_mbox_threshold_get(ZV_HAL_IPC_MBOX_CHANNEL_DIR_OUT, &out), 0u);
    // An inbound threshold of 1 means a single waiting word is enough to raise the message
    // interrupt.
    EXPECT_EQ(in, 1u);
    EXPECT_EQ(out, 0u);
  });
  EXPECT_EQ(mailbox.d2m_error(), 0u);
  EXPECT_EQ(mailbox.d2m_is(), 0u);
  EXPECT_EQ(mailbox.d2m_ie(), 3u);
  EXPECT_EQ(zv_hal_ipc_mbox_init_state_get(), ZV_HAL_IPC_MBOX_INIT_STATE_INITIALIZED);
}

TEST_F(MailboxTest, HandlerTableDispatchesByIndexOneWordPerInterrupt) {
  run_ok([] {
    // 0xA867 and 0xA873 lie just outside the table, while 0xA872 below is accepted and so is its
    // last signal.
    EXPECT_EQ(zv_hal_ipc_mbox_handler_register(0xA867u, record, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_ipc_mbox_handler_register(0xA873u, record, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_ipc_mbox_handler_register(0xA869u, record, reinterpret_cast<void*>(1)), 0u);
    EXPECT_EQ(zv_hal_ipc_mbox_handler_register(0xA872u, record, reinterpret_cast<void*>(2)), 0u);
    // A later registration replaces the entry.
    EXPECT_EQ(zv_hal_ipc_mbox_handler_register(0xA869u, record, reinterpret_cast<void*>(3)), 0u);
    bring_up();
    enable_irqs();
  });
  // External interrupts start at exception number 16 on Cortex-M, hence the offset. The count is
  // cumulative, so the test compares the difference.
  uint64_t entries_before = board.cpu().taken(16 + ZV_HAL_IPC_MBOX_MSG_IRQn);
  // Unknown words (one past the table, an arbitrary word) are taken and
  // dropped; signal 0xA86A has no handler.
  mailbox.radio_send({0xA869u, 0xA873u, 0x1234u, 0xA872u, 0xA86Au, 0xA869u});
  run_ok([] { sim_cpu_busy_wait_ns(1000); });
  // The first 0xA869 gives 3, the argument that replaced 1; 0xA872 gives 2; the last 0xA869 gives
  // 3 again. The other three words leave no trace here.
  EXPECT_EQ(g_calls, (std::vector<uintptr_t>{3, 2, 3}));
  EXPECT_EQ(mailbox.d2m_count(), 0u);
  // Six words cost six entries, the dropped ones included: the handler takes one word and relies
  // on the interrupt being raised again for the next.
  EXPECT_EQ(board.cpu().taken(16 + ZV_HAL_IPC_MBOX_MSG_IRQn) - entries_before, 6u);
  EXPECT_FALSE(board.cpu().pending(ZV_HAL_IPC_MBOX_MSG_IRQn));
}

TEST_F(MailboxTest, HandlerReadsTheWordsAfterItsSignal) {
  run_ok([] {
    zv_hal_ipc_mbox_handler_register(0xA872u, read_follower, nullptr);
    bring_up();
    enable_irqs();
  });
  // The first entry takes 0xA872 and its handler reads 25; the second takes the next 0xA872 and
  // reads 40. The payload words therefore cause no dispatch.
  mailbox.radio_send({0xA872u, 25u, 0xA872u, 40u});
  run_ok([] { sim_cpu_busy_wait_ns(1000); });
  EXPECT_EQ(g_followers, (std::vector<uint32_t>{25u, 40u}));
}

TEST_F(MailboxTest, MessageIsNeverSplitAcrossTooFewFreeSlots) {
  uint32_t fill = 0, big = 0, fits = 0;
  run_ok([&] {
    bring_up();
    // The outbound FIFO holds 32 words, so 28 leave four free: a message of five is refused, and
    // the first four words of the same array fit.
    uint32_t words[28] = {};
    fill = zv_hal_ipc_mbox_data_write(words, 28);
    uint32_t five[5] = {0xA86Eu, 3, 1, 2, 3};
    big = zv_hal_ipc_mbox_data_write(five, 5);
    fits = zv_hal_ipc_mbox_data_write(five, 4);
  });
  EXPECT_EQ(fill, 0u);
  EXPECT_EQ(big, ZV_HAL_STATUS_INVALID_OPERATION);
  EXPECT_EQ(fits, 0u);
  EXPECT_EQ(mailbox.m2d_words_written(), 32u);  // 28 + 4, none of the refused five
  // A clear full flag shows that the free space is checked before the first word goes out, not
  // discovered by writing until the FIFO overflows.
  EXPECT_EQ(mailbox.d2m_error() & sim::Mailbox::kM2dFullError, 0u);
  run_ok([] {
    uint32_t w = 1;
    EXPECT_EQ(zv_hal_ipc_mbox_data_write(&w, 1), ZV_HAL_STATUS_INVALID_OPERATION);  // full
  });
}

TEST_F(MailboxTest, PendingFlagFollowsWritesAnswersAndNotReady) {
  // Interrupts stay disabled in this test, so the answer is still in the FIFO when data_read asks
  // for it.
  run_ok([] {
    bring_up();
    uint32_t req = 0xA86Cu;
    EXPECT_FALSE(zv_hal_ipc_mbox_msg_pending_get());
    ASSERT_EQ(zv_hal_ipc_mbox_data_write(&req, 1), 0u);
    EXPECT_TRUE(zv_hal_ipc_mbox_msg_pending_get());
    EXPECT_TRUE(g_bIpcPending);  // system control was told
  });
  // An answer read through data_read (not the interrupt) clears it too.
  mailbox.radio_send({0xA86Du});
  run_ok([] {
    uint32_t w = 0;
    ASSERT_EQ(zv_hal_ipc_mbox_data_read(&w, 1), 0u);
    EXPECT_EQ(w, 0xA86Du);
    EXPECT_FALSE(zv_hal_ipc_mbox_msg_pending_get());
    EXPECT_FALSE(g_bIpcPending);
    // A pending flag cannot outlive the radio core.
    uint32_t req = 0xA86Au;
    zv_hal_ipc_mbox_data_write(&req, 1);
    EXPECT_TRUE(g_bIpcPending);
    zv_hal_ipc_mbox_init_state_set(ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY);
    EXPECT_FALSE(zv_hal_ipc_mbox_msg_pending_get());
    EXPECT_FALSE(g_bIpcPending);
  });
}

TEST_F(MailboxTest, NotReadyDiscardsWordsAndClearsFlagsWithoutAStorm) {
  run_ok([] {
    // Registered so that a leftover word, if it were dispatched instead of discarded, would show
    // up in g_calls.
    zv_hal_ipc_mbox_handler_register(0xA869u, record, nullptr);
    bring_up();
    zv_hal_ipc_mbox_init_state_set(ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY);
  });
  // The radio core left words and an error (a message that did not fit) behind.
  mailbox.radio_send({0xA869u, 0xA869u, 0xA869u});
  // Three words are already waiting, so 40 more cannot fit in the FIFO; the refused send is what
  // leaves the error flag set.
  EXPECT_FALSE(mailbox.radio_send(std::vector<uint32_t>(40, 0xA869u)));
  EXPECT_NE(mailbox.d2m_error(), 0u);
  g_entries = 0;
  board.cpu().set_irq_handler(ZV_HAL_IPC_MBOX_MSG_IRQn, counted_msg_isr);
  board.cpu().set_irq_handler(ZV_HAL_IPC_MBOX_ERR_IRQn, counted_err_isr);
  run_ok([] {
    // Words and an error are both waiting when the interrupts are enabled. If the handlers left
    // either source set, the core would enter them again at once, until count_entry halts the run.
    enable_irqs();
    sim_cpu_busy_wait_ns(100000);
  });
  // Two entries leave room for one of each handler.
  EXPECT_LE(g_entries, 2);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(mailbox.d2m_count(), 0u);
  EXPECT_EQ(mailbox.d2m_is(), 0u);
  EXPECT_EQ(mailbox.d2m_error(), 0u);
}

TEST_F(MailboxTest, ErrorInterruptRestartsOnIpcinitAndClearsOtherErrors) {
  run_ok([] {
    bring_up();
    enable_irqs();
    uint32_t w;
    (void)zv_hal_ipc_mbox_data_read(&w, 1);     // refused, nothing read
    (void)hw_reg_read32(ZV_HAL_IPC_MBOX_D2MDATA);  // an empty-FIFO read: D2MEMPTYERROR
    // Gives the error interrupt time to run and clear the flag left by the empty read.
    sim_cpu_busy_wait_ns(1000);
  });
  EXPECT_EQ(mailbox.d2m_error(), 0u);
  EXPECT_EQ(mailbox.d2m_is(), 0u);
  // The radio core restarts: the handler takes the mailbox through init again.
  run_ok([] { zv_hal_ipc_mbox_init_state_set(ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY); });
  mailbox.raise_ipcinit();
  run_ok([] { sim_cpu_busy_wait_ns(1000); });
  // Nothing in the test calls bring_up after the restart, and the interrupts are still enabled
  // from the first run. The error handler alone took the state from NOT_READY to INITIALIZED.
  EXPECT_EQ(zv_hal_ipc_mbox_init_state_get(), ZV_HAL_IPC_MBOX_INIT_STATE_INITIALIZED);
  EXPECT_EQ(mailbox.d2m_error(), 0u);
}

}  // namespace
