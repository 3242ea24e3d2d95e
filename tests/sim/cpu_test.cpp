// The simulated core's exception model as firmware sees it through cpu/ and
// hw/: priorities against BASEPRI and PRIMASK, pending lines, WFI, PendSV.
#include <string>
#include <vector>

#include "board_fixture.h"
#include "cpu/cpu.h"

namespace {

// Runs small pieces of firmware-style code on the simulated core and checks which exceptions it
// takes and in what order. Several handlers append a tag to one shared log, which SetUp empties
// before each test, so one expected list states both the selection and the sequence. Handlers are
// installed on the board before the run starts, while priorities, enables and pends happen inside
// the body. Tests whose run should end in some other way than returning call board.run and compare
// the stop reason.
std::vector<std::string> g_log;

void isr20() { g_log.push_back("irq20"); }
void isr30() { g_log.push_back("irq30"); }
void isr40() { g_log.push_back("irq40"); }
void isr_pendsv() { g_log.push_back("pendsv"); }

class CpuTest : public zv_test::BoardTest {
 protected:
  void SetUp() override {
    g_log.clear();
    board.cpu().set_irq_handler(5, isr20);
    board.cpu().set_irq_handler(6, isr30);
    board.cpu().set_irq_handler(7, isr40);
    board.cpu().set_handler(sim::Cpu::kPendSV, isr_pendsv);
  }
  // Lines 5, 6 and 7 at priorities 0x20, 0x30 and 0x40, enabled.
  static void enable_three() {
    // NVIC_SetPriority takes the unshifted level and stores it in the upper nibble, so 0x2 becomes
    // 0x20. BASEPRI is compared with the shifted form, which is why the tests write 0x30 there and
    // not 0x3.
    NVIC_SetPriority(5, 0x2);
    NVIC_SetPriority(6, 0x3);
    NVIC_SetPriority(7, 0x4);
    NVIC_EnableIRQ(5);
    NVIC_EnableIRQ(6);
    NVIC_EnableIRQ(7);
  }
};

TEST_F(CpuTest, BasepriHoldsOffEqualAndLessUrgentLines) {
  run_ok([] {
    enable_three();
    __set_BASEPRI(0x30);
    // Pended from least to most urgent, so the final order irq20, irq30, irq40 can come only from
    // priorities and not from the order of requests.
    NVIC_SetPendingIRQ(7);
    NVIC_SetPendingIRQ(6);
    NVIC_SetPendingIRQ(5);  // this access is the interrupt point that takes 0x20
    EXPECT_EQ(g_log, std::vector<std::string>({"irq20"}));
    EXPECT_EQ(NVIC_GetPendingIRQ(6), 1u);
    EXPECT_EQ(NVIC_GetPendingIRQ(7), 1u);
    __set_BASEPRI(0);  // leaving the critical section takes the rest, most urgent first
    EXPECT_EQ(g_log, std::vector<std::string>({"irq20", "irq30", "irq40"}));
  });
}

TEST_F(CpuTest, BasepriRegisterKeepsTheUpperNibble) {
  run_ok([] {
    __set_BASEPRI(0x3F);
    EXPECT_EQ(__get_BASEPRI(), 0x30u);
    // Level 0xF reads back as the byte 0xF0 in the priority register, and NVIC_GetPriority shifts
    // it down to 0xF again.
    NVIC_SetPriority(9, 0xF);
    EXPECT_EQ(hw_reg_read8(ZV_NVIC_IPR + 9), 0xF0u);
    EXPECT_EQ(NVIC_GetPriority(9), 0xFu);
    __set_BASEPRI(0);
  });
}

TEST_F(CpuTest, PrimaskNestsWithSavedState) {
  run_ok([] {
    enable_three();
    // Reads 0 here, while the second read gives 1. Restoring the saved value, rather than enabling
    // unconditionally, is what keeps the inner exit from opening the outer section.
    uint32_t outer = __get_PRIMASK();
    __disable_irq();
    uint32_t inner = __get_PRIMASK();
    __disable_irq();
    NVIC_SetPendingIRQ(7);
    __set_PRIMASK(inner);  // inner exit: still masked
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(__get_PRIMASK(), 1u);
    __set_PRIMASK(outer);  // outer exit restores the state found on entry
    EXPECT_EQ(g_log, std::vector<std::string>({"irq40"}));
  });
}

TEST_F(CpuTest, PendingStaysVisibleWhileDisabled) {
  run_ok([] {
    NVIC_SetPriority(7, 0x4);
    NVIC_SetPendingIRQ(7);
    EXPECT_EQ(NVIC_GetPendingIRQ(7), 1u);
    EXPECT_EQ(NVIC_GetEnableIRQ(7), 0u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(hw_reg_read32(0xE000ED04) & SCB_ICSR_ISRPENDING_Msk);
    // The request was latched while the line was off, so enabling is the point where it is taken,
    // and entry to the handler clears the pending bit.
    NVIC_EnableIRQ(7);
    EXPECT_EQ(g_log, std::vector<std::string>({"irq40"}));
    EXPECT_EQ(NVIC_GetPendingIRQ(7), 0u);
  });
}

TEST_F(CpuTest, VectPendingNamesTheMostUrgentDeliverableException) {
  run_ok([] {
    enable_three();
    // PRIMASK stops both lines from being taken, so ICSR can be read while they are still pending.
    __disable_irq();
    NVIC_SetPendingIRQ(7);
    NVIC_SetPendingIRQ(6);
    uint32_t icsr = hw_reg_read32(0xE000ED04);
    EXPECT_EQ((icsr & SCB_ICSR_VECTPENDING_Msk) >> SCB_ICSR_VECTPENDING_Pos, 16u + 6u);
    __set_BASEPRI(0x30);  // both held off by BASEPRI: nothing could preempt
    icsr = hw_reg_read32(0xE000ED04);
    EXPECT_EQ((icsr & SCB_ICSR_VECTPENDING_Msk), 0u);
    __set_BASEPRI(0);
    __enable_irq();
    EXPECT_EQ(g_log, std::vector<std::string>({"irq30", "irq40"}));
  });
}

// The choice of what to take next follows every change made while it waits,
// each seen on its own: a priority raised, a line disabled, cleared or
// enabled, a model's line raised, all while PRIMASK holds everything off.
TEST_F(CpuTest, ChangesWhileMaskedDecideWhatIsTakenOnUnmask) {
  run_ok([] {
    sim::Cpu& cpu = sim::Board::get().cpu();
    enable_three();
    __disable_irq();
    NVIC_SetPendingIRQ(7);
    NVIC_SetPendingIRQ(6);
    EXPECT_EQ(cpu.vect_pending(), 16 + 6);
    NVIC_SetPriority(7, 0x1);  // now more urgent than 6
    EXPECT_EQ(cpu.vect_pending(), 16 + 7);
    NVIC_DisableIRQ(7);
    EXPECT_EQ(cpu.vect_pending(), 16 + 6);
    NVIC_ClearPendingIRQ(6);
    EXPECT_EQ(cpu.vect_pending(), 0);
    cpu.raise(5);
    EXPECT_EQ(cpu.vect_pending(), 16 + 5);
    NVIC_EnableIRQ(7);
    EXPECT_EQ(cpu.vect_pending(), 16 + 7);
    NVIC_ClearPendingIRQ(5);
    __enable_irq();
    EXPECT_EQ(g_log, std::vector<std::string>({"irq40"}));
    __disable_irq();
    NVIC_SetPriority(5, 0x3);
    NVIC_SetPriority(6, 0x3);
    cpu.raise(6);
    cpu.raise(5);  // equal priority: the lower line first
    __enable_irq();
    EXPECT_EQ(g_log, std::vector<std::string>({"irq40", "irq20", "irq30"}));
  });
}

TEST_F(CpuTest, WfiWakesOnAPendingLineEvenWithPrimaskSet) {
  board.clock().at(5 * sim::kMs, [this] { board.cpu().raise(7); });
  run_ok([this] {
    enable_three();
    __disable_irq();
    __WFI();
    EXPECT_EQ(board.now(), 5 * sim::kMs);  // time jumped to the event
    EXPECT_TRUE(g_log.empty());            // woken, not taken
    __enable_irq();
    EXPECT_EQ(g_log, std::vector<std::string>({"irq40"}));
  });
}

TEST_F(CpuTest, WfiDoesNotWakeForADisabledLine) {
  // If this disabled line ended the wait, the body would see 1 ms instead of 3 ms.
  board.clock().at(1 * sim::kMs, [this] { board.cpu().raise(8); });  // never enabled
  board.clock().at(3 * sim::kMs, [this] { board.cpu().raise(7); });
  run_ok([this] {
    enable_three();
    __WFI();
    EXPECT_EQ(board.now(), 3 * sim::kMs);
  });
}

TEST_F(CpuTest, WfiWithNothingScheduledIsADeadlock) {
  // No clock event exists that could raise a line, so the run stops with a reason instead of
  // waiting forever.
  sim::RunResult r = board.run([] { __WFI(); });
  EXPECT_EQ(r.reason, sim::StopReason::Deadlock);
}

TEST_F(CpuTest, MoreUrgentLinePreemptsAHandlerAndTheSameLineTailChains) {
  // Static because the handler is a plain function and cannot capture. It is reset by hand since,
  // unlike the board, it outlives the test.
  static int entries;
  entries = 0;
  board.cpu().set_irq_handler(7, [] {
    g_log.push_back("enter40");
    if (++entries == 1) {
      NVIC_SetPendingIRQ(5);  // taken at once: 0x20 preempts 0x40
      NVIC_SetPendingIRQ(7);  // own line: waits until this handler returns
    }
    g_log.push_back("leave40");
  });
  run_ok([] {
    enable_three();
    NVIC_SetPendingIRQ(7);
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"enter40", "irq20", "leave40", "enter40", "leave40"}));
}

TEST_F(CpuTest, LevelLineRepeatsWhileHigh) {
  static int count;
  count = 0;
  static sim::Board* b;
  b = &board;
  board.cpu().set_irq_handler(7, [] {
    // The line becomes pending again after each return while its level is high. Entries 1 and 2
    // leave it high and entry 3 lowers it, so the count stops at 3.
    if (++count == 3) {
      b->cpu().set_level(7, false);
    }
  });
  run_ok([this] {
    NVIC_SetPriority(7, 4);
    board.cpu().set_level(7, true);
    NVIC_EnableIRQ(7);
  });
  EXPECT_EQ(count, 3);
}

TEST_F(CpuTest, PendSvRunsWhenNothingMoreUrgentIsActive) {
  board.cpu().set_irq_handler(7, [] {
    // PendSV sits at 0xF0, less urgent than this handler's 0x40, so it waits for the return. That
    // is why "irq40" is logged first although the request precedes the push.
    hw_reg_write32(0xE000ED04, SCB_ICSR_PENDSVSET_Msk);
    g_log.push_back("irq40");
  });
  run_ok([] {
    NVIC_SetPriority(PendSV_IRQn, 0xF);
    NVIC_SetPriority(7, 4);
    NVIC_EnableIRQ(7);
    NVIC_SetPendingIRQ(7);
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"irq40", "pendsv"}));
}

