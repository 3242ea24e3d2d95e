#include "zv_hal_timer.h"

#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_delay.h"
#include "cpu/irq_guard.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_status.h"

namespace {

constexpr uint32_t kPatternLimitMax = 63u;
// In EDGE mode this value in compare 1 is accepted whatever compare 0 holds.
constexpr uint32_t kNoCompare1 = 0xFFFFFFFFu;

bool reserved(uint32_t ui32TimerNumber) { return ui32TimerNumber == 14u || ui32TimerNumber == 15u; }

/* IN_USE for the reserved timers, OUT_OF_RANGE beyond the sixteen, else SUCCESS. */
uint32_t check_timer(uint32_t ui32TimerNumber)
{
    // Tested before the range so that 14 and 15, which lie below the count, get their own status.
    if (reserved(ui32TimerNumber)) {
        return ZV_HAL_STATUS_IN_USE;
    }
    if (ui32TimerNumber >= ZV_HAL_TIMER_COUNT) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

/* Whether a CLK selector takes a clock hold at all: 14 (the RTC's 100 Hz)
   and the sources above 27 do not. */
bool takes_hold(uint32_t ui32Clk) { return ui32Clk != ZV_HAL_TIMER_CLOCK_RTC_100HZ && ui32Clk <= 27u; }

/* Source of a CLK selector that takes a hold; MAX (refused by the clock
   manager) for 18-20, which name no source. */
zv_hal_clkmgr_clock_id_e clock_of(uint32_t ui32Clk)
{
    // The tests run upwards through the selector values, so each upper bound relies on the ones
    // before it. Callers ask takes_hold first: without that, 14 would fall into the low-speed
    // crystal range and values above 27 into the external reference.
    if (ui32Clk <= ZV_HAL_TIMER_CLOCK_HFRC_DIV4K) {
        return ZV_HAL_CLKMGR_CLK_ID_HFRC;
    }
    if (ui32Clk <= ZV_HAL_TIMER_CLOCK_LFRC_DIV1K) {
        return ZV_HAL_CLKMGR_CLK_ID_LFRC;
    }
    if (ui32Clk <= ZV_HAL_TIMER_CLOCK_XT_DIV128) {
        return ZV_HAL_CLKMGR_CLK_ID_XTAL_LS;
    }
    if (ui32Clk == ZV_HAL_TIMER_CLOCK_PLL_POSTDIV) {
        return ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV;
    }
    if (ui32Clk >= ZV_HAL_TIMER_CLOCK_RF_XTAL && ui32Clk <= ZV_HAL_TIMER_CLOCK_RF_XTAL_DIV4) {
        return ZV_HAL_CLKMGR_CLK_ID_XTAL_HS;
    }
    if (ui32Clk >= ZV_HAL_TIMER_CLOCK_XTHS_EXTREF_CLK) {
        return ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK;
    }
    return ZV_HAL_CLKMGR_CLK_ID_MAX;
}

zv_hal_clkmgr_user_id_e user_of(uint32_t ui32TimerNumber)
{
    // Relies on the timer user ids being consecutive from TIMER0.
    return (zv_hal_clkmgr_user_id_e)(ZV_HAL_CLKMGR_USER_ID_TIMER0 + ui32TimerNumber);
}

uint32_t clk_field(uint32_t ui32Ctrl) { return (ui32Ctrl & ZV_HAL_TIMER_CTRL_CLK_Msk) >> ZV_HAL_TIMER_CTRL_CLK_Pos; }

// Takes the CTRL value as an argument, so the clock is found from what the caller read while
// stopping the timer.
void release_clock(uint32_t ui32TimerNumber, uint32_t ui32Ctrl)
{
    uint32_t ui32Clk = clk_field(ui32Ctrl);
    if (takes_hold(ui32Clk)) {
        (void)zv_hal_clkmgr_clock_release(clock_of(ui32Clk), user_of(ui32TimerNumber));
    }
}

bool function_valid(const zv_hal_timer_config_t* psCfg)
{
    switch (psCfg->eFunction) {
    case ZV_HAL_TIMER_FN_EDGE:
        // With compare 0 at 1000, a compare 1 of 400 passes and 1000 is refused. The defaults set
        // both to 0xFFFFFFFF and pass through the first condition.
        return psCfg->ui32Compare1 == kNoCompare1 || psCfg->ui32Compare1 < psCfg->ui32Compare0;
    case ZV_HAL_TIMER_FN_SINGLEPATTERN:
    case ZV_HAL_TIMER_FN_REPEATPATTERN:
        // Stricter than the register field, which would take 8 bits. The other functions are not
        // checked for this limit.
        return psCfg->ui32PatternLimit <= kPatternLimitMax;
    case ZV_HAL_TIMER_FN_UPCOUNT:
    case ZV_HAL_TIMER_FN_PWM:
        return true;
    default:
        return false;
    }
}

/* Disable (the count stays) or clear-and-stop (EN off, then CLR pulsed), then
   the clock goes back. */
uint32_t stop(uint32_t ui32TimerNumber, bool bClear)
{
    uint32_t ui32Status = check_timer(ui32TimerNumber);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    // Read inside the masked section, so no interrupt handler can change CTRL between this read
    // and the writes based on it.
    uint32_t ui32Ctrl = hw_reg_read32(ZV_HAL_TIMER_CTRL(ui32TimerNumber));
    uint32_t ui32Stopped = ui32Ctrl & ~ZV_HAL_TIMER_CTRL_EN;
    hw_reg_write32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ui32Stopped);
    if (bClear) {
        hw_reg_write32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ui32Stopped | ZV_HAL_TIMER_CTRL_CLR);
        // CLR has to be dropped again, since the pulse is what clears the count; both writes keep
        // EN off.
        hw_reg_write32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ui32Stopped & ~ZV_HAL_TIMER_CTRL_CLR);
    }
    zv_hal_interrupt_master_set(ui32State);
    // Comes after EN is off, so the timer does not lose its clock while still enabled.
    release_clock(ui32TimerNumber, ui32Ctrl);
    return ZV_HAL_STATUS_SUCCESS;
}

} // namespace

