/*
 * Masks and unmasks interrupts through PRIMASK, reading the old value before changing it so that
 * the caller can restore what it found.
 */
#include "zv_hal_interrupt.h"

#include "cpu/cpu.h"

extern "C" {

uint32_t zv_hal_interrupt_master_disable(void)
{
    uint32_t ui32State = __get_PRIMASK();
    __disable_irq();
    return ui32State;
}

void zv_hal_interrupt_master_set(uint32_t ui32InterruptState) { __set_PRIMASK(ui32InterruptState); }

uint32_t zv_hal_interrupt_master_enable(void)
{
    uint32_t ui32State = __get_PRIMASK();
    __enable_irq();
    return ui32State;
}

} // extern "C"
