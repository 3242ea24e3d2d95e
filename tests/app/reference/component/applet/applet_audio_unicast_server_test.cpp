// The audio unicast server applet through the phone's ASE operations: the
// whole flow from codec configuration to idle with what the audio output and
// data path providers are told at each step, the QoS preferences per target
// latency, the frame length the QoS configuration sets, a repeated codec
// configuration, requests the host stack refuses before they reach the
// applet, a configuration the applet has no room for, the release of other
// connections' streams and the clients' bond data.
#include <gtest/gtest.h>

#include "applet_audio_unicast_server.h"
#include "applet_fixture.h"
#include "bap_uc_srv.h"
#include "data_path_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "utils.h"

namespace {

using zv_test::AppletTest;
using zv_test::rec;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = 305;
constexpr uint16_t kUuidSinkAse = 0x2BC4;

class UnicastServerTest : public AppletTest {
 protected:
    // Connected, paired (the control point is written encrypted), services
    // found and every notification enabled.
    void ready(const applet_audio_unicast_server_cfg_t* cfg = nullptr)
    {
        boot(nullptr, cfg);
        phone().connect();
        ASSERT_TRUE(phone().pair());
        ASSERT_TRUE(phone().discover());
        phone().enable_notifications();
        rec = zv_test::Recorded{};
    }
    // The sink ASE configured, enabled and streaming on its CIS.
    void stream_sink_ase()
    {
        phone().configure_codec(1);
        phone().configure_qos(1);
        phone().enable(1);
        phone().create_cis();
    }
    // The last notified value of the sink ASE.
    Bytes ase_value()
    {
        const auto h = phone().value_handles(kUuidSinkAse);
        const auto& n = phone().notifications();
        for (auto it = n.rbegin(); !h.empty() && it != n.rend(); ++it) {
            if (it->size() > 3 && (uint16_t)((*it)[1] | ((*it)[2] << 8)) == h[0]) {
                return Bytes(it->begin() + 3, it->end());
            }
        }
        return {};
    }
    static std::vector<uint16_t> audio_types()
    {
        std::vector<uint16_t> v;
        for (const auto& a : rec.audio) {
            v.push_back(a.type);
        }
        return v;
    }
};

TEST_F(UnicastServerTest, AseFlowTellsTheAudioSideAndTheDataPathInOrder)
{
    run_host([this] {
        ready();
        const uint32_t heap = ke_mem_used(KE_MEM_PROFILE);
        EXPECT_EQ((Bytes{0x01, 1, 1, 0, 0}), phone().configure_codec(1));
        EXPECT_EQ((Bytes{0x02, 1, 1, 0, 0}), phone().configure_qos(1));
        EXPECT_EQ((Bytes{0x03, 1, 1, 0, 0}), phone().enable(1));
        phone().create_cis();
        ASSERT_EQ(BAP_UC_ASE_STATE_STREAMING, phone().ase_state(1).value_or(0xFF));

        const std::vector<std::string> expected = {
            "Configure Codec requested (ASE instance 0 ASE lid 255 conidx)",
            "    Codec ID = 06:00:00:00:00",
            "    Freq = 16kHz, Duration = 10ms, Length = 40, Location = 0x0004, Channels = 1",
            "ASE 0 - Codec Configured (conidx = 0)",
            "Configure QoS requested (ASE 0)",
            "ASE 0 - QoS Configured (conidx = 0)",
            "Enable requested (ASE 0)",
            "ASE 0 - Enabling (conidx = 0)",
            "CIS 0 - conhdl = 0x0060 / cig_id = 1 / cis_id = 1 (conidx = 0)",
            "Start data path requested (ASE 0)",
            "ASE 0 - Streaming (conidx = 0)",
        };
        EXPECT_EQ(expected, lines(kId));
        ASSERT_EQ((std::vector<uint16_t>{OUTPUT_TYPE_AUDIO_CONFIG, OUTPUT_TYPE_AUDIO_QOS}), audio_types());
        EXPECT_EQ((uint32_t)OUTPUT_AUDIO_DIR_OUTPUT, rec.audio[0].dir);
        ASSERT_TRUE(rec.audio[0].has_cfg);
        EXPECT_EQ(40, rec.audio[0].cfg.frame_octet);
        EXPECT_EQ(BAP_SAMPLING_FREQ_16000HZ, rec.audio[0].cfg.sampling_freq);
        EXPECT_EQ(20000u, rec.audio[1].pres_delay_us);
        EXPECT_EQ(10000u, rec.audio[1].sdu_intv_us);
        ASSERT_EQ(1u, rec.dp.size());
        EXPECT_TRUE(rec.dp[0].out);
        EXPECT_EQ(DATA_PATH_CONTROL_OUT_START, rec.dp[0].type);
        EXPECT_EQ(0x0060, rec.dp[0].conhdl);
        EXPECT_EQ(40, rec.dp[0].frame_octet);

        rec = zv_test::Recorded{};
        EXPECT_EQ((Bytes{0x05, 1, 1, 0, 0}), phone().disable(1));
        EXPECT_EQ((Bytes{0x08, 1, 1, 0, 0}), phone().release(1));
        phone().disconnect_cis();
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, phone().ase_state(1).value_or(0xFF));
        EXPECT_TRUE(printed(kId, "Stop data path requested (ASE 0)"));
        EXPECT_TRUE(printed(kId, "Release requested (ASE 0)"));
        EXPECT_TRUE(printed(kId, "ASE 0 - Idle (conidx = 0)"));
        ASSERT_FALSE(rec.dp.empty());
        EXPECT_EQ(DATA_PATH_CONTROL_STOP, rec.dp[0].type);
        ASSERT_FALSE(rec.audio.empty());
        EXPECT_EQ(OUTPUT_TYPE_AUDIO_CONFIG_DELETE, rec.audio.back().type);
        EXPECT_EQ((uint32_t)OUTPUT_AUDIO_DIR_OUTPUT, rec.audio.back().dir);
        // The codec copy and the metadata went back.
        EXPECT_EQ(heap, ke_mem_used(KE_MEM_PROFILE));
    });
}

