// System timer and general timers: configuration, compare arithmetic and
// wrap, the tick-rate interrupts, reserved timers.
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_stimer.h"
#include "zv_hal_timer.h"

namespace {

using zv_test::ChipTest;

// Runs the system timer and the general timers against simulated hardware. Test bodies execute on
// the simulated core through run_ok and pass time with busy waits, during which the interrupt
// handlers record counts or times in globals. Those records are mostly checked after run_ok
// returns, so what the handlers saw is compared with the programmed compare values. The system
// timer tests share a fixture that installs the handler, while the general timer tests set up what
// they need themselves.
constexpr uint32_t kXtal32kRunning = ZV_HAL_STIMER_XTAL_32KHZ | ZV_HAL_STIMER_STCFG_COMPAREAEN;

std::vector<uint32_t> g_stimer_counts;
sim::SysTimer* g_stimer = nullptr;
// Samples the counter before clearing the status, so the recorded value is as close to the match
// as possible. The tests expect exactly one entry per programmed match.
void stimer_isr() {
  g_stimer_counts.push_back(g_stimer->count());
  zv_hal_stimer_int_clear(ZV_HAL_STIMER_INT_COMPAREA);
}

class StimerTest : public ChipTest {
 protected:
  // The globals outlive each fixture object, so the pointer must be set to this test's timer and
  // old counts dropped before anything runs.
  void SetUp() override {
    g_stimer = &stimer;
    g_stimer_counts.clear();
    board.cpu().set_irq_handler(ZV_HAL_STIMER_CMPR0_IRQn, stimer_isr);
  }
  // Freezes the counter before selecting the clock and compare A, then opens the interrupt both in
  // the timer and in the NVIC; the handler runs only with both enabled.
  static void start() {
    zv_hal_stimer_config(ZV_HAL_STIMER_STCFG_FREEZE);
    zv_hal_stimer_config(kXtal32kRunning);
    zv_hal_stimer_int_enable(ZV_HAL_STIMER_INT_COMPAREA);
    NVIC_EnableIRQ(ZV_HAL_STIMER_CMPR0_IRQn);
  }
};

TEST_F(StimerTest, ConfigurationAndCounter) {
  run_ok([] {
    EXPECT_FALSE(zv_hal_stimer_is_running());
    EXPECT_EQ(zv_hal_stimer_config(ZV_HAL_STIMER_STCFG_FREEZE), 0u);
    EXPECT_FALSE(zv_hal_stimer_is_running());
    // The configuration call returns the previous word, here the freeze set two lines earlier.
    EXPECT_EQ(zv_hal_stimer_config(kXtal32kRunning), ZV_HAL_STIMER_STCFG_FREEZE);
    EXPECT_TRUE(zv_hal_stimer_is_running());
    uint32_t c0 = zv_hal_stimer_counter_get();
    sim_cpu_busy_wait_ns(1000000000ull);
    EXPECT_NEAR(static_cast<double>(zv_hal_stimer_counter_get() - c0), 32768.0, 1.0);
    EXPECT_EQ(zv_hal_stimer_config(ZV_HAL_STIMER_XTAL_1KHZ), kXtal32kRunning);
    EXPECT_TRUE(zv_hal_stimer_is_running());
    // With the clear bit set the counter reads zero and does not count as running, even though a
    // clock is selected.
    zv_hal_stimer_config(ZV_HAL_STIMER_STCFG_CLEAR | ZV_HAL_STIMER_XTAL_1KHZ);
    EXPECT_EQ(zv_hal_stimer_counter_get(), 0u);
    EXPECT_FALSE(zv_hal_stimer_is_running());
  });
}

TEST_F(StimerTest, CompareMatchesDeltaTicksAfterTheCall) {
  uint32_t t0 = 0;
  run_ok([&] {
    start();
    sim_cpu_busy_wait_ns(5000000);
    t0 = zv_hal_stimer_counter_get();
    EXPECT_EQ(zv_hal_stimer_compare_delta_set(0, 100), 0u);
    // 100 ticks at 32768 Hz take about 3.05 ms, so 10 ms leaves ample room for the match and would
    // also expose a repeated one.
    sim_cpu_busy_wait_ns(10000000);
  });
  ASSERT_EQ(g_stimer_counts.size(), 1u);
  EXPECT_EQ(g_stimer_counts[0], t0 + 100);
}

TEST_F(StimerTest, CompareAcrossTheCounterWrap) {
  // 64 ticks before the wrap, so a delta of 100 ends 36 ticks after it, at 0x24.
  stimer.set_count(0xFFFFFFC0u);
  run_ok([] {
    start();
    EXPECT_EQ(zv_hal_stimer_compare_delta_set(0, 100), 0u);
    sim_cpu_busy_wait_ns(10000000);
  });
  ASSERT_EQ(g_stimer_counts.size(), 1u);
  EXPECT_EQ(g_stimer_counts[0], 0xFFFFFFC0u + 100u);  // 0x24 after the wrap
  EXPECT_EQ(g_stimer_counts[0], 0x24u);
}

TEST_F(StimerTest, TooSmallDeltaSetsTheEarliestMatch) {
  uint32_t r = 0, at = 0;
  run_ok([&] {
    start();
    at = zv_hal_stimer_counter_get();
    r = zv_hal_stimer_compare_delta_set(0, 3);
  });
  EXPECT_EQ(r, ZV_HAL_STIMER_DELTA_TOO_SMALL);
  // The call reports the short delta but still programs a match, one tick beyond the write
  // latency. The expected value assumes the count read just before the call is still current
  // inside it.
  EXPECT_EQ(stimer.compare(0), at + sim::SysTimer::kWriteLatency + 1u);
}

TEST_F(StimerTest, SecondWriteWaitsThreeTicks) {
  uint32_t first = 0, second_start = 0;
  run_ok([&] {
    start();
    zv_hal_stimer_compare_delta_set(1, 1000);
    first = zv_hal_stimer_counter_get();
    // The same compare register is written again at once, so this call has to wait; the other end
    // of the interval is read right after the first call.
    zv_hal_stimer_compare_delta_set(1, 1000);
    second_start = zv_hal_stimer_counter_get();
  });
  EXPECT_GE(second_start - first, 3u);
  EXPECT_LE(second_start - first, 4u);
}

TEST_F(StimerTest, OutOfRangeCompareTouchesNothingAndStoppedCounterDoesNotWait) {
  uint64_t accesses = 0;
  run_ok([&] {
    // Counting bus accesses around the call shows that index 8 is rejected before any register is
    // read or written.
    uint64_t a0 = board.bus().access_count();
    EXPECT_EQ(zv_hal_stimer_compare_delta_set(8, 10), ZV_HAL_STATUS_OUT_OF_RANGE);
    accesses = board.bus().access_count() - a0;
    zv_hal_stimer_config(ZV_HAL_STIMER_STCFG_FREEZE | ZV_HAL_STIMER_XTAL_32KHZ);
    // The last write's record matches the frozen count: a wait would never end.
    zv_hal_stimer_compare_delta_set(2, 10);
    EXPECT_EQ(zv_hal_stimer_compare_delta_set(2, 10), 0u);
  }, sim::kSec);
  EXPECT_EQ(accesses, 0u);
}

TEST_F(StimerTest, InterruptStatusEnabledOnly) {
  run_ok([] {
    zv_hal_stimer_config(ZV_HAL_STIMER_XTAL_32KHZ | ZV_HAL_STIMER_STCFG_COMPAREBEN);
    zv_hal_stimer_compare_delta_set(1, 10);
    sim_cpu_busy_wait_ns(2000000);
    EXPECT_EQ(zv_hal_stimer_int_status_get(false), ZV_HAL_STIMER_INT_COMPAREB);
    // Compare B matched after 10 ticks, about 0.3 ms, but its interrupt was never enabled: the raw
    // status shows it and the enabled-only view hides it.
    EXPECT_EQ(zv_hal_stimer_int_status_get(true), 0u);
    zv_hal_stimer_int_clear(ZV_HAL_STIMER_INT_COMPAREB);
    EXPECT_EQ(zv_hal_stimer_int_status_get(false), 0u);
  });
}

std::vector<sim::Time> g_timer0_times;
sim::Board* g_board = nullptr;
// A plain function cannot capture the fixture, so it reaches the board through g_board, which the
// test must set before enabling the interrupt.
void timer0_isr() {
  g_timer0_times.push_back(g_board->now());
  zv_hal_timer_interrupt_clear(ZV_HAL_TIMER_MASK(0, 0));
}

TEST_F(ChipTest, Timer0UpcountRaisesIrq109Every245760Counts) {
  g_board = &board;
  g_timer0_times.clear();
  board.cpu().set_irq_handler(ZV_HAL_TIMER_IRQn(0), timer0_isr);
  sim::Time started = 0;
  run_ok([&] {
    // The PLL's post-divider output must be configured before a timer can
    // hold it.
    ASSERT_EQ(zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV, 24576000u, nullptr), 0u);
    zv_hal_timer_config_t c;
    zv_hal_timer_default_config_set(&c);
    c.eInputClock = ZV_HAL_TIMER_CLOCK_PLL_POSTDIV;
    c.eFunction = ZV_HAL_TIMER_FN_UPCOUNT;
    c.ui32Compare0 = 245760;  // 10 ms at 24.576 MHz
    ASSERT_EQ(zv_hal_timer_config(0, &c), 0u);
    zv_hal_timer_interrupt_enable(ZV_HAL_TIMER_MASK(0, 0));
    NVIC_EnableIRQ(ZV_HAL_TIMER_IRQn(0));
    ASSERT_EQ(zv_hal_timer_enable(0), 0u);
    started = board.now();
    // Stopping at 50.5 ms, not 50, keeps the end clear of a period boundary: exactly five
    // interrupts have occurred and the count is 0.5 ms x 24.576 MHz = 12288.
    sim_cpu_busy_wait_ns(50500000);
    uint32_t count = zv_hal_timer_read(0);
    EXPECT_NEAR(static_cast<double>(count), 12288.0, 5.0);  // 0.5 ms into the sixth period
  });
  ASSERT_EQ(g_timer0_times.size(), 5u);
  for (size_t i = 0; i < g_timer0_times.size(); ++i) {
    // Each time is measured from the start, not from the previous interrupt, so an error of even
    // one count per period, about 41 ns, would add up to over 200 ns by the fifth and fail.
    EXPECT_NEAR(static_cast<double>(g_timer0_times[i] - started), (i + 1) * 10e6, 100.0);
  }
}

