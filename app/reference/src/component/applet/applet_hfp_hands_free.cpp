// HFP hands-free applet. The uplink loop: START_AUDIO -> the audio input
// provider reports AUDIO_DATA -> one packet request -> the kit asks for the
// packet -> GET -> AUDIO_DATA -> ... until the call ends. Only one packet
// request is in flight at a time, whatever starts the loop, so that a
// second loop never runs beside the first.
#include "applet_hfp_hands_free.h"

#include <string.h>

#include "applet_util.h"
#include "co_buf.h"
#include "co_list.h"
#include "cpu/cpu.h"
#include "hci_drv_Rqx_radio.h"
#include "hfp_hf.h"
#include "input_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"

namespace {

constexpr uint16_t kComponentId = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_HFP_HANDS_FREE);
static_assert(kComponentId == 609);
constexpr uint8_t kNoLink = 0xFF;
constexpr uint8_t kDefaultDpId = 0xF2;
constexpr uint8_t kDefaultVolume = 7;
constexpr uint8_t kCodecCvsd = 2;
constexpr uint8_t kCodecMsbc = 5;
constexpr uint8_t kCodecLc3 = 6;
constexpr uint16_t kMsbcFrame = 57;
constexpr uint16_t kMsbcH2Packet = 60;
// H2 synchronisation header's second byte, by frame number modulo 4.
constexpr uint8_t kH2Seq[4] = {0x08, 0x38, 0xC8, 0xF8};

struct applet_hfp_hands_free_env_t {
    const output_prov_intf_t* p_output_intf;
    const output_prov_intf_t* p_output_intf_audio;
    const input_prov_intf_t* p_input_intf_audio;
    component_cb_event cb_mediator_event;
    uint8_t codec_id[OUTPUT_AUDIO_CODEC_ID_LEN];
    uint8_t dp_id_tx;
    uint8_t dp_id_rx;
    uint8_t conidx;
    uint8_t status_bf;
    uint8_t battery_level;
    uint8_t microphone_volume;
    uint8_t speaker_volume;
    co_list_t tx_queue;
    volatile uint8_t tx_nb_buf;
    uint8_t tx_seq_num;
    bool has_battery_provider;  // a level worth reporting exists only with one
    bool tx_req_pending;        // a packet request waits for the kit's prepare
};

applet_hfp_hands_free_env_t* p_env;

#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

struct IrqMask {
    uint32_t primask = __get_PRIMASK();
    IrqMask() { __disable_irq(); }
    ~IrqMask() { __set_PRIMASK(primask); }
};

bool has(uint8_t bit) { return (p_env->status_bf & bit) != 0; }

void event(uint16_t type, bool with_conidx)
{
    if (p_env->cb_mediator_event != NULL) {
        const uint8_t conidx = p_env->conidx;
        p_env->cb_mediator_event(type, GAP_ERR_NO_ERROR, with_conidx ? &conidx : NULL);
    }
}

void console(uint16_t type, const void* p)
{
    if (p_env->p_output_intf != NULL) {
        p_env->p_output_intf->output(kComponentId, type, p);
    }
}

void audio_out(uint16_t type, const void* p)
{
    if (p_env->p_output_intf_audio != NULL) {
        p_env->p_output_intf_audio->output(kComponentId, type, p);
    }
}

// Frames of an earlier call never go out in a new one.
void flush_tx_queue()
{
    IrqMask mask;
    while (co_list_hdr_t* p_hdr = co_list_pop_front(&p_env->tx_queue)) {
        co_buf_release(reinterpret_cast<co_buf_t*>(p_hdr));
    }
    p_env->tx_nb_buf = 0;
    p_env->tx_seq_num = 0;
}

void request_packet()
{
    if (p_env->tx_req_pending || p_env->conidx == kNoLink) {
        return;
    }
    p_env->tx_req_pending = hfp_hf_send_audio_packet_req(p_env->conidx) == GAP_ERR_NO_ERROR;
}

