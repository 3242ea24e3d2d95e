/* The part of the port layer that calls the scheduler kernel (built per image,
   as the kernel's configuration is the image's), and the function table. */
#include <assert.h>
#include <stddef.h>

#include "FreeRTOS.h"
#include "acore_dbgio.h"
#include "aust_port.h"
#include "cpu/cpu.h"
#include "semphr.h"
#include "task.h"
#include "zv_util_stdio.h"

namespace {

SemaphoreHandle_t s_print_mutex;

/* A print may wait for the lock only where blocking is allowed: a task, with
   the scheduler running and no critical section or interrupt mask raised. */
bool print_may_block()
{
    return __get_IPSR() == 0u && __get_PRIMASK() == 0u && __get_BASEPRI() == 0u &&
           xTaskGetSchedulerState() == taskSCHEDULER_RUNNING;
}

void print_lock()
{
    if (print_may_block()) {
        (void)xSemaphoreTake(s_print_mutex, portMAX_DELAY);
    }
}

void print_unlock()
{
    /* A print that could not take the lock gives nothing back: only the
       holder releases it. */
    if (xSemaphoreGetMutexHolder(s_print_mutex) == xTaskGetCurrentTaskHandle()) {
        (void)xSemaphoreGive(s_print_mutex);
    }
}

} // namespace

extern "C" {

void aust_task_enter_critical(void) { taskENTER_CRITICAL(); }

void aust_task_exit_critical(void) { taskEXIT_CRITICAL(); }

void aust_port_enter_critical(void) { taskENTER_CRITICAL(); }

void aust_port_exit_critical(void) { taskEXIT_CRITICAL(); }

void* aust_alloc_dtcm_memory(unsigned size) { return pvPortMalloc(size); }

void aust_free_dtcm_memory(void* ptr) { vPortFree(ptr); }

void aust_mutex_acquire(aust_mutex_t* mutex)
{
    assert(mutex && mutex->m);
    (void)xSemaphoreTakeRecursive(mutex->m, portMAX_DELAY);
}

void aust_mutex_release(aust_mutex_t* mutex)
{
    assert(mutex && mutex->m);
    (void)xSemaphoreGiveRecursive(mutex->m);
}

uint32_t aust_thread_notify_take(void) { return ulTaskNotifyTake(pdFALSE, portMAX_DELAY); }

void aust_thread_notify_give(aust_thread_t* thread)
{
    if (thread == NULL || thread->tid == NULL) {
        return;
    }
    /* The mask found is put back afterwards rather than cleared: a caller
       inside a critical section keeps it. */
    const UBaseType_t saved = taskENTER_CRITICAL_FROM_ISR();
    if (xPortIsInsideInterrupt() != pdFALSE) {
        BaseType_t woken = pdFALSE;
        vTaskNotifyGiveFromISR(thread->tid, &woken);
        /* Pends PendSV; the switch happens when the handler returns. */
        portYIELD_FROM_ISR(woken);
    } else {
        (void)xTaskNotifyGive(thread->tid);
    }
    taskEXIT_CRITICAL_FROM_ISR(saved);
}

int aust_print_lock_install(void)
{
    if (s_print_mutex == NULL) {
        s_print_mutex = xSemaphoreCreateMutex();
        if (s_print_mutex == NULL) {
            return -1;
        }
    }
    zv_util_stdio_printf_lock_set(print_lock, print_unlock);
    return 0;
}

} // extern "C"
