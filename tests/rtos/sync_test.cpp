// Queues, semaphores, recursive mutexes with priority inheritance, and task
// notifications used as counting semaphores and event words.
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "queue.h"
#include "semphr.h"

namespace {

using zv_test::burn;
using zv_test::KernelTest;

// Checks FreeRTOS queues, semaphores, mutexes and task notifications by letting tasks of chosen
// priorities meet on one object. The priority of the body fixes the order of events: tasks less
// urgent than it first run when it blocks, while more urgent ones run inside the call that creates
// or readies them. Task functions and the interrupt handler are captureless, so they find the
// queue, semaphore and log in file-level globals, which the body has to set before any task or
// interrupt uses them. Results are checked in place or by comparing the log.
constexpr int kIrq = 9;

std::vector<std::string> g_log;
QueueHandle_t g_queue;
SemaphoreHandle_t g_sem;
TaskHandle_t g_task;

void note(const std::string& what) { g_log.push_back(what); }

class SyncTest : public KernelTest {
 protected:
  // The handles point into the kernel heap of the previous run, so they are cleared together with
  // the log.
  void SetUp() override {
    KernelTest::SetUp();
    g_log.clear();
    g_queue = nullptr;
    g_sem = nullptr;
    g_task = nullptr;
  }
};

TEST_F(SyncTest, QueueKeepsOrderFrontAndBackAndOverwrites) {
  run_kernel([] {
    QueueHandle_t q = xQueueCreate(3, sizeof(uint32_t));
    ASSERT_NE(q, nullptr);
    uint32_t v = 1;
    EXPECT_EQ(xQueueSend(q, &v, 0), pdPASS);
    // The queue copies an item when it is sent, so v can be reused for the next one.
    v = 2;
    EXPECT_EQ(xQueueSendToBack(q, &v, 0), pdPASS);
    v = 0;
    EXPECT_EQ(xQueueSendToFront(q, &v, 0), pdPASS);
    v = 9;
    // The queue holds 0, 1, 2 and is full. With a time-out of 0 the send fails at once, and the 9
    // does not show up in the receives below.
    EXPECT_EQ(xQueueSend(q, &v, 0), errQUEUE_FULL);
    EXPECT_EQ(uxQueueMessagesWaiting(q), 3u);
    EXPECT_EQ(uxQueueSpacesAvailable(q), 0u);
    uint32_t out = 99;
    // A peek leaves the item in place, which is why the loop below still receives 0 first.
    EXPECT_EQ(xQueuePeek(q, &out, 0), pdPASS);
    EXPECT_EQ(out, 0u);
    std::vector<uint32_t> got;
    // With no wait allowed, the receive on the empty queue fails and ends the loop.
    while (xQueueReceive(q, &out, 0) == pdPASS) {
      got.push_back(out);
    }
    EXPECT_EQ(got, std::vector<uint32_t>({0, 1, 2}));
    vQueueDelete(q);

    // Overwriting is meant for queues of length one: each write replaces the item, so 1 and 2 are
    // lost and 3 remains.
    QueueHandle_t box = xQueueCreate(1, sizeof(uint32_t));
    for (uint32_t i = 1; i <= 3; i++) {
      EXPECT_EQ(xQueueOverwrite(box, &i), pdPASS);
    }
    EXPECT_EQ(uxQueueMessagesWaiting(box), 1u);
    EXPECT_EQ(xQueueReceive(box, &out, 0), pdPASS);
    EXPECT_EQ(out, 3u);
    vQueueDelete(box);
  });
}

TEST_F(SyncTest, BlockedReceiversAreServedMostUrgentFirst) {
  run_kernel(
      [] {
        g_queue = xQueueCreate(4, sizeof(char));
        static const char* names[] = {"low", "high", "mid"};
        static const UBaseType_t prios[] = {1, 3, 2};
        TaskHandle_t tasks[3];
        for (int i = 0; i < 3; i++) {
          ASSERT_EQ(xTaskCreate(
                        [](void* arg) {
                          char c;
                          xQueueReceive(g_queue, &c, portMAX_DELAY);
                          note(std::string(static_cast<const char*>(arg)) + ":" + c);
                          vTaskSuspend(nullptr);
                        },
                        names[i], 512, const_cast<char*>(names[i]), prios[i], &tasks[i]),
                    pdPASS);
        }
        vTaskDelay(1);  // all three wait now
        // The body has priority 4, so none of the receivers runs during the loop. Each send
        // readies the most urgent one still waiting: high, then mid, then low.
        for (char c : {'a', 'b', 'c'}) {
          xQueueSend(g_queue, &c, 0);
        }
        // Now the three run in order of priority and take the items in order of sending: high gets
        // a, mid b and low c.
        vTaskDelay(1);
        for (TaskHandle_t t : tasks) {
          vTaskDelete(t);
        }
        vQueueDelete(g_queue);
      },
      4);
  EXPECT_EQ(g_log, std::vector<std::string>({"high:a", "mid:b", "low:c"}));
}

TEST_F(SyncTest, ASenderWaitsForRoomAndGivesUpAfterItsTimeOut) {
  run_kernel(
      [] {
        g_queue = xQueueCreate(1, sizeof(int));
        int v = 1;
        ASSERT_EQ(xQueueSend(g_queue, &v, 0), pdPASS);
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        // Drain is less urgent than the body and first runs when the body blocks
                        // in its send at t0, so its delay ends at t0 + 30.
                        vTaskDelay(30);
                        int out;
                        xQueueReceive(g_queue, &out, 0);
                        vTaskSuspend(nullptr);
                      },
                      "Drain", 512, nullptr, 1, &g_task),
                  pdPASS);
        const TickType_t t0 = xTaskGetTickCount();
        v = 2;
        // Gives up at t0 + 10, while Drain still sleeps and the queue is still full.
        EXPECT_EQ(xQueueSend(g_queue, &v, 10), errQUEUE_FULL);
        EXPECT_EQ(xTaskGetTickCount() - t0, 10u);
        // Could wait until t0 + 110, but the receive at t0 + 30 makes room and wakes the body at
        // once.
        EXPECT_EQ(xQueueSend(g_queue, &v, 100), pdPASS);  // room after 30 ticks
        EXPECT_EQ(xTaskGetTickCount() - t0, 30u);
        vTaskDelete(g_task);
        vQueueDelete(g_queue);
      },
      2);
}

