/*
 * I/O masters IOM0-5 as SPI or I2C masters: the handle life cycle and the
 * polled blocking transfer that the external codec and amplifier drivers use
 * for their register accesses.
 *
 * Calling order (handle rules of zv_hal_status.h, magic 0x123456):
 * initialize -> power_ctrl(WAKE) -> configure (refused while enabled) ->
 * enable -> blocking transfers -> disable -> power_ctrl(DEEPSLEEP) ->
 * uninitialize. The blocking transfer polls in the caller's task in
 * one-microsecond steps with the module's interrupts masked; every wait is
 * bounded (500 ms at most for one phase). After an I2C error (no
 * acknowledge, arbitration lost) the bus and the module are reset before
 * the call returns. No locking: one module is used from one task.
 *
 * A non-blocking transaction buffer, when given, gets a command queue
 * (zv_hal_cmdq.h); no caller in this system gives one, so only the blocking
 * path moves data.
 *
 * Results: zv_hal_result_e values and the three module codes below (which
 * overlap other modules' codes: interpret them with the operation).
 */
#ifndef ZV_HAL_IOM_H
#define ZV_HAL_IOM_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_status.h"
#include "zv_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_IOM_MODULES 6u
#define ZV_HAL_IOM_BASE(n) (0x40050000u + 0x1000u * (n))

/* Register offsets from the module base. */
#define ZV_HAL_IOM_FIFOPTR 0x100u
#define ZV_HAL_IOM_FIFOTHR 0x104u
#define ZV_HAL_IOM_FIFOPOP 0x108u
#define ZV_HAL_IOM_FIFOPUSH 0x10Cu
#define ZV_HAL_IOM_FIFOCTRL 0x110u
#define ZV_HAL_IOM_CLKCFG 0x118u
#define ZV_HAL_IOM_SUBMODCTRL 0x11Cu
#define ZV_HAL_IOM_CMD 0x120u
#define ZV_HAL_IOM_DCXCTRL 0x124u
#define ZV_HAL_IOM_OFFSETHI 0x128u
#define ZV_HAL_IOM_CMDSTAT 0x12Cu
#define ZV_HAL_IOM_INTEN 0x200u
#define ZV_HAL_IOM_INTSTAT 0x204u
#define ZV_HAL_IOM_INTCLR 0x208u
#define ZV_HAL_IOM_INTSET 0x20Cu
#define ZV_HAL_IOM_DMATRIGEN 0x210u
#define ZV_HAL_IOM_DMACFG 0x218u
#define ZV_HAL_IOM_DMATOTCOUNT 0x21Cu
#define ZV_HAL_IOM_CQCFG 0x228u
#define ZV_HAL_IOM_CQADDR 0x22Cu
#define ZV_HAL_IOM_CQSTAT 0x230u
#define ZV_HAL_IOM_CQFLAGS 0x234u
#define ZV_HAL_IOM_CQSETCLEAR 0x238u
#define ZV_HAL_IOM_CQPAUSEEN 0x23Cu
#define ZV_HAL_IOM_CQCURIDX 0x240u
#define ZV_HAL_IOM_CQENDIDX 0x244u
#define ZV_HAL_IOM_STATUS 0x248u
#define ZV_HAL_IOM_MSPICFG 0x280u
#define ZV_HAL_IOM_MI2CCFG 0x2C0u
#define ZV_HAL_IOM_DEVCFG 0x2C4u
#define ZV_HAL_IOM_IOMDBG 0x388u

