// The LE connection applet against the phone: a new peer confirmed without
// bond data, a bonded peer confirmed with the records it left, a known peer
// whose security record is missing, parameter updates, the link's
// information lines, initiating with and without subrating, and the clean-up
// of a disconnection.
#include <gtest/gtest.h>

#include <cstring>

#include "applet_fixture.h"
#include "applet_le_connection.h"
#include "bond_data_prov_volatile.h"
#include "gapc.h"
#include "gapm_le.h"
#include "input_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"

namespace {

using zv_test::AppletTest;
using zv_test::rec;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = 33;
constexpr uint16_t kHdl = 0x0040;

std::vector<uint16_t> event_types(uint16_t id)
{
    std::vector<uint16_t> v;
    for (const auto& e : rec.events) {
        if (e.component_id == id) {
            v.push_back(e.type);
        }
    }
    return v;
}

class LeConnectionTest : public AppletTest {
 protected:
    // An LE meta event from the controller about the phone's link.
    void le_event(const Bytes& params)
    {
        ctrl.send_event(0x3E, params);
        run_for(3);
    }
};

TEST_F(LeConnectionTest, NewPeerIsConfirmedWithoutBondDataAndReleasedAtDisconnection)
{
    run_host([this] {
        boot();
        // The controller reads the peer's features.
        tap.intercept = [this](const Bytes& h4) {
            if (h4.size() < 4 || h4[0] != 1 || h4[1] != 0x16 || h4[2] != 0x20) {
                return false;
            }
            ctrl.command_status(0x2016, 0);
            ctrl.send_event(0x3E, {0x04, 0x00, 0x40, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
            return true;
        };
        phone().connect();
        ASSERT_TRUE(gapc_is_established(0));
        const std::vector<std::string> expected = {
            "Connection requested (conidx = 0, 66:55:44:33:22:11 (Public), interval = 24 x 1.25ms)",
            "Device is not paired (conidx = 0)"};
        const std::vector<std::string> got = lines(kId);
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(expected, std::vector<std::string>(got.begin(), got.begin() + 2));
        EXPECT_EQ(1u, count_outputs(kId, OUTPUT_TYPE_CONNECTED));
        EXPECT_EQ(0u, count_outputs(kId, OUTPUT_TYPE_PAIRED));
        EXPECT_EQ(std::vector<uint16_t>{COMPONENT_EVENT_CONNECTED}, event_types(kId));
        ASSERT_NE(nullptr, utils_get_addr(0));
        EXPECT_EQ(0x11, utils_get_addr(0)->addr[0]);
        EXPECT_TRUE(utils_is_low_energy(0));
        EXPECT_FALSE(utils_is_paired(0));
        // The peer features were asked for after the confirmation.
        EXPECT_EQ(1u, sent(0x2016).size());  // LE Read Remote Features
        EXPECT_TRUE(printed(kId, "Peer features (conidx = 0) - 01:02:03:04:05:06:07:08"));

        phone().disconnect();
        EXPECT_TRUE(printed(kId, "Link #0 disconnection reason: 0x13"));
        EXPECT_EQ(1u, count_outputs(kId, OUTPUT_TYPE_DISCONNECTED));
        EXPECT_EQ((std::vector<uint16_t>{COMPONENT_EVENT_CONNECTED, COMPONENT_EVENT_DISCONNECTED}), event_types(kId));
        EXPECT_EQ(nullptr, utils_get_addr(0));
        EXPECT_FALSE(utils_is_low_energy(0));
    });
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)  // pairing needs the security applet
TEST_F(LeConnectionTest, BondedPeerIsConfirmedWithItsRecordsAndMarkedPaired)
{
    run_host([this] {
        boot();
        phone().connect();
        ASSERT_TRUE(phone().pair());
        // The security applet's PAIRED, forwarded, made this applet keep the
        // peer's security record; the GATT bond data followed the pairing.
        EXPECT_EQ(1u, count_outputs(kId, OUTPUT_TYPE_PAIRED));
        const uint8_t level = utils_get_pairing_level(0);
        EXPECT_NE(0, level);
        phone().disconnect();
        rec = zv_test::Recorded{};

        phone().connect();
        const std::vector<std::string> l = lines(kId);
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ("Device is paired (conidx = 0)", l[1]);
        EXPECT_EQ(1u, count_outputs(kId, OUTPUT_TYPE_PAIRED));
        EXPECT_EQ(1u, count_outputs(kId, OUTPUT_TYPE_CONNECTED));
        EXPECT_TRUE(utils_is_paired(0));
        EXPECT_EQ(level, utils_get_pairing_level(0));
        EXPECT_TRUE(gapc_is_established(0));
    });
}

#endif

TEST_F(LeConnectionTest, KnownPeerWithoutSecurityRecordIsConfirmedUnpaired)
{
    run_host([this] {
        boot();
        // A record of the connection kind only, as a bond whose keys were lost.
        const gap_bdaddr_t id = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0};
        const gapc_bond_data_updated_t upd = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        bond_data_prov_volatile_intf.store(kId, BOND_DATA_TYPE_CONNECTION, &id, sizeof upd, &upd);
        const uint32_t msgs = ke_mem_used(KE_MEM_KE_MSG);
        phone().connect();
        EXPECT_TRUE(printed(kId, "Device is paired (conidx = 0)"));
        EXPECT_EQ(0u, count_outputs(kId, OUTPUT_TYPE_PAIRED));
        EXPECT_EQ(1u, count_outputs(kId, OUTPUT_TYPE_CONNECTED));
        EXPECT_FALSE(utils_is_paired(0));
        EXPECT_TRUE(gapc_is_established(0));
        phone().disconnect();
        // The confirmation record's buffer went back.
        EXPECT_EQ(msgs, ke_mem_used(KE_MEM_KE_MSG));
    });
}

TEST_F(LeConnectionTest, ParameterRequestsAreAcceptedAndLinkChangesPrinted)
{
    run_host([this] {
        boot();
        phone().connect();
        mark();
        // LE Remote Connection Parameter Request: 7.5..15 ms, latency 0, 4 s.
        le_event({0x06, 0x40, 0x00, 6, 0, 12, 0, 0, 0, 0x90, 0x01});
        const auto replies = sent(0x2020);
        ASSERT_EQ(1u, replies.size());
        // handle, interval min/max, latency, timeout, CE length 5..10
        EXPECT_EQ((Bytes{0x40, 0x00, 6, 0, 12, 0, 0, 0, 0x90, 0x01, 5, 0, 10, 0}), replies[0]);

        le_event({0x03, 0x00, 0x40, 0x00, 12, 0, 0, 0, 0x90, 0x01});  // Connection Update Complete
        EXPECT_TRUE(printed(kId, "Connection parameters updated (conidx = 0, interval = 12 x 1.25ms)"));
        le_event({0x0C, 0x00, 0x40, 0x00, 2, 2});  // PHY Update Complete
        EXPECT_TRUE(printed(kId, "PHY updated (conidx = 0, tx_phy = 2, rx_phy = 2)"));
        // LE Data Length Change carries no status: the handle follows the
        // subevent code (251 octets and 2120 us out, 27 octets and 328 us in).
        le_event({0x07, 0x40, 0x00, 0xFB, 0x00, 0x48, 0x08, 0x1B, 0x00, 0x48, 0x01});
        EXPECT_TRUE(printed(kId, "Packet size updated (conidx = 0, max_tx = 251, max_rx = 27)"));
    });
}

// Initiating: the controller takes LE Extended Create Connection, and ends
// it when cancelled with a connection complete of status Unknown Connection
// Identifier.
bool initiating_controller(sim::HciControllerModel& c, const Bytes& h4)
{
    const uint16_t op = h4.size() >= 4 && h4[0] == 1 ? (uint16_t)(h4[1] | (h4[2] << 8)) : 0;
    if (op == 0x2043) {
        c.command_status(op, 0);
        return true;
    }
    if (op == 0x200E) {
        c.command_complete(op, {0});
        Bytes e(31, 0);
        e[0] = 0x0A;
        e[1] = 0x02;
        c.send_event(0x3E, e);
        return true;
    }
    return false;
}

struct InitCase {
    bool subrating;
    uint16_t interval;  // 1.25 ms
    uint16_t ce_min;
    uint16_t ce_max;
};

class LeConnectionInitTest : public LeConnectionTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(LeConnectionInitTest, ConnectStartsInitiatingWithTheIntervalOfItsMode)
{
    const InitCase c = GetParam();
    run_host([this, c] {
        boot();
        tap.intercept = [this](const Bytes& h4) { return initiating_controller(ctrl, h4); };
        const applet_le_connection_connect_t p = {{{1, 2, 3, 4, 5, 6}, 0}, c.subrating};
        applet_le_connection_mediator_intf.control(COMPONENT_CONTROL_CONNECT, &p);
        run_for(5);
        const auto cmds = sent(0x2043);
        ASSERT_EQ(1u, cmds.size());
        const Bytes& b = cmds[0];
        // filter, own type, peer type, peer address, PHYs (1M only), then
        // scan interval and window, interval min/max, latency, timeout, CE.
        ASSERT_EQ(10u + 16u, b.size());
        EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), Bytes(b.begin() + 3, b.begin() + 9));
        EXPECT_EQ(1, b[9]);
        auto u16 = [&](size_t i) { return (uint16_t)(b[i] | (b[i + 1] << 8)); };
        EXPECT_EQ(160, u16(10));
        EXPECT_EQ(80, u16(12));
        EXPECT_EQ(c.interval, u16(14));
        EXPECT_EQ(c.interval, u16(16));
        EXPECT_EQ(0, u16(18));
        EXPECT_EQ(100, u16(20));
        EXPECT_EQ(c.ce_min, u16(22));
        EXPECT_EQ(c.ce_max, u16(24));
        EXPECT_TRUE(printed(kId, "Initiating started"));

        applet_le_connection_mediator_intf.control(COMPONENT_CONTROL_CANCEL, nullptr);
        run_for(5);
        EXPECT_TRUE(printed(kId, "Initiating stop"));
        EXPECT_TRUE(printed(kId, "Initiating stopped"));
        // The activity was deleted: a new CONNECT can create one again.
        applet_le_connection_mediator_intf.control(COMPONENT_CONTROL_CONNECT, &p);
        run_for(5);
        EXPECT_EQ(2u, sent(0x2043).size());
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, LeConnectionInitTest,
                         ::testing::Values(InitCase{false, 48, 5, 10}, InitCase{true, 12, 1, 1}),
                         [](const auto& info) { return info.param.subrating ? "Subrating" : "NoSubrating"; });

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(LeConnectionTest, EncryptionSetsThePingTimeoutAndSubratingWhenAsked)
{
    run_host([this] {
        boot();
        const applet_le_connection_connect_t p = {{{1, 2, 3, 4, 5, 6}, 0}, true};
        applet_le_connection_mediator_intf.control(COMPONENT_CONTROL_CONNECT, &p);  // keeps use_subrating
        run_for(3);
        phone().connect();
        mark();
        ASSERT_TRUE(phone().pair());
        const auto ping = sent(0x0C7C);  // Write Authenticated Payload Timeout
        ASSERT_EQ(1u, ping.size());
        EXPECT_EQ((Bytes{0x40, 0x00, 0xE8, 0x03}), ping[0]);
        // LE Subrate Request: factor 8..8, latency 1, continuation 3, 1 s.
        const auto sub = sent(0x209F);
        ASSERT_GE(sub.size(), 1u);
        EXPECT_EQ((Bytes{0x40, 0x00, 8, 0, 8, 0, 1, 0, 3, 0, 100, 0}), sub[0]);
    });
}

#endif

input_prov_cb_input g_input;
const input_prov_intf_t kInput = {[](uint16_t, input_prov_cb_input cb) { g_input = cb; }, nullptr};

TEST_F(LeConnectionTest, DisconnectControlAndInputEndTheLinkAsRemoteUserTerminated)
{
    run_host([this] {
        boot();
        applet_le_connection_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROVIDER, &kInput);
        ASSERT_NE(nullptr, g_input);
        phone().connect();
        mark();
        const uint8_t conidx = 0;
        applet_le_connection_mediator_intf.control(COMPONENT_CONTROL_DISCONNECT, &conidx);
        run_for(3);
        auto d = sent(0x0406);
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ((Bytes{0x40, 0x00, 0x13}), d[0]);

        phone().disconnect();
        phone().connect();
        mark();
        const input_prov_type_disconnect_t in = {0};
        g_input(INPUT_TYPE_CONNECT, &in);  // not for this applet
        g_input(INPUT_TYPE_DISCONNECT, &in);
        run_for(3);
        d = sent(0x0406);
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ((Bytes{0x40, 0x00, 0x13}), d[0]);
    });
}

}  // namespace
