/*
 * Turns millisecond waits into microsecond HAL calls of at most 1000000 each, and forwards
 * microsecond waits unchanged.
 */
#include "zv_util_delay.h"

#include "zv_hal_delay.h"

namespace {
constexpr uint32_t kPieceMs = 1000u;
} // namespace

extern "C" {

void zv_util_delay_ms(uint32_t ms)
{
    while (ms > kPieceMs) {
        zv_hal_delay_us(kPieceMs * 1000u);
        ms -= kPieceMs;
    }
    zv_hal_delay_us(ms * 1000u);
}

void zv_util_delay_us(uint32_t us) { zv_hal_delay_us(us); }

} // extern "C"
