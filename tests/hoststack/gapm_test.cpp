// The GAP manager's configuration calls through the radio link to the
// controller model: the configuration chain of each image completing each
// call once, the start-up sequence per role, failures, refusals, the name,
// a reset with procedures pending, and the address placeholder utility.
#include <cstring>
#include <string>
#include <vector>

#include "gapm.h"
#include "hci.h"
#include "hl_hci.h"
#include "host_fixture.h"
#include "ke_mem.h"
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "bt_util.h"
#endif

namespace {

using zv_test::HostStackTest;

// One completion callback as it was received. Tests tell calls apart by metainfo, the value each
// call was given.
struct Done {
  uint32_t metainfo;
  uint16_t status;
};
// Filled from completion callbacks, which are plain functions and cannot capture test state. The
// list and g_addr therefore live at file scope, and SetUp() clears them for each test.
std::vector<Done> g_done;
gap_addr_t g_addr;

void on_done(uint32_t metainfo, uint16_t status) { g_done.push_back({metainfo, status}); }
// The completion is recorded even when no address comes with it. g_addr then keeps the zeros
// SetUp() gave it.
void on_addr(uint32_t metainfo, uint16_t status, const gap_addr_t* p_addr) {
  g_done.push_back({metainfo, status});
  if (p_addr != nullptr) {
    g_addr = *p_addr;
  }
}
// Counts with >= rather than ==, so one call completing twice could satisfy a wait early. The
// tests therefore also check the exact list or its size once extra ticks have passed.
bool done(size_t n) { return g_done.size() >= n; }

// Each image's configuration (the mediators' values).
gapm_config_t image_config() {
  // Value initialisation zeroes what a branch leaves out. privacy_cfg, for example, stays 0 except
  // in the dual-mode image.
  gapm_config_t c{};
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
  c.role = GAP_ROLE_LE_PERIPHERAL;
  c.pairing_mode = GAPM_PAIRING_MODE_ALL;
  c.sugg_max_tx_octets = 251;
  c.sugg_max_tx_time = 17040;
  c.dflt_link_policy = 0;
#elif defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
  c.role = GAP_ROLE_LE_PERIPHERAL | GAP_ROLE_BT_CLASSIC;
  c.pairing_mode = GAPM_PAIRING_MODE_ALL;
  c.privacy_cfg = GAPM_PRIV_CFG_PRIV_EN_BIT;
  c.sugg_max_tx_octets = 27;
  c.sugg_max_tx_time = 328;
  c.dflt_link_policy = 7;
#else
  c.role = GAP_ROLE_BT_CLASSIC;
  c.pairing_mode = GAPM_PAIRING_BT_SSP;
  c.sugg_max_tx_octets = 27;
  c.sugg_max_tx_time = 328;
  c.dflt_link_policy = 7;
#endif
  c.renew_dur = 1500;
  c.class_of_device = 0x200408;
  return c;
}

const gapm_callbacks_t g_cbs = {};

class GapmTest : public HostStackTest {
 protected:
  void SetUp() override {
    HostStackTest::SetUp();
    g_done.clear();
    g_addr = gap_addr_t{};
  }
};

// Each image runs the same chain, with three more calls when BR/EDR is in its role: local
// features, BR/EDR power and test mode. That makes 9 completions against 6, which is why the wait
// counts depend on bt.
TEST_F(GapmTest, ConfigurationChainCompletesEachCallOnce) {
  run_host([this] {
    start();
    const bool bt = (image_config().role & GAP_ROLE_BT_CLASSIC) != 0;
    // The controller configuration block carries the address.
    std::vector<uint8_t> block(240, 0);
    // The 13 bytes are four letters, three more bytes and the six address bytes at offsets 7 to
    // 12. The rest of the block stays zero.
    std::memcpy(block.data(), "NVDS\x01\x06\x06\x59\x48\x88\x66\x44\x22", 13);
    void* p = nullptr;
    // The command is sent raw, so its completion is recorded by hand with metainfo 0 and the first
    // event byte as status. The call hands back the parameter buffer in p, to be filled before the
    // stack next runs.
    ASSERT_EQ(hl_hci_cmd_send(HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE, 0, 240,
                              [](uint16_t, uint32_t, const uint8_t* e, uint16_t) { g_done.push_back({0, e[0]}); },
                              &p),
              GAP_ERR_NO_ERROR);
    std::memcpy(p, block.data(), 240);
    const gap_le_feats_t le = {{0xFF, 0x79, 0xFF, 0xFF, 0xBE, 0x19, 0x00, 0x00}};
    ASSERT_EQ(gapm_update_le_feats(5, &le, on_done), GAP_ERR_NO_ERROR);
    // Two completions are due here, since the raw command and the LE feature update were both
    // issued before the stack ran.
    ASSERT_TRUE(run_until([] { return done(2); }));
    const gap_bt_feats_t btf = {{0xBF, 0xEE, 0x4D, 0xFE, 0xDB, 0xFF, 0x7B, 0x87}};
    if (bt) {
      ASSERT_EQ(gapm_bt_update_local_features(6, &btf, on_done), GAP_ERR_NO_ERROR);
      ASSERT_TRUE(run_until([] { return done(3); }));
    }
    EXPECT_EQ(gapm_le_set_appearance(0x0941), GAP_ERR_NO_ERROR);
    const gapm_config_t cfg = image_config();
    ASSERT_EQ(gapm_configure(1, &cfg, &g_cbs, on_done), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([&] { return done(bt ? 4 : 3); }));
    // Comes after the block was sent, because the address expected in g_addr below is the one the
    // block carried.
    ASSERT_EQ(gapm_get_controller_bdaddr(3, on_addr), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([&] { return done(bt ? 5 : 4); }));
    const char name[] = "BTDM_59:48:88:66:44:22";
    // Passes 22 characters, leaving out the terminator: 5 for the prefix and 17 for the address
    // text.
    ASSERT_EQ(gapm_set_name(2, sizeof name - 1, reinterpret_cast<const uint8_t*>(name), on_done), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([&] { return done(bt ? 6 : 5); }));
    ASSERT_EQ(gapm_set_default_le_tx_pwrlvl(4, 0, on_done), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([&] { return done(bt ? 7 : 6); }));
    if (bt) {
      ASSERT_EQ(gapm_set_default_bt_tx_pwrlvl(7, 0, on_done), GAP_ERR_NO_ERROR);
      ASSERT_TRUE(run_until([] { return done(8); }));
      ASSERT_EQ(gapm_bt_enable_device_under_test_mode(8, on_done), GAP_ERR_NO_ERROR);
      ASSERT_TRUE(run_until([] { return done(9); }));
    }
    // Leaves time for a second completion of some call to arrive. It would add an entry and break
    // the comparison of ids.
    run_for(100);
    std::vector<uint32_t> ids;
    for (const Done& d : g_done) {
      ids.push_back(d.metainfo);
      EXPECT_EQ(d.status, 0u) << d.metainfo;
    }
    // The ids appear in the order the calls were made, not in numeric order, so this one
    // comparison catches missing, repeated and reordered completions.
    EXPECT_EQ(ids, bt ? (std::vector<uint32_t>{0, 5, 6, 1, 3, 2, 4, 7, 8}) : (std::vector<uint32_t>{0, 5, 1, 3, 2, 4}));
    const auto& st = ctrl.state();
    EXPECT_EQ(std::memcmp(g_addr.addr, "\x59\x48\x88\x66\x44\x22", 6), 0);
    EXPECT_EQ(std::memcmp(st.le_features.data(), le.feats, 8), 0);
    EXPECT_TRUE(st.le_tx_power_set);
    EXPECT_EQ(st.dut, bt);
    EXPECT_EQ(st.bt_tx_power_set, bt);
    if (bt) {
      EXPECT_EQ(std::memcmp(st.bt_features.data(), btf.feats, 8), 0);
    }
    // The name goes to the controller only with BR/EDR; the host keeps it.
    EXPECT_EQ(st.local_name, bt ? std::string(name) : std::string());
    uint8_t len = 0;
    // Reads the stored name as a C string. It matches only if the host keeps a terminator, which
    // the set call did not count in its length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gapm_get_name(&len))), name);
    EXPECT_EQ(len, sizeof name - 1);
    EXPECT_EQ(gapm_le_get_appearance(), 0x0941);
    EXPECT_NE(gapm_get_config(), nullptr);
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty list.
    EXPECT_TRUE(ctrl.faults().empty()) << ctrl.faults().front();
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
  });
}

// One configuration and the exact opcodes, in order, that it must put on the link.
struct RoleCase {
  uint8_t role;
  uint8_t pairing_mode;
  uint8_t privacy_cfg;
  std::vector<uint16_t> opcodes;
};

TEST_F(GapmTest, ConfigureSendsTheStartUpSequenceOfItsRoles) {
  run_host([this] {
    start();
    const std::vector<RoleCase> cases = {
        {GAP_ROLE_LE_PERIPHERAL, GAPM_PAIRING_MODE_ALL, 0,
         {0x0C03, 0x1001, 0x0C01, 0x2001, 0x2060, 0x2003, 0x2024, 0x1009}},
        {GAP_ROLE_LE_PERIPHERAL | GAP_ROLE_BT_CLASSIC, GAPM_PAIRING_MODE_ALL, GAPM_PRIV_CFG_PRIV_EN_BIT,
         {0x0C03, 0x1001, 0x0C01, 0x2001, 0x2060, 0x2003, 0x2024, 0x202E, 0x202D, 0x1005, 0x0C24, 0x080F, 0x0C56,
          0x0C7A, 0x0C6D, 0x1009}},
        {GAP_ROLE_BT_CLASSIC, GAPM_PAIRING_BT_SSP, 0, {0x0C03, 0x1001, 0x0C01, 0x1005, 0x0C24, 0x080F, 0x0C56, 0x1009}},
    };
    // The controller's command list grows across the cases, so each case looks only at its own
    // slice. The lists hold 8, 16 and 8 opcodes, giving slices that start at 0, 8 and 24. Starting
    // from 0 also requires that start() itself sends no command.
    size_t seen = 0;
    for (const RoleCase& c : cases) {
      // Everything but the three overridden fields comes from the image, so the link policy
      // checked at the end differs between images.
      gapm_config_t cfg = image_config();
      cfg.role = c.role;
      cfg.pairing_mode = c.pairing_mode;
      cfg.privacy_cfg = c.privacy_cfg;
      g_done.clear();
      ASSERT_EQ(gapm_configure(9, &cfg, &g_cbs, on_done), GAP_ERR_NO_ERROR);
      ASSERT_TRUE(run_until([] { return done(1); }));
      // Commands or completions that come late would show up in these ticks, before the counts are
      // taken.
      run_for(20);
      ASSERT_EQ(g_done.size(), 1u);
      EXPECT_EQ(g_done[0].metainfo, 9u);
      EXPECT_EQ(g_done[0].status, 0u);
      std::vector<uint16_t> sent;
      for (size_t i = seen; i < ctrl.commands().size(); i++) {
        sent.push_back(ctrl.commands()[i].opcode);
      }
      seen = ctrl.commands().size();
      EXPECT_EQ(sent, c.opcodes) << int(c.role);
    }
    // What the last configuration set, as the controller holds it.
    EXPECT_EQ(ctrl.state().class_of_device, 0x200408u);
    EXPECT_EQ(ctrl.state().link_policy, image_config().dflt_link_policy);
    EXPECT_TRUE(ctrl.state().ssp);
    EXPECT_TRUE(ctrl.faults().empty()) << ctrl.faults().front();
  });
}

TEST_F(GapmTest, ControllerFailuresEndTheProcedureWithTheirStatus) {
  run_host([this] {
    start();
    ctrl.set_status(HCI_DBG_WR_LE_FEATS_CMD_OPCODE, HCI_ERR_COMMAND_DISALLOWED);
    ctrl.set_status(HCI_LE_SET_EVT_MASK_CMD_OPCODE, HCI_ERR_UNSUPPORTED);
    const gap_le_feats_t le = {};
    ASSERT_EQ(gapm_update_le_feats(5, &le, on_done), GAP_ERR_NO_ERROR);
    // The role is forced because the BR/EDR-only sequence has no LE commands. With it, the failing
    // event mask command is part of the sequence in every image.
    gapm_config_t cfg = image_config();
    cfg.role = GAP_ROLE_LE_PERIPHERAL;
    ASSERT_EQ(gapm_configure(1, &cfg, &g_cbs, on_done), GAP_ERR_NO_ERROR);
    // The first configuration is still running, so the second is refused at once and gets no
    // completion. That is why exactly two entries are expected below.
    EXPECT_EQ(gapm_configure(1, &cfg, &g_cbs, on_done), GAP_ERR_BUSY);
    ASSERT_TRUE(run_until([] { return done(2); }));
    run_for(50);
    ASSERT_EQ(g_done.size(), 2u);
    // Statuses set as HCI_ERR codes on the controller arrive in the completions as LL_ERR codes.
    EXPECT_EQ(g_done[0].status, LL_ERR_COMMAND_DISALLOWED);
    EXPECT_EQ(g_done[1].status, LL_ERR_UNSUPPORTED);
    // The sequence stopped at the failing command.
    EXPECT_EQ(ctrl.commands().back().opcode, HCI_LE_SET_EVT_MASK_CMD_OPCODE);
    // A configuration that failed part way is not kept as the current one.
    EXPECT_EQ(gapm_get_config(), nullptr);
    // A controller that refuses the address read gives no address.
    ctrl.set_status(HCI_RD_BD_ADDR_CMD_OPCODE, HCI_ERR_HARDWARE_FAILURE);
    ASSERT_EQ(gapm_get_controller_bdaddr(3, on_addr), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return done(3); }));
    EXPECT_EQ(g_done[2].status, LL_ERR_HARDWARE_FAILURE);
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
  });
}

