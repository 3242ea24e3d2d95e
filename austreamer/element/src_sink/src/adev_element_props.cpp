/*
 * Turns the text properties of an audio device element into device-layer enumerators and numbers,
 * and wraps device-layer calls so that a failure is logged under the caller's prefix. A refused
 * value is logged and gives false, so callers can chain the readers with && and stop at the first
 * bad one. The only changing state is the table of ready-event owners, which binding and unbinding
 * keep in step with the registered callbacks.
 */
#include "adev_element_props.h"

#include <stdlib.h>

#include "aust_port.h"

namespace adev_element {

const Choice<adev_i2s_role_t> kRoles[2] = {{"master", ADEV_I2S_MASTER}, {"slave", ADEV_I2S_SLAVE}};

const Choice<adev_i2s_align_t> kAligns[2] = {{"standard", ADEV_I2S_STANDARD},
                                             {"left-justified", ADEV_I2S_LEFT_JUSTIFIED}};

const Choice<adev_clksrc_t> kClksrcs[4] = {
    {"hf2adj", ADEV_CLKSRC_HF2ADJ}, {"mclk", ADEV_CLKSRC_MCLK}, {"hfrc", ADEV_CLKSRC_HFRC}, {"pll", ADEV_CLKSRC_PLL}};

const Choice<adev_i2s_frame_bit_width_t> kFrameWidths[3] = {
    {"8", ADEV_FRAME_BIT_WIDTH_8}, {"16", ADEV_FRAME_BIT_WIDTH_16}, {"32", ADEV_FRAME_BIT_WIDTH_32}};

/* An 8-bit sample still takes a 16-bit slot; 24 significant bits a 32-bit one. */
const Choice<BitFormat> kBitFormats[4] = {
    {"8", {ADEV_SAMPLE_BIT_WIDTH_16, ADEV_SAMPLE_BIT_DEPTH_8}},
    {"16", {ADEV_SAMPLE_BIT_WIDTH_16, ADEV_SAMPLE_BIT_DEPTH_16}},
    {"24", {ADEV_SAMPLE_BIT_WIDTH_32, ADEV_SAMPLE_BIT_DEPTH_24}},
    {"32", {ADEV_SAMPLE_BIT_WIDTH_32, ADEV_SAMPLE_BIT_DEPTH_32}},
};

namespace {

// A text without leading digits arrives as 0 and is refused here, as is a rate outside the list
// such as 44100.
bool supported_rate(int rate)
{
    switch (rate) {
    case ADEV_SAMPLE_RATE_8000_HZ:
    case ADEV_SAMPLE_RATE_16000_HZ:
    case ADEV_SAMPLE_RATE_24000_HZ:
    case ADEV_SAMPLE_RATE_32000_HZ:
    case ADEV_SAMPLE_RATE_48000_HZ:
    case ADEV_SAMPLE_RATE_96000_HZ:
        return true;
    default:
        return false;
    }
}

/* An unset v keeps *out. */
bool read_rate(const char* who, const aust::string& v, bool as_number, adev_sample_rate_t* out)
{
    if (v.empty()) {
        return true;
    }
    // Text after the digits is ignored, so "48000Hz" reads as 48000 and passes.
    const int rate = decimal(v);
    if (!supported_rate(rate)) {
        if (as_number) {
            aust_log_printf(AUST_LOG_ERR, "%s unsupported this sample rate %d\r\n", who, rate);
        } else {
            aust_log_printf(AUST_LOG_ERR, "%s unsupported this sample rate %s\r\n", who, v.c_str());
        }
        return false;
    }
    *out = (adev_sample_rate_t)rate;
    return true;
}

} // namespace

int decimal(const aust::string& v) { return atoi(v.c_str()); }

// Gives false itself so that it can end a || chain such as read_choice's and fail the whole
// expression.
bool refuse(const char* who, const char* what, const aust::string& v)
{
    aust_log_printf(AUST_LOG_ERR, "%s unsupported this %s %s\r\n", who, what, v.c_str());
    return false;
}

bool refuse_option(const char* who, const char* what, const aust::string& v)
{
    aust_log_printf(AUST_LOG_ERR, "%s unsupported %s %s\r\n", who, what, v.c_str());
    return false;
}

bool missing_endpoint(const char* who)
{
    aust_log_printf(AUST_LOG_ERR,
                    "%s MUST configure endpoint, supported endpoint: \"i2s-0\" \"i2s-1\" \"pdm-0\" \"adc-0\" "
                    "\"adc-1\"\r\n",
                    who);
    return false;
}

// The own rate starts as a copy of the pipeline's: "48000" with no own rate gives 48000 twice,
// while an own "16000" gives 48000 and 16000. With both unset, *own takes the value *pipe already
// held. A refused own rate leaves *pipe updated.
bool read_rates(const char* who, const aust::string& pipe_rate, const aust::string& own_rate, bool as_number,
                adev_sample_rate_t* pipe, adev_sample_rate_t* own)
{
    if (!read_rate(who, pipe_rate, as_number, pipe)) {
        return false;
    }
    *own = *pipe;
    return read_rate(who, own_rate, as_number, own);
}

bool read_pipe_channels(const char* who, const aust::string& v, uint16_t* channels)
{
    *channels = (uint16_t)decimal(v);
    // The count is stored before this test, so a refused one is still in *channels. Unset reads as
    // 0 and passes, while a set "0" is refused.
    if (!v.empty() && *channels != 1u && *channels != 2u) {
        return refuse(who, "channels", v);
    }
    return true;
}

bool read_stereo_channels(const char* who, const char* bad_count, const aust::string& v, uint16_t data_channels,
                          uint16_t* channels)
{
    if (v.empty()) {
        *channels = data_channels;
        return true;
    }
    const int n = decimal(v);
    if (n != 1 && n != 2) {
        aust_log_printf(AUST_LOG_ERR, bad_count, v.c_str());
        return false;
    }
    *channels = (uint16_t)n;
    // With 2 data channels a text of "1" passes the range test and fails here; *channels is
    // already 1 by then.
    if (*channels < data_channels) {
        aust_log_printf(AUST_LOG_ERR, "%s data-channels %d should be <= channels %d\r\n", who, (int)data_channels,
                        (int)*channels);
        return false;
    }
    return true;
}

bool read_role(const char* who, const char* peer, const aust::string& v, bool i2s, adev_i2s_role_t* role)
{
    if (v.empty() && i2s) {
        aust_log_printf(AUST_LOG_ERR,
                        "%s MUST configure role, MUST be the same with %s if they have the same endpoint, supported "
                        "role: \"master\" \"slave\"\r\n",
                        who, peer);
        return false;
    }
    return read_choice(who, "role", v, kRoles, role);
}

bool frame_holds_sample(const char* who, bool i2s, adev_i2s_frame_bit_width_t frame, adev_sample_bit_width_t sample)
{
    // Compares the enumerators' numeric values, so it relies on both enums growing with the width
    // on a common scale. A 24-bit depth takes a 32-bit slot, which makes a 16-bit frame too
    // narrow.
    if (i2s && (uint32_t)frame < (uint32_t)sample) {
        aust_log_printf(AUST_LOG_ERR, "%s frame-bit-width(%d) < sample-bit-width(%d) \r\n", who, (int)frame,
                        (int)sample);
        return false;
    }
    return true;
}

uint8_t latency_switch(const aust::string& v) { return decimal(v) != 0 ? 1u : 0u; }

bool step(const char* who, const char* call, uint32_t result)
{
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "%s %s fail, error %d\r\n", who, call, (int)result);
        return false;
    }
    return true;
}

