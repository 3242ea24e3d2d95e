// The algorithm element base: bypass hands the input buffer itself on (and
// drops what comes on another input), voice activity gates the algorithm,
// parameter updates reload and restart a running algorithm, the stream
// format checks of READY, cycle accounting per object, sniffer requests and
// the tap count, the sniffer data message byte for byte, untapping on
// destruction, a failed tap allocation, and the taps through the transport.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acore_msg_helper.h"
#include "aust_algo_element.h"
#include "aust_pad.h"
#include "element_fixture.h"
#include "transport.h"

namespace {

using zv_test::Bytes;
using zv_test::Chain;
using zv_test::CatchElement;
using zv_test::CountingBuffer;
using zv_test::FeedElement;
using zv_test::Floats;
using zv_test::journal;
using zv_test::StreamerTest;

const aust_jump_table_t& J = g_aust_jump_table;

using Lines = std::vector<std::string>;

// What reached the tool transport's uplink stream.
struct Uplink {
  // The bytes are a copy, so they stay valid whatever the sender does with its memory after the
  // call.
  Bytes msg;
  uint16_t ch;
};
std::vector<Uplink> g_uplink;
int g_stops = 0;

}  // namespace

extern "C" {
// With the linker's --wrap option, calls to the plain name go to the __wrap_ function, and __real_
// reaches the genuine one. The test must be linked with that option for both functions.
int __real_transport_send_uplink_stream(const uint8_t* data, uint32_t size, uint16_t ch_num);
void __real_transport_stop_uplink_stream(void);

// The call is recorded and then passed on with its result, so the transport behaves as it would
// without the wrapper.
int __wrap_transport_send_uplink_stream(const uint8_t* data, uint32_t size, uint16_t ch_num) {
  g_uplink.push_back({Bytes(data, data + size), ch_num});
  return __real_transport_send_uplink_stream(data, size, ch_num);
}

void __wrap_transport_stop_uplink_stream(void) {
  g_stops++;
  __real_transport_stop_uplink_stream();
}
}

namespace {

// An algorithm that doubles every sample into its own buffer; its hooks note
// their calls in the journal and answer as told.
class DoubleAlgo : public AlgoElement {
 public:
  explicit DoubleAlgo(const char* name, int obj = OBJ_ACORE_DSP_AEC) : obj(obj) {
    J.setName(this, aust::string(name));
    J.setBuffer(this, new CountingBuffer());
  }
  STATE_RETURN handleIdleToReady() override {
    // The object id is set before the base class handles the change, because that is where the
    // base reads the configuration and switches on the accounting of the object's module.
    setObject(obj);
    return AlgoElement::handleIdleToReady();
  }
  bool getConfig() override {
    journal().push_back("getConfig");
    // The answer is read at the time of the call, so a test can change config_ok or init_ok while
    // the chain is playing.
    return config_ok;
  }
  bool initAlgo() override {
    journal().push_back("initAlgo");
    return init_ok;
  }
  void deinitAlgo() override { journal().push_back("deinitAlgo"); }
  // The input is read through its pad and the doubled samples go into the element's own buffer.
  // The input is then released, and algoSubmit sends the result to the output pad. The element
  // does not release its own buffer here; that is left to the receiver.
  uint32_t algoProcess(AustPad* pad) override {
    AustBuffer* in = J.getBuffer(pad);
    const int n = J.size(in);
    const auto* src = static_cast<const float*>(J.payload(in));
    auto* dst = static_cast<float*>(J.require(buffer_, n));
    // n counts bytes, so an incomplete last float is skipped: 6 bytes give one sample.
    for (int i = 0; i < n / 4; i++) {
      dst[i] = src[i] * 2.0f;
    }
    // The input goes back only after its last sample was read.
    J.release(in);
    algoSubmit(out_pad_0_);
    return 0;
  }
  // The cast holds because the constructor installs a CountingBuffer and nothing here replaces it.
  CountingBuffer* own() const { return static_cast<CountingBuffer*>(buffer_); }

