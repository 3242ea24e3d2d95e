// The scheduler port on the system timer: its set-up, the tick interrupt on
// the 32-count grid (late interrupts, the counter's wrap), the tickless step
// (the longest sleep, a wake between two ticks, wake-ups that overrun or
// come too late to sleep at all), the first task's frame and the SVC trap.
#include <vector>

#include "kernel_fixture.h"
// (after FreeRTOS.h)
#include "portasm.h"
#include "zv_hal_stimer.h"

namespace {

using zv_test::burn;
using zv_test::hooks;
using zv_test::KernelTest;
using zv_test::kTickException;
using zv_test::kTickIrq;
using zv_test::kTickNs;

constexpr int kIrq = 13;
constexpr uint32_t kCountNs = 30518;  // one count of 32768 Hz, rounded up

class SchedulerPortTest : public KernelTest {
 protected:
  uint64_t ticks_taken() { return board.cpu().taken(kTickException); }
  uint32_t peek(uint32_t addr) { return board.bus().peek(addr); }
};

TEST_F(SchedulerPortTest, StartSetsUpTheTimerThePrioritiesAndTheFpu) {
  run_kernel([this] {
    // Running from the crystal with compare A enabled; compare interrupt on.
    EXPECT_EQ(peek(ZV_HAL_STIMER_STCFG), ZV_HAL_STIMER_STCFG_COMPAREAEN | ZV_HAL_STIMER_XTAL_32KHZ);
    EXPECT_EQ(peek(ZV_HAL_STIMER_STMINTEN) & ZV_HAL_STIMER_INT_COMPAREA, ZV_HAL_STIMER_INT_COMPAREA);
    EXPECT_TRUE(board.cpu().enabled(kTickIrq));
    EXPECT_EQ(board.cpu().priority(kTickIrq), 0xF0u);
    EXPECT_EQ(board.cpu().priority(PendSV_IRQn), 0xF0u);
    EXPECT_EQ(board.cpu().priority(SysTick_IRQn), 0xF0u);
    // The first tick is one tick after the count the port started from.
    EXPECT_EQ(stimer.compare(0), g_lastSTimerVal + 32);
    EXPECT_EQ(ulCriticalNesting, 0u);
    // SVC #2 gave the FPU full access with automatic, lazy state saving.
    EXPECT_EQ(peek(0xE000ED88u) & (0xFu << 20), 0xFu << 20);
    EXPECT_EQ(peek(0xE000EF34u) & 0xC0000000u, 0xC0000000u);
  });
}

TEST_F(SchedulerPortTest, TheFirstFrameIsTheOneTheTargetRestores) {
  run_ok([] {
    StackType_t stack[64] = {};
    static int parameter;
    TaskFunction_t entry = [](void*) {};
    StackType_t* top = pxPortInitialiseStack(&stack[63], &stack[0], entry, &parameter);
    // Two words of the simulation (the fiber and its budget), then the frame.
    const StackType_t* frame = top + 2;
    EXPECT_EQ(frame + 18, &stack[63]);
    const std::vector<StackType_t> words(frame, frame + 18);
    const std::vector<StackType_t> expected = {
        (StackType_t)(uintptr_t)&stack[0], 0xFFFFFFFDu,  // PSPLIM, EXC_RETURN
        0x04040404u, 0x05050505u, 0x06060606u, 0x07070707u, 0x08080808u, 0x09090909u, 0x10101010u, 0x11111111u,
        (StackType_t)(uintptr_t)&parameter, 0x01010101u, 0x02020202u, 0x03030303u, 0x12121212u,
        words[15],  // LR: the port's trap for a returning task function
        (StackType_t)(uintptr_t)entry, 0x01000000u};
    EXPECT_EQ(words, expected);
    EXPECT_NE(words[15], 0u);
    sim_fiber_delete(reinterpret_cast<sim_fiber_t*>(static_cast<uintptr_t>(top[0])));
  });
}

std::vector<TickType_t> g_woken_at;

TEST_F(SchedulerPortTest, ALateTickInterruptCatchesUpEveryTickAndKeepsTheGrid) {
  run_kernel([this] {
    g_woken_at.clear();
    vTaskDelay(2);  // just past a tick
    // A more urgent task whose delay ends inside the late stretch.
    TaskHandle_t waiter;
    ASSERT_EQ(xTaskCreate([](void*) {
                g_woken_at.push_back(xTaskGetTickCount() + 3);
                vTaskDelay(3);
                g_woken_at.push_back(xTaskGetTickCount());
                vTaskSuspend(nullptr);
              },
              "Waiter", 512, nullptr, 3, &waiter),
              pdPASS);
    const TickType_t t0 = xTaskGetTickCount();
    const uint32_t last0 = g_lastSTimerVal;
    const uint64_t taken0 = ticks_taken();
    taskENTER_CRITICAL();
    burn(5 * kTickNs + kTickNs / 2);  // the tick interrupt waits behind the mask
    const uint32_t late_ticks = (stimer.count() - last0) / 32;
    taskEXIT_CRITICAL();
    EXPECT_EQ(late_ticks, 5u);
    EXPECT_EQ(ticks_taken() - taken0, 1u);  // one pass counted them all
    EXPECT_EQ(xTaskGetTickCount() - t0, late_ticks);
    EXPECT_EQ(g_lastSTimerVal - last0, 32 * late_ticks);
    EXPECT_EQ(stimer.compare(0), g_lastSTimerVal + 32);
    // The waiter ran as soon as the catch-up readied it.
    ASSERT_EQ(g_woken_at.size(), 2u);
    EXPECT_EQ(g_woken_at[1], t0 + late_ticks);
    vTaskDelete(waiter);
  });
}

class WrapTest : public SchedulerPortTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WrapTest, TheCounterWrapsWithoutGainingOrLosingATick) {
  const bool tickless = GetParam();
  stimer.set_count(0xFFFFFF00u);  // the wrap comes 8 ticks after the start
  run_kernel([this, tickless] {
    const uint32_t last0 = g_lastSTimerVal;
    EXPECT_EQ(last0, 0xFFFFFF00u);
    const uint64_t taken0 = ticks_taken();
    if (tickless) {
      vTaskDelay(30);
      EXPECT_LT(ticks_taken() - taken0, 5u);
    } else {
      burn(zv_test::tick_time(30) + kTickNs / 2);
      EXPECT_EQ(ticks_taken() - taken0, 30u);
    }
    EXPECT_EQ(xTaskGetTickCount(), 30u);
    EXPECT_EQ(g_lastSTimerVal, 0xFFFFFF00u + 30u * 32u);  // 0x2C0, past the wrap
    EXPECT_EQ(stimer.compare(0), g_lastSTimerVal + 32);
  });
}

