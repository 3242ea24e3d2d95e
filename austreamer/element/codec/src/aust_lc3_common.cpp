/*
 * Checks a stream format for the LC3 elements and makes or frees their per-channel codec states.
 * The format calls write through references straight into the element's fields, so lc3_read_format
 * has to run before lc3_check_frame, which works from the rate and frame length it stored. The
 * state calls keep the caller's handle array in step with the blocks held.
 */
#include "aust_lc3_common.h"

#include "aust_codec_element.h"

bool lc3_read_format(const char* cls, MsgElement* e, const Lc3Format& f)
{
    f.sample_rate = (uint32_t)codec_pipeline_decimal(e, "sample-rate", (int)f.sample_rate);
    // The default is the pipeline rate stored one line above, so the order of these two reads
    // matters.
    f.codec_rate = (uint32_t)codec_own_decimal(e, "sample-rate", (int)f.sample_rate);
    const int channels = codec_pipeline_decimal(e, "channels", f.channels);
    if (channels != 1 && channels != 2) {
        aust_log_printf(AUST_LOG_ERR, "%s unsupported this channels %d\r\n", cls, channels);
        return false;
    }
    f.channels = (uint8_t)channels;
    f.frame_len = codec_pipeline_decimal(e, "sample-number", f.frame_len);
    const int depth = codec_pipeline_decimal(e, "sample-bit-depth", f.sample_bit_depth);
    if (depth != 16 && depth != 24) {
        aust_log_printf(AUST_LOG_ERR, "%s unsupported sample bit depth %d\r\n, only 16 or 24 are supported", cls,
                        depth);
        return false;
    }
    f.sample_bit_depth = (uint8_t)depth;
    // 24-bit samples travel in 32-bit containers; lc3_pcm_format picks the codec format from this
    // width.
    f.sample_bit_width = depth == 16 ? 16u : 32u;
    return true;
}

bool lc3_check_frame(const char* cls, const Lc3Format& f)
{
    // Must come before the division below, which a rate of 0 would break.
    if (!LC3_CHECK_SR_HZ((int)f.sample_rate)) {
        aust_log_printf(AUST_LOG_ERR,
                        "%s Non High-Resolution mode only support 8000, 16000, 24000, 32000 or 48000 sample rate\r\n",
                        cls);
        return false;
    }
    /* Unsigned, as the frame length is a count of samples. */
    f.duration_us = (uint32_t)f.frame_len * 1000000u / f.sample_rate;
    // For example 480 samples at 48000 Hz give 10000 us, and 120 at 16000 Hz give 7500 us.
    const uint32_t d = f.duration_us;
    if (d != 2500u && d != 5000u && d != 7500u && d != 10000u) {
        aust_log_printf(AUST_LOG_ERR, "%s unsupported frame duration %d us\r\n", cls, (int)d);
        return false;
    }
    return true;
}

bool lc3_make_states(const char* cls, const Lc3StateCalls& calls, const void* element, uint8_t channels,
                     void** states)
{
    if (calls.size == 0u) {
        aust_log_printf(AUST_LOG_ERR, "%s %s failed\r\n", cls, calls.size_name);
        return false;
    }
    for (uint8_t ch = 0; ch < channels; ch++) {
        void* mem = aust_alloc_dtcm_memory(calls.size);
        const char* failed = nullptr;
        if (mem == nullptr) {
            failed = "aust_alloc_dtcm_memory";
        } else if (calls.setup(element, mem) != mem) {
            /* A refused set-up, or a state not at the block's start, which
               could not be freed through its handle. */
            aust_free_dtcm_memory(mem);
            failed = calls.setup_name;
        }
        if (failed != nullptr) {
            aust_log_printf(AUST_LOG_ERR, "%s %s failed\r\n", cls, failed);
            // ch is the number of states already stored, as the failed one never reached the
            // array: a failure on channel 1 frees state 0.
            lc3_free_states(ch, states);
            return false;
        }
        states[ch] = mem;
    }
    return true;
}

void lc3_free_states(uint8_t channels, void** states)
{
    // The bound of 2 is the size of the elements' handle arrays, whatever count is passed.
    for (uint8_t ch = 0; ch < 2u; ch++) {
        if (ch == 0u || ch < channels) {
            aust_free_dtcm_memory(states[ch]);
            states[ch] = nullptr;
        }
    }
}
