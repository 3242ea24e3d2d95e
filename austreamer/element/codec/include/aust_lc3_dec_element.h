/*
 * LC3 decoder: each buffer on the input pad is one bare LC3 frame (an
 * isochronous SDU's payload) and leaves as one frame of interleaved 32-bit
 * float PCM at integer scale, frame_len_ samples per channel. An empty
 * buffer is a lost frame, which the codec conceals.
 *
 * Stream format from the pipeline at IDLE_TO_READY: "sample-rate" (8000,
 * 16000, 24000, 32000 or 48000), "channels" (1 or 2), "sample-number" (one
 * frame of 7500 or 10000 us at that rate; 2500 and 5000 us pass the duration
 * check but the codec library refuses them), "sample-bit-depth" (16 or 24,
 * required). Own property "sample-rate": the decoded PCM's rate, at or above
 * the stream's (default: the stream's). Exactly one input and one output
 * pad.
 *
 * One codec state per channel in DTCM from READY_TO_PAUSE to PAUSE_TO_READY.
 * Only mono frames are coded: with two channels every frame is dropped
 * (CODEC_ERR_ELEMENT), as the layout of a two-channel frame is not settled.
 *
 * process results: 0; CODEC_ERR_ELEMENT for a one-byte frame, a lost frame
 * or any frame without codec state, and two-channel frames; CODEC_ERR_BUFFER
 * when the own buffer gives no output. A frame the codec refuses (a size
 * outside its 20 to 400 bytes) is concealed like a lost one. Only in
 * cis_acceptor_fw. Audio task only.
 */
#ifndef AUST_LC3_DEC_ELEMENT_H
#define AUST_LC3_DEC_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"

struct lc3_decoder;

class Lc3DecElement : public MsgElement {
public:
    Lc3DecElement();
    /* Frees nothing: the pipeline steps its elements down first. */
    ~Lc3DecElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    uint32_t process(AustPad* pad) override;

    /* Decodes data (null, size 0: a lost frame) into the own buffer; 0 or a
       process result. The own buffer is handed out on success only. */
    uint32_t decodeLc3Frame(const uint8_t* data, uint16_t size);

private:
    STATE_RETURN handleIdleToReady();
    STATE_RETURN handleReadyToPause();
    void freeDecoders();

    uint32_t sample_rate_;
    uint8_t channels_;
    struct lc3_decoder* dec_[2]; /* each the start of its DTCM block */
    int frame_len_;
    int16_t enable_;
    bool hr_mode_;
    uint32_t duration_us_;
    uint32_t dec_sample_rate_;
    uint32_t pcm_format_; /* enum lc3_pcm_format */
    uint8_t sample_bit_depth_;
    uint8_t sample_bit_width_;
};

#endif /* AUST_LC3_DEC_ELEMENT_H */
