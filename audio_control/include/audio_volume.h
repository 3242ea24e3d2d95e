/*
 * The volume: a volume index of 0 to 16 turned into a gain in dB and applied
 * the way the tuning tool would, as an acore control request to the gain
 * object. The message manager writes the request into the gain record of the
 * configuration store, from which the gain element takes its level; the
 * index is read back from that record, so a start handler restores the last
 * volume on a new pipeline with audio_set_volume(audio_get_volume()).
 *
 * Gain per index (dB): -90 -74 -65 -58 -51 -44 -37 -32 -27 -22 -17 -13 -10
 * -7 -4 -2 0. The table rises strictly, so each index has its own gain and a
 * set index reads back unchanged.
 *
 * Both run in the caller's task, without a lock, like every request of the
 * message manager (the configuration store has none either). They call the
 * message manager and the store: audio_config_init must have run for the
 * record to be there.
 */
#ifndef AUDIO_VOLUME_H
#define AUDIO_VOLUME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Highest volume index (0 dB). */
#define AUDIO_VOLUME_MAX 16u

/*
 * Sends one control request {enable 1, gain of index} to the gain object,
 * applied at once without a response. An index above 16 is taken as 16: the
 * Bluetooth side's conversion of a peer's volume can give more. The 22-byte
 * request comes from the scheduler heap and is freed before the return; when
 * it cannot be had the volume stays as it was and the level 3 line
 * "audio_volume: allocate volume msg memory failed" is logged.
 */
void audio_set_volume(uint8_t index);

/*
 * The index of the gain record's stored gain: the first index whose gain is
 * at least the stored one, 16 when the stored gain lies above -2 dB. A
 * stored gain that is not a number (a damaged record) gives 16 with the
 * level 4 line "audio_volume: stored gain is not a number, volume 16"; a
 * following audio_set_volume writes a sane gain over it.
 */
uint8_t audio_get_volume(void);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_VOLUME_H */
