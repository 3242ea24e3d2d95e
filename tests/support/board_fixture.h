// A fresh simulated board for every test.
#pragma once

#include <gtest/gtest.h>

#include "sim/board.h"

namespace zv_test {

// Expects, when it goes, PRIMASK and BASEPRI as they were when it was made: a
// critical section left open anywhere below fails the test that left it. A
// run stopped part-way (a time limit, an assertion, a halt) leaves the
// firmware mid-flight, and its masks then say nothing.
class MaskCheck {
 public:
  explicit MaskCheck(sim::Board& board)
      : cpu_(board.cpu()), primask_(cpu_.primask()), basepri_(cpu_.basepri()) {}
  ~MaskCheck() { expect_as_at_start(); }
  MaskCheck(const MaskCheck&) = delete;
  MaskCheck& operator=(const MaskCheck&) = delete;

  void expect_as_at_start() const {
    if (!cpu_.at_rest()) {
      return;
    }
    EXPECT_EQ(cpu_.primask(), primask_) << "PRIMASK was left as a critical section set it";
    EXPECT_EQ(cpu_.basepri(), basepri_) << "BASEPRI was left as a critical section set it";
  }

 private:
  sim::Cpu& cpu_;
  uint32_t primask_;
  uint32_t basepri_;
};

class BoardTest : public ::testing::Test {
 protected:
  sim::Board board;
  // After the board, so that it checks before the board goes, and after every
  // derived fixture's own tear-down.
  MaskCheck masks{board};

  // Runs body on the simulated CPU in thread mode and expects it to return.
  void run_ok(std::function<void()> body, sim::Time limit = sim::kForever) {
    sim::RunResult r = board.run(std::move(body), limit);
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << sim::to_string(r.reason) << ": " << r.message;
  }

  // Runs body and returns the assertion message it stopped with ("" if none).
  std::string assert_message(std::function<void()> body) {
    auto a = board.run_expecting_assert(std::move(body));
    return a ? a->message : std::string();
  }
};

}  // namespace zv_test
