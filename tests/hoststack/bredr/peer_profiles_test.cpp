// The scripted BR/EDR phones against the kit's profiles, wired channel by
// channel through the link double (no connection layer in between): the
// A2DP source phone streams 5 s of SBC that arrive once and in order,
// suspends and resumes through AVRCP buttons and sets the volume; the HFP
// gateway brings a call to audio in mSBC and in CVSD with packets both
// ways at the synchronous link's pace, sets the volume and hangs up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "a2dp_sink.h"
#include "avrcp.h"
#include "board_fixture.h"
#include "br_link_double.h"
#include "bt_seam_fake.h"
#include "gap.h"
#include "hfp_hf.h"
#include "ke_event.h"
#include "prf.h"
#include "sim/peers/a2dp_source_phone.h"
#include "sim/peers/hfp_gateway.h"
#include "sim/peers/sbc_tone.h"

namespace {

using bt_fake::BrLinkDouble;
using bt_fake::Bytes;
using bt_fake::Seams;
using sim::peers::A2dpSourcePhone;
using sim::peers::HfpGateway;

constexpr uint64_t kMs = 1000000;

struct SinkEvents {
  std::vector<std::pair<uint16_t, Bytes>> media;
  std::vector<std::string> log;
};
// The callbacks are plain function pointers and can capture nothing, so they reach the running
// test's events through this pointer. It is valid from SetUp to TearDown; a sink or AVRCP callback
// outside that span would go through null.
SinkEvents* g_sink = nullptr;

// The entries are matched to the struct by position, so each nullptr holds the place of a callback
// that is not used here. Adding or moving one shifts the meaning of those after it.
const a2dp_sink_cb_t kSinkCbs = {
    [](uint8_t c, uint8_t, uint8_t) {
      g_sink->log.push_back("opened");
      // Sent from inside the opened callback, so the report is already with the phone when the
      // tests look for the single value 2000.
      a2dp_sink_send_delay_report(c, 2000);
    },
    nullptr, nullptr, nullptr,
    [](uint8_t, uint8_t, uint8_t, const a2dp_codec_cfg_info_t* p, bool) {
      g_sink->log.push_back("configured " + std::to_string(p->sbc.sampling_frequency) + " " +
                            std::to_string(p->sbc.channel_mode) + " " + std::to_string(p->sbc.max_bitpool));
    },
    [](uint8_t c, uint8_t) { a2dp_sink_stream_start_req_reply(c, A2DP_START_ACCEPT); },
    [](uint8_t, uint8_t) { g_sink->log.push_back("started"); },
    [](uint8_t, uint8_t) { g_sink->log.push_back("suspended"); },
    [](uint8_t, uint8_t) { g_sink->log.push_back("closed"); },
    [](uint8_t, uint8_t, const a2dp_media_header_t* h, uint16_t len, const uint8_t* p) {
      // The bytes are copied because they are compared with the phone's own list long after this
      // callback has returned.
      g_sink->media.push_back({h->seq_num, Bytes(p, p + len)});
    },
    nullptr,
};

const avrcp_cb_t kAvrcpCbs = {
    [](uint8_t) { g_sink->log.push_back("avrcp up"); },
    [](uint8_t) { g_sink->log.push_back("avrcp down"); },
    nullptr, nullptr,
    [](uint8_t, uint8_t v) { g_sink->log.push_back("volume set " + std::to_string(v)); },
    nullptr, nullptr, nullptr,
    [](uint8_t, uint32_t len, uint32_t, uint8_t st) {
      // The second 32-bit value is left out of the line, so the text depends on the length and the
      // status alone.
      g_sink->log.push_back("play status " + std::to_string(len) + " " + std::to_string(st));
    },
    nullptr,
    [](uint8_t, uint8_t id) { g_sink->log.push_back("event " + std::to_string(id)); },
    nullptr, nullptr, nullptr,
};

// Sets up one SBC sink and AVRCP on the seams for each test. The link and the tone are members and
// the phone is a local of the test body, so both outlive the phone that refers to them.
class A2dpSourcePhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seams and the two profiles are reached through global getters, so what an earlier test
    // left in them has to go before the profiles are added again.
    Seams::get().reset();
    a2dp_sink_prf_itf_get()->reset();
    avrcp_prf_itf_get()->reset();
    g_sink = &ev;
    const a2dp_sink_cfg_t cfg = {"ZV A2DP Sink Service", "ZV A2DP Sink Provider Service"};
    ASSERT_EQ(a2dp_sink_add_profile(&cfg, 1, &kSinkCbs), GAP_ERR_NO_ERROR);
    // One value for each codec parameter leaves the phone no choice but the bitpool, 2 to 53. 16
    // blocks of 8 subbands make the 128 samples a frame that the packet counts below rest on.
    const a2dp_sbc_capa_t capa = {A2DP_SBC_FREQ_44100, A2DP_SBC_MODE_JOINT, A2DP_SBC_BLOCKS_16, A2DP_SBC_SUBBANDS_8,
                                  A2DP_SBC_ALLOC_LOUDNESS, 2, 53};
    uint8_t seid;
    ASSERT_EQ(a2dp_sink_add_sbc_stream_endpoint(&capa, &seid), GAP_ERR_NO_ERROR);
    const avrcp_cfg_t acfg = {0, 1, "ct", nullptr, "tg", nullptr};
    ASSERT_EQ(avrcp_add_profile(&acfg, 1, &kAvrcpCbs), GAP_ERR_NO_ERROR);
  }
  void TearDown() override { g_sink = nullptr; }

  // Every payload the phone sent arrived once, in order, unchanged.
  void expect_all_arrived(const A2dpSourcePhone& phone) {
    // The sizes are checked first because the loop indexes both lists by the sink's count. A
    // failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(ev.media.size(), phone.sent().size());
    for (size_t i = 0; i < ev.media.size(); i++) {
      ASSERT_EQ(ev.media[i].first, phone.sent()[i].seq) << i;
      ASSERT_EQ(ev.media[i].second, phone.sent()[i].payload) << i;
    }
  }

  SinkEvents ev;
  BrLinkDouble link;
  sim::peers::SbcTone tone{sim::peers::SbcToneConfig{}, 440.0, 660.0, 0.5};
};

