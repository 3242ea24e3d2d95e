// Event groups (wait for any or all bits, clear on exit, set from an
// interrupt through the timer service) and software timers.
#include <string>
#include <vector>

#include "kernel_fixture.h"
// (after FreeRTOS.h)
#include "event_groups.h"
#include "timers.h"

namespace {

using zv_test::KernelTest;

constexpr int kIrq = 11;

EventGroupHandle_t g_group;
EventBits_t g_result;
TaskHandle_t g_task;
std::vector<TickType_t> g_fired;

class EventsTimersTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_group = nullptr;
    g_result = 0;
    g_task = nullptr;
    g_fired.clear();
  }
};

// The returned value is the group before any clearing on exit. Clearing removes only the awaited
// bits, and only when the condition was met: setting 0x6 for a wait on any of 0x3 returns 0x6 and
// leaves 0x4, whereas 0x1 alone fails an all-wait for 0x3 and stays set after the timeout.
struct WaitCase {
  const char* name;
  EventBits_t wait_for;
  bool all;
  bool clear;
  EventBits_t set;       // set by another task while the waiter waits
  bool wakes;            // condition met by the set
  EventBits_t returned;  // what the wait returns
  EventBits_t left;      // bits left in the group afterwards
};

const WaitCase kWaitCases[] = {
    {"any, one bit comes", 0x3, false, false, 0x2, true, 0x2, 0x2},
    {"any, clear on exit", 0x3, false, true, 0x6, true, 0x6, 0x4},
    {"all, only part comes", 0x3, true, true, 0x1, false, 0x1, 0x1},
    {"all, every bit comes", 0x3, true, true, 0x7, true, 0x7, 0x4},
    {"all, no clear", 0x3, true, false, 0x3, true, 0x3, 0x3},
};

TEST_F(EventsTimersTest, WaitForAnyOrAllBitsWithClearOnExit) {
  // Static because the waiter's lambda has to convert to a plain function pointer and so can
  // capture nothing.
  static const WaitCase* c;
  static TickType_t waited;
  run_kernel([] {
    for (const WaitCase& wc : kWaitCases) {
      c = &wc;
      g_group = xEventGroupCreate();
      ASSERT_EQ(xTaskCreate(
                    [](void*) {
                      const TickType_t t0 = xTaskGetTickCount();
                      g_result = xEventGroupWaitBits(g_group, c->wait_for, c->clear ? pdTRUE : pdFALSE,
                                                     c->all ? pdTRUE : pdFALSE, 50);
                      waited = xTaskGetTickCount() - t0;
                      vTaskSuspend(nullptr);
                    },
                    "Waiter", 512, nullptr, 3, &g_task),
                pdPASS);
      vTaskDelay(10);
      xEventGroupSetBits(g_group, wc.set);
      // The waiter gives up after 50 ticks, so checking 110 ticks in lets either outcome, the wake
      // at 10 or the timeout, finish first.
      vTaskDelay(100);
      EXPECT_EQ(g_result, wc.returned) << wc.name;
      EXPECT_EQ(waited, wc.wakes ? 10u : 50u) << wc.name;
      EXPECT_EQ(xEventGroupGetBits(g_group), wc.left) << wc.name;
      vTaskDelete(g_task);
      vEventGroupDelete(g_group);
    }
  });
}

TEST_F(EventsTimersTest, DeletingAGroupReleasesItsWaiters) {
  run_kernel([] {
    g_group = xEventGroupCreate();
    // SetUp left g_result at 0, the very value expected below; starting from 0xFF shows that the
    // waiter wrote it.
    g_result = 0xFF;
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    g_result = xEventGroupWaitBits(g_group, 0x1, pdFALSE, pdFALSE, portMAX_DELAY);
                    vTaskSuspend(nullptr);
                  },
                  "Waiter", 512, nullptr, 3, &g_task),
              pdPASS);
    // No delay comes first, so this relies on the new task having a higher priority and reaching
    // its wait before xTaskCreate returns here.
    EXPECT_EQ(eTaskGetState(g_task), eBlocked);
    vEventGroupDelete(g_group);
    vTaskDelay(1);
    EXPECT_EQ(g_result, 0u);  // woken without its bit
    vTaskDelete(g_task);
  });
}

void set_bits_isr() {
  BaseType_t woken = pdFALSE;
  // pdPASS means only that the request was queued for the timer service. The bits change when that
  // task runs, which the yield below brings forward if woken was set.
  EXPECT_EQ(xEventGroupSetBitsFromISR(g_group, 0x10, &woken), pdPASS);
  portYIELD_FROM_ISR(woken);
}