  int obj;
  bool config_ok = true;
  bool init_ok = true;
};

class AlgoTest : public StreamerTest {
 protected:
  void SetUp() override {
    // The base is set up first. The uplink record, the stop count and the accounting table are
    // globals and would otherwise carry over from one test to the next.
    StreamerTest::SetUp();
    g_uplink.clear();
    g_stops = 0;
    aust_mcps = aust_mcps_t{};
  }
};

// feed -> algo -> sink, playing.
struct Line {
  explicit Line(Chain::Format format = {}, int obj = OBJ_ACORE_DSP_AEC)
      : feed(new FeedElement("feed")), algo(new DoubleAlgo("algo", obj)), sink(new CatchElement("sink")) {
    // The chain is built in the body, after the three elements it connects exist.
    chain = new Chain({feed, algo, sink}, format);
  }
  ~Line() {
    (void)chain->set(STATE_IDLE);
    // The chain is held by pointer so that it can be deleted ahead of its elements.
    delete chain;
    delete sink;
    delete algo;
    delete feed;
  }
  FeedElement* feed;
  DoubleAlgo* algo;
  CatchElement* sink;
  Chain* chain;
};

// feed -> a1 (AEC) -> a2 (NS) -> sink; a test may delete an algorithm early
// (and null it) once the pipeline is back in IDLE.
struct TwoAlgos {
  TwoAlgos()
      : feed(new FeedElement("feed")),
        a1(new DoubleAlgo("a1", OBJ_ACORE_DSP_AEC)),
        a2(new DoubleAlgo("a2", OBJ_ACORE_DSP_NS)),
        sink(new CatchElement("sink")),
        chain({feed, a1, a2, sink}) {}
  ~TwoAlgos() {
    (void)chain.set(STATE_IDLE);
    delete sink;
    // A test that deleted an algorithm early must have nulled its pointer. Deleting null does
    // nothing, while a stale pointer would be deleted twice.
    delete a2;
    delete a1;
    delete feed;
  }
  FeedElement* feed;
  DoubleAlgo* a1;
  DoubleAlgo* a2;
  CatchElement* sink;
  // Declared last because members are initialised in the order of declaration, and the chain needs
  // the four pointers above. It is also destroyed after the destructor's body, so here the
  // elements go before the chain, the other way round from Line.
  Chain chain;
};

TEST_F(AlgoTest, BypassHandsTheInputBufferItselfOnAndLeavesTheOwnBufferAlone) {
  run_audio([] {
    Line l;
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    // The key is the object id written in decimal, 13 for AEC, while the value is a raw byte and
    // not the digit "1".
    l.chain->publish(MSG_ALGO_BYPASS, {{"13", "\x01"}});
    l.feed->push({1.0f, -2.0f}, -1, 5);
    ASSERT_EQ(l.sink->caught.size(), 1u);
    // The addresses are compared, so a copy with equal samples would not pass.
    EXPECT_EQ(l.sink->caught[0].buffer, l.feed->counting());
    EXPECT_EQ(l.sink->caught[0].floats(), Floats({1.0f, -2.0f}));
    // In bypass the algorithm must not even ask its own buffer for room.
    EXPECT_EQ(l.algo->own()->required, 0);
    EXPECT_EQ(l.feed->counting()->releases, 1);  // by the sink

    // The string is built with an explicit length because a "\0" literal would convert to an empty
    // string.
    l.chain->publish(MSG_ALGO_BYPASS, {{"13", std::string(1, '\0')}});  // one zero byte: off
    l.feed->push({1.0f, -2.0f}, -1, 6);
    ASSERT_EQ(l.sink->caught.size(), 2u);
    EXPECT_EQ(l.sink->caught[1].buffer, l.algo->own());
    EXPECT_EQ(l.sink->caught[1].floats(), Floats({2.0f, -4.0f}));
    EXPECT_EQ(l.sink->caught[1].ctrl, 6u);  // the control word goes with the frame
    EXPECT_EQ(l.feed->counting()->releases, 2);  // by the algorithm
  });
}

TEST_F(AlgoTest, TheWholeDspKeySwitchesEveryAlgorithmAndAnOwnKeyWinsOverIt) {
  run_audio([this] {
    TwoAlgos t;
    ASSERT_EQ(t.chain.set(STATE_PLAY), CHANGE_SUCCESS);
    board.itm().clear();
    t.chain.publish(MSG_ALGO_BYPASS, {{"16", "\x01"}});
    t.feed->push({1.0f});
    // Key 16 switches bypass off for both algorithms, while a1's own key 13 in the same message
    // keeps it on. Only a2 doubles the sample, so 1.0 arrives as 2.0 rather than 4.0.
    t.chain.publish(MSG_ALGO_BYPASS, {{"16", std::string(1, '\0')}, {"13", "\x01"}});
    t.feed->push({1.0f});
    ASSERT_EQ(t.sink->caught.size(), 2u);
    EXPECT_EQ(t.sink->caught[0].buffer, t.feed->counting());
    EXPECT_EQ(t.sink->caught[1].buffer, t.a2->own());
    EXPECT_EQ(t.sink->caught[1].floats(), Floats({2.0f}));  // doubled once: a1 still bypasses
    // A switch through the whole-DSP key is logged with "DSP" before the element's name, one
    // through the own key without it, which tells which key was applied.
    EXPECT_EQ(log(), Lines({"AlgoElement: DSP a1 bypass=1", "AlgoElement: DSP a2 bypass=1", "AlgoElement: a1 bypass=1",
                            "AlgoElement: DSP a2 bypass=0"}));
  });
}

TEST_F(AlgoTest, InBypassDataOnASecondInputIsReleasedAndNothingIsSubmitted) {
  run_audio([] {
    Line l;
    auto* second = new FeedElement("second");
    J.addElement(l.chain->pipe, second);
    // This link is made after the one from feed, so the new source is the algorithm's second
    // input. Bypass has one output to hand buffers to and serves the first input.
    ASSERT_EQ(J.linkElement(second, l.algo), 0u);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.chain->publish(MSG_ALGO_BYPASS, {{"13", "\x01"}});
    second->push({3.0f});
    // The release is the algorithm's doing, since the sink never saw the buffer. Without it the
    // second source's buffer would stay handed out.
    EXPECT_EQ(second->counting()->releases, 1);
    EXPECT_TRUE(l.sink->caught.empty());
    l.feed->push({4.0f});
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.sink->caught[0].buffer, l.feed->counting());
    (void)l.chain->set(STATE_IDLE);
    // The chain is stopped by hand first because this element is deleted before Line's destructor
    // runs.
    delete second;
  });
}

