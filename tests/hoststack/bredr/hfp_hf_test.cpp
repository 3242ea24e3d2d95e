// The hands-free unit over RFCOMM against a fake connection layer, with a
// gateway played by the test: the frames of the multiplexer and the DLC,
// the AT sequence of a service level connection, call control and
// dialling, codec selection and the synchronous link with its paced
// uplink, the refusals of frames and lines a gateway got wrong, and the
// loss of the link in every state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "bt_seam_fake.h"
#include "gap.h"
#include "hfp_hf.h"
#include "ke_event.h"
#include "prf.h"

namespace {

using bt_fake::Bytes;
using bt_fake::Seams;

// The 07.10 frame check, written apart from the unit's.
uint8_t ref_fcs(const Bytes& b, size_t n) {
  uint8_t crc = 0xFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= b[i];
    for (int k = 0; k < 8; k++) {
      crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0xE0) : static_cast<uint8_t>(crc >> 1);
    }
  }
  return static_cast<uint8_t>(0xFF - crc);
}

// A frame from the gateway (the initiator: C/R 1 on commands and UIH).
Bytes frame(uint8_t dlci, uint8_t ctrl, const Bytes& info = {}, int credits = -1, bool cr = true) {
  Bytes f = {static_cast<uint8_t>((dlci << 2) | (cr ? 2 : 0) | 1), static_cast<uint8_t>(credits >= 0 ? ctrl | 0x10 : ctrl),
             static_cast<uint8_t>((info.size() << 1) | 1)};
  if (credits >= 0) {
    f.push_back(static_cast<uint8_t>(credits));
  }
  f.insert(f.end(), info.begin(), info.end());
  f.push_back(ref_fcs(f, (ctrl & 0xEF) == 0xEF ? 2 : 3));
  return f;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Decoded {
  uint8_t addr;
  uint8_t ctrl;
  Bytes info;
  int credits;
};
Decoded decode(const Bytes& f) {
  Decoded d{f.at(0), f.at(1), {}, -1};
  const size_t len = f.at(2) >> 1;
  size_t pos = 3;
  const bool uih = (f[1] & 0xEF) == 0xEF;
  if (uih && (f[1] & 0x10) && (f[0] >> 2) != 0) {
    d.credits = f.at(pos++);
  }
  d.info.assign(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos + len));
  EXPECT_EQ(f.size(), pos + len + 1);
  EXPECT_EQ(f.back(), ref_fcs(f, uih ? 2 : 3));
  return d;
}

struct Events {
  std::vector<std::string> log;
  int prepare_calls = 0;
  int depth = 0;
  int max_depth = 0;
  bool request_again = false;
  std::vector<Bytes> audio_in;
};
Events* g_ev = nullptr;
std::string n(unsigned v) { return std::to_string(v); }

const hfp_hf_cb_t kCbs = {
    [](uint8_t, uint8_t info, uint8_t v) { g_ev->log.push_back("state " + n(info) + "=" + n(v)); },
    [](uint8_t, uint8_t type, uint8_t len, const char* p) {
      g_ev->log.push_back("caller " + std::string(p, len) + " " + n(type));
    },
    nullptr,
    nullptr,
    [](uint8_t, uint16_t size, const uint8_t* p) { g_ev->audio_in.emplace_back(p, p + size); },
    [](uint8_t c, uint8_t* p, uint16_t* size) {
      g_ev->prepare_calls++;
      g_ev->depth++;
      g_ev->max_depth = std::max(g_ev->max_depth, g_ev->depth);
      memset(p, 0x5A, *size);
      if (g_ev->request_again) {
        hfp_hf_send_audio_packet_req(c);  // a provider that answers at once
      }
      g_ev->depth--;
      return true;
    },
    [](uint8_t, uint8_t proc, uint16_t st) { g_ev->log.push_back("cmp " + n(proc) + " " + n(st)); },
};

constexpr uint8_t kDlci = 2;  // server channel 1 on the responder
// A gateway with three-way calling, codec negotiation, HF indicators, eSCO S4.
constexpr unsigned kAgFeatures = 0x0001 | 0x0200 | 0x0400 | 0x0800;

