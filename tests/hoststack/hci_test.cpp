// HCI through the host stack, the radio link's H4 transport and the radio
// core's controller model: command round trips, credits, failures, events
// without a receiver, logical channels, HCI data to a receiver, a packet of an
// unknown type, and the radio recovery.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "co_buf.h"
#include "gap.h"
#include "gapm.h"
#include "h4tl.h"
#include "hci.h"
#include "hl_hci.h"
#include "host_fixture.h"
#include "ke_mem.h"

namespace {

using zv_test::HostStackTest;
using zv_test::printed;

// One command completion. The event bytes are copied, so checks made later do not depend on the
// stack's buffer. They start at the status byte, without the opcode or the credit count.
struct Answer {
  uint16_t opcode;
  uint32_t metainfo;
  std::vector<uint8_t> evt;
};
std::vector<Answer> g_answers;

void on_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len) {
  g_answers.push_back({opcode, metainfo, std::vector<uint8_t>(p_evt, p_evt + evt_len)});
}

// Queues a command and fills its parameters afterwards, in the buffer the call returned. This
// works because the stack does not run between the two steps. A failed ASSERT_EQ leaves only this
// helper, before p is used, and the test itself goes on.
void send(uint16_t opcode, uint32_t metainfo, std::vector<uint8_t> params = {}) {
  void* p = nullptr;
  ASSERT_EQ(hl_hci_cmd_send(opcode, metainfo, static_cast<uint16_t>(params.size()), on_cmp, &p), GAP_ERR_NO_ERROR);
  if (!params.empty()) {
    std::memcpy(p, params.data(), params.size());
  }
}

size_t answers() { return g_answers.size(); }

class HciTest : public HostStackTest {
 protected:
  void SetUp() override {
    HostStackTest::SetUp();
    // Only the answers are cleared here. The channel and ISO records are reset by the tests that
    // use them.
    g_answers.clear();
  }
};

TEST_F(HciTest, ReadLocalVersionGoesToTheControllerAndBack) {
  run_host([this] {
    start();
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 7);
    ASSERT_TRUE(run_until([] { return answers() == 1; }));
    EXPECT_EQ(g_answers[0].opcode, HCI_RD_LOCAL_VER_INFO_CMD_OPCODE);
    EXPECT_EQ(g_answers[0].metainfo, 7u);
    // Status, HCI version, revision, LMP version, manufacturer, subversion.
    EXPECT_EQ(g_answers[0].evt, (std::vector<uint8_t>{0x00, 0x0D, 0x01, 0x00, 0x0D, 0xFF, 0xFF, 0x01, 0x00}));
    ASSERT_EQ(ctrl.commands().size(), 1u);
    EXPECT_EQ(ctrl.commands()[0].opcode, HCI_RD_LOCAL_VER_INFO_CMD_OPCODE);
    EXPECT_TRUE(ctrl.faults().empty());
    // The command's record and buffers are gone again.
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
    EXPECT_EQ(hl_hci_cmd_pending(), 0u);
    // The credit the command used has come back with its answer.
    EXPECT_EQ(hl_hci_cmd_credits(), 1u);
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    EXPECT_TRUE(printed("\nBLE HOST Library Version: 1.0.0, Commit Hash: "));
#else
    EXPECT_TRUE(printed("\nBTDM HOST Library Version: 1.0.0, Commit Hash: "));
#endif
  });
}

TEST_F(HciTest, ParametersFilledAfterTheCallReachTheController) {
  run_host([this] {
    start();
    std::vector<uint8_t> block(240, 0);
    std::memcpy(block.data(), "NVDS\x01\x06\x06\x11\x22\x33\x44\x55\x66", 13);
    send(HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE, 0, block);
    // Queued behind the block before the stack runs, so its answer shows the address only if the
    // controller took the block first. The address is bytes 7 to 12 of the block.
    send(HCI_RD_BD_ADDR_CMD_OPCODE, 1);
    ASSERT_TRUE(run_until([] { return answers() == 2; }));
    EXPECT_EQ(ctrl.commands()[0].params, block);
    EXPECT_EQ(g_answers[1].evt, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  });
}

TEST_F(HciTest, CommandsWaitForTheCreditsTheControllerGrants) {
  run_host([this] {
    ctrl.config().silent = true;
    start();
    // Both commands have the same opcode, so only their order can decide which answer belongs to
    // which metainfo.
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 1);
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 2);
    run_for(100);
    // One credit before the first answer: the second stays queued.
    EXPECT_EQ(ctrl.commands().size(), 1u);
    // Pending counts the command already sent and waiting for its answer as well as the one still
    // queued.
    EXPECT_EQ(hl_hci_cmd_pending(), 2u);
    EXPECT_EQ(hl_hci_cmd_credits(), 0u);
    EXPECT_EQ(answers(), 0u);
    // An answer with three credits lets the rest go at once.
    ctrl.config().silent = false;
    // The injected answer completes command 1 and grants three credits. Commands 2 and 3 need two
    // of them, so neither waits for the other's answer.
    ctrl.config().num_cmd_pkts = 3;
    send(HCI_RD_BD_ADDR_CMD_OPCODE, 3);
    // Sent by hand because the model was silent when it took the first command. The other two
    // reach it after silence ends and are answered by the model itself.
    ctrl.command_complete(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, {0x00, 0x0D, 0, 0, 0x0D, 0, 0, 0, 0});
    ASSERT_TRUE(run_until([] { return answers() == 3; }));
    EXPECT_EQ(ctrl.commands().size(), 3u);
    EXPECT_EQ(g_answers[0].metainfo, 1u);  // answers match the oldest command of their opcode
    EXPECT_EQ(g_answers[1].metainfo, 2u);
    EXPECT_EQ(g_answers[2].metainfo, 3u);
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
  });
}