TEST_F(AlgoTest, WithVadEnabledTheAlgorithmRunsOnlyWhileVoiceActivityIsSignalled) {
  run_audio([] {
    for (const bool vad : {true, false}) {
      SCOPED_TRACE(vad ? "vad-enable 1" : "vad-enable unset");
      Line l;
      if (vad) {
        // The property is set before the chain leaves IDLE.
        zv_test::set_property(l.algo, "vad-enable", "1");
      }
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      // No activity message has come yet, so with the gate enabled this frame passes unprocessed:
      // activity counts as absent until it is signalled.
      l.feed->push({1.0f});
      l.chain->publish(MSG_VAD_ACTIVE);
      l.feed->push({1.0f});
      l.chain->publish(MSG_VAD_INACTIVE);
      l.feed->push({1.0f});
      ASSERT_EQ(l.sink->caught.size(), 3u);
      AustBuffer* passed = l.feed->counting();
      AustBuffer* own = l.algo->own();
      // Without the property the activity messages change nothing, and the algorithm's own buffer
      // arrives for all three frames.
      EXPECT_EQ(l.sink->caught[0].buffer, vad ? passed : own);
      EXPECT_EQ(l.sink->caught[1].buffer, own);
      EXPECT_EQ(l.sink->caught[2].buffer, vad ? passed : own);
    }
  });
}

