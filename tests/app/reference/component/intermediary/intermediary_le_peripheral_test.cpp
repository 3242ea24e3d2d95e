// The LE peripheral intermediary in cis_acceptor_fw, driving the real LE
// connection and security applets with the LE Audio phone: the forwarded
// events and their order against the mediator's callbacks, advertising
// restarted after a disconnection (aimed at a paired peer), the resolving-
// list entry added at once or around a stop of advertising, and the GAF
// advertising applet brought back after a link ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "applet_fixture.h"
#include "applet_gaf_advertising.h"
#include "gapm_le.h"
#include "intermediary_le_peripheral.h"
#include "output_prov.h"
#include "utils.h"

namespace {

using zv_test::AppletTest;
using zv_test::rec;
using Seq = std::vector<std::string>;

// What the intermediary did, in order, as seen by the forwarded-event
// listener, the advertising applet and the mediator's callbacks.
Seq seq;
const void* g_last_start;
gap_bdaddr_t g_restart_peer;
bool g_adv_active;
bool g_ral_in_at_stop;
component_cb_event g_adv_cb;

const gap_bdaddr_t kPhone = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0};

std::string ev(const char* who, uint16_t type) { return std::string(who) + " " + std::to_string(type); }

void fake_adv_configure(const void* p_cfg, component_cb_event cb)
{
    seq.push_back(p_cfg == nullptr ? "adv configure" : "adv configure cfg");
    g_adv_cb = cb;
}

// An advertising applet that stops at once and says so.
void fake_adv_control(uint16_t type, const void* p)
{
    switch (type) {
    case COMPONENT_CONTROL_START:
        g_last_start = p;
        seq.push_back("adv start");
        break;
    case COMPONENT_CONTROL_STOP:
        seq.push_back("adv stop");
        g_ral_in_at_stop = gapm_le_list_ral_has(&kPhone, nullptr);
        g_adv_active = false;
        g_adv_cb(COMPONENT_EVENT_ADV_STOPED, 0, nullptr);
        break;
    case COMPONENT_CONTROL_RESTART:
        if (p != nullptr) {
            g_restart_peer = *static_cast<const gap_bdaddr_t*>(p);
        }
        seq.push_back(p != nullptr ? "adv restart peer" : "adv restart");
        break;
    default:
        seq.push_back("adv other");
        break;
    }
}

const component_mediator_intf_t kFakeAdv = {fake_adv_configure, fake_adv_control, nullptr};

void forwarded(uint16_t type, const void* p)
{
    if (type == COMPONENT_CONTROL_FORWARD_EVENT) {
        seq.push_back(ev("fwd", static_cast<const component_control_forward_event_t*>(p)->event));
    }
}

utils_control_intf_t g_listener;

class IntermediaryTest : public AppletTest {
 protected:
    void SetUp() override
    {
        AppletTest::SetUp();
        seq.clear();
        g_last_start = nullptr;
        g_restart_peer = {};
        g_adv_active = false;
        g_ral_in_at_stop = true;
        cfg.p_intf_advertising = &kFakeAdv;
        cfg.p_security_cfg = nullptr;  // the fixture's mediator record
        cfg.cb_event_connection = [](uint16_t t, uint16_t, const void*) { seq.push_back(ev("conn", t)); };
        cfg.cb_event_security = [](uint16_t t, uint16_t, const void*) { seq.push_back(ev("sec", t)); };
        cfg.cb_event_advertising = [](uint16_t t, uint16_t, const void*) { seq.push_back(ev("advev", t)); };
        cfg.cb_is_advertising_active = [] { return g_adv_active; };
        intermediary_cfg = &cfg;
    }
    void boot_intermediary()
    {
        boot();
        g_listener = {};
        g_listener.control = forwarded;
        g_listener.event_bf = (1u << COMPONENT_EVENT_CONNECTED) | (1u << COMPONENT_EVENT_DISCONNECTED) |
                              (1u << COMPONENT_EVENT_PAIRED) | (1u << COMPONENT_EVENT_ENCRYPTION_STARTED);
        utils_register_event(&g_listener);
    }
    // seq holds want in this order (other entries between them allowed).
    static bool in_order(const Seq& want)
    {
        auto it = seq.begin();
        for (const std::string& w : want) {
            it = std::find(it, seq.end(), w);
            if (it == seq.end()) {
                return false;
            }
            ++it;
        }
        return true;
    }
    static size_t count(const std::string& s) { return (size_t)std::count(seq.begin(), seq.end(), s); }
    intermediary_le_peripheral_cfg_t cfg = {};
};

const std::string kConnected = ev("fwd", COMPONENT_EVENT_CONNECTED);
const std::string kDisconnected = ev("fwd", COMPONENT_EVENT_DISCONNECTED);
const std::string kPaired = ev("fwd", COMPONENT_EVENT_PAIRED);
const std::string kEncrypted = ev("fwd", COMPONENT_EVENT_ENCRYPTION_STARTED);

