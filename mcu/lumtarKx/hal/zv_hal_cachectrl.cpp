#include "zv_hal_cachectrl.h"

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_status.h"

extern "C" const zv_hal_cachectrl_prefetch_t g_PrefetchConfig = {6u, 6u, 4u};

namespace {

constexpr uint32_t kLine = ZV_CPU_DCACHE_LINE;

bool ram_powers_off(void)
{
    return (hw_reg_read32(ZV_HAL_CACHECTRL_CPDLPSTATE) & ZV_HAL_CACHECTRL_CPDLPSTATE_RLP_Msk) != 0u;
}

bool dcache_on(void) { return (SCB->CCR & SCB_CCR_DC_Msk) != 0u; }

enum class LineOp { Invalidate, Clean, CleanInvalidate };

void line_op(LineOp eOp, uint32_t ui32Line)
{
    switch (eOp) {
    case LineOp::Invalidate:
        SCB->DCIMVAC = ui32Line;
        break;
    case LineOp::Clean:
        SCB->DCCMVAC = ui32Line;
        break;
    case LineOp::CleanInvalidate:
        SCB->DCCIMVAC = ui32Line;
        break;
    }
}

/*
 * One operation per line from the start address's line on: the size is
 * extended by the start's offset in its line, so partial lines at both ends
 * are covered. With bKeepEnds a partial first or last line is cleaned and
 * invalidated rather than only invalidated, so bytes of it outside the range
 * are written back, not lost.
 */
void range_op(const zv_hal_cachectrl_range_t* pRange, LineOp eOp, bool bKeepEnds)
{
    uint32_t ui32Start = pRange->ui32StartAddr;
    uint32_t ui32End = ui32Start + pRange->ui32Size;
    uint32_t ui32Line = ui32Start & ~(kLine - 1u);
    uint32_t ui32LastLine = (ui32End - 1u) & ~(kLine - 1u);
    int32_t i32Left = (int32_t)pRange->ui32Size + (int32_t)(ui32Start & (kLine - 1u));
    do {
        bool bPartial = (ui32Line == (ui32Start & ~(kLine - 1u)) && (ui32Start & (kLine - 1u)) != 0u) ||
                        (ui32Line == ui32LastLine && (ui32End & (kLine - 1u)) != 0u);
        line_op(bKeepEnds && bPartial ? LineOp::CleanInvalidate : eOp, ui32Line);
        ui32Line += kLine;
        i32Left -= (int32_t)kLine;
    } while (i32Left > 0);
    __DSB();
    __ISB();
}

/* With the cache off only the barriers run; a range of no positive size is
   nothing to do; no range is the whole cache by set and way. */
void maintain(const zv_hal_cachectrl_range_t* pRange, LineOp eOp, bool bKeepEnds, void (*pfnWhole)(void))
{
    if (!dcache_on()) {
        __DSB();
        __ISB();
        return;
    }
    if (pRange == nullptr) {
        pfnWhole();
    } else if ((int32_t)pRange->ui32Size > 0) {
        range_op(pRange, eOp, bKeepEnds);
    }
}

} // namespace

extern "C" {

uint32_t zv_hal_cachectrl_icache_enable(void)
{
    if (ram_powers_off()) {
        return ZV_HAL_STATUS_FAIL;
    }
    SCB_EnableICache();
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_cachectrl_dcache_enable(bool bClean)
{
    if (ram_powers_off()) {
        return ZV_HAL_STATUS_FAIL;
    }
    hw_reg_write32(ZV_HAL_CACHECTRL_PFCR, ((uint32_t)(g_PrefetchConfig.ui8MaxOutTransactions & 7u) << 7) |
                                              ((uint32_t)(g_PrefetchConfig.ui8MaxLookAhead & 7u) << 4) |
                                              ((uint32_t)(g_PrefetchConfig.ui8MinLookAhead & 7u) << 1) | 1u);
    SCB_EnableDCache();
    if (bClean) {
        SCB_CleanDCache();
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_cachectrl_dcache_invalidate(zv_hal_cachectrl_range_t* pRange, bool bClean)
{
    if (bClean) {
        maintain(pRange, LineOp::CleanInvalidate, false, SCB_CleanInvalidateDCache);
    } else {
        maintain(pRange, LineOp::Invalidate, true, SCB_InvalidateDCache);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_cachectrl_dcache_clean(zv_hal_cachectrl_range_t* pRange)
{
    maintain(pRange, LineOp::Clean, false, SCB_CleanDCache);
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