TEST_F(AlgoTest, AParameterUpdateReloadsTheConfigurationAndRestartsOnlyARunningAlgorithm) {
  run_audio([] {
    Line l;
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    EXPECT_EQ(journal(), Lines({"getConfig"}));
    journal().clear();
    // In READY the configuration has been read but initAlgo has not run, so there is nothing to
    // restart.
    l.chain->publish(MSG_ALGO_PARAM_UPDATE, {{"27", ""}});
    EXPECT_EQ(journal(), Lines({"getConfig"}));  // no state to restart below PAUSE

    journal().clear();
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.chain->publish(MSG_ALGO_PARAM_UPDATE);
    // The first initAlgo belongs to the climb from READY to PLAY. The other three entries are the
    // update, which reads the configuration before it tears the algorithm down.
    EXPECT_EQ(journal(), Lines({"initAlgo", "getConfig", "deinitAlgo", "initAlgo"}));

    journal().clear();
    l.algo->config_ok = false;
    l.chain->publish(MSG_ALGO_PARAM_UPDATE);
    // When the new configuration can't be read, neither deinitAlgo nor initAlgo is called, and the
    // running algorithm is left as it is.
    EXPECT_EQ(journal(), Lines({"getConfig"}));

    journal().clear();
    l.algo->config_ok = true;
    l.algo->init_ok = false;  // a failed restart leaves the element streaming
    l.chain->publish(MSG_ALGO_PARAM_UPDATE);
    EXPECT_EQ(journal(), Lines({"getConfig", "deinitAlgo", "initAlgo"}));
    EXPECT_EQ(l.algo->getState(), STATE_PLAY);
  });
}

struct ReadyCase {
  const char* name;
  const char* depth;
  bool config_ok;
  bool ready;
  Lines log;
};

// Two checks act on the depth. A depth of 8 passes the element's own check and fails only the
// tap's, so it logs one line, whereas 12 fails both and logs two. An unset depth is accepted, and
// a failed getConfig refuses READY without a line of its own.
TEST_F(AlgoTest, ReadyReadsTheFormatRefusesDepthsTheTapCannotSendAndAFailedConfiguration) {
  const ReadyCase cases[] = {
      {"unset", "", true, true, {}},
      {"16", "16", true, true, {}},
      {"24", "24", true, true, {}},
      {"32", "32", true, true, {}},
      {"8", "8", true, false, {"Sniffer unsupported this sample-bit-depth 8"}},
      {"12", "12", true, false,
       {"AlgoElement unsupported this sample-bit-depth 12", "Sniffer unsupported this sample-bit-depth 12"}},
      {"config", "16", false, false, {}},
  };
  run_audio([this, &cases] {
    for (const ReadyCase& c : cases) {
      SCOPED_TRACE(c.name);
      Line l({"48000", "2", "4", c.depth});
      l.algo->config_ok = c.config_ok;
      // Cleared after the chain is built, so only lines from the state change are compared.
      board.itm().clear();
      EXPECT_EQ(l.chain->set(STATE_READY), c.ready ? CHANGE_SUCCESS : CHANGE_FAIL);
      Lines own;
      for (const std::string& line : log()) {
        // rfind with position 0 tests for a prefix. The pipeline's own error and roll-back lines
        // are left out, since they are not what this test is about.
        if (line.rfind("AustPipeline", 0) != 0) {
          own.push_back(line);
        }
      }
      EXPECT_EQ(own, c.log);
      // A refusal leaves no accounting switched on.
      EXPECT_EQ(aust_mcps.mcps[MCPS_AEC].enable, c.ready ? 1 : 0);
    }
  });
}

TEST_F(AlgoTest, AFailedInitRefusesPause) {
  run_audio([] {
    Line l;
    l.algo->init_ok = false;
    // initAlgo runs on the way from READY to PAUSE, so the refusal rolls the element back from
    // READY to IDLE.
    EXPECT_EQ(l.chain->set(STATE_PLAY), CHANGE_FAIL);
    EXPECT_EQ(l.algo->getState(), STATE_IDLE);
  });
}

