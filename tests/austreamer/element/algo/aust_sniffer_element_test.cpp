// The tuning bridge as the factory makes it: tool requests through the
// message manager and configuration changes through the store becoming bus
// messages that a gain element of the same pipeline acts on; sniffer and
// bypass pairs grouped by object (counted byte values, the caller's taken
// pairs marked, whole pairs only), prompt records one message each (whole
// records only), the record-to-object map of updates, other message types
// refused, the pad rule, and the single registration handed over between
// two bridges and removed by a destroyed one.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../../../audio_msg/acore_msg_builder.h"
#include "acore_msg_helper.h"
#include "aust_sniffer_element.h"
#include "config_manager.h"
#include "element_line.h"
#include "message_manager.h"
#include "nvm_manager.h"

namespace {

using zv_test::Bytes;
using zv_test::FactoryLine;
using zv_test::Floats;
using zv_test::Msg;
using zv_test::StreamerTest;

const aust_jump_table_t& J = g_aust_jump_table;

using Lines = std::vector<std::string>;
using Props = std::map<std::string, std::string>;

struct Seen {
  int id;
  Props props;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  os << "{" << s.id;
  for (const auto& [k, v] : s.props) {
    os << " " << k << "=[";
    for (unsigned char c : v) {
      os << static_cast<int>(c) << ",";
    }
    os << "]";
  }
  return os << "}";
}

// Records every bus message of its pipeline with its properties.
class Recorder : public MsgElement {
 public:
  Recorder() { J.setName(this, aust::string("recorder")); }
  void msgHandler(AustMessage* msg) override {
    Props props;
    for (const auto& [k, v] : J.getProperties(msg)) {
      props[std::string(k.data(), k.size())] = std::string(v.data(), v.size());
    }
    seen.push_back({J.getMsgID(msg), props});
  }
  std::vector<Seen> seen;
};

// A sniffer and a recorder in a pipeline of their own.
struct Bridge {
  // The recorder is only on the bus: the bridge has no pads.
  Bridge() : e(ElementFactory::getInstance().make("sniffer", "sniffer")), chain({e}) { J.addElement(chain.pipe, &rec); }
  ~Bridge() {
    (void)chain.set(STATE_IDLE);
    delete e;
  }
  SnifferElement* sniffer() const { return static_cast<SnifferElement*>(e); }
  uint16_t tool(uint8_t type, Bytes data) {
    const uint16_t r = SnifferElement::handleMessage(type, data.data(), static_cast<uint32_t>(data.size()), e);
    zv_test::deliver();
    return r;
  }
  MsgElement* e;
  Recorder rec;
  zv_test::Chain chain;
};

class SnifferTest : public StreamerTest {
 protected:
  static void load_config() {
    audio_nvm_set_config_address(0x580000u);
    ASSERT_TRUE(audio_config_init());
  }
  static void request(const Bytes& req) {
    ASSERT_EQ(audio_message_send(req.data(), static_cast<uint32_t>(req.size())), 0);
    zv_test::deliver();
  }
  bool logged(const std::string& line) { return std::count(log().begin(), log().end(), line) != 0; }
};

std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) {
    s.push_back(static_cast<char>(b));
  }
  return s;
}

TEST_F(SnifferTest, ToolRequestsAndConfigurationChangesReachTheGainOfThePipeline) {
  run_audio([this] {
    load_config();
    FactoryLine l("gain", {{"gain", "-6"}});
    MsgElement* sniffer = ElementFactory::getInstance().make("sniffer", "sniffer");
    J.addElement(l.chain->pipe, sniffer);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    const Floats frame = {1000.0f, -2000.0f};

    // The gain record written by the tool: checked, stored, then the update.
    Bytes payload = zv_test::words({1});
    zv_test::putf(payload, -20.0f);
    board.itm().clear();
    request(Msg::ctrl(OBJ_ACORE_DSP_GAIN).block(ACORE_BLOCK_GAIN_PARAM, payload).bytes());
    EXPECT_TRUE(logged("SnifferElement: check subblock 9 params"));
    EXPECT_TRUE(logged("SnifferElement: notify obj 7 subblock 9"));
    l.feed->push(frame);
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_NEAR(l.sink->caught[0].floats()[0], 100.0f, 1e-3f);

    // The gain's bypass switch.
    request(Msg::ctrl(OBJ_ACORE_DSP_GAIN).sw(ACORE_BLOCK_GAIN_PARAM + ACORE_BLOCK_BYPASS_OFFSET, 1).bytes());
    EXPECT_TRUE(logged("SnifferElement: obj[7] algo bypass 1"));
    l.feed->push(frame);
    ASSERT_EQ(l.sink->caught.size(), 2u);
    EXPECT_EQ(l.sink->caught[1].buffer, l.feed->counting());
    EXPECT_EQ(l.sink->caught[1].floats(), frame);

    ASSERT_EQ(l.chain->set(STATE_IDLE), CHANGE_SUCCESS);  // the bridge lets go
    board.itm().clear();
    request(Msg::ctrl(OBJ_ACORE_DSP_GAIN).sw(ACORE_BLOCK_GAIN_PARAM + ACORE_BLOCK_BYPASS_OFFSET, 0).bytes());
    EXPECT_FALSE(logged("SnifferElement: obj[7] algo bypass 0"));
    delete sniffer;
  });
}

