/*
 * Encodes frames of float samples into LC3 blocks, each preceded by its length in two bytes.
 * handleIdleToReady settles the format, then the bitrate and block size, and handleReadyToPause
 * builds the states from those values. process() takes exactly one frame per input, converts it in
 * place to the codec's PCM and writes prefix and block into buffer_. Since the input payload is
 * overwritten, it no longer holds floats once the conversion has run.
 */
#include "aust_lc3_enc_element.h"

#include "audio_convert.h"
#include "aust_codec_element.h"
#include "aust_lc3_common.h"
#include "aust_mcps.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

const char kCls[] = "Lc3EncElement";

/* Bytes of the length before the frame block. */
constexpr uint32_t kPrefixSize = 2u;

} // namespace

Lc3EncElement::Lc3EncElement()
    : sample_rate_(0u),
      channels_(1u),
      enc_{nullptr, nullptr},
      frame_len_(0),
      enable_(1),
      hr_mode_(false),
      duration_us_(5000u),
      enc_sample_rate_(0u),
      frame_block_size_(0u),
      bitrate_(16000u),
      pcm_format_(LC3_PCM_FORMAT_S16),
      sample_bit_depth_(0u),
      sample_bit_width_(0u)
{
}

Lc3EncElement::~Lc3EncElement() = default;

// The element only supplies its three handlers; codec_state_change decides which of them a change
// calls for.
STATE_RETURN Lc3EncElement::stateChange(STATE_CHANGE change)
{
    return codec_state_change(this, change, &Lc3EncElement::handleIdleToReady, &Lc3EncElement::handleReadyToPause,
                              &Lc3EncElement::freeEncoders);
}

// Brings bitrate_ and frame_block_size_ to a pair that agree, because the codec works in whole
// bytes. It needs duration_us_ and sample_rate_ to be checked already. At 10000 us, 50100 bps is
// 62.6 bytes a frame: the block becomes 62, which resolves to 49600 bps, and the second pass finds
// the same 62 and 49600 and stops.
bool Lc3EncElement::resolveBitrate()
{
    const int dt = (int)duration_us_;
    const int rate = (int)sample_rate_;
    for (;;) {
        /* The block size is rounded down from the rate, so each pass can
           only lower the rate: the loop ends at the library's least frame. */
        const int block = lc3_hr_frame_block_bytes(hr_mode_, dt, rate, channels_, (int)bitrate_);
        // A refused block size is turned into -1, so one test below covers both library calls.
        const int resolved = block > 0 ? lc3_hr_resolve_bitrate(hr_mode_, dt, rate, block) : -1;
        if (resolved <= 0) {
            aust_log_printf(AUST_LOG_ERR, "Lc3EncElement lc3_hr_frame_block_bytes failed, bitrate %d\r\n",
                            (int)bitrate_);
            return false;
        }
        // Stored before the comparison, so that on success it is the size belonging to the final
        // bitrate_.
        frame_block_size_ = (uint32_t)block;
        if ((uint32_t)resolved == bitrate_) {
            return true;
        }
        aust_log_printf(AUST_LOG_INFO, "Lc3EncElement Bitrate adjusted to %d bps\n", resolved);
        bitrate_ = (uint32_t)resolved;
    }
}

