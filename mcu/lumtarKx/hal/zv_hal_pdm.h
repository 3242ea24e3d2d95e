/*
 * PDM-to-PCM converter of the application core (one module, PDM0, block at
 * 0x40201000, interrupt line 48): converter configuration, its clock through
 * the clock manager and the clock-and-reset module, a DMA that the
 * interrupt service keeps alternating between two buffers, FIFO and
 * interrupt control, and power control.
 *
 * Life cycle (handle rules of zv_hal_status.h, magic 0xF956E2): initialise
 * -> power_control(WAKE) -> configure -> enable -> dma_start -> interrupts
 * serviced -> dma_stop -> disable -> power_control(sleep) -> deinitialise
 * (which disables an enabled converter first). The endpoint driver also
 * writes the gain, high-pass and cut-off fields of CORECFG0 directly.
 *
 * Contexts: the service and status operations run in the PDM interrupt, the
 * others in the task that owns the endpoint; power control masks interrupts
 * around its short read-modify-writes. Results: zv_hal_result_e values, 2 for
 * a bad handle before anything else, and ZV_HAL_PDM_STATUS_BAD_TOTALCOUNT
 * from zv_hal_pdm_dma_start.
 */
#ifndef ZV_HAL_PDM_H
#define ZV_HAL_PDM_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_status.h"
#include "zv_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_PDM_BASE 0x40201000u
#define ZV_HAL_PDM0_IRQn 48

#define ZV_HAL_PDM_CTRL (ZV_HAL_PDM_BASE + 0x000u)
#define ZV_HAL_PDM_CORECFG0 (ZV_HAL_PDM_BASE + 0x004u)
#define ZV_HAL_PDM_CORECFG1 (ZV_HAL_PDM_BASE + 0x008u)
#define ZV_HAL_PDM_CORECTRL (ZV_HAL_PDM_BASE + 0x00Cu)
#define ZV_HAL_PDM_FIFOCNT (ZV_HAL_PDM_BASE + 0x010u)
#define ZV_HAL_PDM_FIFOREAD (ZV_HAL_PDM_BASE + 0x014u)
#define ZV_HAL_PDM_FIFOFLUSH (ZV_HAL_PDM_BASE + 0x018u)
#define ZV_HAL_PDM_FIFOTHR (ZV_HAL_PDM_BASE + 0x01Cu)
#define ZV_HAL_PDM_INTEN (ZV_HAL_PDM_BASE + 0x100u)
#define ZV_HAL_PDM_INTSTAT (ZV_HAL_PDM_BASE + 0x104u)
#define ZV_HAL_PDM_INTCLR (ZV_HAL_PDM_BASE + 0x108u)
#define ZV_HAL_PDM_INTSET (ZV_HAL_PDM_BASE + 0x10Cu)
#define ZV_HAL_PDM_DMATRIGEN (ZV_HAL_PDM_BASE + 0x140u)
#define ZV_HAL_PDM_DMATRIGSTAT (ZV_HAL_PDM_BASE + 0x144u)
#define ZV_HAL_PDM_DMACFG (ZV_HAL_PDM_BASE + 0x148u)
#define ZV_HAL_PDM_DMATOTCOUNT (ZV_HAL_PDM_BASE + 0x150u)
#define ZV_HAL_PDM_DMATARGADDR (ZV_HAL_PDM_BASE + 0x154u)
#define ZV_HAL_PDM_DMASTAT (ZV_HAL_PDM_BASE + 0x158u)
#define ZV_HAL_PDM_DMATARGADDRNEXT (ZV_HAL_PDM_BASE + 0x160u)
#define ZV_HAL_PDM_DMATOTCOUNTNEXT (ZV_HAL_PDM_BASE + 0x164u)
#define ZV_HAL_PDM_DMAENNEXTCTRL (ZV_HAL_PDM_BASE + 0x168u)