TEST_F(AlgoTest, AnObjectWithAModuleIsAccountedFromReadyToIdleAndGainHasNone) {
  run_audio([] {
    // The overall switch is set by the test. The element sets only its module's switch, in READY,
    // and clears it in IDLE.
    aust_mcps.enable = 1;
    {
      Line l;
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      EXPECT_EQ(aust_mcps.mcps[MCPS_AEC].enable, 1);
      EXPECT_STREQ(aust_mcps.mcps[MCPS_AEC].name, "AEC");
      EXPECT_EQ(aust_mcps.algo_interval, 1);
      l.feed->push({1.0f});
      l.chain->publish(MSG_ALGO_BYPASS, {{"13", "\x01"}});
      l.feed->push({1.0f});
      // Bypass does not skip the accounting: one doubled frame and one handed through count as
      // two.
      EXPECT_EQ(aust_mcps.mcps[MCPS_AEC].counter, 2);  // processed and bypassed frames
      ASSERT_EQ(l.chain->set(STATE_IDLE), CHANGE_SUCCESS);
      EXPECT_EQ(aust_mcps.mcps[MCPS_AEC].enable, 0);
    }
    aust_mcps = aust_mcps_t{};
    aust_mcps.enable = 1;
    {
      // Gain has an object id but no module, so no switch, counter or interval may move even
      // though a frame is processed.
      Line l({}, OBJ_ACORE_DSP_GAIN);
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      l.feed->push({1.0f});
      for (const mcps_mod_t& m : aust_mcps.mcps) {
        EXPECT_EQ(m.enable, 0);
        EXPECT_EQ(m.counter, 0);
      }
      EXPECT_EQ(aust_mcps.algo_interval, 0);
    }
  });
}

TEST(AlgoMcpsMap, EveryListedObjectHasItsModuleAndName) {
  const struct {
    int obj;
    uint32_t module;
    const char* name;
  } rows[] = {{9, MCPS_DRC_UL, "DRC_UL"}, {10, MCPS_DRC_DL, "DRC_DL"}, {11, MCPS_PEQ_UL, "PEQ_UL"},
              {12, MCPS_PEQ_DL, "PEQ_DL"}, {13, MCPS_AEC, "AEC"},       {14, MCPS_NS, "NS"},
              {17, MCPS_MBDRC, "MBDRC"},   {18, MCPS_WDRC, "WDRC"},     {22, MCPS_NNSE, "NNSE"},
              {24, MCPS_WNR, "WNR"},       {25, MCPS_CUSTOM, "CUSTOM"}, {26, MCPS_SUBBAND_AEC, "SBAEC"}};
  for (const auto& r : rows) {
    const char* name = nullptr;
    EXPECT_EQ(AlgoElement::getMcpsModuleByObjId(r.obj, &name), r.module) << r.obj;
    EXPECT_STREQ(name, r.name);
  }
  // These ids lie in the gaps between the listed ones and on either side of them.
  for (int obj : {-1, 0, 7, 8, 15, 16, 19, 20, 21, 23, 27}) {
    // A non-null start value proves that an unknown id overwrites the name with null instead of
    // leaving it.
    const char* name = "x";
    EXPECT_EQ(AlgoElement::getMcpsModuleByObjId(obj, &name), MCPS_MAX) << obj;
    EXPECT_EQ(name, nullptr);
  }
}

// The level 6 line of an applied descriptor.
std::string tap_line(int enable, int dir, int index, int count) {
  return "AlgoElement: algo sniffer enable=" + std::to_string(enable) + " dir=" + std::to_string(dir) +
         " index=" + std::to_string(index) + " channel count=" + std::to_string(count);
}

