/*
 * Between the C part of the port (port.cpp, port_stimer.cpp) and its context
 * switch: Cortex-M assembly on the target (portasm.cpp), the fiber switch of
 * the simulated core in sim (sim/port_sim.cpp). Not for callers
 * outside the port.
 */
#ifndef PORTASM_H
#define PORTASM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nesting count of vPortEnterCritical; 0xAAAAAAAA until the scheduler
   starts, so that a critical section before the start leaves interrupts
   masked (the count never reaches 0). */
#define portINITIAL_CRITICAL_NESTING 0xAAAAAAAAUL
extern volatile uint32_t ulCriticalNesting;

/* Resets MSP from the vector table's entry 0, enables interrupts and faults
   (CPSIE i, CPSIE f), DSB, ISB, then SVC #2. Returns only in sim, once the
   scheduler has ended. */
void vStartFirstTask(void);

/* From the SVC handler (handler mode, frame stacked on the stack given): the
   SVC number is the low byte of the instruction before the stacked PC. 2
   enables the FPU with automatic and lazy state preservation and restores
   the first task; any other number masks interrupts and stops for good. */
void vPortSVCHandler_C(uint32_t* pulCallerStackAddress);

/* Restores the first task's frame: PSPLIM and EXC_RETURN from it, CONTROL 2
   (thread mode on the process stack, privileged), PSP past the saved
   registers, BASEPRI 0, and a branch through EXC_RETURN. */
void vRestoreContextOfFirstTask(void);

/* System-timer count at the last tick boundary accounted for. */
extern uint32_t g_lastSTimerVal;

/* Arms compare A of the system timer for the tick. */
void vPortSetupTimerInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTASM_H */
