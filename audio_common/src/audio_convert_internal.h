/* What the conversion objects share. */
#ifndef AUDIO_CONVERT_INTERNAL_H
#define AUDIO_CONVERT_INTERNAL_H

#include <stdint.h>

namespace audio_convert {

/* True when out_size bytes hold in_samples samples of bytes_per_sample (in
   64 bits, so a huge count cannot wrap into a small size). */
inline bool fits(uint32_t in_samples, uint32_t bytes_per_sample, uint32_t out_size)
{
    return (uint64_t)in_samples * bytes_per_sample <= out_size;
}

/*
 * Float to an integer of [lo, hi], rounding toward zero. The limits are
 * tested before the conversion: a C++ cast of an out-of-range float is
 * undefined (hosts and the target give different values). A value is out of
 * range from hi + 1 up and from lo - 1 down: exact floats for the 16- and
 * 24-bit ranges; for 32 bits both round to 2^31 in magnitude, which is still
 * the right bound (-2^31 itself is lo either way).
 */
inline int32_t saturate(float v, int32_t lo, int32_t hi)
{
    if (__builtin_isnan(v)) {
        return 0;
    }
    if (v >= (float)hi + 1.0f) {
        return hi;
    }
    if (v <= (float)lo - 1.0f) {
        return lo;
    }
    return (int32_t)v;
}

/* One output sample per input sample through convert, after the size check. */
template <class In, class Out, class Convert>
inline int each(const In* in, uint32_t in_samples, Out* out, uint32_t out_size, Convert convert)
{
    if (!fits(in_samples, sizeof(Out), out_size)) {
        return -1;
    }
    for (uint32_t i = 0; i < in_samples; i++) {
        out[i] = convert(in[i]);
    }
    return 0;
}

} // namespace audio_convert

#endif /* AUDIO_CONVERT_INTERNAL_H */
