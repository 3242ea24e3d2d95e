// The IPC service and its static-vrings backend against the radio-core
// model's rpmsg side: the window's layout as the bytes in memory show it,
// the instance's life, the endpoint slots and the name service in both
// orders, no-copy sends and full rings, receive buffers held and released,
// and the service's argument checks.
#include <cstring>
#include <string>
#include <vector>

#include "devices/radio/radio_fixture.h"
// (after FreeRTOS.h)
#include "ipc_rpmsg_static_vrings.h"
#include "ipc_service.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_hal_pwrctrl.h"

namespace {

using zv_test::printed;
using zv_test::printed_text;
using zv_test::RadioBoardTest;

// The tests call the service from a kernel task while the radio model works on the same bytes in
// g_window. radio_up boots the core, starts the receive task and tells the core where the window
// lies; then the instance is opened and an endpoint registered, and the bound callback counts in
// g_user. Sends go from a ring buffer to the model's packet list. In the other direction a mailbox
// kick wakes the receive task, whose ipc_receive leads to on_received, which logs into g_user.
// Tests that called radio_up finish with end().
constexpr uint32_t kLargeWindow = 17952;
// The alignment makes the expected ring offsets, all multiples of 32, aligned addresses too. The
// 64 spare bytes lie behind the largest window used.
alignas(32) uint8_t g_window[kLargeWindow + 64] ZV_SHARED_DATA;

uint32_t mbox_send(uint32_t word) { return zv_hal_ipc_mbox_data_write(&word, 1); }

// Set by radio_up and read in interrupt context. It has to name a live task whenever
// kick_from_radio runs.
TaskHandle_t g_rx_task;
// Runs in an interrupt, so it only wakes the receive task and leaves the ring to it. The yield at
// the end switches to that task at once if it outranks the interrupted one.
void kick_from_radio(void*) {
  BaseType_t woken = pdFALSE;
  vTaskNotifyGiveFromISR(g_rx_task, &woken);
  portYIELD_FROM_ISR(woken);
}
// The word is the same one use_window puts into the configuration, so the handler sees the kicks
// meant for the host.
void mbox_init() { (void)zv_hal_ipc_mbox_handler_register(0xA869u, kick_from_radio, nullptr); }

backend_config g_config;
// Points to g_config, so both are static. Its backend table starts as null and is there once an
// open has succeeded; until then a registration answers -IPC_EIO.
ipc_device g_instance;

// The endpoint's user.
struct User {
  // A count and not a flag, so that a second bound callback for the same endpoint would be
  // noticed.
  int bound = 0;
  std::vector<std::string> got;
  // Buffer addresses in order of arrival. They may be used after the callback only when the buffer
  // was held.
  std::vector<void*> bufs;
  bool hold = false;
  // The callbacks get only the priv pointer, and holding a buffer needs the endpoint.
  ipc_ept* ept = nullptr;
};
User g_user;

void on_bound(void* priv) { static_cast<User*>(priv)->bound++; }
void on_received(const void* data, size_t len, void* priv) {
  auto* u = static_cast<User*>(priv);
  // Copies exactly len bytes, since the payload carries no terminator, and the copy outlives the
  // buffer's return to the ring.
  u->got.emplace_back(static_cast<const char*>(data), len);
  u->bufs.push_back(const_cast<void*>(data));
  // The hold has to be taken before the callback returns; otherwise the buffer goes back to the
  // radio core.
  if (u->hold) {
    EXPECT_EQ(ipc_service_hold_rx_buffer(u->ept, const_cast<void*>(data)), 0);
  }
}
// g_user is the priv pointer both callbacks cast back. SetUp assigns into the same object, so the
// address stays good from test to test.
const ipc_ept_cfg kCfg = {"zv_ipc", 0, {on_bound, nullptr, on_received, nullptr}, &g_user};

class IpcServiceTest : public RadioBoardTest {
 protected:
  ipc_ept ept = {};

