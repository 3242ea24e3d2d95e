/*
 * Configures the host for BR/EDR and connects a peer by feeding the controller model the events of
 * an incoming connection, then exchanges L2CAP frames over that link. link_up has to come first:
 * to_host sends on the handle it announced, and from_host reads on from the position it left in
 * seen.
 */
#include "bt_fixture.h"

namespace zv_test {

namespace {

void con_req(uint8_t conidx, uint32_t, uint8_t, bool, const gap_bdaddr_t*) {
  (void)gapc_bt_connection_cfm(conidx, 0, nullptr);
}
void proc_cmp(uint32_t, uint8_t, uint8_t, uint16_t) {}
const gapm_bt_page_scan_cb_actv_t kPageCbs = {{proc_cmp, nullptr, nullptr}, nullptr};
const gapc_connection_req_cb_t kConReq = {nullptr, con_req, nullptr};
const gapm_callbacks_t kDefaultCbs = {&kConReq, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void BtLinkTest::SetUp() {
  HostStackTest::SetUp();
  ctrl.add_hook(&hook);
}

void BtLinkTest::link_up(const gapm_callbacks_t* p_cbs) {
  start();
  static gapm_config_t cfg{};
  cfg.role = GAP_ROLE_BT_CLASSIC;
  cfg.pairing_mode = GAPM_PAIRING_BT_SSP | GAPM_PAIRING_SEC_CON;
  static uint16_t st = 0xFFFF;
  // The captureless lambda needs st to be static, so it is set back here; a 0 left by an earlier
  // call would end the wait at once.
  st = 0xFFFF;
  ASSERT_EQ(gapm_configure(0, &cfg, p_cbs != nullptr ? p_cbs : &kDefaultCbs, [](uint32_t, uint16_t s) { st = s; }),
            GAP_ERR_NO_ERROR);
  ASSERT_TRUE(run_until([] { return st == 0; }));
  uint8_t page = 0xFF;
  ASSERT_EQ(gapm_bt_create_page_scan(0, &kPageCbs, &page), GAP_ERR_NO_ERROR);
  const gapm_bt_page_scan_param_t pp = {0, true, 0x0140, 0x0020, false};
  ASSERT_EQ(gapm_bt_start_page_scan(page, &pp), GAP_ERR_NO_ERROR);
  ASSERT_TRUE(run_until([] { return gapm_actv_get_state(0) == GAPM_ACTV_STARTED; }));
  const uint8_t peer[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  Bytes req(peer, peer + 6);
  // Class of device, then link type 1 for ACL.
  req.insert(req.end(), {0x0C, 0x02, 0x5A, 0x01});
  ctrl.send_event(0x04, req);
  run_for(2);
  Bytes cmp{0x00, static_cast<uint8_t>(kHdl), 0x00};
  cmp.insert(cmp.end(), peer, peer + 6);
  cmp.insert(cmp.end(), {0x01, 0x00});
  ctrl.send_event(0x03, cmp);
  ASSERT_TRUE(run_until([] { return gapc_is_established(0); }));
  // Packets from the setup are skipped, so from_host starts with what comes after.
  seen = ctrl.data_received().size();
}

void BtLinkTest::to_host(uint16_t cid, const Bytes& payload) {
  Bytes d = {static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8),
             static_cast<uint8_t>(cid), static_cast<uint8_t>(cid >> 8)};
  d.insert(d.end(), payload.begin(), payload.end());
  ctrl.send_acl(static_cast<uint16_t>(kHdl | 0x2000), d);
  run_for(3);
}

std::vector<Bytes> BtLinkTest::from_host(uint16_t cid) {
  std::vector<Bytes> v;
  const auto& all = ctrl.data_received();
  // The position moves past every packet, so frames on other cids are not returned by later calls.
  for (; seen < all.size(); seen++) {
    const Bytes& p = all[seen];
    if (p.size() >= 9 && p[0] == 2 && (p[7] | (p[8] << 8)) == cid) {
      v.emplace_back(p.begin() + 9, p.end());
    }
  }
  return v;
}

}  // namespace zv_test
