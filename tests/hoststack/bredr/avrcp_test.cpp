// AVRCP over AVCTP against a fake connection layer: the exact frames of the
// controller's commands and the target's answers, the refusals of frames a
// peer got wrong (which change nothing), notifications renewed after a
// change, fragmented now-playing answers and the loss of the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "avrcp.h"
#include "bt_seam_fake.h"
#include "gap.h"
#include "prf.h"

namespace {

using bt_fake::Bytes;
using bt_fake::Seams;

struct Events {
  std::vector<std::string> log;
  std::vector<std::pair<uint8_t, Bytes>> items;
  bool answer_play_status = false;
};
Events* g_ev = nullptr;

void note(const std::string& s) { g_ev->log.push_back(s); }
std::string n(unsigned v) { return std::to_string(v); }

const avrcp_cb_t kCbs = {
    [](uint8_t c) { note("established " + n(c)); },
    [](uint8_t c) { note("terminated " + n(c)); },
    [](uint8_t, uint8_t op) { note("pressed " + n(op)); },
    [](uint8_t, uint8_t op) { note("released " + n(op)); },
    [](uint8_t, uint8_t v) { note("volume set " + n(v)); },
    [](uint8_t, uint8_t v) { note("volume changed " + n(v)); },
    [](uint8_t, uint8_t s) { note("battery " + n(s)); },
    [](uint8_t, uint32_t* len, uint32_t* pos, uint8_t* st) {
      *len = 1000;
      *pos = 500;
      *st = 1;
      return g_ev->answer_play_status;
    },
    [](uint8_t, uint32_t len, uint32_t pos, uint8_t st) { note("play status " + n(len) + " " + n(pos) + " " + n(st)); },
    [](uint8_t, uint8_t id, uint16_t size, const uint8_t* p) { g_ev->items.push_back({id, Bytes(p, p + size)}); },
    [](uint8_t, uint8_t id) { note("supported " + n(id)); },
    [](uint8_t, uint8_t id, bool on) { note("notification " + n(id) + (on ? " on" : " off")); },
    [](uint8_t, uint8_t op, uint16_t st) { note("done " + n(op) + " " + n(st)); },
    [](uint8_t, uint8_t id) { note("event " + n(id)); },
};

class AvrcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Seams::get().reset();
    avrcp_prf_itf_get()->reset();
    ev = Events();
    g_ev = &ev;
    const avrcp_cfg_t cfg = {AVRCP_CATEGORY_PLAYER_RECORDER, AVRCP_CATEGORY_MONITOR_AMPLIFIER,
                             "ZV AVRCP Controller Service", "ZV AVRCP Controller Service Provider",
                             "ZV AVRCP Target Service", "ZV AVRCP Target Service Provider"};
    ASSERT_EQ(avrcp_add_profile(&cfg, 1, &kCbs), GAP_ERR_NO_ERROR);
    cid = *fake().peer_open(0, L2CAP_PSM_AVCTP);
    fake().take();
  }
  void TearDown() override { g_ev = nullptr; }
  Seams& fake() { return Seams::get(); }

  // One AVCTP packet from the peer; what came back.
  std::vector<Bytes> peer(const Bytes& pkt) {
    fake().take();
    fake().peer_send(0, cid, pkt);
    std::vector<Bytes> out;
    for (auto& s : fake().take()) {
      out.push_back(s.data);
    }
    return out;
  }
  Bytes last_sent() {
    auto v = fake().take();
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? Bytes{} : v.back().data;
  }
  // A peer command frame on label l (AVCTP header added).
  static Bytes cmd(uint8_t l, const Bytes& frame) {
    Bytes b = {static_cast<uint8_t>(l << 4), 0x11, 0x0E};
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
  }
  static Bytes rsp(uint8_t l, const Bytes& frame) {
    Bytes b = {static_cast<uint8_t>((l << 4) | 0x02), 0x11, 0x0E};
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
  }
  // A vendor-dependent frame.
  static Bytes vendor(uint8_t ctype, uint8_t pdu, const Bytes& params, uint8_t pkt = 0) {
    Bytes b = {ctype, 0x48, 0x00, 0x00, 0x19, 0x58, pdu, pkt, 0, static_cast<uint8_t>(params.size())};
    b.insert(b.end(), params.begin(), params.end());
    return b;
  }
  uint8_t label_of(const Bytes& pkt) { return pkt.empty() ? 0xFF : pkt[0] >> 4; }

  Events ev;
  uint16_t cid = 0;
};

