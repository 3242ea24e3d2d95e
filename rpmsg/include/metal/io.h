/*
 * I/O regions: a block of memory seen at a virtual address, with the
 * physical address of each of its pages (all ones as the page shift: one
 * page). Accesses go to plain memory; no access operations are supported.
 * The addresses the two cores exchange in the rings are physical; the
 * conversions refuse what lies outside the region.
 */
#ifndef METAL_IO_H
#define METAL_IO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t metal_phys_addr_t;

#define METAL_BAD_PHYS ((metal_phys_addr_t)-1)
#define METAL_BAD_OFFSET ((unsigned long)-1)

/* Access operations of a region; only NULL (plain memory) is accepted. */
struct metal_io_ops;

struct metal_io_region {
    void* virt;
    const metal_phys_addr_t* physmap;
    size_t size;
    unsigned long page_shift;
    metal_phys_addr_t page_mask;
    unsigned int mem_flags;
};

void metal_io_init(struct metal_io_region* io, void* virt, const metal_phys_addr_t* physmap, size_t size,
                   unsigned int page_shift, unsigned int mem_flags, const struct metal_io_ops* ops);

/* The virtual address at offset, or NULL outside the region. */
void* metal_io_virt(struct metal_io_region* io, unsigned long offset);
/* The offset of virt, or METAL_BAD_OFFSET outside the region. */
unsigned long metal_io_virt_to_offset(struct metal_io_region* io, void* virt);
/* The physical address at offset, or METAL_BAD_PHYS outside the region. */
metal_phys_addr_t metal_io_phys(struct metal_io_region* io, unsigned long offset);
/* The offset of phys, or METAL_BAD_OFFSET outside the region. */
unsigned long metal_io_phys_to_offset(struct metal_io_region* io, metal_phys_addr_t phys);

static inline void* metal_io_phys_to_virt(struct metal_io_region* io, metal_phys_addr_t phys)
{
    return metal_io_virt(io, metal_io_phys_to_offset(io, phys));
}

static inline metal_phys_addr_t metal_io_virt_to_phys(struct metal_io_region* io, void* virt)
{
    return metal_io_phys(io, metal_io_virt_to_offset(io, virt));
}

#ifdef __cplusplus
}
#endif

#endif /* METAL_IO_H */
