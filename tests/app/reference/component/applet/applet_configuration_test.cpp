// The configuration applet over the radio link to the controller model:
// the configuration block, each step of the chain with its completion, the
// failures that stop it and those that do not, the name with the
// controller's address, the hardware error.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "applet_configuration.h"
#include "gap.h"
#include "gapm.h"
#include "hci.h"
#include "ke_mem.h"
#include "output_prov_console.h"
#include "utils.h"
#if !defined(ZV_IMAGE_HANDSFREE_FW)
#include "gapc.h"
#include "sim/peers/le_audio_phone_link.h"
#endif

namespace {

using zv_test::printed;

// Filled by cb_event and polled by start_applet. It sits at file scope because the callback is a
// plain function without a context argument to reach the fixture through.
std::vector<std::pair<uint16_t, uint16_t>> g_events;  // type, status
void cb_event(uint16_t type, uint16_t status, const void*)
{
    g_events.push_back({type, status});
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// Selects the BR/EDR commands expected in the chain and the checks that go with them, so it has to
// agree with the role in kConfig.
constexpr bool kBrEdr = false;
const gapm_config_t kConfig = {GAP_ROLE_LE_PERIPHERAL, GAPM_PAIRING_MODE_ALL, 0, 1500, {}, {}, 251, 17040, 0x200408, 0};
constexpr uint16_t kAppearance = 0x0941;
char g_name[] = "ZELVANE_AUDIO";
#elif defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
constexpr bool kBrEdr = true;
const gapm_config_t kConfig = {0x1A, GAPM_PAIRING_MODE_ALL, GAPM_PRIV_CFG_PRIV_EN_BIT, 1500, {}, {}, 27, 328, 0x200408, 7};
constexpr uint16_t kAppearance = 0;
// The six zero pairs are the placeholder. The applet writes the address over them in this very
// array, so it must be writable, and the change outlasts the test that caused it. The address text
// is as long as the placeholder, so the length stays the same.
char g_name[] = "BTDM_00:00:00:00:00:00";
#else
constexpr bool kBrEdr = true;
const gapm_config_t kConfig = {GAP_ROLE_BT_CLASSIC, GAPM_PAIRING_BT_SSP, 0, 1500, {}, {}, 27, 328, 0x200408, 7};
constexpr uint16_t kAppearance = 0;
char g_name[] = "HFP_HF_00:00:00:00:00:00";
#endif

// The address the chip identity of the MCU control model gives: the second
// word 0x00005E6F, then bits 8-15 and 16-23 of 0x1A2B3C4D (low two bits of
// the last cleared).
const std::vector<uint8_t> kChipAddr = {0x6F, 0x5E, 0x00, 0x00, 0x3C, 0x28};

// The chain's commands in their order (gapm_configure's own in between).
std::vector<uint16_t> chain_opcodes()
{
    // The order matters, as the tests compare it element by element. An LE-only image expects four
    // commands; BR/EDR adds its features, the local name, its transmit power and the test mode,
    // which makes eight.
    std::vector<uint16_t> ops = {HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE, HCI_DBG_WR_LE_FEATS_CMD_OPCODE};
    if (kBrEdr) {
        ops.push_back(HCI_DBG_WR_BT_FEATS_CMD_OPCODE);
    }
    ops.push_back(HCI_RESET_CMD_OPCODE);
    if (kBrEdr) {
        ops.push_back(HCI_WR_LOCAL_NAME_CMD_OPCODE);
    }
    ops.push_back(HCI_DBG_WR_LE_DFT_TX_PWR_CMD_OPCODE);
    if (kBrEdr) {
        ops.push_back(HCI_DBG_WR_BT_DFT_TX_PWR_CMD_OPCODE);
        ops.push_back(HCI_EN_DUT_MODE_CMD_OPCODE);
    }
    return ops;
}

class ConfigurationTest : public zv_test::AppTest {
 protected:
  void SetUp() override
  {
      AppTest::SetUp();
      // The list outlives each test. An event left from the one before would make start_applet
      // return at once, before the new chain had run.
      g_events.clear();
  }

  // The chain's commands the controller saw, in order.
  std::vector<uint16_t> chain_seen() const
  {
      // Commands outside the chain are dropped, but order and repeats are kept, so a chain command
      // sent twice or too early shows up as a difference. The set only serves the lookup.
      const std::vector<uint16_t> chain = chain_opcodes();
      const std::set<uint16_t> wanted(chain.begin(), chain.end());
      std::vector<uint16_t> seen;
      for (uint16_t op : ctrl.opcodes()) {
          if (wanted.count(op) != 0) {
              seen.push_back(op);
          }
      }
      return seen;
  }

  // The application started, the applet configured (with the console when
  // asked) and started with name; runs until it reports.
  static bool start_applet(const char* p_name, bool with_console = true)
  {
      // The application has to run before the applet can send anything. The callback and the
      // output provider are attached before START, so that neither the report nor a line printed
      // early in the chain is lost.
      start();
      output_prov_console_mediator_intf.configure(nullptr, nullptr);
      applet_configuration_mediator_intf.configure(nullptr, cb_event);
      if (with_console) {
          applet_configuration_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &output_prov_console_intf);
      }
      // Static because the chain goes on after the control call has returned, while run_until lets
      // the host work. The structure is filled anew on each call.
      static applet_configuration_start_t params;
      params = {&kConfig, p_name, kAppearance};
      applet_configuration_mediator_intf.control(COMPONENT_CONTROL_START, &params);
      // True means only that a report came within 2000 ticks, whether good or bad; the caller has
      // to look at its status.
      return run_until([] { return !g_events.empty(); }, 2000);
  }
};

TEST_F(ConfigurationTest, TheWholeChainConfiguresTheControllerAndReportsStartedOnce)
{
    run_app([this] {
        ASSERT_TRUE(start_applet(g_name));
        // The chain has already reported; the extra time would let a second report show.
        run_for(100);
        ASSERT_EQ(1u, g_events.size());
        EXPECT_EQ(COMPONENT_EVENT_STARTED, g_events[0].first);
        EXPECT_EQ(0, g_events[0].second);
        EXPECT_EQ(chain_opcodes(), chain_seen());

        // The block as the controller got it: the fixed entries and the
        // chip's address.
        const std::vector<uint8_t>& block = ctrl.state().nvds;
        // The block keeps its full size however few entries it holds.
        ASSERT_EQ(240u, block.size());
        std::vector<uint8_t> head = {'N', 'V', 'D', 'S', 0x01, 0x06, 6};
        head.insert(head.end(), kChipAddr.begin(), kChipAddr.end());
        const std::vector<uint8_t> rest = {0x07, 0x06, 2, 0xF4, 0x01, 0x0D, 0x06, 2, 0x20, 0x03, 0x0E, 0x06, 2,
                                           0x20, 0x03, 0x0F, 0x06, 2,    0x20, 0x03, 0x11, 0x06, 1, 1,    0x51,
                                           0x06, 1,    0,    0x2F, 0x06, 4,    0x00, 0x00, 0x08, 0x00, 0x10, 0x06,
                                           1,    0};
        head.insert(head.end(), rest.begin(), rest.end());
        // 7 bytes up to the address, 6 of address and 39 of further entries make 52. The address
        // thus lies at offsets 7 to 12, and 188 zero bytes fill the block up to 240.
        ASSERT_EQ(52u, head.size());
        EXPECT_EQ(head, std::vector<uint8_t>(block.begin(), block.begin() + 52));
        EXPECT_TRUE(std::all_of(block.begin() + 52, block.end(), [](uint8_t b) { return b == 0; }));
        // The controller takes the address over in the byte order of the block. Its last byte
        // shows the cleared bits: 0x2B from the chip identity becomes 0x28.
        EXPECT_EQ(kChipAddr, std::vector<uint8_t>(ctrl.state().bd_addr.begin(), ctrl.state().bd_addr.end()));

        const std::array<uint8_t, 8> le_feats = {0xFF, 0x79, 0xFF, 0xFF, 0xBE, 0x19, 0x00, 0x00};
        EXPECT_EQ(le_feats, ctrl.state().le_features);
        // The power set is 0, which a controller that was never told could hold as well, so the
        // flag shows that the command did arrive.
        EXPECT_TRUE(ctrl.state().le_tx_power_set);
        EXPECT_EQ(0, ctrl.state().le_tx_power);
        if (kBrEdr) {
            const std::array<uint8_t, 8> bt_feats = {0xBF, 0xEE, 0x4D, 0xFE, 0xDB, 0xFF, 0x7B, 0x87};
            EXPECT_EQ(bt_feats, ctrl.state().bt_features);
            EXPECT_TRUE(ctrl.state().bt_tx_power_set);
            EXPECT_TRUE(ctrl.state().dut);
        }

        // The name with the controller's address in place of the placeholder.
        const std::string name = kBrEdr ? std::string(g_name).substr(0, std::string(g_name).find('_', 4) + 1) +
                                              "6F:5E:00:00:3C:28"
                                        : "ZELVANE_AUDIO";
        // The expected name is built from the prefix alone, so it holds even if an earlier test
        // has already filled in the address. Looking for the underscore from index 4 finds the one
        // that ends BTDM_ at 4, and skips the one at 3 in HFP_HF_ to find the one at 6.
        EXPECT_EQ(name, std::string(g_name));
        EXPECT_EQ(g_name, utils_get_device_name());
        uint8_t length = 0;
        const uint8_t* p_set = gapm_get_name(&length);
        // The string is built with the returned length, so it does not rely on a terminator after
        // the name.
        EXPECT_EQ(name, std::string(reinterpret_cast<const char*>(p_set), length));
        if (kBrEdr) {
            // The local name command belongs to BR/EDR, so an LE-only controller is never told the
            // name.
            EXPECT_EQ(name, ctrl.state().local_name);
        }
        EXPECT_EQ(kAppearance, gapm_le_get_appearance());
        EXPECT_TRUE(printed("CONFIGURATION -> Controller BD Address = 0x6F5E00003C28\n"));
        EXPECT_TRUE(printed("CONFIGURATION -> Device name = " + name + "\n"));
        EXPECT_TRUE(printed("CONFIGURATION -> Configuration OK\n"));
        // The merged set handed to the host stack carries the applet's handlers.
        ASSERT_NE(nullptr, gapm_get_callbacks());
        EXPECT_EQ(utils_cb_gap_get(), gapm_get_callbacks());
        ASSERT_NE(nullptr, utils_cb_gap_get()->p_info_cbs);
        EXPECT_NE(nullptr, utils_cb_gap_get()->p_info_cbs->name_get);
    });
}

TEST_F(ConfigurationTest, AChipWithoutASecondIdentityWordGetsTheAllZeroAddress)
{
    sim::McuCtrl::Identity id;
    // Only the second word is cleared, yet the whole address is expected to be zero, including the
    // two bytes otherwise taken from the other identity word. The identity has to be set before
    // the applet runs, as it builds the block from it.
    id.chip_id1 = 0;
    mcuctrl.set_identity(id);
    run_app([this] {
        ASSERT_TRUE(start_applet(g_name));
        const std::vector<uint8_t>& block = ctrl.state().nvds;
        ASSERT_EQ(240u, block.size());
        EXPECT_EQ(std::vector<uint8_t>(6, 0), std::vector<uint8_t>(block.begin() + 7, block.begin() + 13));
        EXPECT_TRUE(printed("CONFIGURATION -> Controller BD Address = 0x000000000000\n"));
    });
}

TEST_F(ConfigurationTest, EveryPlaceholderOfTheNameIsReplaced)
{
    run_app([this] {
        // The buffer is writable because the applet edits it in place, and static so that it
        // outlives this function. The two placeholders show that the replacement goes on after the
        // first match and needs no separator in front.
        static char name[] = "A00:00:00:00:00:00-00:00:00:00:00:00";
        ASSERT_TRUE(start_applet(name));
        EXPECT_EQ(0, g_events[0].second);
        EXPECT_EQ(std::string("A6F:5E:00:00:3C:28-6F:5E:00:00:3C:28"), std::string(name));
    });
}

TEST_F(ConfigurationTest, WithoutAnOutputProviderTheAppletIsSilentButWorks)
{
    run_app([this] {
        // The console is configured but not bound to the applet, so nothing may be printed under
        // its prefix, while the callback still reports.
        ASSERT_TRUE(start_applet(g_name, false));
        EXPECT_EQ(0, g_events[0].second);
        EXPECT_FALSE(printed("CONFIGURATION"));
        EXPECT_EQ(chain_opcodes(), chain_seen());
    });
}

struct FailCase {
    uint16_t opcode;
    bool stops;  // else the chain ends well
};

// A controller failing one command of the chain.
class ConfigurationFailureTest : public ConfigurationTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ConfigurationFailureTest, AFailingStepEndsTheChainWithItsStatusUnlessItMayFail)
{
    const FailCase c = GetParam();
    run_app([this, c] {
        // The controller still answers the command, but with an error, so the chain sees a
        // completion and not a silence.
        ctrl.set_status(c.opcode, HCI_ERR_COMMAND_DISALLOWED);
        ASSERT_TRUE(start_applet(g_name));
        run_for(100);
        ASSERT_EQ(1u, g_events.size());
        EXPECT_EQ(COMPONENT_EVENT_STARTED, g_events[0].first);
        const std::vector<uint16_t> all = chain_opcodes();
        if (c.stops) {
            // The callback gets the host stack's form of the error, not the raw HCI code.
            EXPECT_EQ(hl_err_from_hci(HCI_ERR_COMMAND_DISALLOWED), g_events[0].second);
            EXPECT_TRUE(printed("CONFIGURATION -> Configuration Error\n"));
            // Nothing after the failing step was sent.
            const auto end = std::find(all.begin(), all.end(), c.opcode);
            // Guards the range below: for an opcode outside the chain, end + 1 would lie beyond
            // the vector.
            ASSERT_NE(all.end(), end);
            // The failing command itself was received, hence end + 1. With a failing reset on an
            // LE-only image, the controller sees the block, the LE features and the reset, but not
            // the transmit power.
            EXPECT_EQ(std::vector<uint16_t>(all.begin(), end + 1), chain_seen());
        } else {
            EXPECT_EQ(0, g_events[0].second);
            EXPECT_TRUE(printed("CONFIGURATION -> Configuration OK\n"));
            EXPECT_EQ(all, chain_seen());
        }
        // An equality of two booleans: the line must appear when the block command fails and must
        // be absent in the other cases. It prints the status 12 in hexadecimal, as 0xc.
        EXPECT_EQ(c.opcode == HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE,
                  printed("CONFIGURATION -> app_set_nvds_cmd_cmp_handler opcode=0xfc80, status=0xc\n"));
    });
}

