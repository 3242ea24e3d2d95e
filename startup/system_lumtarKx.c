/*
 * Core set-up of the application core: the vector table, full access to the
 * floating-point coprocessors, the extension unit's low-power state and the
 * loop-and-branch cache.
 */
#include "system_lumtarKx.h"

#include "cpu/cpu.h"
#include "startup_gcc.h"

#define ZV_SYSTEM_VTOR 0xE000ED08u
#define ZV_SYSTEM_CCR 0xE000ED14u
#define ZV_SYSTEM_CPACR 0xE000ED88u
#define ZV_SYSTEM_CPACR_CP10_CP11 0x00F00000u
/* Power-mode control of the core: the extension unit's field ELPSTATE,
   bits 5:4; 1 keeps it powered and lets its clock be gated. */
#define ZV_SYSTEM_CPDLPSTATE 0xE001E300u
#define ZV_SYSTEM_CPDLPSTATE_ELP_Msk 0x00000030u
#define ZV_SYSTEM_CPDLPSTATE_ELP_ON_CLK_OFF 0x00000010u
#define ZV_SYSTEM_CORE_CLOCK_HZ 96000000u

uint32_t SystemCoreClock = ZV_SYSTEM_CORE_CLOCK_HZ;

void SystemInit(void)
{
    hw_reg_write32(ZV_SYSTEM_VTOR, (uint32_t)(uintptr_t)__Vectors);
    hw_reg_set32(ZV_SYSTEM_CPACR, ZV_SYSTEM_CPACR_CP10_CP11);
    hw_reg_modify32(ZV_SYSTEM_CPDLPSTATE, ZV_SYSTEM_CPDLPSTATE_ELP_Msk, ZV_SYSTEM_CPDLPSTATE_ELP_ON_CLK_OFF);
    hw_reg_set32(ZV_SYSTEM_CCR, SCB_CCR_LOB_Msk);
    __DSB();
    __ISB();
    SystemCoreClock = ZV_SYSTEM_CORE_CLOCK_HZ;
}