bool activate(const char* who)
{
    const uint32_t result = adev_active();
    if (result != 0u && result != ADEV_ERR_STATE) {
        aust_log_printf(AUST_LOG_ERR, "%s adev_active fail, error %d\r\n", who, (int)result);
        return false;
    }
    return true;
}

bool deactivate(const char* who)
{
    const uint32_t result = adev_deactive();
    if (result != 0u && result != ADEV_ERR_NOT_ACTIVE) {
        aust_log_printf(AUST_LOG_ERR, "%s adev_deactive fail, error %d\r\n", who, (int)result);
        return false;
    }
    return true;
}

namespace {

/* The element each ready event was last registered for (audio task only). */
const void* owners[AUDIO_EVENT_MAX];

} // namespace

// A second bind for the same event replaces the owner, so the earlier element's unbind then leaves
// the newer callback in place. The event indexes owners unchecked and must be below
// AUDIO_EVENT_MAX.
void bind_ready_event(uint8_t event, event_cb_t cb, void* element)
{
    (void)audio_event_callback_set(event, cb, element);
    owners[event] = element;
}

// The element must not be null: events without an owner hold null and would all match.
void unbind_ready_events(const void* element)
{
    for (uint8_t event = 0; event < AUDIO_EVENT_MAX; event++) {
        if (owners[event] == element) {
            (void)audio_event_callback_unset(event);
            // Clearing the entry keeps a later element allocated at the same address from being
            // taken for the owner.
            owners[event] = nullptr;
        }
    }
}

} // namespace adev_element