void give_from_isr() {
  // The give writes pdTRUE if it readies a more urgent task and otherwise leaves the flag alone,
  // so it must start as pdFALSE.
  BaseType_t woken = pdFALSE;
  xSemaphoreGiveFromISR(g_sem, &woken);
  portYIELD_FROM_ISR(woken);
}

TEST_F(SyncTest, BinarySemaphoreStartsEmptyAndIsGivenFromAnInterrupt) {
  wire_irq(kIrq, give_from_isr, 0x40);
  // Late enough for the body to have created the semaphore and to be blocked on it.
  board.clock().at(20 * sim::kMs, [this] { board.cpu().raise(kIrq); });
  run_kernel([] {
    g_sem = xSemaphoreCreateBinary();
    EXPECT_EQ(xSemaphoreTake(g_sem, 0), pdFALSE);
    EXPECT_EQ(xSemaphoreGive(g_sem), pdPASS);
    EXPECT_EQ(xSemaphoreGive(g_sem), pdFALSE);  // binary: already given
    EXPECT_EQ(xSemaphoreTake(g_sem, 0), pdPASS);
    EXPECT_EQ(xSemaphoreTake(g_sem, portMAX_DELAY), pdPASS);  // the interrupt's give
    EXPECT_GE(sim_clock_now_ns(), 20 * sim::kMs);
    // The interrupt's give was used up by the take it woke.
    EXPECT_EQ(uxSemaphoreGetCount(g_sem), 0u);
    vSemaphoreDelete(g_sem);
  });
}

TEST_F(SyncTest, CountingSemaphoreCountsUpToItsMaximum) {
  run_kernel([] {
    // Maximum 3, starting at 1: two gives fill it, and the third is refused without changing the
    // count.
    SemaphoreHandle_t s = xSemaphoreCreateCounting(3, 1);
    EXPECT_EQ(uxSemaphoreGetCount(s), 1u);
    EXPECT_EQ(xSemaphoreGive(s), pdPASS);
    EXPECT_EQ(xSemaphoreGive(s), pdPASS);
    EXPECT_EQ(xSemaphoreGive(s), pdFALSE);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(xSemaphoreTake(s, 0), pdPASS);
    }
    // Nobody gives, so this blocks for the full 5 ticks and then fails.
    EXPECT_EQ(xSemaphoreTake(s, 5), pdFALSE);
    vSemaphoreDelete(s);
  });
}