  void SetUp() override {
    RadioBoardTest::SetUp();
    g_user = User{};
    // After the reset of g_user, which clears the pointer; each test has a fixture, and so an
    // endpoint, of its own.
    g_user.ept = &ept;
    // A nonzero pattern, so a status of 0 or 4 or a ring entry read later must have been written
    // by the code under test.
    std::memset(g_window, 0xA5, sizeof g_window);
    use_window(kLargeWindow, 1056);
  }

  // Describes a window and puts the instance back to never opened. Call it before radio_up, which
  // sends these values to the core, and not while the instance is open, because its state pointers
  // are overwritten.
  static void use_window(uint32_t size, uint32_t buffer_size) {
    g_config = {0, reinterpret_cast<uintptr_t>(g_window), size, 0xA868u, 0xA869u, mbox_send, mbox_init, buffer_size};
    g_instance = {"ipc0", &g_config, nullptr, nullptr, nullptr};
  }

  // The radio core booted with the window agreed, and a task that runs the
  // receive ring on each of its kicks.
  void radio_up() {
    // FreeRTOS does not allow its FromISR calls from an interrupt left at priority 0, the most
    // urgent one, so the priorities are lowered before the core boots.
    NVIC_SetPriority(17, 4);
    NVIC_SetPriority(18, 4);
    ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    for (;;) {
                      // pdTRUE clears the whole count, so kicks that come in while the task is
                      // busy merge into one further pass over the ring.
                      ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
                      (void)ipc_receive(&g_instance);
                    }
                  },
                  "rx", 1024, nullptr, 4, &g_rx_task),
              pdPASS);
    // Address, size and buffer length come from g_config, so the core computes its layout from the
    // same numbers as the backend.
    const uint32_t agree[] = {0xA870u, 3, static_cast<uint32_t>(g_config.shm_addr),
                              static_cast<uint32_t>(g_config.shm_size), g_config.buffer_size};
    ASSERT_EQ(zv_hal_ipc_mbox_data_write(agree, 5), 0u);
    vTaskDelay(1);
  }

  void open_and_bind() {
    radio_up();
    ASSERT_EQ(ipc_service_open_instance(&g_instance), 0);
    ASSERT_EQ(ipc_service_register_endpoint(&g_instance, &ept, &kCfg), 0);
    // Gives the name service time to run between the two sides. The checks below then want the
    // binding seen by both the endpoint's user and the radio model.
    vTaskDelay(2);
    ASSERT_EQ(g_user.bound, 1);
    ASSERT_TRUE(radio.link().bound());
  }

  void end() {
    // Besides stopping the receiver this returns its stack and control block, which a comparison
    // of free heap before and after relies on.
    vTaskDelete(g_rx_task);
  }

  // Reads through memcpy, so the offset need not suit T's alignment and the bytes are taken as
  // they stand in memory.
  template <typename T>
  static T at(size_t offset) {
    T v;
    std::memcpy(&v, g_window + offset, sizeof v);
    return v;
  }
};

// One window and the layout expected from it. Ring 1 follows the 32 leading bytes and the buffers
// of both directions, and ring 0 follows ring 1's reserved space. For the large window that is 32
// + 2 x 8 x 1056 = 16928 and 16928 + 256 = 17184.
struct LayoutCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  uint32_t window;
  uint32_t buffer;
  unsigned int descriptors;
  size_t ring1;  // offsets from the window's start
  size_t ring0;
};

