// The radio task: the radio link's boot, the host stack's start (whose
// application hook runs the image's mediator), then the host stack's kernel
// passes with the image's step between them, sleeping on the task
// notification whenever the stack has nothing due.
#include "radio_task.h"

#include "app.h"
#include "cpu/cpu.h"
#include "hci_drv_Rqx_radio.h"
#include "ke_event.h"
#include "rwip.h"
#include "rwip_eif.h"
#include "zv_util_stdio.h"
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "app_bt_audio.h"
#endif
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "audio_bt_api.h"
#include "audio_le.h"
#include "co_buf.h"
#include "data_path_app.h"
#endif

TaskHandle_t radio_task_handle;

namespace {

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// The packet-free callback stays registered after a stop until the audio
// task has handled it: deleting the LE Audio device gives back the packets
// its pipeline still holds, and they must reach the data path, or their
// host-stack buffers would never be released.
bool g_free_cb_release_pending;

// The audio side hands back the packet it was given, which is the SDU's
// host-stack buffer (the data path passes the buffer as the packet's owner).
void rx_buf_free(uint8_t* pkt)
{
    data_path_app_rx_buf_free(reinterpret_cast<const co_buf_t*>(pkt));
}

void le_audio_step()
{
    if (data_path_app_is_starting()) {
        data_path_app_starting_state_set(false);
        (void)audio_le_audio_play();
        audio_register_bt_pkt_free_cb(rx_buf_free);
        g_free_cb_release_pending = false;
    }
    if (app_is_heartbeat_fault_detect() || data_path_app_is_stopping()) {
        (void)audio_le_audio_stop();
        data_path_app_stopping_state_set(false);
        g_free_cb_release_pending = true;
        if (app_is_heartbeat_fault_detect()) {
            app_recover_rss_request();
        }
    }
    if (g_free_cb_release_pending && !audio_le_audio_stop_pending()) {
        audio_unregister_bt_pkt_free_cb();
        g_free_cb_release_pending = false;
    }
}

// While a release waits for the audio task, the loop looks again each tick
// (the audio task does not wake the radio task when it is done).
TickType_t wait_ticks()
{
    return g_free_cb_release_pending ? 1 : portMAX_DELAY;
}
#else
// A radio fault ends the stream the audio side plays before the recovery
// drops the link it came from: the image's audio table stops it.
void fault_step()
{
    if (app_is_heartbeat_fault_detect()) {
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
        app_bt_audio_output_prov_intf.end();
#else
        app_hfp_hf_output_prov_intf.end();
#endif
        app_recover_rss_request();
    }
}

TickType_t wait_ticks()
{
    return portMAX_DELAY;
}
#endif

void image_step()
{
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    le_audio_step();
#else
    fault_step();
#endif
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
        image_step();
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
