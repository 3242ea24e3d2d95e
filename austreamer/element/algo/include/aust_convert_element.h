/*
 * Channel conversion of interleaved 32-bit float frames (left first): mono
 * to stereo (both channels, or the other channel silent) and stereo to mono
 * (the mean, or one channel). Equal channel counts pass the input buffer
 * itself on, untouched.
 *
 * Properties, read at IDLE_TO_READY: "in-channels" and "out-channels" (1 or
 * 2, both required), "mode" ("both", "left", "right"; whole-string,
 * case-sensitive; unset keeps the mode before, "both" after construction).
 * Exactly one input and one output pad.
 *
 * Output is whole samples of whole frames; a frame that holds no whole
 * frame is dropped (its input released, nothing submitted). 0x03000020 for
 * a channel pair that is neither 1 to 2 nor 2 to 1 and for an own buffer
 * that gives no output. The same in the three images.
 */
#ifndef AUST_CONVERT_ELEMENT_H
#define AUST_CONVERT_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"

/* A channel pair it cannot convert, or no output from the own buffer. */
#define CONVERT_ERR_PROCESS 0x03000020u

enum convert_mode_e {
    CONVERT_MODE_BOTH = 0,
    CONVERT_MODE_LEFT = 1,
    CONVERT_MODE_RIGHT = 2
};

class ConvertElement : public MsgElement {
public:
    ConvertElement();

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    uint32_t process(AustPad* pad) override;

private:
    STATE_RETURN handleIdleToReady();
    /* A required channel count of 1 or 2, or 0 (logged). */
    int readChannels(const char* key, const char* what);
    void monoToStereo(const float* in, float* out, uint32_t frames) const;
    void stereoToMono(const float* in, float* out, uint32_t frames) const;

    int in_channels_;
    int out_channels_;
    int mode_; /* convert_mode_e */
};

#endif /* AUST_CONVERT_ELEMENT_H */