TEST_F(SyncTest, RecursiveMutexIsFreeOnlyAfterAsManyGivesAsTakes) {
  run_kernel(
      [] {
        g_sem = xSemaphoreCreateRecursiveMutex();
        ASSERT_NE(g_sem, nullptr);
        for (int i = 0; i < 3; i++) {
          EXPECT_EQ(xSemaphoreTakeRecursive(g_sem, 0), pdPASS);
        }
        EXPECT_EQ(xSemaphoreGetMutexHolder(g_sem), xTaskGetCurrentTaskHandle());
        // Other has priority 3 against the body's 1, so it runs inside this call: its give is
        // refused, then it blocks on the take and the body goes on.
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        EXPECT_EQ(xSemaphoreGiveRecursive(g_sem), pdFALSE);  // not the holder
                        EXPECT_EQ(xSemaphoreTakeRecursive(g_sem, portMAX_DELAY), pdPASS);
                        note("other took it");
                        EXPECT_EQ(xSemaphoreGiveRecursive(g_sem), pdPASS);
                        vTaskSuspend(nullptr);
                      },
                      "Other", 512, nullptr, 3, &g_task),
                  pdPASS);
        for (int depth = 3; depth > 0; depth--) {
          note("give " + std::to_string(depth));
          // The first two gives just lower the nesting count. The third frees the mutex, and Other
          // takes it before the call returns, so its note follows "give 1".
          EXPECT_EQ(xSemaphoreGiveRecursive(g_sem), pdPASS);
        }
        EXPECT_EQ(xSemaphoreGiveRecursive(g_sem), pdFALSE);  // no longer held
        vTaskDelete(g_task);
        vSemaphoreDelete(g_sem);
      },
      1);
  EXPECT_EQ(g_log, std::vector<std::string>({"give 3", "give 2", "give 1", "other took it"}));
}

// The classic inversion: a low task holds the mutex, a high task waits for it
// and a middle task computes. The holder must run at the high priority.
TEST_F(SyncTest, AMutexHolderInheritsThePriorityOfItsWaiter) {
  // The body has priority 4 and just sets the scene. Low takes the mutex in tick 0 and sleeps
  // until tick 2; Mid and High are created in tick 1.
  run_kernel(
      [] {
        g_sem = xSemaphoreCreateRecursiveMutex();
        static TaskHandle_t low, mid, high;
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        xSemaphoreTakeRecursive(g_sem, portMAX_DELAY);
                        note("low holds");
                        vTaskDelay(2);  // let high come and wait
                        EXPECT_EQ(uxTaskPriorityGet(nullptr), 3u);
                        burn(3 * sim::kMs);  // mid would run here without inheritance
                        note("low gives");
                        // Low drops back to priority 1 and High takes over inside this call. Mid,
                        // at 2, then computes its 4 ms, so the next line runs when both are done.
                        xSemaphoreGiveRecursive(g_sem);
                        EXPECT_EQ(uxTaskPriorityGet(nullptr), 1u);
                        vTaskSuspend(nullptr);
                      },
                      "Low", 512, nullptr, 1, &low),
                  pdPASS);
        vTaskDelay(1);
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        // Ends at tick 2 like Low's delay, so both are ready together and priority
                        // alone decides who runs.
                        vTaskDelay(1);
                        for (int i = 0; i < 40; i++) {
                          burn(100 * sim::kUs);
                        }
                        note("mid done");
                        vTaskSuspend(nullptr);
                      },
                      "Mid", 512, nullptr, 2, &mid),
                  pdPASS);
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        // Blocks in tick 1 and lends priority 3 to Low, which is still asleep with
                        // the mutex.
                        xSemaphoreTakeRecursive(g_sem, portMAX_DELAY);
                        note("high holds");
                        xSemaphoreGiveRecursive(g_sem);
                        vTaskSuspend(nullptr);
                      },
                      "High", 512, nullptr, 3, &high),
                  pdPASS);
        // The whole sequence takes about ten ticks, so all three tasks have finished when they are
        // deleted.
        vTaskDelay(30);
        vTaskDelete(low);
        vTaskDelete(mid);
        vTaskDelete(high);
        vSemaphoreDelete(g_sem);
      },
      4);
  EXPECT_EQ(g_log, std::vector<std::string>({"low holds", "low gives", "high holds", "mid done"}));
}

TEST_F(SyncTest, AWaiterThatGivesUpTakesItsLentPriorityBack) {
  run_kernel(
      [] {
        g_sem = xSemaphoreCreateMutex();
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        xSemaphoreTake(g_sem, portMAX_DELAY);
                        vTaskSuspend(nullptr);  // holds it for good
                      },
                      "Holder", 512, nullptr, 1, &g_task),
                  pdPASS);
        // Lets Holder, less urgent than the body, run and take the mutex.
        vTaskDelay(1);
        EXPECT_EQ(xSemaphoreTake(g_sem, 0), pdFALSE);  // no wait: nothing lent
        EXPECT_EQ(uxTaskPriorityGet(g_task), 1u);
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        EXPECT_EQ(xSemaphoreTake(g_sem, 5), pdFALSE);
                        note("gave up");
                        vTaskSuspend(nullptr);
                      },
                      "Waiter", 512, nullptr, 3, nullptr),
                  pdPASS);
        // Waiter is more urgent than the body and is already blocked on the mutex, so the loan is
        // in place, even though Holder is suspended.
        EXPECT_EQ(uxTaskPriorityGet(g_task), 3u);
        // Waiter gives up after 5 ticks, well within these 10, and Holder's priority must then
        // fall from 3 to 1.
        vTaskDelay(10);
        EXPECT_EQ(g_log, std::vector<std::string>({"gave up"}));
        EXPECT_EQ(uxTaskPriorityGet(g_task), 1u);
      },
      2);
}

