/*
 * Runs the system timer: selects its clock, reads the counter and sets the compares as distances
 * from now. Each configuration write also moves the clock-manager hold, so the source in use stays
 * requested while the timer runs. Setting a compare relies on the counter read, on the running
 * test and on a record of when that compare was last written, because writes need a few ticks to
 * take effect.
 */
#include "zv_hal_stimer.h"

#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_delay.h"
#include "cpu/irq_guard.h"
#include "zv_hal_status.h"

namespace {

constexpr uint32_t kCompares = 8u;
/* Ticks between a compare write and its effect in the counter's domain. */
constexpr uint32_t kWriteLatency = 3u;

// Set by the first zv_hal_stimer_config and never cleared; until then the timer does not count as
// running, whatever STCFG holds.
bool g_bStimerConfigured = false;
/* Counter value at the last write of each compare; the initial value keeps
   the first write from waiting on a counter that starts at 0. */
uint32_t g_ui32LastStimer[kCompares] = {0xFFFFFFFDu, 0xFFFFFFFDu, 0xFFFFFFFDu, 0xFFFFFFFDu,
                                        0xFFFFFFFDu, 0xFFFFFFFDu, 0xFFFFFFFDu, 0xFFFFFFFDu};

// Either of these bits means that the counter stands still.
constexpr uint32_t kStopped = ZV_HAL_STIMER_STCFG_CLEAR | ZV_HAL_STIMER_STCFG_FREEZE;

/* Clock-manager source of a CLKSEL value; MAX for none. */
zv_hal_clkmgr_clock_id_e clock_of(uint32_t ui32Cfg)
{
    switch (ui32Cfg & ZV_HAL_STIMER_STCFG_CLKSEL_Msk) {
    case ZV_HAL_STIMER_HFRC_6MHZ:
    case ZV_HAL_STIMER_HFRC_375KHZ:
        return ZV_HAL_CLKMGR_CLK_ID_HFRC;
    case ZV_HAL_STIMER_XTAL_32KHZ:
    case ZV_HAL_STIMER_XTAL_8KHZ:
    case ZV_HAL_STIMER_XTAL_1KHZ:
        return ZV_HAL_CLKMGR_CLK_ID_XTAL_LS;
    case ZV_HAL_STIMER_LFRC_NOMINAL:
        return ZV_HAL_CLKMGR_CLK_ID_LFRC;
    // No clock selected, or a CTIMER source, needs no hold; hold and unhold ignore MAX.
    default:
        return ZV_HAL_CLKMGR_CLK_ID_MAX;
    }
}

void hold(zv_hal_clkmgr_clock_id_e eClock)
{
    if (eClock != ZV_HAL_CLKMGR_CLK_ID_MAX) {
        (void)zv_hal_clkmgr_clock_request(eClock, ZV_HAL_CLKMGR_USER_ID_STIMER);
    }
}

void unhold(zv_hal_clkmgr_clock_id_e eClock)
{
    if (eClock != ZV_HAL_CLKMGR_CLK_ID_MAX) {
        (void)zv_hal_clkmgr_clock_release(eClock, ZV_HAL_CLKMGR_USER_ID_STIMER);
    }
}

} // namespace

