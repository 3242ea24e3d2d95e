/*
 * Converts between float samples and 16-bit PCM through the shared loop, which checks the output
 * size before it writes anything.
 */
#include <stdint.h>

#include "audio_convert.h"
#include "audio_convert_internal.h"

using audio_convert::each;
using audio_convert::saturate;

extern "C" {

int audio_convert_float_to_int16(const float* in, uint32_t in_samples, int16_t* out, uint32_t out_size)
{
    // The value is already clamped, so the narrowing loses nothing: -40000.0 gives -32768.
    return each(in, in_samples, out, out_size, [](float v) { return (int16_t)saturate(v, INT16_MIN, INT16_MAX); });
}

int audio_convert_int16_to_float(const int16_t* in, uint32_t in_samples, float* out, uint32_t out_size)
{
    return each(in, in_samples, out, out_size, [](int16_t v) { return (float)v; });
}

} // extern "C"
