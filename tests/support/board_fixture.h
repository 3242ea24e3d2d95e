// A fresh simulated board for every test.
#pragma once

#include <gtest/gtest.h>

#include "sim/board.h"

namespace zv_test {

class BoardTest : public ::testing::Test {
 protected:
  sim::Board board;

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
