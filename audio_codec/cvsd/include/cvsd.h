/*
 * CVSD (continuously variable slope delta modulation) of the narrow-band
 * voice path: one bit per 16-bit PCM sample at 64 kHz, with the constants of
 * the Bluetooth CVSD: leak 31/32, step decay 1023/1024, step between 10 and
 * 1280, growing by 10 while the last four bits are equal. Estimate and step
 * are single-precision floats.
 *
 * Encoder and decoder share one state layout; fed the same bits they keep
 * identical states, so decoded sample k is the leaked estimate the encoder
 * compared input sample k against.
 *
 * Bits: sample i of a call is bit (i mod 8) of byte i / 8, least significant
 * bit first. The caller owns the state memory (cvsd_encoder_size bytes, any
 * alignment of a float) and the buffers; nothing is allocated. No lock: one
 * state per stream, used by one task.
 */
#ifndef CVSD_H
#define CVSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int16_t prev1; /* the last three bits, newest first */
    int16_t prev2;
    int16_t prev3;
    float step;         /* current step size */
    int16_t In_current; /* latest input: the sample (encoder) or the bit (decoder) */
    float Out_current;  /* running estimate */
    int32_t bit_accum;  /* the current bit and the three before it, summed (0 to 4) */
} T_CVSD_MAIN_STRUCT;

/* Bytes of a state: 24. */
uint32_t cvsd_encoder_size(void);
uint32_t cvsd_decoder_size(void);

/* Zero every field (the step starts at 0 and is 10 after the first
   sample); 0, or -1 for a null state. */
int cvsd_encoder_init(void* encoder);
int cvsd_decoder_init(void* decoder);

/* Encodes len samples of voice_frame into len / 8 bytes of cvsd_out_pack,
   which it clears first. Only whole groups of 8 samples are coded: the last
   len mod 8 samples are not read and no partial byte is written. A null
   state does nothing. */
void cvsd_encode(void* encoder, const int16_t* voice_frame, uint8_t* cvsd_out_pack, uint32_t len);

/* Decodes len bits of cvsd_in_pack into len samples of voice_frame (the
   estimate truncated toward zero and saturated to 16 bits; the estimate
   itself is not limited). A null state or len 0 does nothing. */
void cvsd_decode(void* decoder, int16_t* voice_frame, const uint8_t* cvsd_in_pack, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif /* CVSD_H */