#define ZV_HAL_PDM_CTRL_RSTB (1u << 4)
#define ZV_HAL_PDM_CTRL_PCMPACK (1u << 5)
#define ZV_HAL_PDM_CTRL_EN (1u << 6)
#define ZV_HAL_PDM_CTRL_CLKGATEMODE (1u << 7)
#define ZV_HAL_PDM_CTRL_I2SMASTERMODE (1u << 8)
#define ZV_HAL_PDM_CTRL_I2SNUMBCLKSINHALFWDCLK (1u << 9)
/* CORECFG0 fields (position, width). */
#define ZV_HAL_PDM_CORECFG0_LRSWAP_Pos 0u
#define ZV_HAL_PDM_CORECFG0_SOFTMUTE_Pos 1u
#define ZV_HAL_PDM_CORECFG0_SCYCLES_Pos 2u
#define ZV_HAL_PDM_CORECFG0_HPGAIN_Pos 5u
#define ZV_HAL_PDM_CORECFG0_ADCHPD_Pos 9u
#define ZV_HAL_PDM_CORECFG0_MCLKDIV_Pos 10u
#define ZV_HAL_PDM_CORECFG0_SINCRATE_Pos 15u
#define ZV_HAL_PDM_CORECFG0_PGAL_Pos 22u
#define ZV_HAL_PDM_CORECFG0_PGAR_Pos 27u
/* CORECFG1 fields. */
#define ZV_HAL_PDM_CORECFG1_PCMCHSET_Pos 0u
#define ZV_HAL_PDM_CORECFG1_DIVMCLKQ_Pos 2u
#define ZV_HAL_PDM_CORECFG1_CKODLY_Pos 4u
#define ZV_HAL_PDM_CORECFG1_SELSTEP_Pos 7u
#define ZV_HAL_PDM_CORECFG1_CASES_Pos 8u
#define ZV_HAL_PDM_CORECFG1_HPON (1u << 13)
#define ZV_HAL_PDM_CORECFG1_I2SON (1u << 14)
#define ZV_HAL_PDM_CORECFG1_PCMON (1u << 15)
#define ZV_HAL_PDM_DMACFG_DMAEN (1u << 0)
#define ZV_HAL_PDM_DMACFG_DMADIR (1u << 2)
#define ZV_HAL_PDM_DMACFG_DMAPRI (1u << 8)
#define ZV_HAL_PDM_DMACFG_DAUTOHIP (1u << 9)
#define ZV_HAL_PDM_DMACFG_DPWROFF (1u << 10)
#define ZV_HAL_PDM_DMACFG_NEXTDMAEN (1u << 11)
#define ZV_HAL_PDM_DMACFG_DMAPACKED (1u << 12)
#define ZV_HAL_PDM_DMATRIGEN_DTHR (1u << 0)
#define ZV_HAL_PDM_DMASTAT_DMATIP (1u << 0)
#define ZV_HAL_PDM_DMASTAT_DMACPL (1u << 1)
#define ZV_HAL_PDM_DMASTAT_DMAERR (1u << 2)
#define ZV_HAL_PDM_DMAENNEXTCTRL_DMAENNEXT (1u << 0)
#define ZV_HAL_PDM_DMATOTCOUNT_MAX 0xFFFFFu

/* Interrupt bits of INTEN, INTSTAT, INTCLR and INTSET. */
#define ZV_HAL_PDM_INT_THR (1u << 0)
#define ZV_HAL_PDM_INT_OVF (1u << 1)
#define ZV_HAL_PDM_INT_UNDFL (1u << 2)
#define ZV_HAL_PDM_INT_DCMP (1u << 3)
#define ZV_HAL_PDM_INT_DERR (1u << 4)

#define ZV_HAL_PDM_NO_BUFFER 0xFFFFFFFFu

#define ZV_HAL_PDM_STATUS_BAD_TOTALCOUNT 0x08000000u