input_prov_control_start_audio_t start_record()
{
    input_prov_control_start_audio_t r;
    memcpy(r.codec_id, p_env->codec_id, sizeof r.codec_id);
    r.frame_dur_us = 7500;
    const bool cvsd = p_env->codec_id[0] == kCodecCvsd;
    r.frame_length = cvsd ? 30 : 60;
    r.sampling_freq = cvsd ? 1 : 3;
    return r;
}

void start_audio_input()
{
    const input_prov_control_start_audio_t r = start_record();
    p_env->p_input_intf_audio->control(kComponentId, INPUT_CONTROL_START_AUDIO, &r);
}

// ---- calls --------------------------------------------------------------------------------

void answer()
{
    hfp_hf_answer_call(p_env->conidx);
    p_env->status_bf &= (uint8_t)~APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT;
}

void terminate()
{
    if (has(APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT)) {
        hfp_hf_reject_call(p_env->conidx);
        p_env->status_bf &= (uint8_t)~APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT;
    } else if (has(APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT)) {
        hfp_hf_hang_up_call(p_env->conidx);
    }
}

void call_started(uint8_t conidx)
{
    PRINT("Ongoing call");
    flush_tx_queue();
    p_env->tx_req_pending = false;
    p_env->status_bf |= APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT;
    event(APPLET_HFP_HANDS_FREE_EVENT_CALL_STARTED, false);
    if (p_env->p_input_intf_audio != NULL) {
        start_audio_input();
    } else {
        hfp_hf_setup_audio_data_path(conidx, HFP_HF_DP_SETUP_SEND, p_env->dp_id_tx, p_env->codec_id, 0, 0, NULL);
    }
}

void call_ended(uint8_t conidx)
{
    if (!has(APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT)) {
        return;
    }
    p_env->status_bf &= (uint8_t)~APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT;
    event(APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED, true);
    if (p_env->p_input_intf_audio != NULL) {
        p_env->p_input_intf_audio->control(kComponentId, INPUT_CONTROL_STOP_AUDIO, NULL);
    } else {
        hfp_hf_remove_audio_data_path(conidx, HFP_HF_DP_REMOVE_SEND);
    }
    flush_tx_queue();
    p_env->tx_req_pending = false;
}

void audio_connection(uint8_t conidx, uint8_t value)
{
    if (value == HFP_HF_AUDIO_NONE) {
        if (p_env->p_output_intf_audio != NULL) {
            audio_out(OUTPUT_TYPE_AUDIO_STOP, NULL);
        } else {
            hfp_hf_remove_audio_data_path(conidx, HFP_HF_DP_REMOVE_RECEIVE);
        }
        p_env->status_bf &= (uint8_t)~APPLET_HFP_HF_STATUS_OUTPUT_SETUP_BIT;
        PRINT("Audio connection terminated");
        event(APPLET_HFP_HANDS_FREE_EVENT_AUDIO_TERMINATED, true);
        return;
    }
    const char* p_name = "LC3";
    uint8_t codec = kCodecLc3;
    if (value == HFP_HF_AUDIO_CVSD) {
        codec = kCodecCvsd;
        p_name = "CVSD";
    } else if (value == HFP_HF_AUDIO_MSBC) {
        codec = kCodecMsbc;
        p_name = "MSBC";
    }
    memset(p_env->codec_id, 0, sizeof p_env->codec_id);
    p_env->codec_id[0] = codec;
    PRINT("Audio connection established (%d - %s)audio_tx_size = %d", value, p_name, hfp_hf_get_audio_tx_size());
    p_env->status_bf &= (uint8_t)~APPLET_HFP_HF_STATUS_AUDIO_RX_BIT;
    if (p_env->p_output_intf_audio != NULL) {
        output_type_audio_start_t start = {};
        memcpy(start.codec_id, p_env->codec_id, sizeof start.codec_id);
        audio_out(OUTPUT_TYPE_AUDIO_START, &start);
    } else if (p_env->dp_id_rx != 0) {
        hfp_hf_setup_audio_data_path(conidx, HFP_HF_DP_SETUP_RECEIVE, p_env->dp_id_rx, p_env->codec_id, 0, 0, NULL);
    }
    event(APPLET_HFP_HANDS_FREE_EVENT_AUDIO_ESTABLISHED, true);
    if (has(APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT) && p_env->p_input_intf_audio != NULL && p_env->conidx != kNoLink) {
        start_audio_input();
        request_packet();
    }
}

