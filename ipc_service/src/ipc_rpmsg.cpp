// The rpmsg instance helper of the IPC backend.
#include "ipc_rpmsg.h"

#include <string.h>

namespace {

// Starts and stops an rpmsg device for either role and creates its endpoints. On the host, an
// announced name leads through the bind callback to a slot, whose endpoint is then created with
// the announced address; on the remote, registration creates the endpoint directly. Both paths
// hand the instance's cb to rpmsg, so cb must be set before the device starts, and the default
// binder also needs mtx.
struct ipc_rpmsg_instance* instance_of(struct rpmsg_device* rdev)
{
    // rdev is the first member of the virtio rpmsg device inside the instance.
    const size_t offset = offsetof(struct ipc_rpmsg_instance, rvdev);
    return reinterpret_cast<struct ipc_rpmsg_instance*>(reinterpret_cast<uint8_t*>(rdev) - offset);
}

// Binds the slot whose stored name the remote announced.
void ns_bind(struct rpmsg_device* rdev, const char* name, uint32_t dest)
{
    struct ipc_rpmsg_instance* const instance = instance_of(rdev);
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    // The slot is chosen under the mutex, but its endpoint is created after the mutex is given
    // back, so bound_cb runs without the lock.
    struct ipc_rpmsg_ept* match = nullptr;
    (void)xSemaphoreTakeRecursive(instance->mtx, portMAX_DELAY);
    for (struct ipc_rpmsg_ept& ept : instance->endpoint) {
        if (!ept.bound && strncmp(ept.name, name, IPC_RPMSG_EPT_NAME_SIZE) == 0) {
            ept.dest = dest;
            match = &ept;
            break;
        }
    }
    (void)xSemaphoreGiveRecursive(instance->mtx);
    if (match == nullptr) {
        return;
    }
    // rpmsg passes ep.priv to the receive callback, so it must point at the slot before the
    // endpoint exists.
    match->ep.priv = match;
    if (rpmsg_create_ept(&match->ep, rdev, match->name, RPMSG_ADDR_ANY, dest, instance->cb, nullptr) == 0) {
        match->bound = true;
        if (instance->bound_cb != nullptr) {
            instance->bound_cb(match);
        }
    }
}

}  // namespace

extern "C" {

int ipc_rpmsg_init(struct ipc_rpmsg_instance* instance, unsigned int role, unsigned int buffer_size,
                   struct metal_io_region* shm_io, struct virtio_device* vdev, void* shb, size_t size,
                   rpmsg_ns_bind_cb bind_cb)
{
    if (instance == nullptr || shb == nullptr) {
        return -IPC_EINVAL;
    }
    if (bind_cb == nullptr) {
        bind_cb = ns_bind;
    }
    if (role == RPMSG_HOST) {
        rpmsg_virtio_init_shm_pool(&instance->shm_pool, shb, size);
        // Both directions get buffer_size, and false keeps one pool for the two of them.
        const struct rpmsg_virtio_config config = {buffer_size, buffer_size, false};
        return rpmsg_init_vdev_with_config(&instance->rvdev, vdev, bind_cb, shm_io, &instance->shm_pool, &config);
    }
    return rpmsg_init_vdev(&instance->rvdev, vdev, bind_cb, shm_io, nullptr);
}

int ipc_rpmsg_deinit(struct ipc_rpmsg_instance* instance, unsigned int role)
{
    if (instance == nullptr) {
        return -IPC_EINVAL;
    }
    rpmsg_deinit_vdev(&instance->rvdev);
    if (role == RPMSG_HOST) {
        memset(&instance->shm_pool, 0, sizeof instance->shm_pool);
    }
    return 0;
}

int ipc_rpmsg_register_ept(struct ipc_rpmsg_instance* instance, unsigned int role, struct ipc_rpmsg_ept* ept)
{
    if (instance == nullptr || ept == nullptr) {
        return -IPC_EINVAL;
    }
    if (role != RPMSG_REMOTE) {
        return 0;  // created when the remote announces the name
    }
    ept->ep.priv = ept;
    // With no destination known yet, rpmsg announces the name to the host; the peer's address is
    // learned later.
    return rpmsg_create_ept(&ept->ep, &instance->rvdev.rdev, ept->name, RPMSG_ADDR_ANY, RPMSG_ADDR_ANY,
                            instance->cb, nullptr);
}

}  // extern "C"
