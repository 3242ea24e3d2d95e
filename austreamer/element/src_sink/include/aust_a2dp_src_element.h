/*
 * The A2DP source of the media playback graph: the A2DP sink device hands it
 * every media packet payload (one header byte holding the frame count n, then
 * n SBC frames), and the element queues each frame as a copy (QueueElement).
 * The frames are found by their own headers, at most 16; a packet whose
 * frames are not n or do not end exactly at its end is refused whole with a
 * log line (nothing of it is queued, nothing past its frames is read). A
 * frame the queue refuses is dropped with the queue's own log line; the
 * packet's result stays 0.
 *
 * handleBtPacket runs in the radio task; the caller keeps its packet.
 * dualmode_media_fw only.
 */
#ifndef AUST_A2DP_SRC_ELEMENT_H
#define AUST_A2DP_SRC_ELEMENT_H

#include <stdint.h>

#include "aust_audio_codec.h"
#include "aust_queue_element.h"

#define A2DP_SRC_ERR_NO_DATA 0x03000130u
#define A2DP_SRC_ERR_NO_FRAMES 0x03000131u
#define A2DP_SRC_ERR_NOT_PLAYING 0x03000132u
#define A2DP_SRC_ERR_CODEC 0x03000133u

/* Frames the parser finds in one packet at most. */
#define A2DP_SRC_MAX_FRAMES 16u

class A2dpSrcElement : public QueueElement {
public:
    A2dpSrcElement() : codec_type_(AUDIO_CODEC_SBC) {}

    /* 0 (also when frames were dropped), A2DP_SRC_ERR_NOT_PLAYING outside
       PLAY, A2DP_SRC_ERR_CODEC, or the splitter's A2DP_SRC_ERR_NO_DATA /
       A2DP_SRC_ERR_NO_FRAMES. */
    uint32_t handleBtPacket(const uint8_t* data, uint16_t len);

private:
    struct Frame {
        const uint8_t* data;
        uint32_t size;
    };

    uint32_t handleSbcPacket(const uint8_t* data, uint16_t len);
    /* Frames found by their headers, at most n: the count, or 0 / -2 / -3
       for a packet too short / without a header byte / with more than 16
       frames; *end is the offset after the last frame found. */
    static int parseSbcFrames(const uint8_t* data, uint16_t len, int n, Frame* frames, uint32_t* end);
    void queueFrame(const uint8_t* data, uint32_t size);

    uint32_t codec_type_; /* AudioCodec */
};

#endif /* AUST_A2DP_SRC_ELEMENT_H */
