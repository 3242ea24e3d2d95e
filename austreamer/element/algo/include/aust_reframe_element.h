/*
 * Decouples the frame size and timing of its input from those of its
 * output: whatever arrives is appended whole to a byte ring (the element's
 * own ReframeBuffer), and a frame of a fixed size leaves only when the
 * pipeline asks for data (MSG_NEED_DATA), one per request, read in place
 * from the ring and consumed by the downstream element's release.
 *
 * Properties (the element's own, decimal, read at IDLE_TO_READY when set):
 *   "out-frame-size"   bytes per output frame
 *   "out-frame-number" output frames the ring holds
 *   "submit-empty"     non-zero: a request that finds no whole frame is
 *                      answered with an empty buffer
 * Exactly one input and one output pad; the own buffer must be a
 * ReframeBuffer. The ring is (re)made at READY_TO_PAUSE (either size 0
 * fails it); its contents survive PAUSE. Frames leave only in PLAY, never
 * partial; an input that does not fit whole is dropped whole.
 *
 * Audio task only. dualmode_media_fw only.
 */
#ifndef AUST_REFRAME_ELEMENT_H
#define AUST_REFRAME_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"
#include "empty_buffer.h"

class ReframeBuffer;

class ReframeElement : public MsgElement {
public:
    ReframeElement();

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    /* MSG_NEED_DATA: fetch_data; other ids are ignored. */
    void msgHandler(AustMessage* msg) override;
    /* Appends the input's payload to the ring and releases the input; 0.
       Nothing is submitted here. */
    uint32_t process(AustPad* pad) override;

    /* In PLAY: one frame from the ring, or the empty buffer when none is
       whole and "submit-empty" is set, or nothing; 0. */
    uint32_t fetch_data();
    STATE_RETURN handleIdleToReady();

private:
    uint16_t out_frame_number_;
    uint16_t out_frame_size_; /* bytes */
    uint16_t submit_empty_;
    ReframeBuffer* reframe_buffer_; /* the own buffer, seen as a ring */
    EmptyBuffer empty_buffer_;
};

#endif /* AUST_REFRAME_ELEMENT_H */
