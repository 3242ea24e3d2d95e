// HAL conventions: handle rules, critical sections, the calibrated delay per
// performance state, bounded polling, the triple read and the boot ROM entry.
#include <cstring>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_bootrom.h"
#include "zv_hal_delay.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_status.h"

namespace {

using zv_test::ChipTest;

// Fills bits 0 to 23 of the prefix word; the tests below put the init flag in bit 24, so a magic
// wider than 24 bits would spill into the flags.
constexpr uint32_t kMagic = 0x123456u;

// The prefix comes first because the validity check is handed the address of the whole state and
// finds the prefix there.
struct State {
  zv_hal_handle_prefix_t prefix;
  uint32_t ui32Module;
};

TEST(HalHandle, ValidityNeedsMagicAndInitAndIgnoresUpperBits) {
  State s{};
  EXPECT_FALSE(zv_hal_handle_valid(nullptr, kMagic));
  s.prefix.u32 = kMagic;  // magic right, bInit clear (after deinitialise)
  EXPECT_FALSE(zv_hal_handle_valid(&s, kMagic));
  s.prefix.u32 = kMagic | (1u << 24);
  EXPECT_TRUE(zv_hal_handle_valid(&s, kMagic));
  // Sets bits 25 to 31, the enable flag among them, and leaves the magic and the init bit alone,
  // so the handle must stay valid.
  s.prefix.u32 |= 0xFE000000u;  // enabled, stray reserved bits
  EXPECT_TRUE(zv_hal_handle_valid(&s, kMagic));
  EXPECT_EQ(s.prefix.s.bEnable, 1u);
  EXPECT_FALSE(zv_hal_handle_valid(&s, 0x125125u));
}

TEST(HalHandle, InitialiseChecksInOrderAndKeepsFirstInit) {
  State s{};
  void* h = nullptr;
  // A bad module number wins over a NULL handle pointer.
  EXPECT_EQ(zv_hal_handle_init_check(&s.prefix, 6, 5, nullptr, kMagic), ZV_HAL_STATUS_OUT_OF_RANGE);
  EXPECT_EQ(zv_hal_handle_init_check(&s.prefix, 1, 5, nullptr, kMagic), ZV_HAL_STATUS_INVALID_ARG);
  s.prefix.u32 = 0xC0000000u;  // upper prefix bits survive initialise
  // The OR must keep what was there: 0xC0000000 with init and magic becomes 0xC1123456.
  EXPECT_EQ(zv_hal_handle_init_check(&s.prefix, 1, 5, &h, kMagic), ZV_HAL_STATUS_SUCCESS);
  EXPECT_EQ(s.prefix.u32, 0xC0000000u | (1u << 24) | kMagic);
  // The second call finds the init bit set and is refused; the prefix must come out of the refusal
  // unchanged.
  EXPECT_EQ(zv_hal_handle_init_check(&s.prefix, 1, 5, &h, kMagic), ZV_HAL_STATUS_INVALID_OPERATION);
  EXPECT_EQ(s.prefix.u32, 0xC0000000u | (1u << 24) | kMagic);
}

TEST_F(ChipTest, CriticalSectionsNestAndRestore) {
  run_ok([] {
    EXPECT_EQ(__get_PRIMASK(), 0u);
    // Each disable returns the mask it found, 0 and then 1, which is what lets sections nest.
    uint32_t outer = zv_hal_interrupt_master_disable();
    uint32_t inner = zv_hal_interrupt_master_disable();
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(inner, 1u);
    // Restoring the inner value writes 1 back, so interrupts stay masked until the outer section
    // restores its 0.
    zv_hal_interrupt_master_set(inner);
    EXPECT_EQ(__get_PRIMASK(), 1u);
    zv_hal_interrupt_master_set(outer);
    EXPECT_EQ(__get_PRIMASK(), 0u);
    __disable_irq();
    EXPECT_EQ(zv_hal_interrupt_master_enable(), 1u);
    EXPECT_EQ(__get_PRIMASK(), 0u);
  });
}

// ns of `passes` loop passes at a performance state (three core cycles a pass).
double pass_ns(uint32_t passes, int state) {
  // The 3.0 turns the product into double arithmetic; in 32 bits it would overflow. At 32 passes
  // per microsecond, state 1 runs 96 cycles in that time, so one pass lasts 31.25 ns.
  return passes * 3.0 * 1e9 / sim::PowerControl::core_hz(state);
}

TEST_F(ChipTest, DelayPassesFollowThePerformanceState) {
  struct Case {
    int state;
    uint32_t us;
    uint32_t passes;  // n - overhead, or 0 when the loop does not run
  };
  // The count is 32, 64 or 83 passes per microsecond, less an overhead of 15, 22 or 25. State 3
  // adds a third of the microseconds, rounded down: 10 us gives 830 + 3 - 25 = 808 passes.
  const Case cases[] = {
      {1, 10, 320 - 15},  {2, 10, 640 - 22},         {3, 10, 830 + 3 - 25},
      {1, 1000, 32000 - 15}, {3, 1000, 83000 + 333 - 25}, {1, 0, 0},
      {2, 0, 0},          {3, 0, 0},                 {1, 1, 32 - 15},
  };
  for (const Case& c : cases) {
    power.set_perf_state(c.state);
    // The board's clock runs on from case to case, so each case measures from its own start.
    sim::Time t0 = board.now();
    run_ok([&] { zv_hal_delay_us(c.us); });
    // One access reads MCUPERFSTATUS.
    double expect = pass_ns(c.passes, c.state) + 10.0;
    EXPECT_NEAR(static_cast<double>(board.now() - t0), expect, 1.0) << "state " << c.state << " us " << c.us;
  }
}

TEST_F(ChipTest, DelayCountAtOrBelowOverheadReturnsAtOnce) {
  // 15 passes is the low-power overhead: 0 us and nothing else runs the loop.
  run_ok([] { zv_hal_delay_us(0); });
  // The absolute time can be compared because the board is fresh: the 10 ns are the one read of
  // the performance state.
  EXPECT_EQ(board.now(), 10u);
}

TEST_F(ChipTest, LongDelaysDoNotWrap) {
  // 60 s in high-performance 2 would overflow 32 bits in one piece (us x 83).
  power.set_perf_state(3);
  sim::Time t0 = board.now();
  run_ok([] { zv_hal_delay_us(60000000u); });
  double elapsed = static_cast<double>(board.now() - t0);
  // 60,000,000 x 83 plus 20,000,000 is 5,000,000,000 passes; wrapped to 32 bits that would be
  // 705,032,704, or about 8.5 s. The tolerance is 0.6 ms.
  EXPECT_NEAR(elapsed, 60e9, 60e9 * 1e-5);
}

// A status register whose value becomes `ready_value` after `ready_after` reads.
class PollModel : public sim::Model {
 public:
  static constexpr uint32_t kAddr = 0x40050000u;
  explicit PollModel(sim::Board& b) : board_(b) {
    // The read is counted before it is compared, so with ready_after = 4 the first three reads
    // give 0 and the fourth gives ready_value.
    regs.define(0).on_read = [this](uint32_t) { return ++reads >= ready_after ? ready_value : 0u; };
    board_.bus().map(kAddr, 0x10, &regs);
  }
  // The bus holds the address of regs, so the mapping has to go before the member is destroyed.
  ~PollModel() override { board_.bus().unmap(&regs); }
  sim::RegisterBank regs{"poll"};
  uint32_t reads = 0;
  uint32_t ready_after = ~0u;
  uint32_t ready_value = 0x4u;

