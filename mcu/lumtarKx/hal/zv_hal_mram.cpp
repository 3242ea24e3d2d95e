#include "zv_hal_mram.h"

#include "hw/memory.h"
#include "zv_hal_bootrom.h"
#include "cpu/irq_guard.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"

namespace {

constexpr uint32_t kProgram = 1u;

// The base test runs first so that the later subtraction cannot go below zero. Four words at the
// last 16 bytes pass, since the offset equals ZV_MRAM_SIZE - 16.
bool request_valid(const uint32_t* pui32Src, const uint32_t* pui32Dst, uint32_t ui32NumWords)
{
    uint32_t ui32Dst = (uint32_t)(uintptr_t)pui32Dst;
    if (pui32Src == nullptr || (ui32Dst & 0xFu) != 0u || (ui32NumWords & 3u) != 0u) {
        return false;
    }
    /* Inside the main array, computed so that no sum can wrap. */
    return ui32Dst >= ZV_MRAM_BASE && ui32NumWords <= ZV_MRAM_SIZE / 4u &&
           ui32Dst - ZV_MRAM_BASE <= ZV_MRAM_SIZE - ui32NumWords * 4u;
}

} // namespace

extern "C" {

uint32_t zv_hal_mram_main_program(uint32_t ui32ProgramKey, uint32_t* pui32Src, uint32_t* pui32Dst,
                                  uint32_t ui32NumWords)
{
    if (!request_valid(pui32Src, pui32Dst, ui32NumWords)) {
        return ZV_HAL_MRAM_INVALID_ARG;
    }
    zv::PrimaskGuard masked;
    uint32_t ui32Status = zv_hal_pwrctrl_rom_enable();
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        /* An unpowered ROM cannot be called. */
        return ui32Status;
    }
    int iRom = nv_program_main2(ui32ProgramKey, kProgram, (uint32_t)(uintptr_t)pui32Src,
                                ((uint32_t)(uintptr_t)pui32Dst - ZV_MRAM_BASE) / 4u, ui32NumWords);
    (void)zv_hal_pwrctrl_rom_disable();
    return iRom != 0 ? (ZV_HAL_MRAM_ROM_ERROR | (uint32_t)iRom) : (uint32_t)ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
