// The host stack's timers on the radio link's kernel timer: one-shot and
// periodic expiries in the host task, stops, a start from an interrupt
// handler, delays beyond the longest alarm, and the sleep decision.
#include <vector>

#include "co_timer.h"
#include "cpu/cpu.h"
#include "host_fixture.h"
#include "ke_event.h"

namespace {

using zv_test::HostStackTest;

// The tests run their bodies in the host task through run_host, and the callbacks append the time
// and the execution context to g_fired. A body takes a start time just before it arms a timer,
// lets simulated time pass and compares the log with that start. The timers, the log and the stop
// counter are globals the callbacks share, so they outlive a test. start_without_link has to come
// before a timer can be started.
struct Fired {
  uint64_t at_ms;
  bool in_handler;
};
std::vector<Fired> g_fired;
co_timer_t g_one;
co_timer_periodic_t g_tick;
// Expiries left before periodic() stops its timer. SetUp does not reset it, so a test that lets
// the periodic timer expire sets it first.
int g_stop_after;

// IPSR holds the active exception number and is 0 in task context, so a nonzero value means the
// callback ran in an interrupt handler.
void record() { g_fired.push_back({co_time_get(), __get_IPSR() != 0}); }
void one_shot(co_timer_t*) { record(); }
void periodic(co_timer_periodic_t* t) {
  record();
  // With 5 the fifth call reaches 0 and stops the timer from inside its own callback, after that
  // expiry is already recorded.
  if (--g_stop_after == 0) {
    co_timer_periodic_stop(t);
  }
}

class HostTimerTest : public HostStackTest {
 protected:
  void SetUp() override {
    HostStackTest::SetUp();
    g_fired.clear();
    g_one = co_timer_t{};
    g_tick = co_timer_periodic_t{};
  }
};

TEST_F(HostTimerTest, OneShotFiresOnceInTheHostTask) {
  run_host([] {
    start_without_link();
    co_timer_config(&g_one, one_shot);
    const uint64_t t0 = co_time_get();
    ASSERT_EQ(co_timer_start(&g_one, 250), CO_TIMER_ERR_NO_ERROR);
    EXPECT_TRUE(co_timer_is_armed(&g_one));
    run_for(1000);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].at_ms - t0, 250u);
    EXPECT_FALSE(g_fired[0].in_handler);
    EXPECT_FALSE(co_timer_is_armed(&g_one));
  });
}

TEST_F(HostTimerTest, RestartStopAndConfigureDisarm) {
  run_host([] {
    start_without_link();
    co_timer_config(&g_one, one_shot);
    const uint64_t t0 = co_time_get();
    ASSERT_EQ(co_timer_start(&g_one, 500), CO_TIMER_ERR_NO_ERROR);
    run_for(100);
    // The new start replaces the 500 ms deadline: 100 ms have passed and 50 more are asked for, so
    // the only expiry is due at 150.
    ASSERT_EQ(co_timer_start(&g_one, 50), CO_TIMER_ERR_NO_ERROR);  // re-armed earlier
    run_for(100);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].at_ms - t0, 150u);
    ASSERT_EQ(co_timer_start(&g_one, 50), CO_TIMER_ERR_NO_ERROR);
    co_timer_stop(&g_one);
    ASSERT_EQ(co_timer_start(&g_one, 60), CO_TIMER_ERR_NO_ERROR);
    // Configuring an armed timer disarms it just as a stop does. The 200 ms that follow pass both
    // the 50 and the 60 ms deadline.
    co_timer_config(&g_one, one_shot);
    run_for(200);
    EXPECT_EQ(g_fired.size(), 1u);
    co_timer_t unconfigured = {};
    EXPECT_EQ(co_timer_start(&unconfigured, 10), CO_TIMER_ERR_INVALID_PARAM);
    co_timer_periodic_config(&g_tick, periodic);
    EXPECT_EQ(co_timer_periodic_start(&g_tick, 0), CO_TIMER_ERR_INVALID_PARAM);
  });
}