class IpcLayoutTest : public IpcServiceTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(IpcLayoutTest, TheRingsLieWhereBothSidesComputeThem) {
  const LayoutCase c = GetParam();
  // Replaces the window SetUp chose, before open_and_bind passes it to the core.
  use_window(c.window, c.buffer);
  run_kernel(
      [this, c] {
        open_and_bind();
        EXPECT_EQ(at<uint8_t>(0), 4u);  // the host's status: driver ready
        // Ring 0 (the host receives there) holds every receive buffer, each a
        // buffer's length long and writable by the radio core.
        const size_t ring0 = c.ring0;
        for (unsigned int i = 0; i < c.descriptors; i++) {
          // Descriptors are 16 bytes: address, length at 8, flags at 12. Receive buffers fill the
          // first half of the buffer area; in the large window number 7 lies at 32 + 7 x 1056 =
          // 7424.
          EXPECT_EQ(at<uint64_t>(ring0 + 16 * i), reinterpret_cast<uintptr_t>(g_window) + 32 + i * c.buffer) << i;
          EXPECT_EQ(at<uint32_t>(ring0 + 16 * i + 8), c.buffer) << i;
          EXPECT_EQ(at<uint16_t>(ring0 + 16 * i + 12), 2u) << i;
        }
        const size_t avail = ring0 + 16 * c.descriptors;
        // The available index sits 2 bytes into the ring that follows the descriptors, at ring0 +
        // 130 for eight of them. It keeps counting as used buffers are posted again, so it may
        // already be above the descriptor count.
        EXPECT_GE(at<uint16_t>(avail + 2), c.descriptors);
        // The radio core's view agrees.
        const sim::RpmsgRemote::Layout& l = radio.link().current();
        EXPECT_EQ(l.descriptors, c.descriptors);
        EXPECT_EQ(l.ring1 - l.window, c.ring1);
        EXPECT_EQ(l.ring0 - l.window, c.ring0);
        // The largest message: the buffer less the 16-byte header.
        void* buf = nullptr;
        // One byte too many, 1041 for a 1056-byte buffer. The refusal writes the possible 1040
        // into size, and the next call succeeds with that value.
        uint32_t size = c.buffer - 16 + 1;
        EXPECT_EQ(ipc_service_get_tx_buffer(&ept, &buf, &size, 0), -IPC_ENOMEM);
        EXPECT_EQ(size, c.buffer - 16);
        EXPECT_EQ(ipc_service_get_tx_buffer(&ept, &buf, &size, 0), 0);
        EXPECT_EQ(ipc_service_send_nocopy(&ept, buf, size), static_cast<int>(size));
        end();
      },
      3);
}

