/*
 * SBC and mSBC encoder: each buffer on the input pad is one block of
 * interleaved 32-bit float PCM at integer scale (blocks x subbands samples
 * per channel) and leaves as one SBC frame (mSBC with "msbc" set). The input
 * is converted in place to 16-bit PCM (rounded toward zero, saturated).
 *
 * Stream format from the pipeline at IDLE_TO_READY: "sample-rate" (16000,
 * 32000, 44100, 48000), "channels" (1 or 2), "sample-bit-depth" (16,
 * required), "sample-number". Own properties: "msbc", "mode" ("mono",
 * "dual", "stereo", "joint"; the two-channel modes need a two-channel
 * stream), "alloc-method" (0 loudness, 1 SNR), "blocks", "subbands",
 * "bitpool". mSBC is 16 kHz, mono, loudness, 15 blocks, 8 subbands, bitpool
 * 26 and 120 samples a frame. Parameters no frame has are refused. Exactly
 * one input and one output pad.
 *
 * The codec state and the frame record live in DTCM from READY_TO_PAUSE to
 * PAUSE_TO_READY. process results: 0; SBCENC_ERR_SIZE for an input that is
 * not one block; SBCENC_ERR_ENCODE for a block the codec refuses (also
 * without codec state); CODEC_ERR_BUFFER when the own buffer gives no
 * output. In dualmode_media_fw and handsfree_fw. Audio task only.
 */
#ifndef AUST_SBC_ENC_ELEMENT_H
#define AUST_SBC_ENC_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"

/* The input is not blocks x channels x subbands samples. */
#define SBCENC_ERR_SIZE 0x03000310u
/* The codec refused the block. */
#define SBCENC_ERR_ENCODE 0x03000311u

struct sbc;
struct sbc_frame;

class SbcEncElement : public MsgElement {
public:
    SbcEncElement();
    ~SbcEncElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    uint32_t process(AustPad* pad) override;

private:
    STATE_RETURN handleIdleToReady();
    STATE_RETURN handleReadyToPause();
    /* The frame record of the fields as they are. */
    void buildFrame(struct sbc_frame* frame) const;
    void freeState();

    uint32_t sample_rate_;
    uint16_t channels_;
    uint8_t channel_mode_; /* enum sbc_mode */
    uint8_t blocks_;
    uint8_t subbands_;
    uint8_t alloc_method_; /* enum sbc_bam */
    uint32_t bitrate_;
    uint32_t bitpool_;
    struct sbc_frame* cfg_;
    bool msbc_;
    struct sbc* enc_;
    int frame_len_;
    int16_t enable_;
    uint32_t frame_block_size_;
    uint8_t sample_bit_depth_;
    uint8_t sample_bit_width_;
};

#endif /* AUST_SBC_ENC_ELEMENT_H */
