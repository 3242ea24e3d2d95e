// Cost of the kernel's hot paths on the simulated board: a context switch
// between two tasks, and an interrupt that wakes a task with a notification.
//
// One board and one scheduler serve every benchmark of the process
// (bench/support/kernel_bench.h).
#include "support/kernel_bench.h"

namespace {

constexpr int kIrq = 20;

enum class Mode { Switch, IrqNotify };

benchmark::State* g_state;
Mode g_mode;
TaskHandle_t g_bench;
TaskHandle_t g_pong;
TaskHandle_t g_handler;

void irq_give() {
  BaseType_t woken = pdFALSE;
  vTaskNotifyGiveFromISR(g_handler, &woken);
  portYIELD_FROM_ISR(woken);
}

void bench_task(void*) {
  for (;;) {
    if (g_mode == Mode::Switch) {
      // Two switches per iteration: to the partner and back.
      for (auto _ : *g_state) {
        xTaskNotifyGive(g_pong);
        ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      }
      g_state->SetItemsProcessed(g_state->iterations() * 2);
      // The time of one switch (an iteration is two).
      g_state->counters["per_switch"] = benchmark::Counter(static_cast<double>(g_state->iterations() * 2),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    } else {
      // Interrupt, give from the handler, switch to the woken task, and back.
      for (auto _ : *g_state) {
        NVIC_SetPendingIRQ(kIrq);
      }
      g_state->SetItemsProcessed(g_state->iterations());
    }
    zv_bench::done();
  }
}

void pong_task(void*) {
  for (;;) {
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    xTaskNotifyGive(g_bench);
  }
}

void handler_task(void*) {
  for (;;) {
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
  }
}

void run(benchmark::State& state, Mode mode) {
  g_state = &state;
  g_mode = mode;
  zv_bench::run_scheduler(
      state,
      [] {
        sim::Cpu& cpu = zv_bench::board().cpu();
        cpu.set_irq_handler(kIrq, irq_give);
        cpu.set_priority(kIrq, 0x40);
        cpu.enable(kIrq, true);
      },
      [] {
        xTaskCreate(bench_task, "Bench", 1024, nullptr, 2, &g_bench);
        xTaskCreate(pong_task, "Pong", 1024, nullptr, 2, &g_pong);
        xTaskCreate(handler_task, "Handler", 1024, nullptr, 3, &g_handler);
        vTaskStartScheduler();
      });
}

void BM_ContextSwitch(benchmark::State& state) { run(state, Mode::Switch); }
BENCHMARK(BM_ContextSwitch);

void BM_InterruptToTaskNotification(benchmark::State& state) { run(state, Mode::IrqNotify); }
BENCHMARK(BM_InterruptToTaskNotification);

}  // namespace

BENCHMARK_MAIN();
