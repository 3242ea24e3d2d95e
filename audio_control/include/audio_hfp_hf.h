/*
 * The hands-free audio control (dualmode_media_fw and handsfree_fw): the
 * Bluetooth audio glue stores the voice link's codec and packet size in
 * g_audio_config and asks for the start and the stop of the call's audio;
 * the audio task creates or deletes the hands-free device (hfp_hf_device.h)
 * on the events AUDIO_EVENT_HFP_HF_START and AUDIO_EVENT_HFP_HF_STOP.
 *
 * One device at most: a start while it exists only prints. A stop ends with
 * no device and g_audio_config cleared, so the glue stores codec and packet
 * size again before the next start. A start whose graph fails to build (an
 * element missing, a codec other than CVSD or mSBC) leaves no device; a
 * failed play leaves the device, with the volume applied, for the next stop.
 * The prints go to the print channel.
 *
 * The requests run in any task (the radio task's glue); the events'
 * callbacks, registered by the first request, in the audio task.
 * g_audio_config is written by the glue and read by the audio task without
 * a lock.
 */
#ifndef AUDIO_HFP_HF_H
#define AUDIO_HFP_HF_H

#include <stdint.h>

/* The voice link as the glue reports it. */
typedef struct {
    uint8_t codec_id;     /* HCI coding format: 2 CVSD, 5 mSBC */
    uint16_t packet_size; /* SCO packet bytes */
    bool ongoing;         /* uplink frames may be sent */
} audio_config_t;

static_assert(sizeof(audio_config_t) == 6, "the record is six bytes: codec, packet size at 2, ongoing at 4");

extern audio_config_t g_audio_config;

#ifdef __cplusplus
extern "C" {
#endif

/* Request a start or a stop; 0. */
int audio_hfp_play(void);
int audio_hfp_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_HFP_HF_H */
