// The kit's BR/EDR profiles of each BR/EDR image against the scripted phone
// on the radio core (sim/peers/br_phone.h), in front of the controller
// model through the H4 transport: the phone pages the device, pairs with
// Secure Simple Pairing and later comes back with the bonded key. The A2DP
// source reads the SDP records, configures, opens and starts SBC, streams
// 5 s at the real pace with every payload arriving once and in order,
// takes AVRCP volume, the device's pause and the phone's play, resumes
// (dualmode_media_fw); the HFP gateway reads the hands-free record, sets the
// speaker volume, and its call reaches audio in CVSD and in mSBC with SCO
// packets both ways at the link's pace (both images). A link lost in the
// middle of each ends the profiles once; the phone comes back bonded.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gapc_bt.h"
#include "gapm.h"
#include "gapm_bt.h"
#include "hfp_hf.h"
#include "host_fixture.h"
#include "sim/peers/br_phone.h"
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "a2dp_sink.h"
#include "avrcp.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using sim::peers::A2dpSourcePhone;
using sim::peers::BrPhone;
using zv_test::HostStackTest;
constexpr uint64_t kMs = 1000000;

std::vector<std::string> g_log;
gap_sec_key_t g_key;  // the bond's link key, as a bond data provider keeps it
bool g_key_known;

size_t count(const std::string& line) { return static_cast<size_t>(std::count(g_log.begin(), g_log.end(), line)); }

void con_req(uint8_t conidx, uint32_t, uint8_t, bool, const gap_bdaddr_t*) {
  (void)gapc_bt_connection_cfm(conidx, 0, nullptr);
}
void info_req(uint8_t conidx, uint32_t, uint8_t what) {
  if (what == 9) {
    (void)gapc_bt_pairing_provide_iocap(conidx, true, 3, 4, 3, 3, nullptr, nullptr);
  }
}
void numeric(uint8_t conidx, uint32_t, uint32_t) { (void)gapc_pairing_numeric_compare_rsp(conidx, true); }
void key_received(uint8_t, uint32_t, const gapc_pairing_keys_t* k) {
  g_key = k->link_key;
  g_key_known = true;
}
void succeed(uint8_t, uint32_t, uint8_t, bool, uint8_t) { g_log.push_back("paired"); }
void bt_encrypt_req(uint8_t conidx, uint32_t) { (void)gapc_bt_encrypt_req_reply(conidx, g_key_known, &g_key); }
void auth_info(uint8_t, uint32_t, uint8_t, bool enc, uint8_t) {
  if (enc) {
    g_log.push_back("encrypted");
  }
}
void disconnected(uint8_t, uint32_t, uint16_t) { g_log.push_back("disconnected"); }

const gapc_connection_req_cb_t kConReq = {nullptr, con_req, nullptr};
gapc_security_cb_t make_sec() {
  gapc_security_cb_t s{};
  s.info_req = info_req;
  s.numeric_compare_req = numeric;
  s.key_received = key_received;
  s.pairing_succeed = succeed;
  s.bt_encrypt_req = bt_encrypt_req;
  s.auth_info = auth_info;
  return s;
}
const gapc_security_cb_t kSec = make_sec();
gapc_connection_info_cb_t make_info() {
  gapc_connection_info_cb_t i{};
  i.disconnected = disconnected;
  return i;
}
const gapc_connection_info_cb_t kInfo = make_info();
const gapm_callbacks_t kCbs = {&kConReq, &kSec, &kInfo, nullptr, nullptr, nullptr};

void actv_cmp(uint32_t, uint8_t, uint8_t, uint16_t) {}
const gapm_bt_page_scan_cb_actv_t kPage = {{actv_cmp, nullptr, nullptr}, nullptr};

class BrProfilesTest : public HostStackTest {
 protected:
  std::unique_ptr<BrPhone> phone;