// Each byte of the value is one descriptor: bit 0 switches the tap on, bit 1 picks the direction
// and the bits from 2 up give the pad index. So 0x03 is on, direction 1, index 0, while 0x05 asks
// for index 1 and is refused, as there is one pad a side. The count goes 1, 1, 2, stays 2 through
// the two errors, and drops to 0 with the two bytes 0x00 0x02.
TEST_F(AlgoTest, SnifferRequestsKeepTheTapCountAndTheLastTapOffStopsTheStream) {
  run_audio([this] {
    Line l;
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    struct Step {
      std::string value;
      Lines log;
      // The running total of stops since the test began, not the stops of this step.
      int stops;
    };
    const Step steps[] = {
        {"\x01", {tap_line(1, 0, 0, 1)}, 0},
        {"\x01", {tap_line(1, 0, 0, 1)}, 0},  // already on: unchanged
        {"\x03", {tap_line(1, 1, 0, 2)}, 0},
        {"\x07", {"AlgoElement: Error: algo sniffer index exceeds max 0"}, 0},
        {"\x05", {"AlgoElement: Error: algo sniffer index exceeds max 0"}, 0},
        {std::string("\x00\x02", 2), {tap_line(0, 0, 0, 1), tap_line(0, 1, 0, 0)}, 1},
        {std::string(1, '\0'), {tap_line(0, 0, 0, 0)}, 2},  // off already: the stream is stopped again
        {"", {}, 2},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::PrintToString(s.value));
      board.itm().clear();
      // The request for object 14 finds no element in this chain, so it adds neither a log line
      // nor a tap.
      l.chain->publish(MSG_SNIFFER_ACTIVATE, {{"13", s.value}, {"14", "\x01"}});
      EXPECT_EQ(log(), s.log);
      EXPECT_EQ(g_stops, s.stops);
    }
    EXPECT_TRUE(g_uplink.empty());
  });
}

TEST_F(AlgoTest, EachTappedPadSendsItsFrameWithTheCountAndAnExcludedSideSendsNothing) {
  run_audio([] {
    for (const char* side : {"", "freq-in", "freq-out"}) {
      SCOPED_TRACE(side);
      g_uplink.clear();
      Line l({"48000", "1", "4", "32"});
      if (*side != '\0') {
        zv_test::set_property(l.algo, side, "1");
      }
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      // Two descriptors in one value: 0x01 taps the input and 0x03 the output.
      l.chain->publish(MSG_SNIFFER_ACTIVATE, {{"13", "\x01\x03"}});
      l.feed->push({5.0f});
      std::vector<std::pair<int, int>> sent;  // direction, sample
      for (const Uplink& u : g_uplink) {
        // The count covers tapped pads, not sending ones, so it stays 2 when a property keeps one
        // side quiet.
        EXPECT_EQ(u.ch, 2);
        // Byte 10 is the direction and byte 18 the first one after the header. At depth 32 the
        // samples are little-endian, so that byte holds 5 for the input and 10 for the doubled
        // output.
        sent.push_back({u.msg.at(10), u.msg.at(18)});
      }
      std::vector<std::pair<int, int>> expected;
      if (std::string(side) != "freq-in") {
        expected.push_back({0, 5});
      }
      if (std::string(side) != "freq-out") {
        expected.push_back({1, 10});
      }
      EXPECT_EQ(sent, expected);
    }
  });
}

// The message as a tool would parse it, built without the firmware's helpers.
Bytes sniffer_message(int dir, int stereo, int depth, uint32_t rate, const Bytes& samples) {
  // The header takes 18 bytes, and the length field leaves out the first 6: 16 samples of 2 bytes
  // make a message of 50 with 44 in that field. Header numbers go high byte first, unlike the
  // samples.
  const size_t total = 18 + samples.size();
  Bytes m{0, 4, 4, 0, static_cast<uint8_t>((total - 6) >> 8), static_cast<uint8_t>(total - 6), 2, 13, 0, 0x38};
  m.insert(m.end(), {static_cast<uint8_t>(dir), 0, static_cast<uint8_t>(stereo), static_cast<uint8_t>(depth),
                     static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate),
                     static_cast<uint8_t>(samples.size() >> 8), static_cast<uint8_t>(samples.size())});
  m.insert(m.end(), samples.begin(), samples.end());
  return m;
}

