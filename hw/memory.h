/*
 * Board memory map as firmware sees it.
 *
 * MRAM is at its real address in both builds (the sim maps host memory at
 * 0x00400000). DTCM and the shared SRAM section are placed by the target linker
 * script; in the sim build they are ordinary host memory gathered into the
 * sections zv_dtcm and zv_shared, whose bounds the linker provides, so range
 * checks ("does this frame lie in DTCM or shared SRAM") compare against the
 * same symbols in both builds.
 */
#ifndef HW_MEMORY_H
#define HW_MEMORY_H

#include <stdint.h>

#define ZV_MRAM_BASE 0x00400000u
#define ZV_MRAM_SIZE 0x00200000u

#if defined(ZV_TARGET)
/* On the device the initialised and the zero-initialised data both lie in
   DTCM (from 0x20000020), so an object placed in DTCM keeps its ordinary
   section: a zero-initialised one (the scheduler heap) stays in .bss and
   costs no bytes of the load image, where a section of its own would be
   stored as zeros in the image and copied at reset. */
#define ZV_DTCM_DATA
#define ZV_SHARED_DATA __attribute__((section(".shared")))
#define ZV_DTCM_BASE 0x20000000u
#define ZV_DTCM_SIZE 0x00040000u
#define ZV_SSRAM_BASE 0x20080000u
#define ZV_SSRAM_SIZE 0x00180000u
static inline uintptr_t zv_mem_dtcm_begin(void) { return ZV_DTCM_BASE; }
static inline uintptr_t zv_mem_dtcm_end(void) { return ZV_DTCM_BASE + ZV_DTCM_SIZE; }
static inline uintptr_t zv_mem_shared_begin(void) { return ZV_SSRAM_BASE; }
static inline uintptr_t zv_mem_shared_end(void) { return ZV_SSRAM_BASE + ZV_SSRAM_SIZE; }
#else
#define ZV_DTCM_DATA __attribute__((section("zv_dtcm"), used))
#define ZV_SHARED_DATA __attribute__((section("zv_shared"), used))
#ifdef __cplusplus
extern "C" {
#endif
/* Bounds of the sections, defined by the linker (see sim/src/memory_sections.c). */
uintptr_t zv_mem_dtcm_begin(void);
uintptr_t zv_mem_dtcm_end(void);
uintptr_t zv_mem_shared_begin(void);
uintptr_t zv_mem_shared_end(void);
#ifdef __cplusplus
}
#endif
#endif

/* True when [addr, addr + size) lies wholly inside DTCM or the shared SRAM. */
static inline int zv_mem_in_ram(uintptr_t addr, uint32_t size)
{
    uintptr_t end = addr + size;
    if (end < addr) {
        return 0;
    }
    return (addr >= zv_mem_dtcm_begin() && end <= zv_mem_dtcm_end()) ||
           (addr >= zv_mem_shared_begin() && end <= zv_mem_shared_end());
}

#endif /* HW_MEMORY_H */
