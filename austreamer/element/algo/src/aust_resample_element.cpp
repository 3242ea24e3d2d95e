#include "aust_resample_element.h"

#include <stdlib.h>
#include <string.h>

#include <speex/speex_resampler.h>

#include "acore_dbgio.h"
#include "aust_port.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

/* speexdsp's quality scale runs from 0 to 10. */
constexpr int kQuality = 3;

/* Searched in order, the first match wins. */
constexpr resample_map kResampleMap[RESAMPLE_MAP_ROWS] = {
    {64000u, 32000u, 2u},   {32000u, 64000u, 1u},   {64000u, 16000u, 4u},  {16000u, 64000u, 1u},
    {48000u, 16000u, 3u},   {48000u, 8000u, 6u},    {44100u, 48000u, 441u}, {44100u, 16000u, 441u},
    {44100u, 8000u, 441u},  {16000u, 48000u, 1u},   {8000u, 16000u, 1u},
};

} // namespace

ResampleElement::ResampleElement()
    : sample_rate_(0u), channels_(0u), ptr_resample_(nullptr), sr_in_(0u), sr_out_(0u), sample_base_(0u)
{
    memcpy(resample_tbl, kResampleMap, sizeof resample_tbl);
}

ResampleElement::~ResampleElement() { deinitAlgo(); }

STATE_RETURN ResampleElement::handleIdleToReady()
{
    if (!checkPads("ResampleElement", PADS_ONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    J.setBufferRef(out_pad_0_, buffer_);
    sample_rate_ = decimalOr(pipelineProperty("sample-rate"), sample_rate_);
    channels_ = decimalOr(pipelineProperty("channels"), channels_);
    channels_ = decimalOr(property("channels"), channels_);
    /* The frame path has a pass for mono and for interleaved stereo only;
       another count would submit frames nothing wrote. */
    if (channels_ != 1u && channels_ != 2u) {
        aust_log_printf(AUST_LOG_ERR, "ResampleElement channels %d is not supported\r\n", (int)channels_);
        return CHANGE_FAIL;
    }
    const aust::string& sr_in = property("sr-in");
    if (sr_in.empty()) {
        aust_log_printf(AUST_LOG_ERR, "ResampleElement sample rate property 'sr-in' must be set\r\n");
        return CHANGE_FAIL;
    }
    sr_in_ = (uint32_t)atoi(sr_in.c_str());
    sr_out_ = decimalOr(property("sr-out"), sample_rate_);
    for (const resample_map& row : resample_tbl) {
        if (row.sr_in == sr_in_ && row.sr_out == sr_out_) {
            sample_base_ = row.sample_base;
            return CHANGE_SUCCESS;
        }
    }
    aust_log_printf(AUST_LOG_ERR, "ResampleElement sample rate convert from %d to %d is not supported\r\n",
                    (int)sr_in_, (int)sr_out_);
    return CHANGE_FAIL;
}

bool ResampleElement::initAlgo()
{
    if (ptr_resample_ != nullptr) {
        return true;
    }
    int err = RESAMPLER_ERR_SUCCESS;
    ptr_resample_ = speex_resampler_init(channels_, sr_in_, sr_out_, kQuality, &err);
    if (ptr_resample_ == nullptr || err != RESAMPLER_ERR_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR, "ResampleElement Error: initAlgo failed, Error %d\r\n", err);
        deinitAlgo();
        return false;
    }
    return true;
}

void ResampleElement::deinitAlgo()
{
    if (ptr_resample_ != nullptr) {
        speex_resampler_destroy(ptr_resample_);
        ptr_resample_ = nullptr;
    }
}

STATE_RETURN ResampleElement::handleReadyToPause()
{
    return AlgoElement::handleReadyToPause() == CHANGE_FAIL ? CHANGE_FAIL : CHANGE_SUCCESS;
}

STATE_RETURN ResampleElement::handlePauseToReady()
{
    return AlgoElement::handlePauseToReady() == CHANGE_FAIL ? CHANGE_FAIL : CHANGE_SUCCESS;
}

uint32_t ResampleElement::algoProcess(AustPad* pad)
{
    AustBuffer* in_buffer = J.getBuffer(pad);
    const float* in = (const float*)J.payload(in_buffer);
    const int in_size = J.size(in_buffer);
    const uint32_t in_samples = (in != nullptr && in_size > 0) ? (uint32_t)in_size / 4u : 0u;
    if (ptr_resample_ == nullptr) {
        /* A frame before READY_TO_PAUSE or after PAUSE_TO_READY: there is
           no resampler to pass it through. */
        J.release(in_buffer);
        return RESAMPLE_ERR_BUFFER;
    }
    if (in_samples % sample_base_ != 0u) {
        aust_log_printf(AUST_LOG_ERR, "ResampleElement in size %d is not multiple of %d\r\n", in_size,
                        (int)sample_base_ * 4);
        J.release(in_buffer);
        return RESAMPLE_ERR_SIZE;
    }
    acore_dbgio_set(DBGIO_AUST_RESAMPLE);
    /* Whole samples of a whole number of blocks give a whole output; the
       product is taken in 64 bits so a large frame cannot wrap it. */
    const uint32_t out_samples = (uint32_t)((uint64_t)in_samples * sr_out_ / sr_in_);
    const uint32_t out_size = out_samples * 4u;
    float* out = (float*)J.require(buffer_, (int)out_size);
    if (out == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "ResampleElement error: out_pad require %d fail\r\n", (int)out_size);
        acore_dbgio_clear(DBGIO_AUST_RESAMPLE);
        J.release(in_buffer);
        return RESAMPLE_ERR_BUFFER;
    }
    /* Lengths in samples per channel, in: what was offered, out: what was
       written. */
    spx_uint32_t in_len = in_samples / channels_;
    spx_uint32_t out_len = out_samples / channels_;
    if (channels_ == 1u) {
        (void)speex_resampler_process_float(ptr_resample_, 0u, in, &in_len, out, &out_len);
    } else {
        (void)speex_resampler_process_interleaved_float(ptr_resample_, in, &in_len, out, &out_len);
    }
    /* The frame leaves at its computed size: a pass that wrote less (a
       fractional phase at the first frame) leaves silence, not stale data. */
    const uint32_t written = out_len * channels_;
    if (written < out_samples) {
        memset(out + written, 0, (out_samples - written) * 4u);
    }
    acore_dbgio_clear(DBGIO_AUST_RESAMPLE);
    J.release(in_buffer);
    algoSubmit(out_pad_0_);
    return 0u;
}
