// The host stack's transport on the radio link, below the host stack: the
// staging of received packets and the piecewise reads, the queue's limits,
// IPC buffer releases that fail, the shutdown with queued packets, writes,
// and the kernel timer that wakes the radio task.
#include <cstring>
#include <vector>

#include "devices/radio/radio_fixture.h"
// (after FreeRTOS.h)
#include "cpu/cpu.h"
#include "hci_drv_Rqx_radio.h"
#include "ke_event.h"
#include "rwip_eif.h"

TaskHandle_t radio_task_handle;

namespace {

using zv_test::printed;
using zv_test::prints;
using zv_test::RadioBoardTest;

constexpr uint32_t kMax = H4TL_RX_BUFFER_SIZE;

struct Completion {
  int calls = 0;
  uint8_t status = 0xFF;
  bool masked = false;
  uint16_t remain_at_call = 0xFFFF;
  uint8_t state_at_call = 0xFF;
};
Completion g_done;

void on_read(void* dummy, uint8_t status) {
  Completion* c = static_cast<Completion*>(dummy);
  c->calls++;
  c->status = status;
  c->masked = __get_PRIMASK() != 0;
  c->remain_at_call = h4tl_rxdata.remain_len;
  c->state_at_call = h4tl_rxdata.state;
}

// Packets as the radio driver hands them over: buffers the test owns (the
// driver refuses to release them, which the transport reports).
std::vector<std::vector<uint8_t>> g_bufs;
uint8_t* packet(std::vector<uint8_t> bytes) {
  g_bufs.push_back(std::move(bytes));
  return g_bufs.back().data();
}

class RwipEifTest : public RadioBoardTest {
 protected:
  void SetUp() override {
    RadioBoardTest::SetUp();
    g_done = Completion{};
    g_bufs.clear();
    g_bufs.reserve(64);
    radio_task_handle = nullptr;
  }

  // The body runs as the radio task.
  void run(std::function<void()> body) {
    run_kernel([body] {
      radio_task_handle = xTaskGetCurrentTaskHandle();
      ke_event_init();
      rwip_h4tl_init();
      body();
    });
  }

