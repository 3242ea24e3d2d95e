// Benchmark cases of the scenario suites (a suite whose name ends in Bench;
// label bench, never in the pass/fail run; zv_add_test BENCH): how much
// virtual time a stretch of a run covers per second of the process's CPU
// time (one core), and the figures scripts/bench gathers into its table from
// lines of the form
//   ZV_BENCH|<table>|<row>|<column>|<value>
#pragma once

#include <time.h>

#include <cstdio>
#include <string>

#include "sim/board.h"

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

// Virtual time over CPU time from start() to stop(); may be called from
// firmware (it reads the board's clock directly, which the firmware does
// not see).
class SpeedMeter {
 public:
  void start() {
    virt_ = sim::Board::get().now();
    cpu_ = cpu_seconds();
  }
  void stop() {
    virt_ = sim::Board::get().now() - virt_;
    cpu_ = cpu_seconds() - cpu_;
  }
  double virtual_seconds() const { return static_cast<double>(virt_) * 1e-9; }
  double cpu() const { return cpu_; }
  double ratio() const { return cpu_ > 0 ? virtual_seconds() / cpu_ : 0; }
  // The scenario's row of the speed table.
  void report(const std::string& scenario) const {
    bench_line("speed", scenario, "virtual s per CPU s", bench_number(ratio(), "%.0f"));
    bench_line("speed", scenario, "virtual s", bench_number(virtual_seconds(), "%.2f"));
    bench_line("speed", scenario, "CPU s", bench_number(cpu_, "%.3f"));
  }

 private:
  sim::Time virt_ = 0;
  double cpu_ = 0;
};

}  // namespace zv_test
