/*
 * Turns buffers of float samples into CVSD bits, eight samples to the output byte. process()
 * narrows the input to 16 bits inside its own payload, encodes that into buffer_ and submits the
 * result on out_pad_0_. The codec state enc_ is made by handleReadyToPause and dropped by
 * freeState; while it is null, process() refuses input and submits nothing.
 */
#include "aust_cvsd_enc_element.h"

#include "audio_convert.h"
#include "aust_codec_element.h"
#include "aust_cvsd_common.h"
#include "aust_mcps.h"
#include "cvsd.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

const char kCls[] = "CvsdEncElement";

} // namespace

CvsdEncElement::CvsdEncElement() : enc_(nullptr) {}

CvsdEncElement::~CvsdEncElement() = default;

STATE_RETURN CvsdEncElement::stateChange(STATE_CHANGE change)
{
    return codec_state_change(this, change, &CvsdEncElement::handleIdleToReady, &CvsdEncElement::handleReadyToPause,
                              &CvsdEncElement::freeState);
}

STATE_RETURN CvsdEncElement::handleIdleToReady()
{
    return checkPads(kCls, PADS_ONE, PADS_ONE) ? codec_ready(this, MCPS_CVSD_ENC, "CVSD_ENC") : CHANGE_FAIL;
}

STATE_RETURN CvsdEncElement::handleReadyToPause() { return cvsd_make_state(kCls, cvsd_encoder_size, cvsd_encoder_init, &enc_); }

void CvsdEncElement::freeState() { cvsd_free_state(&enc_); }

uint32_t CvsdEncElement::process(AustPad* pad)
{
    CodecPin pin(DBGIO_AUST_ENCODE);
    AustBuffer* in_buffer = J.getBuffer(pad);
    void* payload = J.payload(in_buffer);
    const int size = J.size(in_buffer);
    // Counts whole floats, so a null or empty payload gives 0 and falls into the refusal below.
    // 480 bytes are 120 samples and make 15 output bytes; 240 bytes are 60 samples, which is no
    // multiple of 8, and are refused.
    const uint32_t samples = (payload != nullptr && size > 0) ? (uint32_t)size / 4u : 0u;
    if (samples == 0u || samples % 8u != 0u) {
        aust_log_printf(AUST_LOG_ERR, "CvsdEncElement in samples %d not a multiple of 8\r\n", (int)samples);
        J.release(in_buffer);
        return CODEC_ERR_ELEMENT;
    }
    if (enc_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "CvsdEncElement encoder not initialized\r\n");
        J.release(in_buffer);
        return CODEC_ERR_ELEMENT;
    }
    /* Each 16-bit sample lands before the float it came from. */
    int16_t* pcm = (int16_t*)payload;
    (void)audio_convert_float_to_int16((const float*)payload, samples, pcm, (uint32_t)size);
    const uint32_t out_size = samples / 8u;
    uint8_t* out = (uint8_t*)J.require(buffer_, (int)out_size);
    if (out == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "CvsdEncElement memory require %d fail\r\n", (int)out_size);
        J.release(in_buffer);
        return CODEC_ERR_BUFFER;
    }
    aust_mcps_count_begin(MCPS_CVSD_ENC);
    cvsd_encode(enc_, pcm, out, samples);
    aust_mcps_count_end(MCPS_CVSD_ENC);
    pin.lower();
    // The input must stay held until the encoder is done, because pcm points into its payload.
    J.release(in_buffer);
    J.submit(out_pad_0_);
    return 0u;
}