TEST_F(SyncTest, NotificationsCountLikeASemaphore) {
  run_kernel(
      [] {
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        for (;;) {
                          // pdFALSE takes one off the count instead of clearing it, and the result
                          // is the count before: 2, then 1, then the task blocks at 0. With pdTRUE
                          // a single take would return 2 and leave nothing.
                          uint32_t before = ulTaskNotifyTake(pdFALSE, portMAX_DELAY);
                          note("take " + std::to_string(before));
                        }
                      },
                      "Taker", 512, nullptr, 1, &g_task),
                  pdPASS);
        // Two gives before the taker runs: it passes two takes without blocking.
        xTaskNotifyGive(g_task);
        xTaskNotifyGive(g_task);
        vTaskDelay(1);
        vTaskDelete(g_task);
      },
      2);
  EXPECT_EQ(g_log, std::vector<std::string>({"take 2", "take 1"}));
}

TEST_F(SyncTest, NotifyWaitClearsOnEntryAndExitAndTimesOut) {
  run_kernel(
      [] {
        // Static, so that the captureless task function can store its results for the body to
        // check.
        static uint32_t seen[3];
        static BaseType_t results[3];
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        // A pending notification is taken at once, value intact.
                        results[0] = xTaskNotifyWait(0x1, 0xFFFFFFFF, &seen[0], portMAX_DELAY);
                        // Nothing pending: bit 1 cleared on entry, the set of bit 2 wakes it.
                        results[1] = xTaskNotifyWait(0x2, 0x0, &seen[1], portMAX_DELAY);
                        // Nothing is pending, so this waits 5 ticks and fails, but still reports
                        // the current value.
                        results[2] = xTaskNotifyWait(0x0, 0x0, &seen[2], 5);
                        vTaskSuspend(nullptr);
                      },
                      "Waiter", 512, nullptr, 1, &g_task),
                  pdPASS);
        // Waiter is less urgent and has not run yet, so the notification stays pending.
        xTaskNotify(g_task, 0x5, eSetBits);
        // A refused notification leaves the value at 0x5, which is what the first wait then sees.
        EXPECT_EQ(xTaskNotify(g_task, 0x8, eSetValueWithoutOverwrite), pdFAIL);  // still pending
        vTaskDelay(1);
        // Waits now, with the value cleared on exit; give bits 1 and 2.
        xTaskNotify(g_task, 0x2, eSetValueWithOverwrite);
        // The notification before made Waiter ready, but the body is more urgent and keeps
        // running, so this arrives before Waiter reads: 0x2 | 0x4 = 0x6.
        xTaskNotify(g_task, 0x4, eSetBits);
        // Covers the second wait and the 5-tick time-out of the third.
        vTaskDelay(10);
        EXPECT_EQ(results[0], pdTRUE);
        EXPECT_EQ(seen[0], 0x5u);
        EXPECT_EQ(results[1], pdTRUE);
        EXPECT_EQ(seen[1], 0x6u);
        EXPECT_EQ(results[2], pdFALSE);  // timed out with the value as left
        EXPECT_EQ(seen[2], 0x6u);
        uint32_t previous = 0;
        // eNoAction leaves the value alone but still marks a notification as pending, which the
        // state clear below relies on.
        xTaskNotifyAndQuery(g_task, 0, eNoAction, &previous);
        EXPECT_EQ(previous, 0x6u);
        // Returns the value before clearing, 0x6; 0x4 remains.
        EXPECT_EQ(ulTaskNotifyValueClear(g_task, 0x2), 0x6u);
        EXPECT_EQ(xTaskNotifyStateClear(g_task), pdTRUE);
        vTaskDelete(g_task);
      },
      2);
}

TEST_F(SyncTest, NotifyTakeTimesOutWithZero) {
  run_kernel([] {
    const TickType_t t0 = xTaskGetTickCount();
    // Without a notification the count is 0, and that is also what the take returns when its time
    // is up.
    EXPECT_EQ(ulTaskNotifyTake(pdTRUE, 25), 0u);
    EXPECT_EQ(xTaskGetTickCount() - t0, 25u);
    EXPECT_EQ(ulTaskNotifyTake(pdTRUE, 0), 0u);
  });
}

}  // namespace
