/*
 * The LC3 calls with a high-resolution switch (lc3_hr_*) that the firmware
 * names, over the packaged LC3 library, which offers the plain calls only
 * (lc3_frame_samples, lc3_setup_decoder, ...). lc3_encode and lc3_decode
 * are the library's own and are called directly.
 *
 * What the packaged library cannot do is refused, with the library's own
 * failure values, never approximated:
 * - high-resolution mode (hrmode true): every call fails;
 * - frame durations other than 7500 and 10000 us (2500 and 5000 us are
 *   LC3 durations the library version does not code): every call fails.
 * Failure is -1 for the int results, 0 for the sizes and null for the
 * set-ups. Rates are those of LC3: 8000, 16000, 24000, 32000, 48000 Hz.
 *
 * A frame block carries one frame per channel: its size is nchannels
 * frames of the per-channel share of the bit rate (bitrate / nchannels,
 * rounded down). A size is resolved to a bit rate as one frame, so within
 * the library's frame limits (20 to 400 bytes, 16 to 320 kbit/s).
 *
 * Pure functions of their arguments, except the set-ups, which build the
 * state in the memory given (aligned to a pointer, of the size the size
 * call gives). Any context.
 */
#ifndef LC3_ADAPTER_H
#define LC3_ADAPTER_H

#include <stdbool.h>

#include <lc3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* PCM samples per channel of a frame, or -1. */
int lc3_hr_frame_samples(bool hrmode, int dt_us, int sr_hz);

/* Bytes of a frame block of nchannels (1 or more) at bitrate bit/s, or
   -1. */
int lc3_hr_frame_block_bytes(bool hrmode, int dt_us, int sr_hz, int nchannels, int bitrate);

/* The bit rate of frames of nbytes bytes, or -1. */
int lc3_hr_resolve_bitrate(bool hrmode, int dt_us, int sr_hz, int nbytes);

/* Algorithmic delay in samples, or -1. */
int lc3_hr_delay_samples(bool hrmode, int dt_us, int sr_hz);

/* Bytes of an encoder state for PCM at sr_pcm_hz, or 0. */
unsigned lc3_hr_encoder_size(bool hrmode, int dt_us, int sr_pcm_hz);

/* An encoder coding at sr_hz from PCM at sr_pcm_hz (at or above sr_hz; 0
   for sr_hz) in mem, or null. */
lc3_encoder_t lc3_hr_setup_encoder(bool hrmode, int dt_us, int sr_hz, int sr_pcm_hz, void* mem);

/* Bytes of a decoder state for PCM at sr_pcm_hz, or 0. */
unsigned lc3_hr_decoder_size(bool hrmode, int dt_us, int sr_pcm_hz);

/* A decoder of a stream at sr_hz giving PCM at sr_pcm_hz (at or above
   sr_hz; 0 for sr_hz) in mem, or null. */
lc3_decoder_t lc3_hr_setup_decoder(bool hrmode, int dt_us, int sr_hz, int sr_pcm_hz, void* mem);

#ifdef __cplusplus
}
#endif

#endif /* LC3_ADAPTER_H */
