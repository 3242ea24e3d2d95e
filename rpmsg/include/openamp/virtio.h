/*
 * A virtio device as the rpmsg layer sees it: its role (driver = host,
 * device = remote), its rings and the operations of its transport.
 */
#ifndef OPENAMP_VIRTIO_H
#define OPENAMP_VIRTIO_H

#include <stdint.h>

#include "metal/io.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VIRTIO_DEV_DRIVER 0u
#define VIRTIO_DEV_DEVICE 1u

#define VIRTIO_CONFIG_STATUS_RESET 0x00u
#define VIRTIO_CONFIG_STATUS_ACK 0x01u
#define VIRTIO_CONFIG_STATUS_DRIVER 0x02u
#define VIRTIO_CONFIG_STATUS_DRIVER_OK 0x04u
#define VIRTIO_CONFIG_STATUS_FAILED 0x80u

/* Feature bit of the rpmsg device: the name service. */
#define VIRTIO_RPMSG_F_NS 0u

struct virtqueue;
struct virtio_device;

struct virtio_dispatch {
    uint8_t (*get_status)(struct virtio_device* vdev);
    void (*set_status)(struct virtio_device* vdev, uint8_t status);
    uint32_t (*get_features)(struct virtio_device* vdev);
    void (*set_features)(struct virtio_device* vdev, uint32_t features);
    /* Tells the other side that the ring of vq changed. */
    void (*notify)(struct virtqueue* vq);
};

struct vring_alloc_info {
    void* vaddr; /* the ring's memory */
    uint32_t align;
    uint16_t num_descs;
    uint16_t pad;
};

struct virtio_vring_info {
    struct virtqueue* vq; /* memory for the queue's state (virtqueue.h) */
    struct vring_alloc_info info;
    uint32_t notifyid;
    struct metal_io_region* io; /* the region the buffers and the ring lie in */
};

struct virtio_device {
    uint32_t notifyid;
    uint32_t features;
    unsigned int role; /* VIRTIO_DEV_DRIVER or VIRTIO_DEV_DEVICE */
    const struct virtio_dispatch* func;
    void* priv;
    unsigned int vrings_num;
    struct virtio_vring_info* vrings_info;
};

#ifdef __cplusplus
}
#endif

#endif /* OPENAMP_VIRTIO_H */
