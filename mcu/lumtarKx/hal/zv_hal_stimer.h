/*
 * System timer (STIMER): a free-running 32-bit counter with eight compare
 * registers. The scheduler tick runs on it from the 32768 Hz crystal with
 * compare 0 (interrupt line 100).
 *
 * The driver holds the clock of the configured source through the clock
 * manager as user STIMER. Compare registers are written as a distance from
 * the current count; the write takes three ticks to reach the counter's clock
 * domain, so one compare register is written at most once every three ticks.
 */
#ifndef ZV_HAL_STIMER_H
#define ZV_HAL_STIMER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_STIMER_BASE 0x40030800u
#define ZV_HAL_STIMER_STCFG 0x40030800u
#define ZV_HAL_STIMER_STTMR 0x40030804u
#define ZV_HAL_STIMER_SCMPR(n) (0x40030820u + 4u * (n))
#define ZV_HAL_STIMER_STMINTEN 0x40030900u
#define ZV_HAL_STIMER_STMINTSTAT 0x40030904u
#define ZV_HAL_STIMER_STMINTCLR 0x40030908u

#define ZV_HAL_STIMER_STCFG_CLKSEL_Msk 0xFu
#define ZV_HAL_STIMER_STCFG_COMPAREAEN (1u << 8) /* compare n: bit 8 + n */
#define ZV_HAL_STIMER_STCFG_COMPAREBEN (1u << 9)
#define ZV_HAL_STIMER_STCFG_COMPARECEN (1u << 10)
#define ZV_HAL_STIMER_STCFG_COMPAREDEN (1u << 11)
#define ZV_HAL_STIMER_STCFG_COMPAREEEN (1u << 12)
#define ZV_HAL_STIMER_STCFG_COMPAREFEN (1u << 13)
#define ZV_HAL_STIMER_STCFG_COMPAREGEN (1u << 14)
#define ZV_HAL_STIMER_STCFG_COMPAREHEN (1u << 15)
#define ZV_HAL_STIMER_STCFG_CLEAR (1u << 30)
#define ZV_HAL_STIMER_STCFG_FREEZE (1u << 31)

/* Interrupt status and enable bits: compare n is bit n. */
#define ZV_HAL_STIMER_INT_COMPAREA (1u << 0)
#define ZV_HAL_STIMER_INT_COMPAREB (1u << 1)
#define ZV_HAL_STIMER_INT_COMPAREC (1u << 2)
#define ZV_HAL_STIMER_INT_COMPARED (1u << 3)
#define ZV_HAL_STIMER_INT_COMPAREE (1u << 4)
#define ZV_HAL_STIMER_INT_COMPAREF (1u << 5)
#define ZV_HAL_STIMER_INT_COMPAREG (1u << 6)
#define ZV_HAL_STIMER_INT_COMPAREH (1u << 7)

/* Interrupt line of compare 0. */
#define ZV_HAL_STIMER_CMPR0_IRQn 100

/* STCFG.CLKSEL values. */
typedef enum {
    ZV_HAL_STIMER_NOCLK = 0,
    ZV_HAL_STIMER_HFRC_6MHZ = 1,
    ZV_HAL_STIMER_HFRC_375KHZ = 2,
    ZV_HAL_STIMER_XTAL_32KHZ = 3,
    ZV_HAL_STIMER_XTAL_8KHZ = 4,
    ZV_HAL_STIMER_XTAL_1KHZ = 5,
    ZV_HAL_STIMER_LFRC_NOMINAL = 6,
    ZV_HAL_STIMER_CTIMER0 = 7,
    ZV_HAL_STIMER_CTIMER1 = 8
} zv_hal_stimer_clksel_e;

#define ZV_HAL_STIMER_DELTA_TOO_SMALL 0x08000000u

/* Writes STCFG, moving the STIMER clock hold from the old source to the new
   one; a word with CLEAR or FREEZE drops the hold. Returns the previous word. */
uint32_t zv_hal_stimer_config(uint32_t ui32STimerConfig);

/* True when a configuration was written, CLKSEL is not 0 and neither CLEAR nor
   FREEZE is set. */
bool zv_hal_stimer_is_running(void);

/* The counter, read tear-free. */
uint32_t zv_hal_stimer_counter_get(void);

/*
 * Sets compare ui32CmprInstance (0-7) to match ui32Delta ticks after the call.
 * Above 7 -> ZV_HAL_STATUS_OUT_OF_RANGE without touching the timer. When the
 * counter runs, first waits until three ticks have passed since the last write
 * of this compare. A delta that leaves no room for the write latency sets the
 * earliest possible match and returns ZV_HAL_STIMER_DELTA_TOO_SMALL.
 */
uint32_t zv_hal_stimer_compare_delta_set(uint32_t ui32CmprInstance, uint32_t ui32Delta);

void zv_hal_stimer_int_enable(uint32_t ui32Interrupt);
void zv_hal_stimer_int_clear(uint32_t ui32Interrupt);
uint32_t zv_hal_stimer_int_status_get(bool bEnabledOnly);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_STIMER_H */
