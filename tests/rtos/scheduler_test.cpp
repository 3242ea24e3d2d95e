// Scheduling: preemption from interrupts, time slicing, blocking in virtual
// time, critical sections against interrupt priorities, task life cycle.
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "queue.h"
#include "semphr.h"
#include "timers.h"

namespace {

using zv_test::burn;
using zv_test::KernelTest;
using zv_test::tick_time;

// Runs small groups of tasks and interrupt handlers under the simulated scheduler and checks who
// ran, in what order and at what virtual time. Handlers and task functions are captureless, so
// they reach the test through file-level globals, and both append to one shared log. A test wires
// its interrupts first and then calls run_kernel. The log is mostly compared after that call
// returns, when the order of entries shows where each switch fell. The two halting tests and the
// assertion test start the scheduler themselves, because run_kernel accepts no other end than the
// body returning.
constexpr int kIrq = 7;
// Wired at 0x20, numerically below the 0x30 that a critical section puts in BASEPRI, so critical
// sections do not hold it off.
constexpr int kUrgentIrq = 5;

std::vector<std::string> g_log;
TaskHandle_t g_target;
// Kept outside the handler so that a test can check after the run whether the give asked for a
// switch.
BaseType_t g_woken;
sim::Board* g_board;

void note(const std::string& what) { g_log.push_back(what); }

class SchedulerTest : public KernelTest {
 protected:
  // The globals outlive each fixture object, so entries and handles of the previous test would
  // otherwise leak into the next one.
  void SetUp() override {
    KernelTest::SetUp();
    g_log.clear();
    g_target = nullptr;
    g_woken = pdFALSE;
    g_board = &board;
  }
};

// Gives the target task its notification from an interrupt handler.
void give_isr() {
  note("isr");
  // The give sets the flag to pdTRUE when a switch is due but does not write pdFALSE, so it has to
  // be cleared first.
  g_woken = pdFALSE;
  vTaskNotifyGiveFromISR(g_target, &g_woken);
  // Requests the switch without leaving the handler: the next line still runs, and "isr end" comes
  // before anything the woken task logs.
  portYIELD_FROM_ISR(g_woken);
  note("isr end");
}

TEST_F(SchedulerTest, StartsWithTheTestTaskAndCountsTicksInVirtualTime) {
  run_kernel([this] {
    EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_RUNNING);
    EXPECT_STREQ(pcTaskGetName(nullptr), "Test");
    EXPECT_EQ(uxTaskGetNumberOfTasks(), 3u);  // Test, IDLE, Tmr Svc
    EXPECT_STREQ(pcTaskGetName(xTaskGetIdleTaskHandle()), "IDLE");
    EXPECT_STREQ(pcTaskGetName(xTimerGetTimerDaemonTaskHandle()), "Tmr Svc");
    EXPECT_EQ(uxTaskPriorityGet(xTimerGetTimerDaemonTaskHandle()), 3u);
    // 500 ms convert to 500 ticks although a tick is 1/1024 s, so such a wait lasts about 488.3 ms
    // of virtual time.
    EXPECT_EQ(pdMS_TO_TICKS(500), 500u);
    vTaskDelay(10);
    EXPECT_EQ(xTaskGetTickCount(), 10u);
    // Tick k lies at k x 32 counts of 32768 Hz: 10 ticks are 9.765625 ms.
    // (the task resumes a few register accesses of the switch later)
    EXPECT_NEAR(board.now(), tick_time(10), sim::kUs);
    // 10 + 1014 = 1024 ticks, or 32768 counts, which is exactly one second.
    vTaskDelay(1014);
    EXPECT_EQ(xTaskGetTickCount(), 1024u);
    EXPECT_NEAR(board.now(), 1 * sim::kSec, sim::kUs);  // no drift
  });
}