TEST_F(HciTest, ControllerStatusesReachTheCompletion) {
  run_host([this] {
    start();
    ctrl.set_status(HCI_RESET_CMD_OPCODE, HCI_ERR_COMMAND_DISALLOWED);
    send(HCI_RESET_CMD_OPCODE, 1);
    send(0xFCFF, 2);                               // unknown vendor command
    send(HCI_SET_EVT_MASK_CMD_OPCODE, 3, {1, 2});  // wrong parameter length
    // The parameters are a status, a credit count and the opcode with its low byte first, so 0x34,
    // 0x12 is 0x1234. No pending command matches, so the event is logged and completes nothing.
    ctrl.send_event(HCI_CMD_STATUS_EVT_CODE, {0x0C, 1, 0x34, 0x12});  // status of a command never sent
    ASSERT_TRUE(run_until([] { return answers() == 3; }));
    // These failures bring back the status byte alone, with no return parameters behind it.
    EXPECT_EQ(g_answers[0].evt, (std::vector<uint8_t>{HCI_ERR_COMMAND_DISALLOWED}));
    EXPECT_EQ(g_answers[1].evt, (std::vector<uint8_t>{HCI_ERR_UNKNOWN_HCI_COMMAND}));
    EXPECT_EQ(g_answers[2].evt, (std::vector<uint8_t>{HCI_ERR_INVALID_HCI_PARAM}));
    EXPECT_TRUE(printed("hci: unexpected completion of opcode 0x1234\n"));
    EXPECT_EQ(hl_err_from_hci(HCI_ERR_REMOTE_USER_TERM_CON), LL_ERR_REMOTE_USER_TERM_CON);
  });
}

TEST_F(HciTest, RefusedCommandsAreNotQueued) {
  run_host([] {
    start_without_link();
    void* p = nullptr;
    // The HCI command header has one byte for the parameter length, so 256 is the first size that
    // cannot be sent.
    EXPECT_EQ(hl_hci_cmd_send(0x1001, 0, 256, on_cmp, &p), GAP_ERR_INVALID_PARAM);
    EXPECT_EQ(hl_hci_cmd_send(0x1001, 0, 0, nullptr, &p), GAP_ERR_INVALID_PARAM);
    EXPECT_EQ(hl_hci_cmd_send(0x1001, 0, 0, on_cmp, nullptr), GAP_ERR_INVALID_PARAM);
    // The heap runs dry: the stack says so and holds nothing.
    std::vector<void*> hog;
    // Small blocks are taken until the allocator returns null, so that there is no room left even
    // for a command without parameters.
    while (void* b = ke_malloc_user(8, KE_MEM_KE_MSG)) {
      hog.push_back(b);
    }
    EXPECT_EQ(hl_hci_cmd_send(0x1001, 0, 0, on_cmp, &p), GAP_ERR_INSUFF_RESOURCES);
    EXPECT_EQ(hl_hci_cmd_pending(), 0u);
    // Gives the heap back so that nothing later runs short.
    for (void* b : hog) {
      ke_free(b);
    }
  });
}

uint8_t g_hw_error;
// The lambdas here have no captures because they become plain function pointers, so what they
// receive goes into file-scope variables.
const gapm_cb_t g_gapm_cbs = {[](uint32_t, uint8_t code) { g_hw_error = code; }};
const gapm_callbacks_t g_cbs = {nullptr, nullptr, nullptr, nullptr, nullptr, &g_gapm_cbs};
std::vector<uint8_t> g_le_evt;

TEST_F(HciTest, EventsGoToTheirHandlerOrAreLoggedAndDropped) {
  run_host([this] {
    start();
    g_hw_error = 0;
    gapm_config_t cfg{};
    // Even with no role, a configuration is needed, since it hands over the callbacks that the
    // hardware error is reported through.
    cfg.role = GAP_ROLE_NONE;
    ASSERT_EQ(gapm_configure(0, &cfg, &g_cbs, [](uint32_t, uint16_t) {}), GAP_ERR_NO_ERROR);
    // Waits until the configuration is in force, so that the events below find the callbacks in
    // place.
    ASSERT_TRUE(run_until([] { return gapm_get_config() != nullptr; }));
    // The handler is chosen by the LE subevent code and gets that code as its first byte, as the
    // comparison with {0x19, 0xAB} shows.
    ASSERT_EQ(hl_hci_le_evt_handler_set(0x19, [](uint8_t, const uint8_t* p, uint8_t len) {
                g_le_evt.assign(p, p + len);
              }),
              GAP_ERR_NO_ERROR);
    ctrl.send_event(0x57, {1, 2, 3});
    ctrl.send_event(HCI_LE_META_EVT_CODE, {0x19, 0xAB});
    ctrl.send_event(HCI_LE_META_EVT_CODE, {0x22});
    // Sent last on purpose. Events are handled in order, so once this one has been seen the three
    // before it have been delivered or logged.
    ctrl.send_event(HCI_HW_ERR_EVT_CODE, {0x42});
    ASSERT_TRUE(run_until([] { return g_hw_error != 0; }));
    EXPECT_EQ(g_hw_error, 0x42);
    EXPECT_EQ(g_le_evt, (std::vector<uint8_t>{0x19, 0xAB}));
    EXPECT_TRUE(printed("hci: event 0x57 not handled\n"));
    EXPECT_TRUE(printed("hci: LE event 0x22 not handled\n"));
  });
}

