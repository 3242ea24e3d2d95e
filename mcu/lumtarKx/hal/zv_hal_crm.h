/*
 * The clock-control block (CRM, 0x40006000) that feeds the I2S and PDM
 * peripherals. Each clock has one register: CLKEN bit 0, CLKACTIVE bit 1
 * (status, follows CLKEN), bit 2 reset release of the bus clocks, CRMRSTN
 * bit 3, selector from bit 4, divider from bit 8. Every operation writes only
 * its own register. Results: 0, 4 (a clock that did not stop or start within
 * 2 ms), 6 (selector or divider out of range).
 */
#ifndef ZV_HAL_CRM_H
#define ZV_HAL_CRM_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_CRM_BASE 0x40006000u
#define ZV_HAL_CRM_APBI2SCRM 0x40006020u
#define ZV_HAL_CRM_APBPDMCRM 0x40006024u
#define ZV_HAL_CRM_DSPPDM0CRM 0x40006034u
#define ZV_HAL_CRM_I2S0MCLKCRM 0x40006038u
#define ZV_HAL_CRM_I2S0MCLKOUTCRM 0x4000603Cu
#define ZV_HAL_CRM_I2S0REFCLKCRM 0x40006040u
#define ZV_HAL_CRM_CLKEN_Msk 1u
#define ZV_HAL_CRM_CLKACTIVE_Msk (1u << 1)
#define ZV_HAL_CRM_RSTREL_Msk (1u << 2)
#define ZV_HAL_CRM_CRMRSTN_Msk (1u << 3)
#define ZV_HAL_CRM_SEL_Pos 4u
#define ZV_HAL_CRM_DIV_Pos 8u

/* Clock sources by selector code; the valid range differs per clock. */
typedef uint32_t zv_hal_crm_clksel_e;

/* Writes 8 (CRMRSTN, all else 0) to the sixteen registers +0x10..+0x4C; 0. */
uint32_t zv_hal_crm_initialize(void);

/* Bus clock of I2S0: reset released, CLKEN written, then up to 2 ms for
   CLKACTIVE to follow. */
uint32_t zv_hal_crm_control_I2S0_CLOCK_SET(bool bEnable);
/* Bus clock of PDM0: reset released, CLKEN written, 1 us; 0. */
uint32_t zv_hal_crm_control_PDM0_CLOCK_SET(bool bEnable);

/* Peripheral clocks: enabling returns at once; disabling waits up to 2 ms
   for CLKACTIVE to read 0. */
uint32_t zv_hal_crm_control_PDM0CLK_CLOCK_SET(bool bEnable);
uint32_t zv_hal_crm_control_I2S0MCLK_CLOCK_SET(bool bEnable);
uint32_t zv_hal_crm_control_I2S0MCLKOUT_CLOCK_SET(bool bEnable);
uint32_t zv_hal_crm_control_I2S0REFCLK_CLOCK_SET(bool bEnable);

/* Source and divider. Selector at most 4 (PDM0CLK), 5 (I2S0MCLK,
   I2S0MCLKOUT), 3 (I2S0REFCLK); divider below 128 (PDM0CLK, I2S0MCLK) or 32
   (I2S0MCLKOUT, I2S0REFCLK). A running clock is stopped for the change
   (its stop time-out returned, nothing written) and started again. */
uint32_t zv_hal_crm_clock_config_PDM0CLK(zv_hal_crm_clksel_e eClkSel, uint32_t ui32Divider);
uint32_t zv_hal_crm_clock_config_I2S0MCLK(zv_hal_crm_clksel_e eClkSel, uint32_t ui32Divider);
uint32_t zv_hal_crm_clock_config_I2S0MCLKOUT(zv_hal_crm_clksel_e eClkSel, uint32_t ui32Divider);
uint32_t zv_hal_crm_clock_config_I2S0REFCLK(zv_hal_crm_clksel_e eClkSel, uint32_t ui32Divider);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_CRM_H */
