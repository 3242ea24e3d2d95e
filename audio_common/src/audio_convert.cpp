/*
 * Converts float samples to and from 32-bit and packed 24-bit PCM. The 32-bit pair runs through
 * the shared loop, while the 24-bit pair has loops of its own because three bytes a sample match
 * no integer type; all of them check the output size before writing.
 */
#include <stdint.h>

#include "audio_convert.h"
#include "audio_convert_internal.h"

using audio_convert::each;
using audio_convert::fits;
using audio_convert::saturate;

namespace {

constexpr int32_t kInt24Min = -8388608;
constexpr int32_t kInt24Max = 8388607;
constexpr uint32_t kInt24Bytes = 3;

} // namespace

extern "C" {

int audio_convert_float_to_int32(const float* in, uint32_t in_samples, int32_t* out, uint32_t out_size)
{
    return each(in, in_samples, out, out_size, [](float v) { return saturate(v, INT32_MIN, INT32_MAX); });
}

int audio_convert_float_to_int24(const float* in, uint32_t in_samples, uint8_t* out, uint32_t out_size)
{
    if (!fits(in_samples, kInt24Bytes, out_size)) {
        return -1;
    }
    for (uint32_t i = 0; i < in_samples; i++) {
        // Clamping first keeps the value within 24 bits, so dropping the top byte loses only
        // copies of the sign: -2.7 becomes -2, stored as FE FF FF.
        const uint32_t v = (uint32_t)saturate(in[i], kInt24Min, kInt24Max);
        out[kInt24Bytes * i + 0] = (uint8_t)v;
        out[kInt24Bytes * i + 1] = (uint8_t)(v >> 8);
        out[kInt24Bytes * i + 2] = (uint8_t)(v >> 16);
    }
    return 0;
}

int audio_convert_int32_to_float(const int32_t* in, uint32_t in_samples, float* out, uint32_t out_size)
{
    return each(in, in_samples, out, out_size, [](int32_t v) { return (float)v; });
}

int audio_convert_int24_to_float(const uint8_t* in, uint32_t in_samples, float* out, uint32_t out_size)
{
    if (!fits(in_samples, sizeof(float), out_size)) {
        return -1;
    }
    for (uint32_t i = 0; i < in_samples; i++) {
        const uint8_t* s = in + kInt24Bytes * i;
        /* The sample's top byte goes to bits 31..24; the arithmetic shift
           back down extends its sign. */
        const uint32_t raw = (uint32_t)s[0] << 8 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 24;
        // Bytes FE FF FF give raw 0xFFFFFE00, which is -512, and the shift makes it -2.
        out[i] = (float)((int32_t)raw >> 8);
    }
    return 0;
}

} // extern "C"
