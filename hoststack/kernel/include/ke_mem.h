/*
 * Host stack heaps. Three heaps of fixed size (set per image): KE_MEM_ENV
 * for the stack's own state, KE_MEM_KE_MSG for buffers (co_buf), commands
 * and short-lived objects, KE_MEM_PROFILE for the application's components,
 * which allocate their state once and lose it with
 * app_rwip_profile_heap_reset at a radio recovery.
 *
 * ke_malloc_user never fails loudly: it returns NULL when the heap has no
 * block that large (the memory is not zeroed). ke_free of a pointer that no
 * heap handed out, or of a block already free, stops the system with a fatal
 * assertion. Every call masks interrupts for the list walk, so buffers may be
 * allocated and released from any task (interrupt handlers only release).
 */
#ifndef KE_MEM_H
#define KE_MEM_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum ke_mem_heap {
    KE_MEM_ENV = 0,
    KE_MEM_KE_MSG = 1,
    KE_MEM_PROFILE = 2,
    KE_MEM_BLOCK_MAX = 3
};

/* Formats every heap (all earlier allocations are forgotten). Called by
   rwip_init. */
void ke_mem_init(void);

/* size bytes (rounded up to 8) from heap type; NULL when exhausted, when
   size is 0 or the heap type is unknown. */
void* ke_malloc_user(uint32_t size, uint8_t type);
void ke_free(void* mem);

/* Whether mem lies in heap type (allocated or not). */
bool ke_is_in_heap(uint8_t type, const void* mem);
/* Bytes held by allocated blocks of heap type, block headers included. */
uint32_t ke_mem_used(uint8_t type);
/* The most ke_mem_used(type) has been since reset (the high-water mark); a
   new ke_mem_init or a profile heap reset keeps it. */
uint32_t ke_mem_max_used(uint8_t type);
/* The heap's size in bytes. */
uint32_t ke_mem_size(uint8_t type);

/* Empties the profile heap: every block of KE_MEM_PROFILE is free again. */
void app_rwip_profile_heap_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* KE_MEM_H */
