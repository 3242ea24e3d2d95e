// One split virtqueue over the shared ring. Callers serialise access (the
// rpmsg layer's lock); nothing here logs, so it may run under that lock.
#include "openamp/virtqueue.h"

#include <string.h>

#include "cpu/cpu.h"
#include "openamp/rpmsg.h"

// Runs either side of one split virtqueue: the driver publishes in the available ring and collects
// from the used ring, the device does the reverse. The private records in vq_descx hold each
// buffer's address, length and state, and entries from the other core are checked before they
// change a record. Handing a buffer over makes it SHARED, taking it back makes it OUT. vq_put_idx
// counts entries published and vq_next_idx entries consumed; both run on past the ring size and
// are masked to pick a slot.
static_assert(sizeof(struct vq_desc_extra) == 8, "one descriptor's private state is 8 bytes");
static_assert(sizeof(struct virtqueue) <= 7 * 8, "the queue's own state fits the 7 words allowed for it");

namespace {

// The ring lies in memory the other core writes: every access is volatile,
// and index updates are ordered after the entries they publish.
template <typename T>
T shared_read(const T* p)
{
    return *(const volatile T*)p;
}

template <typename T>
void shared_write(T* p, T v)
{
    *(volatile T*)p = v;
}

bool is_power_of_two(unsigned int n)
{
    // Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
    // Zero is excluded separately.
    return n != 0 && (n & (n - 1)) == 0;
}

uint16_t slot(const struct virtqueue* vq, uint16_t idx)
{
    // Needs a power-of-two ring size, which virtqueue_create enforces. In a ring of 8, index 9
    // gives slot 1, and the wrap from 65535 to 0 goes from slot 7 to slot 0 without a jump.
    return (uint16_t)(idx & (vq->vq_nentries - 1u));
}

}  // namespace