// A sink and a source ASE on one bidirectional CIS: the source ASE takes
// the table's entry after every sink ASE, its configuration goes to the
// audio side as input, and the received audio's path stays with the sink
// ASE. (The kit's ISO layer has output paths only: it asks for no data path
// of a source ASE.)
TEST_F(UnicastServerTest, SourceAseFollowsTheSinkAsesInTheTable)
{
    run_host([this] {
        static const applet_audio_unicast_server_cfg_t cfg = {1, 1, 1};
        ready(&cfg);
        applet_audio_unicast_server_mediator_intf.bind(COMPONENT_TYPE_DATA_PATH_IN_PROVIDER, &zv_test::kDpIn);
        for (uint8_t ase : {1, 2}) {
            EXPECT_EQ((Bytes{0x01, 1, ase, 0, 0}), phone().configure_codec(ase));
            EXPECT_EQ((Bytes{0x02, 1, ase, 0, 0}), phone().configure_qos(ase));
            EXPECT_EQ((Bytes{0x03, 1, ase, 0, 0}), phone().enable(ase));
        }
        phone().create_cis();
        EXPECT_TRUE(printed(kId, "Configure Codec requested (ASE instance 1 ASE lid 255 conidx)"));
        EXPECT_TRUE(printed(kId, "ASE 1 - Codec Configured (conidx = 0)"));
        std::vector<uint32_t> dirs;
        for (const auto& a : rec.audio) {
            if (a.type == OUTPUT_TYPE_AUDIO_CONFIG) {
                dirs.push_back(a.dir);
            }
        }
        EXPECT_EQ((std::vector<uint32_t>{OUTPUT_AUDIO_DIR_OUTPUT, OUTPUT_AUDIO_DIR_INPUT}), dirs);
        ASSERT_EQ(1u, rec.dp.size());
        EXPECT_TRUE(rec.dp[0].out);
        EXPECT_EQ(DATA_PATH_CONTROL_OUT_START, rec.dp[0].type);
        EXPECT_TRUE(printed(kId, "Start data path requested (ASE 0)"));
    });
}

struct LatencyCase {
    uint8_t target;
    uint8_t retx;
};
class UnicastLatencyTest : public UnicastServerTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(UnicastLatencyTest, QosPreferencesFollowTheTargetLatency)
{
    const LatencyCase c = GetParam();
    run_host([this, c] {
        ready();
        phone().config().target_latency = c.target;
        EXPECT_EQ((Bytes{0x01, 1, 1, 0, 0}), phone().configure_codec(1));
        const Bytes v = ase_value();
        // ASE id, state, framing, PHYs, retransmissions, max latency, presentation delays.
        ASSERT_GE(v.size(), 20u);
        EXPECT_EQ(BAP_UC_ASE_STATE_CODEC_CONFIGURED, v[1]);
        EXPECT_EQ(0, v[2]);
        EXPECT_EQ(3, v[3]);
        EXPECT_EQ(c.retx, v[4]);
        EXPECT_EQ((Bytes{30, 0, 0x4C, 0x1D, 0, 0x40, 0x9C, 0, 0x4C, 0x1D, 0, 0x40, 0x9C, 0}), Bytes(v.begin() + 5, v.begin() + 19));
    });
}

INSTANTIATE_TEST_SUITE_P(Targets, UnicastLatencyTest,
                         ::testing::Values(LatencyCase{1, 5}, LatencyCase{2, 13}, LatencyCase{3, 13}),
                         [](const auto& info) { return "Target" + std::to_string(info.param.target); });

TEST_F(UnicastServerTest, MetadataUpdateReplacesTheEnabledMetadata)
{
    run_host([this] {
        ready();
        stream_sink_ase();
        const uint32_t heap = ke_mem_used(KE_MEM_PROFILE);
        // Update Metadata of ASE 1: streaming context conversational.
        EXPECT_EQ((Bytes{0x07, 1, 1, 0, 0}), phone().write_cp({0x07, 1, 1, 4, 3, 0x02, 0x02, 0x00}));
        EXPECT_TRUE(printed(kId, "Update metadata requested (ASE 0)"));
        EXPECT_EQ(heap, ke_mem_used(KE_MEM_PROFILE));
        EXPECT_EQ(BAP_UC_ASE_STATE_STREAMING, phone().ase_state(1).value_or(0xFF));
    });
}

