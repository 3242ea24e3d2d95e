/*
 * Tasks, the scheduler, task notifications, and the kernel's side of the port
 * interface.
 *
 * Context rules: functions without "FromISR" are for tasks (and, where said,
 * for code running before the scheduler starts); functions ending in FromISR
 * are for interrupt handlers whose priority value is
 * configMAX_SYSCALL_INTERRUPT_PRIORITY or higher. A task may block only while
 * the scheduler runs and is not suspended.
 *
 * Priorities run from 0 (idle) to configMAX_PRIORITIES - 1 (most urgent). The
 * highest-priority ready task always runs; tasks of equal priority share the
 * processor by turns at each tick (time slicing) and whenever one blocks or
 * yields. A task readied by an interrupt or by another task preempts the
 * running one only when it is of strictly higher priority.
 */
#ifndef INC_TASK_H
#define INC_TASK_H

#ifndef INC_FREERTOS_H
#error "include FreeRTOS.h before task.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct tskTaskControlBlock;
typedef struct tskTaskControlBlock* TaskHandle_t;
typedef BaseType_t (*TaskHookFunction_t)(void*);

typedef enum {
    eRunning = 0, /* the task asking for its own state */
    eReady,       /* ready or pending ready */
    eBlocked,     /* waiting for an event or a delay with a time-out */
    eSuspended,   /* suspended, or waiting without time-out */
    eDeleted,     /* deleted, its memory not yet freed by the idle task */
    eInvalid
} eTaskState;

typedef enum {
    eNoAction = 0,             /* mark as notified, value unchanged */
    eSetBits,                  /* value |= ulValue */
    eIncrement,                /* value += 1 */
    eSetValueWithOverwrite,    /* value = ulValue */
    eSetValueWithoutOverwrite  /* value = ulValue unless a notification is pending */
} eNotifyAction;

/* Reference point of a time-out that spans several blocking attempts. */
typedef struct xTIME_OUT {
    BaseType_t xOverflowCount;
    TickType_t xTimeOnEntering;
} TimeOut_t;

/* Answer of eTaskConfirmSleepModeStatus to the tickless-idle step of the port. */
typedef enum {
    eAbortSleep = 0,       /* something became ready or is pending: do not sleep */
    eStandardSleep,        /* sleep no longer than the expected idle time */
    eNoTasksWaitingTimeout /* no task waits with a time-out: sleep may last until an interrupt */
} eSleepModeStatus;

#define tskIDLE_PRIORITY ((UBaseType_t)0U)
#define tskDEFAULT_INDEX_TO_NOTIFY (0)

#define taskYIELD() portYIELD()
/* Nestable critical section: raises the interrupt mask to
   configMAX_SYSCALL_INTERRUPT_PRIORITY. From tasks, and from handlers at or
   below that priority as long as every entry is matched by an exit. */
#define taskENTER_CRITICAL() portENTER_CRITICAL()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
#define taskENTER_CRITICAL_FROM_ISR() portSET_INTERRUPT_MASK_FROM_ISR()
#define taskEXIT_CRITICAL_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR(x)
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

/* ---- creation and deletion ----------------------------------------------------------- */

/*
 * Creates a task with a stack of usStackDepth words and the given priority
 * (values above configMAX_PRIORITIES - 1 are an assertion), from the kernel
 * heap: the stack first, then the control block. Before the scheduler starts,
 * the highest-priority task created (the last of equals) runs first; once it
 * runs, a new task of higher priority than the caller preempts it at once.
 * Returns pdPASS and stores the handle in *pxCreatedTask (when not NULL), or
 * errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY with nothing allocated.
 */
BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char* const pcName,
                       const configSTACK_DEPTH_TYPE usStackDepth, void* const pvParameters,
                       UBaseType_t uxPriority, TaskHandle_t* const pxCreatedTask);

/* Deletes a task (NULL: the caller). Another task's memory is freed at once;
   a task deleting itself is freed by the idle task, which must get some
   processor time. */
void vTaskDelete(TaskHandle_t xTaskToDelete);

/* ---- control ------------------------------------------------------------------------------ */

/* Blocks the caller for xTicksToDelay ticks from now (0: just yield). */
void vTaskDelay(const TickType_t xTicksToDelay);

/* Blocks until *pxPreviousWakeTime + xTimeIncrement, then advances
   *pxPreviousWakeTime by the increment: a fixed period whatever the caller's
   own run time. Returns pdFALSE when that time had already passed (no block). */
BaseType_t xTaskDelayUntil(TickType_t* const pxPreviousWakeTime, const TickType_t xTimeIncrement);
#define vTaskDelayUntil(pxPreviousWakeTime, xTimeIncrement) \
    ((void)xTaskDelayUntil((pxPreviousWakeTime), (xTimeIncrement)))

