// The BR/EDR layer of dualmode_media_fw over the radio link to the
// controller model, a hook answering the BR/EDR commands as a controller
// that accepts them: the scan activities' commands byte for byte with
// their procedure ids, and a peer that pages the device, pairs with Just
// Works and leaves, reported once each way.
#include <cstring>
#include <string>
#include <vector>

#include "co_buf.h"
#include "gapc_bt.h"
#include "gapm.h"
#include "gapm_bt.h"
#include "host_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv_test::HostStackTest;

// Callbacks append one line each and the tests compare by index, so both the order and the number
// of callbacks are checked. The vector is global and outlives a fixture, which is why SetUp clears
// it.
std::vector<std::string> g_log;

// All four values are passed on whatever the format uses; snprintf ignores the surplus ones. Lines
// longer than 119 characters are cut.
void logf(const char* fmt, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char text[120];
  std::snprintf(text, sizeof text, fmt, a, b, c, d);
  g_log.push_back(text);
}

// Answers the BR/EDR commands: Command Status for those that end with an
// event of their own, Command Complete (status, and the address where the
// command starts with one) for the others.
class BtController : public sim::HciControllerModel::CommandHook {
 public:
  // Returning true claims the command; false leaves it to the model's own answer, as happens with
  // the PIN code reply 0x040D.
  bool on_command(sim::HciControllerModel& c, uint16_t op, const Bytes& p) override {
    switch (op) {
      case 0x0C1A: case 0x0C1C: case 0x0C1E: case 0x0C3A: case 0x0C43: case 0x0C47: case 0x0C52:
        c.command_complete(op, {0});
        return true;
      // Only the status comes from here. The event that ends the procedure, such as Connection
      // Complete after 0x0409, is sent by the test itself.
      case 0x0409: case 0x0411: case 0x0413: case 0x080B:
        c.command_status(op, 0);
        return true;
      case 0x040A: case 0x040B: case 0x040C: case 0x042B: case 0x042C: case 0x042D: case 0x0434: {
        Bytes r{0};
        // Reads six bytes without checking the length, so only opcodes whose parameters begin with
        // an address belong in this case. A 0x042C for kPeer returns 00 11 22 33 44 55 66.
        r.insert(r.end(), p.begin(), p.begin() + 6);
        c.command_complete(op, r);
        return true;
      }
      default:
        return false;
    }
  }
};

