// The GAF advertising applet against the controller model: the general
// announcement with the complete name, the solicitation asked for by the
// start record or by a restart naming a paired peer, the stop and a
// connection reported as stopped, and a name cut to what the data holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "applet_fixture.h"
#include "applet_gaf_advertising.h"
#include "gap.h"
#include "output_prov.h"
#include "utils.h"

namespace {

using zv_test::AppletTest;
using zv_test::rec;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = 337;
constexpr uint16_t kData = 0x2037;
constexpr uint16_t kEnable = 0x2039;
// The solicitation element for the audio stream control service.
const Bytes kSolicit = {3, 0x14, 0x4E, 0x18};

const component_mediator_intf_t* const gaf = &applet_gaf_advertising_mediator_intf;

class GafAdvertisingTest : public AppletTest {
 protected:
    void boot_gaf(const char* name = "Zv Earbud")
    {
        boot();
        utils_set_device_name(name);
        gaf->configure(nullptr, nullptr);
        gaf->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &zv_test::kOutput);
        mark();
    }
    void control(uint16_t type, const void* p)
    {
        gaf->control(type, p);
        run_for(3);
    }
    // The AD structures of the last advertising data command.
    Bytes last_data() const
    {
        const auto v = sent(kData);
        return v.empty() || v.back().size() < 4 ? Bytes{} : Bytes(v.back().begin() + 4, v.back().end());
    }
    bool solicits() const
    {
        const Bytes d = last_data();
        return std::search(d.begin(), d.end(), kSolicit.begin(), kSolicit.end()) != d.end();
    }
    static std::vector<int> advertising()
    {
        std::vector<int> v;
        for (const auto& o : rec.outputs) {
            if (o.component_id == kId && o.type == OUTPUT_TYPE_ADVERTISING) {
                v.push_back(o.conidx);
            }
        }
        return v;
    }
};

Bytes complete_name(const std::string& name)
{
    Bytes b{(uint8_t)(name.size() + 1), 0x09};
    for (char c : name) {  // byte by byte: the range insert trips a false -Warray-bounds at -O2
        b.push_back(static_cast<uint8_t>(c));
    }
    return b;
}

bool ends_with(const Bytes& d, const Bytes& tail)
{
    return d.size() >= tail.size() && std::equal(tail.begin(), tail.end(), d.end() - (long)tail.size());
}

TEST_F(GafAdvertisingTest, StartAnnouncesWithTheCompleteNameAndReportsOnceStarted)
{
    run_host([this] {
        boot_gaf();
        control(COMPONENT_CONTROL_START, nullptr);
        ASSERT_EQ(1u, sent(kEnable).size());
        const Bytes d = last_data();
        ASSERT_GE(d.size(), 8u);
        // After the kit's flags: the general announcement.
        EXPECT_EQ((Bytes{0x16, 0x4E, 0x18, 0x00}), Bytes(d.begin() + 4, d.begin() + 8));
        EXPECT_TRUE(ends_with(d, complete_name("Zv Earbud")));
        EXPECT_FALSE(solicits());
        EXPECT_EQ(std::vector<int>{1}, advertising());
        EXPECT_TRUE(rec.events.empty());
    });
}

TEST_F(GafAdvertisingTest, SolicitationFromTheStartRecordOrARestartNamingAPeer)
{
    run_host([this] {
        boot_gaf();
        const applet_gaf_advertising_start_t no = {false};
        const applet_gaf_advertising_start_t yes = {true};
        const gap_bdaddr_t peer = {{0x00, 0x22, 0x33, 0x44, 0x55, 0x66}, 0};  // first byte 0 all the same
        const struct {
            uint16_t type;
            const void* p;
            bool solicit;
        } cases[] = {
            {COMPONENT_CONTROL_START, &no, false},
            {COMPONENT_CONTROL_START, &yes, true},
            {COMPONENT_CONTROL_RESTART, nullptr, false},
            {COMPONENT_CONTROL_RESTART, &peer, true},
        };
        for (const auto& c : cases) {
            mark();
            control(c.type, c.p);
            EXPECT_EQ(c.solicit, solicits()) << c.type;
            EXPECT_TRUE(ends_with(last_data(), complete_name("Zv Earbud"))) << c.type;
        }
        // A start while the set runs restarts it with the new data.
        EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), advertising());
    });
}

TEST_F(GafAdvertisingTest, StopAndAConnectionReportStopped)
{
    run_host([this] {
        boot_gaf();
        control(COMPONENT_CONTROL_START, nullptr);
        control(COMPONENT_CONTROL_STOP, nullptr);
        EXPECT_EQ((std::vector<int>{1, 0}), advertising());
        control(COMPONENT_CONTROL_START, nullptr);
        phone().connect();
        EXPECT_EQ((std::vector<int>{1, 0, 1, 0}), advertising());
        control(COMPONENT_CONTROL_CONNECT, nullptr);  // not one of its controls
        EXPECT_EQ(4u, advertising().size());
    });
}

TEST_F(GafAdvertisingTest, NameLongerThan14IsCut)
{
    run_host([this] {
        boot_gaf("Zv Earbud Left Side");
        control(COMPONENT_CONTROL_START, nullptr);
        EXPECT_TRUE(printed(kId, "partial device name is added to adv data"));
        EXPECT_TRUE(ends_with(last_data(), complete_name("Zv Earbud Left")));
        EXPECT_EQ(std::vector<int>{1}, advertising());
    });
}

}  // namespace
