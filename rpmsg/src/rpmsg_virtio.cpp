// rpmsg over a virtio device with two split rings, host (driver) or remote
// (device) role.
//
// Every buffer is checked where it comes in from the other core: the ring
// element (virtqueue.cpp), then the message header against the buffer's
// length. A bad one is logged and its buffer recycled at once, so nothing
// the other core sends can make this side lose a buffer or read past one.
#include "openamp/rpmsg_virtio.h"

#include <string.h>

#include "metal/log.h"
#include "metal/sleep.h"
#include "rpmsg_internal.h"

namespace {

// Carries rpmsg messages between two cores over a pair of split rings, one for each direction, in
// either the host or the remote role. Initialisation creates the rings, fills rdev->ops for the
// endpoint layer and, on the host, posts the receive buffers. A send takes a buffer out, fills it,
// finds it again by address and publishes it; a notification from the other core runs rx_callback,
// which drains the receive ring into rpmsg_deliver. Both paths rely on the per-descriptor states
// in vq_descx, changed under rpmsg_lock once setup is done, while delivery, logging and kicks run
// with the lock released.
constexpr uint32_t kDefaultBufferSize = 512;
// Waiting for a transmit buffer: retries 1 ms apart, about 15 s in all.
constexpr unsigned int kTxWaitUs = 1000;
constexpr unsigned int kTxWaitTries = 15000;
// Waiting (remote) for the host to be ready: about 1 s.
constexpr unsigned int kReadyWaitUs = 1000;
constexpr unsigned int kReadyWaitTries = 1000;

struct rpmsg_virtio_device* rvdev_of(struct rpmsg_device* rdev)
{
    return reinterpret_cast<struct rpmsg_virtio_device*>(rdev);  // rdev is the first member
}

bool is_host(const struct rpmsg_virtio_device* rvdev)
{
    return rvdev->vdev->role == VIRTIO_DEV_DRIVER;
}

// Cuts the next piece off the front of the unused part; pieces are not returned to the pool. With
// size 4096 and 512-byte requests, the first piece is at offset 0 and leaves avail 3584, the
// second is at 4096 - 3584 = 512. A request larger than avail gets nullptr and leaves the pool as
// it was.
void* pool_get(struct rpmsg_virtio_shm_pool* shpool, size_t size)
{
    if (shpool->avail < size) {
        return nullptr;
    }
    void* const buf = (uint8_t*)shpool->base + (shpool->size - shpool->avail);
    shpool->avail -= size;
    return buf;
}

// Results other than these two print nothing, so get_tx_payload_buffer can call this on each round
// with fault still 0.
void log_bad_element(const struct virtqueue* vq, int result, uint32_t id)
{
    if (result == VQ_BAD_ELEMENT) {
        metal_log(METAL_LOG_ERROR, "rpmsg: %s ring entry naming descriptor %u skipped\n", vq->vq_name,
                  (unsigned int)id);
    } else if (result == VQ_BAD_BUFFER) {
        metal_log(METAL_LOG_ERROR, "rpmsg: %s ring buffer outside the shared memory given back\n", vq->vq_name);
    }
}

// ---- transmit buffers (under the lock) ----------------------------------------------------

// Host: takes back what the remote has read, then a free buffer, drawing a
// new one from the pool only while a descriptor has none.
int host_take_tx(struct rpmsg_virtio_device* rvdev, int* fault, uint32_t* fault_id)
{
    struct virtqueue* const svq = rvdev->svq;
    for (;;) {
        uint32_t len = 0;
        const int idx = virtqueue_get_buffer(svq, &len);
        if (idx == VQ_NONE) {
            break;
        }
        // The lock is held, so the fault is handed out for the caller to log after unlocking; if
        // several entries are bad, the last one is reported. For a bad element, len holds the
        // rejected descriptor number instead of a length.
        if (idx < 0) {
            *fault = idx;
            *fault_id = len;
            continue;
        }
        svq->vq_descx[idx].state = VQ_DESC_FREE;
    }
    for (uint16_t idx = 0; idx < svq->vq_bound; idx++) {
        if (svq->vq_descx[idx].state == VQ_DESC_FREE) {
            svq->vq_descx[idx].state = VQ_DESC_OUT;
            return idx;
        }
    }
    // A bound descriptor keeps its buffer, so this ring draws at most vq_nentries * h2r_buf_size
    // from the pool: 8 entries of 512 bytes need 4096. If the pool runs dry earlier, sending goes
    // on with the buffers already bound.
    if (svq->vq_bound < svq->vq_nentries) {
        void* const buf = pool_get(rvdev->shpool, rvdev->config.h2r_buf_size);
        if (buf != nullptr) {
            const int idx = virtqueue_bind_buffer(svq, buf, (uint16_t)rvdev->config.h2r_buf_size);
            svq->vq_descx[idx].state = VQ_DESC_OUT;
            return idx;
        }
    }
    return VQ_NONE;
}

// Remote: the next buffer the host made available for messages to it.
int remote_take_tx(struct rpmsg_virtio_device* rvdev, int* fault)
{
    for (;;) {
        // A rejected entry has already been stepped over by this call, so looping moves on to the
        // next one instead of meeting it again.
        const int idx = virtqueue_get_available_buffer(rvdev->svq);
        if (idx >= 0 || idx == VQ_NONE) {
            return idx;
        }
        *fault = idx;
    }
}

// A transmit buffer taken and not sent: free again on the host, returned
// unused to the host by the remote.
void give_back_tx(struct rpmsg_virtio_device* rvdev, void* payload)
{
    struct virtqueue* const svq = rvdev->svq;
    rpmsg_lock();
    const int idx = virtqueue_find_buffer(svq, (uint8_t*)payload - RPMSG_HEADER_SIZE, VQ_DESC_OUT);
    if (idx >= 0) {
        if (is_host(rvdev)) {
            svq->vq_descx[idx].state = VQ_DESC_FREE;
        } else {
            // Length 0 marks the buffer as unwritten: the host's rx_callback finds it shorter than
            // a header, drops it and posts the buffer again.
            virtqueue_add_consumed_buffer(svq, (uint16_t)idx, 0);
        }
    }
    rpmsg_unlock();
}

// ---- receive buffers (under the lock) -----------------------------------------------------

// Gives a received buffer back: the host posts it again, the remote returns
// it to the host.
void return_rx(struct rpmsg_virtio_device* rvdev, int idx)
{
    struct virtqueue* const rvq = rvdev->rvq;
    if (is_host(rvdev)) {
        // Posted with the length recorded at binding, not that of the message just received, so a
        // short message does not shrink the buffer for the next one.
        virtqueue_add_buffer(rvq, (uint16_t)idx, rvq->vq_descx[idx].len, true);
    } else {
        virtqueue_add_consumed_buffer(rvq, (uint16_t)idx, 0);
    }
}

// The length has a different source in each role. The host gets the count the remote wrote in the
// used ring, still unchecked; the remote gets the descriptor's length, which the sending host set
// to header plus payload.
int next_rx(struct rpmsg_virtio_device* rvdev, uint32_t* len)
{
    if (is_host(rvdev)) {
        return virtqueue_get_buffer(rvdev->rvq, len);
    }
    const int idx = virtqueue_get_available_buffer(rvdev->rvq);
    if (idx >= 0) {
        *len = rvdev->rvq->vq_descx[idx].len;
    }
    return idx;
}

// ---- the receive ring -------------------------------------------------------------------------

void rx_callback(struct virtqueue* vq)
{
    struct rpmsg_virtio_device* const rvdev = (struct rpmsg_virtio_device*)vq->vq_dev->priv;
    bool returned = false;
    for (;;) {
        uint32_t len = 0;
        // The lock covers just the ring step. Delivery runs without it, so an endpoint callback
        // can send, hold or release, all of which take the lock themselves.
        rpmsg_lock();
        const int idx = next_rx(rvdev, &len);
        rpmsg_unlock();
        if (idx == VQ_NONE) {
            break;
        }
        if (idx < 0) {
            log_bad_element(vq, idx, len);
            // A buffer outside the region was already put in the used ring by
            // virtqueue_get_available_buffer, so the other core is owed a kick; a bad element
            // returned nothing.
            returned = returned || idx == VQ_BAD_BUFFER;
            continue;
        }
        uint8_t* const buf = (uint8_t*)vq->vq_descx[idx].cookie;
        // The header is copied out of shared memory first, so the length that is checked is the
        // same one that is delivered, even if the other core writes to the buffer meanwhile.
        struct rpmsg_hdr hdr = {};
        // Both limits matter: the lower keeps the subtraction below from wrapping, the upper stops
        // a reported length from passing the real buffer. With a 16-byte header and a 512-byte
        // buffer, len 600 fails here; len 40 passes and then allows hdr.len up to 24.
        const bool fits = len >= RPMSG_HEADER_SIZE && len <= vq->vq_descx[idx].len;
        if (fits) {
            memcpy(&hdr, buf, sizeof hdr);
        }
        if (!fits || hdr.len > len - RPMSG_HEADER_SIZE) {
            metal_log(METAL_LOG_ERROR, "rpmsg: message of %u bytes with a %u-byte payload dropped\n",
                      (unsigned int)len, fits ? (unsigned int)hdr.len : 0u);
        } else {
            rpmsg_deliver(&rvdev->rdev, &hdr, buf + RPMSG_HEADER_SIZE);
        }
        rpmsg_lock();
        // The callback may have changed the state. A held buffer is left for release_rx_buffer,
        // and one held and already released is SHARED again; returning either here would hand the
        // same buffer over twice.
        if (vq->vq_descx[idx].state == VQ_DESC_OUT) {
            return_rx(rvdev, idx);
            returned = true;
        }
        rpmsg_unlock();
    }
    // One kick covers all buffers returned in this pass.
    if (returned) {
        virtqueue_kick(vq);
    }
}

void notify(struct virtqueue* vq)
{
    vq->vq_dev->func->notify(vq);
}

// ---- device operations ------------------------------------------------------------------------

void* get_tx_payload_buffer(struct rpmsg_device* rdev, uint32_t* len, int wait)
{
    struct rpmsg_virtio_device* const rvdev = rvdev_of(rdev);
    // With wait 0 the first miss returns nullptr; otherwise each miss sleeps and retries until the
    // limit. A buffer handed out stays in state OUT until it is sent or given back.
    for (unsigned int tries = 0;; tries++) {
        int fault = 0;
        uint32_t fault_id = 0;
        rpmsg_lock();
        const int idx = is_host(rvdev) ? host_take_tx(rvdev, &fault, &fault_id) : remote_take_tx(rvdev, &fault);
        rpmsg_unlock();
        log_bad_element(rvdev->svq, fault, fault_id);
        if (idx >= 0) {
            const struct vq_desc_extra* const dx = &rvdev->svq->vq_descx[idx];
            if (dx->len < RPMSG_HEADER_SIZE) {
                // A remote's buffer too small for a header: back unused.
                give_back_tx(rvdev, (uint8_t*)dx->cookie + RPMSG_HEADER_SIZE);
                // No sleep here: another buffer may be waiting, so the ring is tried again at
                // once.
                continue;
            }
            *len = dx->len - RPMSG_HEADER_SIZE;
            return (uint8_t*)dx->cookie + RPMSG_HEADER_SIZE;
        }
        if (wait == 0 || tries >= kTxWaitTries) {
            return nullptr;
        }
        (void)metal_sleep_usec(kTxWaitUs);
    }
}

int send_offchannel_nocopy(struct rpmsg_device* rdev, uint32_t src, uint32_t dst, const void* data, int len)
{
    struct rpmsg_virtio_device* const rvdev = rvdev_of(rdev);
    struct virtqueue* const svq = rvdev->svq;
    uint8_t* const buf = (uint8_t*)data - RPMSG_HEADER_SIZE;
    rpmsg_lock();
    // The lookup by address and OUT state accepts just a payload pointer from
    // get_tx_payload_buffer. A second send of the same buffer is refused, because the first left
    // it SHARED.
    const int idx = virtqueue_find_buffer(svq, buf, VQ_DESC_OUT);
    if (idx < 0) {
        rpmsg_unlock();
        metal_log(METAL_LOG_ERROR, "rpmsg: send of a buffer not taken for sending refused\n");
        return RPMSG_ERR_PARAM;
    }
    // A negative len becomes a huge unsigned value and is refused here too. On this error the
    // buffer stays OUT, so the caller still has it and may send it with a shorter length.
    if ((uint32_t)len > svq->vq_descx[idx].len - RPMSG_HEADER_SIZE) {
        rpmsg_unlock();
        return RPMSG_ERR_BUFF_SIZE;
    }
    const struct rpmsg_hdr hdr = {src, dst, 0, (uint16_t)len, 0};
    memcpy(buf, &hdr, sizeof hdr);
    const uint32_t total = RPMSG_HEADER_SIZE + (uint32_t)len;
    if (is_host(rvdev)) {
        // The host sends through the available ring and the remote through the used ring, since
        // the host is the driver of both rings. The header must be in place before either call,
        // which publishes the buffer.
        virtqueue_add_buffer(svq, (uint16_t)idx, total, false);
    } else {
        virtqueue_add_consumed_buffer(svq, (uint16_t)idx, total);
    }
    rpmsg_unlock();
    virtqueue_kick(svq);
    return len;
}

int send_offchannel_raw(struct rpmsg_device* rdev, uint32_t src, uint32_t dst, const void* data, int len, int wait)
{
    // A null data pointer is accepted with len 0, which sends a header alone.
    if (len < 0 || (len > 0 && data == nullptr)) {
        return RPMSG_ERR_PARAM;
    }
    const int size = rpmsg_virtio_get_tx_buffer_size(rdev);
    // Checked before a buffer is taken, so an oversized message fails without waiting. On the
    // remote this size is a peek at the next buffer, and another sender may take that one first,
    // hence the second check against capacity.
    if (size < 0 || len > size) {
        return RPMSG_ERR_BUFF_SIZE;
    }
    uint32_t capacity = 0;
    void* const payload = get_tx_payload_buffer(rdev, &capacity, wait);
    if (payload == nullptr) {
        return RPMSG_ERR_NO_BUFF;
    }
    if ((uint32_t)len > capacity) {
        // A remote's buffer smaller than the host's others: back unused.
        give_back_tx(rvdev_of(rdev), payload);
        return RPMSG_ERR_BUFF_SIZE;
    }
    if (len > 0) {
        memcpy(payload, data, (size_t)len);
    }
    return send_offchannel_nocopy(rdev, src, dst, payload, len);
}

void hold_rx_buffer(struct rpmsg_device* rdev, void* rxbuf)
{
    struct rpmsg_virtio_device* const rvdev = rvdev_of(rdev);
    rpmsg_lock();
    // Holding works while the message is being delivered, when the buffer is OUT. HELD then makes
    // rx_callback leave it alone after the callback returns.
    const int idx = virtqueue_find_buffer(rvdev->rvq, (uint8_t*)rxbuf - RPMSG_HEADER_SIZE, VQ_DESC_OUT);
    if (idx >= 0) {
        rvdev->rvq->vq_descx[idx].state = VQ_DESC_HELD;
    }
    rpmsg_unlock();
    if (idx < 0) {
        metal_log(METAL_LOG_ERROR, "rpmsg: hold of a buffer not being received refused\n");
    }
}

void release_rx_buffer(struct rpmsg_device* rdev, void* rxbuf)
{
    struct rpmsg_virtio_device* const rvdev = rvdev_of(rdev);
    rpmsg_lock();
    // Looking for HELD makes a second release fail: the first one left the buffer SHARED.
    const int idx = virtqueue_find_buffer(rvdev->rvq, (uint8_t*)rxbuf - RPMSG_HEADER_SIZE, VQ_DESC_HELD);
    if (idx >= 0) {
        return_rx(rvdev, idx);
    }
    rpmsg_unlock();
    if (idx < 0) {
        metal_log(METAL_LOG_ERROR, "rpmsg: release of a buffer not held refused\n");
        return;
    }
    virtqueue_kick(rvdev->rvq);
}

// The host sets DRIVER_OK near the end of its own initialisation, after clearing the rings and
// posting its receive buffers, so a remote that waits for it does not start on rings about to be
// wiped.
bool host_ready(struct virtio_device* vdev)
{
    for (unsigned int tries = 0; tries < kReadyWaitTries; tries++) {
        if ((vdev->func->get_status(vdev) & VIRTIO_CONFIG_STATUS_DRIVER_OK) != 0) {
            return true;
        }
        (void)metal_sleep_usec(kReadyWaitUs);
    }
    return false;
}

}  // namespace

