// The application core: start hook, controller heartbeat, radio recovery.
#include "app.h"

#include "h4tl.h"
#include "hci.h"
#include "hci_drv_Rqx_radio.h"
#include "hl_hci.h"
#include "ke_event.h"
#include "ke_mem.h"
#include "rwip.h"
#include "utils.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_util_stdio.h"
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "data_path_app.h"
#include "mediator_audio_unicast_server.h"
#else
#include "hfp_hf.h"
#include "mediator_btdm.h"
#include "mediator_hfp_hands_free.h"
#include "prf.h"
#endif
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "a2dp_sink.h"
#include "avrcp.h"
#endif

// Brings the application up on the host stack and watches the controller with a periodic timer.
// app_init fills the profile table, clears the shared services, starts the image's mediator and
// then the timer. Each expiry that passes its checks sends one HCI command, whose completion
// handler zeroes the unanswered count. A fault only stops the timer and raises a flag; the rebuild
// is left to app_recover_rss_request, which ends with the same last three steps as app_init.
co_timer_periodic_t app_heartbeat_timer;
uint32_t app_heartbeat_timeout_count;
volatile bool app_heartbeat_fault_detect;

namespace {

// Largest threshold the inbound mailbox can hold; 0 means it was reset.
constexpr uint32_t mbox_threshold_max = 31;

void heartbeat_start()
{
    // After a lost controller, recovery arrives here with the count still at 2; left there, the
    // first expiry would fault again at once.
    app_heartbeat_timeout_count = 0;
    co_timer_periodic_config(&app_heartbeat_timer, app_heartbeat_cb_timer);
    (void)co_timer_periodic_start(&app_heartbeat_timer, APP_HEARTBEAT_PERIOD_MS);
}

// The image's composition root.
void mediator_start()
{
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    mediator_audio_unicast_server_start();
#elif defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
    mediator_btdm_start();
#else
    mediator_hfp_hands_free_start();
#endif
}

void heartbeat_fault(const char* p_text)
{
    (void)zv_util_stdio_printf("%s", p_text);
    co_timer_periodic_stop(&app_heartbeat_timer);
    app_heartbeat_fault_detect = true;
}

}  // namespace

extern "C" {

void app_add_prf_task_inf(void)
{
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
    prf_itf[PRF_ID_A2DP_SINK] = a2dp_sink_prf_itf_get;
    prf_itf[PRF_ID_AVRCP] = avrcp_prf_itf_get;
#endif
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    prf_itf[PRF_ID_HFP_HF] = hfp_hf_prf_itf_get;
#endif
}

void app_init(void)
{
    app_add_prf_task_inf();
    utils_init();
    mediator_start();
    heartbeat_start();
}

bool app_is_heartbeat_fault_detect(void)
{
    return app_heartbeat_fault_detect;
}

void app_heartbeat_cb_timer(co_timer_periodic_t* p_timer)
{
    (void)p_timer;
    // With no answers the count goes 0, 1, 2 over the first two expiries, so the third, 15 s after
    // the start, faults without sending.
    if (app_heartbeat_timeout_count > 1) {
        heartbeat_fault("No response from BT Controller, maybe baseband did not work\n");
        return;
    }
    uint32_t threshold = 0;
    // The call's result is tested first, so the range test only judges a value that was read; 0
    // and 32 both fault.
    if (zv_hal_ipc_mbox_threshold_get(ZV_HAL_IPC_MBOX_CHANNEL_DIR_IN, &threshold) != 0 || threshold < 1 ||
        threshold > mbox_threshold_max) {
        heartbeat_fault("Read mailbox failed, maybe CM4 was not alive\n");
        return;
    }
    void* p_params = nullptr;
    const uint16_t status =
        hl_hci_cmd_send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 0, 0, gapm_hci_rd_local_ver_handler, &p_params);
    // A refused command is not counted, so the count holds only commands that were accepted.
    if (status != GAP_ERR_NO_ERROR) {
        (void)zv_util_stdio_printf("Send HCI test cmd failed, status %d\n", status);
        return;
    }
    app_heartbeat_timeout_count++;
}

void gapm_hci_rd_local_ver_handler(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    (void)metainfo;
    // An empty event is treated as an error, which keeps p_evt[0] from being read; an error answer
    // leaves the count as it is.
    const uint8_t status = evt_len > 0 ? p_evt[0] : HCI_ERR_UNSPECIFIED_ERROR;
    if (opcode == HCI_RD_LOCAL_VER_INFO_CMD_OPCODE && status == HCI_ERR_NO_ERROR) {
        app_heartbeat_timeout_count = 0;
        return;
    }
    (void)zv_util_stdio_printf("Unexpected status %d of opcode 0x%02x\n", status, opcode);
}

void app_recover_rss_request(void)
{
    if (!app_heartbeat_fault_detect) {
        return;
    }
    app_heartbeat_fault_detect = false;
    (void)zv_util_stdio_printf("Recovering the radio subsystem...\n");
    ke_event_flush();
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    data_path_app_reset();
#endif
    (void)HciDrvRadioShutdown();
    (void)HciDrvRadioBoot(false);
    rwip_reset();
    h4tl_init(rwip_eif_get(0));
    h4tl_second_tl_init(rwip_eif_get(0));
    // Every component's state lives there: the configure calls that follow
    // build it again from scratch.
    app_rwip_profile_heap_reset();
    // The mediator's components allocate from the profile heap, so they may start only after the
    // reset above.
    utils_init();
    mediator_start();
    heartbeat_start();
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
uint8_t prf_id_get(uint8_t api_id)
{
    switch (api_id) {
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
    case TASK_ID_A2DP_SINK:
        return PRF_ID_A2DP_SINK;
    case TASK_ID_AVRCP:
        return PRF_ID_AVRCP;
#endif
    case TASK_ID_HFP_HF:
        return PRF_ID_HFP_HF;
    default:
        return PRF_ID_INVALID;
    }
}
#endif

}  // extern "C"
