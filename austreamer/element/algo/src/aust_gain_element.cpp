/*
 * Scales each sample by a linear factor derived from a gain in dB. The factor is computed when the
 * gain changes, not per frame: from the configuration store through getConfig, then from the
 * "gain" property if set. The base class calls algoProcess after binding the own buffer to the
 * output pad.
 */
#include "aust_gain_element.h"

#include <math.h>
#include <stdlib.h>

#include "acore_msg_helper.h"
#include "aust_port.h"
#include "config_manager.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

} // namespace

GainElement::GainElement() : enable_(1), gain_(0.0f), linear_gain_(1.0f) {}

// Keeps the dB value and the factor in step. The 0.05 is 1/20: -20 dB gives 0.1, 6 dB about 1.995.
void GainElement::setGain(float gain_db)
{
    gain_ = gain_db;
    linear_gain_ = powf(10.0f, gain_ * 0.05f);
}

bool GainElement::getConfig()
{
    const uint8_t* data = nullptr;
    uint32_t size = 0u;
    if (!audio_config_read_sb(SB_ID_GAIN, &data, &size)) {
        // The previous gain stays in force; at IDLE_TO_READY this fails the transition.
        return false;
    }
    /* The record lies at any alignment: its fields are read through the
       packed layout and the float by copy. */
    const gain_sb_t* sb = (const gain_sb_t*)data;
    enable_ = (int16_t)sb->enable;
    setGain(cfg_float_get(&sb->gain));
    aust_log_printf(AUST_LOG_DEBUG, "%s: enable=%d gain=%0.2f\r\n", J.getName(this).c_str(), enable_, (double)gain_);
    return true;
}

STATE_RETURN GainElement::handleIdleToReady()
{
    setObject(OBJ_ACORE_DSP_GAIN);
    if (AlgoElement::handleIdleToReady() != CHANGE_SUCCESS) {
        return CHANGE_FAIL;
    }
    if (!checkPads("GainElement", PADS_ONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    const aust::string& gain = property("gain");
    // Must follow the base hook, whose getConfig call would otherwise overwrite the property's
    // gain.
    if (!gain.empty()) {
        setGain((float)atof(gain.c_str()));
        aust_log_printf(AUST_LOG_INFO, "GainElement: prop gain_ %0.2fdB\r\n", (double)gain_);
    }
    return CHANGE_SUCCESS;
}

uint32_t GainElement::algoProcess(AustPad* pad)
{
    AustBuffer* in_buffer = J.getBuffer(pad);
    const float* in = (const float*)J.payload(in_buffer);
    const int in_size = J.size(in_buffer);
    const uint32_t samples = (in != nullptr && in_size > 0) ? (uint32_t)in_size / 4u : 0u;
    if (samples == 0u) {
        /* Nothing whole to scale: the frame ends here. */
        J.release(in_buffer);
        return 0u;
    }
    float* out = (float*)J.require(buffer_, (int)(samples * 4u));
    if (out == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "%s GainElement process in_size->%d\r\n", J.getName(this).c_str(), in_size);
        J.release(in_buffer);
        return GAIN_ERR_BUFFER;
    }
    for (uint32_t i = 0; i < samples; i++) {
        // Not clamped: a positive gain can take samples beyond 1.0.
        out[i] = in[i] * linear_gain_;
    }
    J.release(in_buffer);
    algoSubmit(out_pad_0_);
    return 0u;
}