// In HCI byte order, least significant byte first, so addr[0] shows up as 11 in the log.
const uint8_t kPeer[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// As the first test shows, the second value is 0 for a start, 1 for a stop and 2 for a delete.
void proc_cmp(uint32_t meta, uint8_t proc, uint8_t idx, uint16_t st) { logf("proc_cmp %u %u %u 0x%x", meta, proc, idx, st); }
void stopped(uint32_t meta, uint8_t idx, uint16_t reason) { logf("stopped %u %u 0x%x", meta, idx, reason); }
// Runs on the connection request, before the link exists; returning true lets the host go on to
// accept the page.
bool authorize(uint32_t, uint8_t idx, const gap_bdaddr_t* p, uint32_t cod) {
  logf("authorize %u %02X cod=%06X", idx, p->addr[0], cod);
  return true;
}
const gapm_bt_inquiry_scan_cb_actv_t kInqCbs = {{proc_cmp, nullptr, stopped}};
const gapm_bt_page_scan_cb_actv_t kPageCbs = {{proc_cmp, nullptr, stopped}, authorize};

// Confirms from inside the callback, so the link is already established when the test looks at it.
// The second call proves that a confirmation is used up by the first.
void con_req(uint8_t conidx, uint32_t, uint8_t actv, bool init, const gap_bdaddr_t* p) {
  logf("bt_connection_req %u actv=%u init=%u %02X", conidx, actv, init, p->addr[0]);
  EXPECT_EQ(gapc_bt_connection_cfm(conidx, 0, nullptr), GAP_ERR_NO_ERROR);
  EXPECT_EQ(gapc_bt_connection_cfm(conidx, 0, nullptr), GAP_ERR_COMMAND_DISALLOWED);  // once
}
// One callback serves both pairing styles: a legacy peer's PIN request gets four ASCII digits,
// anything else is answered with IO capabilities. The 3 and the first 4 return in the 0x042B
// command as "03 00 04".
void info_req(uint8_t conidx, uint32_t, uint8_t what) {
  logf("info_req %u %u", conidx, what);
  if (what == GAPC_INFO_BT_PIN_CODE) {
    const uint8_t pin[4] = {'1', '2', '3', '4'};
    EXPECT_EQ(gapc_bt_pairing_provide_pin_code(conidx, true, sizeof pin, pin), GAP_ERR_NO_ERROR);
    return;
  }
  EXPECT_EQ(gapc_bt_pairing_provide_iocap(conidx, true, 3, 4, 3, 3, nullptr, nullptr), GAP_ERR_NO_ERROR);
}
void peer_iocap(uint8_t conidx, uint32_t, uint8_t iocap, uint8_t auth, bool oob) {
  logf("peer_iocap %u %u %u %u", conidx, iocap, auth, oob);
}
// Accepting here is what sends the User Confirmation Reply 0x042C. Just Works passes through this
// callback too, so leaving it out would stall the pairing test.
void numeric(uint8_t conidx, uint32_t, uint32_t v) {
  logf("numeric_compare_req %u %u", conidx, v);
  EXPECT_EQ(gapc_pairing_numeric_compare_rsp(conidx, true), GAP_ERR_NO_ERROR);
}
void key_received(uint8_t conidx, uint32_t, const gapc_pairing_keys_t* k) {
  logf("key_received %u 0x%02x lvl=0x%02x key0=%02X", conidx, k->valid_key_bf, k->pairing_lvl, k->link_key.key[0]);
}
void succeed(uint8_t conidx, uint32_t, uint8_t lvl, bool enc, uint8_t type) {
  logf("pairing_succeed %u 0x%02x %u %u", conidx, lvl, enc, type);
}
void disconnected(uint8_t conidx, uint32_t, uint16_t reason) { logf("disconnected %u 0x%x", conidx, reason); }

const gapc_connection_req_cb_t kConReq = {nullptr, con_req, nullptr};
// Value-initialised first, so callbacks that are not assigned stay null.
gapc_security_cb_t make_sec() {
  gapc_security_cb_t s{};
  s.info_req = info_req;
  s.peer_iocap = peer_iocap;
  s.numeric_compare_req = numeric;
  s.key_received = key_received;
  s.pairing_succeed = succeed;
  return s;
}
const gapc_security_cb_t kSec = make_sec();
gapc_connection_info_cb_t make_info() {
  gapc_connection_info_cb_t i{};
  i.disconnected = disconnected;
  return i;
}
const gapc_connection_info_cb_t kInfo = make_info();
const gapm_callbacks_t kCbs = {&kConReq, &kSec, &kInfo, nullptr, nullptr, nullptr};

// Two upper-case digits per byte with single spaces between them; empty input gives an empty
// string.
std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t x : b) {
    std::snprintf(t, sizeof t, "%02X ", x);
    s += t;
  }
  if (!s.empty()) {
    s.pop_back();
  }
  return s;
}