// A logical channel on the vendor packet type, as a client of the
// transport sees it.
struct Channel {
  // What the channel client saw. sent_status starts at 0xFFFF, so a 0 can only come from the send
  // callback.
  rwtl_itf_t* itf = nullptr;
  std::vector<uint8_t> hdr;
  std::vector<uint8_t> payload;
  uint8_t buf[64];
  int messages = 0;
  int sent = 0;
  uint16_t sent_status = 0xFFFF;
};
Channel g_ch;

// The transport calls this first with the header; the return value says how many payload bytes
// follow and where to put them. A second call then brings the payload. Returning length 0 ends the
// message, so an empty one is counted on the header call alone.
rwtl_rx_next_t channel_rx(rwtl_itf_t* p_itf, uint8_t event, const uint8_t* p_hdr, uint16_t data_len,
                          uint8_t* p_data) {
  g_ch.itf = p_itf;
  if (event == RWTL_HEADER) {
    g_ch.hdr.assign(p_hdr, p_hdr + 3);
    // The length is in header bytes 1 and 2, low byte first. Header 05 02 00 gives 2, so two bytes
    // are read into buf.
    const uint16_t len = static_cast<uint16_t>(p_hdr[1] | (p_hdr[2] << 8));
    if (len > sizeof g_ch.buf) {
      // A payload larger than the 64-byte buffer is turned down without counting a message, and
      // the transport then has to find the next packet by itself.
      return {RWTL_LEN_UNKNOWN, nullptr};
    }
    if (len != 0) {
      return {len, g_ch.buf};
    }
  } else {
    g_ch.payload.assign(p_data, p_data + data_len);
  }
  g_ch.messages++;
  return {0, nullptr};
}

// Takes packet type 0x10 with a 3-byte header. It has static storage because the transport is
// given its address.
rwtl_rx_client_t g_client = {{nullptr}, channel_rx, 0x10, 3, 0, nullptr};

TEST_F(HciTest, LogicalChannelClientReceivesAndSendsOnItsInterface) {
  run_host([this] {
    g_ch = Channel{};
    start();
    ASSERT_EQ(rwtl_rx_client_subscribe(&g_client), RWTL_ERR_NO_ERROR);
    EXPECT_EQ(rwtl_rx_client_subscribe(&g_client), RWTL_ERR_ALREADY_EXISTS);
    rwtl_rx_client_t hci_type = {{nullptr}, channel_rx, H4TL_TYPE_EVT, 2, 0, nullptr};
    // The packet type of HCI events belongs to the HCI layer, so a channel client cannot claim it.
    EXPECT_EQ(rwtl_rx_client_subscribe(&hci_type), RWTL_ERR_INVALID_PARAM);
    ctrl.send_raw({0x10, 0x05, 0x02, 0x00, 'h', 'i'});
    ctrl.send_raw({0x10, 0x06, 0x00, 0x00});
    ASSERT_TRUE(run_until([] { return g_ch.messages == 2; }));
    // The header is from the second message and the payload from the first. The empty message has
    // no payload call, so it leaves the earlier bytes in place.
    EXPECT_EQ(g_ch.hdr, (std::vector<uint8_t>{0x06, 0x00, 0x00}));
    EXPECT_EQ(g_ch.payload, (std::vector<uint8_t>{'h', 'i'}));
    // Both layers share interface 0: the channel answers on the second.
    ASSERT_EQ(g_ch.itf, h4tl_itf_get(1));
    static const uint8_t event[] = {0x07, 0x01, 0x00, 0x5A};
    // The send completes after cb_send returns, so the descriptor and the bytes it points to are
    // static and outlive the call. The type 0x10 is kept apart from the bytes and arrives in front
    // of them.
    static rwtl_tx_client_t tx = {{nullptr},
                                  [](rwtl_itf_t*, rwtl_tx_client_t*, uint16_t status) {
                                    g_ch.sent++;
                                    g_ch.sent_status = status;
                                  },
                                  0x10, sizeof event, event};
    ASSERT_EQ(g_ch.itf->cb_send(g_ch.itf, &tx), RWTL_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return g_ch.sent == 1; }));
    EXPECT_EQ(g_ch.sent_status, 0u);
    run_for(5);
    ASSERT_EQ(ctrl.data_received().size(), 1u);
    EXPECT_EQ(ctrl.data_received()[0], (std::vector<uint8_t>{0x10, 0x07, 0x01, 0x00, 0x5A}));
  });
}

