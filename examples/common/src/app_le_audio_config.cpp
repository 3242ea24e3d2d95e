// The LE audio glue: an ASE's codec configuration becomes the LE audio
// configuration record.
#include "app_le_audio_config.h"

#include "zv_util_stdio.h"

namespace {

// Codec codes of the frame duration and the sampling frequency.
constexpr uint8_t kFrameDur7_5Ms = 0;
constexpr uint8_t kFrameDur2_5Ms = 2;
constexpr uint8_t kFrameDur5Ms = 3;

struct FrameTiming {
    uint16_t frame_dms;
    uint32_t frames_per_s;
};

FrameTiming frame_timing(uint8_t code)
{
    switch (code) {
    case kFrameDur2_5Ms:
        return {25, 400};
    case kFrameDur5Ms:
        return {50, 200};
    case kFrameDur7_5Ms:
        return {75, 133};
    default:
        return {100, 100};
    }
}

uint32_t sampling_rate(uint8_t code)
{
    switch (code) {
    case BAP_SAMPLING_FREQ_16000HZ:
        return 16000u;
    case BAP_SAMPLING_FREQ_24000HZ:
        return 24000u;
    case BAP_SAMPLING_FREQ_32000HZ:
        return 32000u;
    case BAP_SAMPLING_FREQ_48000HZ:
        return 48000u;
    default:
        (void)zv_util_stdio_printf("Untested sampling frequency\n");
        return code;
    }
}

uint32_t bit_count(uint32_t v)
{
    uint32_t n = 0;
    for (; v != 0u; v &= v - 1u) {
        n++;
    }
    return n;
}

bool same_config(const audio_config_t& a, const audio_config_t& b)
{
    return a.frame_dms == b.frame_dms && a.bps_out == b.bps_out && a.sampling_rate == b.sampling_rate &&
           a.channel_mode == b.channel_mode && a.bit_rate == b.bit_rate && a.dir == b.dir;
}

}  // namespace

extern "C" {

const output_prov_audio_itf_t app_unicast_server_output_prov_intf = {
    nullptr, nullptr, nullptr, nullptr, nullptr, app_output_prov_config, app_le_audio_config_delete,
};

void app_output_prov_config(uint16_t component_id, uint8_t codec_id, uint32_t dir, const void* cfg)
{
    (void)component_id;
    (void)codec_id;
    if (cfg == nullptr) {
        return;
    }
    const uint32_t bit = dir != 0u ? APP_LE_AUDIO_DOWNLINK_BIT : APP_LE_AUDIO_UPLINK_BIT;
    app_le_audio_config_set(bit, &static_cast<const bap_cfg_t*>(cfg)->param);
}

void app_le_audio_config_set(uint32_t audio_dir, const bap_cfg_param_t* cfg)
{
    const audio_config_t* const current = audio_le_config_get();
    audio_config_t next = {};
    if (cfg == nullptr) {
        return;
    }
    const FrameTiming t = frame_timing(cfg->frame_dur);
    next.frame_dms = t.frame_dms;
    next.sampling_rate = sampling_rate(cfg->sampling_freq);
    next.bit_rate = t.frames_per_s * cfg->frame_octet * cfg->frames_sdu * 8u;
    switch (bit_count(cfg->location_bf)) {
    case 1:
        next.channel_mode = MONO;
        break;
    case 2:
        next.channel_mode = STEREO;
        break;
    default:
        (void)zv_util_stdio_printf("Unsupported channel mode\n");
        break;
    }
    next.bps_out = APP_LE_AUDIO_BPS_24;
    next.dir = current->dir;
    if (current->dir != 0u && current->dir != audio_dir && !same_config(next, *current)) {
        (void)zv_util_stdio_printf("QoS on two directions are not the same!!\n");
        return;
    }
    next.dir = audio_dir | current->dir;
    (void)zv_util_stdio_printf(
        "Audio QoS Set:dir=%d, frame_dms=%d, sampling_rate=%d, bit_rate=%d, channel_mode=%d, bps_out=%d\r\n",
        (int)next.dir, (int)next.frame_dms, (int)next.sampling_rate, (int)next.bit_rate, (int)next.channel_mode,
        (int)next.bps_out);
    (void)audio_le_config_set(&next);
}

void app_le_audio_config_delete(uint32_t dir)
{
    audio_le_config_delete(static_cast<le_audio_dir_bf_e>(dir & 0xFFu));
}

}  // extern "C"
