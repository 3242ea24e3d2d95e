/*
 * What the simulated Cortex-M55 adds to the port (included by portmacro.h in
 * the sim build).
 *
 * The port's C code (port.cpp, port_stimer.cpp) is the target's; only what
 * the target's assembly does is the simulation's own: each task runs on a
 * fiber of the simulated CPU, PendSV switches fibers, and the first-task
 * start switches to the first task's fiber. Beyond that:
 * - the frame pxPortInitialiseStack writes carries the task's fiber in two
 *   words below the target frame (portINITIALISE_TASK_CONTEXT);
 * - every kernel call is an interrupt point (portAPI_INTERRUPT_POINT), as an
 *   instruction boundary is on the core;
 * - the idle task waits for the next interrupt when nothing else can run
 *   (portIDLE_TASK_STEP), since a spinning simulated core would let no
 *   virtual time pass;
 * - stack use is measured on the task's host stack (portTASK_STACK_*);
 * - vPortEndScheduler returns to the caller of vTaskStartScheduler.
 */
#ifndef PORTMACRO_SIM_H
#define PORTMACRO_SIM_H

#include "cpu/sim_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A host function address is called exactly as it is, odd or not. */
#define portSTART_ADDRESS_MASK 0xFFFFFFFFUL

/* Creates the task's fiber and keeps it below the frame; returns the top of
   stack the kernel stores in the task's control block. */
StackType_t* pxPortSimTaskContext(StackType_t* pxFrame, StackType_t* pxTopOfStack, StackType_t* pxEndOfStack);
#define portINITIALISE_TASK_CONTEXT(pxFrame, pxTopOfStack, pxEndOfStack) \
    pxPortSimTaskContext((pxFrame), (pxTopOfStack), (pxEndOfStack))

#define portAPI_INTERRUPT_POINT() sim_cpu_interrupt_point()

void vPortIdleStep(void);
#define portIDLE_TASK_STEP() vPortIdleStep()

/* Releases the fiber of a task that is being deleted (its first member is the
   top of its stack, where the port keeps the fiber). */
void vPortCleanUpTCB(void* pxTCB);
#define portCLEAN_UP_TCB(pxTCB) vPortCleanUpTCB(pxTCB)

/* Stack measures taken on the task's host stack, scaled to its depth in words. */
UBaseType_t uxPortTaskStackUnusedWords(const StackType_t* pxTopOfStack, UBaseType_t uxDepthWords);
BaseType_t xPortTaskStackEndTouched(const StackType_t* pxTopOfStack, UBaseType_t uxDepthWords);
#define portTASK_STACK_UNUSED_WORDS(pxTopOfStack, pxStack, uxDepth) \
    uxPortTaskStackUnusedWords((pxTopOfStack), (uxDepth))
#define portTASK_STACK_END_TOUCHED(pxTopOfStack, pxStack, uxDepth) \
    xPortTaskStackEndTouched((pxTopOfStack), (uxDepth))

#ifdef __cplusplus
}
#endif

#endif /* PORTMACRO_SIM_H */
