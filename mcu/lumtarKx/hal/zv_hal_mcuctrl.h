/*
 * MCU control: the debug block of the core as the trace path uses it.
 *
 * zv_hal_debug_enable counts its callers, powers the DEBUG domain on the first
 * call, sets the core's trace enable (DEMCR.TRCENA) and the MCU control
 * DBGCTRL trace bits; zv_hal_debug_trace_disable drops one trace holder. Until
 * MCU control and power control are built these two come from
 * zv_hal_debug_hold.cpp.
 */
#ifndef ZV_HAL_MCUCTRL_H
#define ZV_HAL_MCUCTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* MCU control debug register: DBGTPIUTRACEENABLE bit 0, DBGTPIUCLKSEL bits 3:1,
   trace path busy bit 4. */
#define ZV_HAL_MCUCTRL_DBGCTRL 0x4000AA50u
#define ZV_HAL_MCUCTRL_DBGCTRL_TRACEENABLE_Msk 1u
#define ZV_HAL_MCUCTRL_DBGCTRL_CLKSEL_Pos 1u
#define ZV_HAL_MCUCTRL_DBGCTRL_CLKSEL_Msk (0x7u << 1)
#define ZV_HAL_MCUCTRL_DBGCTRL_BUSY_Msk (1u << 4)

uint32_t zv_hal_debug_enable(void);
uint32_t zv_hal_debug_trace_disable(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_MCUCTRL_H */