TEST_F(AvrcpTest, RecordsOfTheControllerAndTheTarget) {
  ASSERT_EQ(fake().records.size(), 2u);
  // Service classes, AVCTP 1.3 on PSM 0x17, AVRCP 1.4, the category bit.
  const Bytes ct_classes = {0x09, 0x00, 0x01, 0x35, 0x06, 0x19, 0x11, 0x0E, 0x19, 0x11, 0x0F};
  const Bytes tg_classes = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x0C};
  const Bytes protocols = {0x09, 0x00, 0x04, 0x35, 0x10, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x17,
                           0x35, 0x06, 0x19, 0x00, 0x17, 0x09, 0x01, 0x03};
  const Bytes profile = {0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06, 0x19, 0x11, 0x0E, 0x09, 0x01, 0x04};
  auto has = [](const Bytes& rec, const Bytes& part) {
    return std::search(rec.begin(), rec.end(), part.begin(), part.end()) != rec.end();
  };
  EXPECT_TRUE(has(fake().records[0], ct_classes));
  EXPECT_TRUE(has(fake().records[1], tg_classes));
  for (const Bytes& rec : fake().records) {
    EXPECT_TRUE(has(rec, protocols));
    EXPECT_TRUE(has(rec, profile));
  }
  const Bytes rec0_end(fake().records[0].end() - 6, fake().records[0].end());
  const Bytes rec1_end(fake().records[1].end() - 6, fake().records[1].end());
  EXPECT_EQ(rec0_end, (Bytes{0x09, 0x03, 0x11, 0x09, 0x00, 0x01}));
  EXPECT_EQ(rec1_end, (Bytes{0x09, 0x03, 0x11, 0x09, 0x00, 0x02}));
  EXPECT_EQ(ev.log, (std::vector<std::string>{"established 0"}));
}

// The controller's commands, byte for byte (labels counting from 0).
TEST_F(AvrcpTest, ControllerCommandsOnTheWire) {
  struct Case {
    const char* what;
    uint16_t (*call)();
    Bytes frame;
  };
  const Case cases[] = {
      {"press play", [] { return avrcp_press_button(0, AVRCP_OP_PLAY); }, {0x00, 0x48, 0x7C, 0x44, 0x00}},
      {"release play", [] { return avrcp_release_button(0); }, {0x00, 0x48, 0x7C, 0xC4, 0x00}},
      {"supported events", [] { return avrcp_get_supported_events(0); }, vendor(0x01, 0x10, {0x03})},
      {"register track changed", [] { return avrcp_enable_notifications(0, 2); }, vendor(0x03, 0x31, {0x02, 0, 0, 0, 0})},
      {"play status", [] { return avrcp_get_play_status(0); }, vendor(0x01, 0x30, {})},
      {"shuffle off", [] { return avrcp_set_shuffle_mode(0, AVRCP_SETTING_OFF); }, vendor(0x00, 0x14, {0x01, 0x03, 0x01})},
      {"repeat off", [] { return avrcp_set_repeat_mode(0, AVRCP_SETTING_OFF); }, vendor(0x00, 0x14, {0x01, 0x02, 0x01})},
      {"now playing", [] { return avrcp_get_now_playing_info(0); }, vendor(0x01, 0x20, Bytes(9, 0))},
  };
  uint8_t label = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(c.call(), GAP_ERR_NO_ERROR) << c.what;
    Bytes want = {static_cast<uint8_t>(label << 4), 0x11, 0x0E};
    want.insert(want.end(), c.frame.begin(), c.frame.end());
    EXPECT_EQ(last_sent(), want) << c.what;
    label++;
  }
  // Forward and backward: a press and a release each.
  ASSERT_EQ(avrcp_play_forward(0), GAP_ERR_NO_ERROR);
  auto sent = fake().take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Bytes(sent[0].data.begin() + 3, sent[0].data.end()), (Bytes{0x00, 0x48, 0x7C, 0x4B, 0x00}));
  EXPECT_EQ(Bytes(sent[1].data.begin() + 3, sent[1].data.end()), (Bytes{0x00, 0x48, 0x7C, 0xCB, 0x00}));
}

