/*
 * Sample-format conversion between the codecs' float sample buffers and
 * integer PCM, one to one with no scaling: a float holds the integer sample
 * value itself (1000.0 for the 16-bit sample 1000), not a value in -1..1.
 *
 * Every function takes the input, the number of samples in_samples, the
 * output and the output's capacity out_size in bytes, and returns -1 when
 * out_size is smaller than the output needs (nothing is written), else 0 (also
 * for in_samples 0). The caller guarantees in_samples samples of input.
 *
 * Float to integer rounds toward zero and saturates at the output type's
 * limits (a NaN gives 0): 40000.0 becomes 32767 as a 16-bit sample. The
 * 24-bit format is packed, 3 bytes a sample, little-endian.
 *
 * The 16-bit pair and the 24/32-bit functions lie in separate objects, so an
 * image that calls only the 16-bit pair (the two BR/EDR images) holds only it.
 */
#ifndef AUDIO_CONVERT_H
#define AUDIO_CONVERT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 2 bytes a sample. */
int audio_convert_float_to_int16(const float* in, uint32_t in_samples, int16_t* out, uint32_t out_size);
/* 4 bytes a sample. */
int audio_convert_int16_to_float(const int16_t* in, uint32_t in_samples, float* out, uint32_t out_size);

/* 4 bytes a sample. */
int audio_convert_float_to_int32(const float* in, uint32_t in_samples, int32_t* out, uint32_t out_size);
/* 3 bytes a sample. */
int audio_convert_float_to_int24(const float* in, uint32_t in_samples, uint8_t* out, uint32_t out_size);
/* 4 bytes a sample; rounded to the nearest float. */
int audio_convert_int32_to_float(const int32_t* in, uint32_t in_samples, float* out, uint32_t out_size);
/* 4 bytes a sample; the 24-bit value is sign-extended. */
int audio_convert_int24_to_float(const uint8_t* in, uint32_t in_samples, float* out, uint32_t out_size);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_CONVERT_H */