// 17952 and 12320 bytes with 1056- and 704-byte buffers: 8 descriptors,
// buffers of 16896 and 11264 bytes, rings of 230 bytes (256 reserved). The
// smallest window for one descriptor holds the second ring after the first
// one's 64 aligned bytes.
INSTANTIATE_TEST_SUITE_P(Windows, IpcLayoutTest,
                         ::testing::Values(LayoutCase{"Large", 17952, 1056, 8, 32 + 16896, 32 + 16896 + 256},
                                           LayoutCase{"CisAcceptor", 12320, 704, 8, 32 + 11264, 32 + 11264 + 256},
                                           LayoutCase{"OneDescriptor", 2254, 1056, 1, 32 + 2112, 32 + 2112 + 64}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(IpcServiceTest, AWindowTooSmallForOneDescriptorPerRingIsRefused) {
  run_kernel([this] {
    // Each refused open has to give back whatever it allocated.
    const size_t heap = xPortGetFreeHeapSize();
    // Just below 2 x (1056 + 46) + 32 bytes, and at it: the second ring would
    // run 18 bytes past the window.
    for (uint32_t size : {2235u, 2236u, 2253u}) {
      use_window(size, 1056);
      EXPECT_EQ(ipc_service_open_instance(&g_instance), -IPC_ENOMEM) << size;
      EXPECT_EQ(xPortGetFreeHeapSize(), heap);
    }
    // The exact fit: 32 + 2 x 1056 for the buffers, 64 for the first ring and 46 for the second
    // make 2254.
    use_window(2254, 1056);
    radio_up();
    EXPECT_EQ(ipc_service_open_instance(&g_instance), 0);
    EXPECT_EQ(ipc_service_close_instance(&g_instance), 0);
    end();
  });
}

TEST_F(IpcServiceTest, AnOpenInstanceAnswersMinus120AndClosesOnlyWhenNothingIsBound) {
  run_kernel(
      [this] {
        // Taken before the receive task exists, so it is compared only after end() has deleted
        // that task.
        const size_t heap = xPortGetFreeHeapSize();
        open_and_bind();
        // A second open leaves the live link alone.
        EXPECT_EQ(ipc_service_open_instance(&g_instance), -IPC_EALREADY);
        // Still driver ready: the refused open did not start the window over.
        EXPECT_EQ(at<uint8_t>(0), 4u);
        EXPECT_EQ(ipc_service_close_instance(&g_instance), -IPC_EBUSY);
        void* buf = nullptr;
        uint32_t size = 5;
        // A send after the refused open and the refused close shows that neither disturbed the
        // link.
        ASSERT_EQ(ipc_service_get_tx_buffer(&ept, &buf, &size, 0), 0);
        std::memcpy(buf, "still", 5);
        EXPECT_EQ(ipc_service_send_nocopy(&ept, buf, 5), 5);
        vTaskDelay(1);
        EXPECT_EQ(radio.other_packets().back(), std::vector<uint8_t>({'s', 't', 'i', 'l', 'l'}));
        EXPECT_EQ(ipc_service_deregister_endpoint(&ept), 0);
        EXPECT_EQ(ept.instance, nullptr);
        // The first call cleared the endpoint's instance, so the second finds nothing to
        // deregister.
        EXPECT_EQ(ipc_service_deregister_endpoint(&ept), -IPC_ENOENT);
        EXPECT_EQ(ipc_service_close_instance(&g_instance), 0);
        EXPECT_EQ(at<uint8_t>(0), 0u);  // the host's status: reset
        // Closing a closed instance gives the same code as closing one with a bound endpoint.
        EXPECT_EQ(ipc_service_close_instance(&g_instance), -IPC_EBUSY);
        end();
        EXPECT_EQ(xPortGetFreeHeapSize(), heap);
      },
      3);
}

TEST_F(IpcServiceTest, TwoEndpointSlotsAndNoThird) {
  run_kernel(
      [this] {
        radio_up();
        ipc_ept other = {}, third = {};
        const ipc_ept_cfg other_cfg = {"other", 0, {}, nullptr};
        const ipc_ept_cfg third_cfg = {"third", 0, {}, nullptr};
        const ipc_ept_cfg empty_cfg = {"", 0, {}, nullptr};
        EXPECT_EQ(ipc_service_register_endpoint(&g_instance, &ept, &kCfg), -IPC_EIO);  // never opened
        ASSERT_EQ(ipc_service_open_instance(&g_instance), 0);
        // An empty name is refused without taking a slot, since both registrations below still
        // succeed.
        EXPECT_EQ(ipc_service_register_endpoint(&g_instance, &ept, &empty_cfg), -IPC_EINVAL);
        EXPECT_EQ(ipc_service_register_endpoint(&g_instance, &ept, &kCfg), 0);
        EXPECT_EQ(ipc_service_register_endpoint(&g_instance, &other, &other_cfg), 0);
        EXPECT_EQ(ipc_service_register_endpoint(&g_instance, &third, &third_cfg), -IPC_EINVAL);
        // The same name twice would take the first one's callbacks.
        EXPECT_EQ(ipc_service_register_endpoint(&g_instance, &third, &kCfg), -IPC_EALREADY);
        vTaskDelay(2);
        EXPECT_EQ(g_user.bound, 1);
        end();
      },
      3);
}

// The parameter is true when the radio core announces its endpoint before the host registers one.
class IpcOrderTest : public IpcServiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IpcOrderTest, TheEndpointBindsWhicheverComesFirstAnnouncementOrRegistration) {
  const bool announce_first = GetParam();
  run_kernel(
      [this, announce_first] {
        radio_up();
        // Has to be cleared before the open, after which the core would announce itself.
        if (!announce_first) {
          radio.link().announce = false;
        }
        ASSERT_EQ(ipc_service_open_instance(&g_instance), 0);
        vTaskDelay(2);
        EXPECT_EQ(radio.link().announced(), announce_first);
        ASSERT_EQ(ipc_service_register_endpoint(&g_instance, &ept, &kCfg), 0);
        // With the announcement already stored, the bound callback runs inside the registration
        // call, so no delay is needed before this check.
        EXPECT_EQ(g_user.bound, announce_first ? 1 : 0);
        if (!announce_first) {
          radio.link().announce = true;
          const uint32_t kick = 0xA868u;  // makes the core look again
          ASSERT_EQ(zv_hal_ipc_mbox_data_write(&kick, 1), 0u);
        }
        vTaskDelay(2);
        // Exactly one in both orders; the later exchange must not bind the endpoint a second time.
        EXPECT_EQ(g_user.bound, 1);
        EXPECT_TRUE(radio.link().bound());
        // Both sides reach each other.
        ASSERT_TRUE(radio.send_packet({'h', 'i'}));
        vTaskDelay(1);
        EXPECT_EQ(g_user.got, std::vector<std::string>({"hi"}));
        end();
      },
      3);
}

INSTANTIATE_TEST_SUITE_P(Orders, IpcOrderTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("AnnouncedFirst") : std::string("RegisteredFirst");
                         });

