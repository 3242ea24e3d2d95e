// Kernel events and deferred jobs of the host stack.
#include <stddef.h>

#include "ke_irq.h"
#include "ke_event.h"
#include "zv_util_stdio.h"

namespace {

// Bit n stands for event n. Changes are read-modify-write, so they run with interrupts masked;
// otherwise an interrupt handler setting another bit in between could lose its event.
volatile uint32_t g_set;
ke_event_cb_t g_handlers[KE_EVENT_MAX];
co_list_t g_jobs;

void defer_handler()
{
    // Cleared first: a job queued by a job sets it again for the next pass.
    ke_event_clear(KE_EVENT_KE_DEFER);
    // Runs until the list is empty, so a job queued by a callback still runs in this pass; the
    // event it set then costs one more pass over an empty list.
    for (;;) {
        ke_defer_t* const job = reinterpret_cast<ke_defer_t*>(co_list_pop_front(&g_jobs));
        if (job == nullptr) {
            break;
        }
        // Must precede the callback: with queued still 1, a job that defers itself again would not
        // be pushed. The job is not touched after cb returns.
        job->queued = 0;
        job->cb(job);
    }
}

}  // namespace

extern "C" {

void ke_event_init(void)
{
    g_set = 0;
    for (ke_event_cb_t& h : g_handlers) {
        h = nullptr;
    }
    co_list_init(&g_jobs);
    g_handlers[KE_EVENT_KE_DEFER] = defer_handler;
}

uint8_t ke_event_callback_set(uint8_t type, ke_event_cb_t p_callback)
{
    if (type >= KE_EVENT_MAX || p_callback == nullptr) {
        return KE_EVENT_FAIL;
    }
    g_handlers[type] = p_callback;
    return KE_EVENT_OK;
}

void ke_event_set(uint8_t type)
{
    if (type >= KE_EVENT_MAX) {
        return;
    }
    const uint32_t primask = ke_irq_mask();
    g_set = g_set | (1u << type);
    ke_irq_restore(primask);
}

void ke_event_clear(uint8_t type)
{
    if (type >= KE_EVENT_MAX) {
        return;
    }
    const uint32_t primask = ke_irq_mask();
    g_set = g_set & ~(1u << type);
    ke_irq_restore(primask);
}

uint8_t ke_event_get(uint8_t type)
{
    return type < KE_EVENT_MAX && (g_set & (1u << type)) != 0 ? 1u : 0u;
}

uint32_t ke_event_get_all(void)
{
    return g_set;
}

void ke_event_flush(void)
{
    const uint32_t primask = ke_irq_mask();
    g_set = 0;
    ke_irq_restore(primask);
}

void ke_event_schedule(void)
{
    for (uint8_t type = 0; type < KE_EVENT_MAX; type++) {
        // g_set is read afresh for each type: if the handler of 3 sets 5, that runs in this pass,
        // while setting 1 waits for the next.
        if ((g_set & (1u << type)) == 0) {
            continue;
        }
        if (g_handlers[type] == nullptr) {
            // Left set it would keep the host task from ever waiting.
            zv_util_stdio_printf("ke_event: event %u has no handler\n", (unsigned)type);
            ke_event_clear(type);
            continue;
        }
        g_handlers[type]();
    }
}

void ke_defer(ke_defer_t* p_job, ke_defer_cb_t cb)
{
    p_job->cb = cb;
    // The owner must zero queued before first use, as a stray nonzero value would skip the push.
    if (p_job->queued == 0) {
        p_job->queued = 1;
        co_list_push_back(&g_jobs, &p_job->hdr);
    }
    ke_event_set(KE_EVENT_KE_DEFER);
}

void ke_defer_cancel(ke_defer_t* p_job)
{
    // The event stays set; the handler then finds one job fewer, or none, and clears it.
    if (p_job->queued != 0) {
        (void)co_list_extract(&g_jobs, &p_job->hdr);
        p_job->queued = 0;
    }
}

void ke_defer_flush(void)
{
    for (;;) {
        ke_defer_t* const job = reinterpret_cast<ke_defer_t*>(co_list_pop_front(&g_jobs));
        if (job == nullptr) {
            break;
        }
        // Lets the owner queue the dropped job again later.
        job->queued = 0;
    }
    ke_event_clear(KE_EVENT_KE_DEFER);
}

}  // extern "C"