TEST_F(GapmTest, BadArgumentsAreRefusedWithoutACompletion) {
  run_host([] {
    // The radio is not booted here, so the refusals have to come from the argument checks alone.
    start_without_link();
    gapm_config_t cfg = image_config();
    cfg.role = GAP_ROLE_LE_PERIPHERAL;
    // One below the 27 octets that two of the images use.
    cfg.sugg_max_tx_octets = 26;
    EXPECT_EQ(gapm_configure(0, &cfg, &g_cbs, on_done), GAP_ERR_INVALID_PARAM);
    // Reloading the image's values leaves renew_dur as the only bad field.
    cfg = image_config();
    cfg.renew_dur = 3601;
    EXPECT_EQ(gapm_configure(0, &cfg, &g_cbs, on_done), GAP_ERR_INVALID_PARAM);
    EXPECT_EQ(gapm_configure(0, nullptr, &g_cbs, on_done), GAP_ERR_INVALID_PARAM);
    EXPECT_EQ(gapm_update_le_feats(0, nullptr, on_done), GAP_ERR_INVALID_PARAM);
    EXPECT_EQ(gapm_set_default_le_tx_pwrlvl(0, 0, nullptr), GAP_ERR_INVALID_PARAM);
    EXPECT_EQ(gapm_set_name(0, 4, nullptr, on_done), GAP_ERR_INVALID_PARAM);
    // The literal holds just two bytes, so a length of 249 has to be refused before the name is
    // read.
    EXPECT_EQ(gapm_set_name(0, 249, reinterpret_cast<const uint8_t*>("x"), on_done), GAP_ERR_INVALID_PARAM);
    EXPECT_EQ(gapm_le_configure_security_level(GAP_SEC1_SEC_CON_PAIR_ENC + 1), GAP_ERR_INVALID_PARAM);
    // Takes effect at once and has no completion; the getter returns the new level straight away.
    EXPECT_EQ(gapm_le_configure_security_level(GAP_SEC1_NOAUTH_PAIR_ENC), GAP_ERR_NO_ERROR);
    EXPECT_EQ(gapm_le_get_security_level(), GAP_SEC1_NOAUTH_PAIR_ENC);
    // Gives a completion queued by mistake the chance to run before the list is checked.
    run_for(10);
    EXPECT_TRUE(g_done.empty());
    EXPECT_EQ(hl_hci_cmd_pending(), 0u);
  });
}

