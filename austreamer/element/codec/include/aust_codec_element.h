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
#include "aust_mcps.h"
#include "aust_msg_element.h"
#include "lib_jumptable.h"

/* A frame the element or its codec cannot code. */
#define CODEC_ERR_ELEMENT 0x03000300u
/* The own buffer could not give the frame's output. */
#define CODEC_ERR_BUFFER 0x04000006u

/* Raises a debug pin over one frame's work: lower() ends it before the frame
   goes downstream (whose work is not the element's), and every other way
   out of a process call lowers it when the guard goes. */
class CodecPin {
public:
    explicit CodecPin(uint8_t pin) : pin_(pin), high_(true) { acore_dbgio_set(pin_); }
    ~CodecPin() { lower(); }
    CodecPin(const CodecPin&) = delete;
    CodecPin& operator=(const CodecPin&) = delete;

    void lower()
    {
        if (high_) {
            acore_dbgio_clear(pin_);
            high_ = false;
        }
    }

private:
    uint8_t pin_;
    bool high_;
};

/* A decimal property; fallback when it is not set. */
inline int codec_decimal(const aust::string& value, int fallback)
{
    return value.empty() ? fallback : atoi(value.c_str());
}

/* The changes a codec element acts on: IDLE_TO_READY (ready), READY_TO_PAUSE
   (pause: the codec state) and PAUSE_TO_READY (unpause: the state freed);
   every other change succeeds with nothing done. */
template <class E>
STATE_RETURN codec_state_change(E* e, STATE_CHANGE change, STATE_RETURN (E::*ready)(), STATE_RETURN (E::*pause)(),
                                void (E::*unpause)())
{
    switch (change) {
    case IDLE_TO_READY:
        return (e->*ready)();
    case READY_TO_PAUSE:
        return (e->*pause)();
    case PAUSE_TO_READY:
        (e->*unpause)();
        return CHANGE_SUCCESS;
    default:
        return CHANGE_SUCCESS;
    }
}

/* The end of a successful IDLE_TO_READY: the own buffer bound to the first
   output pad (counted before) and the accounting module enabled. */
inline STATE_RETURN codec_ready(MsgElement* e, uint32_t module, const char* name)
{
    g_aust_jump_table.setBufferRef(e->getSrcPads()[0], e->getBuffer());
    aust_mcps_module_enable(module, true, name);
    return CHANGE_SUCCESS;
}

/* A property of the element's pipeline (the stream format) or its own, as a
   decimal; fallback when it is not set. */
inline int codec_pipeline_decimal(MsgElement* e, const char* key, int fallback)
{
    return codec_decimal(g_aust_jump_table.getPropertyValue(e->getPipeline(), aust::string(key)), fallback);
}
inline int codec_own_decimal(MsgElement* e, const char* key, int fallback)
{
    return codec_decimal(g_aust_jump_table.getPropertyValue(e, aust::string(key)), fallback);
}

#endif /* AUST_CODEC_ELEMENT_H */
