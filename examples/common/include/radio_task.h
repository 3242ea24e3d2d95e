/*
 * The radio task: boots the radio link and runs the Bluetooth host stack's
 * kernel, sleeping on its task notification whenever the stack is idle.
 */
#ifndef APP_RADIO_TASK_H
#define APP_RADIO_TASK_H

#include "FreeRTOS.h"
#include "task.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Woken through it by the H4 receive path and NotifyRadioTask. */
extern TaskHandle_t radio_task_handle;

void RadioTaskSetup(void);
void RadioTask(void* pvParameters);

#ifdef __cplusplus
}
#endif

#endif /* APP_RADIO_TASK_H */
