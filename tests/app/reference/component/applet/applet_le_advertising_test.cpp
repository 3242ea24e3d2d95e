// The LE advertising applet against the controller model: the discovery
// activity's steps in order (parameters, data, scan response, enable), its
// stop without deletion, the reconnection activity aimed at a peer and
// deleted once stopped, the restart after a connection ended it, the device
// name as default data, and a failed step that waits for the next control.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "applet_fixture.h"
#include "applet_le_advertising.h"
#include "output_prov.h"
#include "utils.h"

namespace {

using zv_test::AppletTest;
using zv_test::rec;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = 97;
constexpr uint16_t kParams = 0x2036;
constexpr uint16_t kData = 0x2037;
constexpr uint16_t kScanRsp = 0x2038;
constexpr uint16_t kEnable = 0x2039;
constexpr uint16_t kRemove = 0x203C;

// The test cases drive the applet only through this interface and
// applet_le_advertising_is_active().
const component_mediator_intf_t* const adv = &applet_le_advertising_mediator_intf;

class LeAdvertisingTest : public AppletTest {
 protected:
    // Ends with mark(), which moves only the base class's mark. Call mark_here() before relying on
    // adv_commands(), or the list starts at the first command of the boot.
    void boot_adv(const char* name = "Zv Media")
    {
        boot();
        utils_set_device_name(name);
        // Events go into the shared log under kId. The payload is dropped, so conidx is always
        // 0xFF here.
        adv->configure(nullptr, [](uint16_t type, uint16_t status, const void*) {
            rec.events.push_back({kId, type, status, 0xFF, 0});
        });
        adv->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &zv_test::kOutput);
        mark();
    }
    void control(uint16_t type, const void* p)
    {
        adv->control(type, p);
        // Lets the stack and controller exchange the resulting commands, so that checks made right
        // after control() see the outcome.
        run_for(3);
    }
    // The advertising commands sent since the mark, in order.
    std::vector<uint16_t> adv_commands() const
    {
        std::vector<uint16_t> v;
        for (size_t i = mark_at(); i < tap.commands.size(); i++) {
            const uint16_t op = tap.commands[i].opcode;
            // The range also covers the opcodes between the named ones, so an unexpected command
            // there breaks an exact comparison. Setting the random address, 0x2035, falls below it
            // and is not listed.
            if (op >= kParams && op <= kRemove) {
                v.push_back(op);
            }
        }
        return v;
    }
    // The base class keeps its own mark private, so adv_commands() needs this second copy.
    size_t mark_at() const { return mark_index; }
    // Moves both marks together, so sent() and adv_commands() look at the same stretch of the log.
    void mark_here()
    {
        mark();
        mark_index = tap.commands.size();
    }
    // The AD structures of the last advertising data command.
    Bytes last_data(uint16_t opcode = kData) const
    {
        const auto v = sent(opcode);
        // The first four parameter bytes are the set handle, operation, fragment preference and
        // data length. A missing or shorter command gives an empty result, which fails a
        // comparison instead of reading past the end.
        if (v.empty() || v.back().size() < 4) {
            return {};
        }
        return Bytes(v.back().begin() + 4, v.back().end());
    }
    // The ADVERTISING outputs' payload bytes, in order.
    static std::vector<int> advertising()
    {
        // Holds 1 for a start and 0 for a stop, collected since SetUp. Marks do not shorten it, so
        // the expected lists grow through a test.
        std::vector<int> v;
        for (const auto& o : rec.outputs) {
            if (o.component_id == kId && o.type == OUTPUT_TYPE_ADVERTISING) {
                v.push_back(o.conidx);
            }
        }
        return v;
    }
    static size_t stopped_events()
    {
        size_t n = 0;
        for (const auto& e : rec.events) {
            // Only stops with status 0 count; a stop reported with an error leaves the number
            // unchanged.
            n += e.component_id == kId && e.type == COMPONENT_EVENT_ADV_STOPED && e.status == 0 ? 1 : 0;
        }
        return n;
    }
    size_t mark_index = 0;
};

