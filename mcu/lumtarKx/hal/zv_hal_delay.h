/*
 * Busy-wait delays, bounded polling and the tear-free counter read.
 *
 * All waiting in the chip support library is done here, in one-microsecond
 * steps calibrated for the delay loop running from DTCM. An interrupt taken
 * during a delay lengthens it, never shortens it. Nothing here yields to the
 * scheduler; every call is usable from any context.
 */
#ifndef ZV_HAL_DELAY_H
#define ZV_HAL_DELAY_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The calibrated count-down loop: decrement, branch if not zero, return. It
 * runs from DTCM (the start-up code copies section .dtcm_text there) so that
 * its pass time does not depend on the flash cache or MRAM wait states; flash
 * code reaches it through a long-branch call. One pass is three core cycles:
 * 32 passes per microsecond in low-power mode, 64 in high-performance mode 1,
 * 83 1/3 in high-performance mode 2. A count of 0 wraps and runs 2^32 passes,
 * as the loop does; callers never pass it.
 */
#if defined(ZV_TARGET)
__attribute__((long_call))
#endif
void br_util_delay_cycles(uint32_t ui32Cycles);

/* Busy-waits ui32us microseconds at the current performance state. Long
   delays run in chunks, so no loop count wraps. */
void zv_hal_delay_us(uint32_t ui32us);

/*
 * Waits until (word at ui32Address & ui32Mask) == ui32Value. Tests first; then
 * up to ui32usMaxDelay one-microsecond waits, each followed by a read: a limit
 * of N allows N waits and N + 1 reads. 0 when reached, ZV_HAL_STATUS_TIMEOUT
 * (4) otherwise.
 */
uint32_t zv_hal_delay_us_status_change(uint32_t ui32usMaxDelay, uint32_t ui32Address, uint32_t ui32Mask,
                                       uint32_t ui32Value);

/* As zv_hal_delay_us_status_change with bIsEqual true; with false it waits
   until the masked value differs from ui32Value. */
uint32_t zv_hal_delay_us_status_check(uint32_t ui32usMaxDelay, uint32_t ui32Address, uint32_t ui32Mask,
                                      uint32_t ui32Value, bool bIsEqual);

/*
 * Reads the 32-bit register at ui32TimerAddr three times back to back with
 * interrupts masked and stores the values in ui32Data[0..2]. A counter in an
 * asynchronous clock domain can tear on one read; the caller takes the first
 * value when the first two agree, else the third.
 */
void zv_hal_triple_read(uint32_t ui32TimerAddr, uint32_t* ui32Data);

/* The value a caller of zv_hal_triple_read takes. */
static inline uint32_t zv_hal_triple_read_pick(const uint32_t* ui32Data)
{
    return ui32Data[0] == ui32Data[1] ? ui32Data[0] : ui32Data[2];
}

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_DELAY_H */
