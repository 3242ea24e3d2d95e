/*
 * Turns 16-bit PCM into one bit per sample and back. Both directions share the step adaptation and
 * the integrator and differ in where the bit comes from: cvsd_encode compares the leaked estimate
 * with the sample, cvsd_decode unpacks it from the input. A state must be initialised before its
 * first use and then carries over from call to call, so a stream may be split into several calls.
 */
#include "cvsd.h"

#include <string.h>

namespace {

/* The Bluetooth CVSD constants. */
constexpr float kLeak = 31.0f / 32.0f;
constexpr float kDecay = 1023.0f / 1024.0f;
constexpr float kStepMin = 10.0f;
constexpr float kStepInc = 10.0f;
constexpr float kStepMax = 1280.0f;

// Two bytes of padding follow prev3 and two follow In_current, which brings 20 bytes of fields to
// 24.
static_assert(sizeof(T_CVSD_MAIN_STRUCT) == 24u, "three i16, float, i16, float, i32");

/* Syllabic companding: a run of four equal bits (sum 0 or 4) means the
   estimate lags the signal, so the step grows; otherwise it decays. */
inline void step_update(T_CVSD_MAIN_STRUCT* s, int16_t c)
{
    // Must be summed before the history shifts below. From a zeroed state, a first bit of 0 grows
    // the step from 0 to 10, and a first bit of 1 decays it to the minimum, also 10.
    s->bit_accum = c + s->prev1 + s->prev2 + s->prev3;
    if (s->bit_accum == 0 || s->bit_accum == 4) {
        const float grown = s->step + kStepInc;
        s->step = grown < kStepMax ? grown : kStepMax;
    } else {
        const float decayed = s->step * kDecay;
        s->step = decayed > kStepMin ? decayed : kStepMin;
    }
    s->prev3 = s->prev2;
    s->prev2 = s->prev1;
    s->prev1 = c;
}

/* c 1 means the estimate was at or above the signal: step down. */
inline void integrate(T_CVSD_MAIN_STRUCT* s, float leaked, int16_t c)
{
    // Uses the step already adapted to this bit, so step_update has to run first.
    s->Out_current = c != 0 ? leaked - s->step : leaked + s->step;
}

inline int16_t to_pcm(float v)
{
    /* Limits first: converting an out-of-range float is undefined. */
    if (v >= 32767.0f) {
        return INT16_MAX;
    }
    if (v <= -32768.0f) {
        return INT16_MIN;
    }
    return (int16_t)v;
}

int init(void* state)
{
    if (state == nullptr) {
        return -1;
    }
    memset(state, 0, sizeof(T_CVSD_MAIN_STRUCT));
    return 0;
}

} // namespace

extern "C" {

uint32_t cvsd_encoder_size(void) { return sizeof(T_CVSD_MAIN_STRUCT); }

uint32_t cvsd_decoder_size(void) { return sizeof(T_CVSD_MAIN_STRUCT); }

int cvsd_encoder_init(void* encoder) { return init(encoder); }

int cvsd_decoder_init(void* decoder) { return init(decoder); }

void cvsd_encode(void* encoder, const int16_t* voice_frame, uint8_t* cvsd_out_pack, uint32_t len)
{
    if (encoder == nullptr) {
        return;
    }
    T_CVSD_MAIN_STRUCT* s = (T_CVSD_MAIN_STRUCT*)encoder;
    const uint32_t bytes = len / 8u;
    // Needed because the loop below only ORs bits in.
    memset(cvsd_out_pack, 0, bytes);
    for (uint32_t i = 0; i < bytes * 8u; i++) {
        const int16_t x = voice_frame[i];
        s->In_current = x;
        const float leaked = s->Out_current * kLeak;
        // From a fresh state the estimate is 0: a sample of 100 gives bit 0 and moves it to 10,
        // while a sample of 0 gives bit 1 and moves it to -10.
        const int16_t c = leaked >= (float)x ? 1 : 0;
        step_update(s, c);
        integrate(s, leaked, c);
        cvsd_out_pack[i / 8u] |= (uint8_t)(c << (i % 8u));
    }
}

void cvsd_decode(void* decoder, int16_t* voice_frame, const uint8_t* cvsd_in_pack, uint32_t len)
{
    if (decoder == nullptr || len == 0u) {
        return;
    }
    T_CVSD_MAIN_STRUCT* s = (T_CVSD_MAIN_STRUCT*)decoder;
    for (uint32_t i = 0; i < len; i++) {
        const int16_t c = (int16_t)((cvsd_in_pack[i / 8u] >> (i % 8u)) & 1u);
        s->In_current = c;
        step_update(s, c);
        const float leaked = s->Out_current * kLeak;
        // Output is taken before this bit's step is applied, so the first sample after init is 0.
        voice_frame[i] = to_pcm(leaked);
        integrate(s, leaked, c);
    }
}

} // extern "C"