TEST_F(HostTimerTest, PeriodicTimerKeepsItsPeriodUntilStoppedInItsCallback) {
  run_host([] {
    start_without_link();
    g_stop_after = 5;
    co_timer_periodic_config(&g_tick, periodic);
    const uint64_t t0 = co_time_get();
    ASSERT_EQ(co_timer_periodic_start(&g_tick, 100), CO_TIMER_ERR_NO_ERROR);
    // Work in the host task between expiries delays none of them.
    for (int i = 0; i < 10; i++) {
      // Ten rounds of 70 + 13 ms make 830 ms, well past the fifth expiry at 500, so a timer that
      // survived its stop would show up at 600.
      run_for(70);
      zv_test::burn(13 * sim::kMs);
    }
    ASSERT_EQ(g_fired.size(), 5u);
    for (size_t i = 0; i < g_fired.size(); i++) {
      // Measured from the first start and not from the expiry before, so a small delay that adds
      // up would be seen.
      EXPECT_EQ(g_fired[i].at_ms - t0, 100u * (i + 1)) << i;
    }
    EXPECT_FALSE(co_timer_is_armed(&g_tick.timer));
  });
}

uint64_t g_irq_ms;
void start_from_irq() {
  g_irq_ms = co_time_get();
  (void)co_timer_start(&g_one, 20);
}

TEST_F(HostTimerTest, TimerStartedFromAnInterruptWakesTheHostTask) {
  run_host([this] {
    start_without_link();
    co_timer_config(&g_one, one_shot);
    wire_irq(60, start_from_irq, 0x40);
    board.clock().after(300 * sim::kMs, [this] { board.cpu().raise(60); });
    // The host task sleeps: nothing of its own is armed.
    run_until([] { return !g_fired.empty(); }, 2000);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_GE(g_irq_ms, 300u);
    EXPECT_EQ(g_fired[0].at_ms - g_irq_ms, 20u);
    EXPECT_FALSE(g_fired[0].in_handler);
  });
}

TEST_F(HostTimerTest, DelayLongerThanTheLongestAlarmStillFiresOnTime) {
  run_host([] {
    start_without_link();
    co_timer_config(&g_one, one_shot);
    const uint64_t t0 = co_time_get();
    // 4,500,000 ms are 4.5e9 microseconds, more than the 4,294,967,296 a 32-bit count holds (about
    // 71.6 minutes).
    const uint32_t delay = 75u * 60u * 1000u;  // past a wrap of the 32-bit microsecond clock
    ASSERT_EQ(co_timer_start(&g_one, delay), CO_TIMER_ERR_NO_ERROR);
    run_for(delay + 1000);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].at_ms - t0, delay);
  }, 3 * 3600 * sim::kSec);
}

TEST_F(HostTimerTest, SleepDecisionFollowsEventsAndTimers) {
  run_host([] {
    // The timer is not configured yet either, but the missing start of the stack is what gets
    // reported.
    EXPECT_EQ(co_timer_start(&g_one, 10), CO_TIMER_ERR_NOT_READY);
    start_without_link();
    rwip_process();
    EXPECT_EQ(rwip_sleep(), RWIP_DEEP_SLEEP);
    co_timer_config(&g_one, one_shot);
    ASSERT_EQ(co_timer_start(&g_one, 10), CO_TIMER_ERR_NO_ERROR);
    EXPECT_EQ(rwip_sleep(), RWIP_IDLE);
    ke_event_set(KE_EVENT_APP_0);
    EXPECT_EQ(rwip_sleep(), RWIP_ACTIVE);
    ke_event_clear(KE_EVENT_APP_0);
    // The delay passes without a call to rwip_process, so the expiry is due but its callback has
    // not run.
    vTaskDelay(10);
    EXPECT_EQ(rwip_sleep(), RWIP_ACTIVE);  // due, not run yet
    rwip_process();
    EXPECT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(rwip_sleep(), RWIP_DEEP_SLEEP);
  });
}

}  // namespace