INSTANTIATE_TEST_SUITE_P(Steps, ConfigurationFailureTest,
                         ::testing::ValuesIn([] {
                             // Built by a function called on the spot, so that the list can depend
                             // on the image. Only the block and the last feature step may fail
                             // without ending the chain. With BR/EDR the last one is the BR/EDR
                             // features, so failing LE features stop it; in an LE-only image those
                             // are the last and are let through.
                             std::vector<FailCase> cases = {
                                 {HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE, false},
                                 // The LE features are the last feature step only
                                 // where there is no BR/EDR one.
                                 {HCI_DBG_WR_LE_FEATS_CMD_OPCODE, kBrEdr},
                                 {HCI_RESET_CMD_OPCODE, true},
                                 {HCI_DBG_WR_LE_DFT_TX_PWR_CMD_OPCODE, true},
                             };
                             if (kBrEdr) {
                                 cases.push_back({HCI_DBG_WR_BT_FEATS_CMD_OPCODE, false});
                                 cases.push_back({HCI_WR_LOCAL_NAME_CMD_OPCODE, true});
                                 cases.push_back({HCI_DBG_WR_BT_DFT_TX_PWR_CMD_OPCODE, true});
                                 cases.push_back({HCI_EN_DUT_MODE_CMD_OPCODE, true});
                             }
                             return cases;
                         }()),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                             // Six letters, four hexadecimal digits and the terminator take 11 of
                             // the 16 bytes. The test framework wants unique names of letters,
                             // digits and underscores, which the distinct opcodes give.
                             char name[16];
                             snprintf(name, sizeof name, "Opcode%04X", info.param.opcode);
                             return std::string(name);
                         });

