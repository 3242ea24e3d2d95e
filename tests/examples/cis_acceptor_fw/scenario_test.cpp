// Scenario: cis_acceptor_fw from reset on its board with the LE Audio phone:
// advertising, connection, pairing, discovery, configuration, QoS, enable,
// CIS, a stream, disable, release, disconnection; the same phone reconnects,
// encrypted from the stored bond, and streams again; the radio core goes
// silent, the heartbeat declares the fault, the radio is recovered and a new
// session pairs and streams a third time. What I2S 0 played is held against
// the system LC3 library's decode of the frames the phone sent; the heaps are
// held against their baseline after every stop.
#include <gtest/gtest.h>
#include <lc3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "c_heap_count.h"
#include "FreeRTOS.h"
#include "ke_mem.h"
#include "portable.h"
#include "both_ways.h"
#include "scenario_bench.h"
#include "sim/image/command_host.h"
#include "sim/image/image_board.h"
#include "sim/image/scenario.h"
#include "startup_gcc.h"

namespace {

// The state of the heaps at a step.
struct Heaps {
  size_t scheduler_free;
  size_t c_heap;
  uint32_t env, msg, profile;
  bool operator==(const Heaps&) const = default;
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
  sim::Time at;
  size_t played;  // frames I2S 0 had played
  Heaps heaps;
};

constexpr uint32_t kRate = 16000;
constexpr uint32_t kFrame = 160;        // samples of a 10 ms frame
constexpr uint32_t kDropped = 30;       // the device drops the first SDUs of a stream
constexpr uint32_t kFirstSduDelayUs = 2800;  // frame timer start after the first accepted SDU
constexpr uint32_t kTrxDelayUs = 1800;       // I2S 0 transmit delay of the LE graph
constexpr uint32_t kFirstHalfUs = 10000;     // the zeroed first DMA half plays before the first frame

sim::ImageConfig image_config() {
  sim::ImageConfig c;
  c.radio_buffer_size = 704;
  c.le_audio = true;
  return c;
}

class ScenarioTest : public ::testing::Test {
 protected:
  sim::ImageBoard image{image_config(), sim::Board::Options{}};
  std::vector<Snapshot> snaps;
  // When I2S 0's played count changed: (time, frames), sampled every ms.
  std::vector<std::pair<sim::Time, size_t>> played_at;

  void sample() {
    const size_t n = image.i2s.played().frames();
    if (played_at.empty() || played_at.back().second != n) {
      played_at.emplace_back(image.board.now(), n);
    }
    image.board.clock().after(sim::kMs, [this] { sample(); });
  }

  bool run(sim::LeAudioScenario& s) {
    s.on_step = [this](const std::string& step) {
      snaps.push_back({step, image.board.now(), image.i2s.played().frames(), heaps()});
    };
    image.board.clock().after(sim::kMs, [this] { sample(); });
    return s.run(__Vectors);
  }

  const Snapshot* snap(const std::string& step, int nth = 0) const {
    for (const Snapshot& s : snaps) {
      if (s.step.rfind(step, 0) == 0 && nth-- == 0) {
        return &s;
      }
    }
    return nullptr;
  }

  std::string log() {
    std::string all;
    for (const std::string& l : image.board.itm().lines()) {
      all += l;
      all += '\n';
    }
    return all;
  }
  size_t count(const std::string& text) {
    size_t n = 0;
    const std::string all = log();
    for (size_t p = all.find(text); p != std::string::npos; p = all.find(text, p + 1)) {
      n++;
    }
    return n;
  }

  // Virtual time at which played frame f left I2S 0 (its DMA block ended
  // no later than the sample that first saw it).
  sim::Time time_of_frame(size_t f) const {
    for (const auto& [t, n] : played_at) {
      if (n > f) {
        return t - static_cast<sim::Time>(n - f) * sim::kSec / kRate;
      }
    }
    return 0;
  }

  struct AudioCheck {
    bool found;
    size_t offset;        // played frame where the reference starts
    size_t frames_equal;  // LC3 frames played bit-exactly, in a row from the first
    double snr_db;        // over those frames
    sim::Time start;      // when the first reference sample played
  };

