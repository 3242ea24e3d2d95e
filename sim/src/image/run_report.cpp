/*
 * Collects what a run shows while it happens and prints it as a short summary at the end. Named
 * steps arrive from the scenario with their virtual time, while the firmware's SDU counters are
 * polled at steps, at ITM lines and on a repeating clock event. Polling is needed because the
 * counters start again when the firmware does, so the report adds up the stretches between
 * restarts. The same clock event drives a progress line, which is shown only on a terminal.
 * Printing takes a last sample first, so the board and whatever the probes read must still exist
 * then.
 */
#include "sim/image/run_report.h"

#include <unistd.h>

#include <cinttypes>
#include <cstring>
#include <utility>


namespace sim {

namespace {

// How often the progress line may change (wall time), and how often virtual
// time looks at the wall clock for it.
constexpr auto kProgressEvery = std::chrono::milliseconds(500);
constexpr Time kTickEvery = 100 * kMs;

double seconds(Time t) { return static_cast<double>(t) / static_cast<double>(kSec); }

// The steps of a session that the summary leaves out: the protocol's
// intermediate states (the log and the trace hold them).
bool detail_step(const std::string& name) {
  static const char* const kDetail[] = {"discovered", "codec configured", "QoS configured", "enabled",
                                        "disabled",   "released",         "booted",         "done"};
  for (const char* d : kDetail) {
    if (name == d) {
      return true;
    }
  }
  return false;
}

// A step as the summary words it.
std::string summary_word(const std::string& name) {
  // Turns "stream 0 ended after 1000 SDUs" into "stopped (1000 SDUs sent)". The wording has to
  // match what the scenario reports; a name that fits neither pattern is printed unchanged.
  if (name == "CIS up") {
    return "streaming";
  }
  // "stream N ended after M SDUs"
  const std::string ended = " ended after ";
  const size_t at = name.find(ended);
  if (name.rfind("stream ", 0) == 0 && at != std::string::npos) {
    return "stopped (" + name.substr(at + ended.size()) + " sent)";
  }
  return name;
}

// A step that begins a line of its own in the summary.
bool starts_line(const std::string& name) {
  return name == "connected" || name == "advertising" || name == "radio recovered";
}

SduCounts plus(const SduCounts& a, const SduCounts& b) {
  return {a.received + b.received, a.lost + b.lost, a.invalid + b.invalid, a.concealed + b.concealed};
}

}  // namespace

// A stream that is not a terminal is stored as null, which keeps progress output out of redirected
// files. The ITM listener is not removed by the destructor, so it holds its own copy of alive_ and
// checks it before touching this.
RunReport::RunReport(Board& board, ImageProbes probes, const SampleStream* played, std::FILE* terminal)
    : board_(board),
      probes_(std::move(probes)),
      played_(played),
      terminal_(terminal != nullptr && ::isatty(::fileno(terminal)) ? terminal : nullptr),
      wall_start_(std::chrono::steady_clock::now()),
      last_progress_(wall_start_) {
  board_.itm().on_line([this, alive = alive_](const std::string&) {
    if (*alive) {
      sample();
    }
  });
  // Without a terminal or an SDU probe a tick would have nothing to do, so none is scheduled.
  if (terminal_ != nullptr || probes_.sdus) {
    ticking_ = true;
    tick_event_ = board_.clock().after(kTickEvery, [this] { tick(); });
  }
}

RunReport::~RunReport() {
  *alive_ = false;
  if (ticking_) {
    board_.clock().cancel(tick_event_);
  }
}

// Runs on virtual time and schedules its own successor, so one event is pending at a time and
// tick_event_ names the one the destructor must cancel. The progress line is limited by wall time,
// because virtual time may run much faster.
void RunReport::tick() {
  sample();
  if (terminal_ != nullptr) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_progress_ >= kProgressEvery) {
      last_progress_ = now;
      std::fprintf(terminal_, "\rrun: %.1f s of virtual time", seconds(board_.now()));
      std::fflush(terminal_);
      progress_shown_ = true;
    }
  }
  tick_event_ = board_.clock().after(kTickEvery, [this] { tick(); });
}

// Returns to the start of the line and erases it, so that the next output does not follow the
// progress text. progress_shown_ is set only when terminal_ is not null.
void RunReport::end_progress() {
  if (progress_shown_) {
    std::fprintf(terminal_, "\r\033[K");
    std::fflush(terminal_);
    progress_shown_ = false;
  }
}

void RunReport::step(const std::string& name) {
  sample();
  steps_.push_back({board_.now(), name});
}