TEST_F(SnifferTest, PairsAreGroupedByObjectIntoOneMessage) {
  run_audio([this] {
    Bridge b;
    ASSERT_EQ(b.chain.set(STATE_READY), CHANGE_SUCCESS);
    Bytes pairs = {9, 0x01, 10, 0x03, 9, 0x05};
    board.itm().clear();
    EXPECT_EQ(SnifferElement::handleMessage(MSG_SNIFFER, pairs.data(), 6, b.e), 0u);
    zv_test::deliver();
    EXPECT_EQ(pairs, Bytes({9, 0x01, 10, 0x03, 0xFF, 0x05}));  // the third pair was taken into the first's group
    EXPECT_EQ(log(), Lines({"SnifferElement: obj[9] sniffer 1 5", "SnifferElement: obj[10] sniffer 3"}));
    EXPECT_EQ(b.rec.seen, std::vector<Seen>({{MSG_SNIFFER_ACTIVATE, {{"9", raw({1, 5})}, {"10", raw({3})}}}}));

    b.rec.seen.clear();
    board.itm().clear();
    EXPECT_EQ(b.tool(MSG_BYPASS, {16, 1, 9, 0}), 0u);
    // The bridge is an algorithm element of the whole DSP itself: it takes "16".
    EXPECT_EQ(log(), Lines({"SnifferElement: obj[16] algo bypass 1", "SnifferElement: obj[9] algo bypass 0",
                            "AlgoElement: sniffer bypass=1"}));
    // A zero byte is a value: "9" is one byte long, not empty.
    EXPECT_EQ(b.rec.seen, std::vector<Seen>({{MSG_ALGO_BYPASS, {{"16", raw({1})}, {"9", raw({0})}}}}));

    b.rec.seen.clear();
    EXPECT_EQ(b.tool(MSG_SNIFFER, {}), 0u);  // no pair: the message still goes
    EXPECT_EQ(b.tool(MSG_SNIFFER, {0xFF, 1, 12, 7}), 0u);  // a taken pair is passed over
    EXPECT_EQ(b.rec.seen,
              std::vector<Seen>({{MSG_SNIFFER_ACTIVATE, {}}, {MSG_SNIFFER_ACTIVATE, {{"12", raw({7})}}}}));
  });
}

TEST_F(SnifferTest, OnlyWholePairsAndRecordsAreRead) {
  run_audio([] {
    Bridge b;
    ASSERT_EQ(b.chain.set(STATE_READY), CHANGE_SUCCESS);
    // Exactly as long as given, so a read past the end would be caught.
    EXPECT_EQ(b.tool(MSG_BYPASS, {9, 1, 10}), 0u);
    Bytes prompts(SNIFFER_PROMPT_RECORD_SIZE + 5, 0);
    EXPECT_EQ(b.tool(MSG_PROMPT, prompts), 0u);
    ASSERT_EQ(b.rec.seen.size(), 2u);
    EXPECT_EQ(b.rec.seen[0], (Seen{MSG_ALGO_BYPASS, {{"9", raw({1})}}}));
    EXPECT_EQ(b.rec.seen[1].id, MSG_PROMPT_START);
    EXPECT_EQ(b.tool(MSG_PROMPT, {}), 0u);  // nothing at all
    EXPECT_EQ(b.rec.seen.size(), 2u);
  });
}

