/*
 * Port definitions of the scheduler kernel for the Cortex-M55 of this chip
 * (no TrustZone, no MPU wrappers), with the tick taken from compare A of the
 * 32768 Hz system timer.
 *
 * Critical sections raise BASEPRI to configMAX_SYSCALL_INTERRUPT_PRIORITY
 * (0x30) with a nesting count: interrupts of priority value 0x30 and above
 * are held off, 0x00-0x20 stay live and must not call the kernel. A yield
 * pends PendSV (ICSR bit 28); PendSV runs vTaskSwitchContext. The tickless
 * idle step sleeps through the expected idle time on the system timer and
 * steps the tick count by the whole ticks that passed.
 *
 * The same C code runs in the simulated build; only the context switch
 * (PendSV and SVC entries, the first-task start) is Cortex-M assembly on the
 * target and a fiber switch of the simulated core in sim (portmacro_sim.h).
 */
#ifndef PORTMACRO_H
#define PORTMACRO_H

#include <stddef.h>
#include <stdint.h>

#include "cpu/cpu.h"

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
#define portNVIC_SHPR3_REG 0xE000ED20UL
#define portNVIC_PENDSVSET_BIT (1UL << 28)
#define portNVIC_PENDSVCLEAR_BIT (1UL << 27)
#define portNVIC_PENDSTCLEAR_BIT (1UL << 25)

/* ---- scheduler utilities ----------------------------------------------------------- */
/* Pends PendSV (DSB, ISB): the switch is taken once no handler and no
   critical section holds it off. */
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
/* Returns the BASEPRI found and raises it to 0x30 (DSB, ISB). */
uint32_t ulSetInterruptMask(void);
/* Writes BASEPRI back (DSB, ISB). */
void vClearInterruptMask(uint32_t ulMask);
/* BASEPRI 0x30 with a nesting count; the exit at count 0 restores BASEPRI 0.
   An exit without an entry masks interrupts and stops for good. */
void vPortEnterCritical(void);
void vPortExitCritical(void);

#define portSET_INTERRUPT_MASK_FROM_ISR() ulSetInterruptMask()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vClearInterruptMask(x)
#define portDISABLE_INTERRUPTS() ((void)ulSetInterruptMask())
#define portENABLE_INTERRUPTS() vClearInterruptMask(0)
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()

/* 1 when running an exception handler (IPSR non-zero): callers choose the
   from-interrupt form of kernel calls with it. */
BaseType_t xPortIsInsideInterrupt(void);
/* Asserts that the running handler may call the kernel: its priority value
   is configMAX_SYSCALL_INTERRUPT_PRIORITY or higher (less urgent). */
void vPortValidateInterruptPriority(void);
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID() vPortValidateInterruptPriority()

/* ---- exception and interrupt handlers of the port (vector table entries) ---------------- */
/* Context switch. */
void PendSV_Handler(void);
/* First-task start (SVC #2). Target only. */
void SVC_Handler(void);
/* In the vector table, but SysTick is never started: the tick is the system
   timer's. It would count one tick like the timer interrupt. */
void SysTick_Handler(void);
/* The tick: system-timer compare 0 (IRQ 100, priority 0xF0). */
void zv_stimer_cmpr0_isr(void);

/* ---- tickless idle ----------------------------------------------------------------- */
void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime);
#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime) vPortSuppressTicksAndSleep(xExpectedIdleTime)

/* ---- task function macros ------------------------------------------------------------- */
#define portTASK_FUNCTION_PROTO(vFunction, pvParameters) void vFunction(void* pvParameters)
#define portTASK_FUNCTION(vFunction, pvParameters) void vFunction(void* pvParameters)

#ifdef __cplusplus
}
#endif

#if !defined(ZV_TARGET)
#include "portmacro_sim.h"
#endif

#endif /* PORTMACRO_H */
