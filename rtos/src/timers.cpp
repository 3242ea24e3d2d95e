// Software timers and the timer service task.
//
// Active timers sit in a list ordered by expiry tick. Like the delayed task
// lists there are two: an expiry beyond the next wrap of the tick count goes
// to the overflow list, and the lists swap when the service task sees the
// count wrap.
#include "FreeRTOS.h"
#include "kernel_internal.h"
#include "queue.h"
#include "timers.h"

#if configUSE_TIMERS == 1

namespace {

constexpr uint8_t kStatusActive = 0x01;
constexpr uint8_t kStatusAutoReload = 0x04;

struct TimerParameter_t {
    TickType_t xMessageValue;  // command time, or the new period
    struct tmrTimerControl* pxTimer;
};

struct CallbackParameters_t {
    PendedFunction_t pxCallbackFunction;
    void* pvParameter1;
    uint32_t ulParameter2;
};

struct DaemonTaskMessage_t {
    BaseType_t xMessageID;  // a tmrCOMMAND_ value; negative: a pended function
    union {
        TimerParameter_t xTimerParameters;
        CallbackParameters_t xCallbackParameters;
    } u;
};

}  // namespace

struct tmrTimerControl {
    const char* pcTimerName;
    ListItem_t xTimerListItem;  // value: the expiry tick
    TickType_t xTimerPeriodInTicks;
    void* pvTimerID;
    TimerCallbackFunction_t pxCallbackFunction;
    uint8_t ucStatus;
};
typedef struct tmrTimerControl Timer_t;

static List_t xActiveTimerList1;
static List_t xActiveTimerList2;
static List_t* pxCurrentTimerList;
static List_t* pxOverflowTimerList;
static QueueHandle_t xTimerQueue = nullptr;
static TaskHandle_t xTimerTaskHandle = nullptr;

// The queue and the lists come into being with the first timer or with the
// start of the scheduler, whichever is first.
static void prvCheckForValidListAndQueue(void)
{
    taskENTER_CRITICAL();
    if (xTimerQueue == nullptr) {
        vListInitialise(&xActiveTimerList1);
        vListInitialise(&xActiveTimerList2);
        pxCurrentTimerList = &xActiveTimerList1;
        pxOverflowTimerList = &xActiveTimerList2;
        xTimerQueue = xQueueCreate((UBaseType_t)configTIMER_QUEUE_LENGTH, sizeof(DaemonTaskMessage_t));
    }
    taskEXIT_CRITICAL();
}

// Queues the timer for expiry at xNextExpiryTime. pdTRUE when that time has
// already passed (the caller runs it at once) - deciding this takes the time
// the command was given, since the tick count may have wrapped in between.
static BaseType_t prvInsertTimerInActiveList(Timer_t* pxTimer, TickType_t xNextExpiryTime, TickType_t xTimeNow,
                                             TickType_t xCommandTime)
{
    listSET_LIST_ITEM_VALUE(&pxTimer->xTimerListItem, xNextExpiryTime);
    listSET_LIST_ITEM_OWNER(&pxTimer->xTimerListItem, pxTimer);
    if (xNextExpiryTime <= xTimeNow) {
        if ((TickType_t)(xTimeNow - xCommandTime) >= pxTimer->xTimerPeriodInTicks) {
            return pdTRUE;  // a whole period has gone by since the command
        }
        vListInsert(pxOverflowTimerList, &pxTimer->xTimerListItem);  // the expiry wrapped
    } else if (xTimeNow < xCommandTime && xNextExpiryTime >= xCommandTime) {
        return pdTRUE;  // the count wrapped since the command, the expiry did not
    } else {
        vListInsert(pxCurrentTimerList, &pxTimer->xTimerListItem);
    }
    return pdFALSE;
}

// Restarts an auto-reload timer that expired at xExpiredTime; each further
// period already gone calls the callback once more (the catch-up).
static void prvReloadTimer(Timer_t* pxTimer, TickType_t xExpiredTime, TickType_t xTimeNow)
{
    while (prvInsertTimerInActiveList(pxTimer, xExpiredTime + pxTimer->xTimerPeriodInTicks, xTimeNow, xExpiredTime) !=
           pdFALSE) {
        xExpiredTime += pxTimer->xTimerPeriodInTicks;
        pxTimer->pxCallbackFunction(pxTimer);
    }
}

