/*
 * Instruction and data caches of the Cortex-M55 (32-byte lines).
 *
 * DMA buffer owners clean a range before a device reads it and invalidate it
 * after a device wrote it. A range covers every line it overlaps, partial
 * lines at either end included. Invalidating a range cleans its partial end
 * lines first: the bytes outside the range that share those lines may be
 * dirty and belong to someone else.
 */
#ifndef ZV_HAL_CACHECTRL_H
#define ZV_HAL_CACHECTRL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Core power-mode control; RLP (bits 9:8) not 0 powers the cache RAMs off in low power. */
#define ZV_HAL_CACHECTRL_CPDLPSTATE 0xE001E300u
#define ZV_HAL_CACHECTRL_CPDLPSTATE_RLP_Msk (0x3u << 8)
/* Prefetch control. */
#define ZV_HAL_CACHECTRL_PFCR 0xE001E004u

typedef struct {
    uint32_t ui32StartAddr;
    uint32_t ui32Size; /* bytes; compared as signed: 0 or less is nothing to do */
} zv_hal_cachectrl_range_t;

typedef struct {
    uint8_t ui8MaxOutTransactions;
    uint8_t ui8MaxLookAhead;
    uint8_t ui8MinLookAhead;
} zv_hal_cachectrl_prefetch_t;

extern const zv_hal_cachectrl_prefetch_t g_PrefetchConfig; /* {6, 6, 4} */

/* 1 when the cache RAMs are set to power off in low power; 0 when already on. */
uint32_t zv_hal_cachectrl_icache_enable(void);

/* Programs the prefetcher, switches the cache on (invalidated first) when
   off, then cleans it all when bClean. 1 under the same power condition. */
uint32_t zv_hal_cachectrl_dcache_enable(bool bClean);

/* Invalidates (cleans first when bClean) the range's lines, or the whole cache
   with pRange NULL. Barriers only while the cache is off. Always 0. */
uint32_t zv_hal_cachectrl_dcache_invalidate(zv_hal_cachectrl_range_t* pRange, bool bClean);

/* Cleans the range's lines, or the whole cache with pRange NULL. Always 0. */
uint32_t zv_hal_cachectrl_dcache_clean(zv_hal_cachectrl_range_t* pRange);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_CACHECTRL_H */