typedef enum {
    ZV_HAL_PDM_MCLKDIV_1 = 0,
    ZV_HAL_PDM_MCLKDIV_2 = 1,
    ZV_HAL_PDM_MCLKDIV_3 = 2,
    ZV_HAL_PDM_MCLKDIV_4 = 3
} zv_hal_pdm_mclkdiv_e;

/* Clock-out divider: divides by the value + 1 (0..15). */
typedef uint32_t zv_hal_pdm_pdma_clkodiv_e;

/* Gain: 0 = -12.0 dB to 31 = +34.5 dB in 1.5 dB steps. */
typedef enum {
    ZV_HAL_PDM_GAIN_M120DB = 0,
    ZV_HAL_PDM_GAIN_0DB = 8,
    ZV_HAL_PDM_GAIN_P150DB = 18,
    ZV_HAL_PDM_GAIN_P345DB = 31
} zv_hal_pdm_gain_e;

typedef enum { ZV_HAL_PDM_GAIN_STEP_0_13DB = 0, ZV_HAL_PDM_GAIN_STEP_0_26DB = 1 } zv_hal_pdm_gain_stepsize_e;

/* The value written to ADCHPD: 0 leaves the high-pass filter on. */
typedef enum { ZV_HAL_PDM_HIGH_PASS_ENABLE = 0, ZV_HAL_PDM_HIGH_PASS_DISABLE = 1 } zv_hal_pdm_highpass_filter_onoff_e;

/* Low byte: CRM PDM0 clock selector; next byte: its divider field. */
typedef enum {
    ZV_HAL_PDM_CLK_HFRC_24MHZ = 0x100,
    ZV_HAL_PDM_CLK_HFRC_1P5MHZ = 0x1F00,
    ZV_HAL_PDM_CLK_HFRC_0P5MHZ = 0x5F00,
    ZV_HAL_PDM_CLK_HFXTAL = 1,
    ZV_HAL_PDM_CLK_HFXTAL_DIV2 = 0x101,
    ZV_HAL_PDM_CLK_HFXTAL_DIV4 = 0x301,
    ZV_HAL_PDM_CLK_PLL = 2,
    ZV_HAL_PDM_CLK_PLL_FOUT4 = 3,
    ZV_HAL_PDM_CLK_PLL_DIV16 = 0xF02,
    ZV_HAL_PDM_CLK_PLL_DIV48 = 0x2F02,
    ZV_HAL_PDM_CLK_EXTREF = 4,
    ZV_HAL_PDM_CLK_OFF = 0xFF000000
} zv_hal_pdm_clkspd_e;

typedef enum {
    ZV_HAL_PDM_CHANNEL_LEFT = 1,
    ZV_HAL_PDM_CHANNEL_RIGHT = 2,
    ZV_HAL_PDM_CHANNEL_STEREO = 3
} zv_hal_pdm_chset_e;

typedef enum {
    ZV_HAL_PDM_DATA_FLOW_TO_MEMORY = 0,
    ZV_HAL_PDM_DATA_FLOW_TO_I2S = 1,
    ZV_HAL_PDM_DATA_FLOW_TO_BOTH = 2
} zv_hal_pdm_data_flow_e;

typedef enum { ZV_HAL_PDM_WORD_WIDTH_24BITS = 0, ZV_HAL_PDM_WORD_WIDTH_16BITS = 1 } zv_hal_pdm_word_width_e;

typedef struct {
    zv_hal_pdm_mclkdiv_e eClkDivider;
    zv_hal_pdm_pdma_clkodiv_e ePDMAClkOutDivder;
    zv_hal_pdm_gain_e eLeftGain;
    zv_hal_pdm_gain_e eRightGain;
    zv_hal_pdm_gain_stepsize_e eStepSize;
    uint32_t ui32DecimationRate;
    bool bHighPassEnable; /* written to ADCHPD as it is: false leaves the filter on */
    uint32_t ui32HighPassCutoff;
    zv_hal_pdm_clkspd_e ePDMClkSpeed;
    bool bDataPacking; /* not used */
    zv_hal_pdm_chset_e ePCMChannels;
    uint32_t bPDMSampleDelay;
    uint32_t ui32GainChangeDelay;
    bool bSoftMute;
    bool bLRSwap;
    zv_hal_pdm_data_flow_e eDataFlowDirection;
    zv_hal_pdm_word_width_e eWordWidth;
    bool bI2sMaster;
} zv_hal_pdm_config_t;