// The kit puts the flags structure (LE general discoverable, no BR/EDR)
// before the data of a discoverable set.
Bytes name_element(uint8_t type, const std::string& name)
{
    // The name's length byte also counts the type byte, so the 8 characters of "Zv Media" give 9.
    // With the 3 flag bytes and the length byte itself, the whole data is 13 bytes.
    Bytes b{2, 0x01, 0x06, (uint8_t)(name.size() + 1), type};
    for (char c : name) {  // byte by byte: the range insert trips a false -Warray-bounds at -O2
        b.push_back(static_cast<uint8_t>(c));
    }
    return b;
}

TEST_F(LeAdvertisingTest, DefaultStartAdvertisesTheNameConnectableEvery500msAndStopKeepsTheActivity)
{
    run_host([this] {
        boot_adv();
        EXPECT_FALSE(applet_le_advertising_is_active());
        mark_here();
        control(COMPONENT_CONTROL_START, nullptr);
        // A start without a record supplies no scan response, so that step is absent.
        EXPECT_EQ((std::vector<uint16_t>{kParams, kData, kEnable}), adv_commands());
        const Bytes p = sent(kParams).at(0);
        ASSERT_GE(p.size(), 12u);
        EXPECT_EQ(0x13, p[1] | (p[2] << 8));  // legacy, connectable and scannable undirected
        // The interval is a three-byte little-endian count of 0.625 ms units, so 800 is 500 ms.
        // Minimum and maximum are equal.
        EXPECT_EQ(800, p[3] | (p[4] << 8) | (p[5] << 16));
        EXPECT_EQ(800, p[6] | (p[7] << 8) | (p[8] << 16));
        EXPECT_EQ(7, p[9]);   // all three channels
        EXPECT_EQ(0, p[10]);  // own static address
        // Type 0x08, the shortened name, is expected even though this name fits whole.
        EXPECT_EQ(name_element(0x08, "Zv Media"), last_data());
        EXPECT_EQ(std::vector<int>{1}, advertising());
        EXPECT_TRUE(applet_le_advertising_is_active());

        mark_here();
        control(COMPONENT_CONTROL_STOP, nullptr);
        EXPECT_EQ(std::vector<uint16_t>{kEnable}, adv_commands());  // disabled, never removed
        EXPECT_EQ((std::vector<int>{1, 0}), advertising());
        EXPECT_EQ(1u, stopped_events());
        EXPECT_FALSE(applet_le_advertising_is_active());
    });
}

TEST_F(LeAdvertisingTest, CallerDataScanResponseAndParametersAreUsed)
{
    run_host([this] {
        boot_adv();
        mark_here();
        // The caller's data brings its own flags structure, to show that the applet sends the
        // bytes as given.
        static const uint8_t kAdv[] = {2, 0x01, 0x06, 3, 0x19, 0x40, 0x02};
        static const uint8_t kRsp[] = {4, 0x09, 'Z', 'v', 'M'};
        gapm_le_adv_create_param_t prm = {};
        prm.prop = GAPM_ADV_PROP_UNDIR_CONN_MASK;
        prm.disc_mode = GAPM_ADV_MODE_GEN_DISC;
        // In units of 0.625 ms these are 100 ms and 200 ms; they differ so that a swap of minimum
        // and maximum would show.
        prm.prim_cfg.adv_intv_min = 160;
        prm.prim_cfg.adv_intv_max = 320;
        prm.prim_cfg.ch_map = 1;
        prm.prim_cfg.phy = 1;
        const applet_le_advertising_start_t start = {sizeof kAdv, sizeof kRsp, kAdv, kRsp, &prm, GAPM_STATIC_ADDR};
        control(COMPONENT_CONTROL_START, &start);
        EXPECT_EQ((std::vector<uint16_t>{kParams, kData, kScanRsp, kEnable}), adv_commands());
        const Bytes p = sent(kParams).at(0);
        EXPECT_EQ(160, p[3] | (p[4] << 8) | (p[5] << 16));
        EXPECT_EQ(320, p[6] | (p[7] << 8) | (p[8] << 16));
        // Bit 0 alone selects the first advertising channel, unlike the 7 of the default start.
        EXPECT_EQ(1, p[9]);
        // The kit's three flag bytes come first and the caller's seven follow unchanged, so flags
        // appear twice and the data is 10 bytes long.
        Bytes adv_data{2, 0x01, 0x06};
        adv_data.insert(adv_data.end(), kAdv, kAdv + sizeof kAdv);
        EXPECT_EQ(adv_data, last_data());
        // Nothing is put in front of the scan response; the flags go into the advertising data
        // only.
        EXPECT_EQ(Bytes(kRsp, kRsp + sizeof kRsp), last_data(kScanRsp));
        // The device name is default data, so supplying data must also keep the name from being
        // cut and reported.
        EXPECT_FALSE(printed_start(kId, "partial device name"));
    });
}