TEST_F(A2dpSourcePhoneTest, StreamsFiveSecondsOfSbcEveryPayloadOnceAndInOrder) {
  A2dpSourcePhone phone(link, [this] { return tone.next(); });
  phone.connect();
  // One millisecond is enough to reach streaming, because signalling is exchanged in deliver()
  // without simulated time passing.
  link.run_until(1 * kMs);
  ASSERT_EQ(phone.state(), A2dpSourcePhone::State::Streaming) << phone.failure();
  EXPECT_TRUE(phone.sdp_found_sink());
  EXPECT_EQ(phone.delay_reports(), std::vector<uint16_t>{2000});
  phone.stream_until(5000 * kMs);
  link.run_until(5100 * kMs);
  // 5 frames of 128 samples a packet at 44.1 kHz: 14.5 ms apart.
  EXPECT_EQ(phone.sent().size(), 345u);
  // The timestamp counts samples from 0, 640 a packet. Packet 344 is due at 344 * 640 / 44100 s,
  // about 4992 ms, and the next would fall past 5000 ms, hence 345 packets.
  EXPECT_EQ(phone.sent().back().timestamp, 344u * 640u);
  // A 119-byte frame is 4 header bytes, 8 of scale factors and 107 of joint bits and samples: (8 +
  // 16 * 53) / 8. With the one-byte payload header a packet carries 596 bytes.
  EXPECT_EQ(phone.sent().front().payload.size(), 1u + 5u * 119u);  // bitpool 53 frames
  expect_all_arrived(phone);
  EXPECT_EQ(ev.log, (std::vector<std::string>{"configured 44100 4 53", "opened", "started"}));
}

TEST_F(A2dpSourcePhoneTest, ButtonsSuspendAndResumeAndTheVolumeIsSet) {
  A2dpSourcePhone phone(link, [this] { return tone.next(); });
  phone.connect();
  phone.connect_avrcp();
  link.run_until(100 * kMs);
  ASSERT_EQ(phone.state(), A2dpSourcePhone::State::Streaming);
  ASSERT_EQ(avrcp_get_supported_events(0), GAP_ERR_NO_ERROR);
  ASSERT_EQ(avrcp_get_play_status(0), GAP_ERR_NO_ERROR);
  // Moves the two requests and the phone's answers across without advancing the clock, so they are
  // settled before the volume and the button.
  link.deliver();
  phone.send_volume(100);
  ASSERT_EQ(avrcp_press_button(0, AVRCP_OP_PAUSE), GAP_ERR_NO_ERROR);
  ASSERT_EQ(avrcp_release_button(0), GAP_ERR_NO_ERROR);
  link.run_until(400 * kMs);
  EXPECT_EQ(phone.state(), A2dpSourcePhone::State::Open);
  // The phone is suspended by now, so this count must stand still for the next 300 ms of link
  // time.
  const size_t paused_at = ev.media.size();
  link.run_until(700 * kMs);
  EXPECT_EQ(ev.media.size(), paused_at);  // nothing while suspended
  ASSERT_EQ(avrcp_press_button(0, AVRCP_OP_PLAY), GAP_ERR_NO_ERROR);
  ASSERT_EQ(avrcp_release_button(0), GAP_ERR_NO_ERROR);
  phone.stream_until(1000 * kMs);
  link.run_until(1100 * kMs);
  // From 700 to 1000 ms there is room for about 20 packets at 14.5 ms each; 15 leaves some time
  // for the resume.
  EXPECT_GT(ev.media.size(), paused_at + 15);
  expect_all_arrived(phone);
  EXPECT_EQ(phone.buttons(), (std::vector<uint8_t>{AVRCP_OP_PAUSE, AVRCP_OP_PLAY}));
  const std::vector<std::string> want = {"avrcp up",          "configured 44100 4 53", "opened", "started",
                                         "event 1",           "event 2",               "event 13",
                                         "play status 214316 1", "volume set 100",     "suspended", "started"};
  // The AVRCP and stream lines interleave as the phone's steps ran; each once.
  for (const std::string& s : want) {
    // The stream starts once at connection and once after the play button, so "started" is
    // expected twice. Counting each line leaves the order between AVRCP and the stream open.
    EXPECT_EQ(std::count(ev.log.begin(), ev.log.end(), s), s == "started" ? 2 : 1) << s;
  }
}

