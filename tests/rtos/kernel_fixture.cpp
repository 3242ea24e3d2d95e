/*
 * Runs a test body inside a kernel task on the simulated board and checks that it leaves the
 * kernel balanced. run_kernel stores the body and starts the scheduler; test_task calls it,
 * records the end state and stops the scheduler; TearDown judges that record. The application
 * hooks log their calls in the one object behind hooks(), which tests read and reset.
 */
#include "kernel_fixture.h"

namespace zv_test {

KernelHooks& hooks() {
  static KernelHooks h;
  return h;
}

void KernelTest::test_task(void* self) {
  auto* t = static_cast<KernelTest*>(self);
  t->body_();
  // Taken before the scheduler ends, while the task's own state can still be read. A failed ASSERT
  // in the body returns only from the body, so this is still reached.
  t->end_ = EndState{true, ulPortSimCriticalNesting(), __get_BASEPRI(), __get_PRIMASK(), __get_IPSR(),
                     xTaskGetSchedulerState()};
  vTaskEndScheduler();
}

void KernelTest::run_kernel(std::function<void()> body, UBaseType_t prio, sim::Time limit) {
  body_ = std::move(body);
  ran_ = true;
  run_ok(
      [this, prio] {
        ASSERT_EQ(xTaskCreate(test_task, "Test", 1024, this, prio, nullptr), pdPASS);
        vTaskStartScheduler();
      },
      limit);
}

void KernelTest::wire_irq(int irq, void (*handler)(), uint8_t prio) {
  board.cpu().set_irq_handler(irq, handler);
  board.cpu().set_priority(irq, prio);
  board.cpu().enable(irq, true);
}

void KernelTest::TearDown() {
  if (!ran_) {
    return;
  }
  ASSERT_TRUE(end_.recorded) << "the test task did not finish";
  EXPECT_EQ(end_.nesting, 0u) << "critical sections did not balance";
  EXPECT_EQ(end_.basepri, 0u) << "the interrupt mask was left raised";
  EXPECT_EQ(end_.primask, 0u) << "interrupts were left disabled";
  EXPECT_EQ(end_.ipsr, 0u) << "the test task ended in handler mode";
  EXPECT_EQ(end_.scheduler, taskSCHEDULER_RUNNING) << "the scheduler was left suspended";
  EXPECT_EQ(board.cpu().basepri(), 0u);
  EXPECT_EQ(board.cpu().primask(), 0u);
  // Tests that provoke these take them out of the record.
  EXPECT_TRUE(hooks().stack_overflows.empty()) << "stack overflow of " << hooks().stack_overflows.front();
  EXPECT_EQ(hooks().malloc_failed, 0);
}

}  // namespace zv_test

// The application hooks, as the tests supply them.
extern "C" {

void vApplicationMallocFailedHook(void) { zv_test::hooks().malloc_failed++; }

void vApplicationStackOverflowHook(TaskHandle_t, char* pcTaskName) {
  zv_test::hooks().stack_overflows.push_back(pcTaskName);
}

uint32_t zv_freertos_sleep(uint32_t idleTime) {
  zv_test::hooks().sleeps.push_back(idleTime);
  if (zv_test::hooks().on_sleep) {
    zv_test::hooks().on_sleep(idleTime);
  }
  // Returning 0 reports that the wait was already done here; otherwise the idle time goes back
  // unchanged.
  if (zv_test::hooks().hook_waits_itself) {
    __DSB();
    __WFI();
    __ISB();
    return 0;
  }
  return idleTime;
}

void zv_freertos_wakeup(uint32_t idleTime) { zv_test::hooks().wakeups.push_back(idleTime); }

}  // extern "C"