  static std::vector<uint8_t> read(uint32_t n) {
    std::vector<uint8_t> out(n, 0xEE);
    rwip_h4tl_read(out.data(), n, on_read, &g_done);
    return out;
  }
};

TEST_F(RwipEifTest, PacketIsStagedForTheFirstReadAndServedInPieces) {
  run([] {
    uint8_t type = 0;
    rwip_h4tl_read(&type, 1, on_read, &g_done);
    EXPECT_EQ(g_done.calls, 0);  // nothing staged: the read waits
    uint8_t* const data = packet({0x04, 0x0E, 0x04, 0x01, 0x01, 0x10, 0x00});
    EXPECT_FALSE(rwip_h4tl_rx_callback(data, 7));
    EXPECT_EQ(g_done.calls, 1);
    EXPECT_EQ(g_done.status, 0);
    EXPECT_TRUE(g_done.masked);
    EXPECT_EQ(type, 0x04);
    EXPECT_EQ(h4tl_rxdata.state, RX_COMPLETE);
    EXPECT_EQ(h4tl_rxdata.remain_len, 6);
    // Bytes remain: the radio task is woken to read them.
    EXPECT_EQ(ke_event_get(APP_IPC_EVENT), 1u);
    EXPECT_EQ(ulTaskNotifyTake(pdTRUE, 0), 1u);
    // The buffer was given back at once (here the driver refuses: it is not
    // one of its buffers), and the packet is still served from the copy.
    EXPECT_TRUE(printed("h4tl_rx: ipc release failed 4\n"));
    std::memset(data, 0, 7);
    EXPECT_EQ(read(2), (std::vector<uint8_t>{0x0E, 0x04}));
    EXPECT_EQ(g_done.calls, 2);
    EXPECT_EQ(read(4), (std::vector<uint8_t>{0x01, 0x01, 0x10, 0x00}));
    // The read that finished the packet cleared the staging before its callback.
    EXPECT_EQ(g_done.calls, 3);
    EXPECT_EQ(g_done.status, 0);
    EXPECT_EQ(g_done.remain_at_call, 0);
    EXPECT_EQ(g_done.state_at_call, RX_IDLE);
    EXPECT_EQ(h4tl_rxdata.head_bufptr, nullptr);
  });
}

TEST_F(RwipEifTest, QueueHoldsEightPacketsAndServesThemInOrder) {
  run([] {
    for (uint8_t i = 0; i < H4TL_RX_QUEUE_ITEMS; i++) {
      EXPECT_FALSE(rwip_h4tl_rx_callback(packet({0x10, i}), 2)) << int(i);
    }
    // A ninth is refused: the driver releases its buffer.
    EXPECT_TRUE(rwip_h4tl_rx_callback(packet({0x10, 8}), 2));
    for (uint8_t i = 0; i < H4TL_RX_QUEUE_ITEMS; i++) {
      const int before = g_done.calls;
      std::vector<uint8_t> first = read(1);
      EXPECT_EQ(g_done.calls, before + 1);  // staged at once from the queue
      EXPECT_EQ(first[0], 0x10);
      EXPECT_EQ(read(1)[0], i);
    }
    EXPECT_EQ(g_sH4tlRxQueue.ui32Length, 0u);
  });
}

TEST_F(RwipEifTest, PacketsUpToTheLimitAreTakenAndLargerOrEmptyOnesRefused) {
  run([] {
    std::vector<uint8_t> big(kMax + 1, 0x02);
    EXPECT_TRUE(rwip_h4tl_rx_callback(packet(big), kMax + 1));
    EXPECT_TRUE(rwip_h4tl_rx_callback(nullptr, 4));
    EXPECT_TRUE(rwip_h4tl_rx_callback(packet({1}), 0));
    big.back() = 0x77;
    uint8_t* const data = packet(big);
    EXPECT_FALSE(rwip_h4tl_rx_callback(data, kMax));
    EXPECT_EQ(read(1)[0], 0x02);
    std::vector<uint8_t> rest = read(kMax - 1);
    EXPECT_EQ(rest.front(), 0x02);
    EXPECT_EQ(rest[kMax - 2], 0x02);  // the byte past the limit never arrived
    EXPECT_EQ(g_done.remain_at_call, 0);
  });
}

TEST_F(RwipEifTest, ReadPastTheEndOfAPacketGetsWhatIsThereAndAnError) {
  run([] {
    (void)rwip_h4tl_rx_callback(packet({0x04, 0x0E, 0x10, 0xAA}), 4);
    (void)rwip_h4tl_rx_callback(packet({0x04, 0x13}), 2);
    EXPECT_EQ(read(1)[0], 0x04);
    EXPECT_EQ(read(2), (std::vector<uint8_t>{0x0E, 0x10}));
    // The header promised 16 bytes; one is left.
    std::vector<uint8_t> payload = read(16);
    EXPECT_EQ(payload[0], 0xAA);
    EXPECT_EQ(g_done.status, 1);
    // The next packet starts where it should.
    EXPECT_EQ(read(1)[0], 0x04);
    EXPECT_EQ(read(1)[0], 0x13);
    EXPECT_EQ(g_done.status, 0);
  });
}

TEST_F(RwipEifTest, ShutdownGivesBackEveryQueuedBufferAndClearsTheTransport) {
  run([] {
    for (uint8_t i = 0; i < 3; i++) {
      (void)rwip_h4tl_rx_callback(packet({0x04, i}), 2);
    }
    EXPECT_EQ(read(1)[0], 0x04);  // the first is staged, two stay queued
    prints().clear();
    ke_event_set(APP_IPC_EVENT);
    rwip_h4tl_deinit();
    size_t releases = 0;
    for (const std::string& p : prints()) {
      releases += p == "h4tl_rx: ipc release failed 4\n" ? 1 : 0;
    }
    EXPECT_EQ(releases, 2u);
    EXPECT_EQ(g_sH4tlRxQueue.ui32Length, 0u);
    EXPECT_EQ(h4tl_rxdata.remain_len, 0);
    EXPECT_EQ(h4tl_env.rx.callback, nullptr);
    EXPECT_EQ(ke_event_get(APP_IPC_EVENT), 0u);
    // After the restart a read waits for a new packet.
    const int before = g_done.calls;
    static uint8_t type = 0;
    rwip_h4tl_read(&type, 1, on_read, &g_done);
    EXPECT_EQ(g_done.calls, before);
    EXPECT_FALSE(rwip_h4tl_rx_callback(packet({0x04, 9}), 2));
    EXPECT_EQ(g_done.calls, before + 1);
    EXPECT_EQ(type, 0x04);
  });
}

TEST_F(RwipEifTest, LaterPacketsAreStagedByTheRadioTaskEvent) {
  run([] {
    (void)rwip_h4tl_rx_callback(packet({0x04, 1}), 2);
    (void)rwip_h4tl_rx_callback(packet({0x04, 2}), 2);
    (void)read(1);
    (void)read(1);  // first packet consumed; the second waits for a read
    ke_event_clear(APP_IPC_EVENT);
    uint8_t type = 0;
    rwip_h4tl_read(&type, 1, on_read, &g_done);
    EXPECT_EQ(type, 0x04);  // staged at once: the queue held it
    app_ipc_event_handler();
    EXPECT_EQ(read(1)[0], 2);
    // Nothing queued or staged any more: one more pass and the event rests.
    app_ipc_event_handler();
    EXPECT_EQ(ke_event_get(APP_IPC_EVENT), 0u);
  });
}

TEST_F(RwipEifTest, WriteFailureStillCompletesWithAnError) {
  run([] {
    uint8_t cmd[] = {0x01, 0x03, 0x0C, 0x00};
    rwip_h4tl_write(cmd, sizeof cmd, on_read, &g_done);
    EXPECT_EQ(g_done.calls, 1);
    EXPECT_EQ(g_done.status, 1);
    EXPECT_TRUE(g_done.masked);
    EXPECT_TRUE(printed("rwip_h4tl_write err "));
    EXPECT_TRUE(rwip_h4tl_flow_off());
    EXPECT_EQ(rwip_eif_get(0), &rwip_h4tl_api);
    EXPECT_EQ(rwip_eif_get(1), nullptr);
    EXPECT_TRUE(printed("Invalid rwip eif idx\n"));
  });
}

TEST_F(RwipEifTest, KernelTimerWakesTheRadioTaskAfterTheRequestedTime) {
  run([] {
    const rwip_kernel_timer_api* api = rwip_kernel_timer_api_get();
    api->init();
    TimerHandle_t const t = zv_kernel_timer;
    api->init();
    EXPECT_EQ(zv_kernel_timer, t);  // created once
    struct Case {
      uint32_t us;
      TickType_t ticks;
    };
    for (const Case& c : {Case{5000, 5}, Case{5999, 5}, Case{999, 1}, Case{0, 1}}) {
      const TickType_t start = xTaskGetTickCount();
      EXPECT_EQ(api->get_update_time(), start * 1000u);
      api->us_set(c.us);
      ASSERT_EQ(ulTaskNotifyTake(pdTRUE, 100), 1u) << c.us;
      EXPECT_EQ(xTaskGetTickCount() - start, c.ticks) << c.us;
    }
    // A later request replaces an earlier one.
    const TickType_t start = xTaskGetTickCount();
    api->us_set(50000);
    api->us_set(3000);
    ASSERT_EQ(ulTaskNotifyTake(pdTRUE, 100), 1u);
    EXPECT_EQ(xTaskGetTickCount() - start, 3u);
    EXPECT_EQ(ulTaskNotifyTake(pdTRUE, 60), 0u);
  });
}

}  // namespace