STATE_RETURN Lc3EncElement::handleIdleToReady()
{
    if (!checkPads(kCls, PADS_ONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    const Lc3Format f{sample_rate_, enc_sample_rate_, channels_, frame_len_, sample_bit_depth_, sample_bit_width_,
                      duration_us_};
    if (!lc3_read_format(kCls, this, f)) {
        return CHANGE_FAIL;
    }
    // The current value is the default, so without the property a later set-up starts from the
    // rate resolved earlier.
    bitrate_ = (uint32_t)codec_decimal(property("bitrate"), (int)bitrate_);
    // The order matters: lc3_check_frame writes duration_us_, from which resolveBitrate computes
    // the block size.
    if (!lc3_check_frame(kCls, f) || !resolveBitrate()) {
        return CHANGE_FAIL;
    }
    const int dt = (int)duration_us_;
    const int expected = lc3_hr_frame_samples(hr_mode_, dt, (int)sample_rate_);
    if (expected != frame_len_) {
        aust_log_printf(AUST_LOG_ERR,
                        "Lc3EncElement frame length %d is not supported by LC3 encoder, expected %d samples\r\n",
                        frame_len_, expected);
        return CHANGE_FAIL;
    }
    pcm_format_ = lc3_pcm_format(sample_bit_width_);
    aust_log_printf(AUST_LOG_INFO,
                    "Lc3EncElement: setup - sample_rate=%d, enc_sample_rate=%d, channels=%d, frame_len=%d, "
                    "duration_us=%d, hr_mode=%d, pcm_format=%d, encoder_delay=%d, encoded_size=%d, bitrate=%d\n",
                    (int)sample_rate_, (int)enc_sample_rate_, channels_, frame_len_, (int)duration_us_, hr_mode_,
                    (int)pcm_format_, lc3_hr_delay_samples(hr_mode_, dt, (int)sample_rate_), (int)frame_block_size_,
                    (int)bitrate_);
    return codec_ready(this, MCPS_LC3_ENC, "LC3_ENC");
}

STATE_RETURN Lc3EncElement::handleReadyToPause()
{
    // A second call keeps the existing states; replacing them would lose the only handles to their
    // blocks.
    if (enc_[0] != nullptr || channels_ == 0u) {
        return CHANGE_SUCCESS;
    }
    // The block is sized for the rate of the incoming PCM, sample_rate_, while the set-up takes
    // both rates: first the one to encode at, then the PCM rate.
    const Lc3StateCalls calls{
        "lc3_hr_encoder_size", "lc3_hr_setup_encoder",
        lc3_hr_encoder_size(hr_mode_, (int)duration_us_, (int)sample_rate_),
        [](const void* element, void* mem) -> void* {
            const auto* e = static_cast<const Lc3EncElement*>(element);
            return lc3_hr_setup_encoder(e->hr_mode_, (int)e->duration_us_, (int)e->enc_sample_rate_,
                                        (int)e->sample_rate_, mem);
        }};
    return lc3_make_states(kCls, calls, this, channels_, reinterpret_cast<void**>(enc_)) ? CHANGE_SUCCESS
                                                                                           : CHANGE_FAIL;
}

// Relies on channels_ being unchanged since the states were made, as it decides whether state 1 is
// freed too.
void Lc3EncElement::freeEncoders() { lc3_free_states(channels_, reinterpret_cast<void**>(enc_)); }

// bytes is the size of the payload, which serves as both source and destination. With 16-bit PCM,
// 480 floats in 1920 bytes end up in the first 960.
void Lc3EncElement::toCodecPcm(void* payload, uint32_t samples, uint32_t bytes) const
{
    /* Each narrower sample lands at or before the float it came from, so the
       conversion runs forward in place. */
    const float* in = (const float*)payload;
    if (pcm_format_ == LC3_PCM_FORMAT_S24) {
        (void)audio_convert_float_to_int32(in, samples, (int32_t*)payload, bytes);
    } else if (pcm_format_ == LC3_PCM_FORMAT_S24_3LE) {
        (void)audio_convert_float_to_int24(in, samples, (uint8_t*)payload, bytes);
    } else {
        (void)audio_convert_float_to_int16(in, samples, (int16_t*)payload, bytes);
    }
}

uint32_t Lc3EncElement::process(AustPad* pad)
{
    CodecPin pin(DBGIO_AUST_ENCODE);
    AustBuffer* in_buffer = J.getBuffer(pad);
    void* payload = J.payload(in_buffer);
    const int size = J.size(in_buffer);
    // Counts whole floats; a null or empty payload becomes 0 samples and fails the comparison with
    // the expected frame.
    const uint32_t samples = (payload != nullptr && size > 0) ? (uint32_t)size / 4u : 0u;
    const uint32_t expected = (uint32_t)channels_ * (uint32_t)frame_len_;
    if (samples != expected) {
        /* The codec reads a whole frame: a shorter input would be read past
           its end. */
        aust_log_printf(AUST_LOG_ERR, "Lc3EncElement in samples %d not meet the expected %d\r\n", (int)samples,
                        (int)expected);
        J.release(in_buffer);
        return CODEC_ERR_ELEMENT;
    }
    // Set-up lets two channels through, but the call below encodes with state 0 alone, so stereo
    // input stops here.
    if (channels_ != 1u) {
        aust_log_printf(AUST_LOG_ERR, "Lc3EncElement only mono frames are encoded, channels %d\r\n", channels_);
        J.release(in_buffer);
        return CODEC_ERR_ELEMENT;
    }
    if (enc_[0] == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Lc3EncElement encoder not initialized\r\n");
        J.release(in_buffer);
        return CODEC_ERR_ELEMENT;
    }
    // Comes after the checks above, so an input refused by them is released with its floats
    // untouched.
    toCodecPcm(payload, samples, (uint32_t)size);
    const uint32_t out_size = frame_block_size_ + kPrefixSize;
    uint8_t* out = (uint8_t*)J.require(buffer_, (int)out_size);
    if (out == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Lc3EncElement memory require %d fail\r\n", (int)out_size);
        J.release(in_buffer);
        return CODEC_ERR_BUFFER;
    }
    // The length goes low byte first and does not count the prefix itself: a block of 300 bytes is
    // written as 0x2C, 0x01 and makes an output of 302.
    out[0] = (uint8_t)(frame_block_size_ & 0xFFu);
    out[1] = (uint8_t)(frame_block_size_ >> 8);
    aust_mcps_count_begin(MCPS_LC3_ENC);
    const int result = lc3_encode(enc_[0], (enum lc3_pcm_format)pcm_format_, payload, channels_,
                                  (int)frame_block_size_, out + kPrefixSize);
    aust_mcps_count_end(MCPS_LC3_ENC);
    if (result != 0) {
        aust_log_printf(AUST_LOG_ERR, "Lc3EncElement lc3_encode failed, error %d\r\n", result);
        J.release(in_buffer);
        // buffer_ already carries a prefix but no valid block, so it is given back instead of
        // submitted.
        J.release(buffer_);
        return CODEC_ERR_ELEMENT;
    }
    pin.lower();
    // The encoder reads its PCM from the input's payload, so the input cannot be released any
    // earlier.
    J.release(in_buffer);
    J.submit(out_pad_0_);
    return 0u;
}
