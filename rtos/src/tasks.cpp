// Tasks, the scheduler and task notifications.
//
// State of every task is kept in lists (list.h): one ready list per
// priority, two delayed lists ordered by wake time (the second holds wake
// times that lie beyond the next wrap of the tick count), the suspended list
// (which also holds tasks blocked without time-out), the pending-ready list
// (tasks readied by an interrupt while the scheduler was suspended) and the
// list of self-deleted tasks that the idle task frees.
//
// Locking: lists and the other scheduler state change only inside a critical
// section, or with the scheduler suspended, in which case interrupt handlers
// leave the ready and delayed lists alone (they use the pending-ready list and
// count pended ticks instead).
#include <string.h>

#include "FreeRTOS.h"
#include "kernel_internal.h"
#include "task.h"

namespace {

constexpr uint8_t kStackFillByte = 0xa5;

// Notification slot states.
constexpr uint8_t kNotWaiting = 0;
constexpr uint8_t kWaitingNotification = 1;
constexpr uint8_t kNotificationReceived = 2;

}  // namespace

struct tskTaskControlBlock {
    // First member: the port's context switch keeps the task's saved stack
    // top here (the simulated port: the frame that carries the task's fiber).
    volatile StackType_t* pxTopOfStack;
    ListItem_t xStateListItem;  // ready, delayed, suspended or termination list
    ListItem_t xEventListItem;  // a waiting list, or the pending-ready list
    UBaseType_t uxPriority;     // current, possibly inherited
    StackType_t* pxStack;       // lowest word of the stack
    UBaseType_t uxStackDepth;   // words
    char pcTaskName[configMAX_TASK_NAME_LEN];
    UBaseType_t uxBasePriority;  // own priority, without inheritance
    UBaseType_t uxMutexesHeld;
    TickType_t xEventWaitSpec;  // event group: bits and flags waited for
    TickType_t xEventResult;    // event group: what the setter handed over
    volatile uint32_t ulNotifiedValue[configTASK_NOTIFICATION_ARRAY_ENTRIES];
    volatile uint8_t ucNotifyState[configTASK_NOTIFICATION_ARRAY_ENTRIES];
};
typedef struct tskTaskControlBlock TCB_t;

extern "C" {
TaskHandle_t volatile pxCurrentTCB = nullptr;
}

static List_t pxReadyTasksLists[configMAX_PRIORITIES];
static List_t xDelayedTaskList1;
static List_t xDelayedTaskList2;
static List_t* volatile pxDelayedTaskList;
static List_t* volatile pxOverflowDelayedTaskList;
static List_t xPendingReadyList;
static List_t xTasksWaitingTermination;
static List_t xSuspendedTaskList;

static volatile UBaseType_t uxDeletedTasksWaitingCleanUp = 0;
static volatile UBaseType_t uxCurrentNumberOfTasks = 0;
static volatile TickType_t xTickCount = (TickType_t)configINITIAL_TICK_COUNT;
// Bit p is set while the ready list of priority p is not empty.
static volatile UBaseType_t uxReadyPriorities = 0;
static volatile BaseType_t xSchedulerRunning = pdFALSE;
static volatile TickType_t xPendedTicks = 0;
static volatile BaseType_t xYieldPending = pdFALSE;
static volatile BaseType_t xNumOfOverflows = 0;
static volatile TickType_t xNextTaskUnblockTime = portMAX_DELAY;
static TaskHandle_t xIdleTaskHandle = nullptr;
// Nesting count of vTaskSuspendAll; the scheduler runs only at 0.
static volatile UBaseType_t uxSchedulerSuspended = 0;

// ---- small helpers ---------------------------------------------------------------------

static TCB_t* prvGetTCBFromHandle(TaskHandle_t xTask)
{
    return xTask == nullptr ? pxCurrentTCB : xTask;
}

// Event lists are ordered by this value, most urgent task first.
static TickType_t prvEventItemValue(UBaseType_t uxPriority)
{
    return (TickType_t)configMAX_PRIORITIES - (TickType_t)uxPriority;
}

static void prvAddTaskToReadyList(TCB_t* pxTCB)
{
    uxReadyPriorities = uxReadyPriorities | (1UL << pxTCB->uxPriority);
    vListInsertEnd(&pxReadyTasksLists[pxTCB->uxPriority], &pxTCB->xStateListItem);
}

// Takes the task off whatever state list holds it, keeping the ready bitmap
// true when that was the last task of its ready list.
static void prvRemoveFromStateList(TCB_t* pxTCB)
{
    List_t* const pxList = listLIST_ITEM_CONTAINER(&pxTCB->xStateListItem);
    if (pxList == nullptr) {
        return;
    }
    if (uxListRemove(&pxTCB->xStateListItem) == 0 && pxList == &pxReadyTasksLists[pxTCB->uxPriority]) {
        uxReadyPriorities = uxReadyPriorities & ~(1UL << pxTCB->uxPriority);
    }
}

static void prvResetNextTaskUnblockTime(void)
{
    if (listLIST_IS_EMPTY(pxDelayedTaskList) != pdFALSE) {
        xNextTaskUnblockTime = portMAX_DELAY;
    } else {
        xNextTaskUnblockTime = listGET_ITEM_VALUE_OF_HEAD_ENTRY(pxDelayedTaskList);
    }
}

// A yield asked for from kernel code. Inside a critical section it only pends
// PendSV: the switch is taken when the mask drops at the section's exit, after
// the kernel's lists are consistent again, which is what makes a yield inside
// a critical section safe. Before the scheduler runs there is nothing to
// switch to.
static void prvYieldWithinApi(void)
{
    if (xSchedulerRunning != pdFALSE) {
        portYIELD_WITHIN_API();
    }
}

static void prvYieldIfMoreUrgent(const TCB_t* pxTCB)
{
#if configUSE_PREEMPTION == 1
    if (pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
        prvYieldWithinApi();
    }
#else
    (void)pxTCB;
#endif
}

static void prvSelectHighestPriorityTask(void)
{
    configASSERT(uxReadyPriorities != 0);
    const UBaseType_t uxTop = (UBaseType_t)(31 - __builtin_clz((unsigned int)uxReadyPriorities));
    void* pvOwner;
    // Round robin among the tasks of the top priority: the cursor of the list
    // moves on to the task after the one that ran last.
    listGET_OWNER_OF_NEXT_ENTRY(pvOwner, &pxReadyTasksLists[uxTop]);
    pxCurrentTCB = static_cast<TCB_t*>(pvOwner);
}

static void prvInitialiseTaskLists(void)
{
    for (UBaseType_t p = 0; p < (UBaseType_t)configMAX_PRIORITIES; p++) {
        vListInitialise(&pxReadyTasksLists[p]);
    }
    vListInitialise(&xDelayedTaskList1);
    vListInitialise(&xDelayedTaskList2);
    vListInitialise(&xPendingReadyList);
    vListInitialise(&xTasksWaitingTermination);
    vListInitialise(&xSuspendedTaskList);
    pxDelayedTaskList = &xDelayedTaskList1;
    pxOverflowDelayedTaskList = &xDelayedTaskList2;
}