static void prvProcessExpiredTimer(TickType_t xNextExpireTime, TickType_t xTimeNow)
{
    Timer_t* const pxTimer = static_cast<Timer_t*>(listGET_OWNER_OF_HEAD_ENTRY(pxCurrentTimerList));
    (void)uxListRemove(&pxTimer->xTimerListItem);
    if ((pxTimer->ucStatus & kStatusAutoReload) != 0) {
        prvReloadTimer(pxTimer, xNextExpireTime, xTimeNow);
    } else {
        pxTimer->ucStatus &= (uint8_t)~kStatusActive;
    }
    pxTimer->pxCallbackFunction(pxTimer);
}

static void prvSwitchTimerLists(void)
{
    // Whatever is left in the current list expired before the wrap.
    while (listLIST_IS_EMPTY(pxCurrentTimerList) == pdFALSE) {
        prvProcessExpiredTimer(listGET_ITEM_VALUE_OF_HEAD_ENTRY(pxCurrentTimerList), portMAX_DELAY);
    }
    List_t* const pxTemp = pxCurrentTimerList;
    pxCurrentTimerList = pxOverflowTimerList;
    pxOverflowTimerList = pxTemp;
}

// The tick count now; swaps the lists (and says so) when it wrapped since the
// previous sample.
static TickType_t prvSampleTimeNow(BaseType_t* pxTimerListsWereSwitched)
{
    static TickType_t xLastTime = 0;
    const TickType_t xTimeNow = xTaskGetTickCount();
    if (xTimeNow < xLastTime) {
        prvSwitchTimerLists();
        *pxTimerListsWereSwitched = pdTRUE;
    } else {
        *pxTimerListsWereSwitched = pdFALSE;
    }
    xLastTime = xTimeNow;
    return xTimeNow;
}

static TickType_t prvGetNextExpireTime(BaseType_t* pxListWasEmpty)
{
    *pxListWasEmpty = listLIST_IS_EMPTY(pxCurrentTimerList);
    // With no timer before the wrap, wake at the wrap (tick 0) to swap lists.
    return *pxListWasEmpty == pdFALSE ? listGET_ITEM_VALUE_OF_HEAD_ENTRY(pxCurrentTimerList) : (TickType_t)0;
}

static void prvProcessTimerOrBlockTask(TickType_t xNextExpireTime, BaseType_t xListWasEmpty)
{
    BaseType_t xTimerListsWereSwitched;
    // With the scheduler suspended the tick count cannot move on between the
    // sample and the block, so the wait below ends exactly at the expiry.
    vTaskSuspendAll();
    const TickType_t xTimeNow = prvSampleTimeNow(&xTimerListsWereSwitched);
    if (xTimerListsWereSwitched != pdFALSE) {
        (void)xTaskResumeAll();
        return;
    }
    if (xListWasEmpty == pdFALSE && xNextExpireTime <= xTimeNow) {
        (void)xTaskResumeAll();
        prvProcessExpiredTimer(xNextExpireTime, xTimeNow);
        return;
    }
    if (xListWasEmpty != pdFALSE) {
        // Nothing before the wrap: wait for it only if something lies beyond.
        xListWasEmpty = listLIST_IS_EMPTY(pxOverflowTimerList);
    }
    vQueueWaitForMessageRestricted(xTimerQueue, xNextExpireTime - xTimeNow, xListWasEmpty);
    if (xTaskResumeAll() == pdFALSE) {
        portYIELD_WITHIN_API();
    }
}

