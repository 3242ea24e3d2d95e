// Machine hooks of the shared-memory layer for this chip: data-cache
// maintenance through the cache driver, and I/O memory that is used where it
// is (no address translation on the application core).
#include "metal/sys.h"
#include "zv_hal_cachectrl.h"

extern "C" {

void metal_machine_cache_flush(void* addr, unsigned int len)
{
    zv_hal_cachectrl_range_t sRange = {(uint32_t)(uintptr_t)addr, len};
    (void)zv_hal_cachectrl_dcache_clean(&sRange);
}

void metal_machine_cache_invalidate(void* addr, unsigned int len)
{
    zv_hal_cachectrl_range_t sRange = {(uint32_t)(uintptr_t)addr, len};
    (void)zv_hal_cachectrl_dcache_invalidate(&sRange, false);
}

void* metal_machine_io_mem_map(void* va, metal_phys_addr_t pa, size_t size, unsigned int flags)
{
    (void)pa;
    (void)size;
    (void)flags;
    return va;
}

}  // extern "C"
