// Tickless idle: with only the idle task ready the port sleeps through the
// expected idle time in one step, ends the sleep at the first interrupt, and
// keeps the tick count and the tick grid right.
#include <vector>

#include "kernel_fixture.h"
// (after FreeRTOS.h)
#include "timers.h"

namespace {

using zv_test::hooks;
using zv_test::KernelTest;
using zv_test::tick_time;

constexpr int kIrq = 13;

std::vector<TickType_t> g_marks;

void mark_tick(TimerHandle_t) { g_marks.push_back(xTaskGetTickCount()); }

// Both ways of sleeping: the image's hook sleeps itself (and returns 0), or
// it leaves the wait for an interrupt to the port.
class TicklessTest : public KernelTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    hooks().hook_waits_itself = GetParam();
    g_marks.clear();
  }
};

TEST_P(TicklessTest, IdleSleepsUntilTheNextTimerAndThenTheDelayEnd) {
  run_kernel([this] {
    TimerHandle_t t = xTimerCreate("wake", 120, pdFALSE, nullptr, mark_tick);
    xTimerStart(t, 0);
    const uint64_t ticks_before = board.cpu().taken(zv_test::kTickException);
    vTaskDelay(500);
    EXPECT_EQ(xTaskGetTickCount(), 500u);
    EXPECT_NEAR(board.now(), tick_time(500), sim::kUs);
    EXPECT_EQ(g_marks, std::vector<TickType_t>({120}));
    // Two sleeps: to the timer's expiry, then to the end of the delay.
    EXPECT_EQ(hooks().sleeps, std::vector<uint32_t>({120, 380}));
    EXPECT_EQ(hooks().wakeups, hooks().sleeps);
    EXPECT_LE(board.cpu().taken(zv_test::kTickException) - ticks_before, 4u);
    xTimerDelete(t, 0);
  });
}

TickType_t g_isr_tick;

TEST_P(TicklessTest, AnInterruptEndsTheSleepAndTheTickCountsWholeTicks) {
  wire_irq(kIrq, [] { g_isr_tick = xTaskGetTickCountFromISR(); }, 0x40);
  // 100.3 ms lie 102.7 ticks of 1/1024 s after the start.
  board.clock().at(100300 * sim::kUs, [this] { board.cpu().raise(kIrq); });
  run_kernel([this] {
    vTaskDelay(300);
    EXPECT_EQ(g_isr_tick, 102u);
    EXPECT_EQ(xTaskGetTickCount(), 300u);
    // The rest of the sleep stayed on the grid.
    EXPECT_NEAR(board.now(), tick_time(300), sim::kUs);
    ASSERT_EQ(hooks().sleeps.size(), 2u);
    EXPECT_EQ(hooks().sleeps[0], 300u);
    EXPECT_EQ(hooks().sleeps[1], 300u - 102u);
  });
}

TaskHandle_t g_sleeper;

TEST_P(TicklessTest, AnInterruptThatReadiesATaskEndsTheSleepAtOnce) {
  wire_irq(kIrq, [] {
    BaseType_t woken = pdFALSE;
    vTaskNotifyGiveFromISR(g_sleeper, &woken);
    portYIELD_FROM_ISR(woken);
  }, 0x40);
  board.clock().at(37200 * sim::kUs, [this] { board.cpu().raise(kIrq); });
  run_kernel([this] {
    g_sleeper = xTaskGetCurrentTaskHandle();
    EXPECT_EQ(ulTaskNotifyTake(pdTRUE, portMAX_DELAY), 1u);
    // Woken at the interrupt, between two ticks, with the ticks up to it counted.
    EXPECT_NEAR(board.now(), 37200 * sim::kUs, sim::kUs);
    EXPECT_EQ(xTaskGetTickCount(), 38u);  // 37.2 ms are 38.09 ticks
    ASSERT_EQ(hooks().sleeps.size(), 1u);
    EXPECT_EQ(hooks().sleeps[0], 0x7FFFFFBu);  // nothing had a time-out
  });
}

INSTANTIATE_TEST_SUITE_P(SleepHooks, TicklessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("HookWaits") : std::string("PortWaits");
                         });

TEST_F(KernelTest, ALongIdleTimeIsCutToTheLongestSleep) {
  // 0x10000000 ticks is over three days; the longest sleep is 0x7FFFFFB ticks.
  sim::RunResult r = board.run(
      [] {
        xTaskCreate([](void*) { vTaskDelay(0x10000000); }, "Sleeper", 512, nullptr, 1, nullptr);
        vTaskStartScheduler();
      },
      tick_time(0x7FFFFFB) + sim::kSec);
  EXPECT_EQ(r.reason, sim::StopReason::TimeLimit);
  ASSERT_GE(hooks().sleeps.size(), 2u);
  EXPECT_EQ(hooks().sleeps[0], 0x7FFFFFBu);
  EXPECT_EQ(hooks().sleeps[1], 0x7FFFFFBu);
}

TEST_F(KernelTest, TicksKeepComingWhileAnotherTaskCanRun) {
  run_kernel([this] {
    TaskHandle_t spinner;
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    for (;;) {
                      zv_test::burn(100 * sim::kUs);
                    }
                  },
                  "Spinner", 512, nullptr, 1, &spinner),
              pdPASS);
    const uint64_t ticks_before = board.cpu().taken(zv_test::kTickException);
    vTaskDelay(50);
    EXPECT_GE(board.cpu().taken(zv_test::kTickException) - ticks_before, 50u);
    EXPECT_TRUE(hooks().sleeps.empty());
    vTaskDelete(spinner);
  });
}

}  // namespace
