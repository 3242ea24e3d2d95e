// The BR/EDR layer of dualmode_media_fw against the scripted BR/EDR phone
// on the radio core (sim/peers/br_phone_link.h), the far side written apart
// from the kit: paged through the kit's page scan, discovered with the
// inquiry scan's EIR, paired with Secure Simple Pairing and reconnected with
// the bonded key, the SDP records read in parts, channels opened from both
// sides with SDUs cut and joined on the way, a synchronous link both ways,
// and the link lost with everything on it ended once.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "co_buf.h"
#include "gapc_bt.h"
#include "gapm.h"
#include "gapm_bt.h"
#include "host_fixture.h"
#include "l2cap_bt.h"
#include "sco_bt.h"
#include "sdp_bt.h"
#include "sim/peers/br_phone_link.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::peers::BrChannel;
using sim::peers::BrChannelHandler;
using sim::peers::BrPhoneLink;
using zv_test::HostStackTest;

std::vector<std::string> g_log;
gap_sec_key_t g_key;  // the bond's link key, as a bond data provider keeps it
bool g_key_known;
bool g_give_wrong_key;

void log(const std::string& s) { g_log.push_back(s); }
size_t count(const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : g_log) {
    n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return n;
}

void con_req(uint8_t conidx, uint32_t, uint8_t, bool, const gap_bdaddr_t*) {
  log("bt_connection_req " + std::to_string(conidx));
  (void)gapc_bt_connection_cfm(conidx, 0, nullptr);
}
void info_req(uint8_t conidx, uint32_t, uint8_t what) {
  if (what == 9) {
    (void)gapc_bt_pairing_provide_iocap(conidx, true, 3, 4, 3, 3, nullptr, nullptr);
  }
}
void numeric(uint8_t conidx, uint32_t, uint32_t v) {
  log("numeric " + std::to_string(v));
  (void)gapc_pairing_numeric_compare_rsp(conidx, true);
}
void key_received(uint8_t, uint32_t, const gapc_pairing_keys_t* k) {
  g_key = k->link_key;
  g_key_known = true;
}
void succeed(uint8_t, uint32_t, uint8_t lvl, bool, uint8_t) { log("pairing_succeed " + std::to_string(lvl)); }
void failed(uint8_t, uint32_t, uint16_t reason) { log("pairing_failed " + std::to_string(reason)); }
void bt_encrypt_req(uint8_t conidx, uint32_t) {
  gap_sec_key_t k = g_key;
  if (g_give_wrong_key) {
    k.key[0] ^= 0xFF;
  }
  (void)gapc_bt_encrypt_req_reply(conidx, g_key_known, &k);
}
void auth_info(uint8_t, uint32_t, uint8_t, bool enc, uint8_t) { log(std::string("auth_info ") + (enc ? "1" : "0")); }
void disconnected(uint8_t conidx, uint32_t, uint16_t reason) {
  log("disconnected " + std::to_string(conidx) + " " + std::to_string(reason));
}

