// The host stack's kernel timer: a one-shot scheduler timer whose expiry
// wakes the radio task, and the tick count as the stack's clock.
#include "cpu/cpu.h"
#include "hci_drv_Rqx_radio.h"
#include "rwip.h"

namespace {
constexpr uint32_t kUsPerTick = 1000;  // one tick counts as one millisecond
constexpr TickType_t kInitialPeriod = 10;
}  // namespace

extern "C" {

TimerHandle_t zv_kernel_timer;
const struct rwip_kernel_timer_api zv_kernel_timer_api = {zv_kernel_timer_init, zv_kernel_timer_get_update_time,
                                                          zv_kernel_timer_us_set};

const struct rwip_kernel_timer_api* rwip_kernel_timer_api_get(void)
{
    return &zv_kernel_timer_api;
}

void zv_kernel_timer_init(void)
{
    if (zv_kernel_timer != nullptr) {
        return;
    }
    zv_kernel_timer = xTimerCreate("Kernel Timer", kInitialPeriod, pdFALSE, nullptr, zv_kernel_timer_handler);
    if (zv_kernel_timer == nullptr) {
        __disable_irq();
        cpu_halt("Kernel Timer not created");
    }
}

uint32_t zv_kernel_timer_get_update_time(void)
{
    const TickType_t ticks = xPortIsInsideInterrupt() != pdFALSE ? xTaskGetTickCountFromISR() : xTaskGetTickCount();
    return (uint32_t)ticks * kUsPerTick;
}

void zv_kernel_timer_us_set(uint32_t us)
{
    if (zv_kernel_timer == nullptr) {
        return;
    }
    TickType_t ticks = us / kUsPerTick;
    if (ticks == 0) {
        // The timer service takes no zero period: the shortest wait is a tick.
        ticks = 1;
    }
    if (xPortIsInsideInterrupt() != pdFALSE) {
        BaseType_t xWoken = pdFALSE;
        (void)xTimerChangePeriodFromISR(zv_kernel_timer, ticks, &xWoken);
        portYIELD_FROM_ISR(xWoken);
    } else {
        (void)xTimerChangePeriod(zv_kernel_timer, ticks, 0);
    }
}

void zv_kernel_timer_handler(TimerHandle_t xTimer)
{
    (void)xTimer;
    (void)NotifyRadioTask();
}

}  // extern "C"