INSTANTIATE_TEST_SUITE_P(Ticks, WrapTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Tickless") : std::string("Busy");
                         });

TEST_F(SchedulerPortTest, TheLongestSleepIsProgrammedWithoutWrapping) {
  std::vector<uint32_t> distances;
  hooks().on_sleep = [&](uint32_t) { distances.push_back(stimer.compare(0) - g_lastSTimerVal); };
  sim::RunResult r = board.run(
      [] {
        xTaskCreate([](void*) { vTaskDelay(0x10000000); }, "Sleeper", 512, nullptr, 1, nullptr);
        vTaskStartScheduler();
      },
      sim::kSec);
  EXPECT_EQ(r.reason, sim::StopReason::TimeLimit);
  ASSERT_EQ(hooks().sleeps.size(), 1u);
  EXPECT_EQ(hooks().sleeps[0], 0x7FFFFFBu);
  // 0x7FFFFFB ticks of 32 counts: the wake-up is 0xFFFFFF60 counts away.
  ASSERT_EQ(distances.size(), 1u);
  EXPECT_EQ(distances[0], 0x7FFFFFBu * 32u);
}

struct WakeRecord {
  uint32_t last = 0;
  uint32_t count = 0;
  uint32_t compare = 0;
  TickType_t ticks = 0;
};
WakeRecord g_wake;
TaskHandle_t g_sleeper;

