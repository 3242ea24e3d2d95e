/*
 * I2S controller of the application core: frame format and clock set-up, a
 * two-buffer DMA that the interrupt service keeps alternating, interrupt
 * control, clocks through the clock manager and the clock-and-reset module,
 * and power control with optional register retention.
 *
 * Life cycle (handle rules of zv_hal_status.h, magic 0x125125): initialise ->
 * power_control(WAKE) -> configure (refused while enabled) -> dma_configure
 * -> enable (clocks) -> dma_transfer_start -> interrupts serviced ->
 * dma_transfer_complete -> disable -> power_control(sleep) -> deinitialise.
 * Initialise and deinitialise do not touch the hardware (deinitialise of an
 * enabled module disables it first, so no clock hold outlives the handle).
 *
 * Only module 0 is a complete peripheral on this chip: initialise refuses
 * module 1 with ZV_HAL_STATUS_OUT_OF_RANGE. Its block lies at 0x40208000; it
 * uses power domain ZV_HAL_PWRCTRL_PERIPH_I2S0, clock-manager user
 * ZV_HAL_CLKMGR_USER_ID_I2S0 and interrupt line 44.
 *
 * Contexts: zv_hal_i2s_interrupt_service and the status operations run in
 * the I2S interrupt; every other operation in the task that owns the
 * endpoint. After the start only the interrupt service writes the
 * next-buffer registers. No operation takes a lock or allocates.
 *
 * Results: zv_hal_result_e values; 2 for a NULL or unrecognised handle before
 * anything else is looked at; 6 for NULL records or values outside the
 * allowed sets; 7 for configuration while enabled.
 */
#ifndef ZV_HAL_I2S_H
#define ZV_HAL_I2S_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_status.h"
#include "zv_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_I2S_MODULES 2u
#define ZV_HAL_I2S_BASE(n) (0x40208000u + 0x1000u * (n))
#define ZV_HAL_I2S0_IRQn 44

/* Register offsets from the module base. */
#define ZV_HAL_I2S_RXDATA 0x000u
#define ZV_HAL_I2S_RXCHANID 0x004u
#define ZV_HAL_I2S_RXFIFOSTATUS 0x008u
#define ZV_HAL_I2S_RXFIFOSIZE 0x00Cu
#define ZV_HAL_I2S_RXUPPERLIMIT 0x010u
#define ZV_HAL_I2S_TXDATA 0x020u
#define ZV_HAL_I2S_TXCHANID 0x024u
#define ZV_HAL_I2S_TXFIFOSTATUS 0x028u
#define ZV_HAL_I2S_TXFIFOSIZE 0x02Cu
#define ZV_HAL_I2S_TXLOWERLIMIT 0x030u
#define ZV_HAL_I2S_I2SDATACFG 0x040u
#define ZV_HAL_I2S_I2SIOCFG 0x044u
#define ZV_HAL_I2S_I2SCTL 0x048u
#define ZV_HAL_I2S_IPBIRPT 0x04Cu
#define ZV_HAL_I2S_IPCOREID 0x050u
#define ZV_HAL_I2S_AMQCFG 0x054u
#define ZV_HAL_I2S_INTDIV 0x060u
#define ZV_HAL_I2S_FRACDIV 0x064u
#define ZV_HAL_I2S_CLKCFG 0x100u
#define ZV_HAL_I2S_DMACFG 0x200u
#define ZV_HAL_I2S_RXDMATOTCNT 0x204u
#define ZV_HAL_I2S_RXDMAADDR 0x208u
#define ZV_HAL_I2S_RXDMASTAT 0x20Cu
#define ZV_HAL_I2S_TXDMATOTCNT 0x210u
#define ZV_HAL_I2S_TXDMAADDR 0x214u
#define ZV_HAL_I2S_TXDMASTAT 0x218u
#define ZV_HAL_I2S_DMAENNEXTCTRL 0x21Cu
#define ZV_HAL_I2S_RXDMATOTCNTNEXT 0x220u
#define ZV_HAL_I2S_RXDMAADDRNEXT 0x224u
#define ZV_HAL_I2S_TXDMATOTCNTNEXT 0x228u
#define ZV_HAL_I2S_TXDMAADDRNEXT 0x22Cu
#define ZV_HAL_I2S_STATUS 0x230u
#define ZV_HAL_I2S_INTEN 0x300u
#define ZV_HAL_I2S_INTSTAT 0x304u
#define ZV_HAL_I2S_INTCLR 0x308u
#define ZV_HAL_I2S_INTSET 0x30Cu