TEST_F(ChipTest, TimerConfigurationWordsAndChecks) {
  run_ok([] {
    zv_hal_timer_config_t c;
    zv_hal_timer_default_config_set(&c);
    EXPECT_EQ(c.eInputClock, ZV_HAL_TIMER_CLOCK_HFRC_DIV16);
    EXPECT_EQ(c.eTriggerSource, 1u);
    c.ui32Compare0 = 100;
    c.ui32Compare1 = 100;  // EDGE needs compare 1 below compare 0 or unused
    EXPECT_EQ(zv_hal_timer_config(3, &c), ZV_HAL_STATUS_INVALID_OPERATION);
    c.eFunction = ZV_HAL_TIMER_FN_REPEATPATTERN;
    c.ui32PatternLimit = 64;
    EXPECT_EQ(zv_hal_timer_config(3, &c), ZV_HAL_STATUS_INVALID_OPERATION);
    // 63 is the largest limit accepted; 64 was just refused.
    c.ui32PatternLimit = 63;
    c.bInvertOutput1 = true;
    c.eTriggerType = 2;
    c.eTriggerSource = 0x21;
    EXPECT_EQ(zv_hal_timer_config(3, &c), 0u);
    // The limit lands at bit 24 and the trigger type at bit 16, while the trigger source goes into
    // the separate mode register at bit 8.
    EXPECT_EQ(hw_reg_read32(ZV_HAL_TIMER_CTRL(3)),
              (13u << 4) | (1u << 8) | (63u << 24) | (1u << 3) | (2u << 16) | ZV_HAL_TIMER_CTRL_CLR);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_TIMER_MODE(3)), 0x21u << 8);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_TIMER_CMP0(3)), 100u);
    c.eFunction = (zv_hal_timer_function_e)3;
    EXPECT_EQ(zv_hal_timer_config(3, &c), ZV_HAL_STATUS_INVALID_OPERATION);
    // The configuration still holds the function value refused above, yet the result is IN_USE, so
    // the reserved timer number is checked first.
    for (uint32_t n : {14u, 15u}) {
      EXPECT_EQ(zv_hal_timer_config(n, &c), ZV_HAL_STATUS_IN_USE);
      EXPECT_EQ(zv_hal_timer_enable(n), ZV_HAL_STATUS_IN_USE);
      EXPECT_EQ(zv_hal_timer_disable(n), ZV_HAL_STATUS_IN_USE);
      EXPECT_EQ(zv_hal_timer_clear_stop(n), ZV_HAL_STATUS_IN_USE);
      // Read has no separate error path: the status comes back in place of the count.
      EXPECT_EQ(zv_hal_timer_read(n), ZV_HAL_STATUS_IN_USE);
    }
    EXPECT_EQ(zv_hal_timer_enable(16), ZV_HAL_STATUS_OUT_OF_RANGE);
  });
}

