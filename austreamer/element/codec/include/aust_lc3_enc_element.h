/*
 * LC3 encoder: each buffer on the input pad is one frame of interleaved
 * 32-bit float PCM at integer scale ("sample-number" samples per channel)
 * and leaves as one encoded frame: a 2-byte little-endian length, then the
 * LC3 frame block of that length.
 *
 * Stream format from the pipeline at IDLE_TO_READY as for Lc3DecElement
 * ("sample-rate" is the PCM input's rate); own properties "sample-rate" (the
 * LC3 coding rate, at or below the input's; default: the input's) and
 * "bitrate" (bit/s, 16000 at construction; adjusted to the rate the block
 * size really carries, logged). Exactly one input and one output pad.
 *
 * One codec state per channel in DTCM from READY_TO_PAUSE to PAUSE_TO_READY.
 * Only mono frames are coded: with two channels every frame is dropped
 * (CODEC_ERR_ELEMENT). The input is converted in place to the codec's PCM.
 *
 * process results: 0; CODEC_ERR_ELEMENT for an input that is not exactly one
 * frame, two-channel frames and a frame the codec refuses (also without
 * codec state); CODEC_ERR_BUFFER when the own buffer gives no output. Only in
 * cis_acceptor_fw. Audio task only.
 */
#ifndef AUST_LC3_ENC_ELEMENT_H
#define AUST_LC3_ENC_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"

struct lc3_encoder;

class Lc3EncElement : public MsgElement {
public:
    Lc3EncElement();
    /* Frees nothing: the pipeline steps its elements down first. */
    ~Lc3EncElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    uint32_t process(AustPad* pad) override;

private:
    STATE_RETURN handleIdleToReady();
    STATE_RETURN handleReadyToPause();
    /* Settles bitrate_ and frame_block_size_; false when the codec gives no
       block size for them. */
    bool resolveBitrate();
    void freeEncoders();
    /* The input's floats as the codec's PCM, in place. */
    void toCodecPcm(void* payload, uint32_t samples, uint32_t bytes) const;

    uint32_t sample_rate_;
    uint8_t channels_;
    struct lc3_encoder* enc_[2]; /* each the start of its DTCM block */
    int frame_len_;
    int16_t enable_;
    bool hr_mode_;
    uint32_t duration_us_;
    uint32_t enc_sample_rate_;
    uint32_t frame_block_size_;
    uint32_t bitrate_;
    uint32_t pcm_format_; /* enum lc3_pcm_format */
    uint8_t sample_bit_depth_;
    uint8_t sample_bit_width_;
};

#endif /* AUST_LC3_ENC_ELEMENT_H */