/* Current priority (raised while it holds a mutex wanted by a more urgent task). */
UBaseType_t uxTaskPriorityGet(const TaskHandle_t xTask);
eTaskState eTaskGetState(TaskHandle_t xTask);

/* Suspends a task (NULL: the caller) until vTaskResume, whatever it waited for. */
void vTaskSuspend(TaskHandle_t xTaskToSuspend);
/* Makes a suspended task ready; does nothing for a task that is not suspended
   (one blocked without time-out is not suspended). */
void vTaskResume(TaskHandle_t xTaskToResume);
/* The same from a handler; pdTRUE when a context switch should follow. */
BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume);

/* ---- scheduler --------------------------------------------------------------------------- */

/* Creates the idle task (and the timer service task) and starts the first
   task. Returns only after vTaskEndScheduler, or when the idle or timer task
   could not be created. */
void vTaskStartScheduler(void);
/* Stops the tick and the scheduler and deletes every task, the calling one
   included, and the timer service's queue: a later vTaskStartScheduler
   starts from an empty kernel. The simulated port returns to the caller of
   vTaskStartScheduler; on the target there is nothing to return to. */
void vTaskEndScheduler(void);

/* Nestable: while suspended no other task runs; interrupts still do. */
void vTaskSuspendAll(void);
/* Undoes one vTaskSuspendAll; pdTRUE when it already switched to another task. */
BaseType_t xTaskResumeAll(void);

/* ---- information ------------------------------------------------------------------------ */

/* Ticks since the scheduler started (one tick counts as one millisecond). */
TickType_t xTaskGetTickCount(void);
TickType_t xTaskGetTickCountFromISR(void);
UBaseType_t uxTaskGetNumberOfTasks(void);
/* The task's name; NULL: the caller's. */
char* pcTaskGetName(TaskHandle_t xTaskToQuery);
TaskHandle_t xTaskGetCurrentTaskHandle(void);
TaskHandle_t xTaskGetIdleTaskHandle(void);
BaseType_t xTaskGetSchedulerState(void);
/*
 * The least free stack, in words, that the task (NULL: the caller) has had
 * since it was created. In the simulation this is measured on the task's host
 * stack and scaled to its depth (see the port).
 */
UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask);

/* ---- task notifications ------------------------------------------------------------------ */
/*
 * Every task has configTASK_NOTIFICATION_ARRAY_ENTRIES notification slots, each
 * a 32-bit value and a pending flag. A notify updates the value by its action,
 * marks it pending and wakes the task if it waits on that slot. Only the
 * owning task waits on its own slots.
 */

/* Returns pdFAIL only for eSetValueWithoutOverwrite while a notification is
   pending; *pulPreviousNotificationValue (when not NULL) gets the value
   before the action. */
BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify, uint32_t ulValue,
                              eNotifyAction eAction, uint32_t* pulPreviousNotificationValue);
BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                     uint32_t ulValue, eNotifyAction eAction,
                                     uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken);
/* Increments the slot's value (counting-semaphore use). *pxHigherPriorityTaskWoken
   becomes pdTRUE when the woken task is more urgent than the interrupted one. */
void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken);
/*
 * Waits up to xTicksToWait for a pending notification on the slot. On entry,
 * if none is pending, clears ulBitsToClearOnEntry of the value; on a
 * notification, stores the value in *pulNotificationValue (when not NULL) and
 * clears ulBitsToClearOnExit. Returns pdTRUE for a notification, pdFALSE on
 * time-out (the value is still stored).
 */
BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait);
/* Waits up to xTicksToWait for the slot's value to be non-zero, then either
   clears it (xClearCountOnExit) or decrements it. Returns the value before
   that, 0 on time-out. */
uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit,
                                 TickType_t xTicksToWait);
/* Clears a pending notification; pdTRUE if one was pending. */
BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear);
/* Clears ulBitsToClear of the slot's value; returns the value before. */
uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear, uint32_t ulBitsToClear);

#define xTaskNotify(xTaskToNotify, ulValue, eAction) \
    xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), NULL)
#define xTaskNotifyIndexed(xTaskToNotify, uxIndexToNotify, ulValue, eAction) \
    xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), NULL)
#define xTaskNotifyAndQuery(xTaskToNotify, ulValue, eAction, pulPreviousNotifyValue) \
    xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), (pulPreviousNotifyValue))
#define xTaskNotifyFromISR(xTaskToNotify, ulValue, eAction, pxHigherPriorityTaskWoken)                 \
    xTaskGenericNotifyFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), NULL, \
                              (pxHigherPriorityTaskWoken))
#define xTaskNotifyIndexedFromISR(xTaskToNotify, uxIndexToNotify, ulValue, eAction, pxHigherPriorityTaskWoken) \
    xTaskGenericNotifyFromISR((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), NULL,                  \
                              (pxHigherPriorityTaskWoken))