class BtTest : public HostStackTest {
 protected:
  BtController hook;
  void SetUp() override {
    HostStackTest::SetUp();
    g_log.clear();
    ctrl.add_hook(&hook);
  }
  void configure() {
    start();
    static gapm_config_t cfg{};
    cfg.role = GAP_ROLE_BT_CLASSIC;
    cfg.pairing_mode = GAPM_PAIRING_BT_SSP | GAPM_PAIRING_SEC_CON;
    cfg.class_of_device = 0x240404;
    static uint16_t st = 0xFFFF;
    ASSERT_EQ(gapm_configure(0, &cfg, &kCbs, [](uint32_t, uint16_t s) { st = s; }), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return st == 0; }));
  }
  // Returns the parameters of the latest command with this opcode. The result is empty both when
  // none was sent and when it had no parameters, so waiting for a non-empty result suits only
  // commands that carry some.
  Bytes last(uint16_t op) const {
    Bytes b;
    for (const auto& c : ctrl.commands()) {
      if (c.opcode == op) {
        b = c.params;
      }
    }
    return b;
  }
  bool logged(const std::string& line) const {
    for (const auto& l : g_log) {
      if (l == line) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(BtTest, ScanActivitiesSendTheirCommandsAndReportTheirOwnProcedureIds) {
  run_host([this] {
    configure();
    uint8_t page = 0xFF;
    uint8_t inq = 0xFF;
    ASSERT_EQ(gapm_bt_create_page_scan(7, &kPageCbs, &page), GAP_ERR_NO_ERROR);
    ASSERT_EQ(gapm_bt_create_page_scan(7, &kPageCbs, &page), GAP_ERR_COMMAND_DISALLOWED);  // one page scan
    // HCI counts scan timing in slots of 0.625 ms: 0x0140 is 320 slots or 200 ms, 0x0020 is 32
    // slots or 20 ms. Each goes out low byte first, giving 40 01 20 00.
    const gapm_bt_page_scan_param_t pp = {0, true, 0x0140, 0x0020, true};
    ASSERT_EQ(gapm_bt_start_page_scan(page, &pp), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([this] { return !g_log.empty(); }));
    EXPECT_EQ(g_log[0], "proc_cmp 7 0 " + std::to_string(page) + " 0x0");
    EXPECT_EQ(hex(last(0x0C1C)), "40 01 20 00");  // interval 200 ms, window 20 ms
    EXPECT_EQ(hex(last(0x0C47)), "01");           // interlaced
    // Scan Enable is a bit mask, bit 0 for inquiry scan and bit 1 for page scan. The value
    // therefore goes 02, 03 and back to 02 as the inquiry scan starts and stops.
    EXPECT_EQ(hex(last(0x0C1A)), "02");           // page scan

    ASSERT_EQ(gapm_bt_create_inquiry_scan(9, &kInqCbs, &inq), GAP_ERR_NO_ERROR);
    co_buf_t* eir = nullptr;
    ASSERT_EQ(co_buf_alloc(&eir, 0, 5, 0), 0);
    // The literal is split because a, b and c are hex digits and would be swallowed by the \x09
    // escape. Length 4 covers the type byte 0x09 and three letters.
    std::memcpy(co_buf_data(eir), "\x04\x09" "abc", 5);
    const gapm_bt_inquiry_scan_param_t ip = {GAPM_INQUIRY_GENERAL, true, 0x0140, 0x0020, 0};
    ASSERT_EQ(gapm_bt_start_inquiry_scan(inq, &ip, eir), GAP_ERR_NO_ERROR);
    // The test drops its reference before the EIR command is seen, so the bytes checked below must
    // survive this release.
    co_buf_release(eir);
    ASSERT_TRUE(run_until([] { return g_log.size() == 2; }));
    EXPECT_EQ(g_log[1], "proc_cmp 9 0 " + std::to_string(inq) + " 0x0");
    EXPECT_EQ(hex(last(0x0C1E)), "40 01 20 00");
    EXPECT_EQ(hex(last(0x0C3A)), "01 33 8B 9E");  // the general inquiry access code
    // One FEC byte followed by the fixed 240-byte EIR field, zero-filled after the five bytes
    // given.
    Bytes want_eir(241, 0);
    want_eir[0] = 1;
    std::memcpy(&want_eir[1], "\x04\x09" "abc", 5);
    EXPECT_EQ(last(0x0C52), want_eir);
    EXPECT_EQ(hex(last(0x0C1A)), "03");  // both scans

    // Stop and delete through the calls every activity shares.
    ASSERT_EQ(gapm_stop_activity(inq), GAP_ERR_NO_ERROR);
    // A stop adds two lines, the procedure's completion and then the stopped report, so the log
    // grows from two to four.
    ASSERT_TRUE(run_until([] { return g_log.size() == 4; }));
    EXPECT_EQ(g_log[2], "proc_cmp 9 1 " + std::to_string(inq) + " 0x0");
    EXPECT_EQ(g_log[3], "stopped 9 " + std::to_string(inq) + " 0x0");
    EXPECT_EQ(hex(last(0x0C1A)), "02");  // page scan stays
    ASSERT_EQ(gapm_delete_activity(inq), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return g_log.size() == 5; }));
    EXPECT_EQ(g_log[4], "proc_cmp 9 2 " + std::to_string(inq) + " 0x0");
    EXPECT_EQ(gapm_actv_get_state(inq), GAPM_ACTV_FREE);
    // A bad EIR is refused at once.
    ASSERT_EQ(gapm_bt_create_inquiry_scan(9, &kInqCbs, &inq), GAP_ERR_NO_ERROR);
    ASSERT_EQ(co_buf_alloc(&eir, 0, 3, 0), 0);
    // Length 5 promises a type and four more bytes, but only two bytes follow it in this buffer.
    std::memcpy(co_buf_data(eir), "\x05\x09" "a", 3);
    EXPECT_EQ(gapm_bt_start_inquiry_scan(inq, &ip, eir), GAP_ERR_INVALID_PARAM);
    co_buf_release(eir);
  });
}