// Blocks the running task for xTicksToWait ticks. With
// xCanBlockIndefinitely, portMAX_DELAY means "without time-out": the task
// goes to the suspended list, where no tick ever looks at it.
static void prvAddCurrentTaskToDelayedList(TickType_t xTicksToWait, BaseType_t xCanBlockIndefinitely)
{
    const TickType_t xConstTickCount = xTickCount;
    TCB_t* const pxTCB = pxCurrentTCB;
    prvRemoveFromStateList(pxTCB);
#if INCLUDE_vTaskSuspend == 1
    if (xTicksToWait == portMAX_DELAY && xCanBlockIndefinitely != pdFALSE) {
        vListInsertEnd(&xSuspendedTaskList, &pxTCB->xStateListItem);
        return;
    }
#else
    (void)xCanBlockIndefinitely;
#endif
    const TickType_t xTimeToWake = xConstTickCount + xTicksToWait;
    listSET_LIST_ITEM_VALUE(&pxTCB->xStateListItem, xTimeToWake);
    if (xTimeToWake < xConstTickCount) {
        // The wake time lies past the next wrap of the tick count: it waits in
        // the overflow list, which becomes the delayed list at the wrap.
        vListInsert(pxOverflowDelayedTaskList, &pxTCB->xStateListItem);
    } else {
        vListInsert(pxDelayedTaskList, &pxTCB->xStateListItem);
        if (xTimeToWake < xNextTaskUnblockTime) {
            xNextTaskUnblockTime = xTimeToWake;
        }
    }
}

static void prvSwitchDelayedLists(void)
{
    // At the wrap every wake time of the old list has been reached.
    configASSERT(listLIST_IS_EMPTY(pxDelayedTaskList) != pdFALSE);
    List_t* const pxTemp = pxDelayedTaskList;
    pxDelayedTaskList = pxOverflowDelayedTaskList;
    pxOverflowDelayedTaskList = pxTemp;
    xNumOfOverflows = xNumOfOverflows + 1;
    prvResetNextTaskUnblockTime();
}

// Moves pxTCB to priority uxNewPriority, keeping its ready list and its place
// in a priority-ordered waiting list right.
static void prvSetTaskPriority(TCB_t* pxTCB, UBaseType_t uxNewPriority)
{
    const bool bReady = listIS_CONTAINED_WITHIN(&pxReadyTasksLists[pxTCB->uxPriority], &pxTCB->xStateListItem);
    if (bReady) {
        prvRemoveFromStateList(pxTCB);
    }
    pxTCB->uxPriority = uxNewPriority;
    listSET_LIST_ITEM_VALUE(&pxTCB->xEventListItem, prvEventItemValue(uxNewPriority));
    List_t* const pxEventList = listLIST_ITEM_CONTAINER(&pxTCB->xEventListItem);
    if (pxEventList != nullptr && pxEventList != &xPendingReadyList) {
        (void)uxListRemove(&pxTCB->xEventListItem);
        vListInsert(pxEventList, &pxTCB->xEventListItem);
    }
    if (bReady) {
        prvAddTaskToReadyList(pxTCB);
    }
}

static BaseType_t prvAnyNotificationWaiting(const TCB_t* pxTCB)
{
    for (UBaseType_t i = 0; i < (UBaseType_t)configTASK_NOTIFICATION_ARRAY_ENTRIES; i++) {
        if (pxTCB->ucNotifyState[i] == kWaitingNotification) {
            return pdTRUE;
        }
    }
    return pdFALSE;
}

static void prvDeleteTCB(TCB_t* pxTCB)
{
    portCLEAN_UP_TCB(pxTCB);
    vPortFree(pxTCB->pxStack);
    vPortFree(pxTCB);
}

// ---- stack measures --------------------------------------------------------------------

static UBaseType_t prvStackUnusedWords(const TCB_t* pxTCB)
{
#ifdef portTASK_STACK_UNUSED_WORDS
    return portTASK_STACK_UNUSED_WORDS((const StackType_t*)pxTCB->pxTopOfStack, pxTCB->pxStack, pxTCB->uxStackDepth);
#else
    // The stack was filled at creation; the bytes never written since, counted
    // from the far end, are the headroom left.
    const uint8_t* const pucStack = reinterpret_cast<const uint8_t*>(pxTCB->pxStack);
    const size_t xBytes = (size_t)pxTCB->uxStackDepth * sizeof(StackType_t);
    size_t xUnused = 0;
    while (xUnused < xBytes && pucStack[xUnused] == kStackFillByte) {
        xUnused++;
    }
    return (UBaseType_t)(xUnused / sizeof(StackType_t));
#endif
}

#if configCHECK_FOR_STACK_OVERFLOW > 0
static void prvCheckForStackOverflow(TCB_t* pxTCB)
{
    // Method 1: the saved context lies beyond the stack's end.
    BaseType_t xOverflow = (pxTCB->pxTopOfStack <= pxTCB->pxStack) ? pdTRUE : pdFALSE;
#if configCHECK_FOR_STACK_OVERFLOW > 1
    // Method 2: the last 16 bytes at the far end are no longer the fill
    // pattern, so the stack reached them at some time.
#ifdef portTASK_STACK_END_TOUCHED
    if (portTASK_STACK_END_TOUCHED((const StackType_t*)pxTCB->pxTopOfStack, pxTCB->pxStack, pxTCB->uxStackDepth)) {
        xOverflow = pdTRUE;
    }
#else
    const uint8_t* const pucEnd = reinterpret_cast<const uint8_t*>(pxTCB->pxStack);
    for (size_t i = 0; i < 16; i++) {
        if (pucEnd[i] != kStackFillByte) {
            xOverflow = pdTRUE;
        }
    }
#endif
#endif
    if (xOverflow != pdFALSE) {
        vApplicationStackOverflowHook(pxTCB, pxTCB->pcTaskName);
    }
}
#endif

// ---- the idle task -------------------------------------------------------------------------

static void prvCheckTasksWaitingTermination(void)
{
    while (uxDeletedTasksWaitingCleanUp > (UBaseType_t)0) {
        TCB_t* pxTCB;
        taskENTER_CRITICAL();
        {
            pxTCB = static_cast<TCB_t*>(listGET_OWNER_OF_HEAD_ENTRY(&xTasksWaitingTermination));
            (void)uxListRemove(&pxTCB->xStateListItem);
            uxCurrentNumberOfTasks = uxCurrentNumberOfTasks - 1;
            uxDeletedTasksWaitingCleanUp = uxDeletedTasksWaitingCleanUp - 1;
        }
        taskEXIT_CRITICAL();
        prvDeleteTCB(pxTCB);
    }
}

#if configUSE_TICKLESS_IDLE != 0
// Ticks until the next task wakes, or 0 when anything but the idle task could
// run (then the tick must keep going for time slicing).
static TickType_t prvGetExpectedIdleTime(void)
{
    if (pxCurrentTCB->uxPriority > tskIDLE_PRIORITY) {
        return 0;
    }
    if ((uxReadyPriorities & ~(1UL << tskIDLE_PRIORITY)) != 0) {
        return 0;
    }
    if (listCURRENT_LIST_LENGTH(&pxReadyTasksLists[tskIDLE_PRIORITY]) > 1) {
        return 0;
    }
    return xNextTaskUnblockTime - xTickCount;
}
#endif