/* Fields. */
#define ZV_HAL_IOM_FIFOPTR_FIFO0SIZ_Pos 0u
#define ZV_HAL_IOM_FIFOPTR_FIFO0REM_Pos 8u
#define ZV_HAL_IOM_FIFOPTR_FIFO1SIZ_Pos 16u
#define ZV_HAL_IOM_FIFOPTR_FIFO1REM_Pos 24u
#define ZV_HAL_IOM_FIFOCTRL_POPWR (1u << 0)
#define ZV_HAL_IOM_FIFOCTRL_FIFORSTN (1u << 1)
#define ZV_HAL_IOM_CLKCFG_IOCLKEN (1u << 0)
#define ZV_HAL_IOM_CLKCFG_FSEL_Pos 8u
#define ZV_HAL_IOM_CLKCFG_DIV3 (1u << 12)
#define ZV_HAL_IOM_CLKCFG_DIVEN (1u << 13)
#define ZV_HAL_IOM_CLKCFG_LOWPER_Pos 16u
#define ZV_HAL_IOM_CLKCFG_TOTPER_Pos 24u
#define ZV_HAL_IOM_SUBMODCTRL_SMOD0EN (1u << 0)
#define ZV_HAL_IOM_SUBMODCTRL_SMOD0TYPE_Pos 1u
#define ZV_HAL_IOM_SUBMODCTRL_SMOD1EN (1u << 4)
#define ZV_HAL_IOM_SUBMODCTRL_SMOD1TYPE_Pos 5u
#define ZV_HAL_IOM_CMD_WRITE 1u
#define ZV_HAL_IOM_CMD_READ 2u
#define ZV_HAL_IOM_CMD_OFFSETCNT_Pos 4u
#define ZV_HAL_IOM_CMD_CONT (1u << 7)
#define ZV_HAL_IOM_CMD_TSIZE_Pos 8u
#define ZV_HAL_IOM_CMD_CMDSEL_Pos 20u
#define ZV_HAL_IOM_CMD_OFFSETLO_Pos 24u
#define ZV_HAL_IOM_CMDSTAT_CCMD_Msk 0x1Fu
#define ZV_HAL_IOM_CMDSTAT_CTSIZE_Pos 8u
#define ZV_HAL_IOM_STATUS_ERR (1u << 0)
#define ZV_HAL_IOM_STATUS_CMDACT (1u << 1)
#define ZV_HAL_IOM_STATUS_IDLEST (1u << 2)
#define ZV_HAL_IOM_DMACFG_DMAEN (1u << 0)
#define ZV_HAL_IOM_DMACFG_DMADIR (1u << 1)
#define ZV_HAL_IOM_CQCFG_CQEN (1u << 0)
#define ZV_HAL_IOM_IOMDBG_IOCLKON (1u << 1)

/* Interrupt bits of INTEN, INTSTAT and INTCLR. */
#define ZV_HAL_IOM_INT_CMDCMP (1u << 0)
#define ZV_HAL_IOM_INT_THR (1u << 1)
#define ZV_HAL_IOM_INT_FUNDFL (1u << 2)
#define ZV_HAL_IOM_INT_FOVFL (1u << 3)
#define ZV_HAL_IOM_INT_NAK (1u << 4)
#define ZV_HAL_IOM_INT_IACC (1u << 5)
#define ZV_HAL_IOM_INT_ICMD (1u << 6)
#define ZV_HAL_IOM_INT_START (1u << 7)
#define ZV_HAL_IOM_INT_STOP (1u << 8)
#define ZV_HAL_IOM_INT_ARB (1u << 9)
#define ZV_HAL_IOM_INT_DCMP (1u << 10)
#define ZV_HAL_IOM_INT_DERR (1u << 11)
#define ZV_HAL_IOM_INT_CQPAUSED (1u << 12)
#define ZV_HAL_IOM_INT_CQUPD (1u << 13)
#define ZV_HAL_IOM_INT_CQERR (1u << 14)
#define ZV_HAL_IOM_INT_ALL 0x7FFFu

/* Module-specific results. */
#define ZV_HAL_IOM_ERR_INVALID_OPER 0x08000000u
#define ZV_HAL_IOM_ERR_I2C_ARB 0x08000001u
#define ZV_HAL_IOM_ERR_I2C_NAK 0x08000002u

#define ZV_HAL_IOM_MAX_TXNSIZE_I2C 4095u
#define ZV_HAL_IOM_MAX_TXNSIZE_SPI 4095u
#define ZV_HAL_IOM_MAX_OFFSETSIZE 5u
#define ZV_HAL_IOM_MAX_CS_SPI 3u
#define ZV_HAL_IOM_MAX_TRANSACTIONS 256u

/* The enumerations callers fill in have a fixed underlying type, so a value
   outside the set is a value of the type that the driver refuses. */
typedef enum : uint32_t { ZV_HAL_IOM_SPI_MODE = 0, ZV_HAL_IOM_I2C_MODE = 1 } zv_hal_iom_mode_e;