TEST_F(SchedulerTest, NotificationFromAnInterruptPreemptsAtOnce) {
  wire_irq(kIrq, give_isr, 0x40);
  // Tick 5 lies at about 4.88 ms and tick 6 at 5.86 ms, so the interrupt falls between two ticks
  // and a switch delayed to the next tick would show in woke_at.
  board.clock().at(5 * sim::kMs + 123, [this] { board.cpu().raise(kIrq); });
  static sim::Time woke_at;
  run_kernel(
      [] {
        // Urgent has priority 3 against the test's 1, so it runs as soon as it is created and is
        // already blocked in its take when the interrupt comes.
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        for (;;) {
                          ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
                          woke_at = g_board->now();
                          note("urgent");
                        }
                      },
                      "Urgent", 512, nullptr, 3, &g_target),
                  pdPASS);
        // Compute for 10 ms; the interrupt lands in the middle.
        for (int i = 0; i < 100; i++) {
          burn(100 * sim::kUs);
        }
        note("test");
        vTaskDelete(g_target);
      },
      1);
  EXPECT_EQ(g_woken, pdTRUE);
  // Switched on the handler's return (a few register accesses later), not
  // at the next tick.
  EXPECT_NEAR(woke_at, 5 * sim::kMs + 123, sim::kUs);
  EXPECT_EQ(g_log, std::vector<std::string>({"isr", "isr end", "urgent", "test"}));
}

TEST_F(SchedulerTest, NotificationFromAnInterruptToALessUrgentTaskDoesNotSwitch) {
  wire_irq(kIrq, give_isr, 0x40);
  run_kernel(
      [] {
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
                        note("low");
                        // A task must not return from its function, so it parks itself here until
                        // the test deletes it.
                        vTaskSuspend(nullptr);
                      },
                      "Low", 512, nullptr, 1, &g_target),
                  pdPASS);
        vTaskDelay(1);  // let it block on its notification
        // The interrupt is taken here, before "test" is noted. Low becomes ready but has to wait
        // for the next delay, because the test task is more urgent.
        NVIC_SetPendingIRQ(kIrq);
        note("test");
        vTaskDelay(1);
        // Suspended means that Low got past its take and its note.
        EXPECT_EQ(eTaskGetState(g_target), eSuspended);
        vTaskDelete(g_target);
      },
      2);
  EXPECT_EQ(g_woken, pdFALSE);
  EXPECT_EQ(g_log, std::vector<std::string>({"isr", "isr end", "test", "low"}));
}

// Equal-priority tasks that compute forever, noting each change of hands.
void spinner(void* arg) {
  const char* name = static_cast<const char*>(arg);
  for (;;) {
    // rfind with position 0 is a prefix test. While the last entry is "A@0", A adds nothing; B
    // finds a foreign prefix and notes "B@1".
    if (g_log.empty() || g_log.back().rfind(name, 0) != 0) {
      note(std::string(name) + "@" + std::to_string(xTaskGetTickCount()));
    }
    // About 19 rounds fit in one tick, so a task notes its turn soon after the switch and with the
    // right tick number.
    burn(50 * sim::kUs);
  }
}

TEST_F(SchedulerTest, EqualPrioritiesShareTheProcessorTickByTick) {
  run_kernel([] {
    static char a[] = "A", b[] = "B";
    TaskHandle_t ta, tb;
    ASSERT_EQ(xTaskCreate(spinner, "A", 512, a, 1, &ta), pdPASS);
    ASSERT_EQ(xTaskCreate(spinner, "B", 512, b, 1, &tb), pdPASS);
    // The test task is more urgent, so the spinners run just while it is blocked: A in tick 0, B
    // in tick 1, and so on until tick 6 wakes it.
    vTaskDelay(6);
    vTaskDelete(ta);
    vTaskDelete(tb);
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"A@0", "B@1", "A@2", "B@3", "A@4", "B@5"}));
}