TEST_F(AvrcpTest, ButtonRules) {
  EXPECT_EQ(avrcp_release_button(0), GAP_ERR_COMMAND_DISALLOWED);
  EXPECT_EQ(avrcp_press_button(0, AVRCP_OP_PAUSE), GAP_ERR_NO_ERROR);
  EXPECT_EQ(avrcp_press_button(0, AVRCP_OP_PLAY), GAP_ERR_BUSY);
  EXPECT_EQ(avrcp_play_forward(0), GAP_ERR_BUSY);
  EXPECT_EQ(avrcp_press_button(1, AVRCP_OP_PLAY), GAP_ERR_NOT_FOUND);
  fake().take();
  EXPECT_EQ(avrcp_release_button(0), GAP_ERR_NO_ERROR);
  const Bytes s = last_sent();
  EXPECT_EQ(Bytes(s.begin() + 3, s.end()), (Bytes{0x00, 0x48, 0x7C, 0xC6, 0x00}));  // the held one released
}

// The target's answers to a phone's commands, byte for byte.
TEST_F(AvrcpTest, TargetAnswersOnTheWire) {
  struct Case {
    const char* what;
    Bytes frame;
    Bytes answer;
  };
  const Case cases[] = {
      {"unit info", {0x01, 0xFF, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x0C, 0xFF, 0x30, 0x07, 0x48, 0xFF, 0xFF, 0xFF}},
      {"subunit info", {0x01, 0xFF, 0x31, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}, {0x0C, 0xFF, 0x31, 0x07, 0x48, 0xFF, 0xFF, 0xFF}},
      {"company ids", vendor(0x01, 0x10, {0x02}), vendor(0x0C, 0x10, {0x02, 0x01, 0x00, 0x19, 0x58})},
      {"events", vendor(0x01, 0x10, {0x03}), vendor(0x0C, 0x10, {0x03, 0x01, 0x0D})},
      {"set absolute volume", vendor(0x00, 0x50, {0x40}), vendor(0x09, 0x50, {0x40})},
      {"volume bit 7 ignored", vendor(0x00, 0x50, {0xA0}), vendor(0x09, 0x50, {0x20})},
      {"register volume", vendor(0x03, 0x31, {0x0D, 0, 0, 0, 0}), vendor(0x0F, 0x31, {0x0D, 0x20})},
      {"volume up pressed", {0x00, 0x48, 0x7C, 0x41, 0x00}, {0x09, 0x48, 0x7C, 0x41, 0x00}},
      {"volume up released", {0x00, 0x48, 0x7C, 0xC1, 0x00}, {0x09, 0x48, 0x7C, 0xC1, 0x00}},
  };
  uint8_t label = 3;
  for (const Case& c : cases) {
    auto out = peer(cmd(label, c.frame));
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0], rsp(label, c.answer)) << c.what;
  }
  // Our volume change goes to the registration, once.
  ASSERT_EQ(avrcp_send_volume_changed(0, 0x50), GAP_ERR_NO_ERROR);
  EXPECT_EQ(last_sent(), rsp(label, vendor(0x0D, 0x31, {0x0D, 0x50})));
  ASSERT_EQ(avrcp_send_volume_changed(0, 0x51), GAP_ERR_NO_ERROR);
  EXPECT_TRUE(fake().take().empty());
  EXPECT_EQ(avrcp_send_volume_changed(0, 0x80), GAP_ERR_INVALID_PARAM);
  // The next registration gets the value stored.
  auto out = peer(cmd(4, vendor(0x03, 0x31, {0x0D, 0, 0, 0, 0})));
  EXPECT_EQ(out.at(0), rsp(4, vendor(0x0F, 0x31, {0x0D, 0x51})));
  EXPECT_EQ(ev.log, (std::vector<std::string>{"established 0", "volume set 64", "volume set 32", "pressed 65",
                                              "released 65"}));
}

