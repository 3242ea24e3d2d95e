/*
 * Decodes SBC or mSBC frames into interleaved float samples, one frame per input buffer. process()
 * accepts a payload only if its header parses, its size is exactly one frame and its channels fit
 * the stream; otherwise it describes a substitute frame from the configured format and has the
 * codec conceal it. The 16-bit PCM is written to the second half of buffer_ and widened in place.
 * dec_ has to exist first, which handleReadyToPause sees to.
 */
#include "aust_sbc_dec_element.h"

#include "audio_convert.h"
#include "aust_codec_element.h"
#include "aust_mcps.h"
#include "aust_sbc_common.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

const char kCls[] = "SbcDecElement";

/* Bytes of the frame record block allocated with the state. */
constexpr unsigned kCfgSize = 16u;

/* Bytes of an SBC header; a frame holds more. */
constexpr int kHeaderBytes = 3;

} // namespace

SbcDecElement::SbcDecElement()
    : sample_rate_(0u),
      channels_(0u),
      channel_mode_(SBC_MODE_MONO),
      blocks_(16u),
      subbands_(8u),
      msbc_(false),
      dec_(nullptr),
      cfg_(nullptr),
      frame_len_(0),
      frame_size_(0),
      enable_(1),
      sample_bit_depth_(0u),
      sample_bit_width_(0u)
{
}

SbcDecElement::~SbcDecElement() = default;

STATE_RETURN SbcDecElement::stateChange(STATE_CHANGE change)
{
    return codec_state_change(this, change, &SbcDecElement::handleIdleToReady, &SbcDecElement::handleReadyToPause,
                              &SbcDecElement::freeState);
}

STATE_RETURN SbcDecElement::handleIdleToReady()
{
    if (!checkPads(kCls, PADS_ONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    const SbcFormat f{sample_rate_, channels_, sample_bit_depth_, sample_bit_width_};
    if (!sbc_read_format(kCls, this, f, &msbc_, &channel_mode_)) {
        return CHANGE_FAIL;
    }
    // These two shape substitute frames only; a frame that is accepted brings its own counts in
    // its header.
    blocks_ = (uint8_t)codec_decimal(property("blocks"), blocks_);
    subbands_ = (uint8_t)codec_decimal(property("subbands"), subbands_);
    return codec_ready(this, MCPS_SBC_DEC, "SBC_DEC");
}

STATE_RETURN SbcDecElement::handleReadyToPause()
{
    // Without this check a repeated call would overwrite the handles of blocks still held.
    if (dec_ != nullptr) {
        return CHANGE_SUCCESS;
    }
    return sbc_make_state(kCls, kCfgSize, &dec_, &cfg_) ? CHANGE_SUCCESS : CHANGE_FAIL;
}

void SbcDecElement::freeState() { sbc_free_state(&dec_, &cfg_); }

uint32_t SbcDecElement::process(AustPad* pad)
{
    CodecPin pin(DBGIO_AUST_DECODE);
    AustBuffer* in_buffer = J.getBuffer(pad);
    const uint8_t* data = (const uint8_t*)J.payload(in_buffer);
    const int size = J.size(in_buffer);
    if (dec_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "SbcDecElement decoder not initialized\r\n");
        J.release(in_buffer);
        return CODEC_ERR_ELEMENT;
    }
    struct sbc_frame frame{};
    /* More channels than the stream has would be written past the frame
       the output holds. */
    const bool taken = data != nullptr && size > kHeaderBytes && sbc_probe(data, &frame) == 0 &&
                       sbc_get_frame_size(&frame) == (unsigned)size && sbc_channels_of(frame.mode) <= channels_;
    if (!taken) {
        data = nullptr;
        if (msbc_) {
            // mSBC has one fixed shape, so no property is consulted: 15 blocks of 8 subbands are
            // 120 samples, or 7.5 ms at 16000 Hz.
            frame = sbc_frame{true, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 15, 8, 26};
        } else {
            // A one-channel stream forces mono whatever mode is configured, since a two-channel
            // substitute would not fit the output.
            const enum sbc_mode mode = channels_ == 1u ? SBC_MODE_MONO : (enum sbc_mode)channel_mode_;
            frame = sbc_frame{false, sbc_freq_of(sample_rate_), mode, SBC_BAM_LOUDNESS, blocks_, subbands_, 0};
        }
    }
    frame_len_ = frame.nblocks * frame.nsubbands;
    const uint32_t samples = (uint32_t)frame_len_ * channels_;
    // Four bytes for each float: 16 blocks of 8 subbands on two channels are 256 samples and 1024
    // bytes, with the PCM starting at byte 512.
    frame_size_ = (int)(samples * 4u);
    uint8_t* out = (uint8_t*)J.require(buffer_, frame_size_);
    if (out == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "SbcDecElement memory require %d fail\r\n", frame_size_);
        J.release(in_buffer);
        return CODEC_ERR_BUFFER;
    }
    int16_t* pcml = (int16_t*)(out + samples * 2u);
    aust_mcps_count_begin(MCPS_SBC_DEC);
    // Null data makes the codec conceal, so an input that was not taken is already substituted by
    // this call. The left step is channels_, giving packed mono or every other slot in stereo; the
    // right channel always steps by 2 from slot 1.
    int result = sbc_decode(dec_, data, (unsigned)size, &frame, pcml, channels_, pcml + 1, 2);
    if (result != 0) {
        /* An undecodable frame becomes a substitute of the same length. */
        result = sbc_decode(dec_, nullptr, 0u, &frame, pcml, channels_, pcml + 1, 2);
    }
    aust_mcps_count_end(MCPS_SBC_DEC);
    if (result != 0) {
        aust_log_printf(AUST_LOG_ERR, "SbcDecElement sbc_decode failed, error %d\r\n", result);
        J.release(buffer_);
        J.release(in_buffer);
        return CODEC_ERR_ELEMENT;
    }
    // A mono frame in a stereo stream fills only the even slots, so each sample is copied to its
    // right-hand neighbour; otherwise the odd slots would keep old buffer content.
    if (channels_ == 2u && frame.mode == SBC_MODE_MONO) {
        for (uint32_t i = 0; i < (uint32_t)frame_len_; i++) {
            pcml[2u * i + 1u] = pcml[2u * i];
        }
    }
    /* The 16-bit samples fill exactly the second half, so widening from the
       start never overtakes one not yet read. */
    (void)audio_convert_int16_to_float(pcml, samples, (float*)out, (uint32_t)frame_size_);
    pin.lower();
    // Releasing waits until the decoder has finished, because data points into this buffer.
    J.release(in_buffer);
    J.submit(out_pad_0_);
    return 0u;
}
