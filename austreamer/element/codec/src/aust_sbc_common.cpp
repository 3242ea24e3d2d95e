/*
 * Checks the stream format for SBC elements and manages the codec state together with its frame
 * record block. sbc_read_format stores each stream value only once it has passed, so a refusal
 * leaves the offending field as it was but keeps the fields accepted before it. The state calls
 * treat the two blocks as a pair: both are handed out, or neither.
 */
#include "aust_sbc_common.h"

#include <string.h>

#include "aust_codec_element.h"
#include "aust_port.h"

namespace {

// The index of the matching name is the stored value, so the table must follow the enum. An empty
// text succeeds and leaves *mode alone, while an unknown name fails.
bool read_mode(const char* cls, const aust::string& text, uint8_t* mode)
{
    static const char* const names[] = {"mono", "dual", "stereo", "joint"}; /* sbc_mode order */
    if (text.empty()) {
        return true;
    }
    for (uint8_t m = 0; m < 4u; m++) {
        if (text == names[m]) {
            *mode = m;
            return true;
        }
    }
    aust_log_printf(AUST_LOG_ERR, "%s unsupported channel mode: %s\r\n", cls, text.c_str());
    return false;
}

} // namespace

bool sbc_read_format(const char* cls, MsgElement* e, const SbcFormat& f, bool* msbc, uint8_t* mode)
{
    const int rate = codec_pipeline_decimal(e, "sample-rate", (int)f.sample_rate);
    if (rate != 16000 && rate != 32000 && rate != 44100 && rate != 48000) {
        aust_log_printf(AUST_LOG_ERR, "%s only support 16000, 32000, 44100 or 48000 sample rate\r\n", cls);
        return false;
    }
    f.sample_rate = (uint32_t)rate;
    const int channels = codec_pipeline_decimal(e, "channels", f.channels);
    if (channels != 1 && channels != 2) {
        aust_log_printf(AUST_LOG_ERR, "%s unsupported channels %d\r\n", cls, channels);
        return false;
    }
    f.channels = (uint8_t)channels;
    const int depth = codec_pipeline_decimal(e, "sample-bit-depth", f.sample_bit_depth);
    if (depth != 16) {
        aust_log_printf(AUST_LOG_ERR, "%s unsupported sample bit depth %d, only support 16\r\n", cls, depth);
        return false;
    }
    f.sample_bit_depth = (uint8_t)depth;
    f.sample_bit_width = 16u;
    *msbc = codec_own_decimal(e, "msbc", *msbc ? 1 : 0) != 0;
    return read_mode(cls, g_aust_jump_table.getPropertyValue(e, aust::string("mode")), mode);
}

enum sbc_freq sbc_freq_of(uint32_t sample_rate)
{
    switch (sample_rate) {
    case 16000u:
        return SBC_FREQ_16K;
    case 32000u:
        return SBC_FREQ_32K;
    case 44100u:
        return SBC_FREQ_44K1;
    // Takes 48000 and anything unlisted; sbc_read_format has already refused other rates.
    default:
        return SBC_FREQ_48K;
    }
}

bool sbc_make_state(const char* cls, unsigned cfg_size, struct sbc** state, void** cfg)
{
    struct sbc* s = (struct sbc*)aust_alloc_dtcm_memory(sizeof(sbc_t));
    // Tried only when the first block was obtained, so a null here stands for either allocation
    // failing and one message serves both.
    void* c = s != nullptr ? aust_alloc_dtcm_memory(cfg_size) : nullptr;
    const char* failed = c == nullptr ? "aust_alloc_dtcm_memory" : nullptr;
    if (failed == nullptr && sbc_reset(s) != 0) {
        failed = "sbc_reset";
    }
    if (failed != nullptr) {
        aust_log_printf(AUST_LOG_ERR, "%s %s failed\r\n", cls, failed);
        aust_free_dtcm_memory(c);
        aust_free_dtcm_memory(s);
        return false;
    }
    // The caller's handles are written only from here on, after every step that can fail.
    memset(c, 0, cfg_size);
    *state = s;
    *cfg = c;
    return true;
}

void sbc_free_state(struct sbc** state, void** cfg)
{
    // Must precede the frees, as it works on the state inside the block.
    sbc_release(*state);
    aust_free_dtcm_memory(*state);
    aust_free_dtcm_memory(*cfg);
    *state = nullptr;
    *cfg = nullptr;
}
