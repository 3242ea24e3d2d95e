/*
 * What the kernel's object files offer each other and nothing else: placing
 * the running task on an event list and taking tasks off again, time-outs,
 * and the priority inheritance of mutexes. Not for application code.
 *
 * Locking: the functions on ordered event lists (queues) run inside a critical
 * section; the ones on unordered lists (event groups) run with the scheduler
 * suspended, since interrupt handlers never touch those lists.
 */
#ifndef RTOS_KERNEL_INTERNAL_H
#define RTOS_KERNEL_INTERNAL_H

#include "FreeRTOS.h"
#include "list.h"
#include "task.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Queues the running task on pxEventList in priority order (most urgent
   first) and blocks it for xTicksToWait (portMAX_DELAY: without time-out).
   Inside a critical section; the caller yields before leaving it. */
void vTaskPlaceOnEventList(List_t* pxEventList, TickType_t xTicksToWait);
/* The same at the end of the list, for the timer task: when
   xWaitIndefinitely is pdTRUE the task waits without time-out. */
void vTaskPlaceOnEventListRestricted(List_t* pxEventList, TickType_t xTicksToWait,
                                     BaseType_t xWaitIndefinitely);
/* Readies the first task of a non-empty event list (through the pending-ready
   list while the scheduler is suspended). pdTRUE when it is more urgent than
   the running task. Inside a critical section or an interrupt mask. */
BaseType_t xTaskRemoveFromEventList(const List_t* pxEventList);

/* Event groups, with the scheduler suspended: the waiting task keeps its wait
   specification (bits and control flags); the setter hands it its result. */
void vTaskPlaceOnUnorderedEventList(List_t* pxEventList, TickType_t xWaitSpec, TickType_t xTicksToWait);
TickType_t xTaskGetEventWaitSpec(const ListItem_t* pxEventListItem);
void vTaskRemoveFromUnorderedEventList(ListItem_t* pxEventListItem, TickType_t xResult);
/* The running task's result from its last event-group wait (0 when it was not
   woken by a setter); resets it. */
TickType_t xTaskTakeEventResult(void);

/* Starts a time-out without a critical section (the caller holds one). */
void vTaskInternalSetTimeOutState(TimeOut_t* const pxTimeOut);
/* Records that a context switch is due at the next opportunity. */
void vTaskMissedYield(void);

/* Mutexes: the taker becomes the holder (returned) and counts one more mutex
   held; a task that blocks on a held mutex lends its priority to the holder
   (pdTRUE when the holder now runs at a borrowed priority); the holder gets its
   own priority back when it gives its last mutex (pdTRUE: a yield is due), or
   when the waiter that lent the priority gives up. */
TaskHandle_t pvTaskIncrementMutexHeldCount(void);
BaseType_t xTaskPriorityInherit(TaskHandle_t const pxMutexHolder);
BaseType_t xTaskPriorityDisinherit(TaskHandle_t const pxMutexHolder);
void vTaskPriorityDisinheritAfterTimeout(TaskHandle_t const pxMutexHolder,
                                         UBaseType_t uxHighestPriorityWaitingTask);

/* Priority of the first task of an ordered event list (tskIDLE_PRIORITY when
   empty). */
UBaseType_t uxTaskPriorityOfFirstWaiter(const List_t* pxEventList);

/* Timer task: blocks on the empty command queue until a command arrives or
   xTicksToWait pass (without time-out when xWaitIndefinitely). Called with
   the scheduler suspended; the caller yields when xTaskResumeAll did not. */
struct QueueDefinition;
void vQueueWaitForMessageRestricted(struct QueueDefinition* xQueue, TickType_t xTicksToWait,
                                    const BaseType_t xWaitIndefinitely);

/* Creates the timer service task and its command queue; called by
   vTaskStartScheduler. */
BaseType_t xTimerCreateTimerTask(void);
/* Forgets the timer service's command queue and task at the end of the
   scheduler (vTaskEndScheduler deletes the task itself), so that a later
   start creates both anew. */
void vTimerEndScheduler(void);

#ifdef __cplusplus
}

/* The kernel's critical section for a C++ scope: a kernel call with more
   than one way out leaves it on each of them. */
class KernelCritical {
 public:
    KernelCritical() { taskENTER_CRITICAL(); }
    ~KernelCritical() { taskEXIT_CRITICAL(); }
    KernelCritical(const KernelCritical&) = delete;
    KernelCritical& operator=(const KernelCritical&) = delete;
};
#endif

#endif /* RTOS_KERNEL_INTERNAL_H */
