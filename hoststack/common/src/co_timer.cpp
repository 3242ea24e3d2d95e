// Host stack timers: one list sorted by due time, on the platform's kernel
// timer. The list and the clock extension are touched only with interrupts
// masked, since timers may be started from interrupt handlers.
#include "co_timer.h"

#include <stddef.h>

#include "ke_irq.h"
#include "ke_event.h"
#include "rwip.h"

namespace {

constexpr uint64_t kUsPerMs = 1000;
constexpr uint64_t kMaxWakeUs = (uint64_t)CO_TIMER_MAX_WAKE_MS * kUsPerMs;

const rwip_kernel_timer_api* g_api;
co_list_t g_armed;     // by target_us, earliest first; equal targets in start order
uint64_t g_now_us;     // extended clock
uint32_t g_last_raw;   // the platform clock at the last reading
bool g_alarm;          // an alarm is asked for at g_alarm_us
uint64_t g_alarm_us;

// The platform clock wraps every 2^32 us; the difference of two readings is
// right as long as they are less than that apart, which the alarm (at most
// kMaxWakeUs ahead) guarantees while the stack runs.
uint64_t now_locked()
{
    const uint32_t raw = g_api->get_update_time();
    g_now_us += (uint32_t)(raw - g_last_raw);
    g_last_raw = raw;
    return g_now_us;
}

co_timer_t* first() { return reinterpret_cast<co_timer_t*>(co_list_pick(&g_armed)); }

void insert_locked(co_timer_t* t)
{
    co_list_hdr_t* before = co_list_pick(&g_armed);
    while (before != nullptr && reinterpret_cast<co_timer_t*>(before)->target_us <= t->target_us) {
        before = before->next;
    }
    co_list_insert_before(&g_armed, before, &t->hdr);
    t->armed = 1;
}

void disarm_locked(co_timer_t* t)
{
    if (t->armed != 0) {
        (void)co_list_extract(&g_armed, &t->hdr);
        t->armed = 0;
    }
}

// Asks the platform for a wake-up at the first due time (at most kMaxWakeUs
// ahead), unless an alarm no later than that is still to come.
void program_locked()
{
    const uint64_t now = now_locked();
    const co_timer_t* const t = first();
    uint64_t want = t != nullptr ? t->target_us : now + kMaxWakeUs;
    if (want > now + kMaxWakeUs) {
        want = now + kMaxWakeUs;
    }
    if (want <= now) {
        // Due already: the host task runs it on its next pass; the shortest
        // alarm wakes it when this was called from an interrupt handler.
        ke_event_set(KE_EVENT_KE_TIMER);
        g_api->us_set(0);
        g_alarm = false;
        return;
    }
    if (g_alarm && now < g_alarm_us && g_alarm_us <= want) {
        return;
    }
    g_api->us_set((uint32_t)(want - now));
    g_alarm = true;
    g_alarm_us = want;
}

uint8_t start_locked(co_timer_t* t, uint32_t delay_ms)
{
    if (g_api == nullptr) {
        return CO_TIMER_ERR_NOT_READY;
    }
    if (t->cb == nullptr || delay_ms > CO_TIMER_MAX_DELAY_MS) {
        return CO_TIMER_ERR_INVALID_PARAM;
    }
    disarm_locked(t);
    t->target_us = now_locked() + (uint64_t)delay_ms * kUsPerMs;
    insert_locked(t);
    program_locked();
    return CO_TIMER_ERR_NO_ERROR;
}

void periodic_trampoline(co_timer_t* t)
{
    co_timer_periodic_t* const p = reinterpret_cast<co_timer_periodic_t*>(t);
    p->cb(p);
}

}  // namespace

