/*
 * HFP hands-free applet (component id 609, dualmode_media_fw and
 * handsfree_fw): registers the hands-free unit, follows the gateway's
 * call, call set-up, service level, audio, ring and volume indications,
 * answers, rejects and ends calls on button or mediator request, reports
 * the battery level, and moves the voice: received packets to the audio
 * output provider, encoded uplink frames (app_hfp_pull_from_codec, audio
 * task) queued here until the kit asks for the next packet.
 *
 * Radio task, apart from app_hfp_pull_from_codec. Contract:
 * applet_hfp_hands_free_mediator_intf.
 *   configure(applet_hfp_hands_free_cfg_t* or NULL: CVSD only, data path
 *             ids 0xF2, cb_event)
 *   bind 2 buttons, 3 console, APPLET_HFP_HANDS_FREE_INPUT_PROV_BATTERY,
 *        _INPUT_PROV_AUDIO, _OUTPUT_PROV_AUDIO (component.h)
 *   control applet_hfp_hf_control_type
 * Events to the configurer: applet_hfp_hands_free_event_type, status 0,
 * payload the conidx byte (CALL_STARTED none).
 */
#ifndef APPLET_HFP_HANDS_FREE_H
#define APPLET_HFP_HANDS_FREE_H

#include <stdbool.h>
#include <stdint.h>

#include "component.h"
#include "ke_event.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set by the audio task when an uplink frame is queued: the host stack's
   loop runs once more. */
#define APP_EVENT_AUDIO_READY KE_EVENT_APP_2

typedef struct {
    bool is_msbc_supported;
    bool is_lc3_supported;
    uint8_t dp_id_tx;
    uint8_t dp_id_rx;
} applet_hfp_hands_free_cfg_t;

enum applet_hfp_hands_free_event_type {
    APPLET_HFP_HANDS_FREE_EVENT_AUDIO_ESTABLISHED = COMPONENT_EVENT_FIRST,
    APPLET_HFP_HANDS_FREE_EVENT_AUDIO_TERMINATED,
    APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL,
    APPLET_HFP_HANDS_FREE_EVENT_CALL_STARTED,
    APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED,
    APPLET_HFP_HANDS_FREE_EVENT_SERVICE_LEVEL_ESTABLISHED,
};

/* Payloads: INIT_OUTGOING_CALL an hfp_hf_outgoing_call_t (copied); the
   three last a volume or level byte. */
enum applet_hfp_hf_control_type {
    APPLET_HFP_HF_ANSWER_INCOMING_CALL = COMPONENT_CONTROL_FIRST,
    APPLET_HFP_HF_REJECT_INCOMING_CALL,
    APPLET_HFP_HF_HANGUP_CALL,
    APPLET_HFP_HF_INIT_OUTGOING_CALL,
    APPLET_HFP_HF_SET_MIC_VOL,
    APPLET_HFP_HF_SET_SPEAKER_VOL,
    APPLET_HFP_HF_UPDATE_BATTERY_LVL,
};

/* Bits of the call and audio state. */
enum applet_hfp_hands_free_status_bf {
    APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT = 1,
    APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT = 2,
    APPLET_HFP_HF_STATUS_OUTPUT_SETUP_BIT = 4,
    APPLET_HFP_HF_STATUS_AUDIO_RX_BIT = 8,
};

/* Uplink frames queued at most; a frame beyond them is dropped. */
#define APPLET_HFP_HF_TX_QUEUE_MAX 3u
/* Longest caller number reported (longer ones are cut). */
#define APPLET_HFP_HF_CALLER_NUMBER_MAX 32u

extern const component_mediator_intf_t applet_hfp_hands_free_mediator_intf;

/* One encoded uplink frame (audio task): queued during a call when its
   length fits the voice link's codec (CVSD 30 or 60, mSBC 57) and fewer
   than APPLET_HFP_HF_TX_QUEUE_MAX wait; dropped otherwise. */
void app_hfp_pull_from_codec(uint8_t* p_buffer, uint16_t length);

#ifdef __cplusplus
}
#endif

#endif /* APPLET_HFP_HANDS_FREE_H */
