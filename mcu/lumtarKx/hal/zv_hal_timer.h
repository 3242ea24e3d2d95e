/*
 * General timers TIMER0..TIMER15: configurable counters with two compares
 * each. TIMER14 and TIMER15 are reserved (TIMER15 belongs to the power-state
 * manager): every operation on them returns ZV_HAL_STATUS_IN_USE, and a read
 * returns that value in place of a count.
 *
 * Enabling a timer holds the clock of its configured input for user TIMER0 + n
 * through the clock manager; disabling and clear-and-stop give it back.
 * Interrupt status: timer n's compare 0 is bit 2n, compare 1 bit 2n + 1; timer
 * n interrupts on line 109 + n.
 */
#ifndef ZV_HAL_TIMER_H
#define ZV_HAL_TIMER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_TIMER_COUNT 16u
#define ZV_HAL_TIMER_BASE 0x40030000u
#define ZV_HAL_TIMER_GLOBEN 0x40030010u
#define ZV_HAL_TIMER_INTEN 0x40030060u
#define ZV_HAL_TIMER_INTSTAT 0x40030064u
#define ZV_HAL_TIMER_INTCLR 0x40030068u
#define ZV_HAL_TIMER_CTRL(n) (0x40030200u + 32u * (n))
#define ZV_HAL_TIMER_TIMER(n) (ZV_HAL_TIMER_CTRL(n) + 0x4u)
#define ZV_HAL_TIMER_CMP0(n) (ZV_HAL_TIMER_CTRL(n) + 0x8u)
#define ZV_HAL_TIMER_CMP1(n) (ZV_HAL_TIMER_CTRL(n) + 0xCu)
#define ZV_HAL_TIMER_MODE(n) (ZV_HAL_TIMER_CTRL(n) + 0x10u)

#define ZV_HAL_TIMER_CTRL_EN (1u << 0)
#define ZV_HAL_TIMER_CTRL_CLR (1u << 1)
#define ZV_HAL_TIMER_CTRL_POL0_Pos 2u
#define ZV_HAL_TIMER_CTRL_POL1_Pos 3u
#define ZV_HAL_TIMER_CTRL_FN_Pos 4u
#define ZV_HAL_TIMER_CTRL_CLK_Pos 8u
#define ZV_HAL_TIMER_CTRL_CLK_Msk (0xFFu << 8)
#define ZV_HAL_TIMER_CTRL_TMODE_Pos 16u
#define ZV_HAL_TIMER_CTRL_LMT_Pos 24u
#define ZV_HAL_TIMER_MODE_TRIGSEL_Pos 8u

/* Interrupt bit of compare c (0 or 1) of timer n. */
#define ZV_HAL_TIMER_MASK(n, c) (1u << (2u * (n) + (c)))
/* Interrupt line of timer n. */
#define ZV_HAL_TIMER_IRQn(n) (109 + (int)(n))

typedef enum {
    ZV_HAL_TIMER_CLOCK_HFRC_DIV4 = 0,
    ZV_HAL_TIMER_CLOCK_HFRC_DIV16 = 1,
    ZV_HAL_TIMER_CLOCK_HFRC_DIV64 = 2,
    ZV_HAL_TIMER_CLOCK_HFRC_DIV256 = 3,
    ZV_HAL_TIMER_CLOCK_HFRC_DIV1024 = 4,
    ZV_HAL_TIMER_CLOCK_HFRC_DIV4K = 5,
    ZV_HAL_TIMER_CLOCK_LFRC = 6,
    ZV_HAL_TIMER_CLOCK_LFRC_DIV32 = 7,
    ZV_HAL_TIMER_CLOCK_LFRC_DIV1K = 8,
    ZV_HAL_TIMER_CLOCK_XT = 9,
    ZV_HAL_TIMER_CLOCK_XT_DIV4 = 10,
    ZV_HAL_TIMER_CLOCK_XT_DIV16 = 11,
    ZV_HAL_TIMER_CLOCK_XT_DIV32 = 12,
    ZV_HAL_TIMER_CLOCK_XT_DIV1024 = 13,
    ZV_HAL_TIMER_CLOCK_RTC_100HZ = 14,
    ZV_HAL_TIMER_CLOCK_XT_DIV64 = 15,
    ZV_HAL_TIMER_CLOCK_XT_DIV128 = 16,
    ZV_HAL_TIMER_CLOCK_PLL_POSTDIV = 17,
    ZV_HAL_TIMER_CLOCK_RF_XTAL = 21,
    ZV_HAL_TIMER_CLOCK_RF_XTAL_DIV2 = 22,
    ZV_HAL_TIMER_CLOCK_RF_XTAL_DIV4 = 23,
    ZV_HAL_TIMER_CLOCK_XTHS_EXTREF_CLK = 24,
    ZV_HAL_TIMER_CLOCK_XTHS_EXTREF_CLK_DIV2 = 25,
    ZV_HAL_TIMER_CLOCK_XTHS_EXTREF_CLK_DIV4 = 26,
    ZV_HAL_TIMER_CLOCK_XTHS_EXTREF_CLK_DIV8 = 27
} zv_hal_timer_clock_e;

typedef enum {
    ZV_HAL_TIMER_FN_EDGE = 1,
    ZV_HAL_TIMER_FN_UPCOUNT = 2,
    ZV_HAL_TIMER_FN_PWM = 4,
    ZV_HAL_TIMER_FN_SINGLEPATTERN = 12,
    ZV_HAL_TIMER_FN_REPEATPATTERN = 13
} zv_hal_timer_function_e;

typedef struct {
    uint8_t eInputClock;            /* zv_hal_timer_clock_e */
    zv_hal_timer_function_e eFunction;
    bool bInvertOutput0;
    bool bInvertOutput1;
    uint8_t eTriggerType;           /* 2 bits */
    uint8_t eTriggerSource;         /* trigger selector */
    bool bLowJitter;                /* not used by the driver */
    uint32_t ui32PatternLimit;
    uint32_t ui32Compare0;
    uint32_t ui32Compare1;
} zv_hal_timer_config_t;

/* HFRC_DIV16, EDGE, no inversion, trigger type 0, trigger source 1, pattern
   limit 0, both compares 0xFFFFFFFF; bLowJitter is left as it was. */
uint32_t zv_hal_timer_default_config_set(zv_hal_timer_config_t* psTimerConfig);

/* Validates the function's settings (7 when they do not fit), writes the
   timer's registers and leaves the counter cleared until enabled. */
uint32_t zv_hal_timer_config(uint32_t ui32TimerNumber, zv_hal_timer_config_t* psTimerConfig);

/* Holds the configured input clock, then starts the timer from 0. A refused
   clock request is returned and the timer stays stopped. */
uint32_t zv_hal_timer_enable(uint32_t ui32TimerNumber);

/* Stops the timer (the count stays) and releases its clock. */
uint32_t zv_hal_timer_disable(uint32_t ui32TimerNumber);

/* Stops the timer, clears its count and releases its clock. */
uint32_t zv_hal_timer_clear_stop(uint32_t ui32TimerNumber);

/* The count, read tear-free. */
uint32_t zv_hal_timer_read(uint32_t ui32TimerNumber);

uint32_t zv_hal_timer_interrupt_enable(uint32_t ui32InterruptMask);

/* Clears the status bits and reads the status back once, so the clear has
   reached the timer block before the caller returns from its handler. */
uint32_t zv_hal_timer_interrupt_clear(uint32_t ui32InterruptMask);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_TIMER_H */
