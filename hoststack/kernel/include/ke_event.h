/*
 * Kernel events of the host stack: one bit per event type, each served by
 * one handler in the host stack's task (rwip_process). ke_event_set may be
 * called from any task or interrupt handler; it only marks the event, the
 * caller wakes the host task itself (NotifyRadioTask). A handler clears its
 * event (ke_event_clear) when it has nothing more to do; an event left set
 * runs its handler again on the next pass.
 *
 * Types 0 to 2 belong to the application (the radio link's receive staging
 * uses 1, the hands-free audio path 2); the others are the stack's own.
 *
 * Deferred jobs: a caller-owned ke_defer_t queued with ke_defer runs once,
 * in queue order, from the host task (the stack completes procedures this
 * way, never inside the call that started them).
 */
#ifndef KE_EVENT_H
#define KE_EVENT_H

#include <stdint.h>

#include "co_list.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ke_event_type {
    KE_EVENT_APP_0 = 0,
    KE_EVENT_APP_1 = 1,
    KE_EVENT_APP_2 = 2,
    KE_EVENT_H4TL_RX = 3,  /* a transport read completed */
    KE_EVENT_H4TL_TX = 4,  /* a transport write completed */
    KE_EVENT_HCI_TX = 5,   /* HCI commands wait for credits */
    KE_EVENT_KE_TIMER = 6, /* a timer is due */
    KE_EVENT_KE_DEFER = 7, /* deferred jobs wait */
    KE_EVENT_MAX = 8
};

enum ke_event_status {
    KE_EVENT_OK = 0,
    KE_EVENT_FAIL = 1
};

typedef void (*ke_event_cb_t)(void);

/* Called by rwip_init: no event set, the stack's handlers installed. */
void ke_event_init(void);
/* Installs the handler of type; KE_EVENT_FAIL for an unknown type or a NULL
   handler. */
uint8_t ke_event_callback_set(uint8_t type, ke_event_cb_t p_callback);
void ke_event_set(uint8_t type);
void ke_event_clear(uint8_t type);
/* 1 when type is set, else 0. */
uint8_t ke_event_get(uint8_t type);
/* Bit n set: event n is set. */
uint32_t ke_event_get_all(void);
/* Clears every event (nothing runs). */
void ke_event_flush(void);
/* Runs the handler of every set event once, lowest type first (host task). */
void ke_event_schedule(void);

typedef struct ke_defer ke_defer_t;
typedef void (*ke_defer_cb_t)(ke_defer_t* p_job);
struct ke_defer {
    co_list_hdr_t hdr;
    ke_defer_cb_t cb;
    uint8_t queued;
};

/* Queues p_job to run cb once from the host task; a job already queued is
   left where it is (its callback replaced). Host task only. */
void ke_defer(ke_defer_t* p_job, ke_defer_cb_t cb);
/* Takes a queued job out; nothing when it is not queued. */
void ke_defer_cancel(ke_defer_t* p_job);
/* Drops every queued job (rwip_reset). */
void ke_defer_flush(void);

#ifdef __cplusplus
}
#endif

#endif /* KE_EVENT_H */
