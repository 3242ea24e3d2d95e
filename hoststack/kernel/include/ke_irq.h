/*
 * Interrupt masking of the host stack's own modules: state that interrupt
 * handlers and other tasks touch (events, heaps, timers) changes with all
 * interrupts masked, and the mask is restored as it was (sections nest).
 */
#ifndef KE_IRQ_H
#define KE_IRQ_H

#include <stdint.h>

#include "cpu/cpu.h"

static inline uint32_t ke_irq_mask(void)
{
    const uint32_t primask = __get_PRIMASK();
    __disable_irq();
    return primask;
}

static inline void ke_irq_restore(uint32_t primask)
{
    __set_PRIMASK(primask);
}

#ifdef __cplusplus
/* The masked section of a C++ scope. */
class KeIrqMasked {
 public:
    KeIrqMasked() : primask_(ke_irq_mask()) {}
    ~KeIrqMasked() { ke_irq_restore(primask_); }
    KeIrqMasked(const KeIrqMasked&) = delete;
    KeIrqMasked& operator=(const KeIrqMasked&) = delete;

 private:
    uint32_t primask_;
};
#endif

#endif /* KE_IRQ_H */
