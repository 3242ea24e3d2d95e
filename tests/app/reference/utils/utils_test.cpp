// Peer table, forwarded events and merged GAP callback tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils.h"

namespace {

// The two addresses differ in every byte, so a record that kept part of an earlier peer's address
// would not compare equal.
const gap_addr_t kAddrA = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
const gap_addr_t kAddrB = {{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}};

class UtilsTest : public ::testing::Test {
 protected:
  // The peer table, the registrations and the callback tables are state of the module rather than
  // of the fixture, so they are reset before each test.
  void SetUp() override { utils_init(); }
};

TEST_F(UtilsTest, APeerIsKnownFromItsAddUntilItsRemove)
{
    for (uint8_t conidx = 0; conidx < UTILS_PEER_NB; conidx++) {
        EXPECT_EQ(nullptr, utils_get_addr(conidx));
        // The low energy flag alternates with the index, true for 0 and false for 1, so a flag
        // stored in the wrong record would be noticed.
        utils_add_peer(conidx, &kAddrA, GAP_ADDR_RAND, conidx % 2 == 0);
        const gap_bdaddr_t* p = utils_get_addr(conidx);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0, memcmp(kAddrA.addr, p->addr, GAP_BD_ADDR_LEN));
        EXPECT_EQ(GAP_ADDR_RAND, p->addr_type);
        EXPECT_EQ(conidx % 2 == 0, utils_is_low_energy(conidx));
        EXPECT_FALSE(utils_is_paired(conidx));
        EXPECT_FALSE(utils_is_encryption_key_known(conidx));
    }
    // Index 3 has to lie inside the peer table. The loop above left every record claimed, so 2 can
    // serve as an untouched neighbour.
    utils_set_paired(3, 4);
    utils_set_encryption_key_known(3);
    EXPECT_TRUE(utils_is_paired(3));
    EXPECT_TRUE(utils_is_encryption_key_known(3));
    EXPECT_EQ(4, utils_get_pairing_level(3));
    EXPECT_FALSE(utils_is_paired(2));

    utils_remove_peer(3);
    EXPECT_EQ(nullptr, utils_get_addr(3));
    EXPECT_FALSE(utils_is_paired(3));
    EXPECT_FALSE(utils_is_encryption_key_known(3));
    EXPECT_FALSE(utils_is_low_energy(3));
    // The level stays until the record is claimed again, which clears it.
    EXPECT_EQ(4, utils_get_pairing_level(3));
    utils_add_peer(3, &kAddrB, GAP_ADDR_PUBLIC, false);
    EXPECT_EQ(0, utils_get_pairing_level(3));
    EXPECT_FALSE(utils_is_paired(3));
    EXPECT_EQ(0, memcmp(kAddrB.addr, utils_get_addr(3)->addr, GAP_BD_ADDR_LEN));
    // Removing and claiming record 3 again must leave its neighbour known.
    EXPECT_NE(nullptr, utils_get_addr(2));
}

TEST_F(UtilsTest, TheIdentityReplacesTheConnectionAddress)
{
    utils_add_peer(1, &kAddrA, GAP_ADDR_RAND, true);
    // Differs from the added peer in both the address and the address type, and the comparison
    // below covers the two together.
    const gap_bdaddr_t identity = {{9, 8, 7, 6, 5, 4}, GAP_ADDR_PUBLIC};
    utils_set_identity(1, &identity);
    const gap_bdaddr_t* p = utils_get_addr(1);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, memcmp(&identity, p, sizeof identity));
    // Setting the identity replaces only the address; the link keeps the transport it was added
    // with.
    EXPECT_TRUE(utils_is_low_energy(1));
}

TEST_F(UtilsTest, AConidxBeyondTheTableMatchesNothing)
{
    const gap_bdaddr_t identity = {{9, 8, 7, 6, 5, 4}, GAP_ADDR_PUBLIC};
    // Tries the first index past the table and the largest value the type can hold.
    for (const uint8_t conidx : {(uint8_t)UTILS_PEER_NB, (uint8_t)0xFF}) {
        // Adding and setting must have no effect for such an index, and each getter must answer as
        // it does for an unknown peer: null, false or level 0.
        utils_add_peer(conidx, &kAddrA, GAP_ADDR_PUBLIC, true);
        utils_set_identity(conidx, &identity);
        utils_set_paired(conidx, 3);
        utils_set_encryption_key_known(conidx);
        EXPECT_EQ(nullptr, utils_get_addr(conidx));
        EXPECT_FALSE(utils_is_paired(conidx));
        EXPECT_FALSE(utils_is_encryption_key_known(conidx));
        EXPECT_FALSE(utils_is_low_energy(conidx));
        EXPECT_EQ(0, utils_get_pairing_level(conidx));
        utils_remove_peer(conidx);
    }
    // The calls above must not have landed in a valid record either, for example through an index
    // that wrapped around.
    for (uint8_t conidx = 0; conidx < UTILS_PEER_NB; conidx++) {
        EXPECT_EQ(nullptr, utils_get_addr(conidx));
    }
}

