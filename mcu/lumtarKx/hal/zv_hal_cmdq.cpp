/*
 * Binds a caller's buffer to the queue engine of one IOM or MSPI interface and switches that
 * engine on and off. Each interface has one static state record, whose address is the handle. Init
 * fills the record and points it at a row of register addresses and masks, through which the same
 * code drives both kinds of controller. Later calls check the handle first, and term clears the
 * mark that makes a second init fail.
 */
#include "zv_hal_cmdq.h"

#include "cpu/cpu.h"
#include "hw/memory.h"
#include "hw/reg.h"
#include "zv_hal_interrupt.h"

namespace {

constexpr uint32_t kIomBase = 0x40050000u, kMspiBase = 0x40060000u, kStride = 0x1000u;
constexpr uint32_t kHwIndexMask = 0xFFu;
constexpr uint32_t kIndexSpan = 0x100u;

// The values are positional and must follow the field order of zv_hal_cmdq_registers_t. For n = 2
// the base is 0x40052000 and the configuration register 0x40052228.
constexpr zv_hal_cmdq_registers_t iom_row(uint32_t n)
{
    uint32_t b = kIomBase + n * kStride;
    return {b + 0x228u, b + 0x22Cu, b + 0x240u, b + 0x244u, b + 0x23Cu, b + 0x230u, 0x8000u, 0x1u, 0x4u, 0x2u};
}

// Same field order as iom_row, but other offsets and other pause and paused masks, so code must
// take the masks from the row.
constexpr zv_hal_cmdq_registers_t mspi_row(uint32_t n)
{
    uint32_t b = kMspiBase + n * kStride;
    return {b + 0x2A0u, b + 0x2A8u, b + 0x2C0u, b + 0x2C4u, b + 0x2B8u, b + 0x2ACu, 0x4000u, 0x1u, 0x4u, 0x8u};
}

zv_hal_cmdq_t gZvHalCmdq[ZV_HAL_CMDQ_IF_MAX] = {};

bool valid(void* handle) { return zv_hal_handle_valid(handle, ZV_HAL_MAGIC_CMDQ); }
zv_hal_cmdq_t* state_of(void* handle) { return static_cast<zv_hal_cmdq_t*>(handle); }

} // namespace