TEST_F(SchedulerTest, ABlockingWaitWithTimeOutPassesInVirtualTime) {
  run_kernel([this] {
    QueueHandle_t q = xQueueCreate(1, sizeof(int));
    int item = 0;
    // The count is cumulative, so the check below works on the difference.
    const uint64_t ticks_taken_before = board.cpu().taken(zv_test::kTickException);
    const TickType_t start = xTaskGetTickCount();
    EXPECT_EQ(xQueueReceive(q, &item, pdMS_TO_TICKS(500)), errQUEUE_EMPTY);
    EXPECT_EQ(xTaskGetTickCount() - start, 500u);
    EXPECT_NEAR(board.now(), tick_time(start + 500), sim::kUs);
    // The idle time was slept through in one step, not tick by tick.
    EXPECT_LE(board.cpu().taken(zv_test::kTickException) - ticks_taken_before, 3u);
    EXPECT_FALSE(zv_test::hooks().sleeps.empty());
    vQueueDelete(q);
  });
}

TEST_F(SchedulerTest, ACriticalSectionHoldsOffA0x40InterruptButNotA0x20One) {
  wire_irq(kIrq, [] { note("irq 0x40"); }, 0x40);
  wire_irq(kUrgentIrq, [] { note("irq 0x20"); }, 0x20);
  run_kernel([] {
    taskENTER_CRITICAL();
    // BASEPRI 0x30 masks priority values of 0x30 and above: 0x40 has to wait, 0x20 gets through.
    EXPECT_EQ(__get_BASEPRI(), 0x30u);
    taskENTER_CRITICAL();
    // Pended first but logged fourth: it stays pending through both sections, while the 0x20
    // interrupt runs before "inner" is noted.
    NVIC_SetPendingIRQ(kIrq);
    NVIC_SetPendingIRQ(kUrgentIrq);
    note("inner");
    taskEXIT_CRITICAL();
    EXPECT_EQ(__get_BASEPRI(), 0x30u);  // still nested
    note("outer");
    // The outermost exit lifts the mask, and the pending 0x40 interrupt is taken before "after" is
    // noted.
    taskEXIT_CRITICAL();
    note("after");
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"irq 0x20", "inner", "outer", "irq 0x40", "after"}));
}

TEST_F(SchedulerTest, AYieldInsideACriticalSectionIsTakenAtItsEnd) {
  run_kernel(
      [] {
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        for (;;) {
                          ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
                          note("urgent");
                        }
                      },
                      "Urgent", 512, nullptr, 3, &g_target),
                  pdPASS);
        taskENTER_CRITICAL();
        // Makes Urgent ready and requests a switch, which stays pending until the section ends.
        xTaskNotifyGive(g_target);
        note("still in section");
        taskEXIT_CRITICAL();
        note("test");
        vTaskDelete(g_target);
      },
      1);
  EXPECT_EQ(g_log, std::vector<std::string>({"still in section", "urgent", "test"}));
}

TEST_F(SchedulerTest, AKernelCallFromATooUrgentInterruptIsAnAssertion) {
  // A priority of 0x20 is more urgent than the 0x30 mask, so the kernel's critical sections could
  // not protect their data from this handler's FromISR call.
  wire_irq(kUrgentIrq, give_isr, 0x20);
  std::string msg = assert_message([] {
    xTaskCreate([](void*) { vTaskSuspend(nullptr); }, "Target", 256, nullptr, 1, &g_target);
    // Test is the more urgent of the two and runs first; its interrupt enters give_isr with
    // g_target already set.
    xTaskCreate([](void*) { NVIC_SetPendingIRQ(kUrgentIrq); }, "Test", 512, nullptr, 2, nullptr);
    vTaskStartScheduler();
  });
  EXPECT_NE(msg.find("vPortValidateInterruptPriority"), std::string::npos) << msg;
}

// Runs task as the only task and returns how the run ended.
sim::RunResult run_lone_task(sim::Board& board, TaskFunction_t task) {
  // Calls board.run directly because run_kernel demands that its body returns, while these tasks
  // are meant to halt. The 10 s of virtual time bound a task that does not.
  return board.run(
      [task] {
        xTaskCreate(task, "Lone", 512, nullptr, 1, nullptr);
        vTaskStartScheduler();
      },
      10 * sim::kSec);
}

