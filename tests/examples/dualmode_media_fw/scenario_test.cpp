// Scenario: dualmode_media_fw from reset on its board with the BR/EDR phone
// and its A2DP source: page scan, page, Secure Simple Pairing, SDP, SBC
// 44.1 kHz configured, opened and started, a stream of two tones (one per
// channel), suspend, close, disconnection. What I2S 0 played at 48 kHz is
// held against the tones; the heaps are held against their baseline after
// the stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "c_heap_count.h"
#include "FreeRTOS.h"
#include "ke_mem.h"
#include "portable.h"
#include "sim/image/br_scenario.h"
#include "sim/image/image_board.h"
#include "startup_gcc.h"
#include "tone_check.h"

namespace {

struct Heaps {
  size_t scheduler_free;
  size_t c_heap;
  uint32_t env, msg, profile;
};

Heaps heaps() {
  return {xPortGetFreeHeapSize(), zv_test::c_heap_bytes(), ke_mem_used(KE_MEM_ENV), ke_mem_used(KE_MEM_KE_MSG),
          ke_mem_used(KE_MEM_PROFILE)};
}

std::string to_string(const Heaps& h) {
  std::ostringstream o;
  o << "scheduler free " << h.scheduler_free << ", C heap " << h.c_heap << ", kit env " << h.env << ", kit msg/buffers "
    << h.msg << ", kit profile " << h.profile;
  return o.str();
}

struct Snapshot {
  std::string step;
  size_t played;  // frames I2S 0 had played
  Heaps heaps;
};

constexpr double kPlayedRate = 48000.0;
// The resampled SBC decode of a 0.25-amplitude tone against everything
// else in its channel: decoding, resampling and the graph's gain leave the
// tone this far above the rest.
constexpr double kMinSnrDb = 60.0;

class MediaScenarioTest : public ::testing::Test {
 protected:
  sim::ImageBoard image{sim::ImageConfig{}, sim::Board::Options{}};
  std::vector<Snapshot> snaps;

  bool run(sim::MediaScenario& s) {
    s.on_step = [this](const std::string& step) {
      snaps.push_back({step, image.i2s.played().frames(), heaps()});
    };
    return s.run(__Vectors);
  }
  const Snapshot* snap(const std::string& step) const {
    for (const Snapshot& s : snaps) {
      if (s.step.rfind(step, 0) == 0) {
        return &s;
      }
    }
    return nullptr;
  }
};

TEST_F(MediaScenarioTest, PairsStreamsTheTwoTonesOnI2s0AndGivesTheHeapsBackAfterTheStop) {
  sim::MediaScenarioOptions o;
  o.stream_ms = 5000;
  sim::MediaScenario s(image, o);
  ASSERT_TRUE(run(s)) << s.failure();
  const std::vector<std::string> order = {"booted",    "page scan on", "connected", "paired", "streaming",
                                          "stream ended", "suspended", "closed",    "disconnected", "done"};
  ASSERT_EQ(order.size(), snaps.size());
  for (size_t i = 0; i < order.size(); i++) {
    EXPECT_EQ(0u, snaps[i].step.rfind(order[i], 0)) << i << ": " << snaps[i].step;
  }
  EXPECT_TRUE(s.phone()->faults().empty()) << s.phone()->faults().front();
  EXPECT_TRUE(s.source()->sdp_found_sink());

  // The stream played on I2S 0 at 48 kHz, both channels, each its tone.
  const sim::SampleStream& played = image.i2s.played();
  ASSERT_EQ(2u, played.channels);
  EXPECT_EQ(48000u, played.rate_hz);
  const Snapshot* start = snap("streaming");
  const Snapshot* end = snap("stream ended");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(end, nullptr);
  const double played_s = static_cast<double>(end->played - start->played) / kPlayedRate;
  EXPECT_GT(played_s, 4.5) << "I2S 0 played the stream's 5 s";
  const double hz[2] = {o.left_hz, o.right_hz};
  for (uint32_t c = 0; c < 2; c++) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const std::vector<double> x = device_test::channel_of(played.samples, 2, c);
    const size_t from = device_test::first_sound(x, 100.0);
    ASSERT_LT(from, x.size());
    // One second from half a second after the first sound: past the start.
    const size_t a = from + static_cast<size_t>(kPlayedRate / 2), b = a + static_cast<size_t>(kPlayedRate);
    ASSERT_LE(b, end->played);
    const std::vector<double> second(x.begin() + static_cast<long>(a), x.begin() + static_cast<long>(b));
    const double snr = device_test::tone_snr_db(second, kPlayedRate, hz[c]);
    std::printf("channel %u: %.1f dB SNR at %.0f Hz, RMS %.0f\n", c, snr, hz[c], device_test::rms(second));
    EXPECT_GE(snr, kMinSnrDb);
    EXPECT_GT(device_test::rms(second), 1000.0);
  }

  // Heaps: after the stop as before the link (the profile heap may hold the
  // bond); the stream's own use given back.
  const Snapshot* base = snap("page scan on");
  const Snapshot* stop = snap("disconnected");
  ASSERT_NE(base, nullptr);
  ASSERT_NE(stop, nullptr);
  Heaps expect = base->heaps;
  expect.profile = stop->heaps.profile;
  EXPECT_EQ(to_string(expect), to_string(stop->heaps));
  EXPECT_LT(end->heaps.scheduler_free, base->heaps.scheduler_free) << "the stream held memory while it played";
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The image's host program run twice with its default scenario: the log,
// what played and the H4 trace are the same bytes.
TEST(MediaScenarioRuns, TwoRunsGiveTheSameLogAudioAndTrace) {
  char tmpl[] = "/tmp/zv_media_scenario_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::string out[2];
  for (int run = 0; run < 2; run++) {
    out[run] = dir + "/run" + std::to_string(run);
    const std::string cmd = std::string(ZV_IMAGE_PROGRAM) + " --stream-ms 1500 --out " + out[run] + " > " +
                            out[run] + ".stdout 2> " + out[run] + ".stderr";
    ASSERT_EQ(0, std::system(cmd.c_str())) << read_file(out[run] + ".stderr");
  }
  for (const char* name : {"log.txt", "i2s0.wav", "hci.btsnoop"}) {
    SCOPED_TRACE(name);
    const std::string a = read_file(out[0] + "/" + name);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == read_file(out[1] + "/" + name));
  }
  const std::string summary = read_file(out[0] + ".stderr");
  EXPECT_NE(std::string::npos, summary.find("streaming")) << summary;
  EXPECT_EQ(std::string::npos, summary.find("no peer scenario")) << summary;
  (void)std::system(("rm -rf " + dir).c_str());
}

}  // namespace
