// The register bus, the models' register helpers, time passing per access,
// MRAM at its real address, the ITM capture and fatal assertions.
#include <cassert>
#include <cstring>

#include "board_fixture.h"
#include "cpu/cpu.h"
#include "hw/memory.h"
#include "hw/reg.h"

namespace {

using zv_test::BoardTest;

// Exercises the simulated board without a scheduler: register accesses through the bus, clock
// events, busy waits, MRAM, ITM output, failed assertions and time limits. The model here puts a
// small register bank on the bus when constructed and takes it off when destroyed, so the bus must
// outlive it. Tests queue their clock events first and then run a body on the simulated processor,
// where register accesses and waits let virtual time pass and the events fire. Results are checked
// inside the body or on the board afterwards.
class StatusModel : public sim::Model {
 public:
  explicit StatusModel(sim::Bus& bus) : bus_(bus) {
    // 0x00: status, bits 0-7 write-one-to-clear, bit 31 read-only ready
    regs.define(0x00, 0x000000FF, 0x80000000u, 0x000000FFu);
    regs.define(0x04, 0x12345678u);
    // The bus gets a pointer to the bank, and the destructor passes the same pointer to remove the
    // mapping.
    bus_.map(0x40001000, 0x100, &regs);
  }
  ~StatusModel() override { bus_.unmap(&regs); }
  sim::RegisterBank regs{"status"};