/* Fields. */
#define ZV_HAL_I2S_I2SCTL_TXEN (1u << 0)
#define ZV_HAL_I2S_I2SCTL_TXRST (1u << 1)
#define ZV_HAL_I2S_I2SCTL_RXEN (1u << 4)
#define ZV_HAL_I2S_I2SCTL_RXRST (1u << 5)
#define ZV_HAL_I2S_IPBIRPT_RXFFM (1u << 0)
#define ZV_HAL_I2S_IPBIRPT_TXFFM (1u << 1)
#define ZV_HAL_I2S_IPBIRPT_RXFM (1u << 2)
#define ZV_HAL_I2S_IPBIRPT_TXEM (1u << 3)
#define ZV_HAL_I2S_IPBIRPT_RXDMAM (1u << 4)
#define ZV_HAL_I2S_IPBIRPT_TXDMAM (1u << 5)
#define ZV_HAL_I2S_IPBIRPT_RXFFI (1u << 16)
#define ZV_HAL_I2S_IPBIRPT_TXFFI (1u << 17)
#define ZV_HAL_I2S_IPBIRPT_RXFI (1u << 18)
#define ZV_HAL_I2S_IPBIRPT_TXEI (1u << 19)
#define ZV_HAL_I2S_IPBIRPT_RXDMAI (1u << 20)
#define ZV_HAL_I2S_IPBIRPT_TXDMAI (1u << 21)
#define ZV_HAL_I2S_AMQCFG_MCLKSRC (1u << 0)
#define ZV_HAL_I2S_AMQCFG_ASRCEN (1u << 1)
#define ZV_HAL_I2S_AMQCFG_FIX8B16B (1u << 2)
#define ZV_HAL_I2S_AMQCFG_FIXTDM (1u << 3)
#define ZV_HAL_I2S_CLKCFG_MCLKEN (1u << 0)
#define ZV_HAL_I2S_CLKCFG_REFCLKEN (1u << 12)
#define ZV_HAL_I2S_CLKCFG_DIV3 (1u << 20)
#define ZV_HAL_I2S_DMACFG_RXDMAEN (1u << 0)
#define ZV_HAL_I2S_DMACFG_RXDMAPRI (1u << 1)
#define ZV_HAL_I2S_DMACFG_TXDMAEN (1u << 4)
#define ZV_HAL_I2S_DMACFG_TXDMAPRI (1u << 5)
#define ZV_HAL_I2S_DMACFG_NEXTDMAEN (1u << 24)
#define ZV_HAL_I2S_DMASTAT_TIP (1u << 0)
#define ZV_HAL_I2S_DMASTAT_CPL (1u << 1)
#define ZV_HAL_I2S_DMASTAT_ERR (1u << 2)
#define ZV_HAL_I2S_DMAENNEXT_RX (1u << 0)
#define ZV_HAL_I2S_DMAENNEXT_TX (1u << 1)
#define ZV_HAL_I2S_DMATOTCNT_MAX 0xFFFu
#define ZV_HAL_I2S_FIFOSTATUS_CNT_Msk 0x0FFFFFFFu
#define ZV_HAL_I2S_TXFIFOSTATUS_FULL (1u << 28)

/* Interrupt bits of INTEN, INTSTAT, INTCLR and INTSET. */
#define ZV_HAL_I2S_INT_IPB (1u << 0)
#define ZV_HAL_I2S_INT_RXREQCNT (1u << 1)
#define ZV_HAL_I2S_INT_TXREQCNT (1u << 2)
#define ZV_HAL_I2S_INT_TXDMACPL (1u << 3)
#define ZV_HAL_I2S_INT_RXDMACPL (1u << 4)

/* A buffer address meaning "no second buffer". */
#define ZV_HAL_I2S_NO_BUFFER 0xFFFFFFFFu

typedef enum { ZV_HAL_I2S_IO_MODE_SLAVE = 0, ZV_HAL_I2S_IO_MODE_MASTER = 1 } zv_hal_i2s_io_mode_e;
typedef enum { ZV_HAL_I2S_XFER_RX = 0, ZV_HAL_I2S_XFER_TX = 1, ZV_HAL_I2S_XFER_RXTX = 2 } zv_hal_i2s_xfer_dir_e;