const gapc_connection_req_cb_t kConReq = {nullptr, con_req, nullptr};
gapc_security_cb_t make_sec() {
  gapc_security_cb_t s{};
  s.info_req = info_req;
  s.numeric_compare_req = numeric;
  s.key_received = key_received;
  s.pairing_succeed = succeed;
  s.pairing_failed = failed;
  s.bt_encrypt_req = bt_encrypt_req;
  s.auth_info = auth_info;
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

void actv_cmp(uint32_t, uint8_t, uint8_t, uint16_t) {}
const gapm_bt_inquiry_scan_cb_actv_t kInq = {{actv_cmp, nullptr, nullptr}};
const gapm_bt_page_scan_cb_actv_t kPage = {{actv_cmp, nullptr, nullptr}, nullptr};

// The kit's side of a test protocol on PSM 0x1003: what it hears.
uint16_t g_kit_cid;
void k_opened(uint8_t, uint16_t cid, uint16_t, uint16_t mtu, bool init, void*) {
  g_kit_cid = cid;
  log("kit opened " + std::to_string(mtu) + " " + std::to_string(init));
}
void k_received(uint8_t, uint16_t, const uint8_t* p, uint16_t len, void*) {
  log("kit received " + std::to_string(len) + " " + std::to_string(p[0]) + ".." + std::to_string(p[len - 1]));
}
void k_closed(uint8_t, uint16_t, uint16_t reason, void*) { log("kit closed " + std::to_string(reason)); }
const l2cap_bt_chan_cb_t kProto = {nullptr, k_opened, nullptr, k_received, k_closed};

// The kit's synchronous link owner, accepting as a hands-free unit does.
uint16_t g_sco_hdl;
void s_requested(uint8_t conidx, uint8_t, void*) {
  const sco_bt_params_t p = {8000, 8000, 13, 0x0063, 2, 0x0380};
  (void)sco_bt_accept(conidx, &p);
}
void s_connected(uint8_t, uint16_t hdl, uint16_t st, uint8_t air, uint16_t rx, uint16_t, void*) {
  g_sco_hdl = hdl;
  log("sco connected " + std::to_string(st) + " " + std::to_string(air) + " " + std::to_string(rx));
}
void s_disconnected(uint8_t, uint16_t, uint16_t reason, void*) { log("sco disconnected " + std::to_string(reason)); }
void s_received(uint8_t, uint16_t, const uint8_t* p, uint8_t len, uint8_t, void*) {
  log("sco received " + std::to_string(len) + " " + std::to_string(p[0]));
}
const sco_bt_cb_t kSco = {s_requested, s_connected, s_disconnected, s_received};

// A record long enough for the SDP answer to come in parts: the class
// 0x110B and a 90-character service name.
Bytes record() {
  Bytes r = {0x35, 0x00, 0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x0B, 0x09, 0x01, 0x00, 0x25, 90};
  for (int i = 0; i < 90; i++) {
    r.push_back(static_cast<uint8_t>('A' + i % 26));
  }
  r[1] = static_cast<uint8_t>(r.size() - 2);
  return r;
}

class BrPhoneTest : public HostStackTest {
 protected:
  std::unique_ptr<BrPhoneLink> phone;

  void boot() {
    g_log.clear();
    g_key_known = false;
    g_give_wrong_key = false;
    ctrl.config().acl_len = 64;            // the kit cuts its frames to 64 bytes
    ctrl.config().peer_acl_fragment = 27;  // the phone's frames reach the kit in 27-byte pieces
    phone = std::make_unique<BrPhoneLink>(board, radio, ctrl, [] { run_for(5); });
    start();
    static gapm_config_t cfg{};
    cfg.role = GAP_ROLE_BT_CLASSIC;
    cfg.pairing_mode = GAPM_PAIRING_BT_SSP | GAPM_PAIRING_SEC_CON;
    static uint16_t st = 0xFFFF;
    st = 0xFFFF;
    ASSERT_EQ(gapm_configure(0, &cfg, &kCbs, [](uint32_t, uint16_t s) { st = s; }), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return st == 0; }));
    uint8_t inq = 0xFF, page = 0xFF;
    ASSERT_EQ(gapm_bt_create_inquiry_scan(0, &kInq, &inq), GAP_ERR_NO_ERROR);
    co_buf_t* eir = nullptr;
    ASSERT_EQ(co_buf_alloc(&eir, 0, 5, 0), 0);
    std::memcpy(co_buf_data(eir), "\x04\x09" "abc", 5);
    const gapm_bt_inquiry_scan_param_t ip = {GAPM_INQUIRY_GENERAL, true, 0x0140, 0x0020, 0};
    ASSERT_EQ(gapm_bt_start_inquiry_scan(inq, &ip, eir), GAP_ERR_NO_ERROR);
    co_buf_release(eir);
    ASSERT_EQ(gapm_bt_create_page_scan(0, &kPage, &page), GAP_ERR_NO_ERROR);
    const gapm_bt_page_scan_param_t pp = {0, true, 0x0140, 0x0020, true};
    ASSERT_EQ(gapm_bt_start_page_scan(page, &pp), GAP_ERR_NO_ERROR);
    run_for(5);
  }
  void TearDown() override {
    if (phone) {
      EXPECT_TRUE(phone->faults().empty()) << phone->faults().front();
    }
    EXPECT_TRUE(ctrl.faults().empty()) << (ctrl.faults().empty() ? "" : ctrl.faults().front());
    phone.reset();
    HostStackTest::TearDown();
  }
};

