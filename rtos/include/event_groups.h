/*
 * Event groups: a word of event bits that tasks set and clear, and on which
 * tasks wait for any or all of a set of bits.
 *
 * The top 8 bits of EventBits_t are the kernel's own; 24 bits are for use.
 * Setting bits wakes every waiter whose condition now holds, in one pass, with
 * the scheduler suspended; waiters that asked to clear on exit have their bits
 * cleared after the pass. Interrupt handlers set and clear bits through the
 * timer service task (the FromISR forms), so the unbounded pass never runs
 * with interrupts masked.
 */
#ifndef EVENT_GROUPS_H
#define EVENT_GROUPS_H

#ifndef INC_FREERTOS_H
#error "include FreeRTOS.h before event_groups.h"
#endif

#include "timers.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EventGroupDef_t;
typedef struct EventGroupDef_t* EventGroupHandle_t;
typedef TickType_t EventBits_t;

/* NULL when the kernel heap has no room. */
EventGroupHandle_t xEventGroupCreate(void);
/* Frees the group; tasks still waiting are woken and see their wait fail. */
void vEventGroupDelete(EventGroupHandle_t xEventGroup);

/*
 * Waits up to xTicksToWait until any (xWaitForAllBits pdFALSE) or all of
 * uxBitsToWaitFor are set. Returns the group's bits at the moment the
 * condition held, before the clear-on-exit, or, on time-out, the bits as they
 * are then (the caller tests which bits it got). With xClearOnExit the waited
 * bits are cleared when the condition held.
 */
EventBits_t xEventGroupWaitBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToWaitFor,
                                const BaseType_t xClearOnExit, const BaseType_t xWaitForAllBits,
                                TickType_t xTicksToWait);
/* Returns the bits after the set and the clears of the tasks it woke. */
EventBits_t xEventGroupSetBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet);
/* Returns the bits before the clear. */
EventBits_t xEventGroupClearBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToClear);
#define xEventGroupGetBits(xEventGroup) xEventGroupClearBits((xEventGroup), 0)
EventBits_t xEventGroupGetBitsFromISR(EventGroupHandle_t xEventGroup);

/* Queue the set or clear to the timer service task; pdFAIL when its command
   queue is full. */
BaseType_t xEventGroupSetBitsFromISR(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet,
                                     BaseType_t* pxHigherPriorityTaskWoken);
BaseType_t xEventGroupClearBitsFromISR(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToClear);

/* The deferred functions the timer service task runs for the above. */
void vEventGroupSetBitsCallback(void* pvEventGroup, const uint32_t ulBitsToSet);
void vEventGroupClearBitsCallback(void* pvEventGroup, const uint32_t ulBitsToClear);

#ifdef __cplusplus
}
#endif

#endif /* EVENT_GROUPS_H */
