// Queues, and the semaphores and mutexes built on them.
//
// Every operation runs inside one critical section: the check of the queue,
// the copy, the wake of a waiting task and, when the caller must wait, its
// placement on the waiting list. The yield that a wait needs is asked for
// inside the section and taken when it ends, so no handler can change the
// queue between the check and the block. The waiting lists are short (a few
// tasks in this system), which keeps the sections short.
#include <string.h>

#include "FreeRTOS.h"
#include "kernel_internal.h"
#include "queue.h"

struct QueueDefinition {
    uint8_t* pucStorage;  // uxLength items of uxItemSize bytes; NULL for size 0
    UBaseType_t uxReadIndex;  // slot of the oldest item
    volatile UBaseType_t uxMessagesWaiting;
    UBaseType_t uxLength;
    UBaseType_t uxItemSize;
    uint8_t ucQueueType;
    List_t xTasksWaitingToSend;     // priority order
    List_t xTasksWaitingToReceive;  // priority order
    TaskHandle_t xMutexHolder;      // mutexes only
    UBaseType_t uxRecursiveCallCount;
};
typedef struct QueueDefinition Queue_t;

static bool prvIsMutex(const Queue_t* pxQueue)
{
    return pxQueue->ucQueueType == queueQUEUE_TYPE_MUTEX || pxQueue->ucQueueType == queueQUEUE_TYPE_RECURSIVE_MUTEX;
}

static uint8_t* prvSlot(const Queue_t* pxQueue, UBaseType_t uxIndex)
{
    return pxQueue->pucStorage + (size_t)(uxIndex % pxQueue->uxLength) * pxQueue->uxItemSize;
}

// Stores one item (inside the critical section). For a mutex this is the
// give: the holder lets go and gets its own priority back; pdTRUE then means
// a yield is due.
static BaseType_t prvCopyDataToQueue(Queue_t* pxQueue, const void* pvItemToQueue, BaseType_t xPosition)
{
    BaseType_t xYieldRequired = pdFALSE;
    UBaseType_t uxCount = pxQueue->uxMessagesWaiting;
    if (pxQueue->uxItemSize == 0) {
        if (prvIsMutex(pxQueue)) {
            xYieldRequired = xTaskPriorityDisinherit(pxQueue->xMutexHolder);
            pxQueue->xMutexHolder = nullptr;
        }
    } else if (xPosition == queueSEND_TO_FRONT) {
        pxQueue->uxReadIndex = (pxQueue->uxReadIndex + pxQueue->uxLength - 1) % pxQueue->uxLength;
        memcpy(prvSlot(pxQueue, pxQueue->uxReadIndex), pvItemToQueue, pxQueue->uxItemSize);
    } else {
        if (xPosition == queueOVERWRITE && uxCount > 0) {
            // Length 1: the one item is replaced, the count stays.
            uxCount--;
        }
        memcpy(prvSlot(pxQueue, pxQueue->uxReadIndex + uxCount), pvItemToQueue, pxQueue->uxItemSize);
    }
    pxQueue->uxMessagesWaiting = uxCount + 1;
    return xYieldRequired;
}

static void prvCopyDataFromQueue(const Queue_t* pxQueue, void* pvBuffer)
{
    if (pxQueue->uxItemSize != 0 && pvBuffer != nullptr) {
        memcpy(pvBuffer, prvSlot(pxQueue, pxQueue->uxReadIndex), pxQueue->uxItemSize);
    }
}

static void prvRemoveOldest(Queue_t* pxQueue)
{
    if (pxQueue->uxItemSize != 0) {
        pxQueue->uxReadIndex = (pxQueue->uxReadIndex + 1) % pxQueue->uxLength;
    }
    pxQueue->uxMessagesWaiting = pxQueue->uxMessagesWaiting - 1;
}