static void prvProcessReceivedCommands(void)
{
    DaemonTaskMessage_t xMessage;
    while (xQueueReceive(xTimerQueue, &xMessage, 0) != errQUEUE_EMPTY) {
        if (xMessage.xMessageID < (BaseType_t)0) {
            const CallbackParameters_t& xCall = xMessage.u.xCallbackParameters;
            configASSERT(xCall.pxCallbackFunction != nullptr);
            xCall.pxCallbackFunction(xCall.pvParameter1, xCall.ulParameter2);
            continue;
        }
        Timer_t* const pxTimer = xMessage.u.xTimerParameters.pxTimer;
        if (listLIST_ITEM_CONTAINER(&pxTimer->xTimerListItem) != nullptr) {
            (void)uxListRemove(&pxTimer->xTimerListItem);
        }
        BaseType_t xTimerListsWereSwitched;
        const TickType_t xTimeNow = prvSampleTimeNow(&xTimerListsWereSwitched);
        switch (xMessage.xMessageID) {
            case tmrCOMMAND_START:
            case tmrCOMMAND_START_FROM_ISR:
            case tmrCOMMAND_RESET:
            case tmrCOMMAND_RESET_FROM_ISR: {
                const TickType_t xCommandTime = xMessage.u.xTimerParameters.xMessageValue;
                pxTimer->ucStatus |= kStatusActive;
                if (prvInsertTimerInActiveList(pxTimer, xCommandTime + pxTimer->xTimerPeriodInTicks, xTimeNow,
                                               xCommandTime) != pdFALSE) {
                    // Expired while the command waited in the queue.
                    if ((pxTimer->ucStatus & kStatusAutoReload) != 0) {
                        prvReloadTimer(pxTimer, xCommandTime + pxTimer->xTimerPeriodInTicks, xTimeNow);
                    } else {
                        pxTimer->ucStatus &= (uint8_t)~kStatusActive;
                    }
                    pxTimer->pxCallbackFunction(pxTimer);
                }
                break;
            }
            case tmrCOMMAND_STOP:
            case tmrCOMMAND_STOP_FROM_ISR:
                pxTimer->ucStatus &= (uint8_t)~kStatusActive;
                break;
            case tmrCOMMAND_CHANGE_PERIOD:
            case tmrCOMMAND_CHANGE_PERIOD_FROM_ISR:
                pxTimer->ucStatus |= kStatusActive;
                pxTimer->xTimerPeriodInTicks = xMessage.u.xTimerParameters.xMessageValue;
                configASSERT(pxTimer->xTimerPeriodInTicks > 0);
                // The new period counts from now: the expiry is in the future.
                (void)prvInsertTimerInActiveList(pxTimer, xTimeNow + pxTimer->xTimerPeriodInTicks, xTimeNow, xTimeNow);
                break;
            case tmrCOMMAND_DELETE:
                vPortFree(pxTimer);
                break;
            default:
                break;
        }
    }
}

static portTASK_FUNCTION(prvTimerTask, pvParameters)
{
    (void)pvParameters;
    for (;;) {
        BaseType_t xListWasEmpty;
        const TickType_t xNextExpireTime = prvGetNextExpireTime(&xListWasEmpty);
        prvProcessTimerOrBlockTask(xNextExpireTime, xListWasEmpty);
        prvProcessReceivedCommands();
    }
}

extern "C" {

void vTimerEndScheduler(void)
{
    // The timers of the run are forgotten with its command queue; the task
    // goes with every other task.
    if (xTimerQueue != nullptr) {
        vQueueDelete(xTimerQueue);
        xTimerQueue = nullptr;
    }
    xTimerTaskHandle = nullptr;
}

BaseType_t xTimerCreateTimerTask(void)
{
    prvCheckForValidListAndQueue();
    BaseType_t xReturn = pdFAIL;
    if (xTimerQueue != nullptr) {
        xReturn = xTaskCreate(prvTimerTask, "Tmr Svc", configTIMER_TASK_STACK_DEPTH, nullptr,
                              configTIMER_TASK_PRIORITY, &xTimerTaskHandle);
    }
    configASSERT(xReturn != pdFAIL);
    return xReturn;
}

TimerHandle_t xTimerCreate(const char* const pcTimerName, const TickType_t xTimerPeriodInTicks,
                           const BaseType_t xAutoReload, void* const pvTimerID,
                           TimerCallbackFunction_t pxCallbackFunction)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimerPeriodInTicks > 0);
    configASSERT(pxCallbackFunction != nullptr);
    Timer_t* const pxNewTimer = static_cast<Timer_t*>(pvPortMalloc(sizeof(Timer_t)));
    if (pxNewTimer == nullptr) {
        return nullptr;
    }
    prvCheckForValidListAndQueue();
    pxNewTimer->pcTimerName = pcTimerName;
    pxNewTimer->xTimerPeriodInTicks = xTimerPeriodInTicks;
    pxNewTimer->pvTimerID = pvTimerID;
    pxNewTimer->pxCallbackFunction = pxCallbackFunction;
    pxNewTimer->ucStatus = xAutoReload != pdFALSE ? kStatusAutoReload : 0;
    vListInitialiseItem(&pxNewTimer->xTimerListItem);
    listSET_LIST_ITEM_OWNER(&pxNewTimer->xTimerListItem, pxNewTimer);
    return pxNewTimer;
}

