/*
 * Millisecond timers of the host stack on the platform's kernel timer
 * (rwip_kernel_timer_api). Callbacks run in the host task from rwip_process,
 * with interrupts enabled. config, start and stop may be called from any task
 * or interrupt handler (they mask interrupts); a timer started from an
 * interrupt handler asks the platform to wake the host task.
 *
 * Time is kept in 64-bit microseconds from the platform's 32-bit clock, so
 * it does not wrap; the stack programs the platform timer at most
 * CO_TIMER_MAX_WAKE_MS ahead to see every wrap of the platform clock.
 *
 * Timer records are owned by the caller and must stay valid while armed;
 * rwip_reset disarms every timer.
 */
#ifndef CO_TIMER_H
#define CO_TIMER_H

#include <stdbool.h>
#include <stdint.h>

#include "co_list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CO_TIMER_MAX_DELAY_MS 0x7FFFFFFFu
#define CO_TIMER_MAX_WAKE_MS (30u * 60u * 1000u)

enum co_timer_err {
    CO_TIMER_ERR_NO_ERROR = 0,
    CO_TIMER_ERR_INVALID_PARAM = 1, /* not configured, period 0, delay above the maximum */
    CO_TIMER_ERR_NOT_READY = 2      /* the stack's timers are not initialised */
};

typedef struct co_timer co_timer_t;
typedef void (*co_timer_cb)(co_timer_t* p_timer);

struct co_timer {
    co_list_hdr_t hdr;
    co_timer_cb cb;
    uint64_t target_us;
    uint8_t armed;
    uint8_t periodic;
};

typedef struct co_timer_periodic co_timer_periodic_t;
typedef void (*co_timer_periodic_cb)(co_timer_periodic_t* p_timer);

struct co_timer_periodic {
    co_timer_t timer; /* first member */
    co_timer_periodic_cb cb;
    uint32_t period_ms;
};

/* Disarms the timer (when armed) and sets its callback. */
void co_timer_config(co_timer_t* p_timer, co_timer_cb cb);
/* Arms (or re-arms) the timer to fire once, delay_ms from now (0: on the
   next pass of the kernel). */
uint8_t co_timer_start(co_timer_t* p_timer, uint32_t delay_ms);
void co_timer_stop(co_timer_t* p_timer);
bool co_timer_is_armed(const co_timer_t* p_timer);

void co_timer_periodic_config(co_timer_periodic_t* p_timer, co_timer_periodic_cb cb);
/* Fires every period_ms from now until stopped; the next expiry is due one
   period after the previous one was due, so expiries do not drift. */
uint8_t co_timer_periodic_start(co_timer_periodic_t* p_timer, uint32_t period_ms);
void co_timer_periodic_stop(co_timer_periodic_t* p_timer);

/* The host stack's time in milliseconds since its timers were initialised
   (0 before); any context. */
uint64_t co_time_get(void);

/* ---- the stack's use ---------------------------------------------------------------- */

/* Takes the platform's kernel timer (rwip_init). */
void co_timer_init(void);
/* Disarms every timer (rwip_reset). */
void co_timer_reset(void);
/* On each kernel pass: sets KE_EVENT_KE_TIMER when a timer is due, else
   asks for the next alarm once the last one has passed. */
void co_timer_poll(void);
/* Runs every due timer (host task; the KE_EVENT_KE_TIMER handler). */
void co_timer_schedule(void);
/* Whether a timer is due now, and whether one is armed at all. */
bool co_timer_is_due(void);
bool co_timer_any_armed(void);

#ifdef __cplusplus
}
#endif

#endif /* CO_TIMER_H */
