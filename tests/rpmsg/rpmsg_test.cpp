// The rpmsg layer with both of its roles on one shared window: a host and a
// remote device over two split rings, each notified when the other kicks.
// Name service and binding, copy and no-copy sends, holding and releasing
// receive buffers, full rings, and what the host does with ring entries and
// headers the other side got wrong.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hw/memory.h"
#include "kernel_fixture.h"
// (after FreeRTOS.h)
#include "metal/sys.h"
#include "openamp/rpmsg_virtio.h"
#include "timers.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::KernelTest;

constexpr unsigned int kDescs = 4;
constexpr uint32_t kBufSize = 128;  // header included
constexpr unsigned int kAlign = 32;
constexpr size_t kRingBytes = 160;  // vring_size(4, 32) = 134, rounded up
constexpr size_t kPoolBytes = 2 * kDescs * kBufSize;

// The window: both rings, then the buffer pool.
struct alignas(32) Window {
  uint8_t ring0[kRingBytes];
  uint8_t ring1[kRingBytes];
  uint8_t pool[kPoolBytes];
  uint8_t status;
};
Window g_window ZV_SHARED_DATA;

std::vector<std::string> g_log;
void capture(char* text) { g_log.push_back(text); }

bool logged(const std::string& needle) {
  for (const std::string& line : g_log) {
    if (line.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// One side of the link: its virtio device, queues and rpmsg device.
struct Side {
  virtio_device vdev = {};
  virtio_vring_info rings[2] = {};
  alignas(8) uint8_t vq_mem[2][VIRTQUEUE_BYTES(kDescs)] = {};
  rpmsg_virtio_device rvdev = {};
  metal_io_region io = {};
  metal_phys_addr_t physmap[1] = {};
  rpmsg_virtio_shm_pool pool = {};
  bool kicked = false;  // this side notified the other
};

Side g_host, g_remote;

uint8_t get_status(virtio_device* vdev) {
  return vdev == &g_host.vdev ? VIRTIO_CONFIG_STATUS_DRIVER_OK : g_window.status;
}
void set_status(virtio_device*, uint8_t status) { g_window.status = status; }
uint32_t get_features(virtio_device*) { return 1u << VIRTIO_RPMSG_F_NS; }
void set_features(virtio_device*, uint32_t) {}
void notify_peer(virtqueue* vq) { (vq->vq_dev == &g_host.vdev ? g_host : g_remote).kicked = true; }
const virtio_dispatch kDispatch = {get_status, set_status, get_features, set_features, notify_peer};

void setup_side(Side& s, unsigned int role) {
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

// Runs each side's receive ring while the other side has kicked.
void pump() {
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

struct Received {
  std::string text;
  uint32_t src;
  void* buf;
};

struct Endpoint {
  rpmsg_endpoint ept = {};
  std::vector<Received> got;
  bool hold = false;
  int unbinds = 0;
};

int on_message(rpmsg_endpoint* ept, void* data, size_t len, uint32_t src, void* priv) {
  auto* e = static_cast<Endpoint*>(priv);
  e->got.push_back({std::string(static_cast<char*>(data), len), src, data});
  if (e->hold) {
    rpmsg_hold_rx_buffer(ept, data);
  }
  return RPMSG_SUCCESS;
}

void on_unbind(rpmsg_endpoint* ept) { static_cast<Endpoint*>(ept->priv)->unbinds++; }

struct Announced {
  std::string name;
  uint32_t dest;
};
std::vector<Announced> g_announced;
void on_announce(rpmsg_device*, const char* name, uint32_t dest) { g_announced.push_back({name, dest}); }

class RpmsgTest : public KernelTest {
 protected:
  Endpoint host_ep, remote_ep;
  const rpmsg_virtio_config config = {kBufSize, kBufSize, false};

  void SetUp() override {
    KernelTest::SetUp();
    g_log.clear();
    g_announced.clear();
    std::memset(&g_window, 0, sizeof g_window);
    g_host = Side{};
    g_remote = Side{};
    host_ep.ept.priv = &host_ep;
    remote_ep.ept.priv = &remote_ep;
  }

  // Both sides up, the remote's "zv_ipc" announced and bound by the host.
  void link_up() {
    zv_util_stdio_printf_init(capture);
    const metal_init_params params = METAL_INIT_DEFAULTS;
    ASSERT_EQ(metal_init(&params), 0);
    setup_side(g_host, RPMSG_HOST);
    setup_side(g_remote, RPMSG_REMOTE);
    ASSERT_EQ(rpmsg_init_vdev_with_config(&g_host.rvdev, &g_host.vdev, on_announce, &g_host.io, &g_host.pool,
                                          &config),
              RPMSG_SUCCESS);
    EXPECT_EQ(g_window.status, VIRTIO_CONFIG_STATUS_DRIVER_OK);
    ASSERT_EQ(rpmsg_init_vdev(&g_remote.rvdev, &g_remote.vdev, nullptr, &g_remote.io, nullptr), RPMSG_SUCCESS);
    ASSERT_EQ(rpmsg_create_ept(&remote_ep.ept, &g_remote.rvdev.rdev, "zv_ipc", RPMSG_ADDR_ANY, RPMSG_ADDR_ANY,
                               on_message, on_unbind),
              RPMSG_SUCCESS);
    pump();
    ASSERT_EQ(g_announced.size(), 1u);
    EXPECT_EQ(g_announced[0].name, "zv_ipc");
    EXPECT_EQ(g_announced[0].dest, remote_ep.ept.addr);
    ASSERT_EQ(rpmsg_create_ept(&host_ep.ept, &g_host.rvdev.rdev, "zv_ipc", RPMSG_ADDR_ANY, g_announced[0].dest,
                               on_message, on_unbind),
              RPMSG_SUCCESS);
    // The remote learns the host's address from its first message.
    EXPECT_EQ(remote_ep.ept.dest_addr, RPMSG_ADDR_ANY);
    EXPECT_EQ(rpmsg_trysend(&remote_ep.ept, "x", 1), RPMSG_ERR_ADDR);
    ASSERT_EQ(send(host_ep, ""), 0);
    pump();
    ASSERT_EQ(remote_ep.got.size(), 1u);
    EXPECT_EQ(remote_ep.got[0].text, "");
    EXPECT_EQ(remote_ep.ept.dest_addr, host_ep.ept.addr);
    remote_ep.got.clear();
  }

  int send(Endpoint& from, const std::string& text) {
    return rpmsg_send(&from.ept, text.data(), static_cast<int>(text.size()));
  }
};

TEST_F(RpmsgTest, TheRemoteAnnouncesTheHostBindsAndBothLearnTheAddresses) {
  run_kernel([this] {
    link_up();
    EXPECT_EQ(remote_ep.ept.addr, RPMSG_RESERVED_ADDRESSES);
    EXPECT_EQ(rpmsg_virtio_get_tx_buffer_size(&g_host.rvdev.rdev), static_cast<int>(kBufSize - 16));
    EXPECT_EQ(rpmsg_virtio_get_tx_buffer_size(&g_remote.rvdev.rdev), static_cast<int>(kBufSize - 16));
    EXPECT_EQ(send(host_ep, "hello"), 5);
    pump();
    ASSERT_EQ(remote_ep.got.size(), 1u);
    EXPECT_EQ(remote_ep.got[0].text, "hello");
    EXPECT_EQ(remote_ep.got[0].src, host_ep.ept.addr);
    EXPECT_EQ(send(remote_ep, "world"), 5);
    pump();
    ASSERT_EQ(host_ep.got.size(), 1u);
    EXPECT_EQ(host_ep.got[0].text, "world");
    EXPECT_EQ(host_ep.got[0].src, remote_ep.ept.addr);
    // The end of the remote's endpoint unbinds the host's.
    rpmsg_destroy_ept(&remote_ep.ept);
    pump();
    EXPECT_EQ(host_ep.ept.dest_addr, RPMSG_ADDR_ANY);
    EXPECT_EQ(host_ep.unbinds, 1);
    EXPECT_TRUE(g_log.empty()) << g_log.front();
    rpmsg_deinit_vdev(&g_remote.rvdev);
    rpmsg_deinit_vdev(&g_host.rvdev);
    EXPECT_EQ(g_window.status, VIRTIO_CONFIG_STATUS_RESET);
    metal_finish();
  });
}

TEST_F(RpmsgTest, NoCopySendsFillTheRingAndFreeBuffersComeBackOnceRead) {
  run_kernel([this] {
    link_up();
    // The send ring holds four.
    std::vector<void*> sent;
    for (unsigned int i = 0; i < kDescs; i++) {
      uint32_t cap = 0;
      void* buf = rpmsg_get_tx_payload_buffer(&host_ep.ept, &cap, 0);
      ASSERT_NE(buf, nullptr) << i;
      EXPECT_EQ(cap, kBufSize - 16);
      std::memcpy(buf, "abc", 3);
      EXPECT_EQ(rpmsg_send_nocopy(&host_ep.ept, buf, 3), 3);
      sent.push_back(buf);
    }
    // The remote has read none of them: no buffer left, and no more drawn.
    uint32_t cap = 0;
    EXPECT_EQ(rpmsg_get_tx_payload_buffer(&host_ep.ept, &cap, 0), nullptr);
    EXPECT_EQ(rpmsg_trysend(&host_ep.ept, "x", 1), RPMSG_ERR_NO_BUFF);
    EXPECT_EQ(g_host.pool.avail, kPoolBytes - 2 * kDescs * kBufSize);
    pump();
    EXPECT_EQ(remote_ep.got.size(), kDescs);
    // Read, they come back: the same buffers, none drawn anew.
    void* again = rpmsg_get_tx_payload_buffer(&host_ep.ept, &cap, 0);
    EXPECT_NE(std::find(sent.begin(), sent.end(), again), sent.end());
    // A buffer not taken for sending, or one that never came from the layer,
    // is refused.
    void* other = sent[0] == again ? sent[1] : sent[0];
    EXPECT_EQ(rpmsg_send_nocopy(&host_ep.ept, other, 3), RPMSG_ERR_PARAM);
    static uint8_t foreign[64];
    EXPECT_EQ(rpmsg_send_nocopy(&host_ep.ept, foreign + 16, 3), RPMSG_ERR_PARAM);
    EXPECT_EQ(rpmsg_send_nocopy(&host_ep.ept, again, static_cast<int>(kBufSize)), RPMSG_ERR_BUFF_SIZE);
  });
}

TEST_F(RpmsgTest, AWaitingSendGetsTheBufferTheRemoteFrees) {
  run_kernel([this] {
    link_up();
    for (unsigned int i = 0; i < kDescs; i++) {
      ASSERT_EQ(send(host_ep, "fill"), 4);
    }
    // The remote reads 20 ms from now; the send waits for it.
    TimerHandle_t reader = xTimerCreate("reader", 20, pdFALSE, nullptr, [](TimerHandle_t) {
      virtqueue_notification(g_remote.rvdev.rvq);
    });
    xTimerStart(reader, 0);
    const TickType_t t0 = xTaskGetTickCount();
    EXPECT_EQ(send(host_ep, "late"), 4);
    EXPECT_GE(xTaskGetTickCount() - t0, 20u);
    EXPECT_LE(xTaskGetTickCount() - t0, 22u);
    xTimerDelete(reader, 0);
  });
}

TEST_F(RpmsgTest, AHeldReceiveBufferStaysOutOfTheRingUntilReleased) {
  run_kernel([this] {
    link_up();
    host_ep.hold = true;
    for (unsigned int i = 0; i < kDescs; i++) {
      ASSERT_EQ(send(remote_ep, "m" + std::to_string(i)), 2) << i;
      pump();
    }
    ASSERT_EQ(host_ep.got.size(), kDescs);
    // Every host receive buffer is held: the remote has nowhere to send.
    EXPECT_EQ(rpmsg_trysend(&remote_ep.ept, "x", 1), RPMSG_ERR_NO_BUFF);
    rpmsg_release_rx_buffer(&host_ep.ept, host_ep.got[2].buf);
    pump();
    EXPECT_EQ(rpmsg_trysend(&remote_ep.ept, "x", 1), 1);
    pump();
    ASSERT_EQ(host_ep.got.size(), kDescs + 1);
    EXPECT_EQ(host_ep.got.back().buf, host_ep.got[2].buf);  // the buffer released is the one reused
    // A second release, and a hold outside a callback, are refused.
    g_log.clear();
    rpmsg_release_rx_buffer(&host_ep.ept, host_ep.got[0].buf);
    rpmsg_release_rx_buffer(&host_ep.ept, host_ep.got[0].buf);
    EXPECT_TRUE(logged("release of a buffer not held"));
    g_log.clear();
    rpmsg_hold_rx_buffer(&host_ep.ept, host_ep.got[0].buf);
    EXPECT_TRUE(logged("hold of a buffer not being received"));
  });
}

// What a faulty remote can put in the host's receive ring.
struct RingFault {
  const char* name;
  uint32_t id;      // used element's descriptor (UINT32_MAX: the right one)
  uint32_t len;     // used element's length
  uint16_t hdr_len; // payload length in the header
  const char* log;
  unsigned int usable;  // host receive buffers in use afterwards
};
// By name: the default print reads the padding bytes too.
void PrintTo(const RingFault& f, std::ostream* os) { *os << f.name; }

class RpmsgEdgeTest : public RpmsgTest, public ::testing::WithParamInterface<RingFault> {};

TEST_P(RpmsgEdgeTest, ABadEntryIsLoggedAndCostsNoBuffer) {
  const RingFault f = GetParam();
  run_kernel([this, f] {
    link_up();
    // The remote takes one of the host's buffers by the book, then returns it
    // with a used element the test writes.
    uint32_t cap = 0;
    void* buf = rpmsg_get_tx_payload_buffer(&remote_ep.ept, &cap, 0);
    ASSERT_NE(buf, nullptr);
    virtqueue* const svq = g_remote.rvdev.svq;
    const int idx = virtqueue_find_buffer(svq, static_cast<uint8_t*>(buf) - 16, VQ_DESC_OUT);
    ASSERT_GE(idx, 0);
    const uint32_t hdr[4] = {remote_ep.ept.addr, host_ep.ept.addr, 0, f.hdr_len};
    std::memcpy(static_cast<uint8_t*>(buf) - 16, hdr, sizeof hdr);
    vring_used* used = svq->vq_ring.used;
    if (f.id == UINT32_MAX) {
      used->ring[svq->vq_put_idx % kDescs] = {static_cast<uint32_t>(idx), f.len};
      svq->vq_descx[idx].state = VQ_DESC_SHARED;
    } else {
      // The remote names another descriptor: the one it had is lost to both.
      used->ring[svq->vq_put_idx % kDescs] = {f.id, f.len};
    }
    svq->vq_put_idx++;
    used->idx = svq->vq_put_idx;
    g_log.clear();
    virtqueue_notification(g_host.rvdev.rvq);
    EXPECT_TRUE(logged(f.log)) << (g_log.empty() ? "nothing logged" : g_log.front());
    EXPECT_TRUE(host_ep.got.empty());
    // The host's receive buffers are usable again: messages pass through all.
    for (unsigned int i = 0; i < f.usable; i++) {
      ASSERT_EQ(send(remote_ep, "ok"), 2) << i;
    }
    EXPECT_EQ(rpmsg_trysend(&remote_ep.ept, "x", 1), RPMSG_ERR_NO_BUFF);
    virtqueue_notification(g_host.rvdev.rvq);
    EXPECT_EQ(host_ep.got.size(), f.usable);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RpmsgEdgeTest,
    ::testing::Values(
        RingFault{"LengthBeyondTheBuffer", UINT32_MAX, kBufSize + 1, 4, "message of 129 bytes", kDescs},
        RingFault{"ShorterThanAHeader", UINT32_MAX, 10, 0, "message of 10 bytes", kDescs},
        RingFault{"PayloadBeyondTheMessage", UINT32_MAX, 16 + 4, 5, "with a 5-byte payload dropped", kDescs},
        RingFault{"DescriptorOutsideTheTable", kDescs, 20, 4, "naming descriptor 4 skipped", kDescs - 1},
        RingFault{"DescriptorFarOutsideTheTable", 0x40000000u, 20, 4, "naming descriptor 1073741824 skipped",
                  kDescs - 1}),
    [](const ::testing::TestParamInfo<RingFault>& info) { return std::string(info.param.name); });

// The remote side of the same check: an available entry the host wrote
// naming a descriptor far outside the table is skipped, costs that one entry
// and is never handed back.
TEST_F(RpmsgTest, AnAvailableEntryFarOutsideTheTableIsSkipped) {
  run_kernel([this] {
    link_up();
    virtqueue* const svq = g_remote.rvdev.svq;
    vring_avail* const avail = svq->vq_ring.avail;
    vring_used* const used = svq->vq_ring.used;
    avail->ring[svq->vq_next_idx % kDescs] = 0xFFF0;
    const uint16_t used_before = used->idx;
    g_log.clear();
    ASSERT_EQ(send(remote_ep, "ok"), 2);
    EXPECT_TRUE(logged("ring entry naming descriptor")) << (g_log.empty() ? "nothing logged" : g_log.front());
    // The entry was not given back to the host as a used one.
    EXPECT_EQ(used->idx, static_cast<uint16_t>(used_before + 1));
    EXPECT_LT(used->ring[used_before % kDescs].id, kDescs);
    for (unsigned int i = 1; i < kDescs - 1; i++) {
      ASSERT_EQ(send(remote_ep, "ok"), 2) << i;
    }
    EXPECT_EQ(rpmsg_trysend(&remote_ep.ept, "x", 1), RPMSG_ERR_NO_BUFF);
    virtqueue_notification(g_host.rvdev.rvq);
    EXPECT_EQ(host_ep.got.size(), kDescs - 1);
  });
}

TEST_F(RpmsgTest, ADescriptorTheHostDidNotHandOverIsSkipped) {
  run_kernel([this] {
    link_up();
    // The host holds the buffer of "one"; a used element naming it again
    // must not hand it out a second time.
    host_ep.hold = true;
    ASSERT_EQ(send(remote_ep, "one"), 3);
    virtqueue* const svq = g_remote.rvdev.svq;
    vring_used* used = svq->vq_ring.used;
    const uint32_t id = used->ring[(svq->vq_put_idx - 1) % kDescs].id;
    used->ring[svq->vq_put_idx % kDescs] = {id, 20};
    svq->vq_put_idx++;
    used->idx = svq->vq_put_idx;
    virtqueue_notification(g_host.rvdev.rvq);
    ASSERT_EQ(host_ep.got.size(), 1u);
    EXPECT_TRUE(logged("naming descriptor " + std::to_string(id) + " skipped"));
  });
}

TEST_F(RpmsgTest, MalformedNameServiceMessagesAreDropped) {
  run_kernel([this] {
    link_up();
    g_log.clear();
    // Too short, and with unknown flags.
    EXPECT_EQ(rpmsg_sendto(&remote_ep.ept, "zv", 2, RPMSG_NS_EPT_ADDR), 2);
    uint8_t msg[40] = {'z', 'v'};
    msg[36] = 7;
    EXPECT_EQ(rpmsg_sendto(&remote_ep.ept, msg, sizeof msg, RPMSG_NS_EPT_ADDR), 40);
    // A name without its terminator is cut at 31 characters.
    std::memset(msg, 'a', 32);
    msg[32] = 0x55;
    msg[36] = 0;
    EXPECT_EQ(rpmsg_sendto(&remote_ep.ept, msg, sizeof msg, RPMSG_NS_EPT_ADDR), 40);
    // And a message to an address nobody has.
    EXPECT_EQ(rpmsg_sendto(&remote_ep.ept, "x", 1, 2000), 1);
    pump();
    EXPECT_TRUE(logged("name-service message of 2 bytes dropped"));
    EXPECT_TRUE(logged("name-service message with flags 0x7 dropped"));
    EXPECT_TRUE(logged("message for address 0x7d0"));
    ASSERT_EQ(g_announced.size(), 2u);
    EXPECT_EQ(g_announced[1].name, std::string(31, 'a'));
    EXPECT_EQ(g_announced[1].dest, 0x55u);
  });
}

}  // namespace