extern "C" {

// Indexed by zv_hal_cmdq_if_e, so the rows must keep its order: MSPI0 is 6 and follows the six IOM
// rows.
const zv_hal_cmdq_registers_t gZvHalCmdQReg[ZV_HAL_CMDQ_IF_MAX] = {
    iom_row(0u), iom_row(1u), iom_row(2u), iom_row(3u), iom_row(4u), iom_row(5u),
    mspi_row(0u), mspi_row(1u), mspi_row(2u),
};

uint32_t zv_hal_cmdq_init(zv_hal_cmdq_if_e hwIf, zv_hal_cmdq_cfg_t* cfg, void** handle)
{
    if (hwIf >= ZV_HAL_CMDQ_IF_MAX) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    if (cfg == nullptr || cfg->pCmdQBuf == nullptr || handle == nullptr || cfg->cmdQSize < 2u) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Start = (uint32_t)(uintptr_t)cfg->pCmdQBuf;
    /* A size whose byte count or end address wraps would make every later
       bound check meaningless. */
    if (cfg->cmdQSize > (0xFFFFFFFFu - ui32Start) / ZV_HAL_CMDQ_ENTRY_BYTES) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    zv_hal_cmdq_t* q = &gZvHalCmdq[hwIf];
    // Tested before any field is written, so a queue already in use is not disturbed.
    if (q->prefix.s.bInit) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    q->cmdQSize = cfg->cmdQSize * ZV_HAL_CMDQ_ENTRY_BYTES;
    q->cmdQBufStart = ui32Start;
    // The end is exclusive: 16 entries from 0x20000000 take 128 bytes and end at 0x20000080.
    q->cmdQBufEnd = ui32Start + q->cmdQSize;
    q->cmdQHead = ui32Start;
    q->cmdQTail = ui32Start;
    q->cmdQNextTail = ui32Start;
    q->rawSeqStart = 0u;
    q->prefix.u32 = (q->prefix.u32 & ~(ZV_HAL_HANDLE_PREFIX_MAGIC_MASK | ZV_HAL_HANDLE_PREFIX_INIT_BIT |
                                       ZV_HAL_HANDLE_PREFIX_ENABLE_BIT)) |
                    ZV_HAL_HANDLE_PREFIX_INIT_BIT | ZV_HAL_MAGIC_CMDQ;
    q->pReg = &gZvHalCmdQReg[hwIf];

    // Software and hardware indices start equal, which term reads as nothing left to run.
    q->curIdx = 0u;
    q->endIdx = 0u;
    hw_reg_write32(q->pReg->regCurIdx, 0u);
    hw_reg_write32(q->pReg->regEndIdx, 0u);
    hw_reg_set32(q->pReg->regCQPause, q->pReg->bitMaskCQPauseIdx);
    hw_reg_write32(q->pReg->regCQAddr, ui32Start);
    // Writes the whole register, which leaves the queue disabled; enable and disable later change
    // only the run bit and so keep this priority.
    hw_reg_write32(q->pReg->regCQCfg, cfg->priority == ZV_HAL_CMDQ_PRIO_HI ? ZV_HAL_CMDQ_CFG_CQPRI : 0u);
    *handle = q;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_cmdq_enable(void* handle)
{
    if (!valid(handle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_cmdq_t* q = state_of(handle);
    if (q->prefix.s.bEnable) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    /* Entries in DTCM reach the queue engine directly; anywhere else the
       CPU's writes must be complete before the engine may fetch them. */
    bool bInDtcm = q->cmdQBufStart >= zv_mem_dtcm_begin() && q->cmdQBufEnd <= zv_mem_dtcm_end();
    if (!bInDtcm) {
        __DMB();
    }
    // Must follow the barrier, since the engine may fetch entries once this bit is set.
    hw_reg_set32(q->pReg->regCQCfg, ZV_HAL_CMDQ_CFG_CQEN);
    q->prefix.s.bEnable = 1u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_cmdq_disable(void* handle)
{
    if (!valid(handle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_cmdq_t* q = state_of(handle);
    if (q->prefix.s.bEnable) {
        hw_reg_clear32(q->pReg->regCQCfg, ZV_HAL_CMDQ_CFG_CQEN);
        q->prefix.s.bEnable = 0u;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_cmdq_term(void* handle, bool bForce)
{
    if (!valid(handle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_cmdq_t* q = state_of(handle);
    uint32_t ui32Primask = zv_hal_interrupt_master_disable();
    /* The hardware index has eight bits: place it in the window of the
       software end index, one lap back when it would lie past the end. */
    uint32_t ui32Cur = (q->endIdx & ~kHwIndexMask) | (hw_reg_read32(q->pReg->regCurIdx) & kHwIndexMask);
    // With endIdx 0x105, a hardware value of 0x03 gives 0x103; 0xFE gives 0x1FE, past the end, and
    // becomes 0xFE. This holds while the hardware is less than 256 entries behind.
    if (ui32Cur > q->endIdx) {
        ui32Cur -= kIndexSpan;
    }
    q->curIdx = ui32Cur;
    q->cmdQHead = hw_reg_read32(q->pReg->regCQAddr);
    zv_hal_interrupt_master_set(ui32Primask);
    // A refusal has already refreshed curIdx and cmdQHead but leaves the registers and the state
    // bits alone. With bForce the remaining entries are abandoned.
    if (!bForce && q->curIdx != q->endIdx) {
        return ZV_HAL_STATUS_IN_USE;
    }
    q->prefix.s.bInit = 0u;
    q->prefix.s.bEnable = 0u;
    hw_reg_clear32(q->pReg->regCQCfg, ZV_HAL_CMDQ_CFG_CQEN);
    hw_reg_clear32(q->pReg->regCQPause, q->pReg->bitMaskCQPauseIdx);
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
