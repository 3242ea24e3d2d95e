/*
 * MRAM programming through the boot ROM's program routine.
 *
 * MRAM is read by address; it is written only by the boot ROM, which checks
 * the caller's program key (ZV_HAL_MRAM_PROGRAM_KEY of zv_hal_bootrom.h)
 * before it changes anything. The driver powers the ROM around the call and
 * keeps interrupts masked for its whole length.
 */
#ifndef ZV_HAL_MRAM_H
#define ZV_HAL_MRAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A destination outside the MRAM main array or not 16-byte aligned, a word
   count that is not a multiple of 4, or a NULL source. */
#define ZV_HAL_MRAM_INVALID_ARG 0x08000140u
/* ORed with the boot ROM's non-zero result. */
#define ZV_HAL_MRAM_ROM_ERROR 0x08000100u

/*
 * Programs ui32NumWords words from pui32Src to pui32Dst (an MRAM address).
 * 0 on success; ZV_HAL_MRAM_INVALID_ARG for a refused request, before the
 * ROM is powered; the ROM power-up's time-out (4) without calling the ROM;
 * ZV_HAL_MRAM_ROM_ERROR | r for a ROM result r other than 0.
 */
uint32_t zv_hal_mram_main_program(uint32_t ui32ProgramKey, uint32_t* pui32Src, uint32_t* pui32Dst,
                                  uint32_t ui32NumWords);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_MRAM_H */