// ---- kit callbacks ------------------------------------------------------------------------

void cb_state_changed(uint8_t conidx, uint8_t info_id, uint8_t value)
{
    if (p_env == NULL) {
        return;
    }
    switch (info_id) {
    case HFP_HF_INFO_CALL:
        p_env->status_bf &= (uint8_t)~APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT;
        if (value == 1) {
            call_started(conidx);
        } else {
            PRINT("No call");
            call_ended(conidx);
        }
        break;
    case HFP_HF_INFO_CALL_SETUP:
        if (value == 1) {
            PRINT("Incoming call");
            p_env->status_bf |= APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT;
            event(APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL, true);
        } else if (value == 2) {
            PRINT("Outgoing call");
        }
        break;
    case HFP_HF_INFO_SERVICE_LEVEL:
        if (value == 1) {
            PRINT("Service level connection established");
            p_env->microphone_volume = kDefaultVolume;
            p_env->speaker_volume = kDefaultVolume;
            p_env->conidx = conidx;
            hfp_hf_enable_calling_line_notification(conidx, 1);
            if (p_env->has_battery_provider) {
                hfp_hf_send_battery_level(p_env->battery_level);
            }
            event(APPLET_HFP_HANDS_FREE_EVENT_SERVICE_LEVEL_ESTABLISHED, true);
        } else {
            PRINT("Service level connection terminated");
            // A link lost during a call takes the call with it: the uplink
            // stops and its frames go.
            p_env->status_bf &= (uint8_t)~APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT;
            call_ended(conidx);
            p_env->conidx = kNoLink;
        }
        break;
    case HFP_HF_INFO_AUDIO:
        audio_connection(conidx, value);
        break;
    case HFP_HF_INFO_RING:
        if (p_env->p_output_intf != NULL) {
            console(OUTPUT_TYPE_RING_ALERT, NULL);
        }
        break;
    case HFP_HF_INFO_SPEAKER_VOLUME: {
        const output_type_volume_t vol = {0xFF, value};
        audio_out(OUTPUT_TYPE_VOLUME, &vol);
        p_env->speaker_volume = value;
        break;
    }
    case HFP_HF_INFO_MICROPHONE_VOLUME: {
        const output_type_microphone_volume_t vol = {0xFF, value};
        console(OUTPUT_TYPE_MICROPHONE_VOLUME, &vol);
        p_env->microphone_volume = value;
        break;
    }
    default:
        break;
    }
}

void cb_caller_id(uint8_t /*conidx*/, uint8_t number_type, uint8_t length, const char* p_number)
{
    if (p_env == NULL) {
        return;
    }
    // The gateway's number as text of a bounded size.
    char number[APPLET_HFP_HF_CALLER_NUMBER_MAX + 1];
    const size_t n = p_number == NULL ? 0 : (length < APPLET_HFP_HF_CALLER_NUMBER_MAX ? length : APPLET_HFP_HF_CALLER_NUMBER_MAX);
    if (n != 0) {
        memcpy(number, p_number, n);
    }
    number[n] = '\0';
    const output_type_calling_identification_t id = {number_type, number};
    console(OUTPUT_TYPE_CALLING_IDENTIFICATION, &id);
}