typedef enum {
    ZV_HAL_I2S_CLKSEL_HFRC_48MHz = 0,
    ZV_HAL_I2S_CLKSEL_XTHS = 1,
    ZV_HAL_I2S_CLKSEL_PLL_POSTDIV = 2,
    ZV_HAL_I2S_CLKSEL_PLL_FOUT3 = 3,
    ZV_HAL_I2S_CLKSEL_PLL_FOUT4 = 4,
    ZV_HAL_I2S_CLKSEL_EXTREF = 5,
    ZV_HAL_I2S_CLKSEL_NCO_HFRC_96MHz = 0x100,
    ZV_HAL_I2S_CLKSEL_NCO_XTHS = 0x101,
    ZV_HAL_I2S_CLKSEL_NCO_PLL_POSTDIV = 0x102,
    ZV_HAL_I2S_CLKSEL_NCO_EXTREF = 0x103,
    ZV_HAL_I2S_CLKSEL_OFF = 0xFF000000
} zv_hal_i2s_clksel_e;

typedef enum { ZV_HAL_I2S_DIV3_DISABLE = 0, ZV_HAL_I2S_DIV3_ENABLE = 1 } zv_hal_i2s_div3_e;
typedef enum { ZV_HAL_I2S_ASRC_DISABLE = 0, ZV_HAL_I2S_ASRC_ENABLE = 1 } zv_hal_i2s_asrc_e;

typedef enum {
    ZV_HAL_I2S_MCLKOUT_SEL_HFRC48 = 0,
    ZV_HAL_I2S_MCLKOUT_SEL_XTAL = 1,
    ZV_HAL_I2S_MCLKOUT_SEL_PLLPOSTDIV = 2,
    ZV_HAL_I2S_MCLKOUT_SEL_PLLFOUT3 = 3,
    ZV_HAL_I2S_MCLKOUT_SEL_PLLFOUT4 = 4,
    ZV_HAL_I2S_MCLKOUT_SEL_EXTREF = 5,
    ZV_HAL_I2S_MCLKOUT_SEL_OFF = 6
} zv_hal_i2s_mclkout_sel_e;

typedef enum { ZV_HAL_I2S_DATA_PHASE_SINGLE = 0, ZV_HAL_I2S_DATA_PHASE_DUAL = 1 } zv_hal_i2s_data_phase_e;

typedef enum {
    ZV_HAL_I2S_FRAME_WDLEN_8BITS = 0,
    ZV_HAL_I2S_FRAME_WDLEN_16BITS = 2,
    ZV_HAL_I2S_FRAME_WDLEN_24BITS = 4,
    ZV_HAL_I2S_FRAME_WDLEN_32BITS = 5
} zv_hal_i2s_channel_length_e;

typedef enum {
    ZV_HAL_I2S_SAMPLE_LENGTH_8BITS = 0,
    ZV_HAL_I2S_SAMPLE_LENGTH_16BITS = 2,
    ZV_HAL_I2S_SAMPLE_LENGTH_24BITS = 4,
    ZV_HAL_I2S_SAMPLE_LENGTH_32BITS = 5
} zv_hal_i2s_sample_length_e;

typedef enum {
    ZV_HAL_I2S_DATA_DELAY_0BIT = 0,
    ZV_HAL_I2S_DATA_DELAY_1BIT = 1,
    ZV_HAL_I2S_DATA_DELAY_2BIT = 2
} zv_hal_i2s_data_delay_e;

typedef enum { ZV_HAL_I2S_DATA_JUSTIFIED_LEFT = 0, ZV_HAL_I2S_DATA_JUSTIFIED_RIGHT = 1 } zv_hal_i2s_data_justified_e;

/* A fixed underlying type: any 32-bit value is a value of the type, so
   one outside the set is refused rather than undefined. */
typedef enum : uint32_t {
    ZV_HAL_I2S_FSYNC_PULSE_ONE_SUBFRAME = 0,
    ZV_HAL_I2S_FSYNC_PULSE_ONE_BIT_CLOCK = 1,
    ZV_HAL_I2S_FSYNC_PULSE_HALF_FRAME_PERIOD = 2,
    ZV_HAL_I2S_FSYNC_PULSE_CUSTOM = 3
} zv_hal_i2s_fsync_pulse_type_e;

