// The kit's BR/EDR profiles on its real connection layer, in each BR/EDR
// image over the radio link to the controller model, with the
// scripted phones on a link that plays the peer's L2CAP signalling, ACL
// data and synchronous link: the A2DP source phone finds the sink in the
// SDP server and streams 5 s of SBC whose payloads all arrive once and in
// order, and on the same link AVRCP carries the phone's volume and our
// pause button that suspends the stream (dualmode_media_fw); the HFP gateway's call reaches audio in mSBC
// and in CVSD with SCO packets both ways at their pace (both images).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bt_fixture.h"
#include "bt_fixture_link.h"
#include "hfp_hf.h"
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "a2dp_sink.h"
#include "avrcp.h"
#include "sim/peers/a2dp_source_phone.h"
#endif
#include "sim/peers/hfp_gateway.h"
#include "sim/peers/sbc_tone.h"

namespace zv_test {
namespace {

using sim::peers::HfpGateway;
constexpr uint64_t kMs = 1000000;

class ProfilesOnBtTest : public BtLinkTest {
 protected:
  BtFixtureLink make_link() {
    return BtFixtureLink(ctrl, kHdl, [](uint32_t ms) { run_for(ms); }, [this] { return board.now(); });
  }
};

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
using sim::peers::A2dpSourcePhone;

std::vector<std::pair<uint16_t, Bytes>>* g_media = nullptr;
int g_closed = 0;
int g_suspended = 0;
std::vector<int> g_volumes;
bool g_avrcp_up = false;

const avrcp_cb_t kAvrcpCbs = {
    [](uint8_t) { g_avrcp_up = true; },
    [](uint8_t) { g_avrcp_up = false; },
    nullptr, nullptr,
    [](uint8_t, uint8_t v) { g_volumes.push_back(v); },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

const a2dp_sink_cb_t kSinkCbs = {
    [](uint8_t c, uint8_t, uint8_t) { a2dp_sink_send_delay_report(c, 2000); },
    nullptr, nullptr, nullptr, nullptr,
    [](uint8_t c, uint8_t) { a2dp_sink_stream_start_req_reply(c, A2DP_START_ACCEPT); },
    nullptr,
    [](uint8_t, uint8_t) { g_suspended++; },
    [](uint8_t, uint8_t) { g_closed++; },
    [](uint8_t, uint8_t, const a2dp_media_header_t* h, uint16_t len, const uint8_t* p) {
      g_media->push_back({h->seq_num, Bytes(p, p + len)});
    },
    nullptr,
};

TEST_F(ProfilesOnBtTest, A2dpSourcePhoneStreamsFiveSecondsEveryPayloadOnceInOrder) {
  std::vector<std::pair<uint16_t, Bytes>> media;
  g_media = &media;
  g_closed = 0;
  run_host([&] {
    link_up(nullptr);
    const a2dp_sink_cfg_t cfg = {"ZV A2DP Sink Service", "ZV A2DP Sink Provider Service"};
    ASSERT_EQ(a2dp_sink_add_profile(&cfg, 1, &kSinkCbs), GAP_ERR_NO_ERROR);
    const a2dp_sbc_capa_t capa = {A2DP_SBC_FREQ_44100, A2DP_SBC_MODE_JOINT, A2DP_SBC_BLOCKS_16, A2DP_SBC_SUBBANDS_8,
                                  A2DP_SBC_ALLOC_LOUDNESS, 2, 53};
    uint8_t seid = 0;
    ASSERT_EQ(a2dp_sink_add_sbc_stream_endpoint(&capa, &seid), GAP_ERR_NO_ERROR);
    const avrcp_cfg_t acfg = {0, 1, "ct", nullptr, "tg", nullptr};
    ASSERT_EQ(avrcp_add_profile(&acfg, 1, &kAvrcpCbs), GAP_ERR_NO_ERROR);
    BtFixtureLink link = make_link();
    sim::peers::SbcTone tone(sim::peers::SbcToneConfig{}, 440.0, 660.0, 0.5);
    A2dpSourcePhone phone(link, [&] { return tone.next(); });
    phone.connect();
    link.run_until(board.now() + 200 * kMs);
    EXPECT_EQ(phone.state(), A2dpSourcePhone::State::Streaming) << phone.failure();
    if (phone.state() != A2dpSourcePhone::State::Streaming) return;
    EXPECT_TRUE(phone.sdp_found_sink());
    EXPECT_EQ(phone.delay_reports(), std::vector<uint16_t>{2000});
    const uint64_t start = board.now();
    phone.stream_until(start + 5000 * kMs);
    link.run_until(start + 5100 * kMs);
    EXPECT_GE(phone.sent().size(), 344u);
    ASSERT_EQ(media.size(), phone.sent().size());
    for (size_t i = 0; i < media.size(); i++) {
      ASSERT_EQ(media[i].first, phone.sent()[i].seq) << i;
      ASSERT_EQ(media[i].second, phone.sent()[i].payload) << i;
    }
    EXPECT_TRUE(ctrl.faults().empty());
    // AVRCP on the same link: the phone's volume, our pause button.
    phone.connect_avrcp();
    link.run_until(board.now() + 20 * kMs);
    EXPECT_TRUE(g_avrcp_up);
    phone.send_volume(64);
    EXPECT_EQ(avrcp_press_button(0, AVRCP_OP_PAUSE), GAP_ERR_NO_ERROR);
    link.run_until(board.now() + 100 * kMs);
    EXPECT_EQ(avrcp_release_button(0), GAP_ERR_NO_ERROR);
    link.run_until(board.now() + 20 * kMs);
    EXPECT_EQ(g_volumes, std::vector<int>{64});
    EXPECT_EQ(phone.buttons(), std::vector<uint8_t>{AVRCP_OP_PAUSE});
    EXPECT_EQ(g_suspended, 1);
    EXPECT_EQ(phone.state(), A2dpSourcePhone::State::Open);
    phone.close();
    link.run_until(board.now() + 50 * kMs);
    EXPECT_EQ(g_closed, 1);
  });
  g_media = nullptr;
}
#endif

struct Hf {
  std::vector<std::string> log;
  size_t in = 0;
};
Hf* g_hf = nullptr;

const hfp_hf_cb_t kHfCbs = {
    [](uint8_t c, uint8_t info, uint8_t v) {
      g_hf->log.push_back(std::to_string(info) + "=" + std::to_string(v));
      if (info == HFP_HF_INFO_RING) {
        hfp_hf_answer_call(c);
      } else if (info == HFP_HF_INFO_AUDIO && v != 0) {
        hfp_hf_send_audio_packet_req(c);
      }
    },
    nullptr, nullptr, nullptr,
    [](uint8_t, uint16_t, const uint8_t*) { g_hf->in++; },
    [](uint8_t c, uint8_t* p, uint16_t* size) {
      memset(p, 0x33, *size);
      hfp_hf_send_audio_packet_req(c);
      return true;
    },
    nullptr,
};

class HfpOnBtTest : public ProfilesOnBtTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HfpOnBtTest, GatewaysCallReachesAudioAndScoFlowsBothWays) {
  const bool msbc = GetParam();
  Hf hf;
  g_hf = &hf;
  run_host([&] {
    link_up(nullptr);
    const hfp_hf_cfg_t cfg = {0x100003FF, "ZV HFP Hands Free Unit", 2, {HFP_HF_CODEC_CVSD, HFP_HF_CODEC_MSBC, 0}, true};
    ASSERT_EQ(hfp_hf_add_profile(&cfg, 1, &kHfCbs), GAP_ERR_NO_ERROR);
    BtFixtureLink link = make_link();
    HfpGateway::Options opt;
    opt.prefer_msbc = msbc;
    HfpGateway ag(link, opt);
    ag.connect();
    link.run_until(board.now() + 200 * kMs);
    ASSERT_TRUE(ag.slc());
    ag.ring("+15551234");
    link.run_until(board.now() + 100 * kMs);
    ASSERT_TRUE(ag.audio());
    EXPECT_EQ(ag.codec(), msbc ? 2 : 1);
    const uint64_t start = board.now();
    const size_t sent_before = ag.sco_sent();
    ag.audio_until(start + 1000 * kMs);
    link.run_until(start + 1050 * kMs);
    const size_t sent = ag.sco_sent() - sent_before;
    EXPECT_GE(sent, 130u);
    EXPECT_LE(sent, 135u);
    EXPECT_EQ(hf.in, ag.sco_sent());
    // The unit's packets: one for each of the gateway's, at its pace.
    EXPECT_GE(ag.sco_in().size() + 2, ag.sco_sent());
    EXPECT_LE(ag.sco_in().size(), ag.sco_sent());
    ag.hang_up();
    link.run_until(board.now() + 50 * kMs);
    EXPECT_FALSE(ag.audio());
    const std::string audio = std::string("8=") + (msbc ? "2" : "1");
    for (const std::string s : {"7=1", "9=1", "1=1", audio.c_str(), "8=0", "1=0"}) {
      EXPECT_EQ(std::count(hf.log.begin(), hf.log.end(), s), 1) << s;
    }
    EXPECT_TRUE(ctrl.faults().empty());
  });
  g_hf = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Codecs, HfpOnBtTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "mSBC" : "CVSD"; });

}  // namespace
}  // namespace zv_test
