/*
 * What the codec elements (LC3, SBC and mSBC, CVSD decoders and encoders)
 * share: their per-frame status codes and the debug-pin bracket of one
 * frame's work.
 *
 * Every codec element takes one frame per process call and either submits
 * one frame on out_pad_0_ and returns 0, or drops the frame (its input
 * released, nothing submitted, the element usable for the next frame) and
 * returns one of these codes to the upstream submit.
 */
#ifndef AUST_CODEC_ELEMENT_H
#define AUST_CODEC_ELEMENT_H

#include <stdint.h>
#include <stdlib.h>

#include "acore_dbgio.h"
#include "aust_alloc.h"

/* A frame the element or its codec cannot code. */
#define CODEC_ERR_ELEMENT 0x03000300u
/* The own buffer could not give the frame's output. */
#define CODEC_ERR_BUFFER 0x04000006u

/* Raises a debug pin for the life of the guard, so that every way out of a
   process call lowers it again. */
class CodecPin {
public:
    explicit CodecPin(uint8_t pin) : pin_(pin) { acore_dbgio_set(pin_); }
    ~CodecPin() { acore_dbgio_clear(pin_); }
    CodecPin(const CodecPin&) = delete;
    CodecPin& operator=(const CodecPin&) = delete;

private:
    uint8_t pin_;
};

/* A decimal property; fallback when it is not set. */
inline int codec_decimal(const aust::string& value, int fallback)
{
    return value.empty() ? fallback : atoi(value.c_str());
}

#endif /* AUST_CODEC_ELEMENT_H */
