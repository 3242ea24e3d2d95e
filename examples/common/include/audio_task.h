/*
 * The audio task: the audio core services' set-up, then the audio event
 * scheduler, woken by its task notification.
 */
#ifndef APP_AUDIO_TASK_H
#define APP_AUDIO_TASK_H

#include "FreeRTOS.h"
#include "task.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The MRAM address of the audio configuration record. */
#define APP_AUDIO_CONFIG_ADDRESS 0x580000u

extern TaskHandle_t audio_task_handle;

void AudioTaskSetup(void);
void AudioTask(void* pvParameters);

/* Gives the audio task its notification; from tasks and interrupt handlers
   (the audio event scheduler's wake hook). */
void audio_thread_notify(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_AUDIO_TASK_H */
