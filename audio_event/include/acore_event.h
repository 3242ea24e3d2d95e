/*
 * Audio event scheduler: the body of the audio task.
 *
 * Any context (interrupt handlers, the radio task, the audio task itself)
 * raises one of 26 numbered event bits with audio_event_set; the audio task
 * runs audio_event_schedule, which calls the callback registered for the
 * highest pending bit, one call at a time, until no bit is pending. It is the
 * only way work is handed into the audio task.
 *
 * The number of an event is both its bit in the pending word and its
 * priority: a higher number runs first. The scheduler never clears a bit it
 * calls back for: the callback clears its own bit (audio_event_clear) when it
 * has no more work, or leaves it set to be called again in the next iteration,
 * after any higher event raised meanwhile. A pending bit without a callback is
 * dropped. Raising a pending event changes nothing but calls the wake hook
 * again (bits do not count).
 *
 * Contexts: audio_event_set and audio_event_clear from any task and from
 * interrupt handlers that may call the scheduler kernel (priority 0x30 or less
 * urgent); callback set and unset from tasks; audio_event_schedule from the
 * audio task only. Callbacks run in the audio task and may raise and clear any
 * event, their own included.
 *
 * Programming errors are fatal assertions: an event number of 26 or more
 * ("event_type < AUDIO_EVENT_MAX") and a raise before audio_event_init
 * ("audio_event_env.notify_cb != NULL").
 */
#ifndef ACORE_EVENT_H
#define ACORE_EVENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum AUDIO_EVENT_TYPE : uint8_t {
    AUDIO_EVENT_NEED_DATA = 0,
    AUDIO_EVENT_USB_NOTIFY = 1,
    AUDIO_EVENT_TOOL_BUS = 2,
    AUDIO_EVENT_CODER_BUS = 3,
    AUDIO_EVENT_DSP_BUS = 4,
    AUDIO_EVENT_RPMSG_RECEIVED = 5,
    AUDIO_EVENT_QUEUE = 6,
    AUDIO_EVENT_DSP_EP_MSG = 7,
    AUDIO_EVENT_PDM_RX_READY = 8,
    AUDIO_EVENT_I2S0_RX_READY = 9,
    AUDIO_EVENT_I2S0_TX_READY = 10,
    AUDIO_EVENT_I2S1_RX_READY = 11,
    AUDIO_EVENT_I2S1_TX_READY = 12,
    AUDIO_EVENT_TEST_STATE = 13,
    AUDIO_EVENT_A2DP_SINK_START = 14,
    AUDIO_EVENT_A2DP_SINK_STOP = 15,
    AUDIO_EVENT_A2DP_SRC_START = 16,
    AUDIO_EVENT_A2DP_SRC_STOP = 17,
    AUDIO_EVENT_HFP_HF_START = 18,
    AUDIO_EVENT_HFP_HF_STOP = 19,
    AUDIO_EVENT_LE_AUDIO_START = 20,
    AUDIO_EVENT_LE_AUDIO_STOP = 21,
    AUDIO_EVENT_RECORD_START = 22,
    AUDIO_EVENT_RECORD_STOP = 23,
    AUDIO_EVENT_PLAYBACK_START = 24,
    AUDIO_EVENT_PLAYBACK_STOP = 25,
    AUDIO_EVENT_MAX = 26 /* count; not an event */
};

/* Result of callback registration; only AUDIO_EVENT_OK is ever returned. */
enum AUDIO_EVENT_STATUS : uint8_t {
    AUDIO_EVENT_OK = 0,
    AUDIO_EVENT_FAIL = 1,
    AUDIO_EVENT_UNKNOWN = 2,
    AUDIO_EVENT_CAPA_EXCEEDED = 3
};

/* A callback of one event, called with the argument registered with it. */
typedef void (*event_cb_t)(void* arg);
/* The wake hook, called after every raise in the raiser's context; it must be
   safe in interrupt handlers. */
typedef void (*notify_cb_t)(void);

/* Clears the pending word and every callback and argument, then stores the
   wake hook. Called once at audio set-up, before anything raises an event. */
void audio_event_init(notify_cb_t notify_cb);

/* Registers the callback and argument of one event (replacing those before);
   does not touch its pending bit. */
uint8_t audio_event_callback_set(uint8_t event_type, event_cb_t event_cb, void* arg);

/* Clears the event's pending bit and its callback and argument, so no stale
   call happens. */
uint8_t audio_event_callback_unset(uint8_t event_type);

/* Sets the event's pending bit, then calls the wake hook. */
void audio_event_set(uint8_t event_type);

/* Clears the event's pending bit. */
void audio_event_clear(uint8_t event_type);

/* Runs the callback of the highest pending event, one per iteration, until no
   bit is pending. */
void audio_event_schedule(void);

#ifdef __cplusplus
}
#endif

#endif /* ACORE_EVENT_H */