class HfpHfTest : public zv_test::BoardTest {
 protected:
  void SetUp() override {
    ev = Events();
    g_ev = &ev;
  }
  void TearDown() override { g_ev = nullptr; }
  Seams& fake() { return Seams::get(); }

  // Runs the test body on the simulated CPU with the unit added.
  void run(std::function<void()> body, bool msbc = true) {
    run_ok([&] {
      Seams::get().reset();
      ke_event_init();
      hfp_hf_prf_itf_get()->reset();
      hfp_hf_cfg_t cfg = {0x100003FF, "ZV HFP Hands Free Unit", static_cast<uint8_t>(msbc ? 2 : 1),
                          {HFP_HF_CODEC_CVSD, HFP_HF_CODEC_MSBC, 0}, msbc};
      ASSERT_EQ(hfp_hf_add_profile(&cfg, 1, &kCbs), GAP_ERR_NO_ERROR);
      body();
    });
  }
  void pump() {
    for (int i = 0; i < 4; i++) {
      ke_event_schedule();
    }
  }

  // The gateway's side: one frame in, the frames the unit sent back.
  std::vector<Decoded> peer(const Bytes& f) {
    fake().take();
    fake().peer_send(0, cid, f);
    std::vector<Decoded> out;
    for (auto& s : fake().take()) {
      out.push_back(decode(s.data));
    }
    return out;
  }
  // Lines the unit sent on the DLC since the last call (AT text).
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (auto& s : fake().take()) {
      Decoded d = decode(s.data);
      if ((d.addr >> 2) == kDlci && !d.info.empty()) {
        v.emplace_back(d.info.begin(), d.info.end());
      }
    }
    return v;
  }
  // Gateway result lines, in frames of 100 bytes at most, each giving
  // one credit back.
  std::vector<std::string> ag(const std::string& s) {
    fake().take();
    for (size_t at = 0; at < s.size(); at += 100) {
      fake().peer_send(0, cid, frame(kDlci, 0xEF, text(s.substr(at, 100)), 1));
    }
    return lines();
  }

  // Session, DLC with credits, modem status.
  void open_dlc() {
    cid = *fake().peer_open(0, L2CAP_PSM_RFCOMM);
    auto out = peer(frame(0, 0x2F));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].addr, 0x03);
    EXPECT_EQ(out[0].ctrl, 0x73);
    out = peer(frame(0, 0xEF, {0x83, 0x11, kDlci, 0xF0, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x07}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].addr, 0x01);
    EXPECT_EQ(out[0].info, (Bytes{0x81, 0x11, kDlci, 0xE0, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x07}));
    out = peer(frame(kDlci, 0x2F));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].addr, (kDlci << 2) | 0x03);
    EXPECT_EQ(out[0].ctrl, 0x73);
    EXPECT_EQ(std::string(out[1].info.begin(), out[1].info.end()), "AT+BRSF=1023\r");
    out = peer(frame(0, 0xEF, {0xE3, 0x05, (kDlci << 2) | 0x03, 0x8D}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].info, (Bytes{0xE1, 0x05, (kDlci << 2) | 0x03, 0x8D}));
    EXPECT_EQ(out[1].info, (Bytes{0xE3, 0x05, (kDlci << 2) | 0x03, 0x8D}));
  }
  void slc() {
    open_dlc();
    ASSERT_EQ(ag("\r\n+BRSF: " + n(kAgFeatures) + "\r\n\r\nOK\r\n"), std::vector<std::string>{"AT+BAC=1,2\r"});
    ASSERT_EQ(ag("\r\nOK\r\n"), std::vector<std::string>{"AT+CIND=?\r"});
    ASSERT_EQ(ag("\r\n+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3)),(\"callheld\",(0-2)),"
                 "(\"signal\",(0-5)),(\"roam\",(0,1)),(\"battchg\",(0-5))\r\n\r\nOK\r\n"),
              std::vector<std::string>{"AT+CIND?\r"});
    ASSERT_EQ(ag("\r\n+CIND: 1,0,0,0,4,0,3\r\n\r\nOK\r\n"), std::vector<std::string>{"AT+CMER=3,0,0,1\r"});
    ASSERT_EQ(ag("\r\nOK\r\n"), std::vector<std::string>{"AT+CHLD=?\r"});
    ASSERT_EQ(ag("\r\n+CHLD: (0,1,2,3)\r\n\r\nOK\r\n"), std::vector<std::string>{"AT+BIND=2\r"});
    ASSERT_EQ(ag("\r\nOK\r\n"), std::vector<std::string>{"AT+BIND=?\r"});
    ASSERT_EQ(ag("\r\n+BIND: (1,2)\r\n\r\nOK\r\n"), std::vector<std::string>{"AT+BIND?\r"});
    ASSERT_EQ(ag("\r\n+BIND: 1,1\r\n\r\n+BIND: 2,1\r\n\r\nOK\r\n"), std::vector<std::string>{"AT+VGS=7\r"});
    ASSERT_EQ(ag("\r\nOK\r\n"), std::vector<std::string>{"AT+VGM=7\r"});
    ASSERT_EQ(ag("\r\nOK\r\n"), std::vector<std::string>{"AT+BIEV=2,0\r"});
    ASSERT_EQ(ag("\r\nOK\r\n"), std::vector<std::string>{});
  }
  // The gateway's synchronous link for the selected codec.
  uint16_t audio(uint8_t codec, uint16_t len = 60) {
    EXPECT_EQ(ag("\r\n+BCS: " + n(codec) + "\r\n"), std::vector<std::string>{"AT+BCS=" + n(codec) + "\r"});
    ag("\r\nOK\r\n");
    fake().sco_cb->requested(0, 2, fake().sco_ctx);
    fake().sco_cb->connected(0, 0x0101, 0, codec == 2 ? 0x03 : 0x02, len, len, fake().sco_ctx);
    return 0x0101;
  }

  Events ev;
  uint16_t cid = 0;
};