/* Bit 0 clock polarity, bit 1 clock phase. */
typedef enum : uint32_t {
    ZV_HAL_IOM_SPI_MODE_0 = 0,
    ZV_HAL_IOM_SPI_MODE_2 = 1,
    ZV_HAL_IOM_SPI_MODE_1 = 2,
    ZV_HAL_IOM_SPI_MODE_3 = 3
} zv_hal_iom_spi_mode_e;

typedef enum : uint32_t {
    ZV_HAL_IOM_PREFER_SYMMETRICAL_DC = 0,
    ZV_HAL_IOM_BALANCED_SELECTION = 1,
    ZV_HAL_IOM_PREFER_FREQ_MATCH = 2,
    ZV_HAL_IOM_FORCE_SYMMETRICAL_DC = 3
} zv_hal_iom_clock_sel_priority_e;

typedef enum : uint32_t { ZV_HAL_IOM_TX = 0, ZV_HAL_IOM_RX = 1, ZV_HAL_IOM_FULLDUPLEX = 2 } zv_hal_iom_dir_e;

typedef enum {
    ZV_HAL_IOM_SEQ_NONE = 0,
    ZV_HAL_IOM_SEQ_UNDER_CONSTRUCTION = 1,
    ZV_HAL_IOM_SEQ_RUNNING = 2
} zv_hal_iom_seq_e;

typedef struct {
    uint32_t ui32ClockFreq; /* Hz; I2C: 100000, 400000 or 1000000 */
    uint32_t* pNBTxnBuf;    /* optional non-blocking transaction buffer */
    uint32_t ui32NBTxnBufLength; /* in 32-bit words */
    zv_hal_iom_mode_e eInterfaceMode;
    zv_hal_iom_spi_mode_e eSpiMode;
    zv_hal_iom_clock_sel_priority_e eClockSelPriority;
    uint8_t align[3];
} zv_hal_iom_config_t;

typedef struct {
    union {
        uint32_t ui32SpiChipSelect;
        uint32_t ui32I2CDevAddr; /* 7-bit address */
    } uPeerInfo;
    uint32_t ui32InstrLen; /* 0..5 instruction bytes sent first, highest byte first */
    uint64_t ui64Instr;
    uint32_t ui32NumBytes;
    zv_hal_iom_dir_e eDirection;
    uint32_t* pui32TxBuffer;
    uint32_t* pui32RxBuffer;
    bool bContinue; /* keep the bus: no stop condition */
    uint8_t ui8RepeatCount;
    uint8_t ui8Priority;
    uint32_t ui32PauseCondition;
    uint32_t ui32StatusSetClr;
} zv_hal_iom_transfer_t;

typedef void (*zv_hal_iom_callback_t)(void* pCallbackCtxt, uint32_t transactionStatus);

typedef struct {
    bool bValid;
    uint32_t regFIFOTHR;
    uint32_t regDMATRIGEN;
    uint32_t regCLKCFG;
    uint32_t regSUBMODCTRL;
    uint32_t regCQCFG;
    uint32_t regCQADDR;
    uint32_t regCQFLAGS;
    uint32_t regCQPAUSEEN;
    uint32_t regCQCURIDX;
    uint32_t regCQENDIDX;
    uint32_t regMSPICFG;
    uint32_t regMI2CCFG;
    uint32_t regINTEN;
} zv_hal_iom_register_state_t;

