// Cost of the simulation's hot paths: one firmware register access (bus
// lookup, time quantum, interrupt point) and one interrupt taken and returned.
#include <benchmark/benchmark.h>

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "sim/board.h"

namespace {

void BM_RegisterRead(benchmark::State& state) {
  sim::Board board;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hw_reg_read32(0xE000E100));
  }
}
BENCHMARK(BM_RegisterRead);

void BM_PlainMemoryWrite(benchmark::State& state) {
  sim::Board board;
  uint32_t v = 0;
  for (auto _ : state) {
    hw_reg_write32(0x40050000, ++v);
  }
}
BENCHMARK(BM_PlainMemoryWrite);

volatile uint32_t g_count;
void isr() { g_count = g_count + 1; }

void BM_InterruptDispatch(benchmark::State& state) {
  sim::Board board;
  board.cpu().set_irq_handler(7, isr);
  board.cpu().enable(7, true);
  for (auto _ : state) {
    board.cpu().raise(7);
    board.cpu().interrupt_point();
  }
  if (g_count == 0) {
    state.SkipWithError("no interrupt taken");
  }
}
BENCHMARK(BM_InterruptDispatch);

}  // namespace

BENCHMARK_MAIN();
