// Scenario: handsfree_fw from reset on its board with the BR/EDR phone and
// its HFP gateway: page scan, page, Secure Simple Pairing, the service level
// connection, a ringing call answered on the gateway, an mSBC call, hang-up,
// disconnection. What I2S 0 played is held against the gateway's tone; the
// heaps are held against their baseline after the call.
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

constexpr double kPlayedRate = 16000.0;
constexpr double kGatewayHz = 1000.0;  // the gateway's mSBC tone
// The mSBC decode of the gateway's tone against everything else in the
// channel: the codec and the graph leave the tone this far above the rest.
constexpr double kMinSnrDb = 60.0;

class CallScenarioTest : public ::testing::Test {
 protected:
  sim::ImageBoard image{sim::ImageConfig{}, sim::Board::Options{}};
  std::vector<Snapshot> snaps;

  bool run(sim::CallScenario& s) {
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

TEST_F(CallScenarioTest, AnsweredMsbcCallPlaysTheGatewaysToneAndGivesTheHeapsBack) {
  sim::CallScenarioOptions o;
  o.call_ms = 3000;
  sim::CallScenario s(image, o);
  ASSERT_TRUE(run(s)) << s.failure();
  const std::vector<std::string> order = {"booted", "page scan on", "connected",  "paired",       "service level connection",
                                          "ringing", "call up in mSBC", "call ended", "hung up", "disconnected", "done"};
  ASSERT_EQ(order.size(), snaps.size());
  for (size_t i = 0; i < order.size(); i++) {
    EXPECT_EQ(0u, snaps[i].step.rfind(order[i], 0)) << i << ": " << snaps[i].step;
  }
  EXPECT_TRUE(s.phone()->faults().empty()) << s.phone()->faults().front();
  EXPECT_EQ(2u, s.gateway()->codec()) << "mSBC negotiated";

  // The gateway's voice played on I2S 0, on both channels.
  const sim::SampleStream& played = image.i2s.played();
  ASSERT_EQ(2u, played.channels);
  EXPECT_EQ(16000u, played.rate_hz);
  const Snapshot* up = snap("call up");
  const Snapshot* end = snap("call ended");
  ASSERT_NE(up, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_GT(static_cast<double>(end->played - up->played) / kPlayedRate, 2.5) << "I2S 0 played the call's 3 s";
  for (uint32_t c = 0; c < 2; c++) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const std::vector<double> x = device_test::channel_of(played.samples, 2, c);
    const size_t from = device_test::first_sound(x, 100.0);
    ASSERT_LT(from, x.size());
    const size_t a = from + static_cast<size_t>(kPlayedRate / 2), b = a + static_cast<size_t>(kPlayedRate);
    ASSERT_LE(b, end->played);
    const std::vector<double> second(x.begin() + static_cast<long>(a), x.begin() + static_cast<long>(b));
    const double snr = device_test::tone_snr_db(second, kPlayedRate, kGatewayHz);
    std::printf("channel %u: %.1f dB SNR at %.0f Hz, RMS %.0f\n", c, snr, kGatewayHz, device_test::rms(second));
    EXPECT_GE(snr, kMinSnrDb);
    EXPECT_GT(device_test::rms(second), 1000.0);
  }

  // Heaps: after the call and the link as before the link (the profile
  // heap may hold the bond); the call's graph held memory while it ran.
  const Snapshot* base = snap("page scan on");
  const Snapshot* stop = snap("disconnected");
  ASSERT_NE(base, nullptr);
  ASSERT_NE(stop, nullptr);
  Heaps expect = base->heaps;
  expect.profile = stop->heaps.profile;
  EXPECT_EQ(to_string(expect), to_string(stop->heaps));
  EXPECT_LT(end->heaps.scheduler_free, base->heaps.scheduler_free);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The image's host program run twice with its default scenario: the log,
// what played, the H4 trace and the uplink are the same bytes.
TEST(CallScenarioRuns, TwoRunsGiveTheSameLogAudioTraceAndUplink) {
  char tmpl[] = "/tmp/zv_call_scenario_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::string out[2];
  for (int run = 0; run < 2; run++) {
    out[run] = dir + "/run" + std::to_string(run);
    const std::string cmd = std::string(ZV_IMAGE_PROGRAM) + " --stream-ms 1500 --out " + out[run] + " > " +
                            out[run] + ".stdout 2> " + out[run] + ".stderr";
    ASSERT_EQ(0, std::system(cmd.c_str())) << read_file(out[run] + ".stderr");
  }
  for (const char* name : {"log.txt", "i2s0.wav", "hci.btsnoop", "uplink.wav"}) {
    SCOPED_TRACE(name);
    const std::string a = read_file(out[0] + "/" + name);
    EXPECT_GE(a.size(), 44u);
    EXPECT_TRUE(a == read_file(out[1] + "/" + name));
  }
  const std::string summary = read_file(out[0] + ".stderr");
  EXPECT_NE(std::string::npos, summary.find("call up in mSBC")) << summary;
  EXPECT_EQ(std::string::npos, summary.find("no peer scenario")) << summary;
  (void)std::system(("rm -rf " + dir).c_str());
}

}  // namespace