// No gapm_configure() has run, so no BR/EDR role is active even in the images that have one.
TEST_F(GapmTest, NameWithoutBrEdrCompletesLaterWithoutTheController) {
  run_host([this] {
    start();
    const uint8_t name[] = {'Z', 'V'};
    ASSERT_EQ(gapm_set_name(2, 2, name, on_done), GAP_ERR_NO_ERROR);
    EXPECT_TRUE(g_done.empty());  // never inside the call
    ASSERT_TRUE(run_until([] { return done(1); }));
    EXPECT_EQ(g_done[0].metainfo, 2u);
    EXPECT_EQ(g_done[0].status, 0u);
    EXPECT_TRUE(ctrl.commands().empty());
  });
}

TEST_F(GapmTest, ResetDropsPendingProceduresAndTheirMemory) {
  run_host([this] {
    // A silent controller takes commands without answering, which keeps the configuration and the
    // address read pending until recover().
    ctrl.config().silent = true;
    start();
    const gapm_config_t cfg = image_config();
    ASSERT_EQ(gapm_configure(1, &cfg, &g_cbs, on_done), GAP_ERR_NO_ERROR);
    ASSERT_EQ(gapm_get_controller_bdaddr(3, on_addr), GAP_ERR_NO_ERROR);
    const uint8_t name[] = {'Z'};
    ASSERT_EQ(gapm_set_name(2, 1, name, on_done), GAP_ERR_NO_ERROR);
    run_for(20);
    g_done.clear();  // the name may have completed already
    recover();
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
    ctrl.config().silent = false;
    // The new metainfo 7 sets this procedure apart from the dropped 1 and 3. One of those
    // completing late would make the list longer than one entry.
    ASSERT_EQ(gapm_configure(7, &cfg, &g_cbs, on_done), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return done(1); }));
    run_for(20);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].metainfo, 7u);
    EXPECT_EQ(g_done[0].status, 0u);
    // Starts at 1 so that the 0 below must have been written by the call. The name set before the
    // reset is gone.
    uint8_t len = 1;
    (void)gapm_get_name(&len);
    EXPECT_EQ(len, 0u);
  });
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST(BtUtilTest, EveryAddressPlaceholderIsReplaced) {
  // The last byte, 0x2A, shows that hex letters come out in upper case, and the text begins with
  // addr[0].
  const gap_addr_t addr = {{0x59, 0x48, 0x88, 0x66, 0x44, 0x2A}};
  struct Case {
    std::string in, out;
  };
  // The cases are one placeholder, two in one string, none, and a text one character short of the
  // 17 a placeholder has, which must stay as it is.
  const Case cases[] = {
      {"BTDM_00:00:00:00:00:00", "BTDM_59:48:88:66:44:2A"},
      {"00:00:00:00:00:00/00:00:00:00:00:00", "59:48:88:66:44:2A/59:48:88:66:44:2A"},
      {"ZELVANE_AUDIO", "ZELVANE_AUDIO"},
      {"00:00:00:00:00:0", "00:00:00:00:00:0"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    // The text is rewritten in place. Placeholder and address are both 17 characters, so the
    // length does not change.
    bt_replace_bd_addr_placeholder(s.data(), static_cast<uint16_t>(s.size()), &addr);
    EXPECT_EQ(s, c.out);
  }
}
#endif

}  // namespace