static portTASK_FUNCTION(prvIdleTask, pvParameters)
{
    (void)pvParameters;
    for (;;) {
        prvCheckTasksWaitingTermination();
#if configUSE_PREEMPTION == 0
        taskYIELD();
#elif configIDLE_SHOULD_YIELD == 1
        // Another task of idle priority gets the processor at once instead of
        // waiting for the end of the idle task's time slice.
        if (listCURRENT_LIST_LENGTH(&pxReadyTasksLists[tskIDLE_PRIORITY]) > (UBaseType_t)1) {
            taskYIELD();
        }
#endif
#if configUSE_IDLE_HOOK == 1
        vApplicationIdleHook();
#endif
#if configUSE_TICKLESS_IDLE != 0
        if (prvGetExpectedIdleTime() >= (TickType_t)configEXPECTED_IDLE_TIME_BEFORE_SLEEP) {
            // Decide again with the scheduler suspended, so no task can become
            // ready unseen; interrupts that ready a task while the port sleeps
            // leave it on the pending-ready list, which makes the port's
            // confirmation step abort the sleep.
            vTaskSuspendAll();
            {
                TickType_t xExpectedIdleTime = prvGetExpectedIdleTime();
                configPRE_SUPPRESS_TICKS_AND_SLEEP_PROCESSING(xExpectedIdleTime);
                if (xExpectedIdleTime >= (TickType_t)configEXPECTED_IDLE_TIME_BEFORE_SLEEP) {
                    portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime);
                }
            }
            (void)xTaskResumeAll();
            continue;
        }
#endif
        if (listCURRENT_LIST_LENGTH(&pxReadyTasksLists[tskIDLE_PRIORITY]) <= (UBaseType_t)1) {
            portIDLE_TASK_STEP();
        }
    }
}

// ---- creation and deletion -------------------------------------------------------------------

static void prvAddNewTaskToReadyList(TCB_t* pxNewTCB)
{
    taskENTER_CRITICAL();
    {
        uxCurrentNumberOfTasks = uxCurrentNumberOfTasks + 1;
        if (pxCurrentTCB == nullptr) {
            pxCurrentTCB = pxNewTCB;
            if (uxCurrentNumberOfTasks == (UBaseType_t)1) {
                prvInitialiseTaskLists();
            }
        } else if (xSchedulerRunning == pdFALSE && pxCurrentTCB->uxPriority <= pxNewTCB->uxPriority) {
            pxCurrentTCB = pxNewTCB;
        }
        prvAddTaskToReadyList(pxNewTCB);
        if (xSchedulerRunning != pdFALSE) {
            prvYieldIfMoreUrgent(pxNewTCB);
        }
    }
    taskEXIT_CRITICAL();
}

extern "C" {

BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char* const pcName, const configSTACK_DEPTH_TYPE usStackDepth,
                       void* const pvParameters, UBaseType_t uxPriority, TaskHandle_t* const pxCreatedTask)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(pxTaskCode != nullptr);
    configASSERT(uxPriority < (UBaseType_t)configMAX_PRIORITIES);
    if (uxPriority >= (UBaseType_t)configMAX_PRIORITIES) {
        uxPriority = (UBaseType_t)configMAX_PRIORITIES - 1;
    }
    // The stack is allocated before the control block, so that on a stack
    // growing downwards an overflow runs away from it.
    StackType_t* const pxStack =
        static_cast<StackType_t*>(pvPortMalloc((size_t)usStackDepth * sizeof(StackType_t)));
    if (pxStack == nullptr) {
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    TCB_t* const pxNewTCB = static_cast<TCB_t*>(pvPortMalloc(sizeof(TCB_t)));
    if (pxNewTCB == nullptr) {
        vPortFree(pxStack);
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    memset(static_cast<void*>(pxNewTCB), 0, sizeof(TCB_t));
    pxNewTCB->pxStack = pxStack;
    pxNewTCB->uxStackDepth = (UBaseType_t)usStackDepth;
    memset(pxStack, kStackFillByte, (size_t)usStackDepth * sizeof(StackType_t));

    if (pcName != nullptr) {
        strncpy(pxNewTCB->pcTaskName, pcName, configMAX_TASK_NAME_LEN - 1);
    }
    pxNewTCB->pcTaskName[configMAX_TASK_NAME_LEN - 1] = '\0';
    pxNewTCB->uxPriority = uxPriority;
    pxNewTCB->uxBasePriority = uxPriority;
    vListInitialiseItem(&pxNewTCB->xStateListItem);
    vListInitialiseItem(&pxNewTCB->xEventListItem);
    listSET_LIST_ITEM_OWNER(&pxNewTCB->xStateListItem, pxNewTCB);
    listSET_LIST_ITEM_OWNER(&pxNewTCB->xEventListItem, pxNewTCB);
    listSET_LIST_ITEM_VALUE(&pxNewTCB->xEventListItem, prvEventItemValue(uxPriority));

    // Highest usable word, rounded down to the port's alignment.
    StackType_t* pxTopOfStack = &pxStack[usStackDepth - (configSTACK_DEPTH_TYPE)1];
    pxTopOfStack = reinterpret_cast<StackType_t*>(reinterpret_cast<uintptr_t>(pxTopOfStack) &
                                                  ~(uintptr_t)portBYTE_ALIGNMENT_MASK);
#if portHAS_STACK_OVERFLOW_CHECKING == 1
    pxNewTCB->pxTopOfStack = pxPortInitialiseStack(pxTopOfStack, pxStack, pxTaskCode, pvParameters);
#else
    pxNewTCB->pxTopOfStack = pxPortInitialiseStack(pxTopOfStack, pxTaskCode, pvParameters);
#endif
    if (pxCreatedTask != nullptr) {
        *pxCreatedTask = pxNewTCB;
    }
    prvAddNewTaskToReadyList(pxNewTCB);
    return pdPASS;
}

void vTaskDelete(TaskHandle_t xTaskToDelete)
{
    portAPI_INTERRUPT_POINT();
    TCB_t* pxTCB;
    BaseType_t xFreeNow = pdFALSE;
    taskENTER_CRITICAL();
    {
        pxTCB = prvGetTCBFromHandle(xTaskToDelete);
        prvRemoveFromStateList(pxTCB);
        if (listLIST_ITEM_CONTAINER(&pxTCB->xEventListItem) != nullptr) {
            (void)uxListRemove(&pxTCB->xEventListItem);
        }
        if (pxTCB == pxCurrentTCB && xSchedulerRunning != pdFALSE) {
            // A task cannot free the stack it runs on: the idle task does.
            vListInsertEnd(&xTasksWaitingTermination, &pxTCB->xStateListItem);
            uxDeletedTasksWaitingCleanUp = uxDeletedTasksWaitingCleanUp + 1;
        } else {
            uxCurrentNumberOfTasks = uxCurrentNumberOfTasks - 1;
            xFreeNow = pdTRUE;
            prvResetNextTaskUnblockTime();
            if (pxTCB == pxCurrentTCB) {
                // Before the scheduler starts: another task is to run first.
                if (uxReadyPriorities != 0) {
                    prvSelectHighestPriorityTask();
                } else {
                    pxCurrentTCB = nullptr;
                }
            }
        }
    }
    taskEXIT_CRITICAL();
    if (xFreeNow != pdFALSE) {
        prvDeleteTCB(pxTCB);
    } else {
        configASSERT(uxSchedulerSuspended == 0);
        portYIELD_WITHIN_API();
    }
}

// ---- control ---------------------------------------------------------------------------------

void vTaskDelay(const TickType_t xTicksToDelay)
{
    portAPI_INTERRUPT_POINT();
    BaseType_t xAlreadyYielded = pdFALSE;
    if (xTicksToDelay > (TickType_t)0) {
        configASSERT(uxSchedulerSuspended == 0);
        vTaskSuspendAll();
        prvAddCurrentTaskToDelayedList(xTicksToDelay, pdFALSE);
        xAlreadyYielded = xTaskResumeAll();
    }
    if (xAlreadyYielded == pdFALSE) {
        portYIELD_WITHIN_API();
    }
}

BaseType_t xTaskDelayUntil(TickType_t* const pxPreviousWakeTime, const TickType_t xTimeIncrement)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(pxPreviousWakeTime != nullptr);
    configASSERT(xTimeIncrement > 0U);
    configASSERT(uxSchedulerSuspended == 0);
    BaseType_t xShouldDelay;
    vTaskSuspendAll();
    {
        const TickType_t xConstTickCount = xTickCount;
        const TickType_t xTimeToWake = *pxPreviousWakeTime + xTimeIncrement;
        if (xConstTickCount < *pxPreviousWakeTime) {
            // The tick count wrapped since the previous wake: only a wake time
            // that wrapped as well and still lies ahead means a wait.
            xShouldDelay = (xTimeToWake < *pxPreviousWakeTime && xTimeToWake > xConstTickCount) ? pdTRUE : pdFALSE;
        } else {
            xShouldDelay = (xTimeToWake < *pxPreviousWakeTime || xTimeToWake > xConstTickCount) ? pdTRUE : pdFALSE;
        }
        *pxPreviousWakeTime = xTimeToWake;
        if (xShouldDelay != pdFALSE) {
            prvAddCurrentTaskToDelayedList(xTimeToWake - xConstTickCount, pdFALSE);
        }
    }
    if (xTaskResumeAll() == pdFALSE) {
        portYIELD_WITHIN_API();
    }
    return xShouldDelay;
}

