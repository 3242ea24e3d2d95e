/*
 * Start and end of the shared-memory layer, and the machine hooks a system
 * supplies (port/lumtarRqx for this chip).
 *
 * metal_init counts its callers: the first sets the log handler and level,
 * later ones only count; metal_finish undoes one metal_init.
 */
#ifndef METAL_SYS_H
#define METAL_SYS_H

#include <stddef.h>

#include "metal/io.h"
#include "metal/log.h"

#ifdef __cplusplus
extern "C" {
#endif

struct metal_init_params {
    metal_log_handler log_handler;
    enum metal_log_level log_level;
};

#define METAL_INIT_DEFAULTS {metal_default_log_handler, METAL_LOG_INFO}

/* 0; -EINVAL (-22) for a NULL params. */
int metal_init(const struct metal_init_params* params);
void metal_finish(void);

/* ---- machine hooks ------------------------------------------------------------- */
/* Data-cache clean of [addr, addr + len). */
void metal_machine_cache_flush(void* addr, unsigned int len);
/* Data-cache invalidate of [addr, addr + len), without a clean. */
void metal_machine_cache_invalidate(void* addr, unsigned int len);
/* Maps physical pa of size bytes at virtual va; returns the virtual address. */
void* metal_machine_io_mem_map(void* va, metal_phys_addr_t pa, size_t size, unsigned int flags);

#ifdef __cplusplus
}
#endif

#endif /* METAL_SYS_H */