TEST_F(IpcServiceTest, SendsFillTheRingAndWaitForTheRadioCore) {
  run_kernel(
      [this] {
        open_and_bind();
        const ipc_service_backend* api = g_instance.api;
        void* buf = nullptr;
        uint32_t size = 4;
        ASSERT_EQ(ipc_service_get_tx_buffer(&ept, &buf, &size, 0), 0);
        // A refused empty send leaves the buffer with the caller, and neither does the unsupported
        // drop take it away: the same buffer is sent with 4 bytes below.
        EXPECT_EQ(ipc_service_send_nocopy(&ept, buf, 0), -IPC_EBADMSG);
        EXPECT_EQ(api->drop_tx_buffer(&g_instance, ept.token, buf), -IPC_ENOTSUP);
        EXPECT_EQ(api->get_tx_buffer_size(&g_instance, ept.token), 1040);
        EXPECT_EQ(ipc_service_send_nocopy(&ept, buf, 4), 4);
        // Stops the model from returning buffers, so each send from here on uses one up for good.
        radio.link().consume = false;
        vTaskDelay(1);
        // The radio core reads nothing more: the ring runs full.
        int sent = 0;
        while (ipc_service_get_tx_buffer(&ept, &buf, &size, 0) == 0) {
          ASSERT_EQ(ipc_service_send_nocopy(&ept, buf, 4), 4);
          // Ends the test if the ring never fills; it has eight descriptors, so 16 sends are out
          // of reach.
          ASSERT_LT(++sent, 16);
        }
        // A get that may not wait reports -IPC_ENOBUFS, while the copy send that ran out of time
        // reports -IPC_ENOMEM.
        EXPECT_EQ(ipc_service_get_tx_buffer(&ept, &buf, &size, 0), -IPC_ENOBUFS);
        // A copy send waits for a buffer (about 15 s), then gives up.
        const TickType_t t0 = xTaskGetTickCount();
        EXPECT_EQ(api->send(&g_instance, ept.token, "copy", 4), -IPC_ENOMEM);
        EXPECT_GE(xTaskGetTickCount() - t0, 15000u);
        // A waiting get is served as soon as the radio core reads again.
        radio.link().consume = true;
        // Scheduled before the get below, which blocks this task. Setting consume alone frees
        // nothing, because the model looks at the ring on a kick.
        board.clock().after(30 * sim::kMs, [this] { radio.link().on_kick(); });
        EXPECT_EQ(ipc_service_get_tx_buffer(&ept, &buf, &size, 1), 0);
        EXPECT_EQ(ipc_service_send_nocopy(&ept, buf, 4), 4);
        end();
      },
      3);
}

TEST_F(IpcServiceTest, AHeldReceiveBufferReturnsToTheRadioCoreOnRelease) {
  run_kernel(
      [this] {
        open_and_bind();
        // The baseline: buffers the radio core may fill before any packet is under way.
        const unsigned int posted = radio.link().host_buffers_available();
        g_user.hold = true;
        for (const char* m : {"one", "two", "three"}) {
          ASSERT_TRUE(radio.send_packet(std::vector<uint8_t>(m, m + std::strlen(m))));
        }
        vTaskDelay(1);
        EXPECT_EQ(g_user.got, std::vector<std::string>({"one", "two", "three"}));
        // The callbacks have returned, but the three held buffers stay out of the ring until they
        // are released.
        EXPECT_EQ(radio.link().host_buffers_available(), posted - 3);
        for (void* buf : g_user.bufs) {
          EXPECT_EQ(ipc_service_release_rx_buffer(&ept, buf), 0);
        }
        vTaskDelay(1);
        EXPECT_EQ(radio.link().host_buffers_available(), posted);
        end();
      },
      3);
}

