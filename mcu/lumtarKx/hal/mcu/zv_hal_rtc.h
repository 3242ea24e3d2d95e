/*
 * RTC: the one operation the board uses.
 */
#ifndef ZV_HAL_RTC_H
#define ZV_HAL_RTC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_RTC_RTCCTL 0x40010000u
#define ZV_HAL_RTC_RTCCTL_OSCSTOP_Msk (1u << 4)

/* Stops the RTC oscillator; 0. */
uint32_t zv_hal_rtc_osc_disable(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_RTC_H */