struct MessageCase {
  const char* name;
  Chain::Format format;
  Floats frame;
  int bytes;  // of the frame; -1 for the whole floats
  Bytes samples;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Samples are cut toward zero and saturate as 32-bit integers; the depth then keeps only the low
// bytes. At depth 16, 1.9 gives 1, and 40000 is 0x9C40, sent as 40 9C without being clamped. 3e9
// saturates to 0x7FFFFFFF and is sent as FF FF, -3e9 becomes 0x80000000 and is sent as 00 00, and
// NaN gives zero. At depth 24, -8388609 is 0xFF7FFFFF and is sent as FF FF 7F.
const MessageCase kMessages[] = {
    {"Depth16Mono",
     {"48000", "1", "4", "16"},
     {1.9f, -1.9f, 32767.0f, -32768.0f, 40000.0f},
     -1,
     {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x40, 0x9C}},
    {"Depth16StereoSaturating",
     {"16000", "2", "4", "16"},
     {3e9f, -3e9f, kNaN, 2147483520.0f},
     -1,
     {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF}},
    {"Depth24Mono", {"48000", "1", "4", "24"}, {1.9f, -1.9f, 8388607.0f, -8388609.0f}, -1,
     {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F}},
    {"Depth24StereoAt96kHz", {"96000", "2", "4", "24"}, {-1.0f, 256.0f}, -1,
     {0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00}},
    {"Depth32Mono", {"48000", "1", "4", "32"}, {1.9f, -1.9f, 3e9f}, -1,
     {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    {"APartialFloatIsNotSent", {"48000", "1", "4", "16"}, {7.0f, 8.0f}, 6, {0x07, 0x00}},
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class SnifferMessageTest : public AlgoTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SnifferMessageTest, TheTapSendsTheMessageByteForByte) {
  const MessageCase& c = GetParam();
  run_audio([&c] {
    Line l(c.format);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.chain->publish(MSG_SNIFFER_ACTIVATE, {{"13", "\x01"}});
    // A byte count of 6 for two floats leaves 6 / 4 = 1 whole float, so only the 7 is expected.
    l.feed->push(c.frame, c.bytes);
    ASSERT_EQ(g_uplink.size(), 1u);
    const int stereo = std::string(c.format.channels) == "1" ? 0 : 1;
    // The message has two bytes for the rate, so 96000 is sent as 96000 - 65536 = 30464.
    const uint32_t rate = static_cast<uint32_t>(std::stoul(c.format.rate)) & 0xFFFF;
    EXPECT_EQ(g_uplink[0].msg, sniffer_message(0, stereo, std::stoi(c.format.depth), rate, c.samples));
    EXPECT_EQ(g_uplink[0].ch, 1);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, SnifferMessageTest, ::testing::ValuesIn(kMessages),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST_F(AlgoTest, ATappedElementIsUntappedWhenDestroyedAndTheLastOneStopsTheStream) {
  run_audio([] {
    TwoAlgos t;
    ASSERT_EQ(t.chain.set(STATE_PLAY), CHANGE_SUCCESS);
    t.chain.publish(MSG_SNIFFER_ACTIVATE, {{"13", "\x01"}, {"14", "\x01\x03"}});
    // Going to IDLE does not remove taps; only a request or the element's destruction does.
    ASSERT_EQ(t.chain.set(STATE_IDLE), CHANGE_SUCCESS);
    delete t.a2;
    t.a2 = nullptr;
    // Three taps were on, one at a1 and two at a2. Destroying a2 takes off its two, and the one
    // that remains keeps the stream going.
    EXPECT_EQ(g_stops, 0);
    // a1's tap alone is left: one channel.
    t.feed->push({1.0f});
    ASSERT_EQ(g_uplink.size(), 1u);
    EXPECT_EQ(g_uplink[0].ch, 1);
    delete t.a1;
    t.a1 = nullptr;
    // The last tap goes with a1, so its destruction stops the stream once.
    EXPECT_EQ(g_stops, 1);
  });
}

TEST_F(AlgoTest, ATapThatCannotGetItsMessageIsLoggedAndTheFrameStillFlows) {
  run_audio([this] {
    Line l({"48000", "1", "4", "32"});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.chain->publish(MSG_SNIFFER_ACTIVATE, {{"13", "\x01"}});
    // 500 samples of 4 bytes plus the 18-byte header give the 2018 bytes of the log line.
    const Floats frame(500, 1.0f);
    // Leaves less of the scheduler heap than the 2018-byte message.
    void* hog = pvPortMalloc(xPortGetFreeHeapSize() - 1024);
    ASSERT_NE(hog, nullptr);
    board.itm().clear();
    l.feed->push(frame);
    // The block is given back before the checks, which may themselves need memory.
    vPortFree(hog);
    EXPECT_EQ(zv_test::hooks().malloc_failed, 1);
    // The failure was intended, so the count is put back to zero once it has been checked.
    zv_test::hooks().malloc_failed = 0;
    EXPECT_EQ(log(), Lines({"AlgoElement: allocate sniffer data notify msg memory fail, size 2018"}));
    EXPECT_TRUE(g_uplink.empty());
    ASSERT_EQ(l.sink->caught.size(), 1u);
    // A lost tap message costs the tool one frame but not the audio path, where the doubled
    // samples still arrive.
    EXPECT_EQ(l.sink->caught[0].floats(), Floats(500, 2.0f));
  });
}

// The uplink frames the tool would receive.
std::vector<Bytes> g_frames;

// The last two entries both record what they are given, so a frame is seen whichever of them the
// transport uses.
const link_layer_ep_t kLink = {
    [] { return 1024u; },
    [] { return 512u; },
    [](uint8_t*, uint32_t) { return 0u; },
    [](const uint8_t*, uint32_t) { return 1u; },
    [](const uint8_t*, uint32_t) { return 1u; },
    [](const uint8_t* d, uint32_t n) {
      g_frames.emplace_back(d, d + n);
      return 1u;
    },
    [](const uint8_t* d, uint32_t n) {
      g_frames.emplace_back(d, d + n);
      return 1u;
    },
};

TEST_F(AlgoTest, TapsReachTheToolAsUplinkFramesOfWholeMessages) {
  run_audio([] {
    g_frames.clear();
    transport_attach_link_layer_for_test(&kLink);
    Line l({"48000", "1", "4", "16"});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.chain->publish(MSG_SNIFFER_ACTIVATE, {{"13", "\x01"}});
    // 16 floats: a 50-byte message; ten fill the 500-byte batch.
    const Floats frame(16, 3.0f);
    for (int i = 0; i < 10; i++) {
      l.feed->push(frame);
      // The first nine messages, 450 bytes, wait in the batch, and the tenth completes it and
      // sends the frame.
      EXPECT_EQ(g_frames.size(), i < 9 ? 0u : 1u);
    }
    ASSERT_EQ(g_frames.size(), 1u);
    const Bytes& f = g_frames[0];
    ASSERT_EQ(f.size(), 512u);
    EXPECT_EQ(f[0] >> 4, ULS);
    // The length is stored low byte first: 500 is 0x01F4, so byte 4 is 0xF4 and byte 5 is 0x01.
    EXPECT_EQ(f[4] | f[5] << 8, 500);
    Bytes samples;
    for (int i = 0; i < 16; i++) {
      samples.insert(samples.end(), {0x03, 0x00});
    }
    const Bytes one = sniffer_message(0, 0, 16, 48000, samples);
    for (int i = 0; i < 10; i++) {
      // Message i starts at 6 + 50 * i, after the 6 bytes ahead of the batch. The tenth ends at
      // 506, and the remaining 6 bytes of the 512 are not compared.
      EXPECT_EQ(Bytes(f.begin() + 6 + 50 * i, f.begin() + 6 + 50 * (i + 1)), one) << i;
    }
    l.chain->publish(MSG_SNIFFER_ACTIVATE, {{"13", std::string(1, '\0')}});
    EXPECT_EQ(g_stops, 1);
    // The link is detached so that later tests don't send into this recorder.
    transport_attach_link_layer_for_test(nullptr);
  });
}

}  // namespace