TEST_F(HfpHfTest, SdpRecordOfTheHandsFreeUnit) {
  run([&] {
    ASSERT_EQ(fake().records.size(), 1u);
    const Bytes& rec = fake().records[0];
    const Bytes head = {0x35, static_cast<uint8_t>(rec.size() - 2), 0x09, 0x00, 0x01, 0x35, 0x06, 0x19, 0x11, 0x1E,
                        0x19, 0x12, 0x03, 0x09, 0x00, 0x04, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00,
                        0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x01};
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + static_cast<long>(head.size())), head);
    // Profile 1.8, then features: EC/NR, three-way, CLI, voice recognition,
    // remote volume, wide band speech.
    const Bytes tail = {0x09, 0x03, 0x11, 0x09, 0x00, 0x3F};
    EXPECT_EQ(Bytes(rec.end() - 6, rec.end()), tail);
  });
}

// The service level connection's AT sequence, byte for byte, and what the
// unit reports of it.
TEST_F(HfpHfTest, ServiceLevelConnectionOnTheWire) {
  run([&] {
    slc();
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 7=1"}));
    // Without codec negotiation, three-way calling or HF indicators at
    // the gateway, the short sequence.
    fake().link_lost(0);
    ev.log.clear();
    open_dlc();
    EXPECT_EQ(ag("\r\n+BRSF: 0\r\n\r\nOK\r\n"), std::vector<std::string>{"AT+CIND=?\r"});
    EXPECT_EQ(ag("\r\n+CIND: (\"call\",(0,1)),(\"callsetup\",(0-3))\r\n\r\nOK\r\n"), std::vector<std::string>{"AT+CIND?\r"});
    EXPECT_EQ(ag("\r\n+CIND: 1,0\r\n\r\nOK\r\n"), std::vector<std::string>{"AT+CMER=3,0,0,1\r"});
    EXPECT_EQ(ag("\r\nOK\r\n"), std::vector<std::string>{"AT+VGS=7\r"});
    // A call the gateway had before is reported once the SLC is up.
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 7=1", "state 1=1"}));
  });
}