/* Buffers and their size in bytes; reverse ZV_HAL_PDM_NO_BUFFER = single. */
typedef struct {
    uint32_t ui32TargetAddr;
    uint32_t ui32TargetAddrReverse;
    uint32_t ui32TotalCount;
} zv_hal_pdm_transfer_t;

typedef struct {
    bool bValid; /* a retained power-down happened */
} zv_hal_pdm_register_state_t;

typedef struct {
    zv_hal_handle_prefix_t prefix;
    zv_hal_pdm_register_state_t sRegState;
    uint32_t ui32Module;
    uint32_t ui32BufferPing;
    uint32_t ui32BufferPong;
    uint32_t ui32BufferPtr; /* buffer last queued as the DMA's next target */
    uint32_t ui32BufferSizeBytes;
    zv_hal_pdm_clkspd_e eClockSel;
    bool bModuleEnabledBeforePowerdown;
} zv_hal_pdm_state_t;

/* Module other than 0 -> 5; NULL out -> 6; already initialised -> 7. */
uint32_t zv_hal_pdm_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t zv_hal_pdm_deinitialize(void* pHandle);

/* Writes the converter configuration and pulses the core reset (100 us);
   NULL -> 6; an I2S master flow with a decimation other than 32 or 24 -> 6. */
uint32_t zv_hal_pdm_configure(void* pHandle, zv_hal_pdm_config_t* psConfig);

/* Clocks and converter on: HFRC for the bus, the converter clock chosen at
   configure (an unlisted clock -> 6 from the clock manager); a failed enable
   holds no clock. Disable undoes it. */
uint32_t zv_hal_pdm_enable(void* pHandle);
uint32_t zv_hal_pdm_disable(void* pHandle);

/* Starts the DMA into the buffer pair. A total count that is not a multiple
   of 24, 20 or 16 bytes (or is 0 or above the 20-bit count) ->
   ZV_HAL_PDM_STATUS_BAD_TOTALCOUNT; 9 when the DMA did not take the first
   buffer within 10 us. */
uint32_t zv_hal_pdm_dma_start(void* pHandle, zv_hal_pdm_transfer_t* psTransfer);
uint32_t zv_hal_pdm_dma_stop(void* pHandle);

/* The buffer the DMA has just filled (the ping without a second buffer);
   2 for a bad handle. */
uint32_t zv_hal_pdm_dma_get_buffer(void* pHandle);

uint32_t zv_hal_pdm_fifo_threshold_setup(void* pHandle, uint32_t ui32Threshold);
uint32_t zv_hal_pdm_interrupt_enable(void* pHandle, uint32_t ui32IntMask);
uint32_t zv_hal_pdm_interrupt_disable(void* pHandle, uint32_t ui32IntMask);
uint32_t zv_hal_pdm_interrupt_clear(void* pHandle, uint32_t ui32IntMask);
uint32_t zv_hal_pdm_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly);

/* Acts on a status just read: an overflow flushes the FIFO; a DMA completion
   with a second buffer queues the other one (9 when the previous one was
   never taken). The transfer argument is not used. */
uint32_t zv_hal_pdm_interrupt_service(void* pHandle, uint32_t ui32IntMask, zv_hal_pdm_transfer_t* psTransfer);

/* WAKE, NORMALSLEEP or DEEPSLEEP (others -> 6); a retained wake without an
   earlier retained power-down -> 7. */
uint32_t zv_hal_pdm_power_control(void* pHandle, zv_hal_sysctrl_power_state_e ePowerState, bool bRetainState);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_PDM_H */