TEST_F(UtilsTest, InitForgetsPeersNameAndRegistrations)
{
    // The name is compared as a pointer, not as text: the module has to return the very address it
    // was given, and null after utils_init().
    static const char name[] = "DEVICE";
    utils_add_peer(0, &kAddrA, GAP_ADDR_PUBLIC, true);
    utils_set_device_name(name);
    EXPECT_EQ(name, utils_get_device_name());
    static utils_control_intf_t reg = {};
    static int calls;
    // The variable is static so that the capture-free handler can reach it. Its initial value is
    // set only once, so a repeated run needs this reset.
    calls = 0;
    reg.control = [](uint16_t, const void*) { calls++; };
    // With all 32 bits set, no event mask can be the reason for silence. Zero calls at the end
    // then mean that the registration itself is gone.
    reg.event_bf = 0xFFFFFFFFu;
    utils_register_event(&reg);
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    // Nonzero values, so that the clearing done by utils_init() can be seen.
    utils_audio_le_get_cfg_local()->nb_ases_sink = 1;
    utils_audio_le_get_cfg_local()->nb_ases_src = 2;
#endif
    utils_init();
    EXPECT_EQ(nullptr, utils_get_addr(0));
    EXPECT_EQ(nullptr, utils_get_device_name());
    utils_forward_event(COMPONENT_EVENT_CONNECTED, nullptr);
    EXPECT_EQ(0, calls);
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    EXPECT_EQ(0, utils_audio_le_get_cfg_local()->nb_ases_sink);
    EXPECT_EQ(0, utils_audio_le_get_cfg_local()->nb_ases_src);
#endif
}

// ---- forwarded events -------------------------------------------------------------------

struct Heard {
    std::string who;
    uint16_t control;
    uint8_t event;
    const void* p_params;
};
// One element per handler call, in call order, which is what the order checks rely on.
std::vector<Heard> g_heard;

// A handler receives no hint of which registration it was called for, so the name is built into
// the function: each name gives a separate plain function pointer.
template <const char* Name>
void record(uint16_t type, const void* p_params)
{
    // The payload of the control call is a wrapper that holds the event number and the sender's
    // own parameter pointer.
    const auto* p = static_cast<const component_control_forward_event_t*>(p_params);
    g_heard.push_back({Name, type, p->event, p->p_params});
}

// Named arrays, because C++ does not accept a string literal as a template argument.
constexpr char kLeConnection[] = "le_connection";
constexpr char kBtConnection[] = "bt_connection";
constexpr char kCapaServer[] = "capa_server";
constexpr char kUnicastServer[] = "unicast_server";

// The registrations of the images: their components' event masks.
class ForwardTest : public UtilsTest {
 protected:
  // The masks hold one bit per event. 0x30 has bits 4 and 5, so this component hears both the
  // paired and the encryption started event; 0x10 keeps only the paired one, and 0x04 selects the
  // connected event.
  utils_control_intf_t le_connection{{}, record<kLeConnection>, 0x30};
  utils_control_intf_t bt_connection{{}, record<kBtConnection>, 0x10};
  utils_control_intf_t capa_server{{}, record<kCapaServer>, 0x04};
  utils_control_intf_t unicast_server{{}, record<kUnicastServer>, 0x04};

  void SetUp() override
  {
      // Must come first. The records are members of the fixture, which googletest creates anew for
      // each test, so utils_init() has to drop the previous test's registrations before these are
      // added.
      UtilsTest::SetUp();
      g_heard.clear();
      // The order of these four calls is the order in which the tests expect the handlers to run.
      utils_register_event(&le_connection);
      utils_register_event(&bt_connection);
      utils_register_event(&capa_server);
      utils_register_event(&unicast_server);
  }

