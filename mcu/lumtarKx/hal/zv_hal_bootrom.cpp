/*
 * Forwards a program request to the boot ROM routine on the target, or to a simulated one in other
 * builds, with the same arguments and result.
 */
#include "zv_hal_bootrom.h"

#include "cpu/cpu.h"

extern "C" {

int nv_program_main2(uint32_t value, uint32_t Program_nWipe, uint32_t Addr_WipeData, uint32_t WordOffset,
                     uint32_t NumberOfWords)
{
#if defined(ZV_TARGET)
    typedef int (*rom_program_fn)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    // The address is odd because bit 0 selects Thumb state on the indirect call.
    rom_program_fn pfnRom = (rom_program_fn)ZV_HAL_BOOTROM_NV_PROGRAM_MAIN2;
    return pfnRom(value, Program_nWipe, Addr_WipeData, WordOffset, NumberOfWords);
#else
    return sim_bootrom_nv_program_main2(value, Program_nWipe, Addr_WipeData, WordOffset, NumberOfWords);
#endif
}

} // extern "C"
