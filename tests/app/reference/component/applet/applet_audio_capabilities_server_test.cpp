// The audio capabilities server applet: what cis_acceptor_fw publishes, the
// available contexts it sets, a new configuration replacing the records,
// and a paired client's notification configuration kept and restored at its
// reconnection (an unpaired client's is not).
#include <gtest/gtest.h>

#include "applet_audio_capabilities_server.h"
#include "applet_fixture.h"
#include "bap_capa_srv.h"
#include "ke_mem.h"
#include "utils.h"

namespace {

using zv_test::AppletTest;
using zv_test::rec;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = 273;
constexpr uint16_t kUuidSinkPac = 0x2BC9;
constexpr uint16_t kUuidAvaContexts = 0x2BCD;

class CapabilitiesTest : public AppletTest {
 protected:
    // Gives the whole ATT response, not just the value: byte 0 is the opcode, 0x0B for a
    // successful read. The handle goes out low byte first, so 0x0123 is sent as 23 01. Only the
    // first handle of the UUID is read, and the result is empty when discovery has found none.
    Bytes read(uint16_t uuid)
    {
        const auto h = phone().value_handles(uuid);
        if (h.empty()) {
            return {};
        }
        return phone().att_request({0x0A, (uint8_t)h[0], (uint8_t)(h[0] >> 8)});
    }
    // A notification is its opcode, the handle low byte first, then the value, so bytes 1 and 2
    // are compared and anything shorter than 3 bytes is passed over. The phone's list keeps
    // growing, so tests compare a count taken before with one taken after.
    size_t notifications_of(uint16_t uuid)
    {
        const auto h = phone().value_handles(uuid);
        size_t n = 0;
        for (const Bytes& b : phone().notifications()) {
            n += !h.empty() && b.size() >= 3 && (uint16_t)(b[1] | (b[2] << 8)) == h[0] ? 1 : 0;
        }
        return n;
    }
    void set_available(uint16_t sink, uint16_t src)
    {
        // The structure takes the source contexts first, the reverse of this method's parameters.
        // Both are 16-bit values, so swapping them would compile without a word.
        const component_control_set_context_t c = {src, sink};
        applet_audio_capabilities_server_mediator_intf.control(COMPONENT_CONTROL_SET, &c);
        // Gives the host time to bring a resulting notification to the phone before the caller
        // counts.
        run_for(3);
    }
};

TEST_F(CapabilitiesTest, PublishesOneSinkPacOfTwoLc3RecordsAtFrontCentre)
{
    run_host([this] {
        boot();
        EXPECT_EQ(2, bap_capa_srv_get_nb_records(0));
        // Both start at a value that is not expected back, so an output the call leaves untouched
        // fails the check.
        uint16_t sink = 0xFFFF, src = 0xFFFF;
        bap_capa_srv_get_context(BAP_CAPA_CONTEXT_TYPE_SUPP, GAP_INVALID_CONIDX, &sink, &src);
        EXPECT_EQ(BAP_CONTEXT_TYPE_UNSPECIFIED_BIT, sink);
        EXPECT_EQ(0, src);

        phone().connect();
        ASSERT_TRUE(phone().pair());  // the values are read encrypted
        ASSERT_TRUE(phone().discover());
        EXPECT_EQ(1u, phone().value_handles(kUuidSinkPac).size());
        EXPECT_TRUE(phone().value_handles(0x2BCB).empty());  // no source PAC
        // After the opcode come the four bytes of the location mask, low byte first: 0x00000004,
        // the front centre bit.
        EXPECT_EQ((Bytes{0x0B, 0x04, 0, 0, 0}), read(0x2BCA));  // sink location: front centre
        const Bytes pac = read(kUuidSinkPac);
        ASSERT_GE(pac.size(), 3u);
        EXPECT_EQ(0x0B, pac[0]);
        EXPECT_EQ(2, pac[1]);  // two records
        // Bytes 2 to 6 are the first record's codec id: coding format 6, which is LC3, then a
        // company id and a vendor codec id of zero.
        EXPECT_EQ((Bytes{0x06, 0, 0, 0, 0}), Bytes(pac.begin() + 2, pac.begin() + 7));
        // Sampling 16 kHz (0x0004) then 24 kHz (0x0010); 40 and 60 octets.
        const auto has = [&](const Bytes& ltv) { return std::search(pac.begin(), pac.end(), ltv.begin(), ltv.end()) != pac.end(); };
        // The leading length counts the type and the value but not itself: 3 is one type byte and
        // a 16-bit mask, 5 is one type byte and two 16-bit limits. Equal limits, such as 40 and
        // 40, allow a single frame length. The search looks through the whole value, so it does
        // not tie an entry to one of the two records.
        EXPECT_TRUE(has({3, 0x01, 0x04, 0x00}));
        EXPECT_TRUE(has({3, 0x01, 0x10, 0x00}));
        EXPECT_TRUE(has({5, 0x04, 40, 0, 40, 0}));
        EXPECT_TRUE(has({5, 0x04, 60, 0, 60, 0}));
    });
}

TEST_F(CapabilitiesTest, SetMakesContextsAvailableToEveryConnection)
{
    run_host([this] {
        boot();
        set_available(BAP_CONTEXT_TYPE_UNSPECIFIED_BIT, 0);
        uint16_t sink = 0, src = 0xFFFF;
        bap_capa_srv_get_context(BAP_CAPA_CONTEXT_TYPE_AVA, GAP_INVALID_CONIDX, &sink, &src);
        EXPECT_EQ(BAP_CONTEXT_TYPE_UNSPECIFIED_BIT, sink);
        EXPECT_EQ(0, src);
    });
}

TEST_F(CapabilitiesTest, ConfigureReplacesTheRecords)
{
    run_host([this] {
        boot();
        // No location is given here, so no record is built, and the two made at boot must go.
        const applet_audio_capabilities_server_cfg_t none = {0, 0, 0, 0, 1, 1};
        applet_audio_capabilities_server_mediator_intf.control(COMPONENT_CONTROL_CONFIGURE, &none);
        EXPECT_EQ(0, bap_capa_srv_get_nb_records(0));
        const applet_audio_capabilities_server_cfg_t back = {GAF_LOC_FRONT_CENTER_BIT, 0, 0, 0, 2, 1};
        // Taken while there are no records, so the growth measured from here is what the records
        // need.
        const uint32_t heap = ke_mem_used(KE_MEM_PROFILE);
        applet_audio_capabilities_server_mediator_intf.control(COMPONENT_CONTROL_CONFIGURE, &back);
        EXPECT_EQ(2, bap_capa_srv_get_nb_records(0));
        applet_audio_capabilities_server_mediator_intf.control(COMPONENT_CONTROL_CONFIGURE, &back);
        EXPECT_EQ(2, bap_capa_srv_get_nb_records(0));
        // Each configuration frees the records of the one before.
        const uint32_t per_build = ke_mem_used(KE_MEM_PROFILE) - heap;
        applet_audio_capabilities_server_mediator_intf.control(COMPONENT_CONTROL_CONFIGURE, &back);
        EXPECT_EQ(heap + per_build, ke_mem_used(KE_MEM_PROFILE));
    });
}

TEST_F(CapabilitiesTest, PairedClientsNotificationConfigurationIsRestoredAtReconnection)
{
    run_host([this] {
        boot();
        bond_client_and_leave();
        // Only the start of the line is matched, since the bit field printed after it depends on
        // which notifications the client enabled.
        EXPECT_TRUE(printed_start(kId, "PACS Bond Data updated (conidx = 0, cli_cfg_bf = 0x"));

        phone().connect();  // the LE connection applet marks it paired, CONNECTED is forwarded
        ASSERT_TRUE(utils_is_paired(0));
        // Nothing is enabled on this new link, so the one extra notification can only come from
        // the restored configuration.
        const size_t before = notifications_of(kUuidAvaContexts);
        set_available(BAP_CONTEXT_TYPE_UNSPECIFIED_BIT, 0);
        EXPECT_EQ(before + 1, notifications_of(kUuidAvaContexts));
    });
}

TEST_F(CapabilitiesTest, UnpairedClientsConfigurationIsNotKept)
{
    run_host([this] {
        boot();
        phone().connect();
        ASSERT_TRUE(phone().discover());
        phone().enable_notifications();
        // The client leaves without having paired. Its notifications were enabled on the first
        // link only, and the second must begin without them.
        phone().disconnect();
        phone().connect();
        const size_t before = notifications_of(kUuidAvaContexts);
        set_available(BAP_CONTEXT_TYPE_UNSPECIFIED_BIT, 0);
        EXPECT_EQ(before, notifications_of(kUuidAvaContexts));
    });
}

}  // namespace