typedef enum { ZV_HAL_I2S_IO_FSYNC_CPOL_HIGH = 0, ZV_HAL_I2S_IO_FSYNC_CPOL_LOW = 1 } zv_hal_i2s_io_fsync_cpol_e;
typedef enum { ZV_HAL_I2S_IO_RX_CPOL_RISING = 0, ZV_HAL_I2S_IO_RX_CPOL_FALLING = 1 } zv_hal_i2s_io_rx_cpol_e;
typedef enum { ZV_HAL_I2S_IO_TX_CPOL_FALLING = 0, ZV_HAL_I2S_IO_TX_CPOL_RISING = 1 } zv_hal_i2s_io_tx_cpol_e;

typedef enum {
    ZV_HAL_I2S_REQ_INTSET = 0,             /* argument: the word written to INTSET */
    ZV_HAL_I2S_REQ_INTCLR = 1,             /* argument: the word written to INTCLR */
    ZV_HAL_I2S_REQ_TXFIFOCNT = 2,          /* argument receives TXFIFOSTATUS bits 0-27 */
    ZV_HAL_I2S_REQ_READ_RXUPPERLIMIT = 3,  /* argument receives the register */
    ZV_HAL_I2S_REQ_READ_TXLOWERLIMIT = 4,
    ZV_HAL_I2S_REQ_WRITE_RXUPPERLIMIT = 5, /* argument: the value written */
    ZV_HAL_I2S_REQ_WRITE_TXLOWERLIMIT = 6,
    ZV_HAL_I2S_REQ_SET_CH_NUM_FOR_MONO = 7, /* argument: 1 or 2 slots for one channel */
    ZV_HAL_I2S_REQ_MAX = 8
} zv_hal_i2s_request_e;

typedef struct {
    zv_hal_i2s_data_phase_e ePhase;
    uint32_t ui32ChannelNumbersPhase1; /* 1..8 */
    uint32_t ui32ChannelNumbersPhase2; /* 0..8; both phases together at most 8 */
    zv_hal_i2s_channel_length_e eChannelLenPhase1;
    zv_hal_i2s_channel_length_e eChannelLenPhase2;
    zv_hal_i2s_data_delay_e eDataDelay;
    zv_hal_i2s_sample_length_e eSampleLenPhase1;
    zv_hal_i2s_sample_length_e eSampleLenPhase2;
    zv_hal_i2s_data_justified_e eDataJust;
} zv_hal_i2s_data_format_t;

typedef struct {
    struct {
        zv_hal_i2s_fsync_pulse_type_e eFsyncPulseType;
        uint32_t ui32FsyncPulseWidth; /* CUSTOM only: bit clocks, 1 .. frame length - 1 */
    } sFsyncPulseCfg;
    zv_hal_i2s_io_fsync_cpol_e eFyncCpol;
    zv_hal_i2s_io_rx_cpol_e eRxCpol;
    zv_hal_i2s_io_tx_cpol_e eTxCpol;
} zv_hal_i2s_io_signal_t;

/* DMA buffers; counts in 32-bit words (at most 4095). A reverse address of
   ZV_HAL_I2S_NO_BUFFER means a single buffer. */
typedef struct {
    uint32_t ui32RxTargetAddr;
    uint32_t ui32RxTargetAddrReverse;
    uint32_t ui32RxTotalCount;
    uint32_t ui32TxTargetAddr;
    uint32_t ui32TxTargetAddrReverse;
    uint32_t ui32TxTotalCount;
} zv_hal_i2s_transfer_t;

typedef struct {
    zv_hal_i2s_io_mode_e eMode;
    zv_hal_i2s_xfer_dir_e eXfer;
    zv_hal_i2s_clksel_e eClock;
    zv_hal_i2s_div3_e eDiv3;
    double f64NcoDiv; /* NCO sources: divider, integer part at least 4 */
    zv_hal_i2s_asrc_e eASRC;
    zv_hal_i2s_data_format_t* eData;
    zv_hal_i2s_io_signal_t* eIO;
    zv_hal_i2s_transfer_t* eTransfer; /* set by zv_hal_i2s_dma_configure */
    uint32_t ui32ClockDivideRatio;    /* divided clock = source / ratio (not NCO) */
    zv_hal_i2s_mclkout_sel_e eMclkout;
    uint32_t ui32MclkoutDiv;
} zv_hal_i2s_config_t;

typedef struct {
    bool bValid;
    uint32_t regI2SCTL;
    uint32_t regI2SDATACFG;
    uint32_t regI2SIOCFG;
    uint32_t regAMQCFG;
    uint32_t regI2SCLKCFG;
    uint32_t regIPBIRPT;
    uint32_t regRXUPPERLIMIT;
    uint32_t regTXLOWERLIMIT;
    uint32_t regINTEN;
    uint32_t regI2SDMACFG;
    uint32_t regINTDIV;
    uint32_t regFRACDIV;
} zv_hal_i2s_register_state_t;

