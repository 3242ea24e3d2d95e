// The image's task set: the one-shot set-up task that creates the radio and
// audio tasks, and the scheduler's application hooks.
#include "rtos.h"

#include "audio_task.h"
#include "aust_port.h"
#include "cpu/cpu.h"
#include "radio_task.h"
#include "rwip.h"
#include "zv_bsp.h"
#include "zv_hal_sysctrl.h"
#include "zv_util_stdio.h"

TaskHandle_t xSetupTask;

extern "C" {

void setup_task(void* pvParameters)
{
    (void)pvParameters;
    // From here on a task's print is not cut into by a more urgent task's
    // (the radio driver's receive task prints at priority 4). Without the
    // mutex prints stay unlocked, which loses nothing.
    (void)aust_print_lock_install();
    zv_util_stdio_printf("Running setup tasks...\r\n");
    RadioTaskSetup();
    AudioTaskSetup();
    // The heap sizes are chosen so that both creations succeed at start.
    (void)xTaskCreate(RadioTask, "RadioTask", APP_RADIO_TASK_STACK_WORDS, nullptr, APP_RADIO_TASK_PRIORITY,
                      &radio_task_handle);
    (void)xTaskCreate(AudioTask, "AudioTask", APP_AUDIO_TASK_STACK_WORDS, nullptr, APP_AUDIO_TASK_PRIORITY,
                      &audio_task_handle);
    // Suspended for good; its stack stays allocated.
    vTaskSuspend(nullptr);
}

void run_tasks(void)
{
    (void)xTaskCreate(setup_task, "Setup", APP_SETUP_TASK_STACK_WORDS, nullptr, APP_SETUP_TASK_PRIORITY, &xSetupTask);
    vTaskStartScheduler();
}

uint32_t zv_freertos_sleep(uint32_t idleTime)
{
    (void)idleTime;
    zv_bsp_debug_printf_deepsleep_prepare(true);
    zv_hal_sysctrl_sleep(ZV_HAL_SYSCTRL_SLEEP_DEEP);
    zv_bsp_debug_printf_deepsleep_prepare(false);
    // The sleep has happened: the port executes no wait of its own.
    return 0;
}

void zv_freertos_wakeup(uint32_t idleTime)
{
    (void)idleTime;
}

void vApplicationMallocFailedHook(void)
{
    cpu_halt("scheduler heap exhausted");
}

void vApplicationStackOverflowHook(TaskHandle_t xTask, char* pcTaskName)
{
    (void)xTask;
    zv_util_stdio_printf("\r\nvApplicationStackOverflowHook, task: %s\r\n", pcTaskName);
    for (;;) {
        __BKPT(0);
    }
}

void platform_reset(uint32_t error)
{
    (void)error;
}

}  // extern "C"