void cb_audio_packet_recv(uint8_t /*conidx*/, uint16_t size, const uint8_t* p_data)
{
    if (p_env == NULL) {
        return;
    }
    if (p_env->p_output_intf_audio != NULL) {
        const output_type_audio_data_t data = {size, p_data, 0};
        audio_out(OUTPUT_TYPE_AUDIO_DATA, &data);
        return;
    }
    if (!has(APPLET_HFP_HF_STATUS_AUDIO_RX_BIT)) {
        PRINT("First audio received: size=%d", size);
        p_env->status_bf |= APPLET_HFP_HF_STATUS_AUDIO_RX_BIT;
    }
}

bool cb_prepare_audio_packet(uint8_t /*conidx*/, uint8_t* p_data, uint16_t* p_size)
{
    if (p_env == NULL) {
        return false;
    }
    p_env->tx_req_pending = false;
    if (p_env->p_input_intf_audio == NULL || !has(APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT)) {
        return false;
    }
    co_buf_t* p_buf = NULL;
    {
        IrqMask mask;
        p_buf = reinterpret_cast<co_buf_t*>(co_list_pop_front(&p_env->tx_queue));
        if (p_buf != NULL) {
            p_env->tx_nb_buf = (uint8_t)(p_env->tx_nb_buf - 1u);
        }
    }
    if (p_buf != NULL) {
        // The link's packet size rules: a shorter frame is padded with
        // silence, a longer one cut.
        const uint16_t len = co_buf_data_len(p_buf);
        const uint16_t n = len < *p_size ? len : *p_size;
        memcpy(p_data, co_buf_data(p_buf), n);
        memset(p_data + n, 0, (size_t)(*p_size - n));
        co_buf_release(p_buf);
    }
    p_env->p_input_intf_audio->control(kComponentId, INPUT_CONTROL_GET, p_data);
    return p_buf != NULL;
}

void cb_cmp_evt(uint8_t conidx, uint8_t proc_id, uint16_t status)
{
    if (p_env == NULL || proc_id != HFP_HF_PROC_ID_SETUP_AUDIO_DATA_PATH || status != GAP_ERR_NO_ERROR) {
        return;
    }
    const bool output_clear = !has(APPLET_HFP_HF_STATUS_OUTPUT_SETUP_BIT);
    PRINT("%s data path started", output_clear ? "Output" : "Input");
    if (output_clear) {
        p_env->status_bf |= APPLET_HFP_HF_STATUS_OUTPUT_SETUP_BIT;
        hfp_hf_setup_audio_data_path(conidx, HFP_HF_DP_SETUP_RECEIVE, p_env->dp_id_rx, p_env->codec_id, 0, 0, NULL);
    }
}

const hfp_hf_cb_t kHfpCbs = {cb_state_changed, cb_caller_id,          NULL,      NULL, cb_audio_packet_recv,
                             cb_prepare_audio_packet, cb_cmp_evt};

// ---- inputs and controls ------------------------------------------------------------------

void set_speaker(uint8_t volume)
{
    p_env->speaker_volume = volume;
    hfp_hf_set_speaker_volume(p_env->conidx, volume);
}

void cb_input_prov(uint16_t type, const void* p)
{
    if (p_env == NULL) {
        return;
    }
    const uint8_t* const b = static_cast<const uint8_t*>(p);
    switch (type) {
    case INPUT_TYPE_INCREASE:
        if (p_env->conidx != kNoLink && p_env->speaker_volume <= 13) {
            set_speaker((uint8_t)(p_env->speaker_volume + 1));
        }
        break;
    case INPUT_TYPE_DECREASE:
        if (p_env->conidx != kNoLink && p_env->speaker_volume > 1) {
            set_speaker((uint8_t)(p_env->speaker_volume - 1));
        }
        break;
    case INPUT_TYPE_BATTERY_LEVEL:
        if (b != NULL) {
            p_env->battery_level = b[0];
            if (p_env->conidx != kNoLink) {
                hfp_hf_send_battery_level(p_env->battery_level);
            }
        }
        break;
    case INPUT_TYPE_ACCEPT_CALL:
        if (has(APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT)) {
            answer();
        }
        break;
    case INPUT_TYPE_TERMINATE_CALL:
        terminate();
        break;
    case INPUT_TYPE_AUDIO_DATA:
        if (has(APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT)) {
            request_packet();
        }
        break;
    case INPUT_TYPE_BUTTON_PRESS:
        if (b == NULL) {
            break;
        }
        if (b[0] == 0 && has(APPLET_HFP_HF_STATUS_INCOMING_CALL_BIT)) {
            PRINT("Button 0 Pressed : Accept Incoming Call\n)");
            answer();
        } else if (b[0] == 1) {
            PRINT("Button 1 Pressed : Reject/Terminate Call\n)");
            terminate();
        }
        break;
    default:
        break;
    }
}

