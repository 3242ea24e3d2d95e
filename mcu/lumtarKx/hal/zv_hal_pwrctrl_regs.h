/*
 * Power controller register addresses that more than one HAL module reads.
 */
#ifndef ZV_HAL_PWRCTRL_REGS_H
#define ZV_HAL_PWRCTRL_REGS_H

/* CPU performance mode: request bits 1:0, acknowledge bit 2, MCUPERFSTATUS bits 4:3
   (1 low power, 2 high performance 1, 3 high performance 2). */
#define ZV_HAL_PWRCTRL_MCUPERFREQ 0x4000C000u
#define ZV_HAL_PWRCTRL_MCUPERFREQ_REQ_Msk 0x3u
#define ZV_HAL_PWRCTRL_MCUPERFREQ_ACK_Msk (1u << 2)
#define ZV_HAL_PWRCTRL_MCUPERFREQ_STATUS_Pos 3u
#define ZV_HAL_PWRCTRL_MCUPERFREQ_STATUS_Msk (0x3u << 3)

#endif /* ZV_HAL_PWRCTRL_REGS_H */
