/*
 * IPC service: instances on a shared-memory window, endpoints registered by
 * name, messages sent and received without copying.
 *
 * An instance (ipc_device) names its backend configuration; the first open
 * binds the backend's state and operations to it. Each call checks its
 * arguments in the order below, then forwards to the backend operation:
 *
 *   open_instance        NULL -> -22; backend set-up error; no table -> -5
 *   close_instance       NULL -> -22; no table -> -5
 *   register_endpoint    any NULL -> -22; no table or operation -> -5
 *   deregister_endpoint  NULL -> -22; not registered -> -2; no operation -> -5
 *   get_tx_buffer,
 *   send_nocopy          NULL -> -22; not registered -> -2; both operations needed -> -5
 *   hold_rx_buffer,
 *   release_rx_buffer    NULL -> -22; not registered -> -2; both operations needed -> -5
 *
 * Results are 0 (send: the bytes sent) or negative errno values as this
 * system numbers them (IPC_E* below). Receive callbacks run in the task that
 * processes the receive ring (ipc_receive); a received buffer the callback
 * does not hold is recycled when it returns.
 */
#ifndef IPC_SERVICE_H
#define IPC_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error numbers of the service (returned negated). */
#define IPC_ENOENT 2
#define IPC_EIO 5
#define IPC_ENOMEM 12
#define IPC_EBUSY 16
#define IPC_EINVAL 22
#define IPC_EBADMSG 77
#define IPC_ENOBUFS 105
#define IPC_EALREADY 120
#define IPC_ENOTSUP 134

struct ipc_service_backend;

struct ipc_device {
    const char* name;
    const void* config; /* the backend's configuration */
    const struct ipc_service_backend* api;
    void* state;
    void* data;
};

struct ipc_service_cb {
    void (*bound)(void* priv);
    void (*unbound)(void* priv);
    void (*received)(const void* data, size_t len, void* priv);
    void (*error)(const char* message, void* priv);
};

struct ipc_ept_cfg {
    const char* name;
    int prio;
    struct ipc_service_cb cb;
    void* priv;
};

struct ipc_ept {
    struct ipc_device* instance;
    void* token;
};

int ipc_service_open_instance(struct ipc_device* instance);
int ipc_service_close_instance(struct ipc_device* instance);
/* The configuration must outlive the endpoint (its callbacks are kept). */
int ipc_service_register_endpoint(struct ipc_device* instance, struct ipc_ept* ept, const struct ipc_ept_cfg* cfg);
int ipc_service_deregister_endpoint(struct ipc_ept* ept);
/* A transmit buffer of at least *size bytes (waiting for one when wait is
   non-zero); *size becomes its capacity. */
int ipc_service_get_tx_buffer(struct ipc_ept* ept, void** data, uint32_t* size, uint32_t wait);
/* Sends len bytes already in a buffer from ipc_service_get_tx_buffer. */
int ipc_service_send_nocopy(struct ipc_ept* ept, const void* data, size_t len);
/* Keeps a received buffer past its callback, until released. */
int ipc_service_hold_rx_buffer(struct ipc_ept* ept, void* data);
int ipc_service_release_rx_buffer(struct ipc_ept* ept, void* data);

#ifdef __cplusplus
}
#endif

#endif /* IPC_SERVICE_H */