void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL) {
        return;
    }
    const uint8_t* const b = static_cast<const uint8_t*>(p_params);
    switch (type) {
    case APPLET_HFP_HF_ANSWER_INCOMING_CALL:
        hfp_hf_answer_call(p_env->conidx);
        break;
    case APPLET_HFP_HF_REJECT_INCOMING_CALL:
        hfp_hf_reject_call(p_env->conidx);
        break;
    case APPLET_HFP_HF_HANGUP_CALL:
        hfp_hf_hang_up_call(p_env->conidx);
        break;
    case APPLET_HFP_HF_INIT_OUTGOING_CALL:
        if (p_params != NULL) {
            hfp_hf_outgoing_call_t call;
            memcpy(&call, p_params, sizeof call);
            hfp_hf_initiate_outgoing_call(p_env->conidx, &call);
        }
        break;
    case APPLET_HFP_HF_SET_MIC_VOL:
        if (b != NULL) {
            hfp_hf_set_microphone_volume(p_env->conidx, b[0]);
        }
        break;
    case APPLET_HFP_HF_SET_SPEAKER_VOL:
        if (b != NULL) {
            hfp_hf_set_speaker_volume(p_env->conidx, b[0]);
        }
        break;
    case APPLET_HFP_HF_UPDATE_BATTERY_LVL:
        if (b != NULL) {
            hfp_hf_send_battery_level(b[0]);
        }
        break;
    default:
        break;
    }
}

// The audio-ready event only wakes the host stack's loop: the kit's own
// pace asks for the packets.
void app_audio_event_handler()
{
    ke_event_clear(APP_EVENT_AUDIO_READY);
}

