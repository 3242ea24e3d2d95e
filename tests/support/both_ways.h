// A scenario run twice, without and with the fast-forward of polling loops
// (sim::Cpu::bus_read), each run in a child process of its own from reset,
// and what the two recorded compared: every line of the print channel, every
// firmware write with its virtual time, what played, and how the run ended.
//
//   TEST_F(Suite, Case) {
//     if (!zv_test::BothWays::recording()) {
//       zv_test::BothWays::expect_same();  // runs this case twice as children
//       return;
//     }
//     zv_test::BothWays rec(board);  // from here on the writes are recorded
//     ... the scenario ...
//     rec.finish(result, &i2s.played());
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/audio_samples.h"
#include "sim/board.h"

namespace zv_test {

class BothWays {
 public:
  // True in a child run (ZV_BOTH_WAYS_RECORD names its record file).
  static bool recording();
  // In the parent: runs the current test case in two children, with
  // ZV_SIM_FAST_FORWARD=0 and without it, and expects the same records; the
  // run with the fast-forward must have skipped reads, the other none.
  static void expect_same();

  explicit BothWays(sim::Board& board);
  // Writes the record: the print channel's lines, the writes, what played
  // (when given), the run's end and the reads skipped.
  void finish(const sim::RunResult& end, const sim::SampleStream* played = nullptr);

 private:
  struct Write {
    sim::Time time;
    uint32_t addr;
    uint32_t value;
    uint32_t size;
  };
  sim::Board& board_;
  std::vector<Write> writes_;
};

}  // namespace zv_test
