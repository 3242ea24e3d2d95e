// The resampler as the factory makes it: 44.1 kHz stereo to the pipeline's
// 48 kHz with the channels kept apart, an explicit output rate and channel
// count, a tone keeping its frequency, the rate-pair table and the other
// refusals of READY, frames of the wrong granularity or without an output
// buffer, and the resampler state living from PAUSE to READY, restarted by
// a parameter update.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "element_line.h"

namespace {

using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::Floats;
using zv_test::StreamerTest;

using Lines = std::vector<std::string>;

class ResampleTest : public StreamerTest {
 protected:
  bool logged(const std::string& line) { return std::count(log().begin(), log().end(), line) != 0; }
};

// frames interleaved frames of the channels' constant values.
Floats constant(size_t frames, std::initializer_list<float> channels) {
  Floats f;
  for (size_t i = 0; i < frames; i++) {
    f.insert(f.end(), channels);
  }
  return f;
}

TEST_F(ResampleTest, A2dpStereoGoesFrom44100ToThePipelinesRateWithTheChannelsApart) {
  run_audio([] {
    FactoryLine l("resample", {{"sr-in", "44100"}});  // the pipeline: 48000 Hz, 2 channels
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    const Floats in = constant(441, {1000.0f, 0.0f});
    for (int i = 0; i < 4; i++) {
      l.feed->push(in);
    }
    ASSERT_EQ(l.sink->caught.size(), 4u);
    EXPECT_EQ(l.feed->counting()->releases, 4);
    const Floats out = l.sink->caught[3].floats();
    ASSERT_EQ(out.size(), 960u);  // 480 frames, 3840 bytes
    for (size_t i = 0; i < out.size(); i += 2) {
      EXPECT_NEAR(out[i], 1000.0f, 20.0f) << i;  // past the filter's start-up
      EXPECT_EQ(out[i + 1], 0.0f) << i;          // silence stays silence: nothing of the left leaks in
    }
  });
}

TEST_F(ResampleTest, TheElementsOwnRateAndChannelsWinAndAToneKeepsItsFrequency) {
  run_audio([] {
    // 48000 -> 16000, mono by the element's own count in a stereo pipeline.
    FactoryLine l("resample", {{"sr-in", "48000"}, {"sr-out", "16000"}, {"channels", "1"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    constexpr double kPi = 3.14159265358979323846;
    size_t n = 0;
    for (int frame = 0; frame < 5; frame++) {
      Floats in(480);
      for (float& s : in) {
        s = static_cast<float>(10000.0 * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(n++) / 48000.0));
      }
      l.feed->push(in);
    }
    ASSERT_EQ(l.sink->caught.size(), 5u);
    const Floats out = l.sink->caught[4].floats();
    ASSERT_EQ(out.size(), 160u);
    // 10 ms of a 1 kHz tone: ten periods, twenty sign changes.
    int changes = 0;
    for (size_t i = 1; i < out.size(); i++) {
      changes += (out[i - 1] < 0.0f) != (out[i] < 0.0f) ? 1 : 0;
    }
    EXPECT_NEAR(changes, 20, 1);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 9000.0f);
  });
}

TEST_F(ResampleTest, ReadyRefusesWhatTheElementCannotConvert) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> props;
    const char* line;
  };
  const Case cases[] = {
      {"no sr-in", {}, "ResampleElement sample rate property 'sr-in' must be set"},
      {"empty sr-in", {{"sr-in", ""}}, "ResampleElement sample rate property 'sr-in' must be set"},
      {"22050 to 48000", {{"sr-in", "22050"}}, "ResampleElement sample rate convert from 22050 to 48000 is not supported"},
      {"a pair the other way round", {{"sr-in", "16000"}, {"sr-out", "44100"}},
       "ResampleElement sample rate convert from 16000 to 44100 is not supported"},
      {"three channels", {{"sr-in", "44100"}, {"channels", "3"}}, "ResampleElement channels 3 is not supported"},
  };
  run_audio([this, &cases] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      FactoryLine l("resample", {});
      for (const auto& [key, value] : c.props) {
        zv_test::set_property(l.e, key, value);
      }
      board.itm().clear();
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      EXPECT_TRUE(logged(c.line));
    }
    for (const bool src : {false, true}) {
      FactoryLine l("resample", {{"sr-in", "44100"}}, /*without_src=*/!src, /*without_sink=*/src);
      board.itm().clear();
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      EXPECT_TRUE(logged(src ? "ResampleElement should have only one sink pad" : "ResampleElement should have only one src pad"));
    }
  });
}

TEST_F(ResampleTest, AFrameOfTheWrongGranularityOrWithoutAnOutputBufferIsDropped) {
  run_audio([this] {
    FactoryLine l("resample", {{"sr-in", "44100"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    CountingBuffer in;
    ASSERT_NE(in.require(3524), nullptr);  // 881 samples
    board.itm().clear();
    EXPECT_EQ(zv_test::process_on(l.e, 0, &in), 0x030000C1u);
    EXPECT_EQ(log(), Lines({"ResampleElement in size 3524 is not multiple of 1764"}));
    EXPECT_EQ(in.releases, 1);
    EXPECT_TRUE(l.sink->caught.empty());

    l.sink->release = false;  // the own block stays handed out
    l.feed->push(constant(441, {1.0f, 2.0f}));
    ASSERT_NE(in.require(3528), nullptr);
    board.itm().clear();
    EXPECT_EQ(zv_test::process_on(l.e, 0, &in), 0x030000C0u);
    EXPECT_EQ(log(), Lines({"[DTCM] Error: require used buffer", "ResampleElement error: out_pad require 3840 fail"}));
    EXPECT_EQ(in.releases, 2);
    EXPECT_EQ(l.sink->caught.size(), 1u);
  });
}

TEST_F(ResampleTest, TheStateLivesFromPauseToReadyAndAnUpdateRestartsItsHistory) {
  run_audio([] {
    FactoryLine l("resample", {{"sr-in", "44100"}});
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    Floats in = constant(441, {0.0f, 0.0f});
    for (size_t i = 0; i < in.size(); i++) {
      in[i] = static_cast<float>(i % 97) * 10.0f;
    }
    l.sink->caught.reserve(8);
    aust_set_log_lvl_mask(0);  // the capture of a line takes C heap
    // A first run: what the core grows once stays.
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.feed->push(in);  // the feeder's and the resampler's blocks stay
    l.chain->publish(MSG_ALGO_PARAM_UPDATE, {{"27", ""}});
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    l.sink->caught.clear();
    const auto before = zv_test::heap_counts();
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.feed->push(in);
    l.feed->push(in);
    l.chain->publish(MSG_ALGO_PARAM_UPDATE, {{"27", ""}});
    l.feed->push(in);
    ASSERT_EQ(l.sink->caught.size(), 3u);
    EXPECT_NE(l.sink->caught[1].bytes, l.sink->caught[0].bytes);  // history from the first frame
    EXPECT_EQ(l.sink->caught[2].bytes, l.sink->caught[0].bytes);  // a fresh start
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    l.sink->caught.clear();
    EXPECT_EQ(zv_test::heap_counts(), before);
  });
}

}  // namespace