TEST_F(LeAdvertisingTest, LongNameIsCutTo26AsShortenedName)
{
    run_host([this] {
        const std::string name = "Zv Dual Mode Media Speaker 0042";  // 31 characters
        boot_adv(name.c_str());
        control(COMPONENT_CONTROL_START, nullptr);
        EXPECT_TRUE(printed(kId, "partial device name is added to adv data"));
        // Legacy advertising data holds 31 bytes: 3 for the flags, 2 for the name's length and
        // type, which leaves 26. The cut drops " 0042" and keeps "Zv Dual Mode Media Speaker".
        EXPECT_EQ(name_element(0x08, name.substr(0, 26)), last_data());
        EXPECT_EQ(std::vector<int>{1}, advertising());
    });
}

TEST_F(LeAdvertisingTest, ReconnectionActivityAimsAtThePeerAndIsDeletedWhenStopped)
{
    run_host([this] {
        boot_adv();
        // The discovery activity is left running, so that the reconnection has to work beside it.
        control(COMPONENT_CONTROL_START, nullptr);
        mark_here();
        // The address is stored low byte first, which is why the printed line shows it reversed,
        // starting with C6.
        const gap_bdaddr_t peer = {{0x11, 0x22, 0x33, 0x44, 0x55, 0xC6}, 1};
        control(COMPONENT_CONTROL_RESTART, &peer);
        EXPECT_TRUE(printed(kId, "Reconnection requested (C6:55:44:33:22:11 (Private))"));
        EXPECT_EQ((std::vector<uint16_t>{kParams, kData, kEnable}), adv_commands());
        const Bytes p = sent(kParams).at(0);
        ASSERT_GE(p.size(), 18u);
        EXPECT_EQ(1, p[0]);  // a second set beside the discovery one
        EXPECT_EQ(0x13, p[1] | (p[2] << 8));
        // Byte 11 is the peer address type and the six bytes after it the address, in the same
        // order as in the peer record.
        EXPECT_EQ(1, p[11]);
        EXPECT_EQ(Bytes(peer.addr, peer.addr + 6), Bytes(p.begin() + 12, p.begin() + 18));
        // The second 1 is the reconnection activity; no 0 lies between them because discovery did
        // not stop.
        EXPECT_EQ((std::vector<int>{1, 1}), advertising());

        mark_here();
        control(COMPONENT_CONTROL_STOP, nullptr);
        // One stop ends both activities, hence two disables. Only then is a set removed, as the
        // controller refuses to remove one that is still enabled.
        EXPECT_EQ((std::vector<uint16_t>{kEnable, kEnable, kRemove}), adv_commands());
        ASSERT_EQ(1u, sent(kRemove).size());
        EXPECT_EQ(Bytes{1}, sent(kRemove).at(0));  // only the reconnection set
        EXPECT_EQ((std::vector<int>{1, 1, 0, 0}), advertising());
        // One event per activity, not one per stop control.
        EXPECT_EQ(2u, stopped_events());
        EXPECT_FALSE(applet_le_advertising_is_active());
    });
}

