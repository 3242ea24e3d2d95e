// The IPC service: checks each call and forwards it to the instance's backend.
#include "ipc_service.h"

#include "ipc_service_backend.h"

namespace {

// Dereferences both the endpoint and its instance, so callers must first know that neither is
// null. The returned table can still be null.
const struct ipc_service_backend* backend_of(const struct ipc_ept* ept)
{
    return ept->instance->api;
}

// The checks shared by the endpoint calls: NULL, not registered, and the
// pair of operations the call needs.
int check_ept(const struct ipc_ept* ept, bool has_ops)
{
    // The order decides which error is reported and keeps backend_of from reading through a null
    // pointer. An unregistered endpoint arrives with has_ops false as well, yet gets -IPC_ENOENT
    // because the instance is tested first.
    if (ept == nullptr) {
        return -IPC_EINVAL;
    }
    if (ept->instance == nullptr) {
        return -IPC_ENOENT;
    }
    if (backend_of(ept) == nullptr || !has_ops) {
        return -IPC_EIO;
    }
    return 0;
}

// Runs as an argument of check_ept, before its null tests, so it makes the same tests itself. Both
// operations are required together: a backend with get_tx_buffer but no send_nocopy gets -IPC_EIO
// from either call.
bool tx_ops(const struct ipc_ept* ept)
{
    const struct ipc_service_backend* api = ept != nullptr && ept->instance != nullptr ? backend_of(ept) : nullptr;
    return api != nullptr && api->get_tx_buffer != nullptr && api->send_nocopy != nullptr;
}

bool rx_ops(const struct ipc_ept* ept)
{
    const struct ipc_service_backend* api = ept != nullptr && ept->instance != nullptr ? backend_of(ept) : nullptr;
    return api != nullptr && api->hold_rx_buffer != nullptr && api->release_rx_buffer != nullptr;
}

}  // namespace

extern "C" {

int ipc_service_open_instance(struct ipc_device* instance)
{
    if (instance == nullptr) {
        return -IPC_EINVAL;
    }
    // The operation table is looked at only after this returns 0, so a table installed during the
    // call is accepted.
    const int status = ipc_service_backend_init(instance);
    if (status != 0) {
        return status;
    }
    if (instance->api == nullptr) {
        return -IPC_EIO;
    }
    // The open operation is optional; a backend without one counts as opened.
    return instance->api->open_instance != nullptr ? instance->api->open_instance(instance) : 0;
}

int ipc_service_close_instance(struct ipc_device* instance)
{
    if (instance == nullptr) {
        return -IPC_EINVAL;
    }
    if (instance->api == nullptr) {
        return -IPC_EIO;
    }
    return instance->api->close_instance != nullptr ? instance->api->close_instance(instance) : 0;
}

int ipc_service_register_endpoint(struct ipc_device* instance, struct ipc_ept* ept, const struct ipc_ept_cfg* cfg)
{
    if (instance == nullptr || ept == nullptr || cfg == nullptr) {
        return -IPC_EINVAL;
    }
    if (instance->api == nullptr || instance->api->register_endpoint == nullptr) {
        return -IPC_EIO;
    }
    // Set before the backend runs, so the endpoint already names its instance during registration.
    // The backend gets the address of the token, and later calls pass the token's value back to
    // it.
    ept->instance = instance;
    return instance->api->register_endpoint(instance, &ept->token, cfg);
}

int ipc_service_deregister_endpoint(struct ipc_ept* ept)
{
    // The null tests are repeated here because this argument is evaluated before check_ept can
    // reject anything.
    const int status = check_ept(ept, ept != nullptr && ept->instance != nullptr && ept->instance->api != nullptr &&
                                          ept->instance->api->deregister_endpoint != nullptr);
    if (status != 0) {
        return status;
    }
    const int result = backend_of(ept)->deregister_endpoint(ept->instance, ept->token);
    // Only a successful deregistration detaches the endpoint, after which calls on it return
    // -IPC_ENOENT. On failure it stays attached, so the call can be repeated.
    if (result == 0) {
        ept->instance = nullptr;
    }
    return result;
}

int ipc_service_get_tx_buffer(struct ipc_ept* ept, void** data, uint32_t* size, uint32_t wait)
{
    const int status = check_ept(ept, tx_ops(ept));
    if (status != 0) {
        return status;
    }
    return backend_of(ept)->get_tx_buffer(ept->instance, ept->token, data, size, wait);
}

int ipc_service_send_nocopy(struct ipc_ept* ept, const void* data, size_t len)
{
    const int status = check_ept(ept, tx_ops(ept));
    if (status != 0) {
        return status;
    }
    return backend_of(ept)->send_nocopy(ept->instance, ept->token, data, len);
}

int ipc_service_hold_rx_buffer(struct ipc_ept* ept, void* data)
{
    const int status = check_ept(ept, rx_ops(ept));
    if (status != 0) {
        return status;
    }
    return backend_of(ept)->hold_rx_buffer(ept->instance, ept->token, data);
}

int ipc_service_release_rx_buffer(struct ipc_ept* ept, void* data)
{
    const int status = check_ept(ept, rx_ops(ept));
    if (status != 0) {
        return status;
    }
    return backend_of(ept)->release_rx_buffer(ept->instance, ept->token, data);
}

}  // extern "C"