  static std::vector<std::string> who()
  {
      std::vector<std::string> names;
      for (const Heard& h : g_heard) {
          names.push_back(h.who);
      }
      return names;
  }
};

TEST_F(ForwardTest, EachEventReachesTheComponentsThatAskedForItInRegistrationOrder)
{
    const component_event_paired_t paired = {2, 3};
    utils_forward_event(COMPONENT_EVENT_PAIRED, &paired);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<std::string>{kLeConnection, kBtConnection}), who());
    for (const Heard& h : g_heard) {
        EXPECT_EQ(COMPONENT_CONTROL_FORWARD_EVENT, h.control);
        EXPECT_EQ(COMPONENT_EVENT_PAIRED, h.event);
        // The sender's parameters are passed on by address and not copied, so they need to stay
        // valid only for handlers that run during the forward.
        EXPECT_EQ(&paired, h.p_params);
    }

    g_heard.clear();
    const component_event_connected_t connected = {1};
    utils_forward_event(COMPONENT_EVENT_CONNECTED, &connected);
    EXPECT_EQ((std::vector<std::string>{kCapaServer, kUnicastServer}), who());

    g_heard.clear();
    utils_forward_event(COMPONENT_EVENT_ENCRYPTION_STARTED, nullptr);
    EXPECT_EQ((std::vector<std::string>{kLeConnection}), who());

    g_heard.clear();
    // None of the four masks has the bit for this event, so nobody is called.
    utils_forward_event(COMPONENT_EVENT_DISCONNECTED, nullptr);
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(ForwardTest, EventNumbersBeyondTheMaskReachNobody)
{
    // Changed after the registration and still expected to take effect, so the module must read
    // the mask from the caller's record when it forwards.
    le_connection.event_bf = 0xFFFFFFFFu;
    // 31 is the last bit of the mask. Numbers from 32 on must be turned away before any shift:
    // taken modulo 32, 32 would act as bit 0 and 255 as bit 31, and this mask would let them
    // through.
    for (const uint8_t event : {(uint8_t)31, (uint8_t)32, (uint8_t)33, (uint8_t)63, (uint8_t)255}) {
        utils_forward_event(event, nullptr);
    }
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(31, g_heard[0].event);
}

// ---- merged callback tables ---------------------------------------------------------------

std::vector<std::string> g_called;

