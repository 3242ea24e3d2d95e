/*
 * What a port supplies to the kernel, beyond the macros of its portmacro.h:
 * the initial task frame, the start and end of the scheduler, and the heap.
 *
 * The kernel in turn offers the port (task.h): pxCurrentTCB (whose first
 * member is the task's saved top of stack), vTaskSwitchContext (run from the
 * context-switch exception with the interrupt mask raised),
 * xTaskIncrementTick (run from the tick interrupt with the mask raised; a
 * non-zero result asks for a context switch), and for tickless idle
 * eTaskConfirmSleepModeStatus and vTaskStepTick.
 */
#ifndef PORTABLE_H
#define PORTABLE_H

#include "portmacro.h"

#if portBYTE_ALIGNMENT == 8
#define portBYTE_ALIGNMENT_MASK (0x0007)
#elif portBYTE_ALIGNMENT == 4
#define portBYTE_ALIGNMENT_MASK (0x0003)
#else
#error "unsupported portBYTE_ALIGNMENT"
#endif

#ifndef portHAS_STACK_OVERFLOW_CHECKING
#define portHAS_STACK_OVERFLOW_CHECKING 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes the frame that the first context switch into a task restores, just
 * below pxTopOfStack (the highest usable word, 8-byte aligned), and returns the
 * new top of stack that the kernel keeps in the task's control block.
 */
#if portHAS_STACK_OVERFLOW_CHECKING == 1
StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, StackType_t* pxEndOfStack,
                                   TaskFunction_t pxCode, void* pvParameters);
#else
StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, TaskFunction_t pxCode, void* pvParameters);
#endif

/*
 * Heap of configTOTAL_HEAP_SIZE bytes, first fit with coalescing of adjacent
 * free blocks; blocks are 8-byte aligned. Tasks only (it suspends the
 * scheduler), never from an interrupt handler.
 *
 * pvPortMalloc returns NULL for a size of 0 and when no free block is large
 * enough; the latter also calls vApplicationMallocFailedHook when
 * configUSE_MALLOC_FAILED_HOOK is 1. vPortFree(NULL) does nothing.
 */
void* pvPortMalloc(size_t xWantedSize);
void vPortFree(void* pv);
/* Bytes free now, and the least that was ever free since start. */
size_t xPortGetFreeHeapSize(void);
size_t xPortGetMinimumEverFreeHeapSize(void);
void vPortInitialiseBlocks(void);

/* Starts the first task; returns only after vPortEndScheduler (and pdFALSE
   when the port cannot start). */
BaseType_t xPortStartScheduler(void);
void vPortEndScheduler(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTABLE_H */
