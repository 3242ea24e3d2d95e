/*
 * SBC and mSBC decoder: each buffer on the input pad is one SBC frame (an
 * mSBC frame with "msbc" set) and leaves as one frame of interleaved 32-bit
 * float PCM at integer scale, blocks x subbands samples per channel. A
 * missing or undecodable frame is never an error: a substitute frame (the
 * codec's, silence) of the configured shape takes its place.
 *
 * Stream format from the pipeline at IDLE_TO_READY: "sample-rate" (16000,
 * 32000, 44100, 48000), "channels" (1 or 2), "sample-bit-depth" (16,
 * required). Own properties: "msbc" (non-zero: wide-band speech), "mode"
 * ("mono", "dual", "stereo", "joint"), "blocks", "subbands": the shape of a
 * substitute frame. Exactly one input and one output pad.
 *
 * A frame is taken when it is longer than 3 bytes, its header is valid, its
 * length is exactly the header's frame size and it has no more channels
 * than the stream; anything else is lost. A mono frame in a two-channel
 * stream is played on both channels. A substitute frame of a one-channel
 * stream is always mono.
 *
 * The codec state lives in DTCM from READY_TO_PAUSE to PAUSE_TO_READY.
 * process results: 0; CODEC_ERR_BUFFER when the own buffer gives no output.
 * In dualmode_media_fw and handsfree_fw. Audio task only.
 */
#ifndef AUST_SBC_DEC_ELEMENT_H
#define AUST_SBC_DEC_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"

struct sbc;

class SbcDecElement : public MsgElement {
public:
    SbcDecElement();
    ~SbcDecElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    uint32_t process(AustPad* pad) override;

private:
    STATE_RETURN handleIdleToReady();
    STATE_RETURN handleReadyToPause();
    void freeState();

    uint32_t sample_rate_;
    uint8_t channels_;
    uint8_t channel_mode_; /* enum sbc_mode */
    uint8_t blocks_;
    uint8_t subbands_;
    bool msbc_;
    struct sbc* dec_;
    void* cfg_; /* allocated and freed with the state; not used */
    int frame_len_;
    int frame_size_;
    int16_t enable_;
    uint8_t sample_bit_depth_;
    uint8_t sample_bit_width_;
};

#endif /* AUST_SBC_DEC_ELEMENT_H */
