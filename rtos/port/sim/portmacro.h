/*
 * Port definitions of the scheduler kernel for the simulated Cortex-M55.
 *
 * The interface is the one every port of the kernel supplies (types, yield,
 * critical sections, interrupt masks from handlers, tickless sleep), with the
 * same semantics as the Cortex-M55 port: critical sections raise BASEPRI to
 * configMAX_SYSCALL_INTERRUPT_PRIORITY (0x30) with a nesting count, a yield
 * pends PendSV through SCB->ICSR, and PendSV runs the kernel's
 * vTaskSwitchContext.
 *
 * What differs in the simulation, and is therefore declared here:
 * - each task runs on a fiber of the simulated CPU (its registers and call
 *   stack live on a host stack); the frame pxPortInitialiseStack writes on the
 *   task's kernel stack carries the fiber with it;
 * - every kernel call is an interrupt point (portAPI_INTERRUPT_POINT), as an
 *   instruction boundary is on the core;
 * - the idle task waits for the next interrupt when nothing else can run
 *   (portIDLE_TASK_STEP), since a spinning simulated core would let no virtual
 *   time pass;
 * - stack use is measured on the task's host stack (portTASK_STACK_*).
 */
#ifndef PORTMACRO_H
#define PORTMACRO_H

#include <stddef.h>
#include <stdint.h>

#include "cpu/cpu.h"
#include "cpu/sim_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- types -------------------------------------------------------------- */
#define portCHAR char
#define portFLOAT float
#define portDOUBLE double
#define portLONG long
#define portSHORT short
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE long

typedef portSTACK_TYPE StackType_t;
typedef long BaseType_t;
typedef unsigned long UBaseType_t;
typedef uint32_t TickType_t;

#define portMAX_DELAY ((TickType_t)0xffffffffUL)
/* A 32-bit tick count is read and written in one access. */
#define portTICK_TYPE_IS_ATOMIC 1

/* ---- architecture ----------------------------------------------------------- */
#define portSTACK_GROWTH (-1)
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portBYTE_ALIGNMENT 8
/* pxPortInitialiseStack receives the stack's lower end (the PSPLIM value of
   the Armv8-M frame). */
#define portHAS_STACK_OVERFLOW_CHECKING 1
#define portNOP() __NOP()
#define portINLINE __inline
#define portFORCE_INLINE inline __attribute__((always_inline))
#define portMEMORY_BARRIER() __asm volatile("" ::: "memory")
#define portDONT_DISCARD __attribute__((used))

/* ---- interrupt control and state register ------------------------------------ */
#define portNVIC_INT_CTRL_REG 0xE000ED04UL
#define portNVIC_PENDSVSET_BIT (1UL << 28)
#define portNVIC_PENDSVCLEAR_BIT (1UL << 27)
#define portNVIC_PENDSTCLEAR_BIT (1UL << 25)

/* ---- scheduler utilities ----------------------------------------------------------- */
void vPortYield(void);
#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() portYIELD()
#define portEND_SWITCHING_ISR(xSwitchRequired) \
    do {                                       \
        if ((xSwitchRequired) != pdFALSE) {    \
            portYIELD();                       \
        }                                      \
    } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)

/* ---- critical sections --------------------------------------------------------------- */
uint32_t ulSetInterruptMask(void);
void vClearInterruptMask(uint32_t ulMask);
void vPortEnterCritical(void);
void vPortExitCritical(void);

#define portSET_INTERRUPT_MASK_FROM_ISR() ulSetInterruptMask()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vClearInterruptMask(x)
#define portDISABLE_INTERRUPTS() ((void)ulSetInterruptMask())
#define portENABLE_INTERRUPTS() vClearInterruptMask(0)
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()

/* 1 when running an exception handler (IPSR non-zero). */
BaseType_t xPortIsInsideInterrupt(void);
/* Asserts that the running handler may call the kernel: its priority value
   is configMAX_SYSCALL_INTERRUPT_PRIORITY or higher (less urgent). */
void vPortValidateInterruptPriority(void);
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID() vPortValidateInterruptPriority()

/* The exception handlers of the port: context switch and tick. */
void xPortPendSVHandler(void);
void xPortSysTickHandler(void);

/* ---- tickless idle ----------------------------------------------------------------- */
void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime);
#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime) vPortSuppressTicksAndSleep(xExpectedIdleTime)

/* ---- task function macros ------------------------------------------------------------- */
#define portTASK_FUNCTION_PROTO(vFunction, pvParameters) void vFunction(void* pvParameters)
#define portTASK_FUNCTION(vFunction, pvParameters) void vFunction(void* pvParameters)

/* ---- what only the simulation needs ----------------------------------------------------- */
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

#endif /* PORTMACRO_H */