TEST_F(HfpHfTest, RingCallerIdAnswerDialAndVolume) {
  run([&] {
    slc();
    ASSERT_EQ(hfp_hf_enable_calling_line_notification(0, 1), GAP_ERR_NO_ERROR);
    EXPECT_EQ(lines(), std::vector<std::string>{"AT+CLIP=1\r"});
    ag("\r\nOK\r\n");
    ag("\r\n+CIEV: 3,1\r\n");
    ag("\r\nRING\r\n");
    ag("\r\n+CLIP: \"+15551234\",145\r\n");
    ASSERT_EQ(hfp_hf_answer_call(0), GAP_ERR_NO_ERROR);
    EXPECT_EQ(lines(), std::vector<std::string>{"ATA\r"});
    ag("\r\nOK\r\n\r\n+CIEV: 2,1\r\n\r\n+CIEV: 3,0\r\n");
    ag("\r\n+VGS: 12\r\n\r\n+VGM=9\r\n");
    ASSERT_EQ(hfp_hf_set_speaker_volume(0, 10), GAP_ERR_NO_ERROR);
    EXPECT_EQ(lines(), std::vector<std::string>{"AT+VGS=10\r"});
    EXPECT_EQ(hfp_hf_set_microphone_volume(0, 16), GAP_ERR_INVALID_PARAM);
    // Commands wait for the one before: the hang-up goes after the OK.
    ASSERT_EQ(hfp_hf_hang_up_call(0), GAP_ERR_NO_ERROR);
    EXPECT_EQ(lines(), std::vector<std::string>{});
    EXPECT_EQ(ag("\r\nOK\r\n"), std::vector<std::string>{"AT+CHUP\r"});
    ag("\r\nOK\r\n\r\n+CIEV: 2,0\r\n");
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 7=1", "state 2=1", "state 9=1", "caller +15551234 145", "state 1=1",
                                                "state 2=0", "state 10=12", "state 11=9", "state 1=0"}));
    // Dialling lets only dialling characters through.
    struct Dial {
      uint8_t type;
      const char* number;
      uint16_t status;
      const char* line;
    };
    const Dial dials[] = {
        {HFP_HF_CALL_NUMBER, "+15551234*#", GAP_ERR_NO_ERROR, "ATD+15551234*#;\r"},
        {HFP_HF_CALL_MEMORY, "12", GAP_ERR_NO_ERROR, "ATD>12;\r"},
        {HFP_HF_CALL_REDIAL, "", GAP_ERR_NO_ERROR, "AT+BLDN\r"},
        {HFP_HF_CALL_NUMBER, "123;ATH", GAP_ERR_INVALID_PARAM, nullptr},
        {HFP_HF_CALL_NUMBER, "123\rATA", GAP_ERR_INVALID_PARAM, nullptr},
        {HFP_HF_CALL_NUMBER, "1 2", GAP_ERR_INVALID_PARAM, nullptr},
        {HFP_HF_CALL_NUMBER, "", GAP_ERR_INVALID_PARAM, nullptr},
        {HFP_HF_CALL_MEMORY, "1#", GAP_ERR_INVALID_PARAM, nullptr},
        {7, "123", GAP_ERR_INVALID_PARAM, nullptr},
    };
    for (const Dial& d : dials) {
      hfp_hf_outgoing_call_t call = {d.type, {}};
      strncpy(call.number, d.number, sizeof(call.number) - 1);
      EXPECT_EQ(hfp_hf_initiate_outgoing_call(0, &call), d.status) << d.number;
      EXPECT_EQ(lines(), d.line ? std::vector<std::string>{d.line} : std::vector<std::string>{}) << d.number;
      if (d.line) {
        ag("\r\nOK\r\n");
      }
    }
    // All 24 characters used, no terminator.
    hfp_hf_outgoing_call_t full = {HFP_HF_CALL_NUMBER, {}};
    memset(full.number, '9', sizeof(full.number));
    EXPECT_EQ(hfp_hf_initiate_outgoing_call(0, &full), GAP_ERR_NO_ERROR);
    EXPECT_EQ(lines(), std::vector<std::string>{"ATD" + std::string(24, '9') + ";\r"});
  });
}

TEST_F(HfpHfTest, CallsBeforeTheServiceLevelAreRefused) {
  run([&] {
    EXPECT_EQ(hfp_hf_answer_call(0), GAP_ERR_NOT_FOUND);
    open_dlc();
    EXPECT_EQ(hfp_hf_answer_call(0), GAP_ERR_NOT_FOUND);
    EXPECT_EQ(hfp_hf_send_audio_packet_req(0), GAP_ERR_COMMAND_DISALLOWED);
    EXPECT_EQ(hfp_hf_send_battery_level(101), GAP_ERR_INVALID_PARAM);
    EXPECT_EQ(hfp_hf_send_battery_level(80), GAP_ERR_NO_ERROR);  // kept for the SLC
    EXPECT_EQ(lines(), std::vector<std::string>{});
  });
}

