#include "zv_hal_delay.h"

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_pwrctrl_regs.h"
#include "zv_hal_status.h"

namespace {

/* The longest delay computed in one piece: 1 s is at most 83 333 358 passes,
   far from wrapping 32 bits. */
constexpr uint32_t kDelayChunkUs = 1000000u;

uint32_t perf_state(void)
{
    return (hw_reg_read32(ZV_HAL_PWRCTRL_MCUPERFREQ) & ZV_HAL_PWRCTRL_MCUPERFREQ_STATUS_Msk) >>
           ZV_HAL_PWRCTRL_MCUPERFREQ_STATUS_Pos;
}

/* Loop passes for us microseconds, less the fixed cost of getting there. */
void delay_us_piece(uint32_t ui32us)
{
    uint32_t ui32Passes;
    uint32_t ui32Overhead;
    switch (perf_state()) {
    case 3u:
        ui32Passes = ui32us * 83u + (ui32us + 1u) / 3u;
        ui32Overhead = 25u;
        break;
    case 2u:
        ui32Passes = ui32us * 64u;
        ui32Overhead = 22u;
        break;
    default:
        ui32Passes = ui32us * 32u;
        ui32Overhead = 15u;
        break;
    }
    if (ui32Passes > ui32Overhead) {
        br_util_delay_cycles(ui32Passes - ui32Overhead);
    }
}

/* Passes of one polling step (one microsecond with the read that follows). */
uint32_t poll_step_passes(void)
{
    switch (perf_state()) {
    case 3u:
        return 58u;
    case 2u:
        return 42u;
    default:
        return 17u;
    }
}

bool poll_holds(uint32_t ui32Address, uint32_t ui32Mask, uint32_t ui32Value, bool bIsEqual)
{
    return ((hw_reg_read32(ui32Address) & ui32Mask) == ui32Value) == bIsEqual;
}

} // namespace

extern "C" {

#if defined(ZV_TARGET)
__attribute__((naked, section(".dtcm_text"))) void br_util_delay_cycles(uint32_t ui32Cycles)
{
    (void)ui32Cycles;
    __asm volatile("1: subs r0, r0, #1\n"
                   "   bne 1b\n"
                   "   bx lr\n");
}
#else
void br_util_delay_cycles(uint32_t ui32Cycles)
{
    /* The loop's subs/bne pair takes three core cycles a pass; a count of 0
       wraps before the first test. */
    uint64_t ui64Passes = ui32Cycles == 0u ? (1ull << 32) : ui32Cycles;
    sim_cpu_busy_wait_cycles(ui64Passes * 3u);
}
#endif

void zv_hal_delay_us(uint32_t ui32us)
{
    while (ui32us > kDelayChunkUs) {
        delay_us_piece(kDelayChunkUs);
        ui32us -= kDelayChunkUs;
    }
    delay_us_piece(ui32us);
}

uint32_t zv_hal_delay_us_status_check(uint32_t ui32usMaxDelay, uint32_t ui32Address, uint32_t ui32Mask,
                                      uint32_t ui32Value, bool bIsEqual)
{
    if (poll_holds(ui32Address, ui32Mask, ui32Value, bIsEqual)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    uint32_t ui32Passes = ui32usMaxDelay != 0u ? poll_step_passes() : 0u;
    for (uint32_t ui32Step = 0; ui32Step < ui32usMaxDelay; ui32Step++) {
        br_util_delay_cycles(ui32Passes);
        if (poll_holds(ui32Address, ui32Mask, ui32Value, bIsEqual)) {
            return ZV_HAL_STATUS_SUCCESS;
        }
    }
    return ZV_HAL_STATUS_TIMEOUT;
}

uint32_t zv_hal_delay_us_status_change(uint32_t ui32usMaxDelay, uint32_t ui32Address, uint32_t ui32Mask,
                                       uint32_t ui32Value)
{
    return zv_hal_delay_us_status_check(ui32usMaxDelay, ui32Address, ui32Mask, ui32Value, true);
}

void zv_hal_triple_read(uint32_t ui32TimerAddr, uint32_t* ui32Data)
{
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    /* Into registers first: the caller's words might alias the register, so
       storing each value as it is read would put a store between the loads. */
    const uint32_t ui32First = hw_reg_read32(ui32TimerAddr);
    const uint32_t ui32Second = hw_reg_read32(ui32TimerAddr);
    const uint32_t ui32Third = hw_reg_read32(ui32TimerAddr);
    zv_hal_interrupt_master_set(ui32State);
    ui32Data[0] = ui32First;
    ui32Data[1] = ui32Second;
    ui32Data[2] = ui32Third;
}

} // extern "C"