TEST_F(SchedulerTest, LeavingACriticalSectionNeverEnteredHalts) {
  sim::RunResult r = run_lone_task(board, [](void*) { taskEXIT_CRITICAL(); });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "critical section exit without an entry");
  EXPECT_EQ(board.cpu().basepri(), 0x30u);  // trapped with interrupts masked
}

TEST_F(SchedulerTest, ATaskReturningFromItsFunctionHalts) {
  sim::RunResult r = run_lone_task(board, [](void*) {});
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "a task returned from its function");
}

TEST_F(SchedulerTest, DeletedTasksGiveTheirMemoryBack) {
  run_kernel([] {
    const size_t free_before = xPortGetFreeHeapSize();
    TaskHandle_t other;
    ASSERT_EQ(xTaskCreate([](void*) { vTaskSuspend(nullptr); }, "Other", 512, nullptr, 1, &other), pdPASS);
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    note("self");
                    // A task cannot free the stack it runs on, so its memory stays allocated until
                    // the idle task gets to run.
                    vTaskDelete(nullptr);
                  },
                  "Self", 512, nullptr, 3, nullptr),
              pdPASS);
    EXPECT_LT(xPortGetFreeHeapSize(), free_before);
    // Test, IDLE, Tmr Svc and Other, plus Self, which still counts until the idle task has cleaned
    // up after it.
    EXPECT_EQ(uxTaskGetNumberOfTasks(), 5u);
    // Deleting another task frees its memory within the call, so this one needs no idle time.
    vTaskDelete(other);
    vTaskDelay(2);  // the idle task frees the task that deleted itself
    EXPECT_EQ(uxTaskGetNumberOfTasks(), 3u);
    EXPECT_EQ(xPortGetFreeHeapSize(), free_before);
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"self"}));
}

TEST_F(SchedulerTest, SuspendAndResume) {
  run_kernel([] {
    static int runs;
    // A static keeps its value if the test is repeated in the same process.
    runs = 0;
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    for (;;) {
                      runs++;
                      vTaskDelay(1);
                    }
                  },
                  "Worker", 512, nullptr, 3, &g_target),
              pdPASS);
    EXPECT_EQ(runs, 1);  // more urgent: ran at once
    // Suspending also drops the one-tick delay Worker is in, so the five ticks below do not wake
    // it.
    vTaskSuspend(g_target);
    EXPECT_EQ(eTaskGetState(g_target), eSuspended);
    vTaskDelay(5);
    EXPECT_EQ(runs, 1);
    // Worker preempts the test at once, counts its second run and is back in its delay before this
    // call returns.
    vTaskResume(g_target);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(eTaskGetState(g_target), eBlocked);
    vTaskResume(g_target);  // blocked, not suspended: no effect
    EXPECT_EQ(runs, 2);
    vTaskDelete(g_target);
  });
}

TEST_F(SchedulerTest, DelayUntilKeepsAFixedPeriod) {
  run_kernel([] {
    TickType_t last = xTaskGetTickCount();
    std::vector<TickType_t> wakes;
    for (int i = 0; i < 4; i++) {
      burn(3 * sim::kMs);  // work of varying length does not shift the period
      // Each call moves last on by 10 and waits for that tick, so the 3 ms of work are absorbed: 0
      // becomes 10, then 20, 30 and 40.
      EXPECT_EQ(xTaskDelayUntil(&last, 10), pdTRUE);
      wakes.push_back(xTaskGetTickCount());
    }
    EXPECT_EQ(wakes, std::vector<TickType_t>({10, 20, 30, 40}));
    // 25 ms are 25.6 ticks, which leads from tick 40 to tick 65, past the next wake time of 50.
    burn(25 * sim::kMs);
    EXPECT_EQ(xTaskDelayUntil(&last, 10), pdFALSE);  // already late: no wait
  });
}

}  // namespace
