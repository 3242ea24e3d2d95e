/* The latency probe's time base, shared by its two timestamp units. */
#ifndef AUST_LATENCY_INTERNAL_H
#define AUST_LATENCY_INTERNAL_H

#include <stdint.h>

namespace aust::latency {

/* Timer ticks since the probe's first read: each read adds the 32-bit
   wrap-around difference to the count before, so a 64-bit total never wraps
   in the life of a device. */
uint64_t now_ticks();

/* Seconds of a tick count; only differences are converted for figures. */
float seconds(uint64_t ticks);

/* The start of the pass being measured, in ticks. */
extern uint64_t start_ticks;

} // namespace aust::latency

#endif /* AUST_LATENCY_INTERNAL_H */
