/*
 * Core set-up of the application core, run once by the reset handler before
 * main, and the core clock it leaves.
 */
#ifndef SYSTEM_LUMTARKX_H
#define SYSTEM_LUMTARKX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Core clock in Hz after SystemInit: 96 MHz. */
extern uint32_t SystemCoreClock;

/* VTOR, floating-point access, the extension unit's power state, the
   loop-and-branch cache. */
void SystemInit(void);

#ifdef __cplusplus
}
#endif

#endif /* SYSTEM_LUMTARKX_H */
