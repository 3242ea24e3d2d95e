// A simulated board with the scheduler: the test body runs as a task, and
// every test ends by checking that critical sections balanced and the
// interrupt state was restored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "board_fixture.h"
#include "cpu/cpu.h"
#include "port_sim.h"
#include "sim/models/stimer.h"
#include "task.h"

namespace zv_test {

// What the application hooks saw (the tests supply the hooks).
struct KernelHooks {
  int malloc_failed = 0;
  std::vector<std::string> stack_overflows;
  // Tickless sleep: the idle times asked for, and whether the pre-sleep hook
  // waits itself (returns 0) or leaves the wait to the port.
  std::vector<uint32_t> sleeps;
  std::vector<uint32_t> wakeups;
  bool hook_waits_itself = false;
  // Called by the pre-sleep hook before it sleeps (interrupts masked).
  std::function<void(uint32_t)> on_sleep;
};
KernelHooks& hooks();

// One tick in virtual time: 32 counts of 32768 Hz.
constexpr sim::Time kTickNs = 976562;  // rounded down; tick k lies at ceil(k * 976562.5) ns

// Virtual time of tick k after a scheduler started at time 0 (the system
// timer starts counting a few bus accesses later, well under a microsecond).
inline sim::Time tick_time(uint64_t k) { return (k * 1000000000ULL * 32 + 32767) / 32768; }

// The tick interrupt: system-timer compare 0.
constexpr int kTickIrq = 100;
constexpr int kTickException = 16 + kTickIrq;

class KernelTest : public BoardTest {
 protected:
  static constexpr sim::Time kDefaultLimit = 3600 * sim::kSec;
  // The scheduler's tick source.
  sim::SysTimer& stimer = board.add<sim::SysTimer>(board);

  void SetUp() override { hooks() = KernelHooks{}; }
  void TearDown() override;

  // Runs body as task "Test" of priority prio under the scheduler, which ends
  // when body returns; the run must end that way within limit.
  void run_kernel(std::function<void()> body, UBaseType_t prio = 2, sim::Time limit = kDefaultLimit);

  // Makes IRQ irq call handler, at priority value prio (0x40 for 0x40).
  void wire_irq(int irq, void (*handler)(), uint8_t prio);

 private:
  struct EndState {
    bool recorded = false;
    uint32_t nesting = 0;
    uint32_t basepri = 0;
    uint32_t primask = 0;
    uint32_t ipsr = 0;
    BaseType_t scheduler = 0;
  };
  static void test_task(void* self);
  std::function<void()> body_;
  EndState end_;
  bool ran_ = false;
};

// Lets virtual time pass in the running task as computation would.
inline void burn(sim::Time ns) { sim_cpu_busy_wait_ns(ns); }

}  // namespace zv_test
