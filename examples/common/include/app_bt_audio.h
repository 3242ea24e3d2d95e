/*
 * The BR/EDR audio glue of dualmode_media_fw and handsfree_fw: the
 * application audio tables the image's mediator binds into the audio
 * output provider (stream start and stop, media and voice packets, volume,
 * and in dualmode_media_fw the A2DP codec configuration) and into the audio
 * input provider (the call's microphone path), over the A2DP sink and
 * hands-free audio control.
 *
 * dualmode_media_fw routes packets and the stop by the profile of the last
 * start (A2DP sink 61, HFP hands-free 64); handsfree_fw has HFP alone.
 * Voice packets: CVSD as received; mSBC without its 2-byte H2 header, one
 * 57-byte frame, marked "no data" (flag 2) when the byte that should carry
 * the frame's sync word is 0. Volume: 0..15 (HFP) or 0..16 (A2DP) scaled by
 * 16/15 onto the pipeline's volume steps.
 *
 * Every entry runs in the radio task; none blocks.
 */
#ifndef APP_BT_AUDIO_H
#define APP_BT_AUDIO_H

#include <stdint.h>

#include "input_prov_audio.h"
#include "output_prov_audio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Voice packet status flags handed to the hands-free device. */
#define APP_BT_AUDIO_PKT_GOOD 0u
#define APP_BT_AUDIO_PKT_NO_DATA 2u
/* An mSBC voice packet: the H2 header, then one frame. */
#define APP_BT_AUDIO_H2_HEADER_LEN 2u
#define APP_BT_AUDIO_MSBC_FRAME_LEN 57u

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
extern const output_prov_audio_itf_t app_bt_audio_output_prov_intf;
extern const input_prov_audio_itf_t app_bt_audio_input_prov_intf;
/* Profile of the stream routed to the pipeline (0 before the first). */
extern uint8_t g_audio_profile_id;
void app_output_prov_config(uint16_t component_id, uint8_t codec_id, uint32_t dir, const void* cfg);
#else
extern const output_prov_audio_itf_t app_hfp_hf_output_prov_intf;
extern const input_prov_audio_itf_t app_hfp_hf_input_prov_intf;
#endif

void app_output_prov_start(uint8_t profile_id, uint8_t codec_id);
void app_output_prov_packet(uint16_t size, const uint8_t* p_data, uint16_t seq_number);
void app_output_prov_volume(uint8_t volume);
void app_output_prov_end(void);
void app_input_prov_start(const void* p_param);
void app_input_prov_stop(void);

/* The pipeline volume of a Bluetooth volume step: volume * 16 / 15 in
   single precision, truncated, its low 8 bits. */
uint8_t app_bt_audio_volume_scale(uint8_t volume);

#ifdef __cplusplus
}
#endif

#endif /* APP_BT_AUDIO_H */