// Codec selection and the synchronous link's parameters per codec.
TEST_F(HfpHfTest, CodecSelectionAndSynchronousLinkParameters) {
  run([&] {
    slc();
    EXPECT_EQ(ag("\r\n+BCS: 3\r\n"), std::vector<std::string>{"AT+BAC=1,2\r"});  // not offered
    ag("\r\nOK\r\n");
    audio(2);
    ASSERT_EQ(fake().sco_calls.size(), 1u);
    const sco_bt_params_t& t2 = fake().sco_calls[0].params;
    EXPECT_EQ(fake().sco_calls[0].kind, bt_fake::ScoCall::Accept);
    EXPECT_EQ(t2.max_latency, 0x000D);
    EXPECT_EQ(t2.voice_setting, 0x0063);
    EXPECT_EQ(t2.retransmission_effort, 0x02);
    EXPECT_EQ(t2.packet_type, 0x0388);
    EXPECT_EQ(hfp_hf_get_audio_tx_size(), 60u);
    fake().sco_cb->disconnected(0, 0x0101, 0x13, fake().sco_ctx);
    EXPECT_EQ(hfp_hf_get_audio_tx_size(), 0u);
    audio(1);
    const sco_bt_params_t& s4 = fake().sco_calls[1].params;
    EXPECT_EQ(s4.max_latency, 0x000C);
    EXPECT_EQ(s4.voice_setting, 0x0063);  // the host codes CVSD
    EXPECT_EQ(s4.retransmission_effort, 0x02);
    // A second link while one is up, and mSBC on plain SCO, are refused.
    fake().sco_cb->requested(0, 2, fake().sco_ctx);
    EXPECT_EQ(fake().sco_calls.back().kind, bt_fake::ScoCall::Reject);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 7=1", "state 8=2", "state 8=0", "state 8=1"}));
  });
}

TEST_F(HfpHfTest, ScoRequestWithoutServiceLevelIsRejected) {
  run([&] {
    open_dlc();
    fake().sco_cb->requested(0, 2, fake().sco_ctx);
    ASSERT_EQ(fake().sco_calls.size(), 1u);
    EXPECT_EQ(fake().sco_calls[0].kind, bt_fake::ScoCall::Reject);
  });
}

// One uplink packet per packet in, prepared from the stack's loop and
// never inside the request, even with a provider that asks again at once.
TEST_F(HfpHfTest, UplinkPacedByTheGatewaysPackets) {
  run([&] {
    slc();
    const uint16_t hdl = audio(2);
    ev.request_again = true;
    ASSERT_EQ(hfp_hf_send_audio_packet_req(0), GAP_ERR_NO_ERROR);
    pump();
    EXPECT_EQ(ev.prepare_calls, 0);  // nothing received yet
    const Bytes in(60, 0x11);
    for (int i = 0; i < 5; i++) {
      fake().sco_cb->received(0, hdl, in.data(), 60, 0, fake().sco_ctx);
      EXPECT_EQ(ev.prepare_calls, i) << "prepared inside the receive";
      pump();
      EXPECT_EQ(ev.prepare_calls, i + 1);
    }
    EXPECT_EQ(ev.max_depth, 1);
    ASSERT_EQ(fake().sco_sent.size(), 5u);
    EXPECT_EQ(fake().sco_sent[0], Bytes(60, 0x5A));
    EXPECT_EQ(ev.audio_in.size(), 5u);
    // Without a request, packets in leave at most two slots: no burst later.
    ev.request_again = false;
    pump();
    for (int i = 0; i < 4; i++) {
      fake().sco_cb->received(0, hdl, in.data(), 60, 0, fake().sco_ctx);
    }
    const int before = ev.prepare_calls;
    hfp_hf_send_audio_packet_req(0);
    pump();
    hfp_hf_send_audio_packet_req(0);
    pump();
    hfp_hf_send_audio_packet_req(0);
    pump();
    EXPECT_EQ(ev.prepare_calls - before, 2);
  });
}