// Frames a phone got wrong: each gets its refusal and changes nothing
// (the stored volume and the volume registration stay as they were).
TEST_F(AvrcpTest, MalformedFramesAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    Bytes packet;
    Bytes answer;  // empty: dropped without an answer
  };
  Bytes short_params = vendor(0x00, 0x50, {0x40});
  short_params[9] = 2;  // says two bytes, has one
  Bytes long_params = vendor(0x00, 0x50, {0x40, 0x00});
  long_params[9] = 1;
  const Case cases[] = {
      {"unknown PDU", cmd(1, vendor(0x01, 0x60, {})), rsp(1, vendor(0x0A, 0x60, {0x00}))},
      {"unknown capability", cmd(1, vendor(0x01, 0x10, {0x05})), rsp(1, vendor(0x0A, 0x10, {0x01}))},
      {"capabilities overlong", cmd(1, vendor(0x01, 0x10, {0x03, 0x00})), rsp(1, vendor(0x0A, 0x10, {0x02}))},
      {"parameter length too long", cmd(1, short_params), rsp(1, vendor(0x0A, 0x50, {0x02}))},
      {"parameter length too short", cmd(1, long_params), rsp(1, vendor(0x0A, 0x50, {0x02}))},
      {"volume without a value", cmd(1, vendor(0x00, 0x50, {})), rsp(1, vendor(0x0A, 0x50, {0x02}))},
      {"volume as status", cmd(1, vendor(0x01, 0x50, {0x10})), rsp(1, vendor(0x0A, 0x50, {0x02}))},
      {"unsupported event", cmd(1, vendor(0x03, 0x31, {0x01, 0, 0, 0, 0})), rsp(1, vendor(0x0A, 0x31, {0x01}))},
      {"registration short", cmd(1, vendor(0x03, 0x31, {0x0D})), rsp(1, vendor(0x0A, 0x31, {0x02}))},
      {"play status without an answer", cmd(1, vendor(0x01, 0x30, {})), rsp(1, vendor(0x0A, 0x30, {0x00}))},
      {"continuation of nothing", cmd(1, vendor(0x00, 0x40, {0x20})), rsp(1, vendor(0x0A, 0x40, {0x01}))},
      {"fragmented vendor frame", cmd(1, vendor(0x00, 0x50, {0x10}, 1)), rsp(1, vendor(0x0A, 0x50, {0x02}))},
      {"other company", cmd(1, {0x01, 0x48, 0x00, 0x00, 0x10, 0x00, 0x10}), rsp(1, {0x08, 0x48, 0x00, 0x00, 0x10, 0x00, 0x10})},
      {"vendor header cut", cmd(1, {0x01, 0x48, 0x00, 0x00, 0x19}), rsp(1, {0x08, 0x48, 0x00, 0x00, 0x19})},
      {"unknown opcode", cmd(1, {0x01, 0x48, 0x55, 0x01}), rsp(1, {0x08, 0x48, 0x55, 0x01})},
      {"pass-through as status", cmd(1, {0x01, 0x48, 0x7C, 0x44, 0x00}), rsp(1, {0x08, 0x48, 0x7C, 0x44, 0x00})},
      {"pass-through data past the end", cmd(1, {0x00, 0x48, 0x7C, 0x44, 0x03, 0x01}), rsp(1, {0x08, 0x48, 0x7C, 0x44, 0x03, 0x01})},
      {"unit info short", cmd(1, {0x01, 0xFF, 0x30, 0xFF}), rsp(1, {0x08, 0xFF, 0x30, 0xFF})},
      {"other profile id", {0x10, 0x11, 0x0F, 0x00, 0x48, 0x7C, 0x44, 0x00}, {0x13, 0x11, 0x0F}},
      {"AV/C frame of two bytes", cmd(1, {0x01, 0x48}), {}},
      {"AVCTP header cut", {0x10, 0x11}, {}},
      {"AVCTP fragment", {0x14, 0x02, 0x11, 0x0E, 0x00, 0x48, 0x7C}, {}},
      {"response on a free label", rsp(9, vendor(0x0C, 0x30, {0, 0, 0, 1, 0, 0, 0, 1, 1})), {}},
  };
  for (const Case& c : cases) {
    SetUp();
    // A volume and a registration to keep.
    peer(cmd(0, vendor(0x00, 0x50, {0x33})));
    peer(cmd(2, vendor(0x03, 0x31, {0x0D, 0, 0, 0, 0})));
    const auto log_before = ev.log;
    auto out = peer(c.packet);
    if (c.answer.empty()) {
      EXPECT_TRUE(out.empty()) << c.what;
    } else {
      ASSERT_EQ(out.size(), 1u) << c.what;
      EXPECT_EQ(out[0], c.answer) << c.what;
    }
    EXPECT_EQ(ev.log, log_before) << c.what;
    ASSERT_EQ(avrcp_send_volume_changed(0, 0x33), GAP_ERR_NO_ERROR);
    EXPECT_EQ(last_sent(), rsp(2, vendor(0x0D, 0x31, {0x0D, 0x33}))) << c.what;
  }
}

