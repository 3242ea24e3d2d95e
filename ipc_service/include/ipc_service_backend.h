/* The operations a backend of the IPC service supplies, in slot order. */
#ifndef IPC_SERVICE_BACKEND_H
#define IPC_SERVICE_BACKEND_H

#include <stddef.h>
#include <stdint.h>

#include "ipc_service.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ipc_service_backend {
    int (*open_instance)(struct ipc_device* instance);
    int (*close_instance)(struct ipc_device* instance);
    int (*send)(struct ipc_device* instance, void* token, const void* data, size_t len);
    int (*register_endpoint)(struct ipc_device* instance, void** token, const struct ipc_ept_cfg* cfg);
    int (*deregister_endpoint)(struct ipc_device* instance, void* token);
    int (*get_tx_buffer_size)(struct ipc_device* instance, void* token);
    int (*get_tx_buffer)(struct ipc_device* instance, void* token, void** data, uint32_t* size, uint32_t wait);
    int (*drop_tx_buffer)(struct ipc_device* instance, void* token, const void* data);
    int (*send_nocopy)(struct ipc_device* instance, void* token, const void* data, size_t len);
    int (*hold_rx_buffer)(struct ipc_device* instance, void* token, void* data);
    int (*release_rx_buffer)(struct ipc_device* instance, void* token, void* data);
};

/* The backend's set-up, run by every open before the backend's own open
   (ipc_rpmsg_static_vrings.h). */
int ipc_service_backend_init(struct ipc_device* instance);

#ifdef __cplusplus
}
#endif

#endif /* IPC_SERVICE_BACKEND_H */