TEST_F(A2dpSourcePhoneTest, AWrongSignalWhileStreamingIsRefusedAndTheStreamGoesOn) {
  A2dpSourcePhone phone(link, [this] { return tone.next(); });
  phone.connect();
  link.run_until(100 * kMs);
  // 0xE0 is a command with transaction label 14, 0x06 is OPEN and 0x04 carries stream endpoint 1
  // in its upper six bits.
  phone.send_raw_signal({0xE0, 0x06, 0x04});  // OPEN while streaming
  // 0xE3 keeps label 14 and marks a reject, and 0x31 is the AVDTP bad state error. The answer can
  // be read at once because sending on a channel also delivers what comes back.
  EXPECT_EQ(phone.signal_answers().back(), (Bytes{0xE3, 0x06, 0x31}));
  phone.stream_until(300 * kMs);
  link.run_until(400 * kMs);
  EXPECT_EQ(phone.state(), A2dpSourcePhone::State::Streaming);
  expect_all_arrived(phone);
}

TEST_F(A2dpSourcePhoneTest, LinkLostWhileStreamingEndsTheStreamAndAvrcpOnce) {
  A2dpSourcePhone phone(link, [this] { return tone.next(); });
  phone.connect();
  phone.connect_avrcp();
  link.run_until(200 * kMs);
  link.lose_link();
  // Time runs on after the loss so that a second "closed" or "avrcp down", or a packet the phone
  // still counted as sent, would show up in the checks.
  link.run_until(400 * kMs);
  EXPECT_EQ(std::count(ev.log.begin(), ev.log.end(), "closed"), 1);
  EXPECT_EQ(std::count(ev.log.begin(), ev.log.end(), "avrcp down"), 1);
  expect_all_arrived(phone);
}

// The hands-free unit as the applet drives it: it answers a ring, asks for
// the uplink once audio is up and again from each prepared packet.
struct HfEvents {
  std::vector<std::string> log;
  size_t packets_in = 0;
  size_t prepared = 0;
};
// Serves the hands-free callbacks as g_sink serves the sink's: set in SetUp, null after TearDown.
HfEvents* g_hf = nullptr;

const hfp_hf_cb_t kHfCbs = {
    [](uint8_t c, uint8_t info, uint8_t v) {
      g_hf->log.push_back("state " + std::to_string(info) + "=" + std::to_string(v));
      // Runs once the service level connection is up. Caller notification has to be on before the
      // ring for the "caller" line to appear, and the 80 is what the gateway's battery() is
      // checked against.
      if (info == HFP_HF_INFO_SERVICE_LEVEL && v == 1) {
        hfp_hf_enable_calling_line_notification(c, 1);
        hfp_hf_send_battery_level(80);
      } else if (info == HFP_HF_INFO_RING) {
        hfp_hf_answer_call(c);
      } else if (info == HFP_HF_INFO_AUDIO && v != 0) {
        // The value is the codec in use, 2 or 1, and 0 when audio ends. This first request starts
        // the uplink; the packet callback below keeps it going.
        hfp_hf_send_audio_packet_req(c);
      }
    },
    [](uint8_t, uint8_t type, uint8_t len, const char* p) {
      g_hf->log.push_back("caller " + std::string(p, len) + " " + std::to_string(type));
    },
    nullptr, nullptr,
    [](uint8_t, uint16_t, const uint8_t*) { g_hf->packets_in++; },
    [](uint8_t c, uint8_t* p, uint16_t* size) {
      g_hf->prepared++;
      memset(p, 0x33, *size);
      // Each prepared packet asks for the next. Without this the uplink would stop after the first
      // one.
      hfp_hf_send_audio_packet_req(c);
      return true;
    },
    nullptr,
};

