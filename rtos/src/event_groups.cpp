// Event groups.
#include "FreeRTOS.h"
#include "event_groups.h"
#include "kernel_internal.h"
#include "timers.h"

namespace {

// The kernel's byte at the top of every bit word: flags of a waiting task's
// specification, and of the result a setter hands it.
constexpr EventBits_t kControlBits = 0xff000000UL;
// Set in a waiter's specification by xEventGroupWaitBits and read by the setter, which then does
// the clear for that waiter.
constexpr EventBits_t kClearOnExitBit = 0x01000000UL;
// Set in the result handed to a woken task. Its absence tells the waiter that the time-out ended
// the wait.
constexpr EventBits_t kUnblockedBySetterBit = 0x02000000UL;
constexpr EventBits_t kWaitForAllBitsBit = 0x04000000UL;

// With xCurrent 0x05 and xWaitFor 0x06, waiting for any bit succeeds (0x04 is shared) but waiting
// for all fails (0x02 is missing).
bool prvConditionMet(EventBits_t xCurrent, EventBits_t xWaitFor, bool bWaitForAll)
{
    return bWaitForAll ? (xCurrent & xWaitFor) == xWaitFor : (xCurrent & xWaitFor) != 0;
}

}  // namespace

// uxEventBits changes only with the scheduler suspended or inside a critical section, so no other
// task can come between its read and its write.
struct EventGroupDef_t {
    EventBits_t uxEventBits;
    List_t xTasksWaitingForBits;  // unordered: every waiter is looked at on a set
};

extern "C" {

EventGroupHandle_t xEventGroupCreate(void)
{
    portAPI_INTERRUPT_POINT();
    EventGroupDef_t* const pxEventBits = static_cast<EventGroupDef_t*>(pvPortMalloc(sizeof(EventGroupDef_t)));
    if (pxEventBits != nullptr) {
        pxEventBits->uxEventBits = 0;
        vListInitialise(&pxEventBits->xTasksWaitingForBits);
    }
    return pxEventBits;
}

// Wakes every waiter before the memory goes back to the heap. The setter flag in their result
// keeps them out of the time-out branch of xEventGroupWaitBits, which would read the group again.
void vEventGroupDelete(EventGroupHandle_t xEventGroup)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xEventGroup != nullptr);
    vTaskSuspendAll();
    while (listLIST_IS_EMPTY(&xEventGroup->xTasksWaitingForBits) == pdFALSE) {
        // Woken with no bits: the wait reports that its condition never held.
        vTaskRemoveFromUnorderedEventList(listGET_HEAD_ENTRY(&xEventGroup->xTasksWaitingForBits),
                                          kUnblockedBySetterBit);
    }
    (void)xTaskResumeAll();
    vPortFree(xEventGroup);
}

// Returns the bits as they were before any clear on exit, whether or not the condition held, so
// the caller must test them: waiting for all of 0x03 and getting 0x01 means the time ran out.
EventBits_t xEventGroupWaitBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToWaitFor,
                                const BaseType_t xClearOnExit, const BaseType_t xWaitForAllBits,
                                TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xEventGroup != nullptr);
    configASSERT((uxBitsToWaitFor & kControlBits) == 0);
    configASSERT(uxBitsToWaitFor != 0);
    // A task cannot block while the scheduler is suspended, so only a poll with zero ticks is
    // allowed then.
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
    const bool bAll = xWaitForAllBits != pdFALSE;
    EventBits_t uxReturn;
    bool bWaited = false;
    // The test and the queuing must be one step for other tasks. A set falling between them would
    // find no waiter, and this task would sleep through it.
    vTaskSuspendAll();
    {
        const EventBits_t uxCurrent = xEventGroup->uxEventBits;
        if (prvConditionMet(uxCurrent, uxBitsToWaitFor, bAll)) {
            uxReturn = uxCurrent;
            if (xClearOnExit != pdFALSE) {
                xEventGroup->uxEventBits &= ~uxBitsToWaitFor;
            }
        } else if (xTicksToWait == (TickType_t)0) {
            uxReturn = uxCurrent;
        } else {
            // Waiting for all of 0x05 with clear on exit gives 0x05000005: the bits below, the two
            // flags in the top byte.
            const EventBits_t uxSpec = uxBitsToWaitFor | (xClearOnExit != pdFALSE ? kClearOnExitBit : 0) |
                                       (bAll ? kWaitForAllBitsBit : 0);
            vTaskPlaceOnUnorderedEventList(&xEventGroup->xTasksWaitingForBits, uxSpec, xTicksToWait);
            uxReturn = 0;
            bWaited = true;
        }
    }
    const BaseType_t xAlreadyYielded = xTaskResumeAll();
    if (!bWaited) {
        return uxReturn;
    }
    // The task is already on the waiting list, so it has to give up the processor here unless
    // resuming the scheduler has done so.
    if (xAlreadyYielded == pdFALSE) {
        portYIELD_WITHIN_API();
    }
    // Back here once a setter met the condition (it handed over the bits of
    // that moment and did the clear), or when the time-out ran out.
    uxReturn = xTaskTakeEventResult();
    if ((uxReturn & kUnblockedBySetterBit) == 0) {
        // The scheduler runs again by now, so the read, the test and the clear need their own
        // protection from other tasks.
        taskENTER_CRITICAL();
        uxReturn = xEventGroup->uxEventBits;
        // The bits may have come just as the time ran out.
        if (prvConditionMet(uxReturn, uxBitsToWaitFor, bAll) && xClearOnExit != pdFALSE) {
            xEventGroup->uxEventBits &= ~uxBitsToWaitFor;
        }
        taskEXIT_CRITICAL();
    }
    return uxReturn & ~kControlBits;
}