TEST_F(EventsTimersTest, BitsSetFromAnInterruptGoThroughTheTimerService) {
  wire_irq(kIrq, set_bits_isr, 0x40);
  board.clock().at(15 * sim::kMs, [this] { board.cpu().raise(kIrq); });
  run_kernel(
      [] {
        g_group = xEventGroupCreate();
        // Blocking here lets the timer service run, since this task has the higher priority of 4.
        EventBits_t got = xEventGroupWaitBits(g_group, 0x10, pdTRUE, pdFALSE, portMAX_DELAY);
        EXPECT_EQ(got, 0x10u);
        EXPECT_EQ(xEventGroupGetBits(g_group), 0u);
        // The timer service (priority 3) ran the set at the interrupt's tick.
        EXPECT_EQ(xTaskGetTickCount(), 15u);
        // Clearing no bits is a plain read, as the call returns the value before the clear.
        EXPECT_EQ(xEventGroupClearBits(g_group, 0), 0u);
        vEventGroupDelete(g_group);
      },
      4);
}

void count_expiry(TimerHandle_t) { g_fired.push_back(xTaskGetTickCount()); }

TEST_F(EventsTimersTest, OneShotTimerFiresOnceAfterItsPeriod) {
  run_kernel([] {
    TimerHandle_t t = xTimerCreate("once", 20, pdFALSE, nullptr, count_expiry);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(pcTimerGetName(t), "once");
    EXPECT_EQ(xTimerIsTimerActive(t), pdFALSE);
    vTaskDelay(5);
    EXPECT_EQ(xTimerStart(t, 0), pdPASS);
    // The timer service has to take the start command off its queue before the timer counts as
    // active. The expiry still counts from the start at tick 5: 5 + 20 = 25.
    vTaskDelay(1);
    EXPECT_EQ(xTimerIsTimerActive(t), pdTRUE);
    EXPECT_EQ(xTimerGetExpiryTime(t), 25u);
    vTaskDelay(100);
    EXPECT_EQ(g_fired, std::vector<TickType_t>({25}));
    EXPECT_EQ(xTimerIsTimerActive(t), pdFALSE);
    xTimerDelete(t, 0);
  });
}

TEST_F(EventsTimersTest, PeriodicTimerFiresEveryPeriodUntilStopped) {
  run_kernel([] {
    TimerHandle_t t = xTimerCreate("tick", 10, pdTRUE, nullptr, count_expiry);
    EXPECT_EQ(xTimerStart(t, 0), pdPASS);
    vTaskDelay(35);
    EXPECT_EQ(xTimerStop(t, 0), pdPASS);
    vTaskDelay(50);
    EXPECT_EQ(g_fired, std::vector<TickType_t>({10, 20, 30}));
    xTimerDelete(t, 0);
  });
}

TEST_F(EventsTimersTest, ResetAndChangePeriodRestartTheTimer) {
  run_kernel([] {
    TimerHandle_t t = xTimerCreate("kernel", 10, pdFALSE, nullptr, count_expiry);
    xTimerStart(t, 0);
    vTaskDelay(8);
    xTimerReset(t, 0);  // runs 10 ticks from now
    vTaskDelay(20);
    EXPECT_EQ(g_fired, std::vector<TickType_t>({18}));
    // It is now tick 28 and the one-shot has expired, so the new period gives 28 + 7 = 35.
    xTimerChangePeriod(t, 7, 0);  // also starts it
    vTaskDelay(20);
    EXPECT_EQ(g_fired, std::vector<TickType_t>({18, 35}));
    EXPECT_EQ(xTimerGetPeriod(t), 7u);
    xTimerDelete(t, 0);
  });
}

TimerHandle_t g_timer;

TEST_F(EventsTimersTest, ATimerStartedFromAnInterruptCountsFromTheInterrupt) {
  wire_irq(kIrq, [] {
    BaseType_t woken = pdFALSE;
    EXPECT_EQ(xTimerStartFromISR(g_timer, &woken), pdPASS);
    portYIELD_FROM_ISR(woken);
  }, 0x40);
  // Just past tick 12, when the test task has already created g_timer. The period of 4 counts from
  // the tick read in the interrupt, hence the expiry at 16.
  board.clock().at(zv_test::tick_time(12) + 1000, [this] { board.cpu().raise(kIrq); });
  run_kernel([] {
    g_timer = xTimerCreate("isr", 4, pdFALSE, nullptr, count_expiry);
    vTaskDelay(40);
    EXPECT_EQ(g_fired, std::vector<TickType_t>({16}));
    xTimerDelete(g_timer, 0);
  });
}

TEST_F(EventsTimersTest, PendedFunctionsRunInTheTimerService) {
  run_kernel([] {
    static TaskHandle_t ran_in;
    static uint32_t arg;
    EXPECT_EQ(xTimerPendFunctionCall(
                  [](void*, uint32_t v) {
                    ran_in = xTaskGetCurrentTaskHandle();
                    arg = v;
                  },
                  nullptr, 77, 0),
              pdPASS);
    // The call only queues the function; this delay gives the timer service its turn before the
    // checks.
    vTaskDelay(1);
    EXPECT_EQ(ran_in, xTimerGetTimerDaemonTaskHandle());
    EXPECT_EQ(arg, 77u);
  });
}

}  // namespace
