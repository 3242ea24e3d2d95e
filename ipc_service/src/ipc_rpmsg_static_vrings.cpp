// The IPC backend over rpmsg with static vrings: the window's layout, the
// instance's life (closed, busy, open) and its two endpoint slots.
#include "ipc_rpmsg_static_vrings.h"

#include <string.h>

#include "cpu/cpu.h"
#include "metal/cache.h"
#include "openamp/virtio_ring.h"

namespace {

// Runs one rpmsg link over a fixed shared-memory window and offers it to the IPC service as a
// table of operations. The set-up attaches the single backend_data and makes the mutex; open then
// lays out the window, starts the rings, the mailbox and rpmsg, and only then marks the link open.
// An endpoint on the host needs both a local registration and a remote announcement, in either
// order, and whichever comes second creates it. Empty messages serve as the bind handshake, while
// longer ones go to the registered receiver.
constexpr size_t kAlign = IPC_STATIC_VRINGS_ALIGNMENT;
constexpr size_t kStatusBytes = IPC_STATIC_VRINGS_STATUS_SIZE;
// Bytes of a ring with one descriptor at this alignment.
constexpr size_t kOneDescriptorRing = 46;

// Static storage starts zeroed, which reads as the closed state with no mutex, just what the first
// set-up expects.
backend_data_t backend_data;

// Works only for a power-of-two align: with 32, 33 becomes 64 and 64 stays 64.
size_t round_up(size_t value, size_t align)
{
    return (value + align - 1u) & ~(align - 1u);
}

const struct backend_config* config_of(const struct ipc_device* instance)
{
    return static_cast<const struct backend_config*>(instance->config);
}

backend_data_t* data_of(const struct ipc_device* instance)
{
    return static_cast<backend_data_t*>(instance->data);
}

struct ipc_rpmsg_ept* slot_of(void* token)
{
    return static_cast<struct ipc_rpmsg_ept*>(token);
}

// Of several callers racing for the same transition just one succeeds, so whoever moves the state
// to busy owns the instance until it sets the next state.
bool move_state(backend_data_t* data, int from, int to)
{
    int expected = from;
    return __atomic_compare_exchange_n(&data->state, &expected, to, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void set_state(backend_data_t* data, int state)
{
    __atomic_store_n(&data->state, state, __ATOMIC_SEQ_CST);
}

int get_state(const backend_data_t* data)
{
    return __atomic_load_n(&data->state, __ATOMIC_SEQ_CST);
}

// The window's parts for buffers of buffer_size bytes; false when it is too
// small for one descriptor per ring.
bool layout(struct ipc_static_vrings* vr, uintptr_t shm_addr, size_t shm_size, uint32_t buffer_size)
{
    // A descriptor costs one buffer and one minimal ring in each direction. For 100-byte buffers
    // that is 2 x (128 + 46) = 348 bytes.
    const size_t per_descriptor = 2u * (round_up(buffer_size, kAlign) + kOneDescriptorRing);
    if (shm_size < kStatusBytes || shm_size - kStatusBytes < per_descriptor) {
        return false;
    }
    // The ring indices need a power of two, so the fit is rounded down. A 4096-byte window with
    // 100-byte buffers fits 4064 / 348 = 11, which gives n = 8; growth stops at 0x8000.
    const size_t fit = (shm_size - kStatusBytes) / per_descriptor;
    unsigned int n = 1;
    while ((size_t)n * 2u <= fit && n < 0x8000u) {
        n *= 2u;
    }
    // Continuing with n = 8 and a window at offset 0: a ring takes 230 bytes and each buffer block
    // 800, so the buffers start at 32, rx_addr is 1632, tx_addr is 1888 and the last ring ends at
    // 2118.
    const size_t ring_bytes = vring_size(n, kAlign);
    const size_t buffers_bytes = round_up((size_t)n * buffer_size, kAlign);
    const uintptr_t window_end = shm_addr + shm_size;
    vr->status_reg_addr = shm_addr;
    vr->shm_addr = round_up(shm_addr + kStatusBytes, kAlign);
    vr->rx_addr = vr->shm_addr + 2u * buffers_bytes;
    vr->tx_addr = vr->rx_addr + round_up(ring_bytes, kAlign);
    vr->vring_size = n;
    // The estimate above ignores the padding between the rings. With 32-byte buffers a 188-byte
    // window passes it, yet the second ring would start at 160 and end at 206.
    if (vr->tx_addr + ring_bytes > window_end) {
        // One descriptor per ring in a window at the bare minimum: the first
        // ring's alignment pushes the second past the window's end.
        return false;
    }
    // The buffers and both rings; never past the window, so that no address
    // beyond it passes for one of the window's.
    const size_t pool = 2u * (buffers_bytes + round_up(ring_bytes, kAlign));
    // The pool size pads both rings, although the last one needs no padding. In a 206-byte window
    // with 32-byte buffers the sum is 192, but only 174 bytes remain after the status area, so 174
    // is kept.
    vr->shm_size = pool <= window_end - vr->shm_addr ? pool : window_end - vr->shm_addr;
    return true;
}

// ---- endpoint handlers ----------------------------------------------------------------------

void bound_cb(struct ipc_rpmsg_ept* ept)
{
    // An empty message tells the remote this side's address.
    (void)rpmsg_send(&ept->ep, "", 0);
    if (ept->cb != nullptr && ept->cb->bound != nullptr) {
        ept->cb->bound(ept->priv);
    }
}

// Runs in the task that calls ipc_receive. The length alone tells data from handshake, which is
// why send_checks refuses empty messages from users.
int ept_cb(struct rpmsg_endpoint* ep, void* data, size_t len, uint32_t src, void* priv)
{
    (void)src;
    struct ipc_rpmsg_ept* const ept = static_cast<struct ipc_rpmsg_ept*>(priv);
    if (len > 0) {
        if (ept->cb != nullptr && ept->cb->received != nullptr) {
            ept->cb->received(data, len, ept->priv);
        }
        // Data for an endpoint without a receiver is dropped and still counts as handled.
        return RPMSG_SUCCESS;
    }
    // The remote's bind handshake.
    if (!ept->bound) {
        // Setting bound first makes the reply happen once. The host binds and sends an empty
        // message, the remote answers with one, and the host, already bound, stays silent, so the
        // exchange ends.
        ept->bound = true;
        (void)rpmsg_send(ep, "", 0);
        if (ept->cb != nullptr && ept->cb->bound != nullptr) {
            ept->cb->bound(ept->priv);
        }
    }
    return RPMSG_SUCCESS;
}

// Expects dest to hold the announced address and the mutex to be free. If creation fails, bound
// stays false and a later announcement of the same name tries again.
void create_bound(struct ipc_rpmsg_instance* inst, struct ipc_rpmsg_ept* ept)
{
    ept->ep.priv = ept;
    if (rpmsg_create_ept(&ept->ep, &inst->rvdev.rdev, ept->name, RPMSG_ADDR_ANY, ept->dest, inst->cb, nullptr) == 0) {
        // Must precede bound_cb, whose empty message prompts an answer; ept_cb would take that
        // answer for a new handshake if the slot still looked unbound.
        ept->bound = true;
        inst->bound_cb(ept);
    }
}

// The remote announced name at dest.
void ns_bind_cb(struct rpmsg_device* rdev, const char* name, uint32_t dest)
{
    (void)rdev;
    // There is a single instance, so the device argument is not needed to find it.
    struct ipc_rpmsg_instance* const inst = &backend_data.rpmsg_inst;
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    struct ipc_rpmsg_ept* bind = nullptr;
    (void)xSemaphoreTakeRecursive(inst->mtx, portMAX_DELAY);
    // A known name that is already bound is left alone. An unknown name is parked in a free slot
    // with a null cb until a local registration claims it.
    struct ipc_rpmsg_ept* slot = nullptr;
    for (struct ipc_rpmsg_ept& ept : inst->endpoint) {
        if (strncmp(ept.name, name, IPC_RPMSG_EPT_NAME_SIZE) == 0) {
            slot = &ept;
            break;
        }
    }
    if (slot != nullptr) {
        if (!slot->bound) {
            // Registered here: bind now. Announced only: the later address counts.
            slot->dest = dest;
            bind = slot->cb != nullptr ? slot : nullptr;
        }
    } else {
        // When both slots carry other names, the announcement is dropped.
        for (struct ipc_rpmsg_ept& ept : inst->endpoint) {
            if (ept.name[0] == '\0') {
                strncpy(ept.name, name, IPC_RPMSG_EPT_NAME_SIZE - 1u);
                ept.name[IPC_RPMSG_EPT_NAME_SIZE - 1u] = '\0';
                ept.dest = dest;
                break;
            }
        }
    }
    (void)xSemaphoreGiveRecursive(inst->mtx);
    // Creation sends a message and calls user code, so it waits until the mutex is released.
    if (bind != nullptr) {
        create_bound(inst, bind);
    }
}

// Both rings use the same word, so the peer cannot tell from a kick which ring changed. priv is
// the configuration that backend_open stored.
void mailbox_kick(struct virtqueue* vq, void* priv)
{
    (void)vq;
    const struct backend_config* const config = static_cast<const struct backend_config*>(priv);
    // A kick that does not get through is made good by the next one: the
    // other side drains whole rings on every kick.
    (void)config->mbox_send(config->mbox_data_send);
}

// ---- operations -----------------------------------------------------------------------------

// A start that failed: nothing of it stays behind, the mutex included (the
// next open's set-up makes a new one).
int open_failed(backend_data_t* data, int status)
{
    // The handle must be deleted before the memset below erases it; the null left behind makes the
    // next set-up create a fresh mutex.
    vSemaphoreDelete(data->rpmsg_inst.mtx);
    memset(&data->vr, 0, sizeof data->vr);
    memset(&data->rpmsg_inst, 0, sizeof data->rpmsg_inst);
    // Comes last, since another open may enter as soon as the state reads closed.
    set_state(data, IPC_BACKEND_STATE_CLOSED);
    return status;
}

int backend_open(struct ipc_device* instance)
{
    backend_data_t* const data = data_of(instance);
    const struct backend_config* const config = config_of(instance);
    // Covers a link that is open as well as one being opened or closed by another task.
    if (!move_state(data, IPC_BACKEND_STATE_CLOSED, IPC_BACKEND_STATE_BUSY)) {
        return -IPC_EALREADY;
    }
    struct ipc_static_vrings* const vr = &data->vr;
    if (!layout(vr, config->shm_addr, config->shm_size, config->buffer_size)) {
        return open_failed(data, -IPC_ENOMEM);
    }
    // The const is cast away only to fit the field; mailbox_kick reads the configuration and never
    // writes it.
    vr->priv = const_cast<struct backend_config*>(config);
    vr->notify_cb = mailbox_kick;
    int status = ipc_static_vrings_init(vr, data->role);
    if (status != 0) {
        return open_failed(data, status);
    }
    // A kick arriving from here on is refused by ipc_receive with -16 until the state becomes
    // open.
    config->mbox_init();
    struct ipc_rpmsg_instance* const inst = &data->rpmsg_inst;
    // Both callbacks must be in place before rpmsg starts, because announcements and messages are
    // routed through them.
    inst->bound_cb = bound_cb;
    inst->cb = ept_cb;
    status = ipc_rpmsg_init(inst, data->role, config->buffer_size, &vr->shm_io, &vr->vdev, (void*)vr->shm_addr,
                            vr->shm_size, ns_bind_cb);
    if (status == 0) {
        // Replaces the set-up's provisional value with the payload capacity, which excludes the
        // 16-byte rpmsg header: 496-byte buffers carry 480 bytes.
        const int size = rpmsg_virtio_get_tx_buffer_size(&inst->rvdev.rdev);
        status = size < 0 ? -IPC_EINVAL : 0;
        data->tx_buffer_size = size < 0 ? 0u : (uint32_t)size;
        if (status != 0) {
            (void)ipc_rpmsg_deinit(inst, data->role);
        }
    }
    // Undoes the start in reverse order: rpmsg first, then the rings, then the mutex and the
    // records.
    if (status != 0) {
        (void)ipc_static_vrings_deinit(vr, data->role);
        return open_failed(data, status);
    }
    // Registration, sending and receiving all test this state, so it is published after everything
    // they use is ready.
    set_state(data, IPC_BACKEND_STATE_OPEN);
    return 0;
}

int backend_close(struct ipc_device* instance)
{
    backend_data_t* const data = data_of(instance);
    // Taking the busy state first keeps new registrations, sends and receives out while the slots
    // are examined.
    if (!move_state(data, IPC_BACKEND_STATE_OPEN, IPC_BACKEND_STATE_BUSY)) {
        return -IPC_EBUSY;
    }
    struct ipc_rpmsg_instance* const inst = &data->rpmsg_inst;
    for (const struct ipc_rpmsg_ept& ept : inst->endpoint) {
        // Only bound slots block a close; a name merely announced or registered is wiped with the
        // instance.
        if (ept.bound) {
            set_state(data, IPC_BACKEND_STATE_OPEN);
            return -IPC_EBUSY;
        }
    }
    int status = ipc_rpmsg_deinit(inst, data->role);
    if (status == 0) {
        status = ipc_static_vrings_deinit(&data->vr, data->role);
    }
    if (status != 0) {
        set_state(data, IPC_BACKEND_STATE_OPEN);
        return status;
    }
    vSemaphoreDelete(inst->mtx);
    memset(&data->vr, 0, sizeof data->vr);
    memset(inst, 0, sizeof *inst);
    // Published after the wipe, so that a new set-up and open never meet half-cleared records.
    set_state(data, IPC_BACKEND_STATE_CLOSED);
    return 0;
}

int backend_register_ept(struct ipc_device* instance, void** token, const struct ipc_ept_cfg* cfg)
{
    backend_data_t* const data = data_of(instance);
    struct ipc_rpmsg_instance* const inst = &data->rpmsg_inst;
    if (get_state(data) != IPC_BACKEND_STATE_OPEN) {
        return -IPC_EBUSY;
    }
    if (cfg->name == nullptr || cfg->name[0] == '\0') {
        return -IPC_EINVAL;
    }
    const bool host = data->role == RPMSG_HOST;
    (void)xSemaphoreTakeRecursive(inst->mtx, portMAX_DELAY);
    struct ipc_rpmsg_ept* slot = nullptr;
    bool announced = false;
    // Announcements are recorded only on the host; the remote goes straight to a free slot.
    if (host) {
        for (struct ipc_rpmsg_ept& ept : inst->endpoint) {
            // Stored names are cut to 31 characters, so only that many are compared: a
            // 40-character name still finds its own slot.
            if (strncmp(ept.name, cfg->name, IPC_RPMSG_EPT_NAME_SIZE - 1u) == 0 && ept.name[0] != '\0') {
                slot = &ept;
                announced = true;
                break;
            }
        }
    }
    if (slot != nullptr && slot->cb != nullptr) {
        // Registered already: a second registration would take its callbacks.
        (void)xSemaphoreGiveRecursive(inst->mtx);
        return -IPC_EALREADY;
    }
    if (slot == nullptr) {
        for (struct ipc_rpmsg_ept& ept : inst->endpoint) {
            if (ept.name[0] == '\0') {
                slot = &ept;
                break;
            }
        }
        // Both slots are in use.
        if (slot == nullptr) {
            (void)xSemaphoreGiveRecursive(inst->mtx);
            return -IPC_EINVAL;
        }
        slot->bound = false;
        strncpy(slot->name, cfg->name, IPC_RPMSG_EPT_NAME_SIZE - 1u);
        slot->name[IPC_RPMSG_EPT_NAME_SIZE - 1u] = '\0';
    }
    // A non-null cb marks the slot as registered, and it points into the caller's cfg. Name and cb
    // are set under one hold of the mutex, so a concurrent announcement sees either neither or
    // both and no binding is lost.
    slot->cb = &cfg->cb;
    slot->priv = cfg->priv;
    *token = slot;
    (void)xSemaphoreGiveRecursive(inst->mtx);
    if (!host) {
        return ipc_rpmsg_register_ept(inst, data->role, slot);
    }
    // If the remote has not announced the name yet, the call still returns 0, and ns_bind_cb
    // creates the endpoint later; the bound callback tells the user when.
    if (announced) {
        create_bound(inst, slot);
    }
    return 0;
}

int backend_deregister_ept(struct ipc_device* instance, void* token)
{
    backend_data_t* const data = data_of(instance);
    if (get_state(data) != IPC_BACKEND_STATE_OPEN) {
        return -IPC_EBUSY;
    }
    if (token == nullptr) {
        return -IPC_ENOENT;
    }
    struct ipc_rpmsg_ept* const ept = slot_of(token);
    // Must run before the memset: rpmsg keeps the endpoint linked in the device's list, and wiping
    // it first would destroy those links.
    rpmsg_destroy_ept(&ept->ep);
    (void)xSemaphoreTakeRecursive(data->rpmsg_inst.mtx, portMAX_DELAY);
    // The empty name makes the slot free for reuse, and the cleared bound flag lets a close go
    // ahead.
    memset(ept, 0, sizeof *ept);
    (void)xSemaphoreGiveRecursive(data->rpmsg_inst.mtx);
    return 0;
}

// The checks send and send_nocopy share.
int send_checks(struct ipc_device* instance, void* token, const void* msg, size_t len)
{
    if (get_state(data_of(instance)) != IPC_BACKEND_STATE_OPEN) {
        return -IPC_EBUSY;
    }
    // An empty message would reach the peer as a bind handshake instead of data.
    if (len == 0) {
        return -IPC_EBADMSG;
    }
    if (token == nullptr) {
        return -IPC_ENOENT;
    }
    return msg == nullptr ? -IPC_EINVAL : 0;
}

// Only the lack of a buffer is translated; byte counts and other rpmsg errors pass through
// unchanged.
int rpmsg_result(int result)
{
    return result == RPMSG_ERR_NO_BUFF ? -IPC_ENOMEM : result;
}

int backend_send(struct ipc_device* instance, void* token, const void* msg, size_t len)
{
    const int status = send_checks(instance, token, msg, len);
    if (status != 0) {
        return status;
    }
    return rpmsg_result(rpmsg_send(&slot_of(token)->ep, msg, (int)len));
}

int backend_send_nocopy(struct ipc_device* instance, void* token, const void* msg, size_t len)
{
    const int status = send_checks(instance, token, msg, len);
    if (status != 0) {
        return status;
    }
    // msg must come from backend_get_tx_buffer, because rpmsg finds the header just in front of
    // the payload.
    return rpmsg_result(rpmsg_send_nocopy(&slot_of(token)->ep, msg, (int)len));
}

int backend_get_tx_buffer_size(struct ipc_device* instance, void* token)
{
    (void)token;
    return (int)data_of(instance)->tx_buffer_size;
}

int backend_get_tx_buffer(struct ipc_device* instance, void* token, void** data, uint32_t* size, uint32_t wait)
{
    if (token == nullptr) {
        return -IPC_ENOENT;
    }
    if (data == nullptr || size == nullptr) {
        return -IPC_EINVAL;
    }
    const uint32_t limit = data_of(instance)->tx_buffer_size;
    // The caller learns the limit and can retry with it: asking for 500 when the limit is 480
    // returns -12 and sets *size to 480.
    if (*size > limit) {
        *size = limit;
        return -IPC_ENOMEM;
    }
    uint32_t capacity = 0;
    // Any non-zero wait becomes 1. With or without waiting, a null result is reported as -105.
    void* const payload = rpmsg_get_tx_payload_buffer(&slot_of(token)->ep, &capacity, wait != 0 ? 1 : 0);
    if (payload == nullptr) {
        return -IPC_ENOBUFS;
    }
    *data = payload;
    *size = capacity;
    return 0;
}

int backend_drop_tx_buffer(struct ipc_device* instance, void* token, const void* data)
{
    (void)instance;
    (void)token;
    (void)data;
    return -IPC_ENOTSUP;
}

int backend_hold_rx_buffer(struct ipc_device* instance, void* token, void* data)
{
    (void)instance;
    if (token == nullptr) {
        return -IPC_ENOENT;
    }
    // Stops rpmsg from recycling the buffer when the receive callback returns. Each hold needs a
    // later release, or the ring stays one buffer short.
    rpmsg_hold_rx_buffer(&slot_of(token)->ep, data);
    return 0;
}

int backend_release_rx_buffer(struct ipc_device* instance, void* token, void* data)
{
    (void)instance;
    if (token == nullptr) {
        return -IPC_ENOENT;
    }
    rpmsg_release_rx_buffer(&slot_of(token)->ep, data);
    return 0;
}

}  // namespace

extern "C" {

// The initialisers are positional and several operations share a signature, such as open and close
// or hold and release, so a swapped pair would still compile.
const struct ipc_service_backend backend_ops = {
    backend_open,          backend_close,          backend_send,
    backend_register_ept,  backend_deregister_ept, backend_get_tx_buffer_size,
    backend_get_tx_buffer, backend_drop_tx_buffer, backend_send_nocopy,
    backend_hold_rx_buffer, backend_release_rx_buffer,
};

// Must run before each open, since it supplies the role and the mutex that backend_open and the
// slot code rely on.
int ipc_service_backend_init(struct ipc_device* instance)
{
    if (instance == nullptr || instance->name == nullptr || instance->config == nullptr) {
        return -IPC_EINVAL;
    }
    instance->data = &backend_data;
    instance->api = &backend_ops;
    if (get_state(&backend_data) != IPC_BACKEND_STATE_CLOSED) {
        // Open (or being opened or closed): the set-up must not clear a live
        // link's status or replace its mutex. The open then answers -120.
        return 0;
    }
    const struct backend_config* const config = config_of(instance);
    backend_data.role = config->role;
    backend_data.tx_buffer_size = config->buffer_size;
    // Only the host writes the status. Clearing it removes what an earlier session left, and the
    // flush makes the zeros visible to the other core.
    if (config->role == RPMSG_HOST) {
        memset((void*)config->shm_addr, 0, IPC_STATIC_VRINGS_STATUS_SIZE);
        metal_cache_flush((void*)config->shm_addr, IPC_STATIC_VRINGS_STATUS_SIZE);
    }
    // A mutex survives here when an earlier set-up was not followed by an open, and it is then
    // reused.
    if (backend_data.rpmsg_inst.mtx == nullptr) {
        backend_data.rpmsg_inst.mtx = xSemaphoreCreateRecursiveMutex();
        if (backend_data.rpmsg_inst.mtx == nullptr) {
            __disable_irq();
            cpu_halt("the IPC backend's mutex could not be created");
        }
    }
    set_state(&backend_data, IPC_BACKEND_STATE_CLOSED);
    return 0;
}

int ipc_receive(struct ipc_device* instance)
{
    // data stays null until the first set-up has attached the backend.
    if (instance == nullptr || instance->data == nullptr) {
        return -IPC_EINVAL;
    }
    backend_data_t* const data = data_of(instance);
    if (get_state(data) != IPC_BACKEND_STATE_OPEN) {
        return -IPC_EBUSY;
    }
    // The queue's callback drains the ring in the calling task, so ept_cb, ns_bind_cb and the
    // user's callbacks run on that task's stack.
    virtqueue_notification(data->vr.vq[data->role == RPMSG_HOST ? 0 : 1]);
    return 0;
}

}  // extern "C"
