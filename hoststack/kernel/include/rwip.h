/*
 * The host stack's entry points and its platform interface.
 *
 * The stack runs in one task (the radio task): rwip_init once, then forever
 * rwip_process and, with interrupts masked, rwip_sleep to decide whether
 * the task may wait for its notification. Completions and indications come
 * back as callbacks in that task.
 *
 * The platform supplies two tables: the external interface of the
 * controller link (rwip_eif_get, read and write of H4 bytes with completion
 * callbacks) and the kernel timer (rwip_kernel_timer_api_get: a microsecond
 * clock and a one-shot alarm that wakes the host task). The application
 * supplies app_init, which rwip_init calls last.
 */
#ifndef RWIP_H
#define RWIP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- platform interface ---------------------------------------------------------------- */

/* Completion of a read or write: status 0 done, 1 error. */
typedef void (*rwip_eif_callback)(void* dummy, uint8_t status);

struct rwip_eif_api {
    /* Reads exactly size bytes into bufptr; callback when they are there. */
    void (*read)(uint8_t* bufptr, uint32_t size, rwip_eif_callback callback, void* dummy);
    /* Writes one complete H4 packet; bufptr stays valid until the callback. */
    void (*write)(uint8_t* bufptr, uint32_t size, rwip_eif_callback callback, void* dummy);
    void (*flow_on)(void);
    bool (*flow_off)(void);
};

struct rwip_kernel_timer_api {
    void (*init)(void);
    /* Current time in microseconds, wrapping at 2^32. */
    uint32_t (*get_update_time)(void);
    /* Wakes the host task once, about us microseconds from now (replacing
       an earlier request); callable from interrupt handlers. */
    void (*us_set)(uint32_t us);
};

/* Interface idx of the controller link; NULL when there is none. */
const struct rwip_eif_api* rwip_eif_get(uint8_t idx);
const struct rwip_kernel_timer_api* rwip_kernel_timer_api_get(void);

/* The application's start hook, called once by rwip_init. */
void app_init(void);
/* The platform's reset request hook (the image's task set-up defines it);
   the stack does not call it today. */
void platform_reset(uint32_t error);

/* ---- entry points -------------------------------------------------------------------- */

enum rwip_sleep_state {
    RWIP_ACTIVE = 0,     /* work is pending: call rwip_process again at once */
    RWIP_IDLE = 1,       /* a timer is armed: wait for the notification */
    RWIP_DEEP_SLEEP = 2  /* nothing armed: wait for the notification */
};

/* Heaps, kernel, timers, the H4 transports on interface 0, HCI and GAP
   manager; then app_init. error is the platform's start reason (unused). */
void rwip_init(uint32_t error);
/* Drops all of the stack's state (queued commands and their buffers, timers,
   deferred jobs, transport clients and bindings, GAP manager) and frees what
   the stack allocated; heaps other than its own allocations are untouched.
   The transports must then be bound again (h4tl_init). */
void rwip_reset(void);
/* One pass of the kernel: due timers, then every set event. */
void rwip_schedule(void);
/* The radio task's step: rwip_schedule. */
void rwip_process(void);
/* Whether the host task may wait; called with interrupts masked. */
uint8_t rwip_sleep(void);

const char* rwip_get_version_str(void);
const char* rwip_get_commit_str(void);

#ifdef __cplusplus
}
#endif

#endif /* RWIP_H */
