// The frame of a benchmark program that runs the scheduler on the simulated
// board: one board and one scheduler serve every benchmark of the process
// (the firmware's state lives in statics). The first benchmark starts the
// scheduler, later ones resume the run; the bench task runs each timed loop
// and then stops the run with done(). Include in the program's one source:
// it also defines the kernel's application hooks.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <utility>

#include "FreeRTOS.h"
#include "sim/board.h"
#include "sim/models/stimer.h"
#include "task.h"

namespace zv_bench {

inline constexpr const char* kDone = "bench done";

// The process's board, with the scheduler's tick source.
inline sim::Board& board() {
  static sim::Board b;
  static sim::SysTimer& stimer = b.add<sim::SysTimer>(b);
  (void)stimer;
  return b;
}

// The first call runs setup() on the host (models, interrupt wiring), then
// start() on the simulated core (creates the tasks and starts the
// scheduler); later calls resume the run. A run that stops for any other
// reason than done() fails the benchmark.
inline void run_scheduler(benchmark::State& state, const std::function<void()>& setup, std::function<void()> start) {
  static bool started = false;
  sim::RunResult r;
  if (!started) {
    started = true;
    setup();
    r = board().run(std::move(start));
  } else {
    r = board().resume();
  }
  if (r.reason != sim::StopReason::Stopped || r.message != kDone) {
    state.SkipWithError(r.message.c_str());
  }
}

// From the bench task: the timed loop is over.
inline void done() { sim::Board::get().cpu().stop(kDone); }

}  // namespace zv_bench

extern "C" {
void vApplicationMallocFailedHook(void) {}
void vApplicationStackOverflowHook(TaskHandle_t, char*) {}
uint32_t zv_freertos_sleep(uint32_t idleTime) { return idleTime; }
void zv_freertos_wakeup(uint32_t) {}
}
