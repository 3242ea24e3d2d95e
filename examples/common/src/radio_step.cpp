// The image's step of each radio task pass.
#include "radio_step.h"

#include "app.h"
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "app_bt_audio.h"
#endif
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "audio_bt_api.h"
#include "audio_le.h"
#include "co_buf.h"
#include "data_path_app.h"
#endif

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
#endif

}  // namespace

extern "C" {

void radio_task_image_step(void)
{
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    le_audio_step();
#else
    fault_step();
#endif
}

bool radio_task_step_waits(void)
{
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    return g_free_cb_release_pending;
#else
    return false;
#endif
}

}  // extern "C"
