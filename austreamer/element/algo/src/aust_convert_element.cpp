/*
 * Converts float frames between mono and stereo, or passes them through when both counts agree.
 * IDLE_TO_READY validates the pads and properties and fixes the counts and the mode, on which
 * process then relies for each frame. A conversion writes into the element's own buffer, bound to
 * the output pad once during that setup, and releases the input afterwards; a pass-through puts
 * the input buffer on the output pad instead.
 */
#include "aust_convert_element.h"

#include <stdlib.h>

#include "aust_port.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

} // namespace

ConvertElement::ConvertElement() : in_channels_(0), out_channels_(0), mode_(CONVERT_MODE_BOTH) {}

STATE_RETURN ConvertElement::stateChange(STATE_CHANGE change)
{
    // The other transitions need no work, as no state is held beyond the settings.
    return change == IDLE_TO_READY ? handleIdleToReady() : CHANGE_SUCCESS;
}

// 0 can serve as the error value because only 1 and 2 are valid counts.
int ConvertElement::readChannels(const char* key, const char* what)
{
    const aust::string& value = property(key);
    if (value.empty()) {
        aust_log_printf(AUST_LOG_ERR, "ConvertElement Error: %s must set\r\n", what);
        return 0;
    }
    const int channels = atoi(value.c_str());
    if (channels != 1 && channels != 2) {
        aust_log_printf(AUST_LOG_ERR, "ConvertElement Error: %s can only be 1 or 2\r\n", what);
        return 0;
    }
    return channels;
}

STATE_RETURN ConvertElement::handleIdleToReady()
{
    if (!checkPads("ConvertElement", PADS_ONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    in_channels_ = readChannels("in-channels", "in_channels");
    if (in_channels_ == 0) {
        return CHANGE_FAIL;
    }
    out_channels_ = readChannels("out-channels", "out_channels");
    if (out_channels_ == 0) {
        return CHANGE_FAIL;
    }
    // Needed only for a conversion, since process does not bind the own buffer again; for equal
    // counts it sets the pad to each input buffer.
    if (in_channels_ != out_channels_) {
        J.setBufferRef(out_pad_0_, buffer_);
    }
    const aust::string& mode = property("mode");
    if (mode.empty()) {
        return CHANGE_SUCCESS;
    }
    if (mode == "left") {
        mode_ = CONVERT_MODE_LEFT;
    } else if (mode == "right") {
        mode_ = CONVERT_MODE_RIGHT;
    } else if (mode == "both") {
        mode_ = CONVERT_MODE_BOTH;
    } else {
        aust_log_printf(AUST_LOG_ERR, "ConvertElement Error: unknown mode\r\n");
        return CHANGE_FAIL;
    }
    return CHANGE_SUCCESS;
}

/* One plain loop per mode: the mode is tested once per buffer. */
void ConvertElement::monoToStereo(const float* in, float* out, uint32_t frames) const
{
    if (mode_ == CONVERT_MODE_BOTH) {
        for (uint32_t i = 0; i < frames; i++) {
            out[2u * i] = in[i];
            out[2u * i + 1u] = in[i];
        }
        return;
    }
    // Position of the channel that carries sound. In left mode the input a, b becomes a, 0, b, 0.
    const uint32_t live = mode_ == CONVERT_MODE_LEFT ? 0u : 1u;
    for (uint32_t i = 0; i < frames; i++) {
        out[2u * i + live] = in[i];
        out[2u * i + (1u - live)] = 0.0f;
    }
}

void ConvertElement::stereoToMono(const float* in, float* out, uint32_t frames) const
{
    if (mode_ == CONVERT_MODE_BOTH) {
        for (uint32_t i = 0; i < frames; i++) {
            // Halving the sum keeps the result within the range of the two inputs.
            out[i] = (in[2u * i] + in[2u * i + 1u]) * 0.5f;
        }
        return;
    }
    const uint32_t channel = mode_ == CONVERT_MODE_LEFT ? 0u : 1u;
    for (uint32_t i = 0; i < frames; i++) {
        out[i] = in[2u * i + channel];
    }
}

uint32_t ConvertElement::process(AustPad* pad)
{
    AustBuffer* in_buffer = J.getBuffer(pad);
    if (in_channels_ == out_channels_) {
        /* The downstream element releases it. */
        J.setBufferRef(out_pad_0_, in_buffer);
        J.submit(out_pad_0_);
        return 0u;
    }
    const bool up = in_channels_ == 1 && out_channels_ == 2;
    if (!up && !(in_channels_ == 2 && out_channels_ == 1)) {
        aust_log_printf(AUST_LOG_ERR, "ConvertElement Error: channels is wrong\r\n");
        J.release(in_buffer);
        return CONVERT_ERR_PROCESS;
    }
    const float* in = (const float*)J.payload(in_buffer);
    const int in_size = J.size(in_buffer);
    const uint32_t samples = (in != nullptr && in_size > 0) ? (uint32_t)in_size / 4u : 0u;
    // Rounds down to whole frames: 30 bytes of stereo are 7 samples, hence 3 frames and 12 bytes
    // of mono output.
    const uint32_t frames = up ? samples : samples / 2u;
    if (frames == 0u) {
        /* Not one whole frame: nothing to convert, nothing partial sent. */
        J.release(in_buffer);
        return 0u;
    }
    const int out_size = (int)(frames * (uint32_t)out_channels_ * 4u);
    // Requested before the input is given up, so on failure the input still has to be released
    // here.
    float* out = (float*)J.require(buffer_, out_size);
    if (out == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "ConvertElement Error: buffer require (%d) fail\r\n", out_size);
        J.release(in_buffer);
        return CONVERT_ERR_PROCESS;
    }
    if (up) {
        monoToStereo(in, out, frames);
    } else {
        stereoToMono(in, out, frames);
    }
    // Released only now because the loops above read straight from its payload.
    J.release(in_buffer);
    J.submit(out_pad_0_);
    return 0u;
}
