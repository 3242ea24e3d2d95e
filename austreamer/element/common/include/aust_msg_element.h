/*
 * The base class of every stream element. The streamer core knows an element
 * only as an AustElement with a plugged-in callback record; MsgElement fills
 * that record with three trampolines that forward to its virtual operations,
 * so an element class only overrides what it needs:
 *
 *   stateChange(change)  CHANGE_SUCCESS or CHANGE_FAIL, never CHANGE_ASYNC;
 *                        the base answers CHANGE_SUCCESS to every change
 *   msgHandler(msg)      a bus message of the pipeline; the base ignores it
 *   process(pad)         a buffer arrived on pad (an input pad); the result
 *                        is a status code the submitting pad drops; the base
 *                        returns 0
 *
 * Conventions every element class follows:
 * - Configuration is read only from string properties, at IDLE_TO_READY: the
 *   stream format ("sample-rate", "channels", "sample-number",
 *   "sample-bit-depth") from the owning pipeline, options from the element.
 *   An empty value means "not set" (the default stays).
 * - Pads are counted first, at IDLE_TO_READY (checkPads).
 * - Codec state comes from DTCM (aust_alloc_dtcm_memory) at READY_TO_PAUSE
 *   and goes back at PAUSE_TO_READY.
 * - process takes the input buffer of its pad, requires its output from its
 *   own buffer, releases the input on every path (also on failures) and
 *   submits out_pad_0_, which runs the downstream element synchronously. An
 *   element never frees the buffers that arrive on its pads.
 * - Elements reach the core only through the entry-point table.
 *
 * Memory: element objects live on the C heap; `new` yields null, constructing
 * nothing, when it is exhausted. The element owns its output buffer (set by
 * the factory) and deletes it with itself.
 *
 * Contexts: stateChange in the task that steps the pipeline and msgHandler in
 * the audio task (bus delivery); process in the task of the upstream submit.
 * No lock.
 */
#ifndef AUST_MSG_ELEMENT_H
#define AUST_MSG_ELEMENT_H

#include <stddef.h>
#include <stdint.h>

#include "aust_element.h"
#include "aust_types.h"

class MsgElement : public AustElement {
public:
    /* The core part on the shared port table, with the trampolines
       registered (their argument is this element). */
    MsgElement();
    /* Deletes the own buffer (releasing it first only when it holds a
       payload), then destroys the pads; the core part goes after. */
    virtual ~MsgElement();
    MsgElement(const MsgElement&) = delete;
    MsgElement& operator=(const MsgElement&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* ptr) noexcept;

    /* Hide the core's dispatching operations of the same names: these are
       what the trampolines call. */
    virtual STATE_RETURN stateChange(STATE_CHANGE change);
    virtual void msgHandler(AustMessage* msg);
    virtual uint32_t process(AustPad* pad);

    /* How many pads of one kind an element wants. */
    enum PadRule : uint8_t {
        PADS_UNCHECKED = 0,
        PADS_NONE = 1,
        PADS_ONE = 2
    };

protected:
    /* Sink pads first, then source pads: a count that breaks its rule logs
       "<cls> should have only one sink pad\r\n" (or "... src pad", or
       "<cls> shouldn't have sink pad\r\n" / "... src pad") at level 3 and
       gives false. */
    bool checkPads(const char* cls, PadRule sink, PadRule src);

    /* The element's own property, or the empty string. */
    const aust::string& property(const char* key);
    /* A property of the owning pipeline (the stream format); the empty
       string without a pipeline. */
    const aust::string& pipelineProperty(const char* key);

    /* key in decimal, '-' first when negative: the key under which bus
       messages address an acore object. */
    static aust::string decimalKey(int key);
};

#endif /* AUST_MSG_ELEMENT_H */