// Returns the bits left after the waiters' clears, so bits just set may be missing. If two tasks
// wait for 0x01 with clear on exit, setting 0x01 wakes both with 0x01 and returns 0.
EventBits_t xEventGroupSetBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xEventGroup != nullptr);
    configASSERT((uxBitsToSet & kControlBits) == 0);
    EventBits_t uxReturn;
    vTaskSuspendAll();
    {
        List_t* const pxList = &xEventGroup->xTasksWaitingForBits;
        xEventGroup->uxEventBits |= uxBitsToSet;
        // Every waiter sees the bits as set by this call: the clears that
        // waiters asked for are gathered and done after the pass.
        EventBits_t uxBitsToClear = 0;
        ListItem_t* pxItem = listGET_HEAD_ENTRY(pxList);
        while (pxItem != listGET_END_MARKER(pxList)) {
            // Fetched before the item may leave the list, since removal breaks its link to the
            // next one.
            ListItem_t* const pxNext = listGET_NEXT(pxItem);
            const EventBits_t uxSpec = xTaskGetEventWaitSpec(pxItem);
            const EventBits_t uxWaitFor = uxSpec & ~kControlBits;
            if (prvConditionMet(xEventGroup->uxEventBits, uxWaitFor, (uxSpec & kWaitForAllBitsBit) != 0)) {
                if ((uxSpec & kClearOnExitBit) != 0) {
                    uxBitsToClear |= uxWaitFor;
                }
                vTaskRemoveFromUnorderedEventList(pxItem, xEventGroup->uxEventBits | kUnblockedBySetterBit);
            }
            pxItem = pxNext;
        }
        xEventGroup->uxEventBits &= ~uxBitsToClear;
        uxReturn = xEventGroup->uxEventBits;
    }
    (void)xTaskResumeAll();
    return uxReturn;
}

// Returns the bits from before the clear. Waiters need no look, as clearing bits cannot meet a
// condition.
EventBits_t xEventGroupClearBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToClear)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xEventGroup != nullptr);
    configASSERT((uxBitsToClear & kControlBits) == 0);
    EventBits_t uxReturn;
    taskENTER_CRITICAL();
    uxReturn = xEventGroup->uxEventBits;
    xEventGroup->uxEventBits &= ~uxBitsToClear;
    taskEXIT_CRITICAL();
    return uxReturn;
}

EventBits_t xEventGroupGetBitsFromISR(EventGroupHandle_t xEventGroup)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xEventGroup != nullptr);
    const UBaseType_t uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
    const EventBits_t uxReturn = xEventGroup->uxEventBits;
    portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
    return uxReturn;
}

// The set walks the waiting list, which handlers must not touch, so it is passed on as a pended
// call. The return value concerns that request; the bits may not be set yet.
BaseType_t xEventGroupSetBitsFromISR(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet,
                                     BaseType_t* pxHigherPriorityTaskWoken)
{
    return xTimerPendFunctionCallFromISR(vEventGroupSetBitsCallback, xEventGroup, (uint32_t)uxBitsToSet,
                                         pxHigherPriorityTaskWoken);
}

BaseType_t xEventGroupClearBitsFromISR(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToClear)
{
    return xTimerPendFunctionCallFromISR(vEventGroupClearBitsCallback, xEventGroup, (uint32_t)uxBitsToClear,
                                         nullptr);
}

void vEventGroupSetBitsCallback(void* pvEventGroup, const uint32_t ulBitsToSet)
{
    (void)xEventGroupSetBits(static_cast<EventGroupHandle_t>(pvEventGroup), (EventBits_t)ulBitsToSet);
}

void vEventGroupClearBitsCallback(void* pvEventGroup, const uint32_t ulBitsToClear)
{
    (void)xEventGroupClearBits(static_cast<EventGroupHandle_t>(pvEventGroup), (EventBits_t)ulBitsToClear);
}

}  // extern "C"
