#include "aust_cvsd_dec_element.h"

#include <string.h>

#include "audio_convert.h"
#include "aust_codec_element.h"
#include "aust_cvsd_common.h"
#include "aust_mcps.h"
#include "cvsd.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

const char kCls[] = "CvsdDecElement";

/* Output bytes per input byte: eight float samples. */
constexpr uint32_t kBytesPerByte = 8u * 4u;

} // namespace

CvsdDecElement::CvsdDecElement() : dec_(nullptr), held_size_(0) {}

CvsdDecElement::~CvsdDecElement() = default;

STATE_RETURN CvsdDecElement::stateChange(STATE_CHANGE change)
{
    return codec_state_change(this, change, &CvsdDecElement::handleIdleToReady, &CvsdDecElement::handleReadyToPause,
                              &CvsdDecElement::freeState);
}

STATE_RETURN CvsdDecElement::handleIdleToReady()
{
    return checkPads(kCls, PADS_ONE, PADS_ONE) ? codec_ready(this, MCPS_CVSD_DEC, "CVSD_DEC") : CHANGE_FAIL;
}

STATE_RETURN CvsdDecElement::handleReadyToPause() { return cvsd_make_state(kCls, cvsd_decoder_size, cvsd_decoder_init, &dec_); }

void CvsdDecElement::freeState() { cvsd_free_state(&dec_); }

uint32_t CvsdDecElement::process(AustPad* pad)
{
    CodecPin pin(DBGIO_AUST_DECODE);
    AustBuffer* in_buffer = J.getBuffer(pad);
    const uint8_t* in = (const uint8_t*)J.payload(in_buffer);
    const int size = J.size(in_buffer);
    const uint32_t in_bytes = (in != nullptr && size > 0) ? (uint32_t)size : 0u;
    if (dec_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "CvsdDecElement decoder not initialized\r\n");
        J.release(in_buffer);
        return CODEC_ERR_ELEMENT;
    }
    const uint32_t out_size = in_bytes * kBytesPerByte;
    uint8_t* out = (uint8_t*)J.require(buffer_, (int)out_size);
    if (out == nullptr) {
        /* The own buffer may have given up its block: what it holds is no
           longer a frame to repeat. */
        held_size_ = 0;
        aust_log_printf(AUST_LOG_ERR, "CvsdDecElement memory require %d fail\r\n", (int)out_size);
        J.release(in_buffer);
        return CODEC_ERR_BUFFER;
    }
    const bool missing = in[0] == 0u && in[in_bytes - 1u] == 0u;
    if (!missing) {
        const uint32_t samples = in_bytes * 8u;
        int16_t* pcm = (int16_t*)(out + out_size / 2u);
        aust_mcps_count_begin(MCPS_CVSD_DEC);
        cvsd_decode(dec_, pcm, in, samples);
        aust_mcps_count_end(MCPS_CVSD_DEC);
        /* The 16-bit samples fill exactly the second half, so widening from
           the start never overtakes one not yet read. */
        (void)audio_convert_int16_to_float(pcm, samples, (float*)out, out_size);
        held_size_ = (int)out_size;
    } else if (held_size_ != (int)out_size) {
        /* Nothing of this size was decoded into the block: silence rather
           than whatever the block held. */
        memset(out, 0, out_size);
        held_size_ = (int)out_size;
    }
    pin.lower();
    J.release(in_buffer);
    J.submit(out_pad_0_);
    return 0u;
}