TEST_F(UtilsTest, TheLastRegistrationOfASlotIsCalledAndEmptySlotsKeepTheEarlierOnes)
{
    // Fetched once and used throughout: later registrations must show up through this same
    // pointer.
    const gapm_callbacks_t* p_set = utils_cb_gap_get();
    ASSERT_NE(nullptr, p_set);
    // A table's pointer stays null until something is registered for it.
    EXPECT_EQ(nullptr, p_set->p_sec_cbs);

    // Slots that are not assigned are null, and a null slot in a registration means that the
    // earlier handler is kept.
    gapc_security_cb_t first = {};
    first.pairing_failed = [](uint8_t, uint32_t, uint16_t) { g_called.push_back("first pairing_failed"); };
    first.repeated_attempt = [](uint8_t, uint32_t) { g_called.push_back("first repeated_attempt"); };
    gapc_security_cb_t second = {};
    second.pairing_failed = [](uint8_t, uint32_t, uint16_t) { g_called.push_back("second pairing_failed"); };
    utils_cb_gap_register_security(&first);
    utils_cb_gap_register_security(&second);

    ASSERT_NE(nullptr, p_set->p_sec_cbs);
    g_called.clear();
    // The second table filled this slot and replaces the first handler, while the slot called next
    // was left empty by the second table and still leads to the first.
    p_set->p_sec_cbs->pairing_failed(0, 0, 0);
    p_set->p_sec_cbs->repeated_attempt(0, 0);
    EXPECT_EQ((std::vector<std::string>{"second pairing_failed", "first repeated_attempt"}), g_called);
    // A slot that neither table filled stays null, so a caller has to check it before the call.
    EXPECT_EQ(nullptr, p_set->p_sec_cbs->ltk_req);

    // The other tables are filled by their own registrations only.
    EXPECT_EQ(nullptr, p_set->p_con_req_cbs);
    gapc_le_config_cb_t le_config = {};
    le_config.phy_updated = [](uint8_t, uint32_t, uint8_t, uint8_t) { g_called.push_back("phy_updated"); };
    utils_cb_gap_register_le_config(&le_config);
    const gapm_cb_t gapm = {[](uint32_t, uint8_t) { g_called.push_back("cb_hw_error"); }};
    utils_cb_gap_register_gapm_config(&gapm);
    gapc_connection_req_cb_t con_req = {};
    con_req.le_connection_req = [](uint8_t, uint32_t, uint8_t, uint8_t, const gap_bdaddr_t*,
                                   const gapc_le_con_param_t*, uint8_t) { g_called.push_back("le_connection_req"); };
    utils_cb_gap_register_connection_req(&con_req);
    g_called.clear();
    p_set->p_le_config_cbs->phy_updated(0, 0, 1, 1);
    p_set->p_gapm_cbs->cb_hw_error(0, 3);
    p_set->p_con_req_cbs->le_connection_req(0, 0, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ((std::vector<std::string>{"phy_updated", "cb_hw_error", "le_connection_req"}), g_called);
}

// Builds a table with just these two slots set. Either argument may be null, which leaves that
// slot unregistered.
gapc_connection_info_cb_t info_table(void (*disconnected)(uint8_t, uint32_t, uint16_t),
                                     void (*bond_data_updated)(uint8_t, uint32_t, const gapc_bond_data_updated_t*))
{
    gapc_connection_info_cb_t cbs = {};
    cbs.disconnected = disconnected;
    cbs.bond_data_updated = bond_data_updated;
    return cbs;
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// The flag that tells the transports apart makes no difference in this image: both registrations
// go into one table, so the later one replaces the handler although its flag differs.
TEST_F(UtilsTest, ConnectionInformationMergesLikeEveryOtherTable)
{
    const gapc_connection_info_cb_t le = info_table(
        [](uint8_t, uint32_t, uint16_t) { g_called.push_back("first disconnected"); }, nullptr);
    const gapc_connection_info_cb_t other = info_table(
        [](uint8_t, uint32_t, uint16_t) { g_called.push_back("second disconnected"); }, nullptr);
    utils_cb_gap_register_connection_info(true, &le);
    utils_cb_gap_register_connection_info(false, &other);
    g_called.clear();
    utils_cb_gap_get()->p_info_cbs->disconnected(0, 0, 0x13);
    EXPECT_EQ((std::vector<std::string>{"second disconnected"}), g_called);
    // Neither registration supplied this handler, so the merged slot is still null.
    EXPECT_EQ(nullptr, utils_cb_gap_get()->p_info_cbs->bond_data_updated);
}
#else
TEST_F(UtilsTest, ADisconnectionReachesOnlyTheHandlerOfItsLinksTransport)
{
    const gapc_connection_info_cb_t le = info_table(
        [](uint8_t conidx, uint32_t, uint16_t) { g_called.push_back("le disconnected " + std::to_string(conidx)); },
        [](uint8_t conidx, uint32_t, const gapc_bond_data_updated_t*) {
            g_called.push_back("le bond " + std::to_string(conidx));
        });
    const gapc_connection_info_cb_t bt = info_table(
        [](uint8_t conidx, uint32_t, uint16_t) { g_called.push_back("bt disconnected " + std::to_string(conidx)); },
        nullptr);
    utils_cb_gap_register_connection_info(true, &le);
    utils_cb_gap_register_connection_info(false, &bt);
    // The transport is looked up by connection index in the peer table, so both peers have to be
    // added before the handlers are called: 0 leads to the LE table and 1 to the BR/EDR one.
    utils_add_peer(0, &kAddrA, GAP_ADDR_RAND, true);
    utils_add_peer(1, &kAddrB, GAP_ADDR_PUBLIC, false);

    const gapc_connection_info_cb_t* p_info = utils_cb_gap_get()->p_info_cbs;
    ASSERT_NE(nullptr, p_info);
    g_called.clear();
    p_info->disconnected(0, 0, 0x13);
    p_info->disconnected(1, 0, 0x13);
    p_info->bond_data_updated(0, 0, nullptr);
    // The BR/EDR side registered no bond data handler: nothing is called.
    p_info->bond_data_updated(1, 0, nullptr);
    // Four calls leave three entries, since the bond data call for connection 1 has no handler on
    // its side.
    EXPECT_EQ((std::vector<std::string>{"le disconnected 0", "bt disconnected 1", "le bond 0"}), g_called);
}
#endif

}  // namespace
