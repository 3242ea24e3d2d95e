// libFuzzer target of the rpmsg layer's host role against a remote that
// writes what it likes into the shared window: messages whose header,
// length and used-ring entry it chooses (naming any descriptor), raw bytes
// anywhere in the rings and the buffer pool, name-service messages, and the
// return of the host's transmit buffers. The link comes up as on the device
// (the remote's role of the same layer announces "zv_ipc" and the host
// binds it); after that the input is the remote.
//
// Beyond the sanitizers it checks that every message the host's endpoint
// gets lies inside one receive buffer of the pool, and that the host's
// transmit buffers lie inside the pool.
//
// Input: byte 0 bit 0: the host's endpoint holds every message it gets
// (released by record 3). Then records: a type byte, a length byte and that
// many bytes (a length past the input takes what is left):
//   0 a message to the host: bit 0 of byte 0 names the descriptor given in
//     bytes 1-4 (else the one the remote took), bytes 5-6 the used length,
//     the rest written from the buffer's header on
//   1 raw bytes into the window at offset bytes 0-1
//   2 the host sends byte 0 bytes (no-copy when bit 7 is set)
//   3 the host releases held buffer number byte 0
//   4 a name-service message with these bytes as its payload
//   5 the host's endpoint destroyed and made again
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "metal/sys.h"
#include "openamp/rpmsg_virtio.h"

#define CHECK(x)            \
  do {                      \
    if (!(x)) {             \
      __builtin_trap();     \
    }                       \
  } while (0)