BaseType_t xTimerGenericCommand(TimerHandle_t xTimer, const BaseType_t xCommandID, const TickType_t xOptionalValue,
                                BaseType_t* const pxHigherPriorityTaskWoken, const TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimer != nullptr);
    if (xTimerQueue == nullptr) {
        return pdFAIL;
    }
    DaemonTaskMessage_t xMessage;
    xMessage.xMessageID = xCommandID;
    xMessage.u.xTimerParameters.xMessageValue = xOptionalValue;
    xMessage.u.xTimerParameters.pxTimer = xTimer;
    if (xCommandID >= tmrFIRST_FROM_ISR_COMMAND) {
        return xQueueSendToBackFromISR(xTimerQueue, &xMessage, pxHigherPriorityTaskWoken);
    }
    // Before the scheduler runs nobody could wake a waiting sender.
    const TickType_t xWait = xTaskGetSchedulerState() == taskSCHEDULER_RUNNING ? xTicksToWait : 0;
    return xQueueSendToBack(xTimerQueue, &xMessage, xWait);
}

BaseType_t xTimerIsTimerActive(TimerHandle_t xTimer)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimer != nullptr);
    BaseType_t xReturn;
    taskENTER_CRITICAL();
    xReturn = (xTimer->ucStatus & kStatusActive) != 0 ? pdTRUE : pdFALSE;
    taskEXIT_CRITICAL();
    return xReturn;
}

void* pvTimerGetTimerID(const TimerHandle_t xTimer)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimer != nullptr);
    void* pvReturn;
    taskENTER_CRITICAL();
    pvReturn = xTimer->pvTimerID;
    taskEXIT_CRITICAL();
    return pvReturn;
}

void vTimerSetTimerID(TimerHandle_t xTimer, void* pvNewID)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimer != nullptr);
    taskENTER_CRITICAL();
    xTimer->pvTimerID = pvNewID;
    taskEXIT_CRITICAL();
}

const char* pcTimerGetName(TimerHandle_t xTimer)
{
    configASSERT(xTimer != nullptr);
    return xTimer->pcTimerName;
}

TickType_t xTimerGetPeriod(TimerHandle_t xTimer)
{
    configASSERT(xTimer != nullptr);
    return xTimer->xTimerPeriodInTicks;
}

TickType_t xTimerGetExpiryTime(TimerHandle_t xTimer)
{
    configASSERT(xTimer != nullptr);
    return listGET_LIST_ITEM_VALUE(&xTimer->xTimerListItem);
}

void vTimerSetReloadMode(TimerHandle_t xTimer, const BaseType_t xAutoReload)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimer != nullptr);
    taskENTER_CRITICAL();
    if (xAutoReload != pdFALSE) {
        xTimer->ucStatus |= kStatusAutoReload;
    } else {
        xTimer->ucStatus &= (uint8_t)~kStatusAutoReload;
    }
    taskEXIT_CRITICAL();
}

BaseType_t xTimerGetReloadMode(TimerHandle_t xTimer)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimer != nullptr);
    BaseType_t xReturn;
    taskENTER_CRITICAL();
    xReturn = (xTimer->ucStatus & kStatusAutoReload) != 0 ? pdTRUE : pdFALSE;
    taskEXIT_CRITICAL();
    return xReturn;
}

UBaseType_t uxTimerGetReloadMode(TimerHandle_t xTimer)
{
    return (UBaseType_t)xTimerGetReloadMode(xTimer);
}

TaskHandle_t xTimerGetTimerDaemonTaskHandle(void)
{
    configASSERT(xTimerTaskHandle != nullptr);
    return xTimerTaskHandle;
}

BaseType_t xTimerPendFunctionCall(PendedFunction_t xFunctionToPend, void* pvParameter1, uint32_t ulParameter2,
                                  TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimerQueue != nullptr);
    DaemonTaskMessage_t xMessage;
    xMessage.xMessageID = tmrCOMMAND_EXECUTE_CALLBACK;
    xMessage.u.xCallbackParameters = CallbackParameters_t{xFunctionToPend, pvParameter1, ulParameter2};
    return xQueueSendToBack(xTimerQueue, &xMessage, xTicksToWait);
}

BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t xFunctionToPend, void* pvParameter1, uint32_t ulParameter2,
                                         BaseType_t* pxHigherPriorityTaskWoken)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTimerQueue != nullptr);
    if (xTimerQueue == nullptr) {
        return pdFAIL;
    }
    DaemonTaskMessage_t xMessage;
    xMessage.xMessageID = tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR;
    xMessage.u.xCallbackParameters = CallbackParameters_t{xFunctionToPend, pvParameter1, ulParameter2};
    return xQueueSendFromISR(xTimerQueue, &xMessage, pxHigherPriorityTaskWoken);
}

}  // extern "C"

#endif /* configUSE_TIMERS == 1 */
