// The radio task: the radio link's boot, then the task waits on its
// notification, which the H4 receive path and NotifyRadioTask give.
//
// The host stack's start and kernel passes (rwip_init, rwip_process and the
// rwip_sleep check with interrupts masked) are not in the images yet: the
// host stack's start-up calls the application's start hook app_init, which
// comes with the Bluetooth application, and an image cannot link the stack
// without it. Until then nothing is sent to the controller, so nothing
// arrives for the receive staging either.
#include "radio_task.h"

#include "hci_drv_Rqx_radio.h"
#include "ke_event.h"
#include "rwip_eif.h"
#include "zv_util_stdio.h"

TaskHandle_t radio_task_handle;

extern "C" {

void RadioTaskSetup(void)
{
    zv_util_stdio_printf("RadioTask: setup\r\n");
}

void RadioTask(void* pvParameters)
{
    (void)pvParameters;
    // A failing boot is reported by the driver's prints; the task goes on.
    (void)HciDrvRadioBoot(true);
    (void)ke_event_callback_set(APP_IPC_EVENT, app_ipc_event_handler);
    for (;;) {
        (void)xTaskNotifyWait(0, 0xFFFFFFFFu, nullptr, portMAX_DELAY);
    }
}

}  // extern "C"