namespace {

constexpr unsigned int kDescs = 4;
constexpr uint32_t kBufSize = 128;
constexpr unsigned int kAlign = 32;
constexpr size_t kRingBytes = 160;
constexpr size_t kPoolBytes = 2 * kDescs * kBufSize;

struct alignas(32) Window {
    uint8_t ring0[kRingBytes];
    uint8_t ring1[kRingBytes];
    uint8_t pool[kPoolBytes];
    uint8_t status;
};
Window g_window;

struct Side {
    virtio_device vdev;
    virtio_vring_info rings[2];
    alignas(8) uint8_t vq_mem[2][VIRTQUEUE_BYTES(kDescs)];
    rpmsg_virtio_device rvdev;
    metal_io_region io;
    metal_phys_addr_t physmap[1];
    rpmsg_virtio_shm_pool pool;
    bool kicked;
};
Side g_host, g_remote;

uint8_t get_status(virtio_device* vdev) { return vdev == &g_host.vdev ? VIRTIO_CONFIG_STATUS_DRIVER_OK : g_window.status; }
void set_status(virtio_device*, uint8_t status) { g_window.status = status; }
uint32_t get_features(virtio_device*) { return 1u << VIRTIO_RPMSG_F_NS; }
void set_features(virtio_device*, uint32_t) {}
void notify_peer(virtqueue* vq) { (vq->vq_dev == &g_host.vdev ? g_host : g_remote).kicked = true; }
const virtio_dispatch kDispatch = {get_status, set_status, get_features, set_features, notify_peer};

void setup_side(Side& s, unsigned int role)
{
    s.physmap[0] = (metal_phys_addr_t)(uintptr_t)&g_window;
    metal_io_init(&s.io, &g_window, s.physmap, sizeof g_window, (unsigned int)-1, 0, nullptr);
    for (int i = 0; i < 2; i++) {
        s.rings[i].vq = reinterpret_cast<virtqueue*>(s.vq_mem[i]);
        s.rings[i].info = {i == 0 ? g_window.ring0 : g_window.ring1, kAlign, kDescs, 0};
        s.rings[i].io = &s.io;
    }
    s.vdev.role = role;
    s.vdev.func = &kDispatch;
    s.vdev.vrings_num = 2;
    s.vdev.vrings_info = s.rings;
    rpmsg_virtio_init_shm_pool(&s.pool, g_window.pool, kPoolBytes);
}

// Each side's receive ring while the other has kicked.
void pump()
{
    for (int round = 0; round < 16 && (g_host.kicked || g_remote.kicked); round++) {
        if (g_host.kicked) {
            g_host.kicked = false;
            virtqueue_notification(g_remote.rvdev.rvq);
        }
        if (g_remote.kicked) {
            g_remote.kicked = false;
            virtqueue_notification(g_host.rvdev.rvq);
        }
    }
}

rpmsg_endpoint g_host_ep, g_remote_ep;
bool g_hold;
std::vector<void*> g_held;
uint32_t g_announced = RPMSG_ADDR_ANY;
uint32_t g_sink;

bool in_pool(const void* p, size_t len)
{
    const uint8_t* const b = static_cast<const uint8_t*>(p);
    return b >= g_window.pool && len <= kPoolBytes && b + len <= g_window.pool + kPoolBytes;
}

int host_message(rpmsg_endpoint* ept, void* data, size_t len, uint32_t, void*)
{
    // Inside one buffer: the header before it, the payload after it.
    CHECK(in_pool(static_cast<uint8_t*>(data) - 16, len + 16) && len <= kBufSize - 16);
    for (size_t i = 0; i < len; i++) {
        g_sink += static_cast<uint8_t*>(data)[i];
    }
    if (g_hold) {
        rpmsg_hold_rx_buffer(ept, data);
        g_held.push_back(data);
    }
    return RPMSG_SUCCESS;
}

int remote_message(rpmsg_endpoint*, void* data, size_t len, uint32_t, void*)
{
    g_sink += len != 0 ? static_cast<uint8_t*>(data)[0] : 0u;
    return RPMSG_SUCCESS;
}

void on_unbind(rpmsg_endpoint*) {}
void on_announce(rpmsg_device*, const char*, uint32_t dest) { g_announced = dest; }

void host_endpoint()
{
    (void)rpmsg_create_ept(&g_host_ep, &g_host.rvdev.rdev, "zv_ipc", RPMSG_ADDR_ANY, g_announced, host_message,
                           on_unbind);
}

bool link_up()
{
    const metal_init_params params = METAL_INIT_DEFAULTS;
    if (metal_init(&params) != 0) {
        return false;
    }
    static const rpmsg_virtio_config config = {kBufSize, kBufSize, false};
    setup_side(g_host, RPMSG_HOST);
    setup_side(g_remote, RPMSG_REMOTE);
    CHECK(rpmsg_init_vdev_with_config(&g_host.rvdev, &g_host.vdev, on_announce, &g_host.io, &g_host.pool, &config) ==
          RPMSG_SUCCESS);
    CHECK(rpmsg_init_vdev(&g_remote.rvdev, &g_remote.vdev, nullptr, &g_remote.io, nullptr) == RPMSG_SUCCESS);
    CHECK(rpmsg_create_ept(&g_remote_ep, &g_remote.rvdev.rdev, "zv_ipc", RPMSG_ADDR_ANY, RPMSG_ADDR_ANY,
                           remote_message, on_unbind) == RPMSG_SUCCESS);
    pump();
    CHECK(g_announced != RPMSG_ADDR_ANY);
    host_endpoint();
    // The remote learns the host's address from its first message.
    CHECK(rpmsg_send(&g_host_ep, "", 0) == 0);
    pump();
    return true;
}

void link_down()
{
    for (void* p : g_held) {
        rpmsg_release_rx_buffer(&g_host_ep, p);
    }
    g_held.clear();
    rpmsg_destroy_ept(&g_host_ep);
    rpmsg_destroy_ept(&g_remote_ep);
    rpmsg_deinit_vdev(&g_remote.rvdev);
    rpmsg_deinit_vdev(&g_host.rvdev);
}

uint32_t get32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// A message the remote writes itself into a buffer the host made available.
void remote_writes(const uint8_t* p, size_t len)
{
    if (len < 7) {
        return;
    }
    uint32_t cap = 0;
    void* const payload = rpmsg_get_tx_payload_buffer(&g_remote_ep, &cap, 0);
    if (payload == nullptr) {
        return;
    }
    virtqueue* const svq = g_remote.rvdev.svq;
    uint8_t* const buf = static_cast<uint8_t*>(payload) - 16;
    const int idx = virtqueue_find_buffer(svq, buf, VQ_DESC_OUT);
    CHECK(idx >= 0);
    const size_t n = len - 7 < cap + 16 ? len - 7 : cap + 16;
    memcpy(buf, p + 7, n);
    const uint32_t id = (p[0] & 1u) != 0 ? get32(p + 1) : (uint32_t)idx;
    vring_used* const used = svq->vq_ring.used;
    used->ring[svq->vq_put_idx % kDescs] = {id, (uint32_t)(p[5] | p[6] << 8)};
    svq->vq_descx[idx].state = VQ_DESC_SHARED;
    svq->vq_put_idx++;
    used->idx = svq->vq_put_idx;
    virtqueue_notification(g_host.rvdev.rvq);
    pump();
}

}  // namespace