typedef struct {
    zv_hal_handle_prefix_t prefix;
    uint32_t ui32Module;
    zv_hal_iom_mode_e eInterfaceMode;
    uint32_t* pNBTxnBuf;
    uint32_t ui32NBTxnBufLength;
    uint32_t ui32UserIntCfg;
    uint32_t ui32TxnInt;
    uint32_t ui32LastIdxProcessed;
    uint32_t ui32MaxTransactions;
    volatile uint32_t ui32NumPendTransactions;
    zv_hal_iom_callback_t pfnCallback[ZV_HAL_IOM_MAX_TRANSACTIONS];
    void* pCallbackCtxt[ZV_HAL_IOM_MAX_TRANSACTIONS];
    void* pCmdQHdl;
    zv_hal_iom_seq_e eSeq;
    bool bAutonomous;
    uint32_t ui32NumSeqTransactions;
    bool bRestart;
    uint32_t block;
    bool bHP;
    uint32_t ui32NumHPEntries;
    uint32_t ui32NumHPPendingEntries;
    uint32_t ui32MaxHPTransactions;
    uint32_t ui32NextHPIdx;
    uint32_t ui32LastHPIdxProcessed;
    void* pHPTransactions;
    uint32_t ui32MaxPending;
    uint32_t ui32NumUnSolicited;
    uint32_t waitTimeout; /* microseconds */
    uint32_t ui32BitTimeUs;
    uint32_t ui32ClockFreq;
    zv_hal_iom_register_state_t registerState;
    uint8_t dcx[4]; /* DCX setting per SPI chip select */
    bool bCmdQInTCM;
} zv_hal_iom_state_t;

/* A pin of the module: pin number x 16 + the pad function routing it. */
typedef struct {
    uint16_t pn_scl;
    uint16_t pn_sck;
    uint16_t pn_sda;
    uint16_t pn_mosi;
    uint16_t pn_miso;
} zv_hal_iom_pin_allocations_t;

/* SPI source clocks for FSEL 0 to 5, Hz. */
extern const uint32_t ui32FselClockLookup[6];
extern const zv_hal_iom_pin_allocations_t tIomPinAlloc[ZV_HAL_IOM_MODULES];

/* Module above 5 -> 5; NULL handle pointer -> 6; initialised -> 7. */
uint32_t zv_hal_iom_initialize(uint32_t ui32Module, void** ppHandle);
/* Ends an enabled module (when no transaction is pending) and the handle. */
uint32_t zv_hal_iom_uninitialize(void* pHandle);

/* I2C: 100000, 400000 or 1000000 Hz, any other rate -> 6 with CLKCFG left
   as it was. SPI: mode above 3 or rate above 24 MHz -> 6; a rate no clock
   setting reaches (0 Hz) -> 7. Another interface mode -> 5. Enabled -> 7. */
uint32_t zv_hal_iom_configure(void* pHandle, const zv_hal_iom_config_t* psConfig);

/* Enables the submodule of the configured mode (9 when the module has none)
   and waits up to 1 ms for idle (4, submodules off again). */
uint32_t zv_hal_iom_enable(void* pHandle);
/* Transactions pending -> 3. */
uint32_t zv_hal_iom_disable(void* pHandle);

/* WAKE (HFRC requested for the module) or NORMALSLEEP/DEEPSLEEP (HFRC
   released; an enabled module that is busy -> 3); others -> 6. With retain
   the thirteen configuration registers are kept across; a retaining WAKE
   without an earlier retaining sleep -> 7. */
uint32_t zv_hal_iom_power_ctrl(void* pHandle, zv_hal_sysctrl_power_state_e ePowerState, bool bRetainState);

/*
 * One polled transfer: the instruction bytes (a register address), then
 * ui32NumBytes of data to or from the peer. 0 bytes is a write. Refusals
 * before any bus activity: NULL transfer or out-of-range values -> 6,
 * FULLDUPLEX or a running command sequence -> 7, a module that does not get
 * idle -> 4. After the bus activity: ZV_HAL_IOM_ERR_I2C_NAK,
 * ZV_HAL_IOM_ERR_I2C_ARB, ZV_HAL_IOM_ERR_INVALID_OPER (FIFO or command
 * misuse), 1 (DMA or queue error, or data left unmoved), 4 (never idle).
 * Only ui32NumBytes bytes of the buffers are read or written.
 */
uint32_t zv_hal_iom_blocking_transfer(void* pHandle, zv_hal_iom_transfer_t* psTransaction);

/* The SPI clock selection: the CLKCFG value for rate ui32Freq and, in
   *pui32Achieved, the frequency it gives; 0 and 0 Hz when no setting reaches
   the rate (the 24 MHz source without divider is also the value 0). */
uint32_t iom_get_interface_clock_cfg(uint32_t ui32Freq, uint32_t ui32Phase,
                                     zv_hal_iom_clock_sel_priority_e eClockSelPriority, uint32_t* pui32Achieved);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_IOM_H */
