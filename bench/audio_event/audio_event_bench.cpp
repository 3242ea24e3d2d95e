// Cost of the audio event path on the simulated board: a raise and its pass
// within the audio task, and an interrupt that raises an event which wakes the
// audio task to run it.
//
// One board and one scheduler serve every benchmark of the process
// (bench/support/kernel_bench.h).
#include "support/kernel_bench.h"
// (after FreeRTOS.h)
#include "acore_event.h"
#include "aust_port.h"

namespace {

constexpr int kIrq = 44;  // the I2S interrupt's line and priority

enum class Mode { InTask, FromIrq };

benchmark::State* g_state;
Mode g_mode;
aust_thread_t g_audio;
aust_thread_t g_bench;
uint32_t g_runs;

void wake() { aust_thread_notify_give(&g_audio); }

void on_event(void*) {
  g_runs++;
  audio_event_clear(AUDIO_EVENT_I2S0_RX_READY);
}

void irq_raise() { audio_event_set(AUDIO_EVENT_I2S0_RX_READY); }

// The audio task's loop; in InTask mode it is also the bench task.
void audio_task(void*) {
  for (;;) {
    audio_event_schedule();
    aust_thread_notify_take();
  }
}

void bench_task(void*) {
  for (;;) {
    if (g_mode == Mode::InTask) {
      // The raise gives this task's own notification; the take consumes it.
      g_audio = g_bench;
      for (auto _ : *g_state) {
        audio_event_set(AUDIO_EVENT_I2S0_RX_READY);
        audio_event_schedule();
        aust_thread_notify_take();
      }
    } else {
      xTaskCreate(audio_task, "Audio", 1024, nullptr, 3, &g_audio.tid);
      for (auto _ : *g_state) {
        NVIC_SetPendingIRQ(kIrq);
      }
      vTaskDelete(g_audio.tid);
    }
    g_state->SetItemsProcessed(g_runs);
    g_runs = 0;
    zv_bench::done();
  }
}

void run(benchmark::State& state, Mode mode) {
  g_state = &state;
  g_mode = mode;
  zv_bench::run_scheduler(
      state,
      [] {
        sim::Cpu& cpu = zv_bench::board().cpu();
        cpu.set_irq_handler(kIrq, irq_raise);
        cpu.set_priority(kIrq, 0x30);
        cpu.enable(kIrq, true);
      },
      [] {
        audio_event_init(wake);
        audio_event_callback_set(AUDIO_EVENT_I2S0_RX_READY, on_event, nullptr);
        xTaskCreate(bench_task, "Bench", 1024, nullptr, 2, &g_bench.tid);
        vTaskStartScheduler();
      });
}

void BM_RaiseAndRunInTheAudioTask(benchmark::State& state) { run(state, Mode::InTask); }
BENCHMARK(BM_RaiseAndRunInTheAudioTask);

void BM_InterruptRaisesAndWakesTheAudioTask(benchmark::State& state) { run(state, Mode::FromIrq); }
BENCHMARK(BM_InterruptRaisesAndWakesTheAudioTask);

}  // namespace

BENCHMARK_MAIN();