TEST_F(BtTest, PagingPeerIsConfirmedOncePairsWithJustWorksAndLeavesOnce) {
  run_host([this] {
    configure();
    uint8_t page = 0xFF;
    ASSERT_EQ(gapm_bt_create_page_scan(7, &kPageCbs, &page), GAP_ERR_NO_ERROR);
    const gapm_bt_page_scan_param_t pp = {0, true, 0x0140, 0x0020, true};
    ASSERT_EQ(gapm_bt_start_page_scan(page, &pp), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return !g_log.empty(); }));
    // Drops the page scan's completion so that the indexes below count from the connection
    // request.
    g_log.clear();

    Bytes req(kPeer, kPeer + 6);
    // The class of device is sent low byte first, so 0C 02 5A is logged as 5A020C.
    req.insert(req.end(), {0x0C, 0x02, 0x5A, 0x01});  // class of device, ACL
    ctrl.send_event(0x04, req);
    ASSERT_TRUE(run_until([this] { return !last(0x0409).empty(); }));
    EXPECT_EQ(hex(last(0x0409)), "11 22 33 44 55 66 00");  // accepted, asking for the central role
    // Status 0 and handle 0x0081, low byte first; after the address come link type 1 (ACL) and
    // encryption off.
    Bytes cmp{0x00, 0x81, 0x00};
    cmp.insert(cmp.end(), kPeer, kPeer + 6);
    cmp.insert(cmp.end(), {0x01, 0x00});
    ctrl.send_event(0x03, cmp);
    ASSERT_TRUE(run_until([] { return g_log.size() == 2; }));
    EXPECT_EQ(g_log[0], "authorize " + std::to_string(page) + " 11 cod=5A020C");
    EXPECT_EQ(g_log[1], "bt_connection_req 0 actv=" + std::to_string(page) + " init=0 11");
    EXPECT_TRUE(gapc_is_established(0));

    // Just Works, the peer starting it.
    ctrl.send_event(0x31, Bytes(kPeer, kPeer + 6));
    ASSERT_TRUE(run_until([this] { return !last(0x042B).empty(); }));
    EXPECT_EQ(hex(last(0x042B)), "11 22 33 44 55 66 03 00 04");
    Bytes io(kPeer, kPeer + 6);
    io.insert(io.end(), {0x03, 0x00, 0x04});
    ctrl.send_event(0x32, io);
    Bytes uc(kPeer, kPeer + 6);
    // 0x0001E240, low byte first.
    uc.insert(uc.end(), {0x40, 0xE2, 0x01, 0x00});  // 123456
    ctrl.send_event(0x33, uc);
    ASSERT_TRUE(run_until([this] { return !last(0x042C).empty(); }));
    EXPECT_EQ(hex(last(0x042C)), "11 22 33 44 55 66");
    Bytes spc{0x00};
    spc.insert(spc.end(), kPeer, kPeer + 6);
    ctrl.send_event(0x36, spc);
    Bytes lk(kPeer, kPeer + 6);
    // The key runs from A0 to AF; its first byte is the key0=A0 in the log.
    for (uint8_t i = 0; i < 16; i++) {
      lk.push_back(static_cast<uint8_t>(0xA0 + i));
    }
    lk.push_back(0x07);  // unauthenticated P-256
    ctrl.send_event(0x18, lk);
    // Two connection lines plus five from the pairing.
    ASSERT_TRUE(run_until([] { return g_log.size() == 7; })) << ::testing::PrintToString(g_log);
    EXPECT_EQ(g_log[2], "info_req 0 9");
    EXPECT_EQ(g_log[3], "peer_iocap 0 3 4 0");
    EXPECT_EQ(g_log[4], "numeric_compare_req 0 123456");
    EXPECT_EQ(g_log[5], "key_received 0 0x08 lvl=0x0b key0=A0");
    EXPECT_EQ(g_log[6], "pairing_succeed 0 0x0b 1 7");
    // An answer with nothing asked changes nothing.
    EXPECT_EQ(gapc_pairing_numeric_compare_rsp(0, true), GAP_ERR_COMMAND_DISALLOWED);

    ctrl.send_event(0x05, {0x00, 0x81, 0x00, 0x13});
    // The same disconnection again: the host must not report a link that is already gone.
    ctrl.send_event(0x05, {0x00, 0x81, 0x00, 0x13});
    ASSERT_TRUE(run_until([] { return g_log.size() >= 8; }));
    // Gives a second report time to appear; without it the size check could pass too early.
    run_for(10);
    EXPECT_EQ(g_log.size(), 8u);
    // Reason 0x13 from the controller reaches the application as 0xa3, that is 0x90 higher.
    EXPECT_EQ(g_log[7], "disconnected 0 0xa3");
    EXPECT_FALSE(gapc_is_established(0));
  });
}

