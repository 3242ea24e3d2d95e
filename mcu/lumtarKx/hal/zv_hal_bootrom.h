/*
 * The boot ROM's non-volatile memory program routine.
 *
 * The routine lives in the boot ROM at a fixed address; nv_program_main2
 * calls it with its five arguments unchanged and returns its result (0 =
 * success). The ROM must be powered while it runs (the MRAM driver does that
 * around the call) and leaves interrupts as it found them.
 */
#ifndef ZV_HAL_BOOTROM_H
#define ZV_HAL_BOOTROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Thumb entry of the routine (code at 0x0200FF20). */
#define ZV_HAL_BOOTROM_NV_PROGRAM_MAIN2 0x0200FF21u

/*
 * The 32-bit write-guard value the ROM checks before it changes MRAM. It is a
 * constant of the HAL interface, not a secret, but it guards the memory: no
 * code prints or logs it.
 */
#define ZV_HAL_MRAM_PROGRAM_KEY 0x6C3A0F95u

/*
 * value: the program key; Program_nWipe: 1 to program; Addr_WipeData: the
 * source address when programming; WordOffset: the destination as a word
 * offset from the start of MRAM (0x00400000); NumberOfWords: the length in
 * 32-bit words.
 */
int nv_program_main2(uint32_t value, uint32_t Program_nWipe, uint32_t Addr_WipeData, uint32_t WordOffset,
                     uint32_t NumberOfWords);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_BOOTROM_H */
