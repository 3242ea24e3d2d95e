#include "acore_event.h"

#include <assert.h>
#include <stddef.h>

#include "aust_port.h"
#include "cpu/cpu.h"

namespace {

struct audio_event_env_tag {
    notify_cb_t notify_cb;
    /* Written only inside the port critical section; the scheduler reads it
       outside, which is one aligned word load on this core. */
    volatile uint32_t event_field;
    event_cb_t event_cb[AUDIO_EVENT_MAX];
    void* arg[AUDIO_EVENT_MAX];
};

audio_event_env_tag audio_event_env;

inline uint32_t event_bit(uint8_t event_type) { return 1u << event_type; }

/* Sets or clears one pending bit under the port critical section. */
void set_pending(uint8_t event_type, bool pending)
{
    aust_port_enter_critical();
    const uint32_t field = audio_event_env.event_field;
    audio_event_env.event_field = pending ? (field | event_bit(event_type)) : (field & ~event_bit(event_type));
    aust_port_exit_critical();
}

} // namespace

extern "C" {

void audio_event_init(notify_cb_t notify_cb)
{
    /* Nothing raises events before this runs, so no lock is taken (it may
       run before the scheduler starts). */
    audio_event_env.event_field = 0u;
    for (uint32_t i = 0; i < AUDIO_EVENT_MAX; i++) {
        audio_event_env.event_cb[i] = NULL;
        audio_event_env.arg[i] = NULL;
    }
    audio_event_env.notify_cb = notify_cb;
}

uint8_t audio_event_callback_set(uint8_t event_type, event_cb_t event_cb, void* arg)
{
    assert(event_type < AUDIO_EVENT_MAX);
    /* Callback and argument change as a pair: the scheduler reads them under
       the same lock, so an old callback never runs with a new argument. */
    aust_port_enter_critical();
    audio_event_env.arg[event_type] = arg;
    audio_event_env.event_cb[event_type] = event_cb;
    aust_port_exit_critical();
    return AUDIO_EVENT_OK;
}

uint8_t audio_event_callback_unset(uint8_t event_type)
{
    assert(event_type < AUDIO_EVENT_MAX);
    aust_port_enter_critical();
    audio_event_env.event_field = audio_event_env.event_field & ~event_bit(event_type);
    audio_event_env.event_cb[event_type] = NULL;
    audio_event_env.arg[event_type] = NULL;
    aust_port_exit_critical();
    return AUDIO_EVENT_OK;
}

void audio_event_set(uint8_t event_type)
{
    assert(event_type < AUDIO_EVENT_MAX);
    set_pending(event_type, true);
    assert(audio_event_env.notify_cb != NULL);
    audio_event_env.notify_cb();
}

void audio_event_clear(uint8_t event_type)
{
    assert(event_type < AUDIO_EVENT_MAX);
    set_pending(event_type, false);
}

void audio_event_schedule(void)
{
    for (;;) {
        /* The whole word is read again every iteration, so an event raised
           by the last callback or an interrupt meanwhile is seen, highest
           first. */
        const uint32_t field = audio_event_env.event_field;
        if (field == 0u) {
            return;
        }
        const uint32_t hdl = 31u - __CLZ(field);
        assert(hdl < AUDIO_EVENT_MAX);

        aust_port_enter_critical();
        const event_cb_t cb = audio_event_env.event_cb[hdl];
        void* const arg = audio_event_env.arg[hdl];
        if (cb == NULL) {
            /* Dropped under the same lock as the read: a callback registered
               and raised in between keeps its raise. */
            audio_event_env.event_field = audio_event_env.event_field & ~event_bit((uint8_t)hdl);
        }
        aust_port_exit_critical();

        if (cb != NULL) {
            cb(arg);
        }
    }
}

} // extern "C"