TEST_F(IpcServiceTest, AMalformedEntryFromTheRadioCoreIsLoggedAndItsBufferReused) {
  run_kernel(
      [this] {
        open_and_bind();
        const unsigned int posted = radio.link().host_buffers_available();
        // A used element longer than the buffer, and a header whose payload
        // runs past its message.
        ASSERT_TRUE(radio.link().send_raw_element(std::nullopt, 2000, {}));
        // Three payload bytes behind a 16-byte header make a message of 19 bytes, while the header
        // claims 40.
        ASSERT_TRUE(radio.link().send_raw(0x400, radio.link().host_addr(), {1, 2, 3}, 40));
        vTaskDelay(1);
        EXPECT_TRUE(printed("metal: error: rpmsg: message of 2000 bytes with a 0-byte payload dropped\n"))
            << printed_text();
        EXPECT_TRUE(printed("metal: error: rpmsg: message of 19 bytes with a 40-byte payload dropped\n"))
            << printed_text();
        EXPECT_TRUE(g_user.got.empty());
        // Both bad entries gave their buffers back; if they were lost, repeated errors would leave
        // the core nothing to write into.
        EXPECT_EQ(radio.link().host_buffers_available(), posted);
        end();
      },
      3);
}

TEST_F(IpcServiceTest, TheServiceChecksItsArgumentsBeforeTheBackend) {
  run_kernel([this] {
    // The answers depend on what is missing: a null argument gives -IPC_EINVAL, an endpoint
    // without an instance -IPC_ENOENT, and an instance without a backend table -IPC_EIO.
    ipc_ept none = {};
    ipc_device no_api = {"x", &g_config, nullptr, nullptr, nullptr};
    ipc_ept on_no_api = {&no_api, nullptr};
    void* buf = nullptr;
    uint32_t size = 4;
    EXPECT_EQ(ipc_service_open_instance(nullptr), -IPC_EINVAL);
    EXPECT_EQ(ipc_service_close_instance(nullptr), -IPC_EINVAL);
    EXPECT_EQ(ipc_service_close_instance(&no_api), -IPC_EIO);
    // g_instance was not opened here and has no table either, so -IPC_EINVAL shows that the
    // pointers are checked first.
    EXPECT_EQ(ipc_service_register_endpoint(&g_instance, nullptr, &kCfg), -IPC_EINVAL);
    EXPECT_EQ(ipc_service_register_endpoint(&g_instance, &ept, nullptr), -IPC_EINVAL);
    EXPECT_EQ(ipc_service_deregister_endpoint(nullptr), -IPC_EINVAL);
    EXPECT_EQ(ipc_service_deregister_endpoint(&none), -IPC_ENOENT);
    EXPECT_EQ(ipc_service_deregister_endpoint(&on_no_api), -IPC_EIO);
    EXPECT_EQ(ipc_service_get_tx_buffer(nullptr, &buf, &size, 0), -IPC_EINVAL);
    EXPECT_EQ(ipc_service_get_tx_buffer(&none, &buf, &size, 0), -IPC_ENOENT);
    EXPECT_EQ(ipc_service_get_tx_buffer(&on_no_api, &buf, &size, 0), -IPC_EIO);
    // buf is still null, so the missing instance is reported ahead of the buffer.
    EXPECT_EQ(ipc_service_send_nocopy(&none, buf, 4), -IPC_ENOENT);
    EXPECT_EQ(ipc_service_hold_rx_buffer(nullptr, buf), -IPC_EINVAL);
    EXPECT_EQ(ipc_service_hold_rx_buffer(&on_no_api, buf), -IPC_EIO);
    EXPECT_EQ(ipc_service_release_rx_buffer(&none, buf), -IPC_ENOENT);
    ipc_device unnamed = {nullptr, &g_config, nullptr, nullptr, nullptr};
    EXPECT_EQ(ipc_service_open_instance(&unnamed), -IPC_EINVAL);
  });
}

}  // namespace