TEST_F(HfpHfTest, DataPathsCompleteLaterAndOnlyOverHci) {
  run([&] {
    slc();
    const uint8_t codec[5] = {5, 0, 0, 0, 0};
    EXPECT_EQ(hfp_hf_setup_audio_data_path(0, 0, 0xF2, codec, 0, 0, nullptr), GAP_ERR_NOT_SUPPORTED);
    EXPECT_EQ(hfp_hf_setup_audio_data_path(0, 1, HFP_HF_DP_ID_HCI, codec, 0, 0, nullptr), GAP_ERR_NO_ERROR);
    EXPECT_EQ(ev.log.back(), "state 7=1");  // not in the call
    pump();
    EXPECT_EQ(ev.log.back(), "cmp 0 0");
    EXPECT_EQ(hfp_hf_remove_audio_data_path(0, 2), GAP_ERR_NO_ERROR);
    pump();
    EXPECT_EQ(ev.log.back(), "cmp 1 0");
  });
}

// Frames a gateway got wrong: each is dropped or refused as 07.10 has it
// and the DLC goes on as before.
TEST_F(HfpHfTest, MalformedFramesAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    Bytes frame;
    int answers;           // frames the unit sends back
    uint8_t answer_ctrl;   // of the first, when any
    Bytes answer_info;
  };
  Bytes bad_fcs = frame(kDlci, 0xEF, text("RING\r\n"), 0);
  bad_fcs.back() ^= 0x01;
  Bytes long_len = frame(kDlci, 0xEF, text("RING\r\n"), 0);
  long_len[2] = static_cast<uint8_t>((20 << 1) | 1);
  const Case cases[] = {
      {"bad FCS", bad_fcs, 0, 0, {}},
      {"length past the end", long_len, 0, 0, {}},
      {"three bytes", {0x0B, 0xEF, 0x01}, 0, 0, {}},
      {"address without EA", {0x08, 0xEF, 0x01, 0x00}, 0, 0, {}},
      {"data to a closed DLCI", frame(4, 0xEF, text("x")), 1, 0x1F, {}},
      {"SABM of another channel", frame(6, 0x2F), 1, 0x1F, {}},
      {"DISC of a closed DLCI", frame(8, 0x43), 1, 0x1F, {}},
      {"unknown frame type", frame(kDlci, 0x03), 0, 0, {}},
      {"unknown control message", frame(0, 0xEF, {0xFF, 0x01}), 1, 0xEF, {0x11, 0x03, 0xFF}},
      {"control message past its end", frame(0, 0xEF, {0x83, 0x11, 0x02}), 0, 0, {}},
      {"PN of a wrong length", frame(0, 0xEF, {0x83, 0x05, 0x02, 0xF0}), 0, 0, {}},
      {"MSC without signals", frame(0, 0xEF, {0xE3, 0x03, 0x0B}), 0, 0, {}},
  };
  for (const Case& c : cases) {
    run([&] {
      slc();
      ev.log.clear();
      auto out = peer(c.frame);
      ASSERT_EQ(out.size(), static_cast<size_t>(c.answers)) << c.what;
      if (c.answers > 0) {
        EXPECT_EQ(out[0].ctrl, c.answer_ctrl) << c.what;
        if (!c.answer_info.empty()) {
          EXPECT_EQ(out[0].info, c.answer_info) << c.what;
        }
      }
      EXPECT_TRUE(ev.log.empty()) << c.what;
      // The DLC still carries the gateway's results.
      ag("\r\nRING\r\n");
      EXPECT_EQ(ev.log, std::vector<std::string>{"state 9=1"}) << c.what;
    });
  }
}