extern "C" {

int virtqueue_create(struct virtio_device* vdev, unsigned int id, const char* name, struct vring_alloc_info* ring,
                     void (*callback)(struct virtqueue* vq), void (*notify)(struct virtqueue* vq),
                     struct metal_io_region* io, struct virtqueue* vq)
{
    if (vq == nullptr || ring == nullptr || ring->vaddr == nullptr || !is_power_of_two(ring->num_descs) ||
        !is_power_of_two(ring->align)) {
        return RPMSG_ERR_PARAM;
    }
    // The caller's storage must hold VIRTQUEUE_BYTES(num_descs), room for the descriptor records
    // as well as the queue itself.
    memset(vq, 0, VIRTQUEUE_BYTES(ring->num_descs));
    vq->vq_dev = vdev;
    vq->vq_name = name;
    vq->vq_queue_index = (uint16_t)id;
    vq->vq_nentries = ring->num_descs;
    vq->callback = callback;
    vq->notify = notify;
    vq->io = io;
    vring_init(&vq->vq_ring, ring->num_descs, (uint8_t*)ring->vaddr, ring->align);
    // The device side leaves the ring untouched, since the driver may already have posted entries
    // in it.
    if (vdev != nullptr && vdev->role == VIRTIO_DEV_DRIVER) {
        // The driver owns the ring's initial state: all indices 0.
        memset(ring->vaddr, 0, vring_size(ring->num_descs, ring->align));
    }
    return 0;
}

int virtqueue_bind_buffer(struct virtqueue* vq, void* buf, uint16_t len)
{
    if (vq->vq_bound >= vq->vq_nentries) {
        return -1;
    }
    // Indices are given out in order and stay bound. Only the private record is filled; the shared
    // descriptor is written by virtqueue_add_buffer.
    const uint16_t idx = vq->vq_bound++;
    vq->vq_descx[idx] = {buf, len, VQ_DESC_FREE, 0};
    return idx;
}

void virtqueue_add_buffer(struct virtqueue* vq, uint16_t idx, uint32_t len, bool device_writes)
{
    struct vq_desc_extra* const dx = &vq->vq_descx[idx];
    struct vring_desc* const desc = &vq->vq_ring.desc[idx];
    // Rewritten from the private copy on every hand-over.
    shared_write(&desc->addr, (uint64_t)metal_io_virt_to_phys(vq->io, dx->cookie));
    shared_write(&desc->len, len);
    shared_write(&desc->flags, (uint16_t)(device_writes ? VRING_DESC_F_WRITE : 0u));
    shared_write(&desc->next, (uint16_t)0);
    dx->state = VQ_DESC_SHARED;
    struct vring_avail* const avail = vq->vq_ring.avail;
    shared_write(&avail->ring[slot(vq, vq->vq_put_idx)], idx);
    // The descriptor and ring entry must be visible before the new index, or the other core could
    // follow an entry not yet written.
    __DMB();
    vq->vq_put_idx++;
    shared_write(&avail->idx, vq->vq_put_idx);
}

int virtqueue_get_buffer(struct virtqueue* vq, uint32_t* len)
{
    struct vring_used* const used = vq->vq_ring.used;
    if (vq->vq_next_idx == shared_read(&used->idx)) {
        return VQ_NONE;
    }
    // Keeps the entry from being read ahead of the index that announced it.
    __DMB();
    const struct vring_used_elem* const elem = &used->ring[slot(vq, vq->vq_next_idx)];
    const uint32_t id = shared_read(&elem->id);
    *len = shared_read(&elem->len);
    // Advanced before the checks, so a bad entry is consumed once and cannot block the ring.
    vq->vq_next_idx++;
    // The range test comes first because id indexes the records. The state test catches an id
    // returned twice: after the first time it is no longer SHARED.
    if (id >= vq->vq_nentries || vq->vq_descx[id].state != VQ_DESC_SHARED) {
        *len = id;
        return VQ_BAD_ELEMENT;
    }
    vq->vq_descx[id].state = VQ_DESC_OUT;
    return (int)id;
}

int virtqueue_get_available_buffer(struct virtqueue* vq)
{
    struct vring_avail* const avail = vq->vq_ring.avail;
    if (vq->vq_next_idx == shared_read(&avail->idx)) {
        return VQ_NONE;
    }
    __DMB();
    const uint16_t head = shared_read(&avail->ring[slot(vq, vq->vq_next_idx)]);
    vq->vq_next_idx++;
    // A descriptor this side still has, OUT or HELD, is refused, so its record is not overwritten
    // while in use.
    if (head >= vq->vq_nentries || vq->vq_descx[head].state == VQ_DESC_OUT ||
        vq->vq_descx[head].state == VQ_DESC_HELD) {
        return VQ_BAD_ELEMENT;
    }
    const struct vring_desc* const desc = &vq->vq_ring.desc[head];
    const metal_phys_addr_t phys = (metal_phys_addr_t)shared_read(&desc->addr);
    // Address and length are each read once into locals, so the values checked are the values
    // recorded.
    const uint32_t len = shared_read(&desc->len);
    const unsigned long offset = metal_io_phys_to_offset(vq->io, phys);
    // Comparing with the room left avoids an overflow in offset + len. In a region of 0x1000
    // bytes, offset 0xF00 leaves 256, so a length of 512 is rejected.
    if (offset == METAL_BAD_OFFSET || len > 0xFFFFu || vq->io->size - offset < len) {
        // Not a buffer of the region: given back unused, so the driver loses
        // nothing.
        vq->vq_descx[head].state = VQ_DESC_OUT;
        virtqueue_add_consumed_buffer(vq, head, 0);
        return VQ_BAD_BUFFER;
    }
    vq->vq_descx[head] = {metal_io_virt(vq->io, offset), (uint16_t)len, VQ_DESC_OUT, 0};
    return head;
}

void virtqueue_add_consumed_buffer(struct virtqueue* vq, uint16_t idx, uint32_t len)
{
    struct vring_used* const used = vq->vq_ring.used;
    struct vring_used_elem* const elem = &used->ring[slot(vq, vq->vq_put_idx)];
    shared_write(&elem->id, (uint32_t)idx);
    shared_write(&elem->len, len);
    // SHARED lets virtqueue_get_available_buffer accept this descriptor when the driver posts it
    // again.
    vq->vq_descx[idx].state = VQ_DESC_SHARED;
    __DMB();
    vq->vq_put_idx++;
    shared_write(&used->idx, vq->vq_put_idx);
}

int virtqueue_find_buffer(struct virtqueue* vq, const void* buf, uint8_t state)
{
    for (uint16_t idx = 0; idx < vq->vq_nentries; idx++) {
        // The state must match as well as the address, which is how callers detect a buffer sent,
        // held or released at the wrong time.
        if (vq->vq_descx[idx].cookie == buf && vq->vq_descx[idx].state == state) {
            return idx;
        }
    }
    return VQ_NONE;
}

void virtqueue_kick(struct virtqueue* vq)
{
    // Ring updates must be visible before the other core is notified of them.
    __DMB();
    if (vq->notify != nullptr) {
        vq->notify(vq);
    }
}

void virtqueue_notification(struct virtqueue* vq)
{
    __DMB();
    if (vq->callback != nullptr) {
        vq->callback(vq);
    }
}

}  // extern "C"