TEST_F(UnicastServerTest, QosMaxSduBecomesTheFrameLengthOfTheDataPath)
{
    run_host([this] {
        ready();
        phone().configure_codec(1);
        phone().config().octets = 100;
        phone().configure_qos(1);
        phone().enable(1);
        phone().create_cis();
        ASSERT_EQ(1u, rec.dp.size());
        EXPECT_EQ(100, rec.dp[0].frame_octet);
    });
}

TEST_F(UnicastServerTest, SecondCodecConfigurationReplacesTheFirst)
{
    run_host([this] {
        ready();
        phone().configure_codec(1);
        const uint32_t heap = ke_mem_used(KE_MEM_PROFILE);
        phone().config().sampling_freq = BAP_SAMPLING_FREQ_24000HZ;
        phone().config().octets = 60;
        EXPECT_EQ((Bytes{0x01, 1, 1, 0, 0}), phone().configure_codec(1));
        EXPECT_EQ(heap, ke_mem_used(KE_MEM_PROFILE));
        ASSERT_EQ(2u, rec.audio.size());
        EXPECT_EQ(OUTPUT_TYPE_AUDIO_CONFIG, rec.audio[1].type);
        EXPECT_EQ(60, rec.audio[1].cfg.frame_octet);
        EXPECT_TRUE(printed(kId, "Configure Codec requested (ASE instance 0 ASE lid 0 conidx)"));
        EXPECT_TRUE(printed(kId, "    Freq = 24kHz, Duration = 10ms, Length = 60, Location = 0x0004, Channels = 1"));
    });
}

TEST_F(UnicastServerTest, RequestsTheHostStackRefusesNeverReachTheApplet)
{
    run_host([this] {
        ready();
        // Enable and QoS before any codec configuration: invalid transition.
        EXPECT_EQ((Bytes{0x03, 1, 1, 0x04, 0}), phone().enable(1));
        EXPECT_EQ((Bytes{0x02, 1, 1, 0x04, 0}), phone().configure_qos(1));
        // An ASE id the server does not have.
        EXPECT_EQ((Bytes{0x01, 1, 2, 0x03, 0}), phone().configure_codec(2));
        EXPECT_TRUE(lines(kId).empty());
        EXPECT_TRUE(rec.audio.empty());
    });
}

TEST_F(UnicastServerTest, CodecConfigurationWithoutRoomIsRefusedAndChangesNothing)
{
    run_host([this] {
        ready();
        // Take the whole profile heap.
        std::vector<void*> held;
        for (void* p; (p = ke_malloc_user(8, KE_MEM_PROFILE)) != nullptr;) {
            held.push_back(p);
        }
        EXPECT_EQ((Bytes{0x01, 1, 1, BAP_UC_CP_RSP_CODE_INSUFFICIENT_RESOURCES, 0}), phone().configure_codec(1));
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, phone().ase_state(1).value_or(BAP_UC_ASE_STATE_IDLE));
        EXPECT_TRUE(rec.audio.empty());
        for (void* p : held) {
            ke_free(p);
        }
        EXPECT_EQ((Bytes{0x01, 1, 1, 0, 0}), phone().configure_codec(1));
        EXPECT_EQ(1u, rec.audio.size());
    });
}

TEST_F(UnicastServerTest, ReleaseControlEndsOnlyOtherConnectionsStreams)
{
    run_host([this] {
        ready();
        stream_sink_ase();
        ASSERT_EQ(BAP_UC_ASE_STATE_STREAMING, phone().ase_state(1).value_or(0xFF));
        const uint8_t same = 0;
        applet_audio_unicast_server_mediator_intf.control(COMPONENT_CONTROL_RELEASE, &same);
        run_for(3);
        EXPECT_EQ(BAP_UC_ASE_STATE_STREAMING, phone().ase_state(1).value_or(0xFF));
        const uint8_t other = 1;
        applet_audio_unicast_server_mediator_intf.control(COMPONENT_CONTROL_RELEASE, &other);
        run_for(3);
        EXPECT_NE(BAP_UC_ASE_STATE_STREAMING, phone().ase_state(1).value_or(0xFF));
        EXPECT_TRUE(printed(kId, "ASE 0 - Releasing (conidx = 0)"));
    });
}

TEST_F(UnicastServerTest, PairedClientsNotificationConfigurationIsRestoredAtReconnection)
{
    run_host([this] {
        boot();
        bond_client_and_leave();
        EXPECT_TRUE(printed_start(kId, "ASCS Bond Data updated (conidx = 0, cli_cfg_bf = 0x"));

        phone().connect();
        ASSERT_TRUE(phone().pair());  // writes to the control point are encrypted
        // No CCC written on this link: the control point's notification
        // comes from the restored configuration.
        EXPECT_EQ((Bytes{0x01, 1, 1, 0, 0}), phone().configure_codec(1));
    });
}

}  // namespace
