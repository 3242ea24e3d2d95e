/*
 * Encodes interleaved 32-bit float PCM into SBC or mSBC frames, one output frame per input buffer.
 * The READY step reads the properties, sizes a trial frame description and refuses what cannot be
 * encoded; the PAUSE step makes the encoder state and fills cfg_ from the same fields through
 * buildFrame. process needs both: the frame size found at READY, and enc_ and cfg_ from PAUSE.
 */
#include "aust_sbc_enc_element.h"

#include "audio_convert.h"
#include "aust_codec_element.h"
#include "aust_mcps.h"
#include "aust_sbc_common.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

const char kCls[] = "SbcEncElement";

/* Samples per channel of an mSBC frame. */
constexpr int kMsbcFrameLen = 120;

} // namespace

// The starting 16 blocks and bitpool 35 serve plain SBC. An mSBC stream has to set "blocks" to 15
// and "bitpool" to 26 itself, or READY refuses it.
SbcEncElement::SbcEncElement()
    : sample_rate_(0u),
      channels_(0u),
      channel_mode_(SBC_MODE_MONO),
      blocks_(16u),
      subbands_(8u),
      alloc_method_(SBC_BAM_LOUDNESS),
      bitrate_(0u),
      bitpool_(35u),
      cfg_(nullptr),
      msbc_(false),
      enc_(nullptr),
      frame_len_(0),
      enable_(1),
      frame_block_size_(0u),
      sample_bit_depth_(0u),
      sample_bit_width_(0u)
{
}

SbcEncElement::~SbcEncElement() = default;

STATE_RETURN SbcEncElement::stateChange(STATE_CHANGE change)
{
    return codec_state_change(this, change, &SbcEncElement::handleIdleToReady, &SbcEncElement::handleReadyToPause,
                              &SbcEncElement::freeState);
}

void SbcEncElement::buildFrame(struct sbc_frame* frame) const
{
    /* Only the two methods are enumeration values; READY refuses others. */
    const enum sbc_bam bam = alloc_method_ == SBC_BAM_SNR ? SBC_BAM_SNR : SBC_BAM_LOUDNESS;
    *frame = sbc_frame{msbc_, sbc_freq_of(sample_rate_), (enum sbc_mode)channel_mode_, bam, blocks_, subbands_,
                       (int)bitpool_};
}

