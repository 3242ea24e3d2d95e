// The two rings at fixed places in the window and the virtio device over them.
#include "ipc_static_vrings.h"

#include <stddef.h>
#include <string.h>

#include "FreeRTOS.h"
#include "ipc_service.h"
#include "metal/sys.h"

namespace {

// Valid only for a device embedded in an ipc_static_vrings record; the static_assert below guards
// the offset of 0 that the cast relies on.
struct ipc_static_vrings* vrings_of(struct virtio_device* vdev)
{
    // The virtio device is the record's first member.
    return reinterpret_cast<struct ipc_static_vrings*>(vdev);
}

volatile uint8_t* status_byte(struct virtio_device* vdev)
{
    return reinterpret_cast<volatile uint8_t*>(vrings_of(vdev)->status_reg_addr);
}

uint8_t get_status(struct virtio_device* vdev)
{
    // The driver role gets a constant and never reads shared memory; any other role reads the byte
    // that the driver's set_status writes.
    return vdev->role == VIRTIO_DEV_DRIVER ? VIRTIO_CONFIG_STATUS_DRIVER_OK : *status_byte(vdev);
}

void set_status(struct virtio_device* vdev, uint8_t status)
{
    if (vdev->role == VIRTIO_DEV_DRIVER) {
        *status_byte(vdev) = status;
    }
}

uint32_t get_features(struct virtio_device* vdev)
{
    (void)vdev;
    // The same single feature bit is offered to both roles, and set_features discards its
    // argument, so nothing is negotiated at run time.
    return 1u << VIRTIO_RPMSG_F_NS;
}

void set_features(struct virtio_device* vdev, uint32_t features)
{
    (void)vdev;
    (void)features;
}

void notify(struct virtqueue* vq)
{
    struct ipc_static_vrings* const vr = vrings_of(vq->vq_dev);
    // The callback is optional; without one the notification is dropped.
    if (vr->notify_cb != nullptr) {
        vr->notify_cb(vq, vr->priv);
    }
}

const struct virtio_dispatch kDispatch = {get_status, set_status, get_features, set_features, notify};

void free_queues(struct ipc_static_vrings* vr)
{
    // Iterates by reference so that the slots themselves are cleared. Each slot must hold null or
    // a heap block; a repeated call is harmless because vPortFree ignores null.
    for (struct virtqueue*& vq : vr->vq) {
        vPortFree(vq);
        vq = nullptr;
    }
}

}  // namespace

static_assert(offsetof(struct ipc_static_vrings, vdev) == 0, "the virtio device leads the record");

extern "C" {

int ipc_static_vrings_init(struct ipc_static_vrings* vr, unsigned int role)
{
    if (vr == nullptr) {
        return -IPC_EINVAL;
    }
    const struct metal_init_params params = METAL_INIT_DEFAULTS;
    (void)metal_init(&params);
    // The physical address is taken to equal the CPU address. With the page shift of -1 below, the
    // whole window is one page, so this single map entry covers it.
    vr->shm_physmap[0] = (metal_phys_addr_t)vr->shm_addr;
    metal_io_init(&vr->shm_io, (void*)vr->shm_addr, vr->shm_physmap, vr->shm_size, (unsigned int)-1, 0, nullptr);
    for (struct virtqueue*& vq : vr->vq) {
        vq = static_cast<struct virtqueue*>(pvPortMalloc(VIRTQUEUE_BYTES(vr->vring_size)));
        if (vq == nullptr) {
            free_queues(vr);
            metal_finish();
            return -IPC_ENOMEM;
        }
        // pvPortMalloc does not clear memory, so the queue would otherwise start with stale
        // fields.
        memset(vq, 0, VIRTQUEUE_BYTES(vr->vring_size));
    }
    const uintptr_t ring_addr[2] = {vr->tx_addr, vr->rx_addr};
    // Ring 0 is placed at tx_addr and ring 1 at rx_addr whatever the role. The size is narrowed to
    // 16 bits, so vring_size must not exceed 65535.
    for (unsigned int i = 0; i < 2; i++) {
        vr->rvrings[i].vq = vr->vq[i];
        vr->rvrings[i].info = {(void*)ring_addr[i], IPC_STATIC_VRINGS_ALIGNMENT, (uint16_t)vr->vring_size, 0};
        vr->rvrings[i].io = &vr->shm_io;
    }
    vr->vdev.role = role;
    vr->vdev.vrings_num = 2;
    vr->vdev.vrings_info = vr->rvrings;
    vr->vdev.func = &kDispatch;
    return 0;
}

int ipc_static_vrings_deinit(struct ipc_static_vrings* vr, unsigned int role)
{
    (void)role;
    if (vr == nullptr) {
        return -IPC_EINVAL;
    }
    // The ring table keeps its old queue pointers, so the virtio device must not be used again
    // until another init.
    free_queues(vr);
    metal_finish();
    return 0;
}

}  // extern "C"
