// Sleeping in a task: whole scheduler ticks (one tick lasts 1/1024 s and
// counts as a millisecond), at least one; before the scheduler runs or in an
// interrupt a busy-wait.
#include "FreeRTOS.h"
#include "metal/sleep.h"
#include "task.h"
#include "zv_hal_delay.h"

extern "C" int metal_sleep_usec(unsigned int usec)
{
    if (xTaskGetSchedulerState() != taskSCHEDULER_RUNNING || xPortIsInsideInterrupt() != pdFALSE) {
        zv_hal_delay_us(usec);
        return 0;
    }
    const TickType_t xTicks = (TickType_t)((usec + 999u) / 1000u);
    vTaskDelay(xTicks == 0 ? 1 : xTicks);
    return 0;
}