// The command channel (logical channel 0x11) end to end: the radio
// driver and the radio core carry it, the transport reads header and
// payload apart, and sends leave one at a time, each completed before the
// next is written.
rwtl_rx_client_t g_cmd_client = {{nullptr}, channel_rx, 0x11, 3, 0, nullptr};

TEST_F(HciTest, TheCommandChannelCarriesMessagesBothWaysOneSendInFlight) {
  std::vector<std::vector<uint8_t>> host;
  ctrl.set_channel_listener(0x11, [&host](const std::vector<uint8_t>& p) { host.push_back(p); });
  run_host([this, &host] {
    g_ch = Channel{};
    start();
    ASSERT_EQ(rwtl_rx_client_subscribe(&g_cmd_client), RWTL_ERR_NO_ERROR);
    ctrl.send_raw({0x11, 0x0C, 0x07, 0x00, 'G', 'E', 'T', '_', 'A', 'P', 'P'});
    ASSERT_TRUE(run_until([] { return g_ch.messages == 1; }));
    EXPECT_EQ(g_ch.hdr, (std::vector<uint8_t>{0x0C, 0x07, 0x00}));
    EXPECT_EQ(g_ch.payload, (std::vector<uint8_t>{'G', 'E', 'T', '_', 'A', 'P', 'P'}));
    ctrl.send_raw({0x11, 0x19, 0x00, 0x00});  // the header is the whole message
    ASSERT_TRUE(run_until([] { return g_ch.messages == 2; }));
    EXPECT_EQ(g_ch.hdr, (std::vector<uint8_t>{0x19, 0x00, 0x00}));
    ASSERT_EQ(g_ch.itf, h4tl_itf_get(1));

    static const uint8_t first[] = {0x06, 0x02, 0x00, 'O', 'K'};
    static const uint8_t second[] = {0x01, 0x01, 0x00, '0'};
    static std::vector<int> order;
    order.clear();
    static rwtl_tx_client_t tx1 = {{nullptr},
                                   [](rwtl_itf_t*, rwtl_tx_client_t*, uint16_t status) {
                                     order.push_back(status == 0 ? 1 : -1);
                                   },
                                   0x11, sizeof first, first};
    static rwtl_tx_client_t tx2 = {{nullptr},
                                   [](rwtl_itf_t*, rwtl_tx_client_t*, uint16_t status) {
                                     order.push_back(status == 0 ? 2 : -2);
                                   },
                                   0x11, sizeof second, second};
    ASSERT_EQ(g_ch.itf->cb_send(g_ch.itf, &tx1), RWTL_ERR_NO_ERROR);
    ASSERT_EQ(g_ch.itf->cb_send(g_ch.itf, &tx2), RWTL_ERR_NO_ERROR);
    // A record still queued cannot be queued twice.
    EXPECT_EQ(g_ch.itf->cb_send(g_ch.itf, &tx2), RWTL_ERR_ALREADY_EXISTS);
    ASSERT_TRUE(run_until([] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    run_for(5);
    ASSERT_EQ(host.size(), 2u);
    EXPECT_EQ(host[0], (std::vector<uint8_t>{0x11, 0x06, 0x02, 0x00, 'O', 'K'}));
    EXPECT_EQ(host[1], (std::vector<uint8_t>{0x11, 0x01, 0x01, 0x00, '0'}));
  });
}

TEST_F(HciTest, TransportResynchronisesAfterAMessageItCannotPlace) {
  run_host([this] {
    g_ch = Channel{};
    start();
    ASSERT_EQ(rwtl_rx_client_subscribe(&g_client), RWTL_ERR_NO_ERROR);
    // Too long for the client: dropped without its length known.
    std::vector<uint8_t> big = {0x10, 0x01, 100, 0x00};
    // One type byte, three header bytes and 100 of payload make 104. The length of 100 exceeds the
    // client's 64-byte buffer.
    big.resize(104, 0x00);
    ctrl.send_raw(big);
    // A packet type nobody takes.
    ctrl.send_raw({0x08, 0x00});
    // An answer to this command shows that the transport has found packet boundaries again after
    // both bad messages.
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 9);
    ASSERT_TRUE(run_until([] { return answers() == 1; }));
    EXPECT_EQ(g_answers[0].evt[0], 0x00);
    EXPECT_TRUE(printed("h4tl: lc 0x10 message dropped, resynchronising\n"));
    EXPECT_TRUE(printed("h4tl: in sync again after "));
    EXPECT_EQ(g_ch.messages, 0);
  });
}

// A complete-mode client: the transport finds the payload length at byte 1
// of its 3-byte header and hands each message over whole, once. Its room
// lies between guard bytes; what it receives is copied there.
struct Whole {
  std::vector<uint8_t> hdr;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> events;
  rwtl_itf_t* itf = nullptr;
  uint8_t room[16 + 32 + 16];
  int messages = 0;
};
Whole g_whole;
constexpr uint16_t kWholeRoom = 32;
constexpr uint8_t kGuardByte = 0xA5;

rwtl_rx_next_t whole_rx(rwtl_itf_t* p_itf, uint8_t event, const uint8_t* p_hdr, uint16_t data_len, uint8_t* p_data) {
  g_whole.events.push_back(event);
  g_whole.itf = p_itf;
  g_whole.hdr.assign(p_hdr, p_hdr + 3);
  if (data_len > kWholeRoom) {
    return {0, nullptr};  // would overrun the room: seen as a fault below
  }
  std::memcpy(&g_whole.room[16], p_data, data_len);
  g_whole.payload.assign(&g_whole.room[16], &g_whole.room[16] + data_len);
  g_whole.messages++;
  // A complete message needs no answer; this one would overrun anything.
  return {RWTL_LEN_UNKNOWN, reinterpret_cast<uint8_t*>(1)};
}

rwtl_rx_client_t g_whole_client = {{nullptr}, whole_rx, 0x10, 3, 0, nullptr, kWholeRoom, 1, 2};

void whole_reset() {
  g_whole = Whole{};
  std::memset(g_whole.room, kGuardByte, sizeof g_whole.room);
}

bool guards_intact() {
  for (size_t i = 0; i < 16; i++) {
    if (g_whole.room[i] != kGuardByte || g_whole.room[16 + kWholeRoom + i] != kGuardByte) {
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> ramp(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) {
    v[i] = static_cast<uint8_t>(first + i);
  }
  return v;
}

std::vector<uint8_t> message(uint8_t lc, uint8_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m = {lc, type, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

TEST_F(HciTest, CompleteModeClientsAreCheckedWhenTheySubscribe) {
  run_host([] {
    start();
    struct Case {
      uint16_t room;
      uint8_t offset, size;
      uint16_t expected;
    } cases[] = {
        {kWholeRoom, 1, 2, RWTL_ERR_NO_ERROR},
        {kWholeRoom, 2, 1, RWTL_ERR_NO_ERROR},
        {kWholeRoom, 2, 2, RWTL_ERR_INVALID_PARAM},  // past the header
        {kWholeRoom, 0, 3, RWTL_ERR_INVALID_PARAM},
        {kWholeRoom, 0, 0, RWTL_ERR_INVALID_PARAM},
        {2000, 1, 2, RWTL_ERR_TOO_LONG},  // more than the transport's largest packet
    };
    for (const Case& c : cases) {
      h4tl_reset();
      rwtl_rx_client_t client = {{nullptr}, whole_rx, 0x10, 3, 0, nullptr, c.room, c.offset, c.size};
      EXPECT_EQ(rwtl_rx_client_subscribe(&client), c.expected) << c.room << " " << +c.offset << " " << +c.size;
    }
    h4tl_reset();
  });
}

// Over the radio link: each message is one packet from the radio core,
// which the transport reads in three pieces (lc, header, payload).
TEST_F(HciTest, CompleteModeHandsEachMessageOverWholeOrDropsWhatExceedsTheRoom) {
  run_host([this] {
    whole_reset();
    start();
    ASSERT_EQ(rwtl_rx_client_subscribe(&g_whole_client), RWTL_ERR_NO_ERROR);
    const std::vector<uint8_t> fits = ramp(kWholeRoom, 1);
    ctrl.send_raw(message(0x10, 0x07, fits));
    ASSERT_TRUE(run_until([] { return g_whole.messages == 1; }));
    EXPECT_EQ(g_whole.events, (std::vector<uint8_t>{RWTL_COMPLETE_MSG}));
    EXPECT_EQ(g_whole.hdr, (std::vector<uint8_t>{0x07, kWholeRoom, 0x00}));
    EXPECT_EQ(g_whole.payload, fits);
    EXPECT_EQ(g_whole.itf, h4tl_itf_get(1));

    // One byte more than the room: read past and dropped, logged; the
    // header-only message behind it and the next one come through intact.
    ctrl.send_raw(message(0x10, 0x08, ramp(kWholeRoom + 1, 0x80)));
    ctrl.send_raw(message(0x10, 0x09, {}));
    ctrl.send_raw(message(0x10, 0x0A, {'o', 'k'}));
    ASSERT_TRUE(run_until([] { return g_whole.messages == 3; }));
    EXPECT_TRUE(printed("h4tl: lc 0x10 message of 33 bytes dropped, the client takes 32 at most\n"));
    EXPECT_EQ(g_whole.events, (std::vector<uint8_t>(3, RWTL_COMPLETE_MSG)));
    EXPECT_EQ(g_whole.hdr, (std::vector<uint8_t>{0x0A, 0x02, 0x00}));
    EXPECT_EQ(g_whole.payload, (std::vector<uint8_t>{'o', 'k'}));
    EXPECT_TRUE(guards_intact());
    // Neither resynchronising nor losing the HCI traffic behind them.
    EXPECT_FALSE(printed("resynchronising"));
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 3);
    ASSERT_TRUE(run_until([] { return answers() == 1; }));
  });
}

// A link that hands over bytes as they come (a byte stream in pieces): the
// second transport layer bound to it alone.
struct StreamLink {
  std::vector<uint8_t> in;
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  rwip_eif_callback cb = nullptr;
  void* dummy = nullptr;
  int reads = 0;

  void serve() {
    while (cb != nullptr && in.size() >= size) {
      std::memcpy(buf, in.data(), size);
      in.erase(in.begin(), in.begin() + size);
      const rwip_eif_callback c = cb;
      cb = nullptr;
      reads++;
      c(dummy, 0);
    }
  }
};
StreamLink g_link;
const rwip_eif_api kStreamEif = {
    [](uint8_t* buf, uint32_t size, rwip_eif_callback cb, void* dummy) {
      g_link.buf = buf;
      g_link.size = size;
      g_link.cb = cb;
      g_link.dummy = dummy;
      g_link.serve();
    },
    [](uint8_t*, uint32_t, rwip_eif_callback cb, void* dummy) {
      if (cb != nullptr) {
        cb(dummy, 0);
      }
    },
    [] {}, [] { return true; }};

void stream_in(const std::vector<uint8_t>& bytes) {
  g_link.in.insert(g_link.in.end(), bytes.begin(), bytes.end());
  g_link.serve();
}

TEST_F(HciTest, EachModeTakesAMessageThatArrivesInPieces) {
  run_host([] {
    whole_reset();
    g_ch = Channel{};
    g_link = StreamLink{};
    start();
    h4tl_second_tl_init(&kStreamEif);
    ASSERT_EQ(rwtl_rx_client_subscribe(&g_whole_client), RWTL_ERR_NO_ERROR);
    rwtl_rx_client_t header_mode = {{nullptr}, channel_rx, 0x11, 3, 0, nullptr};
    ASSERT_EQ(rwtl_rx_client_subscribe(&header_mode), RWTL_ERR_NO_ERROR);

    // Complete mode: nothing reaches the client until the last piece.
    const std::vector<uint8_t> m = message(0x10, 0x05, ramp(20, 0x40));
    stream_in({m.begin(), m.begin() + 2});
    run_for(2);
    stream_in({m.begin() + 2, m.begin() + 9});
    run_for(2);
    EXPECT_EQ(g_whole.messages, 0);
    stream_in({m.begin() + 9, m.end()});
    ASSERT_TRUE(run_until([] { return g_whole.messages == 1; }));
    EXPECT_EQ(g_whole.events, (std::vector<uint8_t>{RWTL_COMPLETE_MSG}));
    EXPECT_EQ(g_whole.hdr, (std::vector<uint8_t>{0x05, 20, 0}));
    EXPECT_EQ(g_whole.payload, ramp(20, 0x40));
    EXPECT_EQ(g_whole.itf, h4tl_itf_get(1));

    // Header mode on the same link: the header, then the payload where the
    // client said.
    const std::vector<uint8_t> h = message(0x11, 0x0C, {'G', 'E', 'T', '_', 'A', 'P', 'P'});
    stream_in({h.begin(), h.begin() + 3});
    run_for(2);
    stream_in({h.begin() + 3, h.begin() + 6});
    run_for(2);
    EXPECT_EQ(g_ch.messages, 0);
    stream_in({h.begin() + 6, h.end()});
    ASSERT_TRUE(run_until([] { return g_ch.messages == 1; }));
    EXPECT_EQ(g_ch.hdr, (std::vector<uint8_t>{0x0C, 0x07, 0x00}));
    EXPECT_EQ(g_ch.payload, (std::vector<uint8_t>{'G', 'E', 'T', '_', 'A', 'P', 'P'}));

    // Too long for the complete-mode room, cut in pieces: dropped whole and
    // the next message is read right.
    const std::vector<uint8_t> big = message(0x10, 0x06, ramp(200, 0));
    for (size_t at = 0; at < big.size(); at += 37) {
      stream_in({big.begin() + static_cast<long>(at), big.begin() + static_cast<long>(std::min(big.size(), at + 37))});
      run_for(1);
    }
    stream_in(message(0x10, 0x0B, {'x'}));
    ASSERT_TRUE(run_until([] { return g_whole.messages == 2; }));
    EXPECT_TRUE(printed("h4tl: lc 0x10 message of 200 bytes dropped, the client takes 32 at most\n"));
    EXPECT_EQ(g_whole.hdr, (std::vector<uint8_t>{0x0B, 1, 0}));
    EXPECT_EQ(g_whole.payload, (std::vector<uint8_t>{'x'}));
    EXPECT_TRUE(guards_intact());
    h4tl_second_tl_init(nullptr);
  });
}

struct IsoRx {
  std::vector<uint8_t> hdr;
  std::vector<uint8_t> data;
  // Large enough for the 155-byte SDU and too small for the 500-byte one.
  uint8_t room[400];
  int n = 0;
};
IsoRx g_iso;

// The first callback picks the destination from the length, and a null pointer has the packet
// dropped. The second gets the header and the filled buffer once the data is in.
const hl_hci_data_client_t g_iso_client = {
    [](uint8_t, const uint8_t*, uint16_t length) -> rwtl_rx_next_t {
      return length <= sizeof g_iso.room ? rwtl_rx_next_t{length, g_iso.room} : rwtl_rx_next_t{0, nullptr};
    },
    [](uint8_t, const uint8_t* p_hdr, uint16_t length, uint8_t* p_data) {
      g_iso.hdr.assign(p_hdr, p_hdr + 4);
      g_iso.data.assign(p_data, p_data + length);
      g_iso.n++;
    }};

TEST_F(HciTest, DataGoesWhereItsReceiverSaysOrIsDropped) {
  run_host([this] {
    g_iso = IsoRx{};
    start();
    // Without a receiver (the LE images' links take ACL data: not here):
    // dropped, and the next packet is read right.
    ASSERT_EQ(hl_hci_data_client_set(H4TL_TYPE_ACL, nullptr), GAP_ERR_NO_ERROR);
    ctrl.send_acl(0x0001, std::vector<uint8_t>(300, 0x11));
    ASSERT_EQ(hl_hci_data_client_set(H4TL_TYPE_ISO, &g_iso_client), GAP_ERR_NO_ERROR);
    std::vector<uint8_t> sdu(155);
    for (size_t i = 0; i < sdu.size(); i++) {
      // Counting bytes make a shifted or missing byte visible. The highest value is 154, so none
      // repeats.
      sdu[i] = static_cast<uint8_t>(i);
    }
    ctrl.send_iso(0x6060, sdu);
    ctrl.send_iso(0x6060, std::vector<uint8_t>(500, 0x22));  // no room: dropped
    // Serves as a marker: its answer comes after the data packets, so all of them have been
    // delivered or dropped by then.
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 1);
    ASSERT_TRUE(run_until([] { return answers() == 1; }));
    EXPECT_TRUE(printed("hci: data type 2 dropped, no receiver\n"));
    EXPECT_EQ(g_iso.n, 1);
    EXPECT_EQ(g_iso.data, sdu);
    // Handle field 0x6060 and then the length 155, each with its low byte first.
    EXPECT_EQ(g_iso.hdr, (std::vector<uint8_t>{0x60, 0x60, 155, 0}));
    EXPECT_EQ(hl_hci_data_client_set(H4TL_TYPE_EVT, &g_iso_client), GAP_ERR_INVALID_PARAM);
  });
}

// A scripted peer's part: it takes one command, answers it with a status and
// reports the outcome later as an LE event.
class AdvertisingPeer : public sim::HciControllerModel::CommandHook {
 public:
  // Returning false leaves a command to the model. Returning true claims it, and then the hook
  // alone must answer. Here the status goes out before the LE event that reports the outcome.
  bool on_command(sim::HciControllerModel& c, uint16_t opcode, const std::vector<uint8_t>&) override {
    if (opcode != 0x2039) {
      return false;
    }
    c.command_status(opcode, 0x00);
    c.send_event(HCI_LE_META_EVT_CODE, {0x12, 0x00, 0x01});
    return true;
  }
};

TEST_F(HciTest, ScriptedPeerAnswersTheCommandsItTakes) {
  run_host([this] {
    AdvertisingPeer peer;
    ctrl.add_hook(&peer);
    start();
    // The wait below ends once this is non-empty, so bytes left by an earlier test would end it
    // too soon.
    g_le_evt.clear();
    ASSERT_EQ(hl_hci_le_evt_handler_set(0x12, [](uint8_t, const uint8_t* p, uint8_t len) {
                g_le_evt.assign(p, p + len);
              }),
              GAP_ERR_NO_ERROR);
    send(0x2039, 1, {0x01});
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 2);  // not the peer's: the model answers
    // The outcome event is separate from the command answers, so both are waited for.
    ASSERT_TRUE(run_until([] { return answers() == 2 && !g_le_evt.empty(); }));
    EXPECT_EQ(g_answers[0].opcode, 0x2039);
    EXPECT_EQ(g_answers[0].evt, (std::vector<uint8_t>{0x00}));  // from Command Status
    EXPECT_EQ(g_answers[1].evt[0], 0x00);
    EXPECT_EQ(g_le_evt, (std::vector<uint8_t>{0x12, 0x00, 0x01}));
  });
}

TEST_F(HciTest, RecoveryDropsWhatWasPendingAndTheLinkServesAgain) {
  run_host([this] {
    ctrl.config().silent = true;
    start();
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 1);
    send(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, 2);
    run_for(50);
    EXPECT_EQ(hl_hci_cmd_pending(), 2u);
    // Shows that memory is in use now, so that the zero after recover() means something.
    EXPECT_NE(ke_mem_used(KE_MEM_KE_MSG), 0u);
    // The controller speaks again while the link goes down and up: what it
    // said to the old link never reaches the new one.
    ctrl.config().silent = false;
    // The stack does not run between this answer and recover(), so the answer is still on its way
    // when the link goes down.
    ctrl.command_complete(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, {0x00});
    recover();
    EXPECT_EQ(hl_hci_cmd_pending(), 0u);
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
    // One boot from start() and one from recover().
    EXPECT_EQ(radio.boots(), 2u);
    send(HCI_RD_BD_ADDR_CMD_OPCODE, 3);
    // Waits for metainfo 3 rather than for a number of answers. A stray answer from the old link
    // would not end the wait, and the loop below would then report it.
    ASSERT_TRUE(run_until([] { return !g_answers.empty() && g_answers.back().metainfo == 3; }));
    EXPECT_EQ(hl_hci_cmd_pending(), 0u);
    for (const Answer& a : g_answers) {
      EXPECT_EQ(a.metainfo, 3u);  // the commands of the old link never complete
    }
  });
}

// The controller model as a controller holds the host: a forced failure
// keeps the return parameters' length, the commands a controller answers
// with Command Status get it before their event, and ACL packets beyond
// its buffers or their length are refused loudly.
TEST_F(HciTest, ForcedFailureKeepsEveryReturnParameter) {
  run_host([this] {
    start();
    ctrl.set_status(0x2018, 0x1F);  // LE Rand, unspecified error
    send(0x2018, 1);
    ASSERT_TRUE(run_until([] { return answers() == 1; }));
    EXPECT_EQ(g_answers[0].evt, (std::vector<uint8_t>{0x1F, 0, 0, 0, 0, 0, 0, 0, 0}));
  });
}

std::vector<std::vector<uint8_t>> g_le_events;

TEST_F(HciTest, ReadRemoteFeaturesIsAnsweredWithStatusThenItsEvent) {
  run_host([this] {
    start();
    g_le_events.clear();
    ASSERT_EQ(hl_hci_le_evt_handler_set(0x04, [](uint8_t, const uint8_t* p, uint8_t len) {
                g_le_events.emplace_back(p, p + len);
              }),
              GAP_ERR_NO_ERROR);
    // Unknown handle: refused in the status.
    send(0x2016, 1, {0x40, 0x00});
    ASSERT_TRUE(run_until([] { return answers() == 1; }));
    EXPECT_EQ(g_answers[0].evt, std::vector<uint8_t>{0x02});
    // A link the model delivered the connection of.
    std::vector<uint8_t> con(19, 0);
    con[0] = 0x01;
    con[2] = 0x40;
    ctrl.send_event(0x3E, con);
    send(0x2016, 2, {0x40, 0x00});
    ASSERT_TRUE(run_until([] { return answers() == 2 && !g_le_events.empty(); }));
    EXPECT_EQ(g_answers[1].evt, std::vector<uint8_t>{0x00});  // Command Status: one byte
    EXPECT_EQ(g_le_events[0], (std::vector<uint8_t>{0x04, 0x00, 0x40, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}));
  });
}

TEST_F(HciTest, AclBeyondTheBuffersIsRefusedLoudlyAndCompletionsFreeThem) {
  run_host([this] {
    ctrl.config().acl_complete = 5 * sim::kMs;
    start();
    std::vector<uint8_t> con(19, 0);
    con[0] = 0x01;
    con[2] = 0x40;
    ctrl.send_event(0x3E, con);
    run_for(2);
    // Nine packets at once into eight LE buffers, then one too long.
    for (int i = 0; i < 10; i++) {
      std::vector<uint8_t> pkt = {2, 0x40, 0x00, 5, 0, 1, 0, 4, 0, static_cast<uint8_t>(i)};
      if (i == 9) {
        pkt = {2, 0x40, 0x00, 0xFC, 0x00};
        pkt.resize(5 + 252, 0);
      }
      ctrl.on_h4(pkt);
    }
    ASSERT_EQ(ctrl.faults().size(), 2u);
    EXPECT_NE(ctrl.faults()[0].find("ACL buffer overrun"), std::string::npos);
    EXPECT_NE(ctrl.faults()[1].find("over the 251-byte buffers"), std::string::npos);
    EXPECT_EQ(ctrl.acl_in_use(true), 8u);
    run_for(20);
    EXPECT_EQ(ctrl.acl_in_use(true), 0u);
  });
}

TEST_F(HciTest, BrEdrScanSettingsAreKeptAndLinkCommandsWithoutAPeerRefused) {
  run_host([this] {
    start();
    send(0x0C1C, 1, {0x40, 0x01, 0x20, 0x00});  // Write Page Scan Activity
    send(0x0C3A, 2, {0x02, 0x00, 0x8B, 0x9E, 0x33, 0x8B, 0x9E});  // LIAC and GIAC
    std::vector<uint8_t> eir(241, 0);
    eir[0] = 1;
    eir[1] = 0x04;
    eir[2] = 0x09;
    send(0x0C52, 3, eir);
    send(0x0C1A, 4, {0x03});
    send(0x0409, 5, {1, 2, 3, 4, 5, 6, 0});  // Accept Connection Request: nobody asked
    send(0x042C, 6, {1, 2, 3, 4, 5, 6});     // User Confirmation Request Reply
    ASSERT_TRUE(run_until([] { return answers() == 6; }));
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(g_answers[i].evt, std::vector<uint8_t>{0x00}) << i;
    }
    EXPECT_EQ(g_answers[4].evt, std::vector<uint8_t>{0x02});  // Command Status, unknown connection
    EXPECT_EQ(g_answers[5].evt, (std::vector<uint8_t>{0x02, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ctrl.state().scan_enable, 0x03);
    EXPECT_EQ(ctrl.state().page_scan_interval, 0x0140);
    EXPECT_EQ(ctrl.state().iac_laps, (std::vector<uint32_t>{0x9E8B00, 0x9E8B33}));
    EXPECT_EQ(ctrl.state().eir_fec, 1);
    EXPECT_EQ(std::vector<uint8_t>(ctrl.state().eir.begin(), ctrl.state().eir.begin() + 2),
              (std::vector<uint8_t>{0x04, 0x09}));
    EXPECT_TRUE(ctrl.faults().empty());
  });
}

}  // namespace