TEST_F(CpuTest, IpsrShowsTheActiveException) {
  static uint32_t seen;
  board.cpu().set_irq_handler(7, [] { seen = __get_IPSR(); });
  run_ok([] {
    EXPECT_EQ(__get_IPSR(), 0u);
    NVIC_EnableIRQ(7);
    NVIC_SetPendingIRQ(7);
  });
  EXPECT_EQ(seen, 16u + 7u);
}

TEST_F(CpuTest, UnhandledExceptionHalts) {
  sim::RunResult r = board.run([] {
    NVIC_EnableIRQ(99);
    NVIC_SetPendingIRQ(99);
  });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "unhandled exception 115");
}

// There are 16 system entries and 160 interrupt entries. At the core's four bytes each, 176
// entries take 704 bytes, and VTOR needs alignment to the next power of two, 1024.
alignas(1024) void (*g_table[16 + 160])();
void table_isr() { g_log.push_back("from-table"); }

TEST_F(CpuTest, VectorTableAtVtorSuppliesHandlers) {
  // Interrupt 12 is entry 28. No handler is installed for it on the board, so the log entry proves
  // that the table was consulted.
  g_table[16 + 12] = table_isr;
  run_ok([] {
    SCB->VTOR = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_table));
    NVIC_EnableIRQ(12);
    NVIC_SetPendingIRQ(12);
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"from-table"}));
}

TEST_F(CpuTest, SystemResetRequestStopsTheRun) {
  sim::RunResult r = board.run([] { NVIC_SystemReset(); });
  EXPECT_EQ(r.reason, sim::StopReason::Reset);
}

}  // namespace
