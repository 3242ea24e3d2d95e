// Benchmark cases of the scenario suites (a suite whose name ends in Bench;
// label bench, never in the pass/fail run; zv_add_test BENCH): how much
// virtual time a stretch of a run covers per second of the process's CPU
// time (one core), and the figures scripts/bench gathers into its table from
// lines of the form
//   ZV_BENCH|<table>|<row>|<column>|<value>
#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/board.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace zv_test {

inline double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline void bench_line(const std::string& table, const std::string& row, const std::string& column,
                       const std::string& value) {
  std::printf("ZV_BENCH|%s|%s|%s|%s\n", table.c_str(), row.c_str(), column.c_str(), value.c_str());
  std::fflush(stdout);
}

inline std::string bench_number(double v, const char* format = "%.1f") {
  char s[64];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

// Milliseconds of virtual time a bench case measures: ZV_BENCH_SECONDS
// (scripts/bench runs the cases under callgrind for one and two seconds and
// takes the difference), four seconds by default.
inline uint32_t bench_ms() {
  const char* s = std::getenv("ZV_BENCH_SECONDS");
  const long v = s ? std::strtol(s, nullptr, 10) : 0;
  return v > 0 ? static_cast<uint32_t>(v) * 1000u : 4000u;
}

// Virtual time over CPU time from start() to stop(); may be called from
// firmware (it reads the board's clock directly, which the firmware does
// not see). Under callgrind (--instr-atstart=no) only this stretch is
// counted.
class SpeedMeter {
 public:
  void start() {
    sim::Board& b = sim::Board::get();
    virt_ = b.now();
    accesses_ = b.bus().access_count();
    skipped_ = b.cpu().reads_skipped();
    events_ = b.clock().fired();
    cpu_ = cpu_seconds();
    CALLGRIND_START_INSTRUMENTATION;
  }
  void stop() {
    CALLGRIND_STOP_INSTRUMENTATION;
    sim::Board& b = sim::Board::get();
    virt_ = b.now() - virt_;
    accesses_ = b.bus().access_count() - accesses_;
    skipped_ = b.cpu().reads_skipped() - skipped_;
    events_ = b.clock().fired() - events_;
    cpu_ = cpu_seconds() - cpu_;
  }
  double virtual_seconds() const { return static_cast<double>(virt_) * 1e-9; }
  double cpu() const { return cpu_; }
  double ratio() const { return cpu_ > 0 ? virtual_seconds() / cpu_ : 0; }
  // The graph's frame period, for the instructions per frame.
  static void frame_period(const std::string& graph, uint32_t us) {
    bench_line("frame", graph, "us", std::to_string(us));
  }
  // The scenario's row of the speed table.
  void report(const std::string& scenario) const {
    bench_line("speed", scenario, "virtual s per CPU s", bench_number(ratio(), "%.0f"));
    bench_line("speed", scenario, "virtual s", bench_number(virtual_seconds(), "%.2f"));
    bench_line("speed", scenario, "CPU s", bench_number(cpu_, "%.3f"));
    // Per virtual millisecond: firmware bus accesses made, and passed over by
    // the fast-forward of polling loops; model events run.
    const double ms = virtual_seconds() * 1e3;
    bench_line("speed", scenario, "accesses per ms", bench_number(static_cast<double>(accesses_ - skipped_) / ms, "%.0f"));
    bench_line("speed", scenario, "skipped per ms", bench_number(static_cast<double>(skipped_) / ms, "%.0f"));
    bench_line("speed", scenario, "model events per ms", bench_number(static_cast<double>(events_) / ms, "%.1f"));
  }

 private:
  sim::Time virt_ = 0;
  double cpu_ = 0;
  uint64_t accesses_ = 0;
  uint64_t skipped_ = 0;
  uint64_t events_ = 0;
};

}  // namespace zv_test