extern "C" {

uint32_t zv_hal_stimer_config(uint32_t ui32STimerConfig)
{
    uint32_t ui32Old = hw_reg_read32(ZV_HAL_STIMER_STCFG);
    zv_hal_clkmgr_clock_id_e eNew = clock_of(ui32STimerConfig);
    zv_hal_clkmgr_clock_id_e eOld = clock_of(ui32Old);
    if (ui32STimerConfig & kStopped) {
        // The timer is stopped before its clock is let go.
        hw_reg_write32(ZV_HAL_STIMER_STCFG, ui32STimerConfig);
        unhold(eOld);
    } else if (ui32Old & kStopped) {
        /* A stopped timer kept no hold. */
        hold(eNew);
        hw_reg_write32(ZV_HAL_STIMER_STCFG, ui32STimerConfig);
    } else if (eNew == eOld) {
        hw_reg_write32(ZV_HAL_STIMER_STCFG, ui32STimerConfig);
    } else {
        // The new source is requested before the switch and the old one released after it, so the
        // counter is not left on a clock nobody holds.
        hold(eNew);
        hw_reg_write32(ZV_HAL_STIMER_STCFG, ui32STimerConfig);
        unhold(eOld);
    }
    g_bStimerConfigured = true;
    return ui32Old;
}

bool zv_hal_stimer_is_running(void)
{
    zv::PrimaskGuard masked;
    uint32_t ui32Cfg = hw_reg_read32(ZV_HAL_STIMER_STCFG);
    bool bRunning = g_bStimerConfigured && (ui32Cfg & ZV_HAL_STIMER_STCFG_CLKSEL_Msk) != 0u &&
                    (ui32Cfg & kStopped) == 0u;
    return bRunning;
}

uint32_t zv_hal_stimer_counter_get(void)
{
    uint32_t ui32Values[3];
    zv_hal_triple_read(ZV_HAL_STIMER_STTMR, ui32Values);
    return zv_hal_triple_read_pick(ui32Values);
}

// The time used up since entry and the write latency both come off the delta. For a delta of 100
// with 2 ticks spent, 100 - 3 - 2 = 95 is written, and the match falls 2 + 3 + 95 = 100 ticks
// after the call.
uint32_t zv_hal_stimer_compare_delta_set(uint32_t ui32CmprInstance, uint32_t ui32Delta)
{
    if (ui32CmprInstance >= kCompares) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    // Taken before the wait, so ticks spent waiting count towards the delta.
    uint32_t ui32T0 = zv_hal_stimer_counter_get();
    /* A stopped counter never moves on, so waiting for it would never end. */
    if (zv_hal_stimer_is_running()) {
        // Unsigned subtraction keeps the distance right across a counter wrap. With the initial
        // 0xFFFFFFFD and a counter at 0 it gives 3, so the loop ends at once. The wait runs before
        // this function masks interrupts.
        while (zv_hal_stimer_counter_get() - g_ui32LastStimer[ui32CmprInstance] < kWriteLatency) {
        }
    }
    uint32_t ui32Result = ZV_HAL_STATUS_SUCCESS;
    // An interrupt between reading the counter and writing the compare would make the match late.
    zv::PrimaskGuard masked;
    uint32_t ui32Now = zv_hal_stimer_counter_get();
    uint32_t ui32Spent = ui32Now - ui32T0;
    // At least one tick must remain: with 2 ticks spent, a delta of 6 writes 1 and succeeds, while
    // 5 writes 1 and reports too small.
    if (ui32Delta > ui32Spent + kWriteLatency) {
        hw_reg_write32(ZV_HAL_STIMER_SCMPR(ui32CmprInstance), ui32Delta - kWriteLatency - ui32Spent);
    } else {
        hw_reg_write32(ZV_HAL_STIMER_SCMPR(ui32CmprInstance), 1u);
        ui32Result = ZV_HAL_STIMER_DELTA_TOO_SMALL;
    }
    g_ui32LastStimer[ui32CmprInstance] = ui32Now;
    return ui32Result;
}

void zv_hal_stimer_int_enable(uint32_t ui32Interrupt)
{
    zv::PrimaskGuard masked;
    // Read-modify-write, so enables set by other code are kept; the guard keeps a handler from
    // changing them halfway.
    hw_reg_set32(ZV_HAL_STIMER_STMINTEN, ui32Interrupt);
}

void zv_hal_stimer_int_clear(uint32_t ui32Interrupt)
{
    zv::PrimaskGuard masked;
    hw_reg_write32(ZV_HAL_STIMER_STMINTCLR, ui32Interrupt);
}

uint32_t zv_hal_stimer_int_status_get(bool bEnabledOnly)
{
    zv::PrimaskGuard masked;
    uint32_t ui32Status = hw_reg_read32(ZV_HAL_STIMER_STMINTSTAT);
    // Leaves out compares that have matched but whose interrupt is not enabled.
    if (bEnabledOnly) {
        ui32Status &= hw_reg_read32(ZV_HAL_STIMER_STMINTEN);
    }
    return ui32Status;
}

} // extern "C"