STATE_RETURN SbcEncElement::handleIdleToReady()
{
    if (!checkPads(kCls, PADS_ONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    uint8_t channels = (uint8_t)channels_;
    const SbcFormat f{sample_rate_, channels, sample_bit_depth_, sample_bit_width_};
    const bool ok = sbc_read_format(kCls, this, f, &msbc_, &channel_mode_);
    channels_ = channels;
    if (!ok) {
        return CHANGE_FAIL;
    }
    frame_len_ = codec_decimal(pipelineProperty("sample-number"), frame_len_);
    // A mono mode on a two-channel stream passes (1 > 2 is false); process then steps over the
    // second channel.
    if (sbc_channels_of((enum sbc_mode)channel_mode_) > channels_) {
        /* The second channel would be read past a one-channel block. */
        aust_log_printf(AUST_LOG_ERR, "SbcEncElement channel mode %s needs 2 channels\r\n",
                        property("mode").c_str());
        return CHANGE_FAIL;
    }
    // Each field is its own fallback, so a property left unset keeps the value of an earlier pass
    // through READY.
    alloc_method_ = (uint8_t)codec_decimal(property("alloc-method"), alloc_method_);
    blocks_ = (uint8_t)codec_decimal(property("blocks"), blocks_);
    subbands_ = (uint8_t)codec_decimal(property("subbands"), subbands_);
    bitpool_ = (uint32_t)codec_decimal(property("bitpool"), (int)bitpool_);
    struct sbc_frame frame;
    buildFrame(&frame);
    // alloc_method_ is tested rather than the frame's method, because buildFrame has already
    // turned unknown values into LOUDNESS. 15 blocks of 8 subbands give the 120 samples of
    // kMsbcFrameLen.
    if (msbc_) {
        if (frame.freq != SBC_FREQ_16K || frame.mode != SBC_MODE_MONO || alloc_method_ != SBC_BAM_LOUDNESS ||
            frame.nblocks != 15 || frame.nsubbands != 8 || frame.bitpool != 26) {
            aust_log_printf(AUST_LOG_ERR, "SbcEncElement mSBC only support 16KHz, MONO, LOUDNESS, 15 blocks, 8 "
                                          "subbands, 26 bitpool\r\n");
            return CHANGE_FAIL;
        }
        if (frame_len_ != kMsbcFrameLen) {
            aust_log_printf(AUST_LOG_ERR, "SbcEncElement mSBC frame length should be %d samples\r\n",
                            kMsbcFrameLen);
            return CHANGE_FAIL;
        }
    }
    // An unknown method looks valid in frame, so a size and bitrate of 0 carry the refusal to the
    // check after the log.
    const bool bam_ok = alloc_method_ <= SBC_BAM_SNR;
    frame_block_size_ = bam_ok ? sbc_get_frame_size(&frame) : 0u;
    bitrate_ = bam_ok ? sbc_get_frame_bitrate(&frame) : 0u;
    aust_log_printf(AUST_LOG_INFO,
                    "SbcEncElement: setup - sample_rate=%d, channels=%d, frame_len=%d, encoded_size=%d\nmsbc=%d, "
                    "channel_mode=%d, alloc_method=%d, blocks=%d, subbands=%d, bitpool=%d, bitrate=%d\n",
                    (int)sample_rate_, channels_, frame_len_, (int)frame_block_size_, msbc_, channel_mode_,
                    alloc_method_, blocks_, subbands_, (int)bitpool_, (int)bitrate_);
    if (frame_block_size_ == 0u || bitrate_ == 0u) {
        aust_log_printf(AUST_LOG_INFO, "SbcEncElement frame configuration is wrong\n");
        return CHANGE_FAIL;
    }
    return codec_ready(this, MCPS_SBC_ENC, "SBC_ENC");
}

STATE_RETURN SbcEncElement::handleReadyToPause()
{
    if (enc_ != nullptr) {
        return CHANGE_SUCCESS;
    }
    void* cfg = nullptr;
    /* The record's size is the build's: 16 bytes where enumerations are
       bytes. */
    if (!sbc_make_state(kCls, sizeof(struct sbc_frame), &enc_, &cfg)) {
        return CHANGE_FAIL;
    }
    cfg_ = (struct sbc_frame*)cfg;
    buildFrame(cfg_);
    return CHANGE_SUCCESS;
}

void SbcEncElement::freeState()
{
    // sbc_free_state takes the address of a void pointer, which cfg_ is not; it works on this
    // copy, so cfg_ is cleared separately.
    void* cfg = cfg_;
    sbc_free_state(&enc_, &cfg);
    cfg_ = nullptr;
}

uint32_t SbcEncElement::process(AustPad* pad)
{
    CodecPin pin(DBGIO_AUST_ENCODE);
    AustBuffer* in_buffer = J.getBuffer(pad);
    void* payload = J.payload(in_buffer);
    const int size = J.size(in_buffer);
    const uint32_t samples = (payload != nullptr && size > 0) ? (uint32_t)size / 4u : 0u;
    // One frame over all channels: 16 blocks x 2 channels x 8 subbands = 256 floats, a buffer of
    // 1024 bytes.
    const uint32_t expected = (uint32_t)blocks_ * channels_ * subbands_;
    if (samples != expected) {
        aust_log_printf(AUST_LOG_ERR, "SbcEncElement in samples %d not meet the expected %d\r\n", (int)samples,
                        (int)expected);
        J.release(in_buffer);
        return SBCENC_ERR_SIZE;
    }
    // The PCM stays inside the input buffer, which therefore must be held until sbc_encode has
    // read it. Sample 3 is read from bytes 12 to 15 and written to bytes 6 and 7.
    int16_t* pcm = (int16_t*)payload;
    /* Each 16-bit sample lands before the float it came from. */
    (void)audio_convert_float_to_int16((const float*)payload, samples, pcm, (uint32_t)size);
    uint8_t* out = (uint8_t*)J.require(buffer_, (int)frame_block_size_);
    if (out == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "SbcEncElement memory require %d fail\r\n", (int)frame_block_size_);
        J.release(in_buffer);
        return CODEC_ERR_BUFFER;
    }
    aust_mcps_count_begin(MCPS_SBC_ENC);
    // Left samples step by channels_; right ones start one sample later and step by 2, as in an
    // interleaved pair.
    const int result = sbc_encode(enc_, pcm, channels_, pcm + 1, 2, cfg_, out, frame_block_size_);
    // Ends the count before the result is looked at, so a failed encode closes it too.
    aust_mcps_count_end(MCPS_SBC_ENC);
    if (result != 0) {
        aust_log_printf(AUST_LOG_ERR, "SbcEncElement sbc_encode failed, error %d\r\n", result);
        J.release(in_buffer);
        J.release(buffer_);
        return SBCENC_ERR_ENCODE;
    }
    pin.lower();
    // The encoded bytes are in the element's own buffer by now, so the input can go before the
    // submit, which runs the downstream elements inside this call.
    J.release(in_buffer);
    J.submit(out_pad_0_);
    return 0u;
}