TEST_F(BrPhoneTest, PagedPairedAndReconnectedWithTheBondedKeyOnly) {
  run_host([this] {
    boot();
    ASSERT_TRUE(phone->page_scan_on());
    ASSERT_TRUE(phone->inquiry_scan_on());
    ASSERT_GE(phone->eir().size(), 5u);
    EXPECT_EQ(Bytes(phone->eir().begin(), phone->eir().begin() + 5), (Bytes{0x04, 0x09, 'a', 'b', 'c'}));
    ASSERT_TRUE(phone->connect());
    EXPECT_EQ(count("bt_connection_req 0"), 1u);
    EXPECT_EQ(phone->device_role(), 0);  // the page scan asked for the central role
    ASSERT_TRUE(phone->pair());
    EXPECT_EQ(count("numeric 482913"), 1u);
    EXPECT_EQ(count("pairing_succeed 11"), 1u);  // bonded, secure connections, unauthenticated
    ASSERT_TRUE(g_key_known);
    EXPECT_EQ(Bytes(g_key.key, g_key.key + 16), phone->link_key());
    EXPECT_EQ(count("auth_info 1"), 1u);
    EXPECT_TRUE(gapc_is_encrypted(0));

    phone->disconnect();
    EXPECT_EQ(count("disconnected 0 "), 1u);
    ASSERT_TRUE(phone->connect());
    ASSERT_TRUE(phone->encrypt());  // the key of the pairing given back
    EXPECT_EQ(count("auth_info 1"), 2u);
    phone->disconnect();
    ASSERT_TRUE(phone->connect());
    g_give_wrong_key = true;
    EXPECT_FALSE(phone->encrypt());  // not the key of the pairing: the phone leaves
    EXPECT_EQ(count("auth_info 1"), 2u);
    EXPECT_EQ(count("disconnected 0 149"), 1u);  // 0x90 + authentication failure
  });
}

TEST_F(BrPhoneTest, SdpRecordsAreReadInPartsByThePhonesClient) {
  run_host([this] {
    boot();
    const Bytes rec = record();
    uint32_t handle = 0;
    ASSERT_EQ(sdp_bt_add_record(rec.data(), static_cast<uint16_t>(rec.size()), &handle), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(phone->connect());
    const Bytes lists = phone->sdp_search_attributes(0x110B);
    ASSERT_EQ(phone->sdp_error(), 0);
    // One list in the outer sequence: the record handle, then the record.
    Bytes inner = {0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00};
    inner.insert(inner.end(), rec.begin() + 2, rec.end());
    Bytes want = {0x35, static_cast<uint8_t>(inner.size() + 2), 0x35, static_cast<uint8_t>(inner.size())};
    want.insert(want.end(), inner.begin(), inner.end());
    EXPECT_EQ(lists, want);
    EXPECT_GT(lists.size(), 100u);  // more than one answer's byte count
    EXPECT_TRUE(phone->sdp_search_attributes(0x111E).size() == 2u);  // an empty outer sequence
  });
}

TEST_F(BrPhoneTest, ChannelsBothWaysCarryCutAndJoinedSdusAndEndOnceWithTheLink) {
  run_host([this] {
    boot();
    ASSERT_EQ(l2cap_bt_register(0x1003, 300, &kProto, nullptr), GAP_ERR_NO_ERROR);
    sco_bt_set_callbacks(&kSco, nullptr);
    ASSERT_TRUE(phone->connect());
    // The phone opens a channel to the kit's protocol.
    std::vector<Bytes> phone_rx;
    BrChannel* ch = nullptr;
    int phone_closed = 0;
    BrChannelHandler h;
    h.opened = [&](BrChannel& c) { ch = &c; };
    h.received = [&](BrChannel&, const Bytes& sdu) { phone_rx.push_back(sdu); };
    h.closed = [&](BrChannel&) { phone_closed++; };
    phone->open_channel(0x1003, h);
    run_for(5);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->peer_mtu(), 300);
    EXPECT_EQ(count("kit opened 672 0"), 1u);
    Bytes big(250);
    for (size_t i = 0; i < big.size(); i++) {
      big[i] = static_cast<uint8_t>(i);
    }
    ch->send(big);  // reaches the kit in 27-byte pieces
    run_for(5);
    EXPECT_EQ(count("kit received 250 0..249"), 1u);
    ASSERT_EQ(l2cap_bt_send(0, g_kit_cid, big.data(), 200), GAP_ERR_NO_ERROR);  // the kit cuts it to 64
    run_for(5);
    ASSERT_EQ(phone_rx.size(), 1u);
    EXPECT_EQ(phone_rx[0], Bytes(big.begin(), big.begin() + 200));
    EXPECT_GT(ctrl.acl_peak(false), 1u);

    // Audio: the gateway's synchronous link, packets both ways.
    std::vector<Bytes> sco_rx;
    int sco_down = 0;
    sim::peers::BrScoHandler sh;
    sh.received = [&](const Bytes& p) { sco_rx.push_back(p); };
    sh.disconnected = [&] { sco_down++; };
    phone->setup_sco(0x03, sh);
    run_for(5);
    EXPECT_EQ(count("sco connected 0 3 60"), 1u);
    phone->send_sco(Bytes(60, 0x5A));
    run_for(2);
    EXPECT_EQ(count("sco received 60 90"), 1u);
    const Bytes up(60, 0x33);
    ASSERT_EQ(sco_bt_send(g_sco_hdl, up.data(), 60), GAP_ERR_NO_ERROR);
    run_for(10);  // out on the link's next 7.5 ms interval
    ASSERT_EQ(sco_rx.size(), 1u);
    EXPECT_EQ(sco_rx[0], up);

    // The link goes with the channel and the audio on it: each ends once.
    phone->disconnect(0x08);
    run_for(5);
    EXPECT_EQ(count("sco disconnected"), 1u);
    EXPECT_EQ(count("kit closed"), 1u);
    EXPECT_EQ(count("disconnected 0 152"), 1u);  // 0x90 + supervision timeout
    EXPECT_EQ(phone_closed, 1);
    EXPECT_EQ(l2cap_bt_send(0, g_kit_cid, big.data(), 10), GAP_ERR_INVALID_PARAM);
  });
}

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