// Result lines a gateway got wrong change nothing.
TEST_F(HfpHfTest, MalformedResultLinesChangeNothing) {
  const std::string kLong(300, 'A');
  const char* lines_in[] = {
      "+CIEV: 9,1", "+CIEV: 0,1", "+CIEV: 2", "+CIEV: x,1", "+CIEV: 2,1,3", "+VGS: 16", "+VGS: ", "+CLIP: 1234,129",
      "+CLIP: \"1234", "+BCS: x", "+BRSF: 12", "OK", "ERROR", "+UNKNOWN: 1",
  };
  run([&] {
    slc();
    ev.log.clear();
    for (const char* l : lines_in) {
      EXPECT_EQ(ag(std::string("\r\n") + l + "\r\n"), std::vector<std::string>{}) << l;
    }
    EXPECT_EQ(ag("\r\n" + kLong + "\r\n"), std::vector<std::string>{});
    EXPECT_TRUE(ev.log.empty());
    // Still in step: a command gets its OK.
    ASSERT_EQ(hfp_hf_answer_call(0), GAP_ERR_NO_ERROR);
    EXPECT_EQ(lines(), std::vector<std::string>{"ATA\r"});
  });
  // Before the SLC, indicators are not taken; an ERROR ends the set-up.
  run([&] {
    open_dlc();
    ag("\r\n+CIEV: 2,1\r\n\r\nRING\r\n");
    EXPECT_TRUE(ev.log.empty());
    EXPECT_EQ(ag("\r\nERROR\r\n"), std::vector<std::string>{});
    EXPECT_EQ(ev.log, std::vector<std::string>{"state 7=0"});
    EXPECT_EQ(hfp_hf_answer_call(0), GAP_ERR_NOT_FOUND);
  });
}

// The link goes in every state: what was up ends once, in order.
TEST_F(HfpHfTest, LinkLostInEveryStateEndsTheProfileOnce) {
  struct Case {
    const char* what;
    int state;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"session only", 0, {}},
      {"SLC set-up", 1, {"state 7=0"}},
      {"SLC", 2, {"state 7=0"}},
      {"call with audio", 3, {"state 8=0", "state 1=0", "state 7=0"}},
  };
  for (const Case& c : cases) {
    run([&] {
      if (c.state == 0) {
        cid = *fake().peer_open(0, L2CAP_PSM_RFCOMM);
        peer(frame(0, 0x2F));
      } else if (c.state == 1) {
        open_dlc();
      } else {
        slc();
      }
      if (c.state == 3) {
        ag("\r\n+CIEV: 2,1\r\n");
        audio(1);
      }
      ev.log.clear();
      fake().link_lost(0);
      fake().sco_cb->disconnected(0, 0x0101, 0x08, fake().sco_ctx);  // the link's SCO goes too
      fake().flush();
      EXPECT_EQ(ev.log, c.want) << c.what;
      EXPECT_EQ(hfp_hf_get_audio_tx_size(), 0u) << c.what;
      // A new session starts from the beginning.
      open_dlc();
    });
  }
}

TEST_F(HfpHfTest, DlcClosedByTheGatewayEndsTheSlc) {
  run([&] {
    slc();
    ev.log.clear();
    auto out = peer(frame(kDlci, 0x43));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ctrl, 0x73);
    EXPECT_EQ(ev.log, std::vector<std::string>{"state 7=0"});
    out = peer(frame(0, 0x43));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ev.log.size(), 1u);
  });
}

TEST_F(HfpHfTest, RegistrationRules) {
  run([&] {
    hfp_hf_cfg_t cfg = {0x3FF, nullptr, 1, {HFP_HF_CODEC_CVSD}, false};
    EXPECT_EQ(hfp_hf_add_profile(&cfg, 1, &kCbs), GAP_ERR_COMMAND_DISALLOWED);
    hfp_hf_prf_itf_get()->reset();
    fake().reset();
    cfg.codecs[0] = HFP_HF_CODEC_MSBC;
    EXPECT_EQ(hfp_hf_add_profile(&cfg, 1, &kCbs), GAP_ERR_INVALID_PARAM);
    cfg.codecs[0] = HFP_HF_CODEC_CVSD;
    cfg.nb_codecs = 0;
    EXPECT_EQ(hfp_hf_add_profile(&cfg, 1, &kCbs), GAP_ERR_INVALID_PARAM);
    cfg.nb_codecs = 1;
    const std::string name(49, 'n');
    cfg.p_service_name = name.c_str();
    EXPECT_EQ(hfp_hf_add_profile(&cfg, 1, &kCbs), GAP_ERR_INVALID_PARAM);
    cfg.p_service_name = nullptr;
    EXPECT_EQ(hfp_hf_add_profile(&cfg, 1, nullptr), GAP_ERR_NO_ERROR);
  });
}

}  // namespace