// Events, enabled one at a time; a change is reported and registered again
// without a second state report; a refusal reports the event disabled.
TEST_F(AvrcpTest, NotificationsFromTheSupportedEvents) {
  ASSERT_EQ(avrcp_get_supported_events(0), GAP_ERR_NO_ERROR);
  uint8_t l = label_of(last_sent());
  peer(rsp(l, vendor(0x0C, 0x10, {0x03, 0x03, 0x01, 0x02, 0x0D})));
  ASSERT_EQ(avrcp_enable_notifications(0, 0x0D), GAP_ERR_NO_ERROR);
  const uint8_t lv = label_of(last_sent());
  peer(rsp(lv, vendor(0x0F, 0x31, {0x0D, 0x30})));
  auto out = peer(rsp(lv, vendor(0x0D, 0x31, {0x0D, 0x40})));
  ASSERT_EQ(out.size(), 1u);  // registered again
  const uint8_t lv2 = label_of(out[0]);
  EXPECT_EQ(out[0], cmd(lv2, vendor(0x03, 0x31, {0x0D, 0, 0, 0, 0})));
  peer(rsp(lv2, vendor(0x0F, 0x31, {0x0D, 0x40})));  // no second "on"
  ASSERT_EQ(avrcp_enable_notifications(0, 0x06), GAP_ERR_NO_ERROR);
  const uint8_t lb = label_of(last_sent());
  peer(rsp(lb, vendor(0x0F, 0x31, {0x06, 0x00})));
  peer(rsp(lb, vendor(0x0D, 0x31, {0x06, 0x02})));
  fake().take();
  ASSERT_EQ(avrcp_enable_notifications(0, 0x01), GAP_ERR_NO_ERROR);
  const uint8_t lp = label_of(last_sent());
  peer(rsp(lp, vendor(0x0A, 0x31, {0x01})));
  // An interim for another event than the one registered is dropped.
  ASSERT_EQ(avrcp_enable_notifications(0, 0x02), GAP_ERR_NO_ERROR);
  const uint8_t lt = label_of(last_sent());
  peer(rsp(lt, vendor(0x0F, 0x31, {0x05, 0, 0, 0, 0})));
  EXPECT_EQ(ev.log, (std::vector<std::string>{"established 0", "supported 1", "supported 2", "supported 13", "done 1 0",
                                              "notification 13 on", "event 13", "volume changed 64",
                                              "notification 6 on", "event 6", "battery 2", "notification 1 off"}));
}

TEST_F(AvrcpTest, PlayStatusAndPlayerSettings) {
  ASSERT_EQ(avrcp_get_play_status(0), GAP_ERR_NO_ERROR);
  uint8_t l = label_of(last_sent());
  peer(rsp(l, vendor(0x0C, 0x30, {0x00, 0x03, 0xA9, 0x80, 0x00, 0x00, 0x75, 0x30, 0x01})));
  ASSERT_EQ(avrcp_get_play_status(0), GAP_ERR_NO_ERROR);
  l = label_of(last_sent());
  peer(rsp(l, vendor(0x0C, 0x30, {0x00, 0x03})));  // cut short
  ASSERT_EQ(avrcp_set_shuffle_mode(0, AVRCP_SETTING_OFF), GAP_ERR_NO_ERROR);
  l = label_of(last_sent());
  peer(rsp(l, vendor(0x09, 0x14, {})));
  ASSERT_EQ(avrcp_set_repeat_mode(0, AVRCP_SETTING_OFF), GAP_ERR_NO_ERROR);
  l = label_of(last_sent());
  peer(rsp(l, vendor(0x0A, 0x14, {0x01})));
  const std::string bad = std::to_string(GAP_ERR_PROTOCOL_PROBLEM);
  EXPECT_EQ(ev.log, (std::vector<std::string>{"established 0", "play status 240000 30000 1", "done 10 0",
                                              "done 10 " + bad, "done 11 0", "done 12 1"}));
  // Our own play status, when the application gives one.
  ev.answer_play_status = true;
  auto out = peer(cmd(5, vendor(0x01, 0x30, {})));
  EXPECT_EQ(out.at(0), rsp(5, vendor(0x0C, 0x30, {0, 0, 0x03, 0xE8, 0, 0, 0x01, 0xF4, 0x01})));
}

Bytes attr(uint32_t id, const std::string& v) {
  Bytes b = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
             static_cast<uint8_t>(id), 0x00, 0x6A, 0x00, static_cast<uint8_t>(v.size())};
  b.insert(b.end(), v.begin(), v.end());
  return b;
}