TEST_F(ConfigurationTest, AVendorCommandThatCannotBeSentStartsNothing)
{
    run_app([this] {
        start();
        applet_configuration_mediator_intf.configure(nullptr, cb_event);
        std::vector<void*> held;
        // Uses up the message heap, so that the first command of the chain finds no buffer.
        while (void* p = ke_malloc_user(8, KE_MEM_KE_MSG)) {
            held.push_back(p);
        }
        static const applet_configuration_start_t params = {&kConfig, g_name, kAppearance};
        applet_configuration_mediator_intf.control(COMPONENT_CONTROL_START, &params);
        // Given back before time runs on: the wait that follows then shows that the applet does
        // not try again even though memory is free.
        for (void* p : held) {
            ke_free(p);
        }
        run_for(500);
        // A start that fails this early is not reported, so a caller waiting for the event needs a
        // time limit of its own.
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(0u, ctrl.count(HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE));
        // Controls other than START do nothing either.
        applet_configuration_mediator_intf.control(COMPONENT_CONTROL_STOP, &params);
        run_for(100);
        // The heap is free again by now, so a command started by STOP would have been sent and
        // counted.
        EXPECT_EQ(0u, ctrl.count(HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE));
    });
}

TEST_F(ConfigurationTest, AHardwareErrorOfTheControllerIsPrinted)
{
    run_app([this] {
        ASSERT_TRUE(start_applet(g_name));
        // Sent only after the chain has ended, as the applet's handlers reach the host stack in
        // the course of it. The single parameter byte is the code that gets printed.
        ctrl.send_event(HCI_HW_ERR_EVT_CODE, {0x42});
        run_for(10);
        EXPECT_TRUE(printed("CONFIGURATION -> Hardware Error (0x42)\n"));
    });
}