TEST_F(IntermediaryTest, StartsAdvertisingAndBringsItBackAfterANewPeerLeaves)
{
    run_host([this] {
        boot_intermediary();
        EXPECT_EQ(Seq{"adv configure"}, seq);  // the advertising applet gets no cfg
        static const applet_gaf_advertising_start_t kSolicit = {true};
        const intermediary_le_peripheral_start_t start = {&kSolicit};
        intermediary_le_peripheral_mediator_intf.control(COMPONENT_CONTROL_START, &start);
        EXPECT_EQ(&kSolicit, g_last_start);
        intermediary_le_peripheral_mediator_intf.control(COMPONENT_CONTROL_START, nullptr);
        EXPECT_EQ(nullptr, g_last_start);
        intermediary_le_peripheral_mediator_intf.control(COMPONENT_CONTROL_STOP, nullptr);  // not its control
        EXPECT_EQ(0u, count("adv stop"));

        seq.clear();
        phone().connect();
        EXPECT_EQ((Seq{kConnected, ev("conn", COMPONENT_EVENT_CONNECTED)}), seq);
        seq.clear();
        phone().disconnect();
        run_for(3);
        EXPECT_EQ((Seq{kDisconnected, "adv restart", ev("conn", COMPONENT_EVENT_DISCONNECTED)}), seq);
    });
}

TEST_F(IntermediaryTest, SecurityEventsAreForwardedAndAPairedPeerIsAskedBack)
{
    run_host([this] {
        boot_intermediary();
        phone().connect();
        seq.clear();
        ASSERT_TRUE(phone().pair());
        // Encryption announces the link as connected before it is encrypted.
        EXPECT_TRUE(in_order({kConnected, kEncrypted, ev("sec", COMPONENT_EVENT_ENCRYPTION_STARTED)}));
        EXPECT_TRUE(in_order({kPaired, ev("sec", COMPONENT_EVENT_PAIRED)}));
        // Not advertising: the identity went into the resolving list at once.
        EXPECT_EQ(1u, count(ev("sec", APPLET_SECURITY_EVENT_RAL_PENDING)));
        EXPECT_EQ(0u, count("adv stop"));
        EXPECT_TRUE(gapm_le_list_ral_has(&kPhone, nullptr));

        seq.clear();
        phone().disconnect();
        run_for(3);
        EXPECT_EQ((Seq{kDisconnected, "adv restart peer", ev("conn", COMPONENT_EVENT_DISCONNECTED)}), seq);
        EXPECT_EQ(0, memcmp(kPhone.addr, g_restart_peer.addr, 6));
        EXPECT_EQ(0, g_restart_peer.addr_type);
    });
}

TEST_F(IntermediaryTest, IdentityWhileAdvertisingStopsAddsAndRestarts)
{
    run_host([this] {
        boot_intermediary();
        phone().connect();
        g_adv_active = true;  // as with a second advertising set still running
        seq.clear();
        ASSERT_TRUE(phone().pair());
        run_for(3);
        // The stop is reported inside the stop here: entry, restart, then the event passed on.
        EXPECT_TRUE(in_order({"adv stop", "adv restart", ev("advev", COMPONENT_EVENT_ADV_STOPED),
                              ev("sec", APPLET_SECURITY_EVENT_RAL_PENDING)}));
        EXPECT_FALSE(g_ral_in_at_stop);  // nothing added while advertising ran
        EXPECT_TRUE(gapm_le_list_ral_has(&kPhone, nullptr));
        // The flag is spent: a later stop of advertising only passes on.
        seq.clear();
        g_adv_cb(COMPONENT_EVENT_ADV_STOPED, 0, nullptr);
        EXPECT_EQ(Seq{ev("advev", COMPONENT_EVENT_ADV_STOPED)}, seq);
    });
}

TEST_F(IntermediaryTest, GafAdvertisingIsRestartedAfterTheLinkEnds)
{
    run_host([this] {
        cfg.p_intf_advertising = &applet_gaf_advertising_mediator_intf;
        cfg.cb_is_advertising_active = nullptr;
        boot_intermediary();
        utils_set_device_name("Zv Earbud");
        applet_gaf_advertising_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &zv_test::kOutput);
        intermediary_le_peripheral_mediator_intf.control(COMPONENT_CONTROL_START, nullptr);
        run_for(3);
        phone().connect();
        phone().disconnect();
        run_for(3);
        std::vector<int> adv;
        for (const auto& o : rec.outputs) {
            if (o.component_id == 337 && o.type == OUTPUT_TYPE_ADVERTISING) {
                adv.push_back(o.conidx);
            }
        }
        EXPECT_EQ((std::vector<int>{1, 0, 1}), adv);
    });
}

}  // namespace
