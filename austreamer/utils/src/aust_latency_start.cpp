/* The start timestamp, in a unit of its own: cis_acceptor_fw has no audio
   device source element, so its image holds no start. */
#include "aust_latency_internal.h"
#include "aust_mcps.h"

extern "C" void aust_set_start_timestamp(void)
{
    aust::latency::start_ticks = aust::latency::now_ticks();
    aust_pipe_latency.start_time = aust::latency::seconds(aust::latency::start_ticks);
}
