// What a run of an image shows on the terminal: its progress in virtual
// seconds while it runs (only when standard error is a terminal, and never in
// a file), and at its end a summary that fits one screen: what happened when,
// the SDUs the firmware received, lost and concealed, how much audio I2S 0
// played, the high-water marks of the scheduler heap and the host stack's
// heaps against their sizes, and virtual time against wall time.
//
// The firmware's counters are read in-process through the image's probes
// (the host program of each image fills those its image has).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <memory>

#include "sim/audio_samples.h"
#include "sim/board.h"

namespace sim {

struct HeapUse {
  std::string name;
  uint64_t high_water = 0;  // bytes
  uint64_t size = 0;        // bytes
};

struct SduCounts {
  uint64_t received = 0;  // every SDU of the streams the data path counted: valid, invalid or lost
  uint64_t lost = 0;
  uint64_t invalid = 0;
  uint64_t concealed = 0;  // lost and invalid ones, which the decoder conceals
};

// The firmware's own counters, read with the board paused. An empty function:
// the image has no such counter.
struct ImageProbes {
  // The data path's counters of the stream in progress, or of the last one:
  // they restart at each stream's start.
  std::function<SduCounts()> sdus;
  std::function<HeapUse()> scheduler_heap;
  std::function<std::vector<HeapUse>()> kit_heaps;
};

// The played audio as the summary counts it.
struct PlayedAudio {
  uint64_t frames = 0;
  uint64_t audible_frames = 0;  // frames with a sample that is not 0
  uint32_t rate_hz = 0;
  uint32_t channels = 0;
};

class RunReport {
 public:
  // played: what I2S 0 played (nullptr: the board has no I2S model);
  // terminal: where progress goes, when it is a terminal.
  RunReport(Board& board, ImageProbes probes, const SampleStream* played, std::FILE* terminal);
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // A step of the run ("connected", "paired", ...) at the board's time.
  void step(const std::string& name);
  // A line the summary opens with (what kind of run it was).
  void note(const std::string& text) { notes_.push_back(text); }
  // Reads the SDU counters now; a restart of theirs (a new stream) adds what
  // they held to the run's total. Called at each step, at each log line and
  // at each progress tick.
  void sample();
  // The summary, from what was seen and the board's state now. Ends the
  // progress line first.
  void print(std::FILE* to, const std::string& image_name, const std::vector<std::string>& files);

  // Pieces of the summary, apart for the tests.
  static std::string speed_line(Time virtual_time, double wall_seconds);
  static std::string kib(uint64_t bytes);
  static PlayedAudio played_audio(const SampleStream& played);
  SduCounts sdu_total() const;

 private:
  struct Step {
    Time at;
    std::string name;
  };
  Board& board_;
  ImageProbes probes_;
  const SampleStream* played_;
  // The log-line observer outlives the report on the board: it does nothing
  // once the report is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::FILE* terminal_;  // where progress goes; nullptr: no progress
  std::chrono::steady_clock::time_point wall_start_;
  std::chrono::steady_clock::time_point last_progress_;
  bool progress_shown_ = false;
  uint64_t tick_event_ = 0;
  bool ticking_ = false;
  std::vector<Step> steps_;
  std::vector<std::string> notes_;
  SduCounts done_;  // streams whose counters restarted since
  SduCounts last_;  // the counters at the last sample

  void tick();
  void end_progress();
};

}  // namespace sim