  // The session's SDUs decoded as the device's graph does (a decoder of its
  // own, the first SDUs dropped, lost and invalid ones concealed, 24-bit
  // output, gain 0 dB, the mono channel on both), found in what I2S 0
  // played between the two steps.
  AudioCheck check_audio(const sim::LeAudioScenario& s, uint32_t session, size_t from, size_t to) const {
    std::vector<uint8_t> mem(lc3_decoder_size(10000, kRate));
    lc3_decoder_t dec = lc3_setup_decoder(10000, kRate, 0, mem.data());
    std::vector<int32_t> ref;
    for (const auto& sdu : s.sdus()) {
      if (sdu.session != session || sdu.index < kDropped) {
        continue;
      }
      int32_t pcm[kFrame];
      if (sdu.status == 0) {
        lc3_decode(dec, sdu.frame.data(), (int)sdu.frame.size(), LC3_PCM_FORMAT_S24, pcm, 1);
      } else {
        lc3_decode(dec, nullptr, 0, LC3_PCM_FORMAT_S24, pcm, 1);
      }
      ref.insert(ref.end(), pcm, pcm + kFrame);
    }
    const sim::SampleStream& played = image.i2s.played();
    AudioCheck c{false, 0, 0, 0.0, 0};
    // The reference's first frame, found by exact match near the start.
    for (size_t off = from; off + kFrame <= to && off < from + 2 * kRate; off++) {
      bool same = true;
      for (size_t i = 0; i < kFrame && same; i++) {
        same = played.at(off + i, 0) == ref[i] && played.at(off + i, 1) == ref[i];
      }
      if (same) {
        c.offset = off;
        c.found = true;
        break;
      }
    }
    if (!c.found) {
      return c;
    }
    double sig = 0, err = 0;
    for (size_t f = 0; f * kFrame < ref.size() && c.offset + (f + 1) * kFrame <= to; f++) {
      bool same = true;
      for (size_t i = f * kFrame; i < (f + 1) * kFrame; i++) {
        const double p = played.at(c.offset + i, 0), r = ref[i];
        sig += r * r;
        err += (p - r) * (p - r);
        same = same && played.at(c.offset + i, 0) == ref[i] && played.at(c.offset + i, 1) == ref[i];
      }
      if (!same) {
        break;
      }
      c.frames_equal++;
    }
    c.snr_db = err == 0 ? 1000.0 : 10.0 * std::log10(sig / err);
    c.start = time_of_frame(c.offset);
    return c;
  }