// A received count below the last one means the firmware's counters restarted, so the last values
// are banked first. Samples of 500 and then 20 leave 500 in done_ and 20 in last_, a total of 520.
// Sampling must be frequent enough to catch the counter before it climbs past its old value.
void RunReport::sample() {
  if (!probes_.sdus) {
    return;
  }
  const SduCounts now = probes_.sdus();
  if (now.received < last_.received) {
    done_ = plus(done_, last_);
  }
  last_ = now;
}

SduCounts RunReport::sdu_total() const { return plus(done_, last_); }

// The number of decimals follows the size: 60 s in 2.5 s prints "60.0 s of virtual time in 2.50 s:
// 24x real time", while a factor below 10 keeps one decimal. Zero wall time is handled first to
// avoid the division.
std::string RunReport::speed_line(Time virtual_time, double wall_seconds) {
  char b[128];
  const double v = seconds(virtual_time);
  if (wall_seconds <= 0.0) {
    std::snprintf(b, sizeof b, "%.1f s of virtual time in no measurable wall time", v);
    return b;
  }
  const double x = v / wall_seconds;
  std::snprintf(b, sizeof b, "%.1f s of virtual time in %.*f s: %.*fx real time", v, wall_seconds < 0.01 ? 3 : 2,
                wall_seconds, x >= 10.0 ? 0 : 1, x);
  return b;
}

std::string RunReport::kib(uint64_t bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  return b;
}

// A frame is audible if at least one channel is not exactly zero, and the break counts it once
// however many channels sound.
PlayedAudio RunReport::played_audio(const SampleStream& s) {
  PlayedAudio a;
  a.frames = s.frames();
  a.rate_hz = s.rate_hz;
  a.channels = s.channels;
  for (size_t f = 0; f < s.frames(); ++f) {
    for (uint32_t c = 0; c < s.channels; ++c) {
      if (s.at(f, c) != 0) {
        ++a.audible_frames;
        break;
      }
    }
  }
  return a;
}

void RunReport::print(std::FILE* to, const std::string& image_name, const std::vector<std::string>& files) {
  end_progress();
  sample();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();

  std::fprintf(to, "\n== %s: what the run showed\n", image_name.c_str());
  for (const std::string& n : notes_) {
    std::fprintf(to, "  %s\n", n.c_str());
  }
  std::string line;
  for (const Step& s : steps_) {
    if (detail_step(s.name)) {
      continue;
    }
    char at[32];
    std::snprintf(at, sizeof at, "%.3f s ", seconds(s.at));
    // Steps are joined with commas until one opens a new line; the collected line is flushed
    // before that step is added, and the last one after the loop.
    if (!line.empty() && starts_line(s.name)) {
      std::fprintf(to, "  %s\n", line.c_str());
      line.clear();
    }
    line += (line.empty() ? "" : ", ") + std::string(at) + summary_word(s.name);
  }
  if (!line.empty()) {
    std::fprintf(to, "  %s\n", line.c_str());
  }
  if (probes_.sdus) {
    // With 1000 counted and 30 lost, 970 arrived. The comparison keeps the unsigned subtraction
    // from wrapping if the counters disagree.
    const SduCounts t = sdu_total();
    // The data path counts every SDU of a stream, the lost ones too.
    const uint64_t arrived = t.received >= t.lost ? t.received - t.lost : 0;
    std::fprintf(to, "  SDUs: %" PRIu64 " received (%" PRIu64 " of them invalid), %" PRIu64 " lost, %" PRIu64
                 " concealed\n", arrived, t.invalid, t.lost, t.concealed);
  }
  const PlayedAudio a = played_ != nullptr ? played_audio(*played_) : PlayedAudio{};
  if (a.rate_hz != 0 && a.frames != 0) {
    std::fprintf(to, "  audio: %.1f s played by I2S 0 (%u Hz, %u channels), %.1f s of it not silent\n",
                 static_cast<double>(a.frames) / a.rate_hz, a.rate_hz, a.channels,
                 static_cast<double>(a.audible_frames) / a.rate_hz);
  } else {
    std::fprintf(to, "  audio: I2S 0 played nothing\n");
  }
  if (probes_.scheduler_heap) {
    const HeapUse h = probes_.scheduler_heap();
    std::fprintf(to, "  scheduler heap: %s of %s at most\n", kib(h.high_water).c_str(), kib(h.size).c_str());
  }
  if (probes_.kit_heaps) {
    std::string heaps;
    for (const HeapUse& h : probes_.kit_heaps()) {
      heaps += (heaps.empty() ? "" : ", ") + h.name + " " + kib(h.high_water) + " of " + kib(h.size);
    }
    std::fprintf(to, "  host stack heaps at most: %s\n", heaps.c_str());
  }
  for (const std::string& f : files) {
    std::fprintf(to, "  wrote %s\n", f.c_str());
  }
  std::fprintf(to, "  %s\n", speed_line(board_.now(), wall).c_str());
}

}  // namespace sim