// Wakes the first task of a waiting list, if any; pdTRUE when it is more
// urgent than the running task.
static BaseType_t prvWakeOne(List_t* pxList)
{
    if (listLIST_IS_EMPTY(pxList) != pdFALSE) {
        return pdFALSE;
    }
    return xTaskRemoveFromEventList(pxList);
}

// One step of a blocking call that found the queue unusable (inside the
// critical section): pdFALSE when the caller must give up now (no wait
// asked for, or its time-out has passed); otherwise the task is queued on
// pxWaitList and the yield is pended, to be taken when the caller leaves the
// critical section. The caller then loops and tries again.
static BaseType_t prvPrepareToWait(List_t* pxWaitList, TickType_t* pxTicksToWait, TimeOut_t* pxTimeOut,
                                   BaseType_t* pxEntryTimeSet)
{
    if (*pxTicksToWait == (TickType_t)0) {
        return pdFALSE;
    }
    if (*pxEntryTimeSet == pdFALSE) {
        vTaskInternalSetTimeOutState(pxTimeOut);
        *pxEntryTimeSet = pdTRUE;
    } else if (xTaskCheckForTimeOut(pxTimeOut, pxTicksToWait) != pdFALSE) {
        return pdFALSE;
    }
    vTaskPlaceOnEventList(pxWaitList, *pxTicksToWait);
    portYIELD_WITHIN_API();
    return pdTRUE;
}

static void prvInitialiseQueue(Queue_t* pxQueue, BaseType_t xNewQueue)
{
    pxQueue->uxMessagesWaiting = 0;
    pxQueue->uxReadIndex = 0;
    if (xNewQueue != pdFALSE) {
        vListInitialise(&pxQueue->xTasksWaitingToSend);
        vListInitialise(&pxQueue->xTasksWaitingToReceive);
    }
}

extern "C" {

QueueHandle_t xQueueGenericCreate(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                  const uint8_t ucQueueType)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(uxQueueLength > (UBaseType_t)0);
    if (uxQueueLength == 0) {
        return nullptr;
    }
    // Refuse sizes whose product or sum would wrap.
    if (uxItemSize != 0 && uxQueueLength > (SIZE_MAX - sizeof(Queue_t)) / uxItemSize) {
        return nullptr;
    }
    const size_t xStorageBytes = (size_t)uxQueueLength * (size_t)uxItemSize;
    Queue_t* const pxQueue = static_cast<Queue_t*>(pvPortMalloc(sizeof(Queue_t) + xStorageBytes));
    if (pxQueue == nullptr) {
        return nullptr;
    }
    memset(static_cast<void*>(pxQueue), 0, sizeof(Queue_t));
    pxQueue->pucStorage = uxItemSize != 0 ? reinterpret_cast<uint8_t*>(pxQueue + 1) : nullptr;
    pxQueue->uxLength = uxQueueLength;
    pxQueue->uxItemSize = uxItemSize;
    pxQueue->ucQueueType = ucQueueType;
    prvInitialiseQueue(pxQueue, pdTRUE);
    return pxQueue;
}

void vQueueDelete(QueueHandle_t xQueue)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    configASSERT(listLIST_IS_EMPTY(&xQueue->xTasksWaitingToSend) != pdFALSE);
    configASSERT(listLIST_IS_EMPTY(&xQueue->xTasksWaitingToReceive) != pdFALSE);
    vPortFree(xQueue);
}

BaseType_t xQueueGenericReset(QueueHandle_t xQueue, BaseType_t xNewQueue)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    taskENTER_CRITICAL();
    prvInitialiseQueue(xQueue, xNewQueue);
    if (xNewQueue == pdFALSE && prvWakeOne(&xQueue->xTasksWaitingToSend) != pdFALSE) {
        portYIELD_WITHIN_API();
    }
    taskEXIT_CRITICAL();
    return pdPASS;
}

BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void* const pvItemToQueue, TickType_t xTicksToWait,
                             const BaseType_t xCopyPosition)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    configASSERT(!(pvItemToQueue == nullptr && xQueue->uxItemSize != 0));
    configASSERT(!(xCopyPosition == queueOVERWRITE && xQueue->uxLength != 1));
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
    TimeOut_t xTimeOut;
    BaseType_t xEntryTimeSet = pdFALSE;
    // A pass that decides to wait leaves the section at its end, and the
    // switch it pended runs there.
    for (;;) {
        const KernelCritical critical;
        if (xQueue->uxMessagesWaiting < xQueue->uxLength || xCopyPosition == queueOVERWRITE) {
            BaseType_t xYield = prvCopyDataToQueue(xQueue, pvItemToQueue, xCopyPosition);
            if (prvWakeOne(&xQueue->xTasksWaitingToReceive) != pdFALSE) {
                xYield = pdTRUE;
            }
            if (xYield != pdFALSE) {
                portYIELD_WITHIN_API();
            }
            return pdPASS;
        }
        if (prvPrepareToWait(&xQueue->xTasksWaitingToSend, &xTicksToWait, &xTimeOut, &xEntryTimeSet) == pdFALSE) {
            return errQUEUE_FULL;
        }
    }
}

// Receive and peek share everything but whether the item leaves the queue.
static BaseType_t prvReceive(Queue_t* pxQueue, void* pvBuffer, TickType_t xTicksToWait, bool bPeek)
{
    configASSERT(pxQueue != nullptr);
    configASSERT(!(pvBuffer == nullptr && pxQueue->uxItemSize != 0));
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
    TimeOut_t xTimeOut;
    BaseType_t xEntryTimeSet = pdFALSE;
    for (;;) {
        const KernelCritical critical;
        if (pxQueue->uxMessagesWaiting > (UBaseType_t)0) {
            prvCopyDataFromQueue(pxQueue, pvBuffer);
            // A peek leaves the item for the next receiver in line; a receive
            // makes room for a sender in line.
            List_t* const pxToWake = bPeek ? &pxQueue->xTasksWaitingToReceive : &pxQueue->xTasksWaitingToSend;
            if (!bPeek) {
                prvRemoveOldest(pxQueue);
            }
            if (prvWakeOne(pxToWake) != pdFALSE) {
                portYIELD_WITHIN_API();
            }
            return pdPASS;
        }
        if (prvPrepareToWait(&pxQueue->xTasksWaitingToReceive, &xTicksToWait, &xTimeOut, &xEntryTimeSet) == pdFALSE) {
            return errQUEUE_EMPTY;
        }
    }
}

BaseType_t xQueueReceive(QueueHandle_t xQueue, void* const pvBuffer, TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    return prvReceive(xQueue, pvBuffer, xTicksToWait, false);
}

BaseType_t xQueuePeek(QueueHandle_t xQueue, void* const pvBuffer, TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    return prvReceive(xQueue, pvBuffer, xTicksToWait, true);
}

BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    configASSERT(xQueue->uxItemSize == 0);
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
    TimeOut_t xTimeOut;
    BaseType_t xEntryTimeSet = pdFALSE;
    BaseType_t xInheritanceOccurred = pdFALSE;
    for (;;) {
        const KernelCritical critical;
        if (xQueue->uxMessagesWaiting > (UBaseType_t)0) {
            prvRemoveOldest(xQueue);
            if (prvIsMutex(xQueue)) {
                xQueue->xMutexHolder = pvTaskIncrementMutexHeldCount();
            }
            if (prvWakeOne(&xQueue->xTasksWaitingToSend) != pdFALSE) {
                portYIELD_WITHIN_API();
            }
            return pdPASS;
        }
        const BaseType_t xWillWait =
            prvPrepareToWait(&xQueue->xTasksWaitingToReceive, &xTicksToWait, &xTimeOut, &xEntryTimeSet);
        if (xWillWait == pdFALSE) {
            if (xInheritanceOccurred != pdFALSE) {
                // Giving up: the holder keeps only what the remaining waiters lend.
                vTaskPriorityDisinheritAfterTimeout(xQueue->xMutexHolder,
                                                    uxTaskPriorityOfFirstWaiter(&xQueue->xTasksWaitingToReceive));
            }
            return errQUEUE_EMPTY;
        }
        // A task that waits for a held mutex lends the holder its priority, so
        // that tasks of middle priority cannot keep a less urgent holder from
        // finishing and giving the mutex back.
        if (prvIsMutex(xQueue) && xTaskPriorityInherit(xQueue->xMutexHolder) != pdFALSE) {
            xInheritanceOccurred = pdTRUE;
        }
    }
}

BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void* const pvItemToQueue,
                                    BaseType_t* const pxHigherPriorityTaskWoken, const BaseType_t xCopyPosition)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    configASSERT(!(pvItemToQueue == nullptr && xQueue->uxItemSize != 0));
    configASSERT(!(xCopyPosition == queueOVERWRITE && xQueue->uxLength != 1));
    // A mutex has a task as holder: never given from a handler.
    configASSERT(!prvIsMutex(xQueue));
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    BaseType_t xReturn = errQUEUE_FULL;
    const UBaseType_t uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
    if (xQueue->uxMessagesWaiting < xQueue->uxLength || xCopyPosition == queueOVERWRITE) {
        (void)prvCopyDataToQueue(xQueue, pvItemToQueue, xCopyPosition);
        if (prvWakeOne(&xQueue->xTasksWaitingToReceive) != pdFALSE && pxHigherPriorityTaskWoken != nullptr) {
            *pxHigherPriorityTaskWoken = pdTRUE;
        }
        xReturn = pdPASS;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
    return xReturn;
}

BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue, BaseType_t* const pxHigherPriorityTaskWoken)
{
    configASSERT(xQueue != nullptr);
    configASSERT(xQueue->uxItemSize == 0);
    return xQueueGenericSendFromISR(xQueue, nullptr, pxHigherPriorityTaskWoken, queueSEND_TO_BACK);
}

BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void* const pvBuffer, BaseType_t* const pxHigherPriorityTaskWoken)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    configASSERT(!(pvBuffer == nullptr && xQueue->uxItemSize != 0));
    configASSERT(!prvIsMutex(xQueue));
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    BaseType_t xReturn = pdFAIL;
    const UBaseType_t uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
    if (xQueue->uxMessagesWaiting > (UBaseType_t)0) {
        prvCopyDataFromQueue(xQueue, pvBuffer);
        prvRemoveOldest(xQueue);
        if (prvWakeOne(&xQueue->xTasksWaitingToSend) != pdFALSE && pxHigherPriorityTaskWoken != nullptr) {
            *pxHigherPriorityTaskWoken = pdTRUE;
        }
        xReturn = pdPASS;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
    return xReturn;
}

BaseType_t xQueuePeekFromISR(QueueHandle_t xQueue, void* const pvBuffer)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    configASSERT(pvBuffer != nullptr && xQueue->uxItemSize != 0);
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    BaseType_t xReturn = pdFAIL;
    const UBaseType_t uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
    if (xQueue->uxMessagesWaiting > (UBaseType_t)0) {
        prvCopyDataFromQueue(xQueue, pvBuffer);
        xReturn = pdPASS;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
    return xReturn;
}

UBaseType_t uxQueueMessagesWaiting(const QueueHandle_t xQueue)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    return xQueue->uxMessagesWaiting;  // one aligned word
}

UBaseType_t uxQueueSpacesAvailable(const QueueHandle_t xQueue)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xQueue != nullptr);
    UBaseType_t uxReturn;
    taskENTER_CRITICAL();
    uxReturn = xQueue->uxLength - xQueue->uxMessagesWaiting;
    taskEXIT_CRITICAL();
    return uxReturn;
}

UBaseType_t uxQueueMessagesWaitingFromISR(const QueueHandle_t xQueue)
{
    configASSERT(xQueue != nullptr);
    return xQueue->uxMessagesWaiting;
}