TEST_F(ChipTest, TimerStopClearAndRefusedClock) {
  run_ok([&] {
    zv_hal_timer_config_t c;
    zv_hal_timer_default_config_set(&c);
    c.eInputClock = ZV_HAL_TIMER_CLOCK_XT;
    c.eFunction = ZV_HAL_TIMER_FN_UPCOUNT;
    // The highest compare value keeps the count from restarting during the one-second wait.
    c.ui32Compare0 = 0xFFFFFFFFu;
    zv_hal_timer_config(2, &c);
    zv_hal_timer_enable(2);
    sim_cpu_busy_wait_ns(1000000000ull);
    EXPECT_NEAR(static_cast<double>(zv_hal_timer_read(2)), 32768.0, 1.0);
    zv_hal_timer_disable(2);
    uint32_t held = zv_hal_timer_read(2);
    sim_cpu_busy_wait_ns(1000000);
    EXPECT_EQ(zv_hal_timer_read(2), held);  // disable keeps the count
    zv_hal_timer_clear_stop(2);
    EXPECT_EQ(zv_hal_timer_read(2), 0u);
    // Selectors 18-20 name no clock source: the clock manager refuses them and
    // the timer is not started.
    c.eInputClock = 19;
    zv_hal_timer_config(4, &c);
    // The clock is refused on enabling, when the timer requests it, so callers must check this
    // result too; the timer's global enable bit stays clear.
    EXPECT_EQ(zv_hal_timer_enable(4), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_TIMER_GLOBEN) & (1u << 4), 0u);
  });
}

}  // namespace
