/*
 * The rpmsg instance of an IPC backend: two endpoint slots, the rpmsg
 * device over the virtio device, the shared buffer pool, and the recursive
 * mutex that guards the slots. On the host an endpoint is created when the
 * remote announces its name; on the remote when it is registered.
 */
#ifndef IPC_RPMSG_H
#define IPC_RPMSG_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "FreeRTOS.h"
#include "ipc_service.h"
#include "metal/io.h"
#include "openamp/rpmsg.h"
#include "openamp/rpmsg_virtio.h"
#include "semphr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IPC_RPMSG_EPT_NAME_SIZE 32u
#define IPC_RPMSG_NUM_ENDPOINTS 2u

struct ipc_rpmsg_ept {
    struct rpmsg_endpoint ep;
    char name[IPC_RPMSG_EPT_NAME_SIZE]; /* at most 31 characters */
    uint32_t dest;                      /* address the remote announced */
    bool bound;
    const struct ipc_service_cb* cb;    /* set by the local registration */
    void* priv;
};

struct ipc_rpmsg_instance {
    struct ipc_rpmsg_ept endpoint[IPC_RPMSG_NUM_ENDPOINTS];
    struct rpmsg_virtio_device rvdev;
    struct rpmsg_virtio_shm_pool shm_pool;
    void (*bound_cb)(struct ipc_rpmsg_ept* ept);
    rpmsg_ept_cb cb;
    SemaphoreHandle_t mtx;
};

/*
 * Starts rpmsg on vdev: the host with a buffer pool over [shb, shb + size)
 * and buffers of buffer_size bytes both ways, the remote without a pool.
 * bind_cb receives the remote's announcements (NULL: the helper's own, which
 * binds the slot whose name matches). NULL instance or shb -> -22; else the
 * rpmsg layer's result.
 */
int ipc_rpmsg_init(struct ipc_rpmsg_instance* instance, unsigned int role, unsigned int buffer_size,
                   struct metal_io_region* shm_io, struct virtio_device* vdev, void* shb, size_t size,
                   rpmsg_ns_bind_cb bind_cb);
/* Stops rpmsg; the host forgets its pool. NULL -> -22. */
int ipc_rpmsg_deinit(struct ipc_rpmsg_instance* instance, unsigned int role);
/* The remote creates (and so announces) the slot's endpoint at once; the
   host waits for the remote's announcement. NULL -> -22. */
int ipc_rpmsg_register_ept(struct ipc_rpmsg_instance* instance, unsigned int role, struct ipc_rpmsg_ept* ept);

#ifdef __cplusplus
}
#endif

#endif /* IPC_RPMSG_H */
