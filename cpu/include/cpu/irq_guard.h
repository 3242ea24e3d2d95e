/*
 * Scoped interrupt masks for C++ code: the mask is raised when the guard is
 * made and the value found is written back when it goes out of scope, on
 * every return path. Sections nest: a guard made with interrupts already
 * masked leaves them masked. No heap, no exceptions; usable from interrupt
 * handlers. C callers keep the HAL's and the kernel's enter/exit pairs.
 */
#ifndef CPU_IRQ_GUARD_H
#define CPU_IRQ_GUARD_H

#include <stdint.h>

#include "cpu/cpu.h"

#ifdef __cplusplus

namespace zv {

/* Every configurable interrupt masked (PRIMASK 1) for the guard's scope. */
class PrimaskGuard {
 public:
    PrimaskGuard() noexcept : saved_(__get_PRIMASK()) { __disable_irq(); }
    ~PrimaskGuard() { __set_PRIMASK(saved_); }
    PrimaskGuard(const PrimaskGuard&) = delete;
    PrimaskGuard& operator=(const PrimaskGuard&) = delete;

 private:
    uint32_t saved_;
};

/*
 * Interrupts of priority value level and less urgent masked (BASEPRI; 0x30
 * masks 0x30 and above) for the guard's scope. The mask is only ever raised:
 * inside a section that masks more already, nothing changes. The barriers
 * make the mask take effect before the next instruction; the value found is
 * written back with the same barriers.
 */
class BasepriGuard {
 public:
    explicit BasepriGuard(uint32_t level) noexcept : saved_(__get_BASEPRI())
    {
        __set_BASEPRI_MAX(level);
        __DSB();
        __ISB();
    }
    ~BasepriGuard()
    {
        __set_BASEPRI(saved_);
        __DSB();
        __ISB();
    }
    BasepriGuard(const BasepriGuard&) = delete;
    BasepriGuard& operator=(const BasepriGuard&) = delete;

 private:
    uint32_t saved_;
};

} // namespace zv

#endif /* __cplusplus */

#endif /* CPU_IRQ_GUARD_H */