BaseType_t xQueueIsQueueEmptyFromISR(const QueueHandle_t xQueue)
{
    configASSERT(xQueue != nullptr);
    return xQueue->uxMessagesWaiting == 0 ? pdTRUE : pdFALSE;
}

BaseType_t xQueueIsQueueFullFromISR(const QueueHandle_t xQueue)
{
    configASSERT(xQueue != nullptr);
    return xQueue->uxMessagesWaiting == xQueue->uxLength ? pdTRUE : pdFALSE;
}

QueueHandle_t xQueueCreateMutex(const uint8_t ucQueueType)
{
    Queue_t* const pxQueue = xQueueGenericCreate(1, 0, ucQueueType);
    if (pxQueue != nullptr) {
        pxQueue->uxMessagesWaiting = 1;  // available, no holder
    }
    return pxQueue;
}

QueueHandle_t xQueueCreateCountingSemaphore(const UBaseType_t uxMaxCount, const UBaseType_t uxInitialCount)
{
    configASSERT(uxMaxCount != 0);
    configASSERT(uxInitialCount <= uxMaxCount);
    if (uxMaxCount == 0 || uxInitialCount > uxMaxCount) {
        return nullptr;
    }
    Queue_t* const pxQueue = xQueueGenericCreate(uxMaxCount, 0, queueQUEUE_TYPE_COUNTING_SEMAPHORE);
    if (pxQueue != nullptr) {
        pxQueue->uxMessagesWaiting = uxInitialCount;
    }
    return pxQueue;
}

BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex, TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xMutex != nullptr && xMutex->ucQueueType == queueQUEUE_TYPE_RECURSIVE_MUTEX);
    // Only the holder itself can see itself as holder, so no lock is needed.
    if (xMutex->xMutexHolder == xTaskGetCurrentTaskHandle()) {
        xMutex->uxRecursiveCallCount++;
        return pdPASS;
    }
    const BaseType_t xReturn = xQueueSemaphoreTake(xMutex, xTicksToWait);
    if (xReturn != pdFAIL) {
        xMutex->uxRecursiveCallCount++;
    }
    return xReturn;
}

BaseType_t xQueueGiveMutexRecursive(QueueHandle_t xMutex)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xMutex != nullptr && xMutex->ucQueueType == queueQUEUE_TYPE_RECURSIVE_MUTEX);
    if (xMutex->xMutexHolder != xTaskGetCurrentTaskHandle()) {
        return pdFAIL;
    }
    xMutex->uxRecursiveCallCount--;
    if (xMutex->uxRecursiveCallCount == 0) {
        (void)xQueueGenericSend(xMutex, nullptr, 0, queueSEND_TO_BACK);
    }
    return pdPASS;
}

TaskHandle_t xQueueGetMutexHolder(QueueHandle_t xSemaphore)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xSemaphore != nullptr);
    TaskHandle_t xReturn = nullptr;
    taskENTER_CRITICAL();
    if (prvIsMutex(xSemaphore)) {
        xReturn = xSemaphore->xMutexHolder;
    }
    taskEXIT_CRITICAL();
    return xReturn;
}

TaskHandle_t xQueueGetMutexHolderFromISR(QueueHandle_t xSemaphore)
{
    configASSERT(xSemaphore != nullptr);
    return prvIsMutex(xSemaphore) ? xSemaphore->xMutexHolder : nullptr;
}

void vQueueWaitForMessageRestricted(QueueHandle_t xQueue, TickType_t xTicksToWait, const BaseType_t xWaitIndefinitely)
{
    taskENTER_CRITICAL();
    if (xQueue->uxMessagesWaiting == (UBaseType_t)0) {
        vTaskPlaceOnEventListRestricted(&xQueue->xTasksWaitingToReceive, xTicksToWait, xWaitIndefinitely);
    }
    taskEXIT_CRITICAL();
}

}  // extern "C"