void configure(const void* p_cfg, component_cb_event cb_event)
{
    p_env = static_cast<applet_hfp_hands_free_env_t*>(
        ke_malloc_user(sizeof(applet_hfp_hands_free_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;
    }
    memset(p_env, 0, sizeof *p_env);
    co_list_init(&p_env->tx_queue);
    ke_event_callback_set(APP_EVENT_AUDIO_READY, app_audio_event_handler);
    p_env->cb_mediator_event = cb_event;
    const applet_hfp_hands_free_cfg_t* const c = static_cast<const applet_hfp_hands_free_cfg_t*>(p_cfg);
    p_env->dp_id_tx = c != NULL ? c->dp_id_tx : kDefaultDpId;
    p_env->dp_id_rx = c != NULL ? c->dp_id_rx : kDefaultDpId;
    p_env->conidx = kNoLink;
    hfp_hf_cfg_t cfg = {};
    cfg.features = HFP_HF_FEAT_EC_NR | HFP_HF_FEAT_THREE_WAY | HFP_HF_FEAT_CLI | HFP_HF_FEAT_VOICE_RECOGNITION |
                   HFP_HF_FEAT_REMOTE_VOLUME | HFP_HF_FEAT_ENHANCED_CALL_STATUS | HFP_HF_FEAT_ENHANCED_CALL_CONTROL |
                   HFP_HF_FEAT_CODEC_NEGOTIATION | HFP_HF_FEAT_HF_INDICATORS | HFP_HF_FEAT_ESCO_S4 |
                   HFP_HF_FEAT_CVSD_BY_HOST;
    cfg.p_service_name = "ZV HFP Hands Free Unit";
    cfg.codecs[cfg.nb_codecs++] = HFP_HF_CODEC_CVSD;
    if (c != NULL && c->is_msbc_supported) {
        cfg.codecs[cfg.nb_codecs++] = HFP_HF_CODEC_MSBC;
        cfg.wide_band_speech = true;
    }
    if (c != NULL && c->is_lc3_supported) {
        cfg.codecs[cfg.nb_codecs++] = HFP_HF_CODEC_LC3_SWB;
    }
    hfp_hf_add_profile(&cfg, 1, &kHfpCbs);
    p_env->microphone_volume = kDefaultVolume;
    p_env->speaker_volume = kDefaultVolume;
    hfp_hf_set_default_microphone_volume(kDefaultVolume);
    hfp_hf_set_default_speaker_volume(kDefaultVolume);
}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env == NULL || p_intf == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_TYPE_INPUT_PROVIDER:
        static_cast<const input_prov_intf_t*>(p_intf)->registrate(kComponentId, cb_input_prov);
        break;
    case COMPONENT_TYPE_OUTPUT_PROVIDER:
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
        break;
    case APPLET_HFP_HANDS_FREE_INPUT_PROV_BATTERY: {
        const input_prov_intf_t* const p_battery = static_cast<const input_prov_intf_t*>(p_intf);
        p_env->has_battery_provider = true;
        p_battery->registrate(kComponentId, cb_input_prov);
        p_battery->control(kComponentId, INPUT_CONTROL_GET, NULL);
        break;
    }
    case APPLET_HFP_HANDS_FREE_INPUT_PROV_AUDIO:
        p_env->p_input_intf_audio = static_cast<const input_prov_intf_t*>(p_intf);
        p_env->p_input_intf_audio->registrate(kComponentId, cb_input_prov);
        break;
    case APPLET_HFP_HANDS_FREE_OUTPUT_PROV_AUDIO:
        p_env->p_output_intf_audio = static_cast<const output_prov_intf_t*>(p_intf);
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" const component_mediator_intf_t applet_hfp_hands_free_mediator_intf = {configure, control, bind};

extern "C" void app_hfp_pull_from_codec(uint8_t* p_buffer, uint16_t length)
{
    if (p_env == NULL || p_buffer == NULL || !has(APPLET_HFP_HF_STATUS_ONGOING_CALL_BIT)) {
        return;
    }
    const uint8_t codec = p_env->codec_id[0];
    const bool cvsd = codec == kCodecCvsd && (length == 30 || length == 60);
    const bool msbc = codec == kCodecMsbc && length == kMsbcFrame;
    if ((!cvsd && !msbc) || p_env->tx_nb_buf >= APPLET_HFP_HF_TX_QUEUE_MAX) {
        return;
    }
    co_buf_t* p_buf = NULL;
    uint8_t err;
    {
        IrqMask mask;
        err = co_buf_alloc(&p_buf, 0, cvsd ? length : kMsbcH2Packet, 0);
    }
    if (err != CO_BUF_ERR_NO_ERROR || p_buf == NULL) {
        PRINT("Alloc memory fail");
        return;
    }
    uint8_t* const p = co_buf_data(p_buf);
    if (cvsd) {
        memcpy(p, p_buffer, length);
    } else {
        p[0] = 0x01;
        p[1] = kH2Seq[p_env->tx_seq_num & 3u];
        memcpy(&p[2], p_buffer, kMsbcFrame);
        p[2 + kMsbcFrame] = 0;
    }
    {
        IrqMask mask;
        co_list_push_back(&p_env->tx_queue, &p_buf->hdr);
        p_env->tx_nb_buf = (uint8_t)(p_env->tx_nb_buf + 1u);
    }
    p_env->tx_seq_num++;
    ke_event_set(APP_EVENT_AUDIO_READY);
    (void)NotifyRadioTask();
}
