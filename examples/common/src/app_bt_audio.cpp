// The BR/EDR audio glue: the Bluetooth side's stream events turned into
// the A2DP sink and hands-free audio control calls.
#include "app_bt_audio.h"

#include "audio_hfp_hf.h"
#include "audio_volume.h"
#include "hfp_hf.h"
#include "hfp_hf_device.h"
#include "zv_util_stdio.h"
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "a2dp_sink.h"
#include "a2dp_sink_device.h"
#include "audio_a2dp_sink.h"
#include "audio_codec_config.h"
#endif

namespace {

constexpr uint8_t kCodecCvsd = 2;
constexpr uint8_t kCodecMsbc = 5;
constexpr uint8_t kA2dpCodecSbc = 0;

void hfp_start(uint8_t codec_id)
{
    g_audio_config.codec_id = codec_id;
    g_audio_config.packet_size = hfp_hf_get_audio_tx_size();
    (void)audio_hfp_play();
}

void hfp_packet(uint16_t size, const uint8_t* p_data)
{
    if (p_data == nullptr) {
        return;
    }
    uint8_t* const data = const_cast<uint8_t*>(p_data);
    switch (g_audio_config.codec_id) {
    case kCodecCvsd:
        if (size == 0u) {
            return;
        }
        bt_sco_pkt_recv_callback(data, size, data[0] == 0u ? APP_BT_AUDIO_PKT_NO_DATA : APP_BT_AUDIO_PKT_GOOD);
        break;
    case kCodecMsbc: {
        // A packet too short for its header and a frame carries none: what
        // lies past it is not the peer's.
        if (size < APP_BT_AUDIO_H2_HEADER_LEN + APP_BT_AUDIO_MSBC_FRAME_LEN) {
            return;
        }
        uint8_t* const frame = data + APP_BT_AUDIO_H2_HEADER_LEN;
        bt_sco_pkt_recv_callback(frame, APP_BT_AUDIO_MSBC_FRAME_LEN,
                                 frame[0] == 0u ? APP_BT_AUDIO_PKT_NO_DATA : APP_BT_AUDIO_PKT_GOOD);
        break;
    }
    default:
        break;
    }
}

}  // namespace

extern "C" {

uint8_t app_bt_audio_volume_scale(uint8_t volume)
{
    const float scaled = (float)volume * 16.0f / 15.0f;
    return (uint8_t)((int)scaled & 0xFF);
}

void app_output_prov_volume(uint8_t volume) { audio_set_volume(app_bt_audio_volume_scale(volume)); }

void app_input_prov_start(const void* p_param)
{
    (void)p_param;
    g_audio_config.ongoing = true;
}

void app_input_prov_stop(void) { g_audio_config.ongoing = false; }

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)

uint8_t g_audio_profile_id;

void app_output_prov_start(uint8_t profile_id, uint8_t codec_id)
{
    g_audio_profile_id = profile_id;
    if (profile_id == OUTPUT_PROV_AUDIO_PROFILE_A2DP_SINK) {
        (void)audio_a2dp_sink_play();
    } else if (profile_id == OUTPUT_PROV_AUDIO_PROFILE_HFP_HF) {
        hfp_start(codec_id);
    }
}

void app_output_prov_packet(uint16_t size, const uint8_t* p_data, uint16_t seq_number)
{
    (void)seq_number;
    if (g_audio_profile_id == OUTPUT_PROV_AUDIO_PROFILE_A2DP_SINK) {
        if (p_data != nullptr) {
            bt_pkt_recv_callback(const_cast<uint8_t*>(p_data), size);
        }
    } else if (g_audio_profile_id == OUTPUT_PROV_AUDIO_PROFILE_HFP_HF) {
        hfp_packet(size, p_data);
    }
}

void app_output_prov_end(void)
{
    if (g_audio_profile_id == OUTPUT_PROV_AUDIO_PROFILE_A2DP_SINK) {
        (void)audio_a2dp_sink_stop();
    } else if (g_audio_profile_id == OUTPUT_PROV_AUDIO_PROFILE_HFP_HF) {
        (void)audio_hfp_stop();
    }
}

void app_output_prov_config(uint16_t component_id, uint8_t codec_id, uint32_t dir, const void* cfg)
{
    (void)component_id;
    (void)dir;
    if (cfg == nullptr) {
        return;
    }
    if (codec_id != kA2dpCodecSbc) {
        (void)zv_util_stdio_printf("Unsupported A2DP Codec\n");
        return;
    }
    const auto* const p = static_cast<const a2dp_sbc_cfg_info_t*>(cfg);
    codec_cfg_sbc_t sbc = {};
    sbc.sampling_rate = (uint16_t)p->sampling_frequency;
    sbc.channel_mode = p->channel_mode;
    sbc.num_channels = p->num_channels;
    sbc.block_length = p->block_length;
    sbc.subbands = p->subbands;
    sbc.allocation_method = p->alloc_method;
    sbc.min_bitpool = p->min_bitpool;
    sbc.max_bitpool = p->max_bitpool;
    // The peer's configuration carries no bit rate; nothing reads it.
    sbc.bitrate = 0;
    audio_codec_set_sbc_config(&sbc);
}

const output_prov_audio_itf_t app_bt_audio_output_prov_intf = {
    app_output_prov_start, app_output_prov_packet, app_output_prov_volume, app_output_prov_end,
    nullptr,               app_output_prov_config, nullptr};
const input_prov_audio_itf_t app_bt_audio_input_prov_intf = {app_input_prov_start, nullptr, app_input_prov_stop};

#else

void app_output_prov_start(uint8_t profile_id, uint8_t codec_id)
{
    (void)profile_id;
    hfp_start(codec_id);
}

void app_output_prov_packet(uint16_t size, const uint8_t* p_data, uint16_t seq_number)
{
    (void)seq_number;
    hfp_packet(size, p_data);
}

void app_output_prov_end(void) { (void)audio_hfp_stop(); }

const output_prov_audio_itf_t app_hfp_hf_output_prov_intf = {
    app_output_prov_start, app_output_prov_packet, app_output_prov_volume, app_output_prov_end,
    nullptr,               nullptr,                nullptr};
const input_prov_audio_itf_t app_hfp_hf_input_prov_intf = {app_input_prov_start, nullptr, app_input_prov_stop};

#endif

}  // extern "C"