extern "C" {

uint32_t zv_hal_timer_default_config_set(zv_hal_timer_config_t* psTimerConfig)
{
    if (psTimerConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    psTimerConfig->eInputClock = ZV_HAL_TIMER_CLOCK_HFRC_DIV16;
    psTimerConfig->eFunction = ZV_HAL_TIMER_FN_EDGE;
    psTimerConfig->bInvertOutput0 = false;
    psTimerConfig->bInvertOutput1 = false;
    psTimerConfig->eTriggerType = 0u;
    psTimerConfig->eTriggerSource = 1u;
    psTimerConfig->ui32PatternLimit = 0u;
    psTimerConfig->ui32Compare0 = 0xFFFFFFFFu;
    psTimerConfig->ui32Compare1 = 0xFFFFFFFFu;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_timer_config(uint32_t ui32TimerNumber, zv_hal_timer_config_t* psTimerConfig)
{
    uint32_t ui32Status = check_timer(ui32TimerNumber);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    if (psTimerConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (!function_valid(psTimerConfig)) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    uint32_t ui32Ctrl = ((uint32_t)psTimerConfig->eFunction << ZV_HAL_TIMER_CTRL_FN_Pos) |
                        ((uint32_t)psTimerConfig->eInputClock << ZV_HAL_TIMER_CTRL_CLK_Pos) |
                        ((psTimerConfig->ui32PatternLimit & 0xFFu) << ZV_HAL_TIMER_CTRL_LMT_Pos) |
                        ((uint32_t)psTimerConfig->bInvertOutput1 << ZV_HAL_TIMER_CTRL_POL1_Pos) |
                        ((uint32_t)psTimerConfig->bInvertOutput0 << ZV_HAL_TIMER_CTRL_POL0_Pos) |
                        (((uint32_t)psTimerConfig->eTriggerType & 0x3u) << ZV_HAL_TIMER_CTRL_TMODE_Pos);
    zv::PrimaskGuard masked;
    hw_reg_clear32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ZV_HAL_TIMER_CTRL_EN);
    hw_reg_write32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ui32Ctrl);
    hw_reg_write32(ZV_HAL_TIMER_MODE(ui32TimerNumber),
                   (uint32_t)psTimerConfig->eTriggerSource << ZV_HAL_TIMER_MODE_TRIGSEL_Pos);
    hw_reg_write32(ZV_HAL_TIMER_CMP0(ui32TimerNumber), psTimerConfig->ui32Compare0);
    hw_reg_write32(ZV_HAL_TIMER_CMP1(ui32TimerNumber), psTimerConfig->ui32Compare1);
    hw_reg_set32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ZV_HAL_TIMER_CTRL_CLR);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_timer_enable(uint32_t ui32TimerNumber)
{
    uint32_t ui32Status = check_timer(ui32TimerNumber);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    uint32_t ui32Clk = clk_field(hw_reg_read32(ZV_HAL_TIMER_CTRL(ui32TimerNumber)));
    if (takes_hold(ui32Clk)) {
        /* A timer without its clock would never count: the refusal goes back
           to the caller and the timer stays stopped. */
        ui32Status = zv_hal_clkmgr_clock_request(clock_of(ui32Clk), user_of(ui32TimerNumber));
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    zv::PrimaskGuard masked;
    hw_reg_set32(ZV_HAL_TIMER_GLOBEN, 1u << ui32TimerNumber);
    hw_reg_set32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ZV_HAL_TIMER_CTRL_CLR);
    hw_reg_clear32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ZV_HAL_TIMER_CTRL_CLR);
    hw_reg_set32(ZV_HAL_TIMER_CTRL(ui32TimerNumber), ZV_HAL_TIMER_CTRL_EN);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_timer_disable(uint32_t ui32TimerNumber) { return stop(ui32TimerNumber, false); }

uint32_t zv_hal_timer_clear_stop(uint32_t ui32TimerNumber) { return stop(ui32TimerNumber, true); }

// Status and count share the return value, so a caller cannot tell a refused timer number from a
// small count and must pass a valid one.
uint32_t zv_hal_timer_read(uint32_t ui32TimerNumber)
{
    uint32_t ui32Status = check_timer(ui32TimerNumber);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    uint32_t ui32Values[3];
    // Takes three samples of the running counter, from which the pick below settles on one value.
    zv_hal_triple_read(ZV_HAL_TIMER_TIMER(ui32TimerNumber), ui32Values);
    return zv_hal_triple_read_pick(ui32Values);
}

uint32_t zv_hal_timer_interrupt_enable(uint32_t ui32InterruptMask)
{
    zv::PrimaskGuard masked;
    hw_reg_set32(ZV_HAL_TIMER_INTEN, ui32InterruptMask);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_timer_interrupt_clear(uint32_t ui32InterruptMask)
{
    // A plain write of the mask, not an update of the old value, so status bits outside the mask
    // are not requested to clear.
    hw_reg_write32(ZV_HAL_TIMER_INTCLR, ui32InterruptMask);
    (void)hw_reg_read32(ZV_HAL_TIMER_INTSTAT);
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
