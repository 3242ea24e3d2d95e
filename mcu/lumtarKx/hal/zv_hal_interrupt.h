/*
 * The HAL's critical section: every short read-modify-write that another
 * context may also touch runs with all configurable interrupts masked through
 * PRIMASK. The saved-state pair nests: disable returns the state found, set
 * restores it, so a section entered with interrupts already masked leaves them
 * masked. Interrupts are never re-enabled unconditionally.
 */
#ifndef ZV_HAL_INTERRUPT_H
#define ZV_HAL_INTERRUPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads PRIMASK, then masks interrupts; returns the PRIMASK value read. */
uint32_t zv_hal_interrupt_master_disable(void);

/* Writes PRIMASK; pass the value returned by the matching disable. */
void zv_hal_interrupt_master_set(uint32_t ui32InterruptState);

/* Reads PRIMASK, unmasks interrupts, returns the value read (the radio driver's
   start-up only). */
uint32_t zv_hal_interrupt_master_enable(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_INTERRUPT_H */
