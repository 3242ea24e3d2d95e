// Polling loops on a clock-driven counter skip ahead in virtual time, and what
// the firmware sees (values, times of its accesses, events, the run's limit)
// is what it sees without the skip.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "sim/board.h"
#include "sim/models/stimer.h"

namespace {

constexpr uint32_t kStcfg = 0x40030800u;
constexpr uint32_t kSttmr = 0x40030804u;
constexpr uint32_t kMark = 0x40050000u;  // plain memory: a write the loop makes after each change

struct Loop {
  const char* name;
  int reads_per_pass;  // counter reads in one pass of the loop's body
  bool masked;         // the reads inside a PRIMASK section, as the HAL's triple read
  bool write_in_body;  // another access in every pass: nothing to skip
};

struct Trace {
  std::vector<uint32_t> values;
  std::vector<sim::Time> times;  // of each write after a change or the event seen
  sim::Time end = 0;
  sim::StopReason reason = sim::StopReason::None;
  uint64_t accesses = 0;
  uint64_t skipped = 0;
  bool operator==(const Trace& o) const {
    return values == o.values && times == o.times && end == o.end && reason == o.reason &&
           accesses == o.accesses;
  }
};

// Waits for 12 changes of the 32768 Hz system timer, seeing on the way a flag
// an event sets, stopped once at a time limit in the middle and resumed.
Trace run_loop(const Loop& loop, bool fast_forward) {
  sim::Board::Options opts;
  opts.fast_forward = fast_forward;
  sim::Board board(opts);
  board.add<sim::SysTimer>(board);
  static volatile bool flag;
  flag = false;
  board.clock().at(200 * sim::kUs + 7, [] { flag = true; });
  Trace t;
  sim::RunResult r = board.run(
      [&] {
        hw_reg_write32(kStcfg, 3);  // 32768 Hz
        uint32_t last = hw_reg_read32(kSttmr);
        bool seen = false;
        while (t.values.size() < 12) {
          uint32_t v = 0;
          uint32_t primask = __get_PRIMASK();
          if (loop.masked) {
            __disable_irq();
          }
          for (int i = 0; i < loop.reads_per_pass; ++i) {
            v = hw_reg_read32(kSttmr);
          }
          __set_PRIMASK(primask);
          if (loop.write_in_body) {
            hw_reg_write32(kMark + 4, v);
          }
          if (flag && !seen) {
            seen = true;
            t.values.push_back(0xF1A6u);
            hw_reg_write32(kMark, v);
            t.times.push_back(sim::Board::get().now());
          }
          if (v != last) {
            last = v;
            t.values.push_back(v);
            hw_reg_write32(kMark, v);
            t.times.push_back(sim::Board::get().now());
          }
        }
      },
      150 * sim::kUs + 3);
  EXPECT_EQ(r.reason, sim::StopReason::TimeLimit);
  t.times.push_back(r.time);
  r = board.resume();
  t.end = r.time;
  t.reason = r.reason;
  t.accesses = board.bus().access_count();
  t.skipped = board.cpu().reads_skipped();
  return t;
}

TEST(FastForwardTest, PollingLoopsSeeTheSameValuesAtTheSameTimes) {
  const Loop loops[] = {
      {"one read a pass", 1, false, false},
      {"triple read, masked", 3, true, false},
      {"triple read, unmasked", 3, false, false},
      {"four reads a pass", 4, false, false},
      {"six reads a pass", 6, true, false},
  };
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.name);
    Trace slow = run_loop(loop, false);
    Trace fast = run_loop(loop, true);
    EXPECT_EQ(slow.reason, sim::StopReason::Returned);
    EXPECT_TRUE(slow == fast);
    EXPECT_EQ(slow.values, fast.values);
    EXPECT_EQ(slow.times, fast.times);
    EXPECT_EQ(slow.skipped, 0u);
    // Twelve ticks of about 3052 reads each: most of them skipped.
    EXPECT_GT(fast.skipped, 12u * 2500u);
  }
}

TEST(FastForwardTest, AnotherAccessInTheLoopSkipsNothing) {
  Trace slow = run_loop({"write each pass", 3, false, true}, false);
  Trace fast = run_loop({"write each pass", 3, false, true}, true);
  EXPECT_TRUE(slow == fast);
  EXPECT_EQ(fast.skipped, 0u);
}

// Reads of the counter one after another that are not a loop (two of the
// HAL's triple reads, as a compare write makes) are each made at their time.
TEST(FastForwardTest, AShortGroupOfReadsIsNotSkipped) {
  sim::Board board;
  board.add<sim::SysTimer>(board);
  static sim::Time written;
  sim::RunResult r = board.run([] {
    hw_reg_write32(kStcfg, 3);
    for (int i = 0; i < 11; ++i) {
      (void)hw_reg_read32(kSttmr);
    }
    hw_reg_write32(kMark, 1);
    written = sim::Board::get().now();
  });
  EXPECT_EQ(r.reason, sim::StopReason::Returned);
  EXPECT_EQ(board.cpu().reads_skipped(), 0u);
  EXPECT_EQ(written, 13u * board.cpu().quantum());
}

// A register that is not a counter is never skipped over, however long the
// firmware reads it.
TEST(FastForwardTest, OtherRegistersAreNotSkipped) {
  sim::Board board;
  board.add<sim::SysTimer>(board);
  sim::RunResult r = board.run([] {
    for (int i = 0; i < 1000; ++i) {
      (void)hw_reg_read32(kStcfg);
      (void)hw_reg_read32(kMark);
    }
    for (int i = 0; i < 1000; ++i) {
      (void)hw_reg_read32(kMark);
    }
  });
  EXPECT_EQ(r.reason, sim::StopReason::Returned);
  EXPECT_EQ(board.cpu().reads_skipped(), 0u);
  EXPECT_EQ(board.now(), 3000u * board.cpu().quantum());
}

}  // namespace