// The synchronous link set-up commands, byte for byte (HCI Setup and Accept
// Synchronous Connection: handle or address, bandwidths, latency, voice
// setting, retransmission effort, packet types).
TEST_F(BrPhoneTest, SynchronousSetUpCommandsCarryTheirParameters) {
  run_host([this] {
    boot();
    sco_bt_set_callbacks(&kSco, nullptr);
    ASSERT_TRUE(phone->connect());
    phone->setup_sco(0x03, {});
    run_for(5);
    const sco_bt_params_t cvsd = {8000, 8000, 0xFFFF, 0x0060, 1, 0x003F};
    ASSERT_EQ(sco_bt_disconnect(g_sco_hdl, 0x13), GAP_ERR_NO_ERROR);
    run_for(5);
    ASSERT_EQ(sco_bt_setup(0, &cvsd), GAP_ERR_NO_ERROR);
    run_for(5);
    std::vector<std::string> cmds;
    for (const auto& [op, p] : phone->taken()) {
      if (op == 0x0428 || op == 0x0429) {
        cmds.push_back(hex(p));
      }
    }
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], "21 43 65 87 A9 CB 40 1F 00 00 40 1F 00 00 0D 00 63 00 02 80 03");  // accept, mSBC
    EXPECT_EQ(cmds[1], "81 00 40 1F 00 00 40 1F 00 00 FF FF 60 00 01 3F 00");           // set-up, CVSD
    EXPECT_EQ(count("sco connected 0 3 60"), 1u);
    EXPECT_EQ(count("sco disconnected"), 1u);
    EXPECT_EQ(count("sco connected 0 2 60"), 1u);
  });
}

}  // namespace

namespace {

// The synchronous link takes the host's packets at its pace: one per 7.5 ms
// interval out of the controller's four buffers, and a packet while all four
// wait is refused as the overrun it is.
TEST_F(BrPhoneTest, ScoPacketsLeaveAtTheLinksPaceAndAnOverrunIsAFault) {
  run_host([this] {
    boot();
    sco_bt_set_callbacks(&kSco, nullptr);
    ASSERT_TRUE(phone->connect());
    std::vector<uint64_t> at;
    sim::peers::BrScoHandler sh;
    sh.received = [&](const Bytes&) { at.push_back(board.now()); };
    phone->setup_sco(0x02, sh);
    run_for(5);
    ASSERT_EQ(count("sco connected 0 3 60"), 1u);  // as the kit accepted it
    const Bytes p(60, 0x11);
    for (int i = 0; i < 5; i++) {
      ASSERT_EQ(sco_bt_send(g_sco_hdl, p.data(), 60), GAP_ERR_NO_ERROR);
    }
    run_for(50);
    ASSERT_EQ(at.size(), 4u);
    for (size_t i = 1; i < at.size(); i++) {
      EXPECT_EQ(at[i] - at[i - 1], 7500000u) << i;
    }
    ASSERT_EQ(phone->faults().size(), 1u);
    EXPECT_EQ(phone->faults()[0], "SCO packet while every synchronous buffer is taken");
    phone.reset();  // its fault is this test's finding
  });
}

}  // namespace

namespace {

// Work a profile scheduled on the link goes with the link: a phone replaced
// in the middle of a scenario leaves no timer that runs into freed peers.
TEST_F(BrPhoneTest, WorkScheduledOnTheLinkIsCancelledWithIt) {
  run_host([this] {
    boot();
    bool ran = false, kept = false;
    phone->at(board.now() + 10000000, [&ran] { ran = true; });
    phone->at(board.now() + 1000000, [&kept] { kept = true; });
    run_for(3);
    EXPECT_TRUE(kept);
    phone.reset();
    run_for(20);
    EXPECT_FALSE(ran);
  });
}

}  // namespace
