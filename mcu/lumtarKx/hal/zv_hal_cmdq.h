/*
 * Command queue: the software side of the hardware queue of register writes
 * that the I/O masters (IOM0-5) and the MSPI controllers (MSPI0-2) run from
 * memory on their own. One queue per interface; the caller supplies the
 * buffer (8-byte entries) and owns it for the queue's lifetime.
 *
 * Life cycle (handle rules of zv_hal_status.h, magic 0xCDCDCD): init (queue
 * bound, disabled) -> enable -> disable -> term. term ends the initialised
 * state whatever the enable state; without bForce it refuses (IN_USE, the
 * queue left running) while the hardware has not reached the end index.
 *
 * Only the IOM driver calls this, from the task that owns the interface;
 * term reads the hardware indices with interrupts masked, the other
 * operations take no lock. Results: zv_hal_result_e values.
 */
#ifndef ZV_HAL_CMDQ_H
#define ZV_HAL_CMDQ_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    ZV_HAL_CMDQ_IF_IOM0 = 0,
    ZV_HAL_CMDQ_IF_IOM1 = 1,
    ZV_HAL_CMDQ_IF_IOM2 = 2,
    ZV_HAL_CMDQ_IF_IOM3 = 3,
    ZV_HAL_CMDQ_IF_IOM4 = 4,
    ZV_HAL_CMDQ_IF_IOM5 = 5,
    ZV_HAL_CMDQ_IF_MSPI0 = 6,
    ZV_HAL_CMDQ_IF_MSPI1 = 7,
    ZV_HAL_CMDQ_IF_MSPI2 = 8,
    ZV_HAL_CMDQ_IF_MAX = 9
} zv_hal_cmdq_if_e;

typedef enum : uint8_t { ZV_HAL_CMDQ_PRIO_LOW = 0, ZV_HAL_CMDQ_PRIO_HI = 1 } zv_hal_cmdq_priority_e;

/* Bits of the queue configuration register. */
#define ZV_HAL_CMDQ_CFG_CQEN (1u << 0)
#define ZV_HAL_CMDQ_CFG_CQPRI (1u << 1)
#define ZV_HAL_CMDQ_ENTRY_BYTES 8u

typedef struct {
    uint32_t cmdQSize;    /* entries of 8 bytes, at least 2 */
    uint32_t* pCmdQBuf;
    zv_hal_cmdq_priority_e priority;
} zv_hal_cmdq_cfg_t;

/* The queue registers of one interface and the masks of its status bits. */
typedef struct {
    uint32_t regCQCfg;
    uint32_t regCQAddr;
    uint32_t regCurIdx;
    uint32_t regEndIdx;
    uint32_t regCQPause;
    uint32_t regCQStat;
    uint32_t bitMaskCQPauseIdx;
    uint32_t bitMaskCQStatTIP;
    uint32_t bitMaskCQStatErr;
    uint32_t bitMaskCQStatPaused;
} zv_hal_cmdq_registers_t;

extern const zv_hal_cmdq_registers_t gZvHalCmdQReg[ZV_HAL_CMDQ_IF_MAX];

typedef struct {
    zv_hal_handle_prefix_t prefix;
    uint32_t cmdQBufStart;
    uint32_t cmdQBufEnd;   /* start + size in bytes */
    uint32_t cmdQHead;     /* oldest entry not yet executed */
    uint32_t cmdQTail;     /* end of the committed entries */
    uint32_t cmdQNextTail; /* end of the entries being written */
    uint32_t cmdQSize;     /* bytes: entries x 8 */
    uint32_t curIdx;       /* last index the hardware reached, extended to 32 bits */
    uint32_t endIdx;       /* index up to which the hardware may run */
    const zv_hal_cmdq_registers_t* pReg;
    uint32_t rawSeqStart;
} zv_hal_cmdq_t;

/* hwIf 9 or more -> 5; NULL cfg, buffer or handle pointer, fewer than 2
   entries, or a buffer that would wrap the address space -> 6; the
   interface's queue already initialised -> 7. */
uint32_t zv_hal_cmdq_init(zv_hal_cmdq_if_e hwIf, zv_hal_cmdq_cfg_t* cfg, void** handle);
/* Already enabled -> 0 and nothing changed. Entries outside DTCM are made
   visible to the hardware (data memory barrier) first. */
uint32_t zv_hal_cmdq_enable(void* handle);
uint32_t zv_hal_cmdq_disable(void* handle);
/* Not forced while entries remain (hardware index != endIdx) -> 3. */
uint32_t zv_hal_cmdq_term(void* handle, bool bForce);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_CMDQ_H */
