/*
 * LE audio control (cis_acceptor_fw): the LE audio configuration record that
 * the LE Audio device builds its pipeline from, and the start and stop
 * requests that create, start and delete that device in the audio task.
 *
 * Configuration: set, read and cleared per direction by the LE audio glue in
 * the radio task; read by the audio task when a device builds its graph,
 * without a lock. A change takes effect at the next start after a stop.
 *
 * Requests: audio_le_audio_play and audio_le_audio_stop run in the radio task
 * and raise AUDIO_EVENT_LE_AUDIO_START (20) or AUDIO_EVENT_LE_AUDIO_STOP (21);
 * the device is created, played and deleted by their callbacks in the audio
 * task. A pending stop runs before a pending start in the same pass. Each
 * callback clears its event after its work, so a request of the same kind
 * made meanwhile is absorbed.
 *
 * Start with no device: one is created, its graph built from the record as
 * it stands, played and the stored volume applied; an init or play failure
 * is printed ("audio le_audio prepare fail %d", "audio le_audio play fail
 * %d") and the device is de-initialised and deleted, so the next start tries
 * from scratch. Start with a device: it is played again and the volume
 * re-applied. Stop: the device is de-initialised (which steps its pipeline to
 * IDLE) and deleted in every case; a failure is printed.
 */
#ifndef AUDIO_LE_H
#define AUDIO_LE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bits per sample of the played audio. */
typedef enum : uint16_t {
    APP_LE_AUDIO_BPS_16 = 16,
    APP_LE_AUDIO_BPS_24 = 24,
    APP_LE_AUDIO_BPS_32 = 32
} app_le_audio_bps_e;

/* Channel modes; MONO gives a one-channel pipeline, any other two. */
typedef enum : uint32_t {
    MONO = 0,
    DUAL_CHANNEL = 1,
    STEREO = 2,
    JOINT_STEREO = 3
} ChannelMode;

/* Direction bits. */
typedef enum : uint32_t {
    APP_LE_AUDIO_DOWNLINK_BIT = 1,
    APP_LE_AUDIO_UPLINK_BIT = 2,
    APP_LE_AUDIO_DIR_MASK = 3
} le_audio_dir_bf_e;

/* The LE audio configuration. */
typedef struct {
    uint16_t frame_dms;     /* frame duration, 0.1 ms units (100: 10 ms); 0 = not set */
    uint16_t bps_out;       /* app_le_audio_bps_e */
    uint32_t sampling_rate; /* Hz: 8000, 16000, 24000, 32000, 44100 or 48000 */
    uint32_t channel_mode;  /* ChannelMode */
    uint32_t bit_rate;      /* LC3 bit rate of one channel, bit/s; 0 = not set */
    uint32_t dir;           /* le_audio_dir_bf_e bits */
} audio_config_t;

/*
 * Copies config into the live record field by field; a field outside its
 * range keeps its old value, without an error: bps_out only 16, 24 or 32;
 * channel_mode only up to 3; dir masked with 3, only when that leaves a bit;
 * sampling_rate only one of the six rates; frame_dms and bit_rate always.
 * Null: -1. Otherwise 0.
 */
int audio_le_config_set(const audio_config_t* config);

/* The live record itself (not a copy). */
audio_config_t* audio_le_config_get(void);

/* Clears the direction bits of dir & 3; with no direction left, the whole
   record. */
void audio_le_config_delete(le_audio_dir_bf_e dir);

/* Start and stop requests; both 0. */
int audio_le_audio_play(void);
int audio_le_audio_stop(void);
/* Whether a stop was requested that the audio task has not finished yet:
   false again once the device (if any) is deleted, so every packet its
   pipeline held has gone back through audio_bt_pkt_free. */
bool audio_le_audio_stop_pending(void);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_LE_H */