 private:
  sim::Bus& bus_;
};

TEST_F(BoardTest, UnclaimedAddressesAreMemoryThatResetsToZero) {
  run_ok([] {
    EXPECT_EQ(hw_reg_read32(0x40050000), 0u);
    hw_reg_write32(0x40050000, 0xA1B2C3D4u);
    // Bytes lie in little-endian order: 0xA1B2C3D4 becomes 0xA1B255D4 here, and the halfword at
    // offset 2 then makes it 0x667755D4.
    hw_reg_write8(0x40050001, 0x55);
    hw_reg_write16(0x40050002, 0x6677);
    EXPECT_EQ(hw_reg_read32(0x40050000), 0x667755D4u);
    EXPECT_EQ(hw_reg_read8(0x40050003), 0x66u);
  });
  EXPECT_EQ(board.bus().peek(0x40050000), 0x667755D4u);
}

TEST_F(BoardTest, WriteOneToClearAndReadOnlyBits) {
  auto& m = board.add<StatusModel>(board.bus());
  // Set from the model's side, where the read-only rule for bus writes does not apply: 0xFF
  // becomes 0x800000FF.
  m.regs.set_bits(0x00, 0x80000000u);
  run_ok([] {
    EXPECT_EQ(hw_reg_read32(0x40001000), 0x800000FFu);
    hw_reg_write32(0x40001000, 0x00000005u);  // clears bits 0 and 2 only
    EXPECT_EQ(hw_reg_read32(0x40001000), 0x800000FAu);
    hw_reg_write32(0x40001000, 0x00000000u);  // writing 0 changes nothing
    EXPECT_EQ(hw_reg_read32(0x40001000), 0x800000FAu);
    hw_reg_write32(0x40001000, 0x7FFFFF00u);  // ready is read-only, upper bits not W1C: stored
    EXPECT_EQ(hw_reg_read32(0x40001000) & 0x80000000u, 0x80000000u);
    EXPECT_EQ(hw_reg_read32(0x40001004), 0x12345678u);
  });
}

TEST_F(BoardTest, PollingLoopEndsWhenAModelActsLater) {
  auto& m = board.add<StatusModel>(board.bus());
  board.clock().at(2 * sim::kMs, [&m] { m.regs.set_bits(0x00, 0x80000000u); });
  uint32_t reads = 0;
  run_ok([&reads] {
    // The loop contains no wait. It ends because each read costs virtual time, which brings the
    // clock to the event at 2 ms.
    while ((hw_reg_read32(0x40001000) & 0x80000000u) == 0) {
      ++reads;
    }
  });
  EXPECT_GE(board.now(), 2 * sim::kMs);
  EXPECT_EQ(reads, 2 * sim::kMs / board.cpu().quantum());  // one read per quantum until set
}

TEST_F(BoardTest, EventsFireInTimeOrderThenInSchedulingOrder) {
  std::vector<int> order;
  board.clock().at(300, [&] { order.push_back(3); });
  board.clock().at(100, [&] { order.push_back(1); });
  board.clock().at(300, [&] { order.push_back(4); });
  auto id = board.clock().at(200, [&] { order.push_back(99); });
  board.clock().at(200, [&] {
    order.push_back(2);
    board.clock().at(board.now(), [&] { order.push_back(21); });  // same instant, runs next
  });
  EXPECT_TRUE(board.clock().cancel(id));
  // The event is already gone, so a second cancel reports failure; 99 must not appear in the
  // order.
  EXPECT_FALSE(board.clock().cancel(id));
  board.clock().advance_to(1000);
  EXPECT_EQ(order, std::vector<int>({1, 2, 21, 3, 4}));
  // The clock goes on to the requested time although the last event was at 300.
  EXPECT_EQ(board.now(), 1000u);
}

TEST_F(BoardTest, BusyWaitPassesVirtualTimeAndIsLengthenedByHandlers) {
  static sim::Board* b;
  b = &board;
  // The handler spends 100 us of its own in the middle of the body's wait. That time is not
  // counted towards the 1 ms, so the run takes 1.1 ms in all.
  board.cpu().set_irq_handler(3, [] { b->cpu().busy_wait(100 * sim::kUs); });
  board.clock().at(10 * sim::kUs, [this] { board.cpu().raise(3); });
  run_ok([] {
    NVIC_EnableIRQ(3);
    sim_cpu_busy_wait_ns(1 * sim::kMs);
  });
  EXPECT_GE(board.now(), 1 * sim::kMs + 100 * sim::kUs);
  EXPECT_LT(board.now(), 1 * sim::kMs + 101 * sim::kUs);
}

TEST_F(BoardTest, MramIsReadableByAddressAtTheConfigRecord) {
  const uint8_t rec[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  ASSERT_TRUE(board.mram().program(0x580000, rec, sizeof rec));
  // Read through an ordinary pointer outside a run: the contents are present at this address in
  // the test process itself.
  const auto* p = reinterpret_cast<const volatile uint8_t*>(static_cast<uintptr_t>(0x580000));
  EXPECT_EQ(p[0], 0x12);
  EXPECT_EQ(p[7], 0xF0);
  EXPECT_EQ(*reinterpret_cast<const volatile uint8_t*>(static_cast<uintptr_t>(0x580008)), 0xFF);  // erased
  // The first four bytes, 12 34 56 78, read as one little-endian word.
  run_ok([] { EXPECT_EQ(hw_reg_read32(0x580000), 0x78563412u); });
  EXPECT_FALSE(board.mram().program(0x5FFFFC, rec, sizeof rec));  // runs past the end
}

TEST_F(BoardTest, ItmCapturesLinesOnlyWhenEnabled) {
  run_ok([] {
    // Neither the ITM nor port 0 is enabled yet, so these 8 characters, newline included, are
    // counted as dropped.
    for (const char* s = "dropped\n"; *s; ++s) {
      ITM->PORT[0].u8 = static_cast<uint8_t>(*s);
    }
    ITM->TCR = ITM_TCR_ITMENA_Msk;
    ITM->TER = 1u;
    // A newline completes a line and the carriage return is left out of it; "part" has no newline
    // and stays in the partial buffer.
    for (const char* s = "hello\r\nworld\npart"; *s; ++s) {
      while (ITM->PORT[0].u32 == 0u) {
      }
      ITM->PORT[0].u8 = static_cast<uint8_t>(*s);
    }
  });
  EXPECT_EQ(board.itm().lines(), std::vector<std::string>({"hello", "world"}));
  EXPECT_EQ(board.itm().partial(), "part");
  EXPECT_EQ(board.itm().dropped(), 8u);
}

TEST_F(BoardTest, FatalAssertionStopsTheRunWithTheLibraryMessage) {
  int after = 0;
  auto a = board.run_expecting_assert([&after] {
    int event_type = 26;
    assert(event_type < 26);
    after = 1;
  });
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->expression, "event_type < 26");
  EXPECT_EQ(after, 0);
  EXPECT_NE(a->message.find("assertion \"event_type < 26\" failed: file \""), std::string::npos);
  EXPECT_NE(a->message.find(", function: "), std::string::npos);
  // Unlike a run stopped by its time limit, this one cannot be continued.
  EXPECT_FALSE(board.cpu().resumable());
}

TEST_F(BoardTest, TimeLimitSuspendsAndResumeContinues) {
  int step = 0;
  sim::RunResult r = board.run(
      [&step] {
        step = 1;
        sim_cpu_busy_wait_ns(10 * sim::kMs);
        step = 2;
      },
      4 * sim::kMs);
  EXPECT_EQ(r.reason, sim::StopReason::TimeLimit);
  EXPECT_EQ(board.now(), 4 * sim::kMs);
  EXPECT_EQ(step, 1);
  // Continues inside the interrupted wait: 6 of the 10 ms are left, so the run ends at 10 ms, not
  // at 14. The body still uses step by reference, so step must live until here.
  r = board.resume();
  EXPECT_EQ(r.reason, sim::StopReason::Returned);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(board.now(), 10 * sim::kMs);
}

ZV_DTCM_DATA uint32_t g_in_dtcm[4];
ZV_SHARED_DATA uint32_t g_in_shared[4];
// Placed in neither section, as the counterexample.
uint32_t g_elsewhere[4];

TEST_F(BoardTest, MemoryHeaderKnowsTheRamSections) {
  EXPECT_TRUE(zv_mem_in_ram(reinterpret_cast<uintptr_t>(g_in_dtcm), sizeof g_in_dtcm));
  EXPECT_TRUE(zv_mem_in_ram(reinterpret_cast<uintptr_t>(g_in_shared), sizeof g_in_shared));
  EXPECT_FALSE(zv_mem_in_ram(reinterpret_cast<uintptr_t>(g_elsewhere), sizeof g_elsewhere));
  // Starts inside the DTCM but runs 4 bytes past its end: the whole range has to fit, not just its
  // start.
  EXPECT_FALSE(zv_mem_in_ram(zv_mem_dtcm_end() - 4, 8));
}

}  // namespace
