/* Data-cache maintenance of a range, through the machine hooks. */
#ifndef METAL_CACHE_H
#define METAL_CACHE_H

#include "metal/sys.h"

#ifdef __cplusplus
extern "C" {
#endif

static inline void metal_cache_flush(void* addr, unsigned int len) { metal_machine_cache_flush(addr, len); }
static inline void metal_cache_invalidate(void* addr, unsigned int len) { metal_machine_cache_invalidate(addr, len); }

#ifdef __cplusplus
}
#endif

#endif /* METAL_CACHE_H */
