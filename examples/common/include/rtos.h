/*
 * The tasks of an image and the scheduler's application hooks.
 *
 * "Setup" (priority 3) is the only task when the scheduler starts: it runs
 * the radio and audio set-ups, creates "RadioTask" and "AudioTask" and
 * suspends itself for good. The radio driver creates "ipc_rx_task" during the
 * radio boot inside the radio task.
 */
#ifndef APP_RTOS_H
#define APP_RTOS_H

#include <stdint.h>

#include "FreeRTOS.h"
#include "task.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APP_SETUP_TASK_STACK_WORDS 1024u
#define APP_SETUP_TASK_PRIORITY 3u
#define APP_AUDIO_TASK_STACK_WORDS 1536u
#define APP_AUDIO_TASK_PRIORITY 3u
#if defined(ZV_IMAGE_HANDSFREE_FW)
#define APP_RADIO_TASK_STACK_WORDS 6144u
#else
#define APP_RADIO_TASK_STACK_WORDS 1536u
#endif
#define APP_RADIO_TASK_PRIORITY 3u

extern TaskHandle_t xSetupTask;

/* Creates "Setup" and starts the scheduler; does not return. */
void run_tasks(void);
void setup_task(void* pvParameters);

/* Tickless idle: the deep sleep itself (returns 0: the port waits no more),
   and the hook after it, which does nothing. */
uint32_t zv_freertos_sleep(uint32_t idleTime);
void zv_freertos_wakeup(uint32_t idleTime);

#ifdef __cplusplus
}
#endif

#endif /* APP_RTOS_H */