TEST_F(AvrcpTest, NowPlayingInOneOrSeveralFragments) {
  Bytes all = {4};
  for (const Bytes& a : {attr(1, "Song"), attr(2, "Band"), attr(7, "215000"), attr(5, "12")}) {
    all.insert(all.end(), a.begin(), a.end());
  }
  ASSERT_EQ(avrcp_set_max_num_fragments(0, 3), GAP_ERR_NO_ERROR);
  ASSERT_EQ(avrcp_get_now_playing_info(0), GAP_ERR_NO_ERROR);
  uint8_t l = label_of(last_sent());
  const Bytes first(all.begin(), all.begin() + 10), rest(all.begin() + 10, all.end());
  auto out = peer(rsp(l, vendor(0x0C, 0x20, first, 1)));
  ASSERT_EQ(out.size(), 1u);
  const uint8_t lc = label_of(out[0]);
  EXPECT_EQ(out[0], cmd(lc, vendor(0x00, 0x40, {0x20})));
  EXPECT_TRUE(ev.items.empty());
  peer(rsp(lc, vendor(0x0C, 0x20, rest, 3)));
  ASSERT_EQ(ev.items.size(), 4u);
  EXPECT_EQ(ev.items[0], (std::pair<uint8_t, Bytes>{AVRCP_NP_TITLE, Bytes{'S', 'o', 'n', 'g'}}));
  EXPECT_EQ(ev.items[1].first, AVRCP_NP_ARTIST);
  uint32_t v = 0;
  EXPECT_EQ(ev.items[2].first, AVRCP_NP_DURATION);
  memcpy(&v, ev.items[2].second.data(), 4);
  EXPECT_EQ(v, 215000u);
  EXPECT_EQ(ev.items[3].first, AVRCP_NP_TOTAL_TRACKS);
  memcpy(&v, ev.items[3].second.data(), 4);
  EXPECT_EQ(v, 12u);

  // More fragments than allowed: abandoned, nothing reported.
  ev.items.clear();
  ASSERT_EQ(avrcp_set_max_num_fragments(0, 1), GAP_ERR_NO_ERROR);
  ASSERT_EQ(avrcp_get_now_playing_info(0), GAP_ERR_NO_ERROR);
  l = label_of(last_sent());
  out = peer(rsp(l, vendor(0x0C, 0x20, first, 1)));
  ASSERT_EQ(out.size(), 1u);
  const uint8_t lc2 = label_of(out[0]);
  out = peer(rsp(lc2 == 0xFF ? 0 : lc2, vendor(0x0C, 0x20, rest, 2)));
  // max 1: the second fragment is refused with an abort.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], cmd(label_of(out[0]), vendor(0x00, 0x41, {0x20})));
  EXPECT_TRUE(ev.items.empty());
  // An item list that runs past its end reports the items before it only.
  ASSERT_EQ(avrcp_get_now_playing_info(0), GAP_ERR_NO_ERROR);
  l = label_of(last_sent());
  Bytes cut = {2};
  Bytes a = attr(1, "Song");
  cut.insert(cut.end(), a.begin(), a.end());
  Bytes b = attr(2, "Band");
  b[7] = 40;
  cut.insert(cut.end(), b.begin(), b.end());
  peer(rsp(l, vendor(0x0C, 0x20, cut)));
  ASSERT_EQ(ev.items.size(), 1u);
}

TEST_F(AvrcpTest, LinkLostEndsAvrcpOnceAndEveryWaitingCommand) {
  ASSERT_EQ(avrcp_enable_notifications(0, 0x0D), GAP_ERR_NO_ERROR);
  ASSERT_EQ(avrcp_press_button(0, AVRCP_OP_PLAY), GAP_ERR_NO_ERROR);
  fake().link_lost(0);
  fake().flush();
  EXPECT_EQ(ev.log, (std::vector<std::string>{"established 0", "terminated 0"}));
  EXPECT_EQ(avrcp_get_play_status(0), GAP_ERR_NOT_FOUND);
  EXPECT_EQ(avrcp_release_button(0), GAP_ERR_NOT_FOUND);
  // A new channel starts clean: no button held, labels free.
  cid = *fake().peer_open(0, L2CAP_PSM_AVCTP);
  EXPECT_EQ(avrcp_press_button(0, AVRCP_OP_PLAY), GAP_ERR_NO_ERROR);
  EXPECT_EQ(ev.log.back(), "established 0");
}

TEST_F(AvrcpTest, SixteenCommandsWaitAtMost) {
  for (int i = 0; i < 16; i++) {
    ASSERT_EQ(avrcp_get_play_status(0), GAP_ERR_NO_ERROR);
  }
  EXPECT_EQ(avrcp_get_play_status(0), GAP_ERR_BUSY);
}

}  // namespace