#if !defined(ZV_IMAGE_HANDSFREE_FW)
// A phone connected over LE reads and writes the GAP service.
TEST_F(ConfigurationTest, APeersNameAndAppearanceRequestsAreAnswered)
{
    run_app([this] {
        using Bytes = std::vector<uint8_t>;
        // The function passed in lets the firmware run for 3 ticks at a time, which it needs in
        // order to answer while the phone waits.
        sim::peers::LeAudioPhoneLink link(radio, ctrl, [] { run_for(3); });
        sim::peers::LeAudioPhone& phone = link.phone();
        // The connection applet's part: every link is accepted.
        static const gapc_connection_req_cb_t con_req = {
            [](uint8_t conidx, uint32_t, uint8_t, uint8_t, const gap_bdaddr_t*, const gapc_le_con_param_t*,
               uint8_t) { (void)gapc_le_connection_cfm(conidx, 0, nullptr); },
            nullptr, nullptr};
        // Registered before START, because the chain hands the merged callback set to the host
        // stack. The structure is static so that it stays valid after registration.
        utils_cb_gap_register_connection_req(&con_req);
        ASSERT_TRUE(start_applet(g_name));
        ASSERT_EQ(0, g_events[0].second);
        phone.connect();
        ASSERT_TRUE(phone.connected());
        const std::string name(g_name);

        // Read By Type of each: the handle and the value as far as the
        // 23-byte MTU holds it, through the applet's answer.
        const auto read_by_type = [&phone](uint8_t uuid_lo, uint16_t* p_handle) {
            // Searches handles 0x0001 to 0xFFFF for the UUID 0x2Axx, with each number low byte
            // first. The answer is the opcode 0x09, the length of one entry, the handle and then
            // the value from byte 4.
            const Bytes rsp = phone.att_request({0x08, 0x01, 0x00, 0xFF, 0xFF, uuid_lo, 0x2A});
            // An ASSERT cannot be used in a function that returns a value, so a short answer is
            // only noted here and the size is tested again before the bytes are used.
            EXPECT_GE(rsp.size(), 5u);
            EXPECT_EQ(0x09, rsp.empty() ? 0 : rsp[0]);
            *p_handle = rsp.size() >= 5 ? (uint16_t)(rsp[2] | (rsp[3] << 8)) : (uint16_t)0;
            return rsp.size() >= 5 ? Bytes(rsp.begin() + 4, rsp.end()) : Bytes();
        };
        uint16_t name_handle = 0;
        uint16_t appearance_handle = 0;
        const Bytes name_part = read_by_type(0x00, &name_handle);
        // Of the 23 bytes, the opcode, the entry length and the handle take 4, which leaves 19.
        // The 13 characters of ZELVANE_AUDIO fit whole, while a dual-mode name of 22 loses its
        // last three.
        EXPECT_EQ(name.substr(0, 19), std::string(name_part.begin(), name_part.end()));
        EXPECT_EQ(Bytes({(uint8_t)kAppearance, (uint8_t)(kAppearance >> 8)}), read_by_type(0x01, &appearance_handle));
        // 0 is not a valid attribute handle, and the reads below depend on both.
        ASSERT_NE(0, name_handle);
        ASSERT_NE(0, appearance_handle);

        Bytes rsp = phone.att_request({0x0A, (uint8_t)name_handle, (uint8_t)(name_handle >> 8)});
        ASSERT_FALSE(rsp.empty());
        EXPECT_EQ(0x0B, rsp[0]);
        // A plain read spends only one byte on its opcode, so 22 characters fit and even the
        // dual-mode name comes whole.
        EXPECT_EQ(name, std::string(rsp.begin() + 1, rsp.end()));
        // A blob read from offset 4 gets the rest: the applet gave the whole
        // name whatever the offset.
        rsp = phone.att_request({0x0C, (uint8_t)name_handle, (uint8_t)(name_handle >> 8), 4, 0});
        ASSERT_FALSE(rsp.empty());
        EXPECT_EQ(0x0D, rsp[0]);
        // For ZELVANE_AUDIO the expected rest is ANE_AUDIO.
        EXPECT_EQ(name.substr(4), std::string(rsp.begin() + 1, rsp.end()));
        EXPECT_TRUE(printed("CONFIGURATION -> Name requested\n"));

        rsp = phone.att_request({0x0A, (uint8_t)appearance_handle, (uint8_t)(appearance_handle >> 8)});
        EXPECT_EQ(Bytes({0x0B, (uint8_t)kAppearance, (uint8_t)(kAppearance >> 8)}), rsp);
        EXPECT_TRUE(printed("CONFIGURATION -> Appearance requested\n"));
        // The peer sets another appearance: the device takes it and shows it.
        rsp = phone.att_request({0x12, (uint8_t)appearance_handle, (uint8_t)(appearance_handle >> 8), 0x41, 0x08});
        // A write response is the opcode alone; a refused write would bring an error response of
        // five bytes.
        EXPECT_EQ(Bytes({0x13}), rsp);
        EXPECT_TRUE(printed("CONFIGURATION -> Set appearance requested\n"));
        // The bytes 41 08 are taken low byte first. The value differs from the appearance each
        // image starts with, so it can only have come from the peer.
        EXPECT_EQ(0x0841, gapm_le_get_appearance());
        // Reading it back shows that the answer follows the stored value and not the one passed at
        // START.
        rsp = phone.att_request({0x0A, (uint8_t)appearance_handle, (uint8_t)(appearance_handle >> 8)});
        EXPECT_EQ(Bytes({0x0B, 0x41, 0x08}), rsp);
    });
}
#endif

}  // namespace
