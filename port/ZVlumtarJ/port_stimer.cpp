// The tick and tickless idle on the system timer.
//
// The tick is compare A of the free-running 32-bit system timer, clocked by
// the 32768 Hz crystal: 32 counts per tick (32768 / 1000 rounded down, so a
// tick lasts 1/1024 s while the kernel counts it as 1 ms). Every measure is
// the modular distance from g_lastSTimerVal, the count at the last tick
// boundary accounted for, so the counter's wrap costs nothing and a late
// interrupt counts every whole tick that passed while the next compare stays
// on the 32-count grid. The timer keeps running in deep sleep, so a tickless
// sleep loses no time: afterwards the tick count is stepped by the whole
// ticks that passed and the remainder stays in g_lastSTimerVal.
#include "FreeRTOS.h"
#include "portasm.h"
#include "task.h"
#include "zv_hal_stimer.h"

uint32_t g_lastSTimerVal = 0;

namespace {

constexpr uint32_t kCompareA = 0;
// STCFG bits the restart clears from the previous word: FREEZE, COMPAREAEN
// and CLKSEL.
constexpr uint32_t kStcfgKeepMask = 0x7FFFFEF0UL;
// Priority value 0xF0: the least urgent, below everything that calls the kernel.
constexpr uint32_t kTickPriority = 0xFu;

uint32_t ulTimerCountsForOneTick = 0;
TickType_t xMaximumPossibleSuppressedTicks = 0;

}  // namespace

extern "C" {

void vPortSetupTimerInterrupt(void)
{
    ulTimerCountsForOneTick = 32;
    // The longest sleep whose length in counts, 32 x idle, still fits 32 bits.
    xMaximumPossibleSuppressedTicks = 0x7FFFFFB;
    zv_hal_stimer_int_enable(ZV_HAL_STIMER_INT_COMPAREA);
    NVIC_SetPriority(ZV_HAL_STIMER_CMPR0_IRQn, kTickPriority);
    NVIC_EnableIRQ(ZV_HAL_STIMER_CMPR0_IRQn);
    // Frozen, the counter holds still while the first compare is set from it.
    const uint32_t ulOldCfg = zv_hal_stimer_config(ZV_HAL_STIMER_STCFG_FREEZE);
    g_lastSTimerVal = zv_hal_stimer_counter_get();
    (void)zv_hal_stimer_compare_delta_set(kCompareA, ulTimerCountsForOneTick);
    (void)zv_hal_stimer_config((ulOldCfg & kStcfgKeepMask) | ZV_HAL_STIMER_STCFG_COMPAREAEN |
                               ZV_HAL_STIMER_XTAL_32KHZ);
}

void zv_stimer_cmpr0_isr(void)
{
    if ((zv_hal_stimer_int_status_get(false) & ZV_HAL_STIMER_INT_COMPAREA) == 0) {
        return;
    }
    zv_hal_stimer_int_clear(ZV_HAL_STIMER_INT_COMPAREA);

    const uint32_t ulNow = zv_hal_stimer_counter_get();
    const uint32_t ulElapsed = ulNow - g_lastSTimerVal;  // modulo 2^32
    const uint32_t ulTicks = ulElapsed / ulTimerCountsForOneTick;
    const uint32_t ulRemainder = ulElapsed % ulTimerCountsForOneTick;
    g_lastSTimerVal = ulNow - ulRemainder;
    // However late this interrupt came, the next one falls on the grid.
    (void)zv_hal_stimer_compare_delta_set(kCompareA, ulTimerCountsForOneTick - ulRemainder);

    const uint32_t ulMask = ulSetInterruptMask();
    BaseType_t xSwitchRequired = pdFALSE;
    for (uint32_t i = 0; i < ulTicks; i++) {
        if (xTaskIncrementTick() != pdFALSE) {
            xSwitchRequired = pdTRUE;
        }
    }
    if (xSwitchRequired != pdFALSE) {
        hw_reg_write32(portNVIC_INT_CTRL_REG, portNVIC_PENDSVSET_BIT);
    }
    vClearInterruptMask(ulMask);
}

}  // extern "C"

namespace {

// The idle time's confirmation, sleep and correction, with PRIMASK set.
void prvSleepMasked(TickType_t xIdle)
{
    const uint32_t ulIdleCounts = xIdle * ulTimerCountsForOneTick;
    if (eTaskConfirmSleepModeStatus() == eAbortSleep) {
        return;
    }
    uint32_t ulElapsed = zv_hal_stimer_counter_get() - g_lastSTimerVal;
    if (ulElapsed >= ulIdleCounts) {
        // The idle time is already over (ticks held off while the idle task
        // decided): the distance to its end would wrap to a sleep of hours.
        // The pending tick interrupt counts the ticks instead.
        return;
    }
    // Wake at the end of the idle time, on the tick grid.
    (void)zv_hal_stimer_compare_delta_set(kCompareA, ulIdleCounts - ulElapsed);

    if (zv_freertos_sleep(xIdle) != 0) {
        __DSB();
        __WFI();
        __ISB();
    }
    zv_freertos_wakeup(xIdle);

    ulElapsed = zv_hal_stimer_counter_get() - g_lastSTimerVal;
    uint32_t ulTicks = ulElapsed / ulTimerCountsForOneTick;
    // A wake-up that ran past the planned end steps only the planned ticks,
    // which is all the kernel accepts (no task may wake unseen); the rest
    // stays in g_lastSTimerVal and the next tick interrupt counts it.
    if (ulTicks > xIdle) {
        ulTicks = xIdle;
    }
    g_lastSTimerVal += ulTicks * ulTimerCountsForOneTick;
    // The compare that ended the sleep, if it did, is accounted for here.
    zv_hal_stimer_int_clear(ZV_HAL_STIMER_INT_COMPAREA);
    NVIC_ClearPendingIRQ(ZV_HAL_STIMER_CMPR0_IRQn);
    (void)zv_hal_stimer_compare_delta_set(kCompareA,
                                          ulTimerCountsForOneTick - ulElapsed % ulTimerCountsForOneTick);
    vTaskStepTick(ulTicks);
}

}  // namespace

extern "C" {

void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime)
{
    const TickType_t xIdle =
        xExpectedIdleTime < xMaximumPossibleSuppressedTicks ? xExpectedIdleTime : xMaximumPossibleSuppressedTicks;
    // PRIMASK from the confirmation to the correction: no handler runs
    // between the decision to sleep and the sleep itself; WFI still wakes.
    // Interrupts are enabled on the way out, as the idle task expects.
    __disable_irq();
    __DSB();
    __ISB();
    prvSleepMasked(xIdle);
    __enable_irq();
}

}  // extern "C"
