/*
 * Holds the one global codec configuration: SBC settings are copied in, null is ignored, and
 * readers get a pointer to the stored record itself.
 */
#include "audio_codec_config.h"

audio_codec_config_t g_audio_codec_config = {};

extern "C" {

void audio_codec_set_sbc_config(const codec_cfg_sbc_t* cfg)
{
    if (cfg != nullptr) {
        g_audio_codec_config.sbc_cfg = *cfg;
    }
}

codec_cfg_sbc_t* audio_codec_get_sbc_config(void) { return &g_audio_codec_config.sbc_cfg; }

} // extern "C"
