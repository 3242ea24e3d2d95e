/*
 * The two virtio rings at fixed places in the shared-memory window, and the
 * virtio device over them: status read (host: always DRIVER_OK; remote: the
 * status byte the host wrote), status write (host only: the status byte),
 * features (the name service), notify (the record's notify_cb).
 */
#ifndef IPC_STATIC_VRINGS_H
#define IPC_STATIC_VRINGS_H

#include <stddef.h>
#include <stdint.h>

#include "metal/io.h"
#include "openamp/virtio.h"
#include "openamp/virtqueue.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IPC_STATIC_VRINGS_ALIGNMENT 32u
#define IPC_STATIC_VRINGS_STATUS_SIZE 32u

struct ipc_static_vrings {
    struct virtio_device vdev;
    metal_phys_addr_t shm_physmap[1];
    uintptr_t status_reg_addr;
    uintptr_t tx_addr;         /* ring 0 */
    uintptr_t rx_addr;         /* ring 1 */
    unsigned int vring_size;   /* descriptors per ring */
    uintptr_t shm_addr;        /* the buffers, then both rings */
    size_t shm_size;
    struct metal_io_region shm_io;
    struct virtio_vring_info rvrings[2];
    struct virtqueue* vq[2];
    void* priv;
    void (*notify_cb)(struct virtqueue* vq, void* priv);
};

/*
 * Starts the shared-memory layer (default log handler, level 6), maps the
 * I/O region over [shm_addr, shm_addr + shm_size), allocates the two queues
 * ((N + 7) x 8 bytes each, zeroed, from the scheduler heap: -12 when that
 * fails) and fills the virtio device: entry 0 on the ring at tx_addr, entry
 * 1 on the ring at rx_addr. 0, or -22 for a NULL record.
 */
int ipc_static_vrings_init(struct ipc_static_vrings* vr, unsigned int role);
/* Frees the queues and ends the shared-memory layer. NULL -> -22. */
int ipc_static_vrings_deinit(struct ipc_static_vrings* vr, unsigned int role);

#ifdef __cplusplus
}
#endif

#endif /* IPC_STATIC_VRINGS_H */