extern "C" {

void co_timer_config(co_timer_t* p_timer, co_timer_cb cb)
{
    KeIrqMasked m;
    disarm_locked(p_timer);
    p_timer->hdr.next = nullptr;
    p_timer->cb = cb;
    p_timer->periodic = 0;
}

uint8_t co_timer_start(co_timer_t* p_timer, uint32_t delay_ms)
{
    KeIrqMasked m;
    return start_locked(p_timer, delay_ms);
}

void co_timer_stop(co_timer_t* p_timer)
{
    KeIrqMasked m;
    disarm_locked(p_timer);
}

bool co_timer_is_armed(const co_timer_t* p_timer)
{
    return p_timer->armed != 0;
}

void co_timer_periodic_config(co_timer_periodic_t* p_timer, co_timer_periodic_cb cb)
{
    KeIrqMasked m;
    disarm_locked(&p_timer->timer);
    p_timer->timer.hdr.next = nullptr;
    p_timer->timer.cb = cb != nullptr ? periodic_trampoline : nullptr;
    p_timer->timer.periodic = 1;
    p_timer->cb = cb;
    p_timer->period_ms = 0;
}

uint8_t co_timer_periodic_start(co_timer_periodic_t* p_timer, uint32_t period_ms)
{
    if (period_ms == 0) {
        return CO_TIMER_ERR_INVALID_PARAM;
    }
    KeIrqMasked m;
    p_timer->period_ms = period_ms;
    return start_locked(&p_timer->timer, period_ms);
}

void co_timer_periodic_stop(co_timer_periodic_t* p_timer)
{
    co_timer_stop(&p_timer->timer);
}

uint64_t co_time_get(void)
{
    KeIrqMasked m;
    return g_api == nullptr ? 0u : now_locked() / kUsPerMs;
}

void co_timer_init(void)
{
    KeIrqMasked m;
    co_list_init(&g_armed);
    g_now_us = 0;
    g_alarm = false;
    g_api = rwip_kernel_timer_api_get();
    (void)ke_event_callback_set(KE_EVENT_KE_TIMER, co_timer_schedule);
    if (g_api == nullptr) {
        return;
    }
    g_api->init();
    g_last_raw = g_api->get_update_time();
    program_locked();
}

void co_timer_reset(void)
{
    KeIrqMasked m;
    while (co_timer_t* const t = reinterpret_cast<co_timer_t*>(co_list_pop_front(&g_armed))) {
        t->armed = 0;
    }
    ke_event_clear(KE_EVENT_KE_TIMER);
}

void co_timer_schedule(void)
{
    ke_event_clear(KE_EVENT_KE_TIMER);
    if (g_api == nullptr) {
        return;
    }
    for (;;) {
        co_timer_t* t;
        {
            KeIrqMasked m;
            const uint64_t now = now_locked();
            t = first();
            if (t == nullptr || t->target_us > now) {
                program_locked();
                return;
            }
            disarm_locked(t);
            if (t->periodic != 0) {
                // Due one period after the last due time, so the period does
                // not drift by the wake-up latency; a timer late by more than
                // a period does not fire twice in a row.
                co_timer_periodic_t* const p = reinterpret_cast<co_timer_periodic_t*>(t);
                t->target_us += (uint64_t)p->period_ms * kUsPerMs;
                if (t->target_us <= now) {
                    t->target_us = now + (uint64_t)p->period_ms * kUsPerMs;
                }
                insert_locked(t);
            }
        }
        t->cb(t);
    }
}

void co_timer_poll(void)
{
    KeIrqMasked m;
    if (g_api == nullptr) {
        return;
    }
    const co_timer_t* const t = first();
    if (t != nullptr && t->target_us <= now_locked()) {
        ke_event_set(KE_EVENT_KE_TIMER);
    } else {
        // An alarm short of the first due time (the longest one is
        // CO_TIMER_MAX_WAKE_MS) has passed: ask for the next.
        program_locked();
    }
}

bool co_timer_is_due(void)
{
    KeIrqMasked m;
    if (g_api == nullptr) {
        return false;
    }
    const co_timer_t* const t = first();
    return t != nullptr && t->target_us <= now_locked();
}

bool co_timer_any_armed(void)
{
    return !co_list_is_empty(&g_armed);
}

}  // extern "C"
