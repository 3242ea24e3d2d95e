/*
 * The radio link of the host stack: bring-up and shutdown of the H4
 * transport with the radio subsystem, the radio task's wake-up, and the
 * host stack's kernel timer on a scheduler timer.
 */
#ifndef HCI_DRV_RQX_RADIO_H
#define HCI_DRV_RQX_RADIO_H

#include <stdbool.h>
#include <stdint.h>

#include "FreeRTOS.h"
#include "task.h"
#include "timers.h"
#include "zv_devices_Rqx_radio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The radio task, created by the image's task set-up. */
extern TaskHandle_t radio_task_handle;

/* Sets bit 0 of the radio task's notification (index 0); from an interrupt
   handler with the from-interrupt form and a yield when that woke a more
   urgent task. pdFAIL while the radio task does not exist. */
BaseType_t NotifyRadioTask(void);

/* H4 transport, module-0 receive callback, radio driver init and the
   host library's banner; the cold-boot flag has no effect. Returns the radio
   driver's result. */
zv_devices_Rqx_radio_status_e HciDrvRadioBoot(bool bColdBoot);
/* Transport down (queued packets dropped), then the radio driver. */
zv_devices_Rqx_radio_status_e HciDrvRadioShutdown(void);

/* ---- kernel timer ------------------------------------------------------------------------ */

extern TimerHandle_t zv_kernel_timer;
extern const struct rwip_kernel_timer_api zv_kernel_timer_api;

/* Creates the one-shot timer "Kernel Timer" once; a failure halts. */
void zv_kernel_timer_init(void);
/* Tick count x 1000: microseconds, wrapping at 2^32. */
uint32_t zv_kernel_timer_get_update_time(void);
/* (Re)starts the timer for us / 1000 ticks (rounded down; below one tick:
   one tick); the command is queued without waiting, also from interrupts. */
void zv_kernel_timer_us_set(uint32_t us);
/* Timer service task: wakes the radio task. */
void zv_kernel_timer_handler(TimerHandle_t xTimer);

#ifdef __cplusplus
}
#endif

#endif /* HCI_DRV_RQX_RADIO_H */