UBaseType_t uxTaskPriorityGet(const TaskHandle_t xTask)
{
    portAPI_INTERRUPT_POINT();
    UBaseType_t uxReturn;
    taskENTER_CRITICAL();
    uxReturn = prvGetTCBFromHandle(xTask)->uxPriority;
    taskEXIT_CRITICAL();
    return uxReturn;
}

eTaskState eTaskGetState(TaskHandle_t xTask)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTask != nullptr);
    const TCB_t* const pxTCB = xTask;
    if (pxTCB == pxCurrentTCB) {
        return eRunning;
    }
    eTaskState eReturn;
    taskENTER_CRITICAL();
    {
        const List_t* const pxStateList = listLIST_ITEM_CONTAINER(&pxTCB->xStateListItem);
        const List_t* const pxEventList = listLIST_ITEM_CONTAINER(&pxTCB->xEventListItem);
        if (pxEventList == &xPendingReadyList) {
            eReturn = eReady;
        } else if (pxStateList == pxDelayedTaskList || pxStateList == pxOverflowDelayedTaskList) {
            eReturn = eBlocked;
        } else if (pxStateList == &xSuspendedTaskList) {
            // The suspended list also holds the tasks that wait without time-out.
            eReturn = (pxEventList == nullptr && prvAnyNotificationWaiting(pxTCB) == pdFALSE) ? eSuspended : eBlocked;
        } else if (pxStateList == &xTasksWaitingTermination || pxStateList == nullptr) {
            eReturn = eDeleted;
        } else {
            eReturn = eReady;
        }
    }
    taskEXIT_CRITICAL();
    return eReturn;
}

// A task in the suspended list that waits for nothing: suspended, not blocked.
static BaseType_t prvTaskIsTaskSuspended(const TCB_t* pxTCB)
{
    if (listIS_CONTAINED_WITHIN(&xSuspendedTaskList, &pxTCB->xStateListItem) == pdFALSE) {
        return pdFALSE;
    }
    if (listLIST_ITEM_CONTAINER(&pxTCB->xEventListItem) != nullptr) {
        return pdFALSE;  // waiting on an object without time-out, or already pending ready
    }
    return prvAnyNotificationWaiting(pxTCB) == pdFALSE ? pdTRUE : pdFALSE;
}

void vTaskSuspend(TaskHandle_t xTaskToSuspend)
{
    portAPI_INTERRUPT_POINT();
    TCB_t* pxTCB;
    taskENTER_CRITICAL();
    {
        pxTCB = prvGetTCBFromHandle(xTaskToSuspend);
        prvRemoveFromStateList(pxTCB);
        if (listLIST_ITEM_CONTAINER(&pxTCB->xEventListItem) != nullptr) {
            (void)uxListRemove(&pxTCB->xEventListItem);
        }
        vListInsertEnd(&xSuspendedTaskList, &pxTCB->xStateListItem);
        // A wait for a notification ends with the suspension, as any other wait.
        for (UBaseType_t i = 0; i < (UBaseType_t)configTASK_NOTIFICATION_ARRAY_ENTRIES; i++) {
            if (pxTCB->ucNotifyState[i] == kWaitingNotification) {
                pxTCB->ucNotifyState[i] = kNotWaiting;
            }
        }
        if (xSchedulerRunning != pdFALSE) {
            prvResetNextTaskUnblockTime();
        }
    }
    taskEXIT_CRITICAL();
    if (pxTCB != pxCurrentTCB) {
        return;
    }
    if (xSchedulerRunning != pdFALSE) {
        configASSERT(uxSchedulerSuspended == 0);
        portYIELD_WITHIN_API();
    } else if (uxReadyPriorities == 0) {
        pxCurrentTCB = nullptr;  // every task created so far is suspended
    } else {
        prvSelectHighestPriorityTask();
    }
}

void vTaskResume(TaskHandle_t xTaskToResume)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTaskToResume != nullptr);
    TCB_t* const pxTCB = xTaskToResume;
    if (pxTCB == nullptr || pxTCB == pxCurrentTCB) {
        return;
    }
    taskENTER_CRITICAL();
    if (prvTaskIsTaskSuspended(pxTCB) != pdFALSE) {
        prvRemoveFromStateList(pxTCB);
        prvAddTaskToReadyList(pxTCB);
        prvYieldIfMoreUrgent(pxTCB);
    }
    taskEXIT_CRITICAL();
}

BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xTaskToResume != nullptr);
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    TCB_t* const pxTCB = xTaskToResume;
    BaseType_t xYieldRequired = pdFALSE;
    const UBaseType_t uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
    if (prvTaskIsTaskSuspended(pxTCB) != pdFALSE) {
        if (uxSchedulerSuspended == 0) {
            if (pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
                xYieldRequired = pdTRUE;
                xYieldPending = pdTRUE;  // also switch if the caller ignores the result
            }
            prvRemoveFromStateList(pxTCB);
            prvAddTaskToReadyList(pxTCB);
        } else {
            vListInsertEnd(&xPendingReadyList, &pxTCB->xEventListItem);
        }
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
    return xYieldRequired;
}

// ---- scheduler ---------------------------------------------------------------------------------

void vTaskStartScheduler(void)
{
    portAPI_INTERRUPT_POINT();
    BaseType_t xReturn = xTaskCreate(prvIdleTask, "IDLE", configMINIMAL_STACK_SIZE, nullptr, tskIDLE_PRIORITY,
                                     &xIdleTaskHandle);
#if configUSE_TIMERS == 1
    if (xReturn == pdPASS) {
        xReturn = xTimerCreateTimerTask();
    }
#endif
    if (xReturn != pdPASS) {
        configASSERT(xReturn != errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
        return;
    }
    // No tick may come before the first task runs; starting it clears the mask.
    portDISABLE_INTERRUPTS();
    xNextTaskUnblockTime = portMAX_DELAY;
    xSchedulerRunning = pdTRUE;
    xTickCount = (TickType_t)configINITIAL_TICK_COUNT;
    (void)xPortStartScheduler();
}

// Every task goes with the scheduler, the calling one too (the port leaves
// its context for good), and the kernel is back where it was before its
// first task: a later start finds no task of this run in its lists, whose
// context would be gone by then.
static void prvDeleteEveryTask(void)
{
    xPendedTicks = 0;
    List_t* const pxLists[] = {&xPendingReadyList, &xDelayedTaskList1, &xDelayedTaskList2,
                               &xTasksWaitingTermination, &xSuspendedTaskList};
    for (UBaseType_t i = 0; i < (UBaseType_t)configMAX_PRIORITIES + 5; i++) {
        List_t* const pxList = i < (UBaseType_t)configMAX_PRIORITIES ? &pxReadyTasksLists[i]
                                                                      : pxLists[i - configMAX_PRIORITIES];
        while (listLIST_IS_EMPTY(pxList) == pdFALSE) {
            TCB_t* const pxTCB = static_cast<TCB_t*>(listGET_OWNER_OF_HEAD_ENTRY(pxList));
            if (listLIST_ITEM_CONTAINER(&pxTCB->xStateListItem) != nullptr) {
                (void)uxListRemove(&pxTCB->xStateListItem);
            }
            if (listLIST_ITEM_CONTAINER(&pxTCB->xEventListItem) != nullptr) {
                (void)uxListRemove(&pxTCB->xEventListItem);
            }
            prvDeleteTCB(pxTCB);
        }
    }
    pxCurrentTCB = nullptr;
    xIdleTaskHandle = nullptr;
    uxCurrentNumberOfTasks = 0;
    uxDeletedTasksWaitingCleanUp = 0;
    uxReadyPriorities = 0;
    xYieldPending = pdFALSE;
    xNumOfOverflows = 0;
    xNextTaskUnblockTime = portMAX_DELAY;
}

void vTaskEndScheduler(void)
{
    portAPI_INTERRUPT_POINT();
    portDISABLE_INTERRUPTS();
    xSchedulerRunning = pdFALSE;
    prvDeleteEveryTask();
#if configUSE_TIMERS == 1
    vTimerEndScheduler();
#endif
    vPortEndScheduler();
}

void vTaskSuspendAll(void)
{
    portAPI_INTERRUPT_POINT();
    // One increment of a word: interrupt handlers only read it.
    uxSchedulerSuspended = uxSchedulerSuspended + 1;
    portMEMORY_BARRIER();
}

BaseType_t xTaskResumeAll(void)
{
    portAPI_INTERRUPT_POINT();
    BaseType_t xAlreadyYielded = pdFALSE;
    configASSERT(uxSchedulerSuspended != 0);
    taskENTER_CRITICAL();
    {
        uxSchedulerSuspended = uxSchedulerSuspended - 1;
        if (uxSchedulerSuspended == 0 && uxCurrentNumberOfTasks > (UBaseType_t)0) {
            BaseType_t xMoved = pdFALSE;
            // Tasks that interrupts readied meanwhile.
            while (listLIST_IS_EMPTY(&xPendingReadyList) == pdFALSE) {
                TCB_t* const pxTCB = static_cast<TCB_t*>(listGET_OWNER_OF_HEAD_ENTRY(&xPendingReadyList));
                (void)uxListRemove(&pxTCB->xEventListItem);
                prvRemoveFromStateList(pxTCB);
                prvAddTaskToReadyList(pxTCB);
                if (pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
                    xYieldPending = pdTRUE;
                }
                xMoved = pdTRUE;
            }
            if (xMoved != pdFALSE) {
                // A task taken off a delayed list may have held the next wake time.
                prvResetNextTaskUnblockTime();
            }
            // Ticks that came meanwhile are counted now, in order, so that
            // delays end as if the ticks had been counted at their time.
            TickType_t xPendedCounts = xPendedTicks;
            while (xPendedCounts > (TickType_t)0) {
                if (xTaskIncrementTick() != pdFALSE) {
                    xYieldPending = pdTRUE;
                }
                xPendedCounts--;
            }
            xPendedTicks = 0;
            if (xYieldPending != pdFALSE && xSchedulerRunning != pdFALSE) {
                xAlreadyYielded = pdTRUE;
                portYIELD_WITHIN_API();
            }
        }
    }
    taskEXIT_CRITICAL();
    return xAlreadyYielded;
}

// ---- information -----------------------------------------------------------------------------

TickType_t xTaskGetTickCount(void)
{
    portAPI_INTERRUPT_POINT();
    return xTickCount;  // one aligned word: read in one access
}

TickType_t xTaskGetTickCountFromISR(void)
{
    portAPI_INTERRUPT_POINT();
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    return xTickCount;
}

UBaseType_t uxTaskGetNumberOfTasks(void)
{
    portAPI_INTERRUPT_POINT();
    return uxCurrentNumberOfTasks;
}

char* pcTaskGetName(TaskHandle_t xTaskToQuery)
{
    portAPI_INTERRUPT_POINT();
    TCB_t* const pxTCB = prvGetTCBFromHandle(xTaskToQuery);
    configASSERT(pxTCB != nullptr);
    return &pxTCB->pcTaskName[0];
}

TaskHandle_t xTaskGetCurrentTaskHandle(void)
{
    portAPI_INTERRUPT_POINT();
    return pxCurrentTCB;
}

TaskHandle_t xTaskGetIdleTaskHandle(void)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(xIdleTaskHandle != nullptr);
    return xIdleTaskHandle;
}

BaseType_t xTaskGetSchedulerState(void)
{
    portAPI_INTERRUPT_POINT();
    if (xSchedulerRunning == pdFALSE) {
        return taskSCHEDULER_NOT_STARTED;
    }
    return uxSchedulerSuspended == 0 ? taskSCHEDULER_RUNNING : taskSCHEDULER_SUSPENDED;
}

UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask)
{
    portAPI_INTERRUPT_POINT();
    return prvStackUnusedWords(prvGetTCBFromHandle(xTask));
}

// ---- time-outs ---------------------------------------------------------------------------------

void vTaskSetTimeOutState(TimeOut_t* const pxTimeOut)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(pxTimeOut != nullptr);
    taskENTER_CRITICAL();
    vTaskInternalSetTimeOutState(pxTimeOut);
    taskEXIT_CRITICAL();
}

void vTaskInternalSetTimeOutState(TimeOut_t* const pxTimeOut)
{
    pxTimeOut->xOverflowCount = xNumOfOverflows;
    pxTimeOut->xTimeOnEntering = xTickCount;
}

BaseType_t xTaskCheckForTimeOut(TimeOut_t* const pxTimeOut, TickType_t* const pxTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(pxTimeOut != nullptr);
    configASSERT(pxTicksToWait != nullptr);
    BaseType_t xReturn;
    taskENTER_CRITICAL();
    {
        const TickType_t xConstTickCount = xTickCount;
        const TickType_t xElapsedTime = xConstTickCount - pxTimeOut->xTimeOnEntering;
        if (*pxTicksToWait == portMAX_DELAY) {
            xReturn = pdFALSE;  // waits without time-out
        } else if (xNumOfOverflows != pxTimeOut->xOverflowCount && xConstTickCount >= pxTimeOut->xTimeOnEntering) {
            // The count wrapped and came back past the start: a whole wrap of
            // ticks has gone by, longer than any time-out.
            *pxTicksToWait = 0;
            xReturn = pdTRUE;
        } else if (xElapsedTime < *pxTicksToWait) {
            *pxTicksToWait -= xElapsedTime;
            vTaskInternalSetTimeOutState(pxTimeOut);
            xReturn = pdFALSE;
        } else {
            *pxTicksToWait = 0;
            xReturn = pdTRUE;
        }
    }
    taskEXIT_CRITICAL();
    return xReturn;
}

// ---- the port's side -----------------------------------------------------------------------------

BaseType_t xTaskIncrementTick(void)
{
    BaseType_t xSwitchRequired = pdFALSE;
    if (uxSchedulerSuspended != 0) {
        // Counted when the scheduler resumes (xTaskResumeAll).
        xPendedTicks = xPendedTicks + 1;
        return pdFALSE;
    }
    const TickType_t xConstTickCount = xTickCount + 1;
    xTickCount = xConstTickCount;
    if (xConstTickCount == (TickType_t)0) {
        prvSwitchDelayedLists();
    }
    if (xConstTickCount >= xNextTaskUnblockTime) {
        for (;;) {
            if (listLIST_IS_EMPTY(pxDelayedTaskList) != pdFALSE) {
                xNextTaskUnblockTime = portMAX_DELAY;
                break;
            }
            TCB_t* const pxTCB = static_cast<TCB_t*>(listGET_OWNER_OF_HEAD_ENTRY(pxDelayedTaskList));
            const TickType_t xItemValue = listGET_LIST_ITEM_VALUE(&pxTCB->xStateListItem);
            if (xConstTickCount < xItemValue) {
                xNextTaskUnblockTime = xItemValue;
                break;
            }
            // Delay over, or the time-out of a wait: off its waiting list too.
            (void)uxListRemove(&pxTCB->xStateListItem);
            if (listLIST_ITEM_CONTAINER(&pxTCB->xEventListItem) != nullptr) {
                (void)uxListRemove(&pxTCB->xEventListItem);
            }
            prvAddTaskToReadyList(pxTCB);
#if configUSE_PREEMPTION == 1
            if (pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
                xSwitchRequired = pdTRUE;
            }
#endif
        }
    }
#if configUSE_PREEMPTION == 1 && configUSE_TIME_SLICING == 1
    if (listCURRENT_LIST_LENGTH(&pxReadyTasksLists[pxCurrentTCB->uxPriority]) > (UBaseType_t)1) {
        xSwitchRequired = pdTRUE;
    }
#endif
#if configUSE_TICK_HOOK == 1
    vApplicationTickHook();
#endif
#if configUSE_PREEMPTION == 1
    if (xYieldPending != pdFALSE) {
        xSwitchRequired = pdTRUE;
    }
#endif
    return xSwitchRequired;
}

void vTaskSwitchContext(void)
{
    if (uxSchedulerSuspended != 0) {
        // No switch now; xTaskResumeAll switches when the scheduler resumes.
        xYieldPending = pdTRUE;
        return;
    }
    xYieldPending = pdFALSE;
#if configCHECK_FOR_STACK_OVERFLOW > 0
    prvCheckForStackOverflow(pxCurrentTCB);
#endif
    prvSelectHighestPriorityTask();
}

void vTaskStepTick(TickType_t xTicksToJump)
{
    configASSERT(xTickCount + xTicksToJump <= xNextTaskUnblockTime);
    if (xTicksToJump > 0 && xTickCount + xTicksToJump == xNextTaskUnblockTime) {
        // Stop one tick short and leave the last one pended: xTaskResumeAll
        // counts it through xTaskIncrementTick, which readies the task whose
        // wake time it reaches. Interrupts are disabled here.
        configASSERT(uxSchedulerSuspended != 0);
        xPendedTicks = xPendedTicks + 1;
        xTicksToJump--;
    }
    xTickCount = xTickCount + xTicksToJump;
}

eSleepModeStatus eTaskConfirmSleepModeStatus(void)
{
    // Interrupts are disabled: what is seen here holds until the sleep.
    if (listLIST_IS_EMPTY(&xPendingReadyList) == pdFALSE) {
        return eAbortSleep;  // an interrupt readied a task since the idle task decided
    }
    if (xYieldPending != pdFALSE || xPendedTicks != (TickType_t)0) {
        return eAbortSleep;
    }
#if INCLUDE_vTaskSuspend == 1
    // Every task but the idle task suspended or waiting without time-out.
    if (listCURRENT_LIST_LENGTH(&xSuspendedTaskList) == uxCurrentNumberOfTasks - (UBaseType_t)1) {
        return eNoTasksWaitingTimeout;
    }
#endif
    return eStandardSleep;
}

// ---- internal: event lists -----------------------------------------------------------------------

// Readies a task whose wait ended by an event (inside a critical section or an
// interrupt mask); it is already off any waiting list.
static void prvReadyWaitingTask(TCB_t* pxTCB)
{
    if (uxSchedulerSuspended == 0) {
        prvRemoveFromStateList(pxTCB);
        prvAddTaskToReadyList(pxTCB);
#if configUSE_TICKLESS_IDLE != 0
        // Its wake time may have been the next one: a tickless sleep must not
        // end early for a task that is no longer waiting.
        prvResetNextTaskUnblockTime();
#endif
    } else {
        // The ready lists belong to the task that suspended the scheduler.
        vListInsertEnd(&xPendingReadyList, &pxTCB->xEventListItem);
    }
}

void vTaskPlaceOnEventList(List_t* pxEventList, TickType_t xTicksToWait)
{
    configASSERT(pxEventList != nullptr);
    vListInsert(pxEventList, &pxCurrentTCB->xEventListItem);
    prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
}