class HfpGatewayTest : public zv_test::BoardTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ev = HfEvents();
    g_hf = &ev;
  }
  void TearDown() override { g_hf = nullptr; }
  HfEvents ev;
};

TEST_P(HfpGatewayTest, CallReachesAudioAndPacketsFlowBothWaysAtTheirPace) {
  const bool msbc = GetParam();
  run_ok([&] {
    Seams::get().reset();
    ke_event_init();
    hfp_hf_prf_itf_get()->reset();
    const hfp_hf_cfg_t cfg = {0x100003FF, "ZV HFP Hands Free Unit", 2, {HFP_HF_CODEC_CVSD, HFP_HF_CODEC_MSBC, 0}, true};
    ASSERT_EQ(hfp_hf_add_profile(&cfg, 1, &kHfCbs), GAP_ERR_NO_ERROR);
    BrLinkDouble link;
    // The kit's queued kernel events run when the link calls this at the start of every delivery
    // round, so their output is picked up in the same round.
    link.pump = [] { ke_event_schedule(); };
    HfpGateway::Options opt;
    opt.prefer_msbc = msbc;
    HfpGateway ag(link, opt);
    ag.connect();
    link.run_until(1 * kMs);
    ASSERT_TRUE(ag.slc());
    EXPECT_EQ(ag.battery(), 80);
    EXPECT_EQ(ag.hf_features(), 1023);
    // 145 is the number type for an international number; it comes back beside the digits in the
    // "caller" line.
    ag.ring("+15551234", 145);
    link.run_until(2 * kMs);
    ASSERT_TRUE(ag.in_call());
    ASSERT_TRUE(ag.audio());
    EXPECT_EQ(ag.codec(), msbc ? 2 : 1);
    const uint64_t start = link.now_ns();
    // Packets go out at 0, 7.5, ... 997.5 ms, which makes 134; the extra 10 ms below let the last
    // exchange finish.
    ag.audio_until(start + 1000 * kMs);
    link.run_until(start + 1010 * kMs);
    // 7.5 ms apart: 134 packets in the second (the first at its start).
    EXPECT_EQ(ag.sco_sent(), 134u);
    EXPECT_EQ(ev.packets_in, ag.sco_sent());
    EXPECT_EQ(ag.sco_in().size(), ag.sco_sent());  // one out for each in
    // Starts at 1 because each packet's time is compared with the one before it.
    for (size_t i = 1; i < ag.sco_in().size(); i++) {
      ASSERT_EQ(ag.sco_in()[i].at_ns - ag.sco_in()[i - 1].at_ns, 7500000u) << i;
      ASSERT_EQ(ag.sco_in()[i].data, Bytes(60, 0x33)) << i;
    }
    ag.send_volume(9);
    link.run_until(start + 1020 * kMs);
    ag.hang_up();
    link.run_until(start + 1030 * kMs);
    EXPECT_FALSE(ag.audio());
    const std::vector<std::string> want = {
        "state 7=1", "state 2=1", "state 9=1", "caller +15551234 145", "state 1=1", "state 2=0",
        std::string("state 8=") + (msbc ? "2" : "1"), "state 10=9", "state 8=0", "state 1=0"};
    // The whole log is compared, order included; only the codec in "state 8" differs between the
    // two runs.
    EXPECT_EQ(ev.log, want);
    const std::vector<std::string> slc = {"AT+BRSF=1023", "AT+BAC=1,2", "AT+CIND=?", "AT+CIND?", "AT+CMER=3,0,0,1",
                                          "AT+CHLD=?", "AT+BIND=2", "AT+BIND=?", "AT+BIND?"};
    // Guards the begin() + 9 below. Only the first nine commands, those of connection setup, are
    // compared; later ones are left open.
    ASSERT_GE(ag.commands().size(), slc.size());
    EXPECT_EQ(std::vector<std::string>(ag.commands().begin(), ag.commands().begin() + 9), slc);
    // A wrong line from the gateway changes nothing; the link lost ends the SLC once.
    ag.send_raw_at("\r\n+CIEV: 9,1\r\n");
    link.run_until(start + 1040 * kMs);
    EXPECT_EQ(ev.log.size(), want.size());
    link.lose_link();
    // lose_link() delivers before it returns, so no run_until is needed. Audio was already down,
    // so the loss adds this single line.
    EXPECT_EQ(ev.log.back(), "state 7=0");
    EXPECT_EQ(ev.log.size(), want.size() + 1);
  });
}

// The bool is prefer_msbc, and the name function makes it readable in the test's name.
INSTANTIATE_TEST_SUITE_P(Codecs, HfpGatewayTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "mSBC" : "CVSD"; });

}  // namespace
