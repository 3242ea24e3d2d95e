// The firmware-facing seam: hw/reg.h and cpu/ call these.
#include <cstdio>

#include "cpu/sim_hooks.h"
#include "hw/reg.h"
#include "sim/board.h"

using sim::Board;

extern "C" {

// These entry points take no context argument: the Cpu is looked up through Board::get() on the
// call itself, so the access goes to whatever board that returns at that moment.
uint32_t sim_bus_read(uint32_t addr, uint32_t size) { return Board::get().cpu().bus_read(addr, size); }

void sim_bus_write(uint32_t addr, uint32_t value, uint32_t size) {
  Board::get().cpu().bus_write(addr, value, size);
}

uint32_t sim_cpu_get_primask(void) { return Board::get().cpu().primask(); }
void sim_cpu_set_primask(uint32_t v) { Board::get().cpu().set_primask(v); }
uint32_t sim_cpu_get_faultmask(void) { return Board::get().cpu().faultmask(); }
void sim_cpu_set_faultmask(uint32_t v) { Board::get().cpu().set_faultmask(v); }
uint32_t sim_cpu_get_basepri(void) { return Board::get().cpu().basepri(); }
void sim_cpu_set_basepri(uint32_t v) { Board::get().cpu().set_basepri(v); }
// Kept apart from the plain BASEPRI write because on Cortex-M a write through BASEPRI_MAX takes
// effect only if it raises the masking level; sending both to one setter would lose that
// condition.
void sim_cpu_set_basepri_max(uint32_t v) { Board::get().cpu().set_basepri_max(v); }
uint32_t sim_cpu_get_ipsr(void) { return Board::get().cpu().ipsr(); }
uint32_t sim_cpu_get_control(void) { return Board::get().cpu().control(); }
void sim_cpu_set_control(uint32_t v) { Board::get().cpu().set_control(v); }
uint32_t sim_cpu_get_sp_reg(int which) { return Board::get().cpu().sp_reg(which); }
void sim_cpu_set_sp_reg(int which, uint32_t v) { Board::get().cpu().set_sp_reg(which, v); }

void sim_cpu_interrupt_point(void) { Board::get().cpu().interrupt_point(); }
void sim_cpu_wfi(void) { Board::get().cpu().wfi(); }
void sim_cpu_busy_wait_ns(uint64_t ns) { Board::get().cpu().busy_wait(ns); }
void sim_cpu_busy_wait_cycles(uint64_t cycles) { Board::get().cpu().busy_wait_cycles(cycles); }

// A null reason is replaced by "halt", so the stop message is built from a real string.
void sim_cpu_halt(const char* reason) {
  Board::get().cpu().stop_fatal(sim::StopReason::Halted, reason ? reason : "halt");
}

// Stops with the same StopReason as sim_cpu_halt, so only the message tells the two apart. The
// longest text, "breakpoint 4294967295", is 21 characters and fits the buffer with its terminator.
void sim_cpu_bkpt(uint32_t imm) {
  char msg[32];
  std::snprintf(msg, sizeof msg, "breakpoint %u", imm);
  Board::get().cpu().stop_fatal(sim::StopReason::Halted, msg);
}

// More than a plain read: the Cpu is told of activity on each call, before the time is taken.
uint64_t sim_clock_now_ns(void) {
  Board& b = Board::get();
  b.cpu().note_activity();
  return b.now();
}
void sim_cpu_set_handler(int exc, void (*handler)(void)) { Board::get().cpu().set_handler(exc, handler); }

sim_fiber_t* sim_fiber_create(sim_fiber_entry_t entry, void* arg, size_t host_stack_bytes,
                              const char* name) {
  sim::Cpu& cpu = Board::get().cpu();
  // A stack size of zero selects the Cpu's default.
  return cpu.fiber_create(entry, arg, host_stack_bytes ? host_stack_bytes : cpu.default_stack(),
                          name);
}

void sim_fiber_switch(sim_fiber_t* to) { Board::get().cpu().fiber_switch(to); }
sim_fiber_t* sim_fiber_current(void) { return Board::get().cpu().current(); }
void sim_fiber_delete(sim_fiber_t* f) { Board::get().cpu().fiber_delete(f); }
size_t sim_fiber_stack_used(sim_fiber_t* f) { return sim::Cpu::fiber_stack_used(f); }
size_t sim_fiber_stack_size(sim_fiber_t* f) { return sim::Cpu::fiber_stack_size(f); }
// The bool becomes 1 or 0 for the C interface.
int sim_fiber_stack_untouched(sim_fiber_t* f, size_t below_top, size_t len) {
  return sim::Cpu::fiber_stack_untouched(f, below_top, len) ? 1 : 0;
}

}  // extern "C"