void vTaskPlaceOnEventListRestricted(List_t* pxEventList, TickType_t xTicksToWait, BaseType_t xWaitIndefinitely)
{
    configASSERT(pxEventList != nullptr);
    vListInsertEnd(pxEventList, &pxCurrentTCB->xEventListItem);
    if (xWaitIndefinitely != pdFALSE) {
        xTicksToWait = portMAX_DELAY;
    }
    prvAddCurrentTaskToDelayedList(xTicksToWait, xWaitIndefinitely);
}

BaseType_t xTaskRemoveFromEventList(const List_t* pxEventList)
{
    TCB_t* const pxUnblockedTCB = static_cast<TCB_t*>(listGET_OWNER_OF_HEAD_ENTRY(pxEventList));
    configASSERT(pxUnblockedTCB != nullptr);
    (void)uxListRemove(&pxUnblockedTCB->xEventListItem);
    prvReadyWaitingTask(pxUnblockedTCB);
    if (pxUnblockedTCB->uxPriority > pxCurrentTCB->uxPriority) {
        xYieldPending = pdTRUE;
        return pdTRUE;
    }
    return pdFALSE;
}

void vTaskPlaceOnUnorderedEventList(List_t* pxEventList, TickType_t xWaitSpec, TickType_t xTicksToWait)
{
    configASSERT(uxSchedulerSuspended != 0);
    pxCurrentTCB->xEventWaitSpec = xWaitSpec;
    pxCurrentTCB->xEventResult = 0;
    vListInsertEnd(pxEventList, &pxCurrentTCB->xEventListItem);
    prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
}

TickType_t xTaskGetEventWaitSpec(const ListItem_t* pxEventListItem)
{
    return static_cast<const TCB_t*>(listGET_LIST_ITEM_OWNER(pxEventListItem))->xEventWaitSpec;
}

void vTaskRemoveFromUnorderedEventList(ListItem_t* pxEventListItem, TickType_t xResult)
{
    configASSERT(uxSchedulerSuspended != 0);
    TCB_t* const pxTCB = static_cast<TCB_t*>(listGET_LIST_ITEM_OWNER(pxEventListItem));
    pxTCB->xEventResult = xResult;
    // With the scheduler suspended no handler touches the ready and delayed
    // lists, and none ever touches an event group's waiting list.
    (void)uxListRemove(pxEventListItem);
    prvRemoveFromStateList(pxTCB);
    prvAddTaskToReadyList(pxTCB);
#if configUSE_TICKLESS_IDLE != 0
    prvResetNextTaskUnblockTime();
#endif
    if (pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
        xYieldPending = pdTRUE;
    }
}

TickType_t xTaskTakeEventResult(void)
{
    const TickType_t xResult = pxCurrentTCB->xEventResult;
    pxCurrentTCB->xEventResult = 0;
    return xResult;
}

void vTaskMissedYield(void)
{
    xYieldPending = pdTRUE;
}

UBaseType_t uxTaskPriorityOfFirstWaiter(const List_t* pxEventList)
{
    if (listLIST_IS_EMPTY(pxEventList) != pdFALSE) {
        return tskIDLE_PRIORITY;
    }
    return (UBaseType_t)configMAX_PRIORITIES - (UBaseType_t)listGET_ITEM_VALUE_OF_HEAD_ENTRY(pxEventList);
}

// ---- internal: mutex priority inheritance ------------------------------------------------------------

TaskHandle_t pvTaskIncrementMutexHeldCount(void)
{
    if (pxCurrentTCB != nullptr) {
        pxCurrentTCB->uxMutexesHeld++;
    }
    return pxCurrentTCB;
}

BaseType_t xTaskPriorityInherit(TaskHandle_t const pxMutexHolder)
{
    TCB_t* const pxHolder = pxMutexHolder;
    if (pxHolder == nullptr) {
        return pdFALSE;
    }
    if (pxHolder->uxPriority < pxCurrentTCB->uxPriority) {
        prvSetTaskPriority(pxHolder, pxCurrentTCB->uxPriority);
        return pdTRUE;
    }
    // Already running at a priority lent by another waiter at least as urgent.
    return pxHolder->uxBasePriority < pxCurrentTCB->uxPriority ? pdTRUE : pdFALSE;
}

BaseType_t xTaskPriorityDisinherit(TaskHandle_t const pxMutexHolder)
{
    TCB_t* const pxHolder = pxMutexHolder;
    if (pxHolder == nullptr) {
        return pdFALSE;
    }
    // Only the holder gives a mutex back, so the holder is the running task.
    configASSERT(pxHolder == pxCurrentTCB);
    configASSERT(pxHolder->uxMutexesHeld != 0);
    pxHolder->uxMutexesHeld--;
    // The borrowed priority is kept until the last mutex goes: with several
    // held, which lender belongs to which mutex is not tracked.
    if (pxHolder->uxPriority != pxHolder->uxBasePriority && pxHolder->uxMutexesHeld == 0) {
        prvSetTaskPriority(pxHolder, pxHolder->uxBasePriority);
        return pdTRUE;  // a task of the lent priority waits: let it run
    }
    return pdFALSE;
}

void vTaskPriorityDisinheritAfterTimeout(TaskHandle_t const pxMutexHolder, UBaseType_t uxHighestPriorityWaitingTask)
{
    TCB_t* const pxHolder = pxMutexHolder;
    if (pxHolder == nullptr) {
        return;
    }
    configASSERT(pxHolder->uxMutexesHeld != 0);
    const UBaseType_t uxTarget = uxHighestPriorityWaitingTask > pxHolder->uxBasePriority
                                     ? uxHighestPriorityWaitingTask
                                     : pxHolder->uxBasePriority;
    if (pxHolder->uxPriority != uxTarget && pxHolder->uxMutexesHeld == 1) {
        configASSERT(pxHolder != pxCurrentTCB);
        prvSetTaskPriority(pxHolder, uxTarget);
    }
}

// ---- task notifications ------------------------------------------------------------------------------

// Applies the action to the slot; pdFAIL only for an overwrite refused.
static BaseType_t prvApplyNotifyAction(TCB_t* pxTCB, UBaseType_t uxIndex, uint32_t ulValue, eNotifyAction eAction,
                                       uint8_t ucOriginalState)
{
    switch (eAction) {
        case eSetBits:
            pxTCB->ulNotifiedValue[uxIndex] = pxTCB->ulNotifiedValue[uxIndex] | ulValue;
            break;
        case eIncrement:
            pxTCB->ulNotifiedValue[uxIndex] = pxTCB->ulNotifiedValue[uxIndex] + 1;
            break;
        case eSetValueWithOverwrite:
            pxTCB->ulNotifiedValue[uxIndex] = ulValue;
            break;
        case eSetValueWithoutOverwrite:
            if (ucOriginalState == kNotificationReceived) {
                return pdFAIL;
            }
            pxTCB->ulNotifiedValue[uxIndex] = ulValue;
            break;
        case eNoAction:
            break;
        default:
            configASSERT(eAction == eNoAction);
            break;
    }
    return pdPASS;
}

