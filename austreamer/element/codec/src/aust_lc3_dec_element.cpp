/*
 * Decodes LC3 frames into float samples, one input buffer to one output frame. The format is
 * settled by handleIdleToReady, and the states in dec_ are then sized and set up from it, so the
 * two steps must run in that order. process() sorts each input into frame, loss or error, and
 * decodeLc3Frame lets the codec write its PCM into the tail of buffer_ before widening it in
 * place. An input without data still yields a frame, concealed by the codec.
 */
#include "aust_lc3_dec_element.h"

#include "audio_convert.h"
#include "aust_codec_element.h"
#include "aust_lc3_common.h"
#include "aust_mcps.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

const char kCls[] = "Lc3DecElement";

/* Where in an output of bytes the codec's PCM goes: at the tail, so that
   widening to float from the start never overtakes unread samples. */
uint32_t pcm_offset(uint32_t format, uint32_t bytes)
{
    if (format == LC3_PCM_FORMAT_S16) {
        return bytes / 2u;
    }
    return format == LC3_PCM_FORMAT_S24_3LE ? bytes / 4u : 0u;
}

/* The codec's PCM at pcm widened in place to the float frame at out. */
void widen(uint32_t format, const void* pcm, uint32_t samples, float* out, uint32_t bytes)
{
    if (format == LC3_PCM_FORMAT_S16) {
        (void)audio_convert_int16_to_float((const int16_t*)pcm, samples, out, bytes);
    } else if (format == LC3_PCM_FORMAT_S24_3LE) {
        (void)audio_convert_int24_to_float((const uint8_t*)pcm, samples, out, bytes);
    } else {
        (void)audio_convert_int32_to_float((const int32_t*)pcm, samples, out, bytes);
    }
}

} // namespace

Lc3DecElement::Lc3DecElement()
    : sample_rate_(0u),
      channels_(1u),
      dec_{nullptr, nullptr},
      frame_len_(0),
      enable_(1),
      hr_mode_(false),
      duration_us_(5000u),
      dec_sample_rate_(0u),
      pcm_format_(LC3_PCM_FORMAT_S16),
      sample_bit_depth_(0u),
      sample_bit_width_(0u)
{
}

Lc3DecElement::~Lc3DecElement() = default;

STATE_RETURN Lc3DecElement::stateChange(STATE_CHANGE change)
{
    return codec_state_change(this, change, &Lc3DecElement::handleIdleToReady, &Lc3DecElement::handleReadyToPause,
                              &Lc3DecElement::freeDecoders);
}

