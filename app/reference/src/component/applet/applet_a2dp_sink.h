/*
 * A2DP sink applet with AVRCP (component id 593, dualmode_media_fw): one
 * SBC stream endpoint whose configuration, start, stop and media packets
 * go to the audio output provider; the remote player driven by AVRCP
 * pass-through buttons; the peer's absolute volume followed; the AVRCP
 * link's supported events, play status and now-playing information logged.
 *
 * Radio task only. Contract: applet_a2dp_sink_mediator_intf.
 *   configure(NULL, cb_event)   sink, endpoint and AVRCP registered
 *   bind 2 buttons, 3 console, APPLET_A2DP_SINK_OUTPUT_PROV_AUDIO (component.h)
 *   control applet_a2dp_sink_control_type
 * Events to the configurer: applet_a2dp_sink_event_type, status 0.
 */
#ifndef APPLET_A2DP_SINK_H
#define APPLET_A2DP_SINK_H

#include <stdint.h>

#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

/* VOL_CHANGED carries the new AVRCP volume byte (0-127); the others none. */
enum applet_a2dp_sink_event_type {
    APPLET_A2DP_SINK_EVENT_START_REQUESTED = COMPONENT_EVENT_FIRST,
    APPLET_A2DP_SINK_EVENT_STREAM_STARTED,
    APPLET_A2DP_SINK_EVENT_STREAM_SUSPENDED,
    APPLET_A2DP_SINK_EVENT_STREAM_CLOSED,
    APPLET_A2DP_SINK_EVENT_VOL_CHANGED,
};

/* VOL_CHANGED takes the volume byte. */
enum applet_a2dp_sink_control_type {
    APPLET_A2DP_SINK_STREAM_PLAY = COMPONENT_CONTROL_FIRST,
    APPLET_A2DP_SINK_STREAM_PAUSE,
    APPLET_A2DP_SINK_STREAM_STOP,
    APPLET_A2DP_SINK_VOL_CHANGED,
    APPLET_A2DP_SINK_FORWARD,
    APPLET_A2DP_SINK_BACKWARD,
};

/* How long a pass-through button is held. */
#define APPLET_A2DP_SINK_BUTTON_HOLD_MS 100u

/* The audio volume (0-16) of an AVRCP absolute volume (0-127): v / 8 to
   the nearest, halves up. */
uint8_t applet_a2dp_sink_audio_volume(uint8_t avrcp_volume);

extern const component_mediator_intf_t applet_a2dp_sink_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_A2DP_SINK_H */