 private:
  sim::Board& board_;
};

TEST_F(ChipTest, PollingCountsReadsAndWaits) {
  auto& reg = board.add<PollModel>(board);
  struct Case {
    uint32_t limit;
    uint32_t ready_after;
    bool equal;
    uint32_t result;
    uint32_t reads;
  };
  const Case cases[] = {
      {5, ~0u, true, ZV_HAL_STATUS_TIMEOUT, 6},  // N waits, N + 1 reads
      {0, ~0u, true, ZV_HAL_STATUS_TIMEOUT, 1},  // a limit of 0 reads once
      {0, 1, true, ZV_HAL_STATUS_SUCCESS, 1},    // already there: no wait
      {10, 4, true, ZV_HAL_STATUS_SUCCESS, 4},
      {10, ~0u, false, ZV_HAL_STATUS_SUCCESS, 1},  // differs from the value at once
  };
  // The model is shared by all cases, so its read count and threshold are set again each time.
  for (const Case& c : cases) {
    reg.reads = 0;
    reg.ready_after = c.ready_after;
    sim::Time t0 = board.now();
    uint32_t result = 99;
    run_ok([&] { result = zv_hal_delay_us_status_check(c.limit, PollModel::kAddr, 0x4u, 0x4u, c.equal); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(reg.reads, c.reads);
    if (c.reads == 1) {
      EXPECT_EQ(board.now() - t0, 10u) << "no wait when the first read decides";
    } else {
      // Each wait is 17 passes in low-power mode.
      uint32_t waits = c.reads - 1;
      // The extra access is a single read of the performance state, not one per wait. With a limit
      // of 5 that makes 5 x 531.25 ns of waiting and 7 accesses, 2726.25 ns in all.
      EXPECT_NEAR(static_cast<double>(board.now() - t0), waits * pass_ns(17, 1) + (c.reads + 1) * 10.0, 1.0);
    }
  }
  reg.reads = 0;
  reg.ready_after = 3;
  uint32_t result = 99;
  run_ok([&] { result = zv_hal_delay_us_status_change(10, PollModel::kAddr, 0x4u, 0x4u); });
  EXPECT_EQ(result, ZV_HAL_STATUS_SUCCESS);
  EXPECT_EQ(reg.reads, 3u);
}

TEST_F(ChipTest, PollingStepsShortenWithTheCoreClock) {
  auto& reg = board.add<PollModel>(board);
  // One microsecond less the overhead of each state: 32 - 15, 64 - 22 and 83 - 25.
  const std::pair<int, uint32_t> steps[] = {{1, 17}, {2, 42}, {3, 58}};
  for (auto [state, passes] : steps) {
    power.set_perf_state(state);
    reg.reads = 0;
    sim::Time t0 = board.now();
    // The register stays at 0, so bit 0 does not match and all three waits run. The 5 accesses
    // below are four polls and the performance state.
    run_ok([] { EXPECT_EQ(zv_hal_delay_us_status_change(3, PollModel::kAddr, 1u, 1u), ZV_HAL_STATUS_TIMEOUT); });
    EXPECT_NEAR(static_cast<double>(board.now() - t0), 3 * pass_ns(passes, state) + 5 * 10.0, 1.0);
  }
}

TEST_F(ChipTest, TripleReadReadsThreeTimesMasked) {
  auto& reg = board.add<PollModel>(board);
  // Replaces the model's handler so that successive reads give 10, 20 and 30, which shows both the
  // number of reads and their order.
  reg.regs.reg(0).on_read = [&](uint32_t) { return ++reg.reads * 10u; };
  run_ok([] {
    uint32_t v[3] = {};
    zv_hal_triple_read(PollModel::kAddr, v);
    EXPECT_EQ(v[0], 10u);
    EXPECT_EQ(v[1], 20u);
    EXPECT_EQ(v[2], 30u);
    EXPECT_EQ(zv_hal_triple_read_pick(v), 30u);  // first two differ: the third
    uint32_t same[3] = {7, 7, 9};
    EXPECT_EQ(zv_hal_triple_read_pick(same), 7u);
    // The triple read must leave the interrupt mask as it found it.
    EXPECT_EQ(__get_PRIMASK(), 0u);
  });
}

TEST_F(ChipTest, BootRomProgramsMramAtTheWordOffset) {
  alignas(4) static const uint32_t src[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  EXPECT_EQ(ZV_HAL_MRAM_PROGRAM_KEY, sim::BootRom::kProgramKey);
  int r = -1;
  run_ok([&] {
    // The destination is a word offset from 0x400000, here 0x180000 / 4 = 0x60000, and the length
    // is in words. The source address is cut to 32 bits, so the array must lie below 4 GiB.
    r = nv_program_main2(ZV_HAL_MRAM_PROGRAM_KEY, 1, (uint32_t)(uintptr_t)src, (0x580000u - 0x400000u) / 4, 4);
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(board.mram().word(0x580000u), 0x11111111u);
  EXPECT_EQ(board.mram().word(0x58000Cu), 0x44444444u);
  // Four words end at 0x58000C; the next one still reads as erased, so the length was not
  // exceeded.
  EXPECT_EQ(board.mram().word(0x580010u), 0xFFFFFFFFu);
}

TEST_F(ChipTest, BootRomRefusesAWrongKeyAndReportsInjectedFailures) {
  alignas(4) static const uint32_t src[4] = {1, 2, 3, 4};
  int wrong_key = -1, injected = -1;
  run_ok([&] {
    // One flipped bit is enough for a refusal.
    wrong_key = nv_program_main2(ZV_HAL_MRAM_PROGRAM_KEY ^ 1u, 1, (uint32_t)(uintptr_t)src, 0, 4);
  });
  bootrom.set_failure(0x2A);
  run_ok([&] { injected = nv_program_main2(ZV_HAL_MRAM_PROGRAM_KEY, 1, (uint32_t)(uintptr_t)src, 0, 4); });
  EXPECT_EQ(wrong_key, sim::BootRom::kBadKey);
  EXPECT_EQ(injected, 0x2A);
  EXPECT_EQ(board.mram().word(0x400000u), 0xFFFFFFFFu);
  // The refused call is counted too, while the erased word above shows that neither call
  // programmed anything.
  EXPECT_EQ(bootrom.calls(), 2u);
}

// Uses a bare board without the chip fixture: with no boot ROM model to answer, the call must stop
// the run instead of returning a status.
TEST(BootRomMissing, HaltsTheRun) {
  sim::Board board;
  sim::RunResult r = board.run([] { (void)nv_program_main2(ZV_HAL_MRAM_PROGRAM_KEY, 1, 0, 0, 4); });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
}

}  // namespace