// A legacy peer asks for a PIN: the reply carries the address, the PIN's
// length and the PIN in its 16-byte field, 23 bytes in all.
TEST_F(BtTest, PinCodeReplyCarriesTheWholeSixteenBytePinField) {
  run_host([this] {
    configure();
    uint8_t page = 0xFF;
    ASSERT_EQ(gapm_bt_create_page_scan(7, &kPageCbs, &page), GAP_ERR_NO_ERROR);
    const gapm_bt_page_scan_param_t pp = {0, true, 0x0140, 0x0020, true};
    ASSERT_EQ(gapm_bt_start_page_scan(page, &pp), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return !g_log.empty(); }));
    Bytes req(kPeer, kPeer + 6);
    req.insert(req.end(), {0x0C, 0x02, 0x5A, 0x01});
    ctrl.send_event(0x04, req);
    ASSERT_TRUE(run_until([this] { return !last(0x0409).empty(); }));
    Bytes cmp{0x00, 0x81, 0x00};
    cmp.insert(cmp.end(), kPeer, kPeer + 6);
    cmp.insert(cmp.end(), {0x01, 0x00});
    ctrl.send_event(0x03, cmp);
    // Waits on the link state, not on a line count, since the log still holds the page scan's line
    // here.
    ASSERT_TRUE(run_until([] { return gapc_is_established(0); }));

    ctrl.send_event(0x16, Bytes(kPeer, kPeer + 6));
    ASSERT_TRUE(run_until([this] { return !last(0x040D).empty(); }));
    // Six address bytes, length 04, the digits 1234 as 31 to 34, then twelve zeros filling the
    // field.
    EXPECT_EQ(hex(last(0x040D)), "11 22 33 44 55 66 04 31 32 33 34 00 00 00 00 00 00 00 00 00 00 00 00");
  });
}

}  // namespace
