/*
 * The codec configurations negotiated on the Bluetooth side, kept for the
 * graph builders: the A2DP sink applet stores the SBC configuration of a
 * stream before it asks for the start, and the A2DP sink graph reads it when
 * it is built. One record, g_audio_codec_config, all zero at start and kept
 * across devices; only its SBC configuration is used.
 *
 * The store is a plain copy without a lock: it is written in the radio task
 * before the start request that makes the audio task read it.
 */
#ifndef AUDIO_CODEC_CONFIG_H
#define AUDIO_CODEC_CONFIG_H

#include <stdint.h>

/* channel_mode as the graph builder reads it: 1 mono, 2 dual channel, 3
   stereo, any other value joint stereo. */
#define CODEC_SBC_CHANNEL_MODE_MONO 1u
#define CODEC_SBC_CHANNEL_MODE_DUAL 2u
#define CODEC_SBC_CHANNEL_MODE_STEREO 3u

typedef struct {
    uint16_t sampling_rate; /* Hz */
    uint8_t channel_mode;
    uint8_t num_channels;
    uint8_t block_length; /* SBC blocks per frame */
    uint8_t subbands;
    uint8_t allocation_method;
    uint8_t min_bitpool;
    uint8_t max_bitpool;
    uint8_t bitrate;
} codec_cfg_sbc_t;

typedef struct {
    codec_cfg_sbc_t general_cfg;
} codec_cfg_msbc_t;

/* Codecs whose configuration no graph reads yet. */
typedef struct {
} codec_cfg_aac_t;
typedef struct {
} codec_cfg_opus_t;
typedef struct {
} codec_cfg_mp3_t;
typedef struct {
} codec_cfg_lc3_t;
typedef struct {
} codec_cfg_cvsd_t;

typedef struct {
    codec_cfg_sbc_t sbc_cfg;
    codec_cfg_aac_t aac_cfg;
    codec_cfg_opus_t opus_cfg;
    codec_cfg_mp3_t mp3_cfg;
    codec_cfg_lc3_t lc3_cfg;
    codec_cfg_msbc_t msbc_cfg;
    codec_cfg_cvsd_t cvsd_cfg;
} audio_codec_config_t;

extern audio_codec_config_t g_audio_codec_config;

#ifdef __cplusplus
extern "C" {
#endif

/* Copies *cfg into the SBC configuration (a null cfg changes nothing). */
void audio_codec_set_sbc_config(const codec_cfg_sbc_t* cfg);
/* The stored SBC configuration itself. */
codec_cfg_sbc_t* audio_codec_get_sbc_config(void);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_CODEC_CONFIG_H */
