// The simulated core's hooks the firmware's core facilities call, for fuzz
// targets that run firmware on the host without the simulated board: one
// thread, no interrupts, so the masks are plain values and waits return.
#include <cstdint>

#include "cpu/sim_hooks.h"

namespace {
uint32_t g_primask;
uint32_t g_faultmask;
uint32_t g_basepri;
}  // namespace

extern "C" {

uint32_t sim_cpu_get_primask(void) { return g_primask; }
void sim_cpu_set_primask(uint32_t v) { g_primask = v & 1u; }
uint32_t sim_cpu_get_faultmask(void) { return g_faultmask; }
void sim_cpu_set_faultmask(uint32_t v) { g_faultmask = v & 1u; }
uint32_t sim_cpu_get_basepri(void) { return g_basepri; }
void sim_cpu_set_basepri(uint32_t v) { g_basepri = v & 0xFFu; }
void sim_cpu_set_basepri_max(uint32_t v)
{
    v &= 0xFFu;
    if (v != 0 && (g_basepri == 0 || v < g_basepri)) {
        g_basepri = v;
    }
}
uint32_t sim_cpu_get_ipsr(void) { return 0; }
void sim_cpu_interrupt_point(void) {}
void sim_cpu_busy_wait_ns(uint64_t) {}
void sim_cpu_busy_wait_cycles(uint64_t) {}
__attribute__((noreturn)) void sim_cpu_halt(const char*) { __builtin_trap(); }

}  // extern "C"
