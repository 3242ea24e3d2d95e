/*
 * Reads one hardware timer for two separate jobs: summing ticks per module between a begin and an
 * end call, and timing a pipeline pass. The counting pair acts only while both the global switch
 * and the module's own are on. The latency side extends the 32-bit count to a 64-bit total,
 * subtracts the stored start from the end and folds the result into the shared record.
 */
#include "aust_mcps.h"

#include <stddef.h>

#include "aust_latency_internal.h"
#include "zv_hal_timer.h"

aust_mcps_t aust_mcps;
aust_latency_t aust_pipe_latency;

namespace {

bool counting(uint32_t module)
{
    return aust_mcps.enable != 0u && module < MCPS_MAX && aust_mcps.mcps[module].enable != 0u;
}

bool probe_started;
uint32_t probe_last_count;
uint64_t probe_ticks;

} // namespace

namespace aust::latency {

uint64_t start_ticks;

uint64_t now_ticks()
{
    const uint32_t count = zv_hal_timer_read(AUST_MCPS_TIMER);
    if (probe_started) {
        // Unsigned subtraction stays right across one wrap: a count of 16 after 4294967280 adds 32
        // ticks. Reads must therefore be less than 2^32 ticks apart, 131072 seconds at 32768 Hz.
        // The first read adds nothing and returns 0.
        probe_ticks += (uint32_t)(count - probe_last_count);
    }
    probe_started = true;
    probe_last_count = count;
    return probe_ticks;
}

// Divides in double and narrows last, so precision is lost only in the final float; 16384 ticks
// give 0.5.
float seconds(uint64_t ticks) { return (float)((double)ticks / AUST_MCPS_TIMER_HZ); }

} // namespace aust::latency

extern "C" {

void aust_mcps_module_enable(uint32_t module, bool enable, const char* name)
{
    if (module >= MCPS_MAX) {
        return;
    }
    aust_mcps.mcps[module].name = name;
    aust_mcps.mcps[module].enable = enable ? 1u : 0u;
}

void aust_mcps_count_begin(uint32_t module)
{
    if (counting(module)) {
        aust_mcps.mcps[module].start_tick = (int32_t)zv_hal_timer_read(AUST_MCPS_TIMER);
    }
}

void aust_mcps_count_end(uint32_t module)
{
    if (counting(module)) {
        mcps_mod_t& m = aust_mcps.mcps[module];
        m.total_tick += zv_hal_timer_read(AUST_MCPS_TIMER) - (uint32_t)m.start_tick;
        m.counter++;
    }
}

uint32_t aust_mcps_get_mcps(uint32_t module) { return module < MCPS_MAX ? aust_mcps.mcps[module].mcps : 0u; }

const char* aust_mcps_get_module_name(uint32_t module)
{
    if (module >= MCPS_MAX || aust_mcps.mcps[module].name == NULL) {
        return "undefined";
    }
    return aust_mcps.mcps[module].name;
}

void aust_mcps_set_algo_update_interval(uint32_t seconds) { aust_mcps.algo_interval = (uint16_t)seconds; }

void aust_set_end_timestamp(void)
{
    const uint64_t end = aust::latency::now_ticks();
    aust_pipe_latency.end_time = aust::latency::seconds(end);
    /* The tick count never goes back, so the difference is the pass. */
    const float d = aust::latency::seconds(end - aust::latency::start_ticks);
    if (d > aust_pipe_latency.worst_lifetime_latency) {
        aust_pipe_latency.worst_lifetime_latency = d;
    }
    if (d > aust_pipe_latency.worst_period_latency) {
        aust_pipe_latency.worst_period_latency = d;
    }
    aust_pipe_latency.total_latency += d;
    aust_pipe_latency.count++;
}

} // extern "C"