STATE_RETURN Lc3DecElement::handleIdleToReady()
{
    if (!checkPads(kCls, PADS_ONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    const Lc3Format f{sample_rate_, dec_sample_rate_, channels_, frame_len_, sample_bit_depth_, sample_bit_width_,
                      duration_us_};
    if (!lc3_read_format(kCls, this, f) || !lc3_check_frame(kCls, f)) {
        return CHANGE_FAIL;
    }
    const int dt = (int)duration_us_;
    // The duration was derived from the pipeline rate, while this count is taken at the element's
    // own rate, so the two must agree. 480 samples at 48000 Hz are 10000 us; an own rate of 16000
    // Hz would expect 160 samples and fail here.
    const int expected = lc3_hr_frame_samples(hr_mode_, dt, (int)dec_sample_rate_);
    if (expected != frame_len_) {
        aust_log_printf(AUST_LOG_ERR,
                        "Lc3DecElement frame length %d is not supported by LC3 decoder, expected %d samples\r\n",
                        frame_len_, expected);
        return CHANGE_FAIL;
    }
    pcm_format_ = lc3_pcm_format(sample_bit_width_);
    aust_log_printf(AUST_LOG_INFO,
                    "Lc3DecElement: setup - sample_rate=%d, dec_sample_rate=%d, channels=%d, frame_len=%d, "
                    "duration_us=%d, hr_mode=%d, pcm_format=%d, decoder_delay=%d\r\n",
                    (int)sample_rate_, (int)dec_sample_rate_, channels_, frame_len_, (int)duration_us_, hr_mode_,
                    (int)pcm_format_, lc3_hr_delay_samples(hr_mode_, dt, (int)dec_sample_rate_));
    return codec_ready(this, MCPS_LC3_DEC, "LC3_DEC");
}

STATE_RETURN Lc3DecElement::handleReadyToPause()
{
    // States that exist are kept, as making new ones would lose the handles of the blocks still
    // held. The check also gives lc3_make_states an array whose first handle is null, which its
    // clean-up on failure relies on.
    if (dec_[0] != nullptr || channels_ == 0u) {
        return CHANGE_SUCCESS;
    }
    // The size and the set-up have to use the same mode, duration and output rate, or the set-up
    // could outgrow its block. The lambda captures nothing so that it converts to the plain
    // function pointer in Lc3StateCalls; the element reaches it as an argument.
    const Lc3StateCalls calls{
        "lc3_hr_decoder_size", "lc3_hr_setup_decoder",
        lc3_hr_decoder_size(hr_mode_, (int)duration_us_, (int)dec_sample_rate_),
        [](const void* element, void* mem) -> void* {
            const auto* e = static_cast<const Lc3DecElement*>(element);
            return lc3_hr_setup_decoder(e->hr_mode_, (int)e->duration_us_, (int)e->sample_rate_,
                                        (int)e->dec_sample_rate_, mem);
        }};
    return lc3_make_states(kCls, calls, this, channels_, reinterpret_cast<void**>(dec_)) ? CHANGE_SUCCESS
                                                                                           : CHANGE_FAIL;
}

// channels_ must still be the count the states were made for: a drop from 2 to 1 in between would
// leave state 1 held.
void Lc3DecElement::freeDecoders() { lc3_free_states(channels_, reinterpret_cast<void**>(dec_)); }

// Null data with size 0 asks for a concealed frame. On success buffer_ holds a full float frame
// ready to submit; on failure nothing may be submitted, and the input buffer stays the caller's to
// release.
uint32_t Lc3DecElement::decodeLc3Frame(const uint8_t* data, uint16_t size)
{
    const uint32_t bytes = (uint32_t)channels_ * (uint32_t)frame_len_ * 4u;
    uint8_t* out = (uint8_t*)J.require(buffer_, (int)bytes);
    if (out == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Lc3DecElement memory require %d fail\r\n", (int)bytes);
        return CODEC_ERR_BUFFER;
    }
    void* pcm = out + pcm_offset(pcm_format_, bytes);
    const enum lc3_pcm_format format = (enum lc3_pcm_format)pcm_format_;
    aust_mcps_count_begin(MCPS_LC3_DEC);
    int result = lc3_decode(dec_[0], data, size, format, pcm, channels_);
    if (result < 0 && data != nullptr) {
        /* A frame the codec refuses outright (its size out of range) would
           leave the buffer unwritten: it is concealed as a lost one. */
        result = lc3_decode(dec_[0], nullptr, 0, format, pcm, channels_);
    }
    aust_mcps_count_end(MCPS_LC3_DEC);
    // Only negative values are errors: lc3_decode returns 1 when it concealed a frame, and that
    // output is used like any other.
    if (result < 0) {
        aust_log_printf(AUST_LOG_ERR, "Lc3DecElement lc3_decode failed, error %d\r\n", result);
        // The block was obtained above but will not be submitted, so it is given back here.
        J.release(buffer_);
        return CODEC_ERR_ELEMENT;
    }
    widen(pcm_format_, pcm, (uint32_t)channels_ * (uint32_t)frame_len_, (float*)out, bytes);
    return 0u;
}

uint32_t Lc3DecElement::process(AustPad* pad)
{
    CodecPin pin(DBGIO_AUST_DECODE);
    AustBuffer* in_buffer = J.getBuffer(pad);
    const uint8_t* data = (const uint8_t*)J.payload(in_buffer);
    const int size = J.size(in_buffer);
    // A missing payload counts as a lost frame, not as an error, so the output keeps its pace.
    const bool lost = data == nullptr || size <= 0;
    uint32_t result;
    if (!lost && size == 1) {
        aust_log_printf(AUST_LOG_ERR, "Lc3DecElement input buffer too small for header\r\n");
        result = CODEC_ERR_ELEMENT;
    } else if (channels_ != 1u) {
        aust_log_printf(AUST_LOG_ERR, "Lc3DecElement only mono frames are decoded, channels %d\r\n", channels_);
        result = CODEC_ERR_ELEMENT;
    } else if (dec_[0] == nullptr) {
        aust_log_printf(AUST_LOG_ERR, lost ? "Lc3DecElement decoder not initialized for PLC\r\n"
                                           : "Lc3DecElement decoder not initialized\r\n");
        result = CODEC_ERR_ELEMENT;
    } else if (lost) {
        result = decodeLc3Frame(nullptr, 0u);
    } else {
        /* An SDU is at most a few hundred bytes; a longer payload still
           reaches the codec as too long rather than wrapped to a short
           one. */
        result = decodeLc3Frame(data, size > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)size);
    }
    // Every outcome comes through here, so the input is released exactly once; only a result of 0
    // goes on to the submit.
    pin.lower();
    J.release(in_buffer);
    if (result != 0u) {
        return result;
    }
    J.submit(out_pad_0_);
    return 0u;
}
