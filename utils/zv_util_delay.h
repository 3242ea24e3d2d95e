/*
 * Millisecond and microsecond busy-waits on the HAL's calibrated delay.
 * Plain busy loops: usable in any context, they never yield to the scheduler.
 */
#ifndef ZV_UTIL_DELAY_H
#define ZV_UTIL_DELAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Busy-waits ms milliseconds; long waits run in one-second pieces, so no
   microsecond count wraps. */
void zv_util_delay_ms(uint32_t ms);

/* Busy-waits us microseconds. */
void zv_util_delay_us(uint32_t us);

#ifdef __cplusplus
}
#endif

#endif /* ZV_UTIL_DELAY_H */