// Applies a notify to the slot, inside a critical section or an interrupt
// mask. pdTRUE when it readied the task waiting on the slot; *pxResult is
// pdFAIL only for an overwrite refused.
static BaseType_t prvNotify(TCB_t* pxTCB, UBaseType_t uxIndex, uint32_t ulValue, eNotifyAction eAction,
                            uint32_t* pulPreviousNotificationValue, BaseType_t* pxResult)
{
    if (pulPreviousNotificationValue != nullptr) {
        *pulPreviousNotificationValue = pxTCB->ulNotifiedValue[uxIndex];
    }
    const uint8_t ucOriginalState = pxTCB->ucNotifyState[uxIndex];
    pxTCB->ucNotifyState[uxIndex] = kNotificationReceived;
    *pxResult = prvApplyNotifyAction(pxTCB, uxIndex, ulValue, eAction, ucOriginalState);
    if (ucOriginalState != kWaitingNotification) {
        return pdFALSE;
    }
    configASSERT(listLIST_ITEM_CONTAINER(&pxTCB->xEventListItem) == nullptr);
    prvReadyWaitingTask(pxTCB);
    return pdTRUE;
}

BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify, uint32_t ulValue,
                              eNotifyAction eAction, uint32_t* pulPreviousNotificationValue)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(uxIndexToNotify < (UBaseType_t)configTASK_NOTIFICATION_ARRAY_ENTRIES);
    configASSERT(xTaskToNotify != nullptr);
    TCB_t* const pxTCB = xTaskToNotify;
    BaseType_t xReturn;
    taskENTER_CRITICAL();
    if (prvNotify(pxTCB, uxIndexToNotify, ulValue, eAction, pulPreviousNotificationValue, &xReturn) != pdFALSE) {
        prvYieldIfMoreUrgent(pxTCB);
    }
    taskEXIT_CRITICAL();
    return xReturn;
}

BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify, uint32_t ulValue,
                                     eNotifyAction eAction, uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(uxIndexToNotify < (UBaseType_t)configTASK_NOTIFICATION_ARRAY_ENTRIES);
    configASSERT(xTaskToNotify != nullptr);
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    TCB_t* const pxTCB = xTaskToNotify;
    BaseType_t xReturn;
    const UBaseType_t uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
    if (prvNotify(pxTCB, uxIndexToNotify, ulValue, eAction, pulPreviousNotificationValue, &xReturn) != pdFALSE &&
        pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
        if (pxHigherPriorityTaskWoken != nullptr) {
            *pxHigherPriorityTaskWoken = pdTRUE;
        }
        // Switch at the next tick even if the handler does not yield.
        xYieldPending = pdTRUE;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
    return xReturn;
}

void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken)
{
    (void)xTaskGenericNotifyFromISR(xTaskToNotify, uxIndexToNotify, 0, eIncrement, nullptr,
                                    pxHigherPriorityTaskWoken);
}

// Blocks the running task on its notification slot (inside a critical section).
// The yield is taken when the caller leaves the critical section.
static void prvBlockOnNotification(UBaseType_t uxIndex, TickType_t xTicksToWait)
{
    pxCurrentTCB->ucNotifyState[uxIndex] = kWaitingNotification;
    if (xTicksToWait > (TickType_t)0) {
        configASSERT(uxSchedulerSuspended == 0);
        prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
        portYIELD_WITHIN_API();
    }
}

uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit, TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(uxIndexToWaitOn < (UBaseType_t)configTASK_NOTIFICATION_ARRAY_ENTRIES);
    taskENTER_CRITICAL();
    if (pxCurrentTCB->ulNotifiedValue[uxIndexToWaitOn] == 0UL) {
        prvBlockOnNotification(uxIndexToWaitOn, xTicksToWait);
    }
    taskEXIT_CRITICAL();
    // Here again once notified, or when the time-out ran out.
    uint32_t ulReturn;
    taskENTER_CRITICAL();
    {
        ulReturn = pxCurrentTCB->ulNotifiedValue[uxIndexToWaitOn];
        if (ulReturn != 0UL) {
            pxCurrentTCB->ulNotifiedValue[uxIndexToWaitOn] = xClearCountOnExit != pdFALSE ? 0UL : ulReturn - 1UL;
        }
        pxCurrentTCB->ucNotifyState[uxIndexToWaitOn] = kNotWaiting;
    }
    taskEXIT_CRITICAL();
    return ulReturn;
}

BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(uxIndexToWaitOn < (UBaseType_t)configTASK_NOTIFICATION_ARRAY_ENTRIES);
    taskENTER_CRITICAL();
    if (pxCurrentTCB->ucNotifyState[uxIndexToWaitOn] != kNotificationReceived) {
        pxCurrentTCB->ulNotifiedValue[uxIndexToWaitOn] =
            pxCurrentTCB->ulNotifiedValue[uxIndexToWaitOn] & ~ulBitsToClearOnEntry;
        prvBlockOnNotification(uxIndexToWaitOn, xTicksToWait);
    }
    taskEXIT_CRITICAL();
    BaseType_t xReturn;
    taskENTER_CRITICAL();
    {
        if (pulNotificationValue != nullptr) {
            *pulNotificationValue = pxCurrentTCB->ulNotifiedValue[uxIndexToWaitOn];
        }
        if (pxCurrentTCB->ucNotifyState[uxIndexToWaitOn] != kNotificationReceived) {
            xReturn = pdFALSE;  // time-out, or no wait asked for
        } else {
            pxCurrentTCB->ulNotifiedValue[uxIndexToWaitOn] =
                pxCurrentTCB->ulNotifiedValue[uxIndexToWaitOn] & ~ulBitsToClearOnExit;
            xReturn = pdTRUE;
        }
        pxCurrentTCB->ucNotifyState[uxIndexToWaitOn] = kNotWaiting;
    }
    taskEXIT_CRITICAL();
    return xReturn;
}

BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(uxIndexToClear < (UBaseType_t)configTASK_NOTIFICATION_ARRAY_ENTRIES);
    TCB_t* const pxTCB = prvGetTCBFromHandle(xTask);
    BaseType_t xReturn = pdFAIL;
    taskENTER_CRITICAL();
    if (pxTCB->ucNotifyState[uxIndexToClear] == kNotificationReceived) {
        pxTCB->ucNotifyState[uxIndexToClear] = kNotWaiting;
        xReturn = pdPASS;
    }
    taskEXIT_CRITICAL();
    return xReturn;
}

uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear, uint32_t ulBitsToClear)
{
    portAPI_INTERRUPT_POINT();
    configASSERT(uxIndexToClear < (UBaseType_t)configTASK_NOTIFICATION_ARRAY_ENTRIES);
    TCB_t* const pxTCB = prvGetTCBFromHandle(xTask);
    uint32_t ulReturn;
    taskENTER_CRITICAL();
    ulReturn = pxTCB->ulNotifiedValue[uxIndexToClear];
    pxTCB->ulNotifiedValue[uxIndexToClear] = ulReturn & ~ulBitsToClear;
    taskEXIT_CRITICAL();
    return ulReturn;
}

}  // extern "C"
