/*
 * What the two audio device elements share: the text values of their
 * configuration properties and the enumerators they stand for, the
 * device-layer steps that log their failure under the element's prefix,
 * and the binding of an endpoint's ready event to the element that serves
 * it.
 *
 * Text values compare whole and case-sensitive; an empty value is "unset"
 * and never matches a choice.
 */
#ifndef ADEV_ELEMENT_PROPS_H
#define ADEV_ELEMENT_PROPS_H

#include <stddef.h>
#include <stdint.h>

#include "acore_event.h"
#include "adev.h"
#include "aust_alloc.h"

namespace adev_element {

template <class T>
struct Choice {
    const char* text;
    T value;
};

/* The value whose text is v, or false (out unchanged). */
template <class T, size_t N>
bool choose(const aust::string& v, const Choice<T> (&choices)[N], T* out)
{
    for (const Choice<T>& c : choices) {
        if (v == c.text) {
            *out = c.value;
            return true;
        }
    }
    return false;
}

/* "sample-bit-depth" sets the slot width with the depth. */
struct BitFormat {
    adev_sample_bit_width_t width;
    adev_sample_bit_depth_t depth;
};

extern const Choice<adev_i2s_role_t> kRoles[2];
extern const Choice<adev_i2s_align_t> kAligns[2];
extern const Choice<adev_clksrc_t> kClksrcs[4];
extern const Choice<adev_i2s_frame_bit_width_t> kFrameWidths[3];
extern const Choice<BitFormat> kBitFormats[4];

/* The decimal value of a property (atoi: leading digits, 0 without any). */
int decimal(const aust::string& v);

/* An unset v keeps *out; a choice's text sets it; anything else logs
   "<who> unsupported this <what> <v>\r\n" at level 3 and gives false. */
bool refuse(const char* who, const char* what, const aust::string& v);
template <class T, size_t N>
bool read_choice(const char* who, const char* what, const aust::string& v, const Choice<T> (&choices)[N], T* out)
{
    return v.empty() || choose(v, choices, out) || refuse(who, what, v);
}

/* The pipeline's rate, then the element's own (which wins), each one of the
   six endpoint rates; unset ones keep *pipe and *own. A refused rate logs
   "<who> unsupported this sample rate " with the text, or with its number
   when as_number. */
bool read_rates(const char* who, const aust::string& pipe_rate, const aust::string& own_rate, bool as_number,
                adev_sample_rate_t* pipe, adev_sample_rate_t* own);

/* The pipeline's "channels": stored in *channels (0 unset), then a set value
   other than 1 or 2 logs "<who> unsupported this channels %s\r\n". */
bool read_pipe_channels(const char* who, const aust::string& v, uint16_t* channels);

/* Own "channels" of 1 or 2 (unset: the data channels), never fewer than the
   data channels ("<who> data-channels %d should be <= channels %d\r\n"). A
   value outside 1 and 2 is refused with bad_count, a printf format taking
   the text. */
bool read_stereo_channels(const char* who, const char* bad_count, const aust::string& v, uint16_t data_channels,
                          uint16_t* channels);

/* "role": a choice, or unset on an I2S endpoint, which must be set there
   ("<who> MUST configure role, MUST be the same with <peer> if they have the
   same endpoint, ..."); unset elsewhere keeps *role. */
bool read_role(const char* who, const char* peer, const aust::string& v, bool i2s, adev_i2s_role_t* role);

/* The endpoint's frame bit width must hold a sample slot on I2S endpoints
   ("<who> frame-bit-width(%d) < sample-bit-width(%d) \r\n"). */
bool frame_holds_sample(const char* who, bool i2s, adev_i2s_frame_bit_width_t frame, adev_sample_bit_width_t sample);

/* Logs "<who> MUST configure endpoint, ..." at level 3; false. */
bool missing_endpoint(const char* who);
/* Logs "<who> unsupported <what> <v>\r\n" at level 3; false. */
bool refuse_option(const char* who, const char* what, const aust::string& v);

/* "endpoint": required, one of the choices. */
template <size_t N>
bool read_endpoint(const char* who, const aust::string& v, const Choice<adev_ep_id_t> (&choices)[N], adev_ep_id_t* ep)
{
    return v.empty() ? missing_endpoint(who) : read_choice(who, "endpoint", v, choices, ep);
}

/* "amplifier" and the like: an unset v keeps *out, a choice sets it, other
   text is refused with refuse_option. */
template <class T, size_t N>
bool read_option(const char* who, const char* what, const aust::string& v, const Choice<T> (&choices)[N], T* out)
{
    return v.empty() || choose(v, choices, out) || refuse_option(who, what, v);
}

/* The pipeline's "printf-latency": 1 for a non-zero number, else 0. */
uint8_t latency_switch(const aust::string& v);

/* A device-layer call's result: 0 gives true, any other code logs
   "<who> <call> fail, error %d\r\n" at level 3 and gives false. */
bool step(const char* who, const char* call, uint32_t result);

/* adev_active, where a layer already active (another element of the graph
   came first) is no failure; other codes log "<who> adev_active fail, error
   %d\r\n". */
bool activate(const char* who);
/* adev_deactive, where a layer already inactive is no failure; other codes
   log "<who> adev_deactive fail, error %d\r\n". */
bool deactivate(const char* who);

/* Registers cb with element as its argument for event, remembering element
   as the event's owner. */
void bind_ready_event(uint8_t event, event_cb_t cb, void* element);
/* Removes the callback of every event still owned by element, so that a
   ready event raised after the element is gone calls nothing. */
void unbind_ready_events(const void* element);

} // namespace adev_element

/* One device-layer call of a sequence, logged under who on failure. */
#define ADEV_STEP(who, call, ...) adev_element::step(who, #call, call(__VA_ARGS__))

#endif /* ADEV_ELEMENT_PROPS_H */