// A sender waiting for a buffer sleeps: the remote runs meanwhile and
// reads what the host sent, which gives buffers back.
extern "C" int metal_sleep_usec(unsigned int)
{
    g_host.kicked = true;
    pump();
    return 0;
}
extern "C" void vPortEnterCritical(void) {}
extern "C" void vPortExitCritical(void) {}
extern "C" void metal_machine_cache_flush(void*, unsigned int) {}
extern "C" void metal_machine_cache_invalidate(void*, unsigned int) {}
extern "C" void* metal_machine_io_mem_map(void* va, metal_phys_addr_t, size_t, unsigned int) { return va; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    memset(&g_window, 0, sizeof g_window);
    g_host = Side{};
    g_remote = Side{};
    g_host_ep = rpmsg_endpoint{};
    g_remote_ep = rpmsg_endpoint{};
    g_announced = RPMSG_ADDR_ANY;
    g_hold = (data[0] & 1u) != 0;
    data++;
    size--;
    if (!link_up()) {
        return 0;
    }
    while (size >= 2) {
        const uint8_t type = data[0] % 6u;
        size_t len = data[1];
        data += 2;
        size -= 2;
        if (len > size) {
            len = size;
        }
        const uint8_t* const p = data;
        data += len;
        size -= len;
        switch (type) {
        case 0:
            remote_writes(p, len);
            break;
        case 1:
            if (len >= 2) {
                const size_t at = (size_t)(p[0] | p[1] << 8) % sizeof g_window;
                const size_t n = len - 2 < sizeof g_window - at ? len - 2 : sizeof g_window - at;
                memcpy(reinterpret_cast<uint8_t*>(&g_window) + at, p + 2, n);
                g_remote.kicked = true;
                g_host.kicked = true;
                pump();
            }
            break;
        case 2: {
            const int n = len > 0 ? p[0] & 0x7F : 0;
            static const uint8_t kText[127] = {'z', 'v'};
            if (len > 0 && (p[0] & 0x80) != 0) {
                uint32_t cap = 0;
                void* const buf = rpmsg_get_tx_payload_buffer(&g_host_ep, &cap, 0);
                if (buf != nullptr) {
                    CHECK(in_pool(static_cast<uint8_t*>(buf) - 16, cap + 16));
                    memcpy(buf, kText, (uint32_t)n < cap ? (size_t)n : cap);
                    (void)rpmsg_send_nocopy(&g_host_ep, buf, (uint32_t)n < cap ? n : (int)cap);
                }
            } else {
                (void)rpmsg_trysend(&g_host_ep, kText, n);
            }
            pump();
            break;
        }
        case 3:
            if (len > 0 && !g_held.empty()) {
                const size_t i = p[0] % g_held.size();
                rpmsg_release_rx_buffer(&g_host_ep, g_held[i]);
                g_held.erase(g_held.begin() + (long)i);
                pump();
            }
            break;
        case 4: {
            // Without waiting for a buffer: the host returns them only as
            // the input goes on.
            uint32_t cap = 0;
            void* const buf = rpmsg_get_tx_payload_buffer(&g_remote_ep, &cap, 0);
            if (buf != nullptr) {
                const uint32_t n = len < cap ? (uint32_t)len : cap;
                memcpy(buf, p, n);
                const uint32_t dest = g_remote_ep.dest_addr;
                g_remote_ep.dest_addr = RPMSG_NS_EPT_ADDR;
                (void)rpmsg_send_nocopy(&g_remote_ep, buf, (int)n);
                g_remote_ep.dest_addr = dest;
                pump();
            }
            break;
        }
        default:
            for (void* h : g_held) {
                rpmsg_release_rx_buffer(&g_host_ep, h);
            }
            g_held.clear();
            rpmsg_destroy_ept(&g_host_ep);
            host_endpoint();
            pump();
            break;
        }
    }
    link_down();
    return 0;
}
