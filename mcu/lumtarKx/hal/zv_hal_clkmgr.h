/*
 * Clock manager: arbitration of the application core's clock sources among
 * named users. A driver holds a source by (clock, user) while it needs it;
 * the first holder starts the source and the last release stops it.
 *
 * This header carries the identifiers and the request/release pair the
 * drivers use. Until the clock manager itself is built, its hold bookkeeping
 * is not there: see zv_hal_clkmgr_hold.cpp.
 */
#ifndef ZV_HAL_CLKMGR_H
#define ZV_HAL_CLKMGR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZV_HAL_CLKMGR_CLK_ID_LFRC = 0,
    ZV_HAL_CLKMGR_CLK_ID_XTAL_LS = 1, /* 32768 Hz crystal */
    ZV_HAL_CLKMGR_CLK_ID_XTAL_HS = 2, /* 48 MHz radio crystal */
    ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK = 3,
    ZV_HAL_CLKMGR_CLK_ID_HFRC = 4,
    ZV_HAL_CLKMGR_CLK_ID_PLLVCO = 5,
    ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV = 6,
    ZV_HAL_CLKMGR_CLK_ID_MAX = 7
} zv_hal_clkmgr_clock_id_e;

typedef enum {
    ZV_HAL_CLKMGR_USER_ID_IOSFD0 = 0,
    ZV_HAL_CLKMGR_USER_ID_IOSFD1 = 1,
    ZV_HAL_CLKMGR_USER_ID_IOM0 = 2,
    ZV_HAL_CLKMGR_USER_ID_IOM1 = 3,
    ZV_HAL_CLKMGR_USER_ID_IOM2 = 4,
    ZV_HAL_CLKMGR_USER_ID_IOM3 = 5,
    ZV_HAL_CLKMGR_USER_ID_IOM4 = 6,
    ZV_HAL_CLKMGR_USER_ID_IOM5 = 7,
    ZV_HAL_CLKMGR_USER_ID_UART0 = 8,
    ZV_HAL_CLKMGR_USER_ID_UART1 = 9,
    ZV_HAL_CLKMGR_USER_ID_ADC = 10,
    ZV_HAL_CLKMGR_USER_ID_MSPI0 = 11,
    ZV_HAL_CLKMGR_USER_ID_MSPI1 = 12,
    ZV_HAL_CLKMGR_USER_ID_MSPI2 = 13,
    ZV_HAL_CLKMGR_USER_ID_GFX = 14,
    ZV_HAL_CLKMGR_USER_ID_DC = 15,
    ZV_HAL_CLKMGR_USER_ID_DSI = 16,
    ZV_HAL_CLKMGR_USER_ID_CRYPTO = 17,
    ZV_HAL_CLKMGR_USER_ID_SDIO0 = 18,
    ZV_HAL_CLKMGR_USER_ID_SDIO1 = 19,
    ZV_HAL_CLKMGR_USER_ID_USB = 20,
    ZV_HAL_CLKMGR_USER_ID_OTP = 21,
    ZV_HAL_CLKMGR_USER_ID_PDM0 = 22,
    ZV_HAL_CLKMGR_USER_ID_I2S0 = 23,
    ZV_HAL_CLKMGR_USER_ID_I3C = 24,
    ZV_HAL_CLKMGR_USER_ID_WDT = 25,
    ZV_HAL_CLKMGR_USER_ID_RTC = 26,
    ZV_HAL_CLKMGR_USER_ID_TIMER0 = 27, /* TIMER0 + n up to TIMER15 = 42 */
    ZV_HAL_CLKMGR_USER_ID_TIMER15 = 42,
    ZV_HAL_CLKMGR_USER_ID_STIMER = 43,
    ZV_HAL_CLKMGR_USER_ID_CLKOUT = 44,
    ZV_HAL_CLKMGR_USER_ID_MCLK = 45,
    ZV_HAL_CLKMGR_USER_ID_PLLVCO = 46,
    ZV_HAL_CLKMGR_USER_ID_PLLVCO_REL = 47,
    ZV_HAL_CLKMGR_USER_ID_PLLPOSTDIV = 48,
    ZV_HAL_CLKMGR_USER_ID_PLLPOSTDIV_REL = 49,
    ZV_HAL_CLKMGR_USER_ID_SYSPLL = 50,
    ZV_HAL_CLKMGR_USER_ID_SYSPLL_REL = 51,
    ZV_HAL_CLKMGR_USER_ID_CPU = 52,
    ZV_HAL_CLKMGR_USER_ID_PRESTART = 53,
    ZV_HAL_CLKMGR_USER_ID_RESV0 = 54,
    ZV_HAL_CLKMGR_USER_ID_MAX = 55
} zv_hal_clkmgr_user_id_e;

/* Takes a hold on eClockId for eUserId: user above 54 or clock above 6 ->
   ZV_HAL_STATUS_INVALID_ARG (6). */
uint32_t zv_hal_clkmgr_clock_request(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId);

/* Drops the hold; releasing a source the user does not hold does nothing. */
uint32_t zv_hal_clkmgr_clock_release(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_CLKMGR_H */