TEST_F(LeAdvertisingTest, ConnectionEndsAdvertisingAndRestartRefreshesAndStartsIt)
{
    run_host([this] {
        boot_adv();
        control(COMPONENT_CONTROL_START, nullptr);
        // No stop control is given: the controller ends the set when the phone connects, and the
        // applet must report that just as it reports a requested stop.
        phone().connect();
        EXPECT_EQ((std::vector<int>{1, 0}), advertising());
        EXPECT_EQ(1u, stopped_events());
        EXPECT_FALSE(applet_le_advertising_is_active());
        phone().disconnect();
        mark_here();
        control(COMPONENT_CONTROL_RESTART, nullptr);
        // The activity survived the connection, so its parameters are not sent again. The data is,
        // which lets a restart pick up a changed name.
        EXPECT_EQ((std::vector<uint16_t>{kData, kEnable}), adv_commands());
        EXPECT_EQ(name_element(0x08, "Zv Media"), last_data());
        EXPECT_EQ((std::vector<int>{1, 0, 1}), advertising());
        EXPECT_TRUE(applet_le_advertising_is_active());
    });
}

TEST_F(LeAdvertisingTest, FailedDataStepIsNotFollowedAndTheNextRestartRecovers)
{
    run_host([this] {
        boot_adv();
        bool refuse = true;
        // Returning false lets the packet go on to the phone. Returning true swallows it, so the
        // handler must answer the command itself or the host would wait for a completion.
        tap.intercept = [this, &refuse](const Bytes& h4) {
            if (!refuse || h4.size() < 4 || h4[0] != 1 || (h4[1] | (h4[2] << 8)) != kData) {
                return false;
            }
            ctrl.command_complete(kData, {0x12});  // invalid parameters
            return true;
        };
        mark_here();
        control(COMPONENT_CONTROL_START, nullptr);
        // The refused data command is in the list because tap logs before it intercepts. No enable
        // may follow it.
        EXPECT_EQ((std::vector<uint16_t>{kParams, kData}), adv_commands());
        EXPECT_TRUE(advertising().empty());
        EXPECT_FALSE(applet_le_advertising_is_active());

        refuse = false;
        control(COMPONENT_CONTROL_RESTART, nullptr);
        // The mark has not moved, so the first two entries belong to the failed start. The restart
        // adds only data and enable, resuming at the step that failed.
        EXPECT_EQ((std::vector<uint16_t>{kParams, kData, kData, kEnable}), adv_commands());
        EXPECT_EQ(std::vector<int>{1}, advertising());
        EXPECT_TRUE(applet_le_advertising_is_active());
    });
}

TEST_F(LeAdvertisingTest, ControlsBeforeConfigureAndOtherTypesDoNothing)
{
    run_host([this] {
        boot();
        mark_here();
        // Called directly because the applet has not been configured in this test; run_for then
        // gives any wrongly sent command time to appear.
        adv->control(COMPONENT_CONTROL_START, nullptr);  // not configured yet
        run_for(3);
        EXPECT_FALSE(applet_le_advertising_is_active());
        // There is no event callback here, so this test judges by commands, outputs and the active
        // state.
        adv->configure(nullptr, nullptr);
        control(COMPONENT_CONTROL_CONNECT, nullptr);
        control(COMPONENT_CONTROL_STOP, nullptr);  // nothing started: the kit refuses, nothing reported
        // Covers the whole test, since the mark was set before the first control.
        EXPECT_TRUE(adv_commands().empty());
        EXPECT_TRUE(advertising().empty());
    });
}

}  // namespace