  // The virtual time the stream's first played SDU arrived.
  static sim::Time first_played_sdu(const sim::LeAudioScenario& s, uint32_t session) {
    for (const auto& sdu : s.sdus()) {
      if (sdu.session == session && sdu.index == kDropped) {
        return sdu.at;
      }
    }
    return 0;
  }
};

TEST_F(ScenarioTest, PairsStreamsReconnectsFromTheBondRecoversTheRadioAndStreamsAgain) {
  sim::ScenarioOptions o;
  o.stream_ms = 10000;
  sim::LeAudioScenario s(image, o);
  ASSERT_TRUE(run(s)) << s.failure();
  const std::vector<std::string> order = {"booted",        "advertising",     "connected",       "paired",
                                          "discovered",    "codec configured", "QoS configured", "enabled",
                                          "CIS up",        "stream 0",        "disabled",        "released",
                                          "disconnected",  "advertising",     "connected",       "encrypted with the bond",
                                          "discovered",    "codec configured", "QoS configured", "enabled",
                                          "CIS up",        "stream 1",        "radio recovered", "advertising",
                                          "connected",     "paired",          "discovered",      "codec configured",
                                          "QoS configured", "enabled",        "CIS up",          "stream 2",
                                          "disabled",      "released",        "disconnected",    "done"};
  ASSERT_EQ(order.size(), snaps.size());
  for (size_t i = 0; i < order.size(); i++) {
    EXPECT_EQ(0u, snaps[i].step.rfind(order[i], 0)) << i << ": " << snaps[i].step;
  }
  // What the device said along the way.
  EXPECT_EQ(4u, count("GAF ADVERTISING -> Advertising started"));
  EXPECT_EQ(2u, count("SECURITY -> Pairing succeed (conidx = 0"));
  EXPECT_EQ(1u, count("SECURITY -> LE encryption request (conidx = 0)"));
  EXPECT_EQ(3u, count("LE CONNECTION -> Packet size updated (conidx = 0, max_tx = 251, max_rx = 251)"));
  EXPECT_EQ(1u, count("No response from BT Controller, maybe baseband did not work"));
  EXPECT_EQ(1u, count("Recovering the radio subsystem..."));
  EXPECT_EQ(2u, count("Application Name : Audio Unicast Server"));
  EXPECT_EQ(3u, count("LE audio start"));
  EXPECT_EQ(3u, count("LE audio pipeline destroy"));
  EXPECT_EQ(0u, count("fail"));

  // Each stream: the frames the device kept (all but the first 30) played
  // bit-exactly in order, none dropped or repeated, from within one frame
  // of the expected start; the last frames may be cut by the stop.
  const std::pair<const char*, const char*> spans[3] = {
      {"CIS up", "disabled"}, {"CIS up", "radio recovered"}, {"CIS up", "disabled"}};
  const int nth[3][2] = {{0, 0}, {1, 0}, {2, 1}};
  for (uint32_t session = 0; session < 3; session++) {
    SCOPED_TRACE("stream " + std::to_string(session));
    const Snapshot* a = snap(spans[session].first, nth[session][0]);
    const Snapshot* b = snap(spans[session].second, nth[session][1]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const AudioCheck c = check_audio(s, session, a->played, b->played);
    ASSERT_TRUE(c.found) << "the decoded stream was not found in what played";
    const uint32_t kept = o.stream_ms / 10 - kDropped;
    EXPECT_GE(c.frames_equal + 2, kept);
    EXPECT_EQ(c.snr_db, 1000.0);
    const sim::Time expected = first_played_sdu(s, session) + (kFirstSduDelayUs + kTrxDelayUs + kFirstHalfUs) * sim::kUs;
    const double late_ms = (double)((int64_t)c.start - (int64_t)expected) / sim::kMs;
    std::printf("stream %u: %zu of %u kept frames bit-exact, first played %.3f ms after the expected start\n",
                session, c.frames_equal, kept, late_ms);
    EXPECT_LE(std::abs(late_ms), 10.0);
  }

  // Heaps: after each stop as at the first advertising, the profile heap
  // holding the bond once paired; the recovery's new session ends where
  // the first one did.
  const Snapshot* base = snap("advertising");
  const Snapshot* stop0 = snap("disconnected", 0);
  const Snapshot* stop2 = snap("disconnected", 1);
  ASSERT_NE(base, nullptr);
  ASSERT_NE(stop0, nullptr);
  ASSERT_NE(stop2, nullptr);
  Heaps expect0 = base->heaps;
  expect0.profile = stop0->heaps.profile;
  EXPECT_EQ(to_string(expect0), to_string(stop0->heaps));
  EXPECT_GT(stop0->heaps.profile, base->heaps.profile);
  EXPECT_EQ(to_string(stop0->heaps), to_string(stop2->heaps));
  // The stream's own use, which the stops gave back.
  const Snapshot* streaming = snap("stream 0");
  ASSERT_NE(streaming, nullptr);
  EXPECT_GT(streaming->heaps.c_heap, base->heaps.c_heap);
  EXPECT_LT(streaming->heaps.scheduler_free, base->heaps.scheduler_free);
  EXPECT_GT(streaming->heaps.msg, base->heaps.msg);
  const Snapshot* released0 = snap("released", 0);
  ASSERT_NE(released0, nullptr);
  EXPECT_EQ(base->heaps.c_heap, released0->heaps.c_heap);
  EXPECT_EQ(base->heaps.scheduler_free, released0->heaps.scheduler_free);
}

// 5 % of the SDUs lost or marked invalid, spread over the streams: the
// device's statistics count them, and what played is the decode with those
// frames concealed, bit-exactly: gaps only where frames were lost.
TEST_F(ScenarioTest, LostAndInvalidSdusAreCountedAndConcealedWhereTheyFell) {
  sim::ScenarioOptions o;
  o.stream_ms = 3000;
  o.lose_percent = 5.0;
  sim::LeAudioScenario s(image, o);
  ASSERT_TRUE(run(s)) << s.failure();
  for (uint32_t session = 0; session < 3; session++) {
    SCOPED_TRACE("stream " + std::to_string(session));
    uint32_t lost = 0, invalid = 0, total = 0;
    for (const auto& sdu : s.sdus()) {
      if (sdu.session == session) {
        total++;
        lost += sdu.status == 2;
        invalid += sdu.status == 1;
      }
    }
    EXPECT_EQ(total / 20, lost + invalid);
    EXPECT_GT(lost, 0u);
    EXPECT_GT(invalid, 0u);
    // The stop's report (the first, second and third in the log).
    const auto& lines = image.board.itm().lines();
    std::vector<size_t> reports;
    for (size_t i = 0; i < lines.size(); i++) {
      if (lines[i] == "=== PLC Statistics ===") {
        reports.push_back(i);
      }
    }
    ASSERT_EQ(3u, reports.size());
    const size_t r = reports[session];
    EXPECT_EQ("Total Frames: " + std::to_string(total), lines[r + 1]);
    EXPECT_EQ("PLC Frames: " + std::to_string(lost + invalid), lines[r + 2]);
    EXPECT_EQ("Invalid Packets: " + std::to_string(invalid), lines[r + 3]);
    EXPECT_EQ("Lost Packets: " + std::to_string(lost), lines[r + 4]);

    const Snapshot* a = snap("CIS up", (int)session);
    const Snapshot* b = session == 1 ? snap("radio recovered") : snap("disabled", session == 0 ? 0 : 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const AudioCheck c = check_audio(s, session, a->played, b->played);
    ASSERT_TRUE(c.found);
    EXPECT_GE(c.frames_equal + 2, o.stream_ms / 10 - kDropped);
    EXPECT_EQ(c.snr_db, 1000.0);
  }
}

// The command channel's host beside the phone: GET_ADDRESS answers the
// controller's address, and DISCONNECT 0 ends the phone's link while it
// streams; the phone then reconnects and the sequence goes on.
TEST_F(ScenarioTest, TheCommandChannelsHostReadsTheAddressAndEndsThePhonesLink) {
  sim::CommandHost host;
  const char* args[] = {"host", "--command", "@2500:GET_ADDRESS", "--command", "@3500:DISCONNECT 0"};
  std::string error;
  for (int i = 1; i < 5; i++) {
    ASSERT_EQ(1, host.take_option(5, const_cast<char**>(args), i, error)) << error;
  }
  std::FILE* quiet = std::fopen("/dev/null", "w");
  host.attach(image.board, image.hci, quiet);
  sim::ScenarioOptions o;
  o.stream_ms = 2000;
  sim::LeAudioScenario s(image, o);
  ASSERT_TRUE(run(s)) << s.failure();
  std::fclose(quiet);
  std::map<uint8_t, std::vector<std::string>> events;
  for (const auto& f : host.received()) {
    ASSERT_GE(f.size(), 4u);
    events[f[1]].push_back(std::string(f.begin() + 4, f.end()));
  }
  char addr[13];
  const auto& a = image.hci.state().bd_addr;
  std::snprintf(addr, sizeof addr, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  EXPECT_EQ(std::vector<std::string>{addr}, events[10]);  // EVENT_ADDRESS
  EXPECT_NE(std::string("000000000000"), addr);
  EXPECT_EQ(1u, count("LE CONNECTION -> Link #0 disconnection reason: 0x16"));
  EXPECT_FALSE(events[2].empty());  // EVENT_DISCONNECT
  // The link ended mid-stream; the bonded reconnection streamed in full.
  const Snapshot* first = snap("stream 0");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(std::string::npos, first->step.find("after 5"));  // some 50 of 200 SDUs
  EXPECT_NE(snap("encrypted with the bond"), nullptr);
  // The link ended while the pipeline held SDUs: they came back to the data
  // path, whose buffers are all free again.
  const Snapshot* base = snap("advertising");
  const Snapshot* end = snap("done");
  ASSERT_NE(base, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(base->heaps.msg, end->heaps.msg);
  EXPECT_EQ(base->heaps.c_heap, end->heaps.c_heap);
  EXPECT_EQ(base->heaps.scheduler_free, end->heaps.scheduler_free);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The image's host program run twice with the same scenario: the log, what
// played and the H4 trace are the same bytes. The trace opens as btsnoop.
TEST(ScenarioRuns, TwoRunsGiveTheSameLogAudioAndTrace) {
  char tmpl[] = "/tmp/zv_scenario_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::string out[2];
  for (int run = 0; run < 2; run++) {
    out[run] = dir + "/run" + std::to_string(run);
    const std::string cmd = std::string(ZV_IMAGE_PROGRAM) + " --stream-ms 1500 --lose 5 --out " + out[run] +
                            " > " + out[run] + ".stdout 2> " + out[run] + ".stderr";
    ASSERT_EQ(0, std::system(cmd.c_str())) << read_file(out[run] + ".stderr");
  }
  for (const char* name : {"log.txt", "i2s0.wav", "hci.btsnoop"}) {
    SCOPED_TRACE(name);
    const std::string a = read_file(out[0] + "/" + name);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == read_file(out[1] + "/" + name));
  }
  const std::string snoop = read_file(out[0] + "/hci.btsnoop");
  ASSERT_GE(snoop.size(), 16u);
  EXPECT_EQ(std::string("btsnoop\0\0\0\0\x01\0\0\x03\xEA", 16), snoop.substr(0, 16));
  // Every line of the log carries its virtual time.
  const std::string log = read_file(out[0] + "/log.txt");
  EXPECT_EQ(0u, log.rfind("[", 0));
  EXPECT_NE(std::string::npos, log.find("] GAF ADVERTISING -> Advertising started\n"));
  // tshark, where installed, reads every record of it.
  if (std::system("command -v tshark > /dev/null 2>&1") == 0) {
    const std::string cmd = "tshark -r " + out[0] + "/hci.btsnoop > " + dir + "/tshark.txt 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    const std::string text = read_file(dir + "/tshark.txt");
    EXPECT_EQ(std::string::npos, text.find("Malformed"));
    EXPECT_NE(std::string::npos, text.find("LE Set Extended Advertising Enable"));
  }
  (void)std::system(("rm -rf " + dir).c_str());
}

// The whole session (three streams, the bond, the radio's recovery) prints,
// writes and plays byte for byte the same whether or not polling loops
// skip ahead.
TEST_F(ScenarioTest, RunsTheSameWithAndWithoutTheFastForward) {
  if (!zv_test::BothWays::recording()) {
    zv_test::BothWays::expect_same();
    return;
  }
  zv_test::BothWays record(image.board);
  sim::ScenarioOptions o;
  o.stream_ms = 1500;
  sim::LeAudioScenario s(image, o);
  const bool ok = s.run(__Vectors);
  EXPECT_TRUE(ok) << s.failure();
  record.finish(sim::RunResult{ok ? sim::StopReason::Returned : sim::StopReason::Stopped, s.failure(), image.board.now()},
                &image.i2s.played());
}

// Benchmark (label bench): the whole image streaming from the phone, its
// first stream measured from a second after the CIS came up for four seconds
// of virtual time (the phone encodes its frames as it goes); then the
// scheduler heap's low-water mark over the whole session.
class ScenarioBench : public ScenarioTest {};

TEST_F(ScenarioBench, Streaming) {
  sim::ScenarioOptions o;
  o.stream_ms = 1500 + zv_test::bench_ms();
  sim::LeAudioScenario s(image, o);
  zv_test::SpeedMeter meter;
  bool armed = false;
  s.on_step = [&](const std::string& step) {
    if (armed || step != "CIS up") {
      return;
    }
    armed = true;
    image.board.clock().after(sim::kSec, [&] { meter.start(); });
    image.board.clock().after(sim::kSec + zv_test::bench_ms() * sim::kMs, [&] { meter.stop(); });
  };
  ASSERT_TRUE(s.run(__Vectors)) << s.failure();
  ASSERT_TRUE(armed);
  const std::string row = "LE Audio stream, whole image (cis_acceptor_fw)";
  meter.report(row);
  zv_test::bench_line("heap", "cis_acceptor_fw: whole image, three streams", "minimum ever free",
                      std::to_string(xPortGetMinimumEverFreeHeapSize()));
  zv_test::bench_line("heap", "cis_acceptor_fw: whole image, three streams", "heap size",
                      std::to_string(configTOTAL_HEAP_SIZE));
}

}  // namespace