  // Configured for BR/EDR with SSP, page scan on, the phone in front of the
  // controller model; the phone's frames reach the kit in 27-byte pieces.
  void boot(const BrPhone::Config& config = BrPhone::Config{}) {
    g_log.clear();
    g_key_known = false;
    ctrl.config().peer_acl_fragment = 27;
    phone = std::make_unique<BrPhone>(board, radio, ctrl, [] { run_for(5); }, nullptr, config);
    start();
    static gapm_config_t cfg{};
    cfg.role = GAP_ROLE_BT_CLASSIC;
    cfg.pairing_mode = GAPM_PAIRING_BT_SSP | GAPM_PAIRING_SEC_CON;
    static uint16_t st = 0xFFFF;
    st = 0xFFFF;
    ASSERT_EQ(gapm_configure(0, &cfg, &kCbs, [](uint32_t, uint16_t s) { st = s; }), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(run_until([] { return st == 0; }));
    uint8_t page = 0xFF;
    ASSERT_EQ(gapm_bt_create_page_scan(0, &kPage, &page), GAP_ERR_NO_ERROR);
    const gapm_bt_page_scan_param_t pp = {0, true, 0x0140, 0x0020, false};
    ASSERT_EQ(gapm_bt_start_page_scan(page, &pp), GAP_ERR_NO_ERROR);
    run_for(5);
  }
  void TearDown() override {
    if (phone) {
      EXPECT_TRUE(phone->link().faults().empty()) << phone->link().faults().front();
    }
    EXPECT_TRUE(ctrl.faults().empty()) << (ctrl.faults().empty() ? "" : ctrl.faults().front());
    phone.reset();
    HostStackTest::TearDown();
  }
};

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
std::vector<std::pair<uint16_t, Bytes>> g_media;

const avrcp_cb_t kAvrcpCbs = {
    [](uint8_t) { g_log.push_back("avrcp up"); },
    [](uint8_t) { g_log.push_back("avrcp down"); },
    [](uint8_t, uint8_t op) { g_log.push_back("pressed " + std::to_string(op)); },
    nullptr,
    [](uint8_t, uint8_t v) { g_log.push_back("volume " + std::to_string(v)); },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

const a2dp_sink_cb_t kSinkCbs = {
    [](uint8_t c, uint8_t, uint8_t) {
      g_log.push_back("opened");
      a2dp_sink_send_delay_report(c, 2000);
    },
    nullptr, nullptr, nullptr,
    [](uint8_t, uint8_t, uint8_t, const a2dp_codec_cfg_info_t* p, bool) {
      g_log.push_back("configured " + std::to_string(p->sbc.sampling_frequency) + " " +
                      std::to_string(p->sbc.max_bitpool));
    },
    [](uint8_t c, uint8_t) { a2dp_sink_stream_start_req_reply(c, A2DP_START_ACCEPT); },
    [](uint8_t, uint8_t) { g_log.push_back("started"); },
    [](uint8_t, uint8_t) { g_log.push_back("suspended"); },
    [](uint8_t, uint8_t) { g_log.push_back("closed"); },
    [](uint8_t, uint8_t, const a2dp_media_header_t* h, uint16_t len, const uint8_t* p) {
      g_media.push_back({h->seq_num, Bytes(p, p + len)});
    },
    nullptr,
};

// What arrived since from equals what the phone sent since sent_from: once each, in order.
void expect_all_arrived(const A2dpSourcePhone& a2dp, size_t sent_from, size_t from) {
  const auto& sent = a2dp.sent();
  ASSERT_EQ(g_media.size() - from, sent.size() - sent_from);
  for (size_t i = 0; i < sent.size() - sent_from; i++) {
    ASSERT_EQ(g_media[from + i].first, sent[sent_from + i].seq) << i;
    ASSERT_EQ(g_media[from + i].second, sent[sent_from + i].payload) << i;
  }
}

TEST_F(BrProfilesTest, A2dpSourceStreamsFiveSecondsEveryPayloadOnceInOrderAndEndsOnceWithTheLink) {
  g_media.clear();
  run_host([this] {
    boot();
    const a2dp_sink_cfg_t cfg = {"ZV A2DP Sink Service", "ZV A2DP Sink Provider Service"};
    ASSERT_EQ(a2dp_sink_add_profile(&cfg, 1, &kSinkCbs), GAP_ERR_NO_ERROR);
    const a2dp_sbc_capa_t capa = {A2DP_SBC_FREQ_44100 | A2DP_SBC_FREQ_48000, A2DP_SBC_MODE_JOINT | A2DP_SBC_MODE_STEREO,
                                  A2DP_SBC_BLOCKS_16, A2DP_SBC_SUBBANDS_8, A2DP_SBC_ALLOC_LOUDNESS, 2, 53};
    uint8_t seid = 0;
    ASSERT_EQ(a2dp_sink_add_sbc_stream_endpoint(&capa, &seid), GAP_ERR_NO_ERROR);
    const avrcp_cfg_t acfg = {0, 1, "ct", nullptr, "tg", nullptr};
    ASSERT_EQ(avrcp_add_profile(&acfg, 1, &kAvrcpCbs), GAP_ERR_NO_ERROR);

    ASSERT_TRUE(phone->connect());
    EXPECT_EQ(count("paired"), 1u);
    phone->a2dp().connect();
    ASSERT_TRUE(run_until([this] { return phone->a2dp().state() == A2dpSourcePhone::State::Streaming; }, 500))
        << phone->a2dp().failure();
    EXPECT_TRUE(phone->a2dp().sdp_found_sink());
    EXPECT_EQ(count("configured 44100 53"), 1u);
    EXPECT_EQ(phone->a2dp().delay_reports(), std::vector<uint16_t>{2000});
    const uint64_t start = board.now();
    phone->a2dp().stream_until(start + 5000 * kMs);
    run_for(5100);
    // 5 s of 640-sample packets at 44.1 kHz: 345, sent at their times.
    EXPECT_GE(phone->a2dp().sent().size(), 344u);
    EXPECT_LE(phone->a2dp().sent().size(), 346u);
    expect_all_arrived(phone->a2dp(), 0, 0);

    // AVRCP: the phone's volume, the device's pause (the stream suspends),
    // the phone's resume.
    phone->a2dp().connect_avrcp();
    run_for(20);
    EXPECT_EQ(count("avrcp up"), 1u);
    phone->a2dp().send_volume(64);
    EXPECT_EQ(avrcp_press_button(0, AVRCP_OP_PAUSE), GAP_ERR_NO_ERROR);
    run_for(100);
    EXPECT_EQ(avrcp_release_button(0), GAP_ERR_NO_ERROR);
    run_for(20);
    EXPECT_EQ(count("volume 64"), 1u);
    EXPECT_EQ(phone->a2dp().buttons(), std::vector<uint8_t>{AVRCP_OP_PAUSE});
    EXPECT_EQ(count("suspended"), 1u);
    EXPECT_EQ(phone->a2dp().state(), A2dpSourcePhone::State::Open);
    const size_t sent_before = phone->a2dp().sent().size();
    const size_t got_before = g_media.size();
    phone->a2dp().stream_until(0);
    phone->a2dp().press(AVRCP_OP_PLAY);
    run_for(20);
    EXPECT_EQ(count("pressed " + std::to_string(AVRCP_OP_PLAY)), 1u);
    phone->a2dp().resume();
    run_for(1000);
    EXPECT_EQ(count("started"), 2u);
    EXPECT_GT(phone->a2dp().sent().size(), sent_before + 60);

    // The link lost in the middle of the stream: the stream, AVRCP and the
    // link each end once.
    phone->disconnect(0x08);
    run_for(50);
    expect_all_arrived(phone->a2dp(), sent_before, got_before);
    EXPECT_EQ(count("closed"), 1u);
    EXPECT_EQ(count("avrcp down"), 1u);
    EXPECT_EQ(count("disconnected"), 1u);
    run_for(500);
    EXPECT_EQ(count("closed"), 1u);

    // Back with the bonded key (no pairing), streaming again.
    ASSERT_TRUE(phone->connect());
    EXPECT_EQ(count("paired"), 1u);
    EXPECT_EQ(count("encrypted"), 2u);
    phone->a2dp().connect();
    ASSERT_TRUE(run_until([this] { return phone->a2dp().state() == A2dpSourcePhone::State::Streaming; }, 500))
        << phone->a2dp().failure();
    const size_t got_again = g_media.size();
    phone->a2dp().stream_until(board.now() + 500 * kMs);
    run_for(600);
    EXPECT_GE(phone->a2dp().sent().size(), 30u);
    expect_all_arrived(phone->a2dp(), 0, got_again);
  });
}
#endif

struct Hf {
  std::vector<std::string> log;
  std::string caller;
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
    [](uint8_t, uint8_t, uint8_t len, const char* p) { g_hf->caller.assign(p, len); },
    nullptr, nullptr,
    [](uint8_t, uint16_t, const uint8_t*) { g_hf->in++; },
    [](uint8_t c, uint8_t* p, uint16_t* size) {
      memset(p, 0x33, *size);
      hfp_hf_send_audio_packet_req(c);
      return true;
    },
    nullptr,
};

size_t hf_count(const std::string& s) { return static_cast<size_t>(std::count(g_hf->log.begin(), g_hf->log.end(), s)); }

class HfpOnRadioTest : public BrProfilesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HfpOnRadioTest, GatewaysCallReachesAudioBothWaysAtTheLinksPaceAndEndsOnceWithTheLink) {
  const bool msbc = GetParam();
  Hf hf;
  g_hf = &hf;
  run_host([&] {
    BrPhone::Config config;
    config.gateway.prefer_msbc = msbc;
    boot(config);
    const hfp_hf_cfg_t cfg = {0x100003FF, "ZV HFP Hands Free Unit", 2, {HFP_HF_CODEC_CVSD, HFP_HF_CODEC_MSBC, 0}, true};
    ASSERT_EQ(hfp_hf_add_profile(&cfg, 1, &kHfCbs), GAP_ERR_NO_ERROR);
    ASSERT_TRUE(phone->connect());
    // The gateway reads the hands-free record: the class and RFCOMM channel 1.
    const Bytes rec = phone->link().sdp_search_attributes(0x111E);
    ASSERT_EQ(phone->link().sdp_error(), 0);
    const Bytes hf_class = {0x19, 0x11, 0x1E};
    const Bytes rfcomm_1 = {0x19, 0x00, 0x03, 0x08, 0x01};
    EXPECT_NE(std::search(rec.begin(), rec.end(), hf_class.begin(), hf_class.end()), rec.end());
    EXPECT_NE(std::search(rec.begin(), rec.end(), rfcomm_1.begin(), rfcomm_1.end()), rec.end());
    auto& ag = phone->gateway();
    ag.connect();
    ASSERT_TRUE(run_until([&] { return ag.slc(); }, 500));
    EXPECT_EQ(hf_count("7=1"), 1u);
    ag.send_volume(11);
    run_for(20);
    EXPECT_EQ(hf_count("10=11"), 1u);

    // A call: ring with the caller's number, the unit answers, the codec is
    // agreed and the synchronous link carries audio both ways.
    ag.ring("+15551234");
    ASSERT_TRUE(run_until([&] { return ag.audio(); }, 500));
    EXPECT_EQ(hf.caller, "+15551234");
    EXPECT_EQ(ag.codec(), msbc ? 2 : 1);
    const std::string audio = std::string("8=") + (msbc ? "2" : "1");
    EXPECT_EQ(hf_count(audio), 1u);
    const uint64_t start = board.now();
    const size_t sent_before = ag.sco_sent();
    const size_t in_before = ag.sco_in().size();
    ag.audio_until(start + 1000 * kMs);
    run_for(1050);
    const size_t sent = ag.sco_sent() - sent_before;
    EXPECT_GE(sent, 130u);
    EXPECT_LE(sent, 135u);
    EXPECT_EQ(hf.in, ag.sco_sent());
    // The unit answers each packet with one; the link takes them one per
    // 7.5 ms interval.
    const auto& up = ag.sco_in();
    EXPECT_GE(up.size() - in_before + 2, sent);
    EXPECT_LE(up.size(), ag.sco_sent());
    for (size_t i = in_before + 1; i < up.size(); i++) {
      ASSERT_EQ((up[i].at_ns - up[i - 1].at_ns) % 7500000, 0u) << i;
      ASSERT_GE(up[i].at_ns - up[i - 1].at_ns, 7500000u) << i;
      ASSERT_EQ(up[i].data, Bytes(60, 0x33)) << i;
    }
    EXPECT_LE(up.back().at_ns - up[in_before].at_ns, (up.size() - in_before) * 7500000u);
    ag.audio_until(0);
    ag.hang_up();
    run_for(50);
    EXPECT_FALSE(ag.audio());
    EXPECT_EQ(hf_count("8=0"), 1u);
    EXPECT_EQ(hf_count("1=0"), 1u);

    // A second call, its link lost with the audio up: audio, the call's
    // service level connection and the link end once each.
    ag.ring("+15551234");
    ASSERT_TRUE(run_until([&] { return ag.audio(); }, 500));
    run_for(200);
    phone->disconnect(0x08);
    run_for(50);
    EXPECT_EQ(hf_count("8=0"), 2u);
    EXPECT_EQ(hf_count("7=0"), 1u);
    EXPECT_EQ(count("disconnected"), 1u);
    run_for(200);
    EXPECT_EQ(hf_count("8=0"), 2u);
    EXPECT_EQ(hf_count("7=0"), 1u);

    // Back with the bonded key: the service level connection again.
    ASSERT_TRUE(phone->connect());
    EXPECT_EQ(count("paired"), 1u);
    phone->gateway().connect();
    ASSERT_TRUE(run_until([this] { return phone->gateway().slc(); }, 500));
    EXPECT_EQ(hf_count("7=1"), 2u);
  });
  g_hf = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Codecs, HfpOnRadioTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "mSBC" : "CVSD"; });

}  // namespace