TEST_F(SchedulerPortTest, AWakeBetweenTwoTicksStepsWholeTicksAndCarriesTheRest) {
  wire_irq(kIrq, [] {
    sim::Board& b = sim::Board::get();
    g_wake = {g_lastSTimerVal, b.find<sim::SysTimer>()->count(), b.find<sim::SysTimer>()->compare(0),
              xTaskGetTickCountFromISR()};
    BaseType_t woken = pdFALSE;
    vTaskNotifyGiveFromISR(g_sleeper, &woken);
    portYIELD_FROM_ISR(woken);
  }, 0x40);
  run_kernel([this] {
    g_sleeper = xTaskGetCurrentTaskHandle();
    vTaskDelay(2);  // just past a tick
    const uint32_t grid0 = g_lastSTimerVal;
    const TickType_t t0 = xTaskGetTickCount();
    board.clock().after(10 * kTickNs + 17 * kCountNs, [this] { board.cpu().raise(kIrq); });
    EXPECT_EQ(ulTaskNotifyTake(pdTRUE, 100), 1u);
    EXPECT_EQ(g_wake.last - grid0, 10u * 32u);
    EXPECT_EQ(g_wake.ticks - t0, 10u);
    const uint32_t rest = g_wake.count - g_wake.last;
    EXPECT_GE(rest, 17u);
    EXPECT_LT(rest, 20u);
    EXPECT_EQ(g_wake.compare, g_wake.last + 32);  // back on the grid
    ASSERT_EQ(hooks().sleeps.size(), 2u);
    EXPECT_EQ(hooks().sleeps[1], 100u);
  });
}

TEST_F(SchedulerPortTest, AnIdleTimeThatIsAlreadyOverIsNotSlept) {
  run_kernel([this] {
    vTaskDelay(2);  // just past a tick
    const TickType_t t0 = xTaskGetTickCount();
    const size_t sleeps0 = hooks().sleeps.size();
    vTaskSuspendAll();
    __disable_irq();
    burn(3 * kTickNs + kTickNs / 4);  // three ticks pass uncounted
    // Two ticks of idle time were expected; three have passed already.
    vPortSuppressTicksAndSleep(2);
    EXPECT_EQ(__get_PRIMASK(), 0u);
    EXPECT_EQ(hooks().sleeps.size(), sleeps0);
    (void)xTaskResumeAll();
    EXPECT_EQ(xTaskGetTickCount() - t0, 3u);
    EXPECT_EQ(stimer.compare(0), g_lastSTimerVal + 32);
  });
}

TEST_F(SchedulerPortTest, AWakeUpPastThePlannedEndStepsOnlyThePlannedTicks) {
  run_kernel([this] {
    vTaskDelay(2);  // just past a tick
    const TickType_t t0 = xTaskGetTickCount();
    const uint32_t grid0 = g_lastSTimerVal;
    hooks().on_sleep = [](uint32_t idle) {
      // A slow wake-up sequence: three ticks past the planned end, once.
      hooks().on_sleep = nullptr;
      burn((idle + 3) * kTickNs);
    };
    vTaskDelay(6);
    // The kernel was stepped to the delay's end, not beyond it.
    EXPECT_EQ(xTaskGetTickCount() - t0, 6u);
    // The tick interrupt counts the rest at the next boundary.
    burn(kTickNs);
    EXPECT_EQ(xTaskGetTickCount() - t0, (stimer.count() - grid0) / 32);
    EXPECT_EQ(stimer.compare(0), g_lastSTimerVal + 32);
  });
}

TEST_F(SchedulerPortTest, AnUnknownSvcNumberStopsWithInterruptsMasked) {
  sim::RunResult r = board.run([] {
    static const uint16_t svc5[] = {0xDF05u, 0xBF00u};
    uint32_t frame[8] = {};
    frame[6] = (uint32_t)(uintptr_t)&svc5[1];
    vPortSVCHandler_C(frame);
  });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "unknown SVC number");
  EXPECT_EQ(board.cpu().basepri(), 0x30u);
}

}  // namespace
