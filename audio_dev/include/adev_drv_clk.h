/*
 * Audio clock driver: the clock device of every activation (kind
 * ADEV_DAPM_CLOCK, first up and last down). It makes the chosen audio clock
 * source available before any interface starts: it claims the external
 * master-clock pin (pin 15) for ADEV_CLKSRC_MCLK from probe to remove, or
 * configures the system PLL for ADEV_CLKSRC_PLL at prepare (oscillator
 * 245.76 MHz, post-divider 24.576 MHz, crystal first as reference), after
 * booting the radio subsystem that owns the crystal. It takes no clock holds:
 * the I2S and PDM controllers request the PLL when they enable their clocks.
 * ADEV_CLKSRC_HF2ADJ is refused at prepare (ADEV_ERR_UNSUPPORTED): this chip
 * has no such source. No private record; it reads only the clock record's
 * clksrc.
 */
#ifndef ADEV_DRV_CLK_H
#define ADEV_DRV_CLK_H

#include "adev_dev.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const adev_drv_t adev_drv_clk;

uint32_t adev_drv_clk_probe(adev_dev_t* dev);
uint32_t adev_drv_clk_prepare(adev_dev_t* dev);
uint32_t adev_drv_clk_start(adev_dev_t* dev);
void adev_drv_clk_stop(adev_dev_t* dev);
void adev_drv_clk_remove(adev_dev_t* dev);

#ifdef __cplusplus
}
#endif

#endif /* ADEV_DRV_CLK_H */
