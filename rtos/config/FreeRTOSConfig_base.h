/*
 * Scheduler configuration shared by the three images; each image's
 * FreeRTOSConfig.h sets its heap size and includes this.
 *
 * Five priorities (0 idle .. 4), tick counted as one millisecond (it lasts 32
 * counts of the 32768 Hz crystal, 1/1024 s), tickless idle through the
 * image's sleep hooks, stack overflow check, interrupts that call the kernel at
 * priority 0x30 or below (numerically 0x30 and higher).
 */
#ifndef FREERTOS_CONFIG_BASE_H
#define FREERTOS_CONFIG_BASE_H

#ifndef configTOTAL_HEAP_SIZE
#error "the image's FreeRTOSConfig.h sets configTOTAL_HEAP_SIZE before including this"
#endif

#define configUSE_PREEMPTION 1
#define configUSE_TIME_SLICING 1
#define configUSE_PORT_OPTIMISED_TASK_SELECTION 0
#define configCPU_CLOCK_HZ 96000000UL
#define configTICK_RATE_HZ 1000
#define configMAX_PRIORITIES 5
#define configMINIMAL_STACK_SIZE 256
#define configMAX_TASK_NAME_LEN 16
#define configSTACK_DEPTH_TYPE uint16_t
#define configIDLE_SHOULD_YIELD 1
#define configTASK_NOTIFICATION_ARRAY_ENTRIES 1
#define configUSE_MUTEXES 1
#define configUSE_RECURSIVE_MUTEXES 1
#define configUSE_COUNTING_SEMAPHORES 1
#define configSUPPORT_DYNAMIC_ALLOCATION 1
#define configSUPPORT_STATIC_ALLOCATION 0

#define configUSE_TIMERS 1
#define configTIMER_TASK_PRIORITY 3
#define configTIMER_QUEUE_LENGTH 10
#define configTIMER_TASK_STACK_DEPTH 256

#define configUSE_IDLE_HOOK 0
#define configUSE_TICK_HOOK 0
#define configUSE_MALLOC_FAILED_HOOK 1
#define configCHECK_FOR_STACK_OVERFLOW 2

#define configUSE_TICKLESS_IDLE 1
#define configEXPECTED_IDLE_TIME_BEFORE_SLEEP 2

/* Interrupt priorities as 8-bit register values (4 bits implemented). */
#define configPRIO_BITS 4
#define configKERNEL_INTERRUPT_PRIORITY 0xFF
#define configMAX_SYSCALL_INTERRUPT_PRIORITY 0x30

#define INCLUDE_vTaskDelete 1
#define INCLUDE_vTaskSuspend 1
#define INCLUDE_vTaskDelay 1
#define INCLUDE_xTaskDelayUntil 1
#define INCLUDE_uxTaskPriorityGet 1
#define INCLUDE_xTaskGetCurrentTaskHandle 1
#define INCLUDE_xTaskGetSchedulerState 1
#define INCLUDE_uxTaskGetStackHighWaterMark 1
#define INCLUDE_xTimerPendFunctionCall 1
#define INCLUDE_xEventGroupSetBitsFromISR 1

#ifndef __ASSEMBLER__
#include <assert.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
/* The image's tickless-sleep hooks, called by the port's tickless step: the
   pre-sleep hook sleeps and returns 0, or returns non-zero to have the port
   wait for an interrupt itself. */
uint32_t zv_freertos_sleep(uint32_t idleTime);
void zv_freertos_wakeup(uint32_t idleTime);
#ifdef __cplusplus
}
#endif

#define configASSERT(x) assert(x)
#endif

#endif /* FREERTOS_CONFIG_BASE_H */
