// The run's summary: the speed line, the SDU totals over streams whose
// counters restart, the timeline's wording and the played audio.
#include "sim/image/run_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using sim::RunReport;

// Captures the report's text by letting print write to a temporary file and reading that back.
// fgets takes at most 255 characters at a time, so a longer line arrives in pieces and is joined
// again unchanged.
std::string printed(RunReport& report, const std::vector<std::string>& files = {}) {
  std::FILE* f = std::tmpfile();
  report.print(f, "cis_acceptor_fw", files);
  // A stream that was written must be repositioned before it is read; this also goes back to the
  // first byte.
  std::rewind(f);
  std::string text;
  char b[256];
  while (std::fgets(b, sizeof b, f) != nullptr) {
    text += b;
  }
  std::fclose(f);
  return text;
}

TEST(RunReportTest, SpeedLineComparesVirtualWithWallTime) {
  struct Case {
    sim::Time virtual_time;
    double wall;
    const char* line;
  };
  // The ratio is virtual over wall time: 12 s in 0.06 s gives 200x, 1.5 s in 0.5 s gives 3.0x. The
  // 0.002 s case needs a third decimal to show its wall time at all, and a wall time of zero must
  // not be divided by.
  const Case cases[] = {
      {12 * sim::kSec, 0.06, "12.0 s of virtual time in 0.06 s: 200x real time"},
      {1500 * sim::kMs, 0.5, "1.5 s of virtual time in 0.50 s: 3.0x real time"},
      {10 * sim::kSec, 0.002, "10.0 s of virtual time in 0.002 s: 5000x real time"},
      {3 * sim::kSec, 0.0, "3.0 s of virtual time in no measurable wall time"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunReport::speed_line(c.virtual_time, c.wall), c.line);
  }
}

TEST(RunReportTest, SduTotalsAddEachStreamWhoseCountersRestarted) {
  sim::Board board;
  sim::SduCounts now;
  sim::ImageProbes probes;
  // The probe captures now by reference, so each assignment below is what the report reads next.
  probes.sdus = [&now] { return now; };
  RunReport report(board, probes, nullptr, nullptr);
  now = {1000, 50, 2, 52};
  report.sample();
  now = {0, 0, 0, 0};  // the next stream starts: the counters restart
  report.sample();
  // No sample() follows these counts, so the total is right only if step() or sdu_total() reads
  // the probe too. Received is then 1000 + 400 = 1400.
  now = {400, 0, 1, 1};
  report.step("stream 1 ended after 400 SDUs");
  const sim::SduCounts t = report.sdu_total();
  EXPECT_EQ(t.received, 1400u);
  EXPECT_EQ(t.lost, 50u);
  EXPECT_EQ(t.invalid, 3u);
  EXPECT_EQ(t.concealed, 53u);
  // The printed figure leaves out the lost SDUs: 1400 - 50 = 1350.
  EXPECT_NE(printed(report).find("  SDUs: 1350 received (3 of them invalid), 50 lost, 53 concealed\n"), std::string::npos);
}

TEST(RunReportTest, TimelineKeepsWhatAUserSeesOneSessionALine) {
  sim::Board board;
  sim::ImageProbes probes;
  probes.scheduler_heap = [] { return sim::HeapUse{"scheduler", 24576, 65536}; };
  probes.kit_heaps = [] {
    return std::vector<sim::HeapUse>{{"environment", 1024, 4096}, {"messages", 6144, 12288}};
  };
  RunReport report(board, probes, nullptr, nullptr);
  report.note("a note first");
  // Times are in milliseconds. The expected text starts a new line at each "connected", words "CIS
  // up" as streaming, and has no entry for "discovered", "enabled" or "disabled".
  const std::pair<sim::Time, const char*> steps[] = {
      {2100, "advertising"}, {2500, "connected"},      {2600, "paired"},   {2700, "discovered"},
      {2800, "enabled"},     {2900, "CIS up"},         {12900, "stream 0 ended after 1000 SDUs"},
      {13000, "disabled"},   {13100, "disconnected"},  {14000, "connected"}, {14100, "encrypted with the bond"},
  };
  for (const auto& [ms, name] : steps) {
    board.clock().advance_to(ms * sim::kMs);
    report.step(name);
  }
  const std::string text = printed(report, {"out/x/log.txt"});
  EXPECT_NE(text.find("== cis_acceptor_fw: what the run showed\n"
                      "  a note first\n"
                      "  2.100 s advertising\n"
                      "  2.500 s connected, 2.600 s paired, 2.900 s streaming, 12.900 s stopped (1000 SDUs sent), "
                      "13.100 s disconnected\n"
                      "  14.000 s connected, 14.100 s encrypted with the bond\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  audio: I2S 0 played nothing\n"), std::string::npos);
  EXPECT_NE(text.find("  scheduler heap: 24.0 KiB of 64.0 KiB at most\n"), std::string::npos);
  EXPECT_NE(text.find("  host stack heaps at most: environment 1.0 KiB of 4.0 KiB, messages 6.0 KiB of 12.0 KiB\n"),
            std::string::npos);
  EXPECT_NE(text.find("  wrote out/x/log.txt\n  14.1 s of virtual time in "), std::string::npos) << text;
  EXPECT_EQ(text.find("SDUs:"), std::string::npos);  // no SDU counters on this image
}

TEST(RunReportTest, PlayedAudioCountsTheFramesThatAreNotSilent) {
  sim::SampleStream s;
  s.channels = 2;
  s.rate_hz = 16000;
  // Four frames of two channels: (0,0), (5,0), (0,-3), (0,0). One non-zero channel, of either
  // sign, makes a frame audible, hence two.
  s.samples = {0, 0, 5, 0, 0, -3, 0, 0};
  const sim::PlayedAudio a = RunReport::played_audio(s);
  EXPECT_EQ(a.frames, 4u);
  EXPECT_EQ(a.audible_frames, 2u);
  sim::Board board;
  // At 16000 Hz, 32000 frames of ones are 2.0 s of sound; growing to 48000 frames with zeros adds
  // 1.0 s of silence.
  s.samples.assign(2 * 32000, 1);
  s.samples.resize(2 * 48000, 0);
  RunReport report(board, {}, &s, nullptr);
  EXPECT_NE(printed(report).find("  audio: 3.0 s played by I2S 0 (16000 Hz, 2 channels), 2.0 s of it not silent\n"),
            std::string::npos);
}

}  // namespace