typedef struct {
    zv_hal_handle_prefix_t prefix;
    uint32_t ui32Module;
    zv_hal_i2s_register_state_t sRegState;
    uint32_t ui32RxBufferPing;
    uint32_t ui32RxBufferPong;
    uint32_t ui32TxBufferPing;
    uint32_t ui32TxBufferPong;
    uint32_t ui32RxBufferPtr; /* buffer last queued as the DMA's next target */
    uint32_t ui32TxBufferPtr;
    uint32_t ui32RxBufferSizeBytes;
    uint32_t ui32TxBufferSizeBytes;
    zv_hal_i2s_clksel_e eClockSel;  /* OFF in slave mode */
    uint32_t ui32ClockDivideRatio;  /* already multiplied by 3 when requested */
    zv_hal_i2s_mclkout_sel_e eMclkout;
    uint32_t ui32MclkoutDiv;
    bool bInternalMclkRequired;
    bool bModuleEnabledBeforePowerdown;
    zv_hal_i2s_data_format_t sDataFormat;
    zv_hal_i2s_io_signal_t sIoConfig;
} zv_hal_i2s_state_t;

/* Bits of each channel and sample length code (codes 1 and 3 are unused). */
extern const uint32_t ui32I2sWordLength[6];

/* Module > 1 -> 5 (module 1 is refused as well: no complete peripheral);
   NULL out -> 6; already initialised -> 7. */
uint32_t zv_hal_i2s_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t zv_hal_i2s_deinitialize(void* pHandle);

/* Validates and writes the frame format, frame sync and clock divider;
   resets both FIFOs (200 us). */
uint32_t zv_hal_i2s_configure(void* pHandle, zv_hal_i2s_config_t* psConfig);

/* See zv_hal_i2s_request_e; a NULL argument of a request that reads or
   writes it -> 6; requests above MAX do nothing and return 0. */
uint32_t zv_hal_i2s_control(void* pHandle, zv_hal_i2s_request_e eReq, void* pArgs);

/* Stores both buffer pairs and queues the first buffer of psConfig->eXfer as
   the DMA's next target; enables the DMA-complete interrupt(s). A count above
   4095 words -> 6. */
uint32_t zv_hal_i2s_dma_configure(void* pHandle, zv_hal_i2s_config_t* psConfig, zv_hal_i2s_transfer_t* psTransfer);

/* Starts the DMA and the controller; a transmit FIFO that is not empty -> 1.
   Queues the second buffer of each started direction. */
uint32_t zv_hal_i2s_dma_transfer_start(void* pHandle, zv_hal_i2s_config_t* psConfig);

/* Stops the DMA and the controller, clears every interrupt, FIFOs in reset. */
uint32_t zv_hal_i2s_dma_transfer_complete(void* pHandle);

/* The buffer the caller may fill (TX) or read (RX) now: the one the DMA has
   just finished. Returns an address, or 2 for a bad handle. */
uint32_t zv_hal_i2s_dma_get_buffer(void* pHandle, zv_hal_i2s_xfer_dir_e eXfer);

/* Clocks on (HFRC for the bus, the master-clock output, the controller clock
   in master mode) or off. A failed enable holds no clock. */
uint32_t zv_hal_i2s_enable(void* pHandle);
uint32_t zv_hal_i2s_disable(void* pHandle);

/* WAKE, NORMALSLEEP or DEEPSLEEP (others -> 6); with bRetainState the
   twelve configuration registers are saved at sleep and restored, with the
   enable, at wake (a retained wake without a saved state -> 7). */
uint32_t zv_hal_i2s_power_control(void* pHandle, zv_hal_sysctrl_power_state_e ePowerState, bool bRetainState);

uint32_t zv_hal_i2s_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly);
uint32_t zv_hal_i2s_interrupt_clear(void* pHandle, uint32_t ui32Interrupt);
uint32_t zv_hal_i2s_interrupt_disable(void* pHandle, uint32_t ui32Interrupt);

/* Acts on a status just read: DMA errors stop the DMA; each completed
   direction with a second buffer gets its other buffer queued (9 when the
   previous next-buffer was never taken); FIFO flags are cleared. */
uint32_t zv_hal_i2s_interrupt_service(void* pHandle, uint32_t ui32IntMask, zv_hal_i2s_config_t* psConfig);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_I2S_H */