extern "C" {

void rpmsg_virtio_init_shm_pool(struct rpmsg_virtio_shm_pool* shpool, void* shbuf, size_t size)
{
    if (shpool == nullptr) {
        return;
    }
    shpool->base = shbuf;
    // A null buffer gives an empty pool, from which pool_get then hands out nothing.
    shpool->size = shbuf != nullptr ? size : 0;
    shpool->avail = shpool->size;
}

int rpmsg_init_vdev_with_config(struct rpmsg_virtio_device* rvdev, struct virtio_device* vdev,
                                rpmsg_ns_bind_cb ns_bind_cb, struct metal_io_region* shm_io,
                                struct rpmsg_virtio_shm_pool* shpool, const struct rpmsg_virtio_config* config)
{
    // Buffers must exceed the header to carry any payload, and may not pass 0xFFFF because lengths
    // are kept in 16 bits, both in the descriptor records and in the message header.
    if (rvdev == nullptr || vdev == nullptr || vdev->func == nullptr || shm_io == nullptr || config == nullptr ||
        vdev->vrings_num < 2 || vdev->vrings_info == nullptr || config->split_shpool ||
        config->h2r_buf_size <= RPMSG_HEADER_SIZE || config->r2h_buf_size <= RPMSG_HEADER_SIZE ||
        config->h2r_buf_size > 0xFFFFu || config->r2h_buf_size > 0xFFFFu) {
        return RPMSG_ERR_PARAM;
    }
    const bool host = vdev->role == VIRTIO_DEV_DRIVER;
    if (host && shpool == nullptr) {
        return RPMSG_ERR_PARAM;
    }
    if (!host && !host_ready(vdev)) {
        return RPMSG_ERR_DEV_STATE;
    }
    memset(rvdev, 0, sizeof *rvdev);
    rvdev->vdev = vdev;
    rvdev->config = *config;
    rvdev->shbuf_io = shm_io;
    rvdev->shpool = shpool;
    // Set before the queues exist because rx_callback finds its device through priv; the failure
    // paths below clear it again.
    vdev->priv = rvdev;

    uint32_t features = vdev->func->get_features(vdev);
    if (host && vdev->func->set_features != nullptr) {
        features &= 1u << VIRTIO_RPMSG_F_NS;
        vdev->func->set_features(vdev, features);
    }
    vdev->features = features;

    // The host receives on the first ring and sends on the second; the
    // remote the other way round.
    struct virtio_vring_info* const rx_info = &vdev->vrings_info[host ? 0 : 1];
    // Ring 0 carries remote to host and ring 1 host to remote, so both cores use the same number
    // for the same ring. The transmit queue has no callback: used buffers are collected when the
    // next one is needed.
    struct virtio_vring_info* const tx_info = &vdev->vrings_info[host ? 1 : 0];
    int status = virtqueue_create(vdev, host ? 0u : 1u, "rx", &rx_info->info, rx_callback, notify, rx_info->io,
                                  rx_info->vq);
    if (status == 0) {
        status = virtqueue_create(vdev, host ? 1u : 0u, "tx", &tx_info->info, nullptr, notify, tx_info->io,
                                  tx_info->vq);
    }
    if (status != 0) {
        vdev->priv = nullptr;
        return status;
    }
    rvdev->rvq = rx_info->vq;
    rvdev->svq = tx_info->vq;

    struct rpmsg_device* const rdev = &rvdev->rdev;
    rdev->ns_bind_cb = ns_bind_cb;
    rdev->ops = {send_offchannel_raw, hold_rx_buffer, release_rx_buffer, get_tx_payload_buffer,
                 send_offchannel_nocopy};
    rdev->support_ns = (features & (1u << VIRTIO_RPMSG_F_NS)) != 0;

    // The receive ring is filled completely, taking vq_nentries * r2h_buf_size from the pool (16
    // entries of 512 bytes take 8192). Transmit buffers come later from what is left.
    if (host) {
        for (uint16_t n = 0; n < rvdev->rvq->vq_nentries; n++) {
            void* const buf = pool_get(shpool, config->r2h_buf_size);
            if (buf == nullptr) {
                vdev->priv = nullptr;
                return RPMSG_ERR_NO_MEM;
            }
            const int idx = virtqueue_bind_buffer(rvdev->rvq, buf, (uint16_t)config->r2h_buf_size);
            virtqueue_add_buffer(rvdev->rvq, (uint16_t)idx, config->r2h_buf_size, true);
        }
    }
    if (rdev->support_ns) {
        (void)rpmsg_create_ept(&rdev->ns_ept, rdev, "NS", RPMSG_NS_EPT_ADDR, RPMSG_NS_EPT_ADDR, rpmsg_ns_callback,
                               nullptr);
    }
    // This comes last because DRIVER_OK releases a remote waiting in host_ready: rings, posted
    // buffers and the name-service endpoint must be in place by then.
    if (host) {
        vdev->func->set_status(vdev, VIRTIO_CONFIG_STATUS_DRIVER_OK);
        virtqueue_kick(rvdev->rvq);
    }
    return RPMSG_SUCCESS;
}

int rpmsg_init_vdev(struct rpmsg_virtio_device* rvdev, struct virtio_device* vdev, rpmsg_ns_bind_cb ns_bind_cb,
                    struct metal_io_region* shm_io, struct rpmsg_virtio_shm_pool* shpool)
{
    const struct rpmsg_virtio_config config = {kDefaultBufferSize, kDefaultBufferSize, false};
    return rpmsg_init_vdev_with_config(rvdev, vdev, ns_bind_cb, shm_io, shpool, &config);
}

void rpmsg_deinit_vdev(struct rpmsg_virtio_device* rvdev)
{
    if (rvdev == nullptr || rvdev->vdev == nullptr) {
        return;
    }
    struct rpmsg_device* const rdev = &rvdev->rdev;
    // Takes the list head each time, so it ends only because rpmsg_destroy_ept unlinks the
    // endpoint. The queues and vdev are still set at this point and are cleared afterwards.
    while (rdev->endpoints != nullptr) {
        rpmsg_destroy_ept(rdev->endpoints);
    }
    if (is_host(rvdev)) {
        rvdev->vdev->func->set_status(rvdev->vdev, VIRTIO_CONFIG_STATUS_RESET);
    }
    rvdev->vdev->priv = nullptr;
    rvdev->rvq = nullptr;
    rvdev->svq = nullptr;
    // With vdev null, a second deinit returns at once and rpmsg_virtio_get_tx_buffer_size reports
    // RPMSG_ERR_DEV_STATE.
    rvdev->vdev = nullptr;
}

int rpmsg_virtio_get_tx_buffer_size(struct rpmsg_device* rdev)
{
    if (rdev == nullptr) {
        return RPMSG_ERR_PARAM;
    }
    struct rpmsg_virtio_device* const rvdev = rvdev_of(rdev);
    if (rvdev->vdev == nullptr) {
        return RPMSG_ERR_DEV_STATE;
    }
    if (is_host(rvdev)) {
        return (int)(rvdev->config.h2r_buf_size - RPMSG_HEADER_SIZE);
    }
    // The remote sends in the host's receive buffers: their length as the
    // host posted it, when one is there to see.
    struct virtqueue* const svq = rvdev->svq;
    const struct vring* const ring = &svq->vq_ring;
    uint32_t size = rvdev->config.r2h_buf_size;
    rpmsg_lock();
    // Looks at the next available entry without consuming it. The head comes from the other core,
    // so it is range-checked before it indexes the descriptor table; with an empty ring or a bad
    // head the configured size stands.
    if (svq->vq_next_idx != *(volatile uint16_t*)&ring->avail->idx) {
        const uint16_t head = *(volatile uint16_t*)&ring->avail->ring[svq->vq_next_idx & (svq->vq_nentries - 1u)];
        if (head < svq->vq_nentries) {
            size = *(volatile uint32_t*)&ring->desc[head].len;
        }
    }
    rpmsg_unlock();
    // A 512-byte buffer with a 16-byte header gives 496. A length that leaves no payload room or
    // exceeds 16 bits gives 0, so just empty messages pass the size check in send_offchannel_raw.
    return size > RPMSG_HEADER_SIZE && size <= 0xFFFFu ? (int)(size - RPMSG_HEADER_SIZE) : 0;
}

int rpmsg_virtio_get_rx_buffer_size(struct rpmsg_device* rdev)
{
    if (rdev == nullptr) {
        return RPMSG_ERR_PARAM;
    }
    struct rpmsg_virtio_device* const rvdev = rvdev_of(rdev);
    // Taken from this side's configuration in both roles; the descriptors a remote receives carry
    // message lengths, not buffer sizes.
    const uint32_t size = is_host(rvdev) ? rvdev->config.r2h_buf_size : rvdev->config.h2r_buf_size;
    return (int)(size - RPMSG_HEADER_SIZE);
}

}  // extern "C"