#define xTaskNotifyAndQueryFromISR(xTaskToNotify, ulValue, eAction, pulPreviousNotificationValue,        \
                                   pxHigherPriorityTaskWoken)                                             \
    xTaskGenericNotifyFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction),       \
                              (pulPreviousNotificationValue), (pxHigherPriorityTaskWoken))
#define xTaskNotifyWait(ulBitsToClearOnEntry, ulBitsToClearOnExit, pulNotificationValue, xTicksToWait)      \
    xTaskGenericNotifyWait(tskDEFAULT_INDEX_TO_NOTIFY, (ulBitsToClearOnEntry), (ulBitsToClearOnExit),       \
                           (pulNotificationValue), (xTicksToWait))
#define xTaskNotifyWaitIndexed(uxIndexToWaitOn, ulBitsToClearOnEntry, ulBitsToClearOnExit, pulNotificationValue, \
                               xTicksToWait)                                                                 \
    xTaskGenericNotifyWait((uxIndexToWaitOn), (ulBitsToClearOnEntry), (ulBitsToClearOnExit),                 \
                           (pulNotificationValue), (xTicksToWait))
#define xTaskNotifyGive(xTaskToNotify) \
    xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (0), eIncrement, NULL)
#define xTaskNotifyGiveIndexed(xTaskToNotify, uxIndexToNotify) \
    xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (0), eIncrement, NULL)
#define vTaskNotifyGiveFromISR(xTaskToNotify, pxHigherPriorityTaskWoken) \
    vTaskGenericNotifyGiveFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (pxHigherPriorityTaskWoken))
#define vTaskNotifyGiveIndexedFromISR(xTaskToNotify, uxIndexToNotify, pxHigherPriorityTaskWoken) \
    vTaskGenericNotifyGiveFromISR((xTaskToNotify), (uxIndexToNotify), (pxHigherPriorityTaskWoken))
#define ulTaskNotifyTake(xClearCountOnExit, xTicksToWait) \
    ulTaskGenericNotifyTake((tskDEFAULT_INDEX_TO_NOTIFY), (xClearCountOnExit), (xTicksToWait))
#define ulTaskNotifyTakeIndexed(uxIndexToWaitOn, xClearCountOnExit, xTicksToWait) \
    ulTaskGenericNotifyTake((uxIndexToWaitOn), (xClearCountOnExit), (xTicksToWait))
#define xTaskNotifyStateClear(xTask) xTaskGenericNotifyStateClear((xTask), (tskDEFAULT_INDEX_TO_NOTIFY))
#define xTaskNotifyStateClearIndexed(xTask, uxIndexToClear) xTaskGenericNotifyStateClear((xTask), (uxIndexToClear))
#define ulTaskNotifyValueClear(xTask, ulBitsToClear) \
    ulTaskGenericNotifyValueClear((xTask), (tskDEFAULT_INDEX_TO_NOTIFY), (ulBitsToClear))
#define ulTaskNotifyValueClearIndexed(xTask, uxIndexToClear, ulBitsToClear) \
    ulTaskGenericNotifyValueClear((xTask), (uxIndexToClear), (ulBitsToClear))

/* ---- time-outs over several attempts --------------------------------------------------- */
void vTaskSetTimeOutState(TimeOut_t* const pxTimeOut);
/* pdTRUE once the time-out has passed (*pxTicksToWait becomes 0); otherwise
   *pxTicksToWait becomes the ticks still left and pdFALSE is returned. */
BaseType_t xTaskCheckForTimeOut(TimeOut_t* const pxTimeOut, TickType_t* const pxTicksToWait);

/* ---- the port's side ------------------------------------------------------------------------ */

/* Counts one tick; called by the tick interrupt with the interrupt mask
   raised. pdTRUE when a context switch should follow. */
BaseType_t xTaskIncrementTick(void);
/* Selects the task to run next (pxCurrentTCB); called by the context switch
   exception with the interrupt mask raised. */
void vTaskSwitchContext(void);
/* Tickless idle: adds the ticks that passed while the tick was stopped. Called
   with interrupts disabled and the scheduler suspended. */
void vTaskStepTick(TickType_t xTicksToJump);
/* Tickless idle: called with interrupts disabled just before the sleep. */
eSleepModeStatus eTaskConfirmSleepModeStatus(void);

/* The running task; the port's context switch stores the top of stack in its
   first member. */
extern TaskHandle_t volatile pxCurrentTCB;

/* Called on a context switch when the task being switched out has overrun
   its stack (configCHECK_FOR_STACK_OVERFLOW > 0); supplied by the application. */
#if configCHECK_FOR_STACK_OVERFLOW > 0
void vApplicationStackOverflowHook(TaskHandle_t xTask, char* pcTaskName);
#endif

#ifdef __cplusplus
}
#endif

#endif /* INC_TASK_H */
