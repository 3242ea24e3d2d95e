/*
 * The split virtqueue ring in the public virtio layout, little-endian, shared
 * by both cores: the descriptor table (16 bytes per descriptor), the
 * available ring (flags, index, N entries, used event) and, at the next
 * multiple of the alignment, the used ring (flags, index, N elements of
 * {id, len}, avail event).
 */
#ifndef OPENAMP_VIRTIO_RING_H
#define OPENAMP_VIRTIO_RING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The buffer continues in the descriptor named by next. */
#define VRING_DESC_F_NEXT 1u
/* The device writes the buffer (a receive buffer of the driver). */
#define VRING_DESC_F_WRITE 2u

struct vring_desc {
    uint64_t addr; /* physical address of the buffer */
    uint32_t len;  /* its length in bytes */
    uint16_t flags;
    uint16_t next;
};

struct vring_avail {
    uint16_t flags;
    uint16_t idx; /* where the driver puts the next entry, free-running */
    uint16_t ring[];
};

struct vring_used_elem {
    uint32_t id;  /* head descriptor of the buffer used */
    uint32_t len; /* bytes the device wrote into it */
};

struct vring_used {
    uint16_t flags;
    uint16_t idx; /* where the device puts the next element, free-running */
    struct vring_used_elem ring[];
};

struct vring {
    unsigned int num;
    struct vring_desc* desc;
    struct vring_avail* avail;
    struct vring_used* used;
};

/* Bytes of a ring of num descriptors with the used ring aligned to align (a
   power of two). */
static inline size_t vring_size(unsigned int num, unsigned long align)
{
    size_t size = num * sizeof(struct vring_desc) + sizeof(uint16_t) * (3 + num);
    size = (size + align - 1) & ~(align - 1);
    return size + sizeof(uint16_t) * 3 + num * sizeof(struct vring_used_elem);
}

static inline void vring_init(struct vring* vr, unsigned int num, uint8_t* p, unsigned long align)
{
    vr->num = num;
    vr->desc = (struct vring_desc*)(void*)p;
    vr->avail = (struct vring_avail*)(void*)(p + num * sizeof(struct vring_desc));
    uintptr_t used = (uintptr_t)&vr->avail->ring[num] + sizeof(uint16_t);
    vr->used = (struct vring_used*)((used + align - 1) & ~(uintptr_t)(align - 1));
}

#ifdef __cplusplus
}
#endif

#endif /* OPENAMP_VIRTIO_RING_H */