TEST_F(SnifferTest, EachPromptRecordStartsOnePrompt) {
  run_audio([this] {
    Bridge b;
    ASSERT_EQ(b.chain.set(STATE_READY), CHANGE_SUCCESS);
    const Bytes prompts = {1, 2,    0x03, 0xE8, 0x01, 0xF4, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00,
                           7, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01};
    board.itm().clear();
    EXPECT_EQ(b.tool(MSG_PROMPT, prompts), 0u);
    EXPECT_TRUE(logged("SnifferElement: prompt type=1 index=2 frequency=1000Hz duration=500ms address=0x100 length=4096"));
    const Props first = {{"type", "1"},       {"index", "2"},      {"frequency", "1000"},
                         {"duration", "500"}, {"address", "256"},  {"length", "4096"}};
    const Props second = {{"type", "7"},     {"index", "255"},           {"frequency", "65535"},
                          {"duration", "0"}, {"address", "4294967295"}, {"length", "2147483649"}};
    EXPECT_EQ(b.rec.seen, std::vector<Seen>({{MSG_PROMPT_START, first}, {MSG_PROMPT_START, second}}));
  });
}

TEST_F(SnifferTest, AConfigurationChangeIsAnnouncedForTheObjectOwningTheRecord) {
  run_audio([this] {
    Bridge b;
    ASSERT_EQ(b.chain.set(STATE_READY), CHANGE_SUCCESS);
    const std::pair<uint32_t, const char*> records[] = {
        {SB_ID_GAIN, "7"}, {SB_ID_PDM, "5"}, {SB_ID_SPK_ADAU1777, "6"}, {SB_ID_SPK_SSM6515, "6"}, {10, "27"}, {0, "27"}};
    for (const auto& [id, obj] : records) {
      SCOPED_TRACE(id);
      b.rec.seen.clear();
      board.itm().clear();
      SnifferElement::notifyCb(id, b.e);
      zv_test::deliver();
      EXPECT_EQ(log(), Lines({"SnifferElement: notify obj " + std::string(obj) + " subblock " + std::to_string(id)}));
      EXPECT_EQ(b.rec.seen, std::vector<Seen>({{MSG_ALGO_PARAM_UPDATE, {{obj, ""}}}}));
    }
    EXPECT_EQ(SnifferElement::checkAlgoParamCb(SB_ID_PDM, nullptr, 0, b.e), 0);
  });
}

TEST_F(SnifferTest, OtherToolMessagesAreRefusedAndChangeNothing) {
  run_audio([] {
    Bridge b;
    ASSERT_EQ(b.chain.set(STATE_READY), CHANGE_SUCCESS);
    for (int type : {static_cast<int>(MSG_PIPELINE), 4, 0xFF}) {
      EXPECT_EQ(b.tool(static_cast<uint8_t>(type), {9, 1}), 1u);
    }
    EXPECT_TRUE(b.rec.seen.empty());
  });
}

TEST_F(SnifferTest, ReadyRefusesPads) {
  run_audio([this] {
    for (const bool src : {false, true}) {
      FactoryLine l("sniffer", {}, /*without_src=*/!src, /*without_sink=*/src);
      board.itm().clear();
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      EXPECT_TRUE(logged(src ? "SnifferElement shouldn't have src pad" : "SnifferElement shouldn't have sink pad"));
    }
  });
}

TEST_F(SnifferTest, TheLastBridgeToReachReadyHoldsTheRegistrationAndEitherOnesIdleRemovesIt) {
  run_audio([] {
    load_config();
    const Bytes bypass = Msg::ctrl(OBJ_ACORE_DSP_GAIN).sw(ACORE_BLOCK_GAIN_PARAM + ACORE_BLOCK_BYPASS_OFFSET, 1).bytes();
    Bridge first;
    Bridge second;
    ASSERT_EQ(first.chain.set(STATE_READY), CHANGE_SUCCESS);
    ASSERT_EQ(second.chain.set(STATE_READY), CHANGE_SUCCESS);
    request(bypass);
    EXPECT_TRUE(first.rec.seen.empty());
    EXPECT_EQ(second.rec.seen.size(), 1u);
    ASSERT_EQ(first.chain.set(STATE_IDLE), CHANGE_SUCCESS);
    request(bypass);  // removed for both
    EXPECT_EQ(second.rec.seen.size(), 1u);

    // A bridge destroyed while it holds the registration removes it first.
    MsgElement* third = ElementFactory::getInstance().make("sniffer", "third");
    {
      zv_test::Chain chain({third});
      ASSERT_EQ(chain.set(STATE_READY), CHANGE_SUCCESS);
      delete third;
      request(bypass);  // still registered, the manager would call into the freed element
    }
    EXPECT_EQ(second.rec.seen.size(), 1u);
  });
}

}  // namespace
