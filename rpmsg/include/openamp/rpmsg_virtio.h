/*
 * rpmsg over a virtio device with two rings.
 *
 * Host (driver role): owns every buffer, drawn from a shared pool; it posts
 * its receive buffers at start, sends on the second ring and receives on the
 * first (vrings_info[0]). It draws a transmit buffer from the pool only while
 * the send ring has a descriptor without a buffer, so at most two rings' worth
 * of buffers are ever drawn. Remote (device role): uses the host's buffers;
 * receives on the second ring and sends on the first. Both sides notify the
 * other through the device's notify operation.
 *
 * The receive ring is processed by virtqueue_notification on it (for example
 * on the other side's interrupt), which calls the endpoints' callbacks.
 */
#ifndef OPENAMP_RPMSG_VIRTIO_H
#define OPENAMP_RPMSG_VIRTIO_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "metal/io.h"
#include "openamp/rpmsg.h"
#include "openamp/virtio.h"
#include "openamp/virtqueue.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RPMSG_HOST VIRTIO_DEV_DRIVER
#define RPMSG_REMOTE VIRTIO_DEV_DEVICE

/* Bytes of the message header in front of every payload. */
#define RPMSG_HEADER_SIZE 16u

struct rpmsg_virtio_shm_pool {
    void* base;
    size_t avail; /* bytes not yet drawn */
    size_t size;
};

struct rpmsg_virtio_config {
    uint32_t h2r_buf_size; /* host-to-remote buffer size, header included */
    uint32_t r2h_buf_size; /* remote-to-host buffer size */
    bool split_shpool;     /* not supported: false */
};

struct rpmsg_virtio_device {
    struct rpmsg_device rdev;
    struct rpmsg_virtio_config config;
    struct virtio_device* vdev;
    struct virtqueue* rvq;
    struct virtqueue* svq;
    struct metal_io_region* shbuf_io;
    struct rpmsg_virtio_shm_pool* shpool;
};

/* A pool over [shbuf, shbuf + size); nothing drawn yet. */
void rpmsg_virtio_init_shm_pool(struct rpmsg_virtio_shm_pool* shpool, void* shbuf, size_t size);

/*
 * Starts rpmsg on vdev with buffers of the sizes in config (host: shpool
 * required; remote: shpool ignored, the host's sizes apply), the name
 * service when the device offers it (ns_bind_cb receives announcements of
 * names no endpoint has), and the I/O region of the buffers. The host posts
 * its receive buffers, sets the device status to DRIVER_OK and notifies; the
 * remote waits for DRIVER_OK (at most about 1 s). RPMSG_ERR_PARAM for a NULL
 * argument or a missing ring, RPMSG_ERR_NO_MEM when the pool cannot supply
 * the receive buffers, RPMSG_ERR_DEV_STATE when the host never became ready.
 */
int rpmsg_init_vdev_with_config(struct rpmsg_virtio_device* rvdev, struct virtio_device* vdev,
                                rpmsg_ns_bind_cb ns_bind_cb, struct metal_io_region* shm_io,
                                struct rpmsg_virtio_shm_pool* shpool, const struct rpmsg_virtio_config* config);
/* The same with 512-byte buffers both ways. */
int rpmsg_init_vdev(struct rpmsg_virtio_device* rvdev, struct virtio_device* vdev, rpmsg_ns_bind_cb ns_bind_cb,
                    struct metal_io_region* shm_io, struct rpmsg_virtio_shm_pool* shpool);
/* Destroys every endpoint and stops; the host resets the device status. */
void rpmsg_deinit_vdev(struct rpmsg_virtio_device* rvdev);

static inline struct rpmsg_device* rpmsg_virtio_get_rpmsg_device(struct rpmsg_virtio_device* rvdev)
{
    return &rvdev->rdev;
}

/* Payload bytes of one transmit or receive buffer; RPMSG_ERR_PARAM for NULL. */
int rpmsg_virtio_get_tx_buffer_size(struct rpmsg_device* rdev);
int rpmsg_virtio_get_rx_buffer_size(struct rpmsg_device* rdev);

#ifdef __cplusplus
}
#endif

#endif /* OPENAMP_RPMSG_VIRTIO_H */
