// The convert element as the factory makes it: each channel pair and mode,
// equal counts passing the input buffer itself on, the configuration checks
// of READY, whole frames out and frames without one dropped, and a missing
// output buffer.
#include <algorithm>
#include <string>
#include <vector>

#include "element_line.h"

namespace {

using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::Floats;
using zv_test::process_on;
using zv_test::StreamerTest;

using Lines = std::vector<std::string>;
using Props = std::initializer_list<std::pair<std::string, std::string>>;

// Drives a convert element between a feeder and a sink and checks what reaches the sink, who
// releases the input and which lines are logged. Each test body runs inside run_audio and builds
// its own FactoryLine, whose properties are set before the chain changes state. Frames pushed in
// PLAY are checked at the sink right after the push, while configuration faults have to show up at
// READY. The case tables hold inputs and expected results, and SCOPED_TRACE names the failing row.
class ConvertTest : public StreamerTest {};

struct ConvertCase {
  const char* in;
  const char* out;
  const char* mode;  // nullptr: unset
  Floats input;
  Floats output;
};

TEST_F(ConvertTest, EachPairAndModeConvertsTheFrame) {
  // From mono, an unset mode acts like "both", and "left" or "right" fills the other channel with
  // zeros. From stereo, an unset mode averages: (1+3)/2 = 2 and (2+6)/2 = 4.
  const ConvertCase cases[] = {
      {"1", "2", nullptr, {1, 2}, {1, 1, 2, 2}},
      {"1", "2", "both", {1, 2}, {1, 1, 2, 2}},
      {"1", "2", "left", {1, 2}, {1, 0, 2, 0}},
      {"1", "2", "right", {1, 2}, {0, 1, 0, 2}},
      {"2", "1", nullptr, {1, 3, 2, 6}, {2, 4}},
      {"2", "1", "left", {1, 3, 2, 6}, {1, 2}},
      {"2", "1", "right", {1, 3, 2, 6}, {3, 6}},
  };
  run_audio([&cases] {
    for (const ConvertCase& c : cases) {
      SCOPED_TRACE(std::string(c.in) + " to " + c.out + " " + (c.mode ? c.mode : "unset"));
      FactoryLine l("convert", {{"in-channels", c.in}, {"out-channels", c.out}});
      // The property is left untouched for nullptr rows, so they exercise the element's default
      // instead of an explicit value.
      if (c.mode != nullptr) {
        zv_test::set_property(l.e, "mode", c.mode);
      }
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      l.feed->push(c.input);
      // Fatal on purpose: the next lines index caught[0], which would be out of range if no frame
      // had arrived.
      ASSERT_EQ(l.sink->caught.size(), 1u);
      EXPECT_EQ(l.sink->caught[0].floats(), c.output);
      // A real conversion writes into the element's own buffer, so the input must be released
      // separately, exactly once.
      EXPECT_EQ(l.sink->caught[0].buffer, l.e->getBuffer());
      EXPECT_EQ(l.feed->counting()->releases, 1);
    }
  });
}

TEST_F(ConvertTest, EqualCountsPassTheInputBufferItselfOnWhateverTheMode) {
  run_audio([] {
    for (const char* n : {"1", "2"}) {
      // Mode "left" would alter this frame if it were applied; the unchanged 1, 3, 2, 6 shows that
      // equal counts bypass it.
      FactoryLine l("convert", {{"in-channels", n}, {"out-channels", n}, {"mode", "left"}});
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      l.feed->push({1, 3, 2, 6});
      ASSERT_EQ(l.sink->caught.size(), 1u);
      EXPECT_EQ(l.sink->caught[0].buffer, l.feed->counting());
      EXPECT_EQ(l.sink->caught[0].floats(), Floats({1, 3, 2, 6}));
      EXPECT_EQ(l.feed->counting()->releases, 1);  // by the sink only
    }
  });
}

struct ConfigCase {
  const char* name;
  Props props;
  const char* line;
};

TEST_F(ConvertTest, ReadyRefusesAMissingOrBadChannelCountAndAnUnknownMode) {
  // An empty count is reported like an unset one. "Left" and "lef" show that a mode must match in
  // case and in full length.
  const ConfigCase cases[] = {
      {"in unset", {{"out-channels", "2"}}, "ConvertElement Error: in_channels must set"},
      {"in empty", {{"in-channels", ""}, {"out-channels", "2"}}, "ConvertElement Error: in_channels must set"},
      {"in 3", {{"in-channels", "3"}, {"out-channels", "2"}}, "ConvertElement Error: in_channels can only be 1 or 2"},
      {"out unset", {{"in-channels", "1"}}, "ConvertElement Error: out_channels must set"},
      {"out 0", {{"in-channels", "1"}, {"out-channels", "0"}}, "ConvertElement Error: out_channels can only be 1 or 2"},
      {"Left", {{"in-channels", "1"}, {"out-channels", "2"}, {"mode", "Left"}}, "ConvertElement Error: unknown mode"},
      {"mode prefix", {{"in-channels", "1"}, {"out-channels", "2"}, {"mode", "lef"}}, "ConvertElement Error: unknown mode"},
  };
  run_audio([this, &cases] {
    for (const ConfigCase& c : cases) {
      SCOPED_TRACE(c.name);
      FactoryLine l("convert", c.props);
      // Cleared after the line is built, so the count below covers only what the READY attempt
      // logs.
      board.itm().clear();
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      EXPECT_EQ(std::count(log().begin(), log().end(), c.line), 1);
    }
    // The channel counts are valid here, leaving the missing src pad as the reason for the
    // refusal.
    FactoryLine l("convert", {{"in-channels", "1"}, {"out-channels", "2"}}, /*without_src=*/true);
    board.itm().clear();
    EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
    EXPECT_EQ(std::count(log().begin(), log().end(), "ConvertElement should have only one src pad"), 1);
  });
}

struct SizeCase {
  const char* in;
  const char* out;
  int bytes;
  size_t out_bytes;  // 0: dropped
};

TEST_F(ConvertTest, OutputIsWholeFramesAndAFrameWithoutOneIsDropped) {
  // Samples are 4-byte floats, so 14 stereo bytes hold one 8-byte frame; the remaining 6 bytes
  // yield nothing and one 4-byte mono sample leaves.
  const SizeCase cases[] = {
      {"1", "2", 6, 8},    // one sample and a half
      {"1", "2", 3, 0},
      {"2", "1", 4, 0},    // half a stereo frame
      {"2", "1", 12, 4},   // one frame and a half
      {"2", "1", 14, 4},
  };
  run_audio([&cases] {
    for (const SizeCase& c : cases) {
      SCOPED_TRACE(std::string(c.in) + " to " + c.out + ", " + std::to_string(c.bytes) + " bytes");
      FactoryLine l("convert", {{"in-channels", c.in}, {"out-channels", c.out}});
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      // The second argument cuts the 16-byte frame down to the case's byte count.
      l.feed->push({4.0f, 8.0f, 16.0f, 32.0f}, c.bytes);
      // Checked ahead of the branch because a dropped frame must give its input back too.
      EXPECT_EQ(l.feed->counting()->releases, 1);
      if (c.out_bytes == 0) {
        EXPECT_TRUE(l.sink->caught.empty());
      } else {
        ASSERT_EQ(l.sink->caught.size(), 1u);
        EXPECT_EQ(l.sink->caught[0].bytes.size(), c.out_bytes);
      }
    }
  });
}

TEST_F(ConvertTest, WithoutAnOutputBufferTheFrameFailsAndItsInputIsReleased) {
  run_audio([this] {
    FactoryLine l("convert", {{"in-channels", "2"}, {"out-channels", "1"}});
    // The sink keeps the first output block, so the element's buffer is still in use when the
    // second frame asks for it.
    l.sink->release = false;
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.feed->push({1, 2, 3, 4});
    board.itm().clear();
    CountingBuffer in;
    // 16 bytes are two stereo frames, which need 8 bytes of mono output, the size named in the
    // expected log line.
    ASSERT_NE(in.require(16), nullptr);
    EXPECT_EQ(process_on(l.e, 0, &in), 0x03000020u);
    EXPECT_EQ(in.releases, 1);
    // Still the one frame from the push above; the failed one never reached the sink.
    EXPECT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(log(), Lines({"[DTCM] Error: require used buffer", "ConvertElement Error: buffer require (8) fail"}));
  });
}

}  // namespace
