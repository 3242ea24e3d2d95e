/* Bounds of the sections that stand for DTCM and the shared SRAM in the sim
 * build. One anchor object in each makes sure the sections, and with them the
 * linker's __start_/__stop_ symbols, always exist. */
#include <stdint.h>

#include "hw/memory.h"

extern char __start_zv_dtcm[];
extern char __stop_zv_dtcm[];
extern char __start_zv_shared[];
extern char __stop_zv_shared[];

static uint32_t zv_dtcm_anchor ZV_DTCM_DATA;
static uint32_t zv_shared_anchor ZV_SHARED_DATA;

uintptr_t zv_mem_dtcm_begin(void) { (void)zv_dtcm_anchor; return (uintptr_t)__start_zv_dtcm; }
uintptr_t zv_mem_dtcm_end(void) { return (uintptr_t)__stop_zv_dtcm; }
uintptr_t zv_mem_shared_begin(void) { (void)zv_shared_anchor; return (uintptr_t)__start_zv_shared; }
uintptr_t zv_mem_shared_end(void) { return (uintptr_t)__stop_zv_shared; }
