// The radio task: the radio link's boot, the host stack's start (whose
// application hook runs the image's mediator), then the host stack's kernel
// passes with the image's step between them, sleeping on the task
// notification whenever the stack has nothing due.
#include "radio_task.h"

#include "app.h"
#include "cpu/cpu.h"
#include "hci_drv_Rqx_radio.h"
#include "ke_event.h"
#include "radio_step.h"
#include "rwip.h"
#include "rwip_eif.h"
#include "zv_util_stdio.h"

TaskHandle_t radio_task_handle;

namespace {

// While a release waits for the audio task, the loop looks again each tick
// (the audio task does not wake the radio task when it is done).
TickType_t wait_ticks()
{
    return radio_task_step_waits() ? 1 : portMAX_DELAY;
}

}  // namespace

extern "C" {

void RadioTaskSetup(void)
{
    zv_util_stdio_printf("RadioTask: setup\r\n");
}

void RadioTask(void* pvParameters)
{
    (void)pvParameters;
    // A failing boot is reported by the driver's prints; the heartbeat finds
    // the dead link later.
    (void)HciDrvRadioBoot(true);
    rwip_init(0);
    (void)ke_event_callback_set(APP_IPC_EVENT, app_ipc_event_handler);
    for (;;) {
        rwip_process();
        radio_task_image_step();
        // Masked, so that an event raised after the check leaves a pending
        // notification and the wait below returns at once.
        const uint32_t primask = __get_PRIMASK();
        __disable_irq();
        const uint8_t state = rwip_sleep();
        __set_PRIMASK(primask);
        if (state != RWIP_ACTIVE) {
            (void)xTaskNotifyWait(0, 0xFFFFFFFFu, nullptr, wait_ticks());
        }
    }
}

}  // extern "C"
