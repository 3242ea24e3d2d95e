/*
 * One split virtqueue: the shared ring (virtio_ring.h) and this side's
 * private state of it.
 *
 * Every descriptor stays bound to one buffer for the life of the queue; this
 * side keeps the buffer's address, length and state privately (the shared
 * descriptor table is rewritten from that copy before each hand-over), so
 * nothing the other core writes can redirect a buffer. On the driver side
 * (host) the used ring is checked before use: an element naming a
 * descriptor outside the table, or one this side did not hand over, or a
 * length beyond the buffer, is logged and skipped; on the device side
 * (remote) an available entry outside the table or a buffer outside the I/O
 * region likewise.
 *
 * The queue's memory is supplied by the caller: VIRTQUEUE_BYTES(num) bytes,
 * which is (num + 7) x 8.
 */
#ifndef OPENAMP_VIRTQUEUE_H
#define OPENAMP_VIRTQUEUE_H

#include <stdbool.h>
#include <stdint.h>

#include "metal/io.h"
#include "openamp/virtio.h"
#include "openamp/virtio_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

/* States of a descriptor as this side sees it. */
enum vq_desc_state {
    VQ_DESC_UNBOUND = 0, /* no buffer yet (driver side) */
    VQ_DESC_FREE = 1,    /* bound, owned by this side, unused */
    VQ_DESC_OUT = 2,     /* owned by this side, lent to a user (being filled or being read) */
    VQ_DESC_HELD = 3,    /* received and held by a user past its callback */
    VQ_DESC_SHARED = 4   /* handed to the other side */
};

struct vq_desc_extra {
    void* cookie;    /* the buffer */
    uint16_t len;    /* its capacity in bytes */
    uint8_t state;   /* enum vq_desc_state */
    uint8_t pad;
};

struct virtqueue {
    struct virtio_device* vq_dev;
    const char* vq_name;
    uint16_t vq_queue_index;
    uint16_t vq_nentries;
    void (*callback)(struct virtqueue* vq);
    void (*notify)(struct virtqueue* vq);
    struct vring vq_ring;
    struct metal_io_region* io;
    uint16_t vq_next_idx; /* driver: next used element to read; device: next available entry */
    uint16_t vq_put_idx;  /* driver: next available entry to write; device: next used element */
    uint16_t vq_bound;    /* driver: descriptors bound to a buffer so far */
    uint16_t pad;
    struct vq_desc_extra vq_descx[];
};

/* Results of the checked ring reads besides a descriptor index. */
#define VQ_NONE (-1)        /* nothing new in the ring */
#define VQ_BAD_ELEMENT (-2) /* names a descriptor outside the table, or one not expected back */
#define VQ_BAD_BUFFER (-3)  /* an available buffer outside the I/O region: given back unused */

/* The queue's own state takes at most 7 x 8 bytes, one descriptor's 8. */
#define VIRTQUEUE_BYTES(num) (((size_t)(num) + 7u) * 8u)

/*
 * Sets up vq (cleared VIRTQUEUE_BYTES(ring->num_descs) bytes) over the ring
 * at ring->vaddr. The driver side also clears the shared ring. 0, or
 * RPMSG_ERR_PARAM for a descriptor count that is 0 or not a power of two.
 */
int virtqueue_create(struct virtio_device* vdev, unsigned int id, const char* name, struct vring_alloc_info* ring,
                     void (*callback)(struct virtqueue* vq), void (*notify)(struct virtqueue* vq),
                     struct metal_io_region* io, struct virtqueue* vq);

/* ---- driver side (host) ------------------------------------------------------------ */
/* Binds the next unbound descriptor to buf of len bytes, state FREE; its
   index, or -1 when all are bound. */
int virtqueue_bind_buffer(struct virtqueue* vq, void* buf, uint16_t len);
/* Hands descriptor idx (bound, not SHARED) to the device with len bytes
   valid (device_writes: a receive buffer, all of it writable). */
void virtqueue_add_buffer(struct virtqueue* vq, uint16_t idx, uint32_t len, bool device_writes);
/* The next used element the device gave back, checked: its descriptor (now
   OUT) and the length the device used; VQ_NONE when none; VQ_BAD_ELEMENT
   (the element is skipped, *len holds the id it named). */
int virtqueue_get_buffer(struct virtqueue* vq, uint32_t* len);

/* ---- device side (remote) ------------------------------------------------------------ */
/* The next available entry, checked: its descriptor (now OUT, its buffer and
   length recorded); VQ_NONE when none; VQ_BAD_ELEMENT or VQ_BAD_BUFFER for
   an entry skipped. */
int virtqueue_get_available_buffer(struct virtqueue* vq);
/* Gives descriptor idx back to the driver with len bytes used. */
void virtqueue_add_consumed_buffer(struct virtqueue* vq, uint16_t idx, uint32_t len);

/* ---- both sides ---------------------------------------------------------------------- */
/* The descriptor whose buffer is buf in the given state, or VQ_NONE. */
int virtqueue_find_buffer(struct virtqueue* vq, const void* buf, uint8_t state);
/* Makes the ring changes visible, then notifies the other side. */
void virtqueue_kick(struct virtqueue* vq);
/* The other side notified: runs the queue's callback. */
void virtqueue_notification(struct virtqueue* vq);

#ifdef __cplusplus
}
#endif

#endif /* OPENAMP_VIRTQUEUE_H */
