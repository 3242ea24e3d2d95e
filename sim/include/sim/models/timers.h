// General timers (0x40030000): sixteen counters, each counting while its
// GLOBEN bit and CTRL.EN are set and CTRL.CLR is clear, from the clock its
// CTRL.CLK selects (17: 24.576 MHz PLL post-divider, 9: 32768 Hz crystal and
// its divisions, the HFRC and LFRC divisions). In UPCOUNT the count runs
// 0 .. CMP0 - 1 and restarts, so compare 0 matches every CMP0 counts; other
// functions count freely. A match of compare c of timer n sets INTSTAT bit
// 2n + c; timer n raises line 109 + n while a bit of it is set and enabled
// in INTEN; INTCLR clears bits.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/board.h"
#include "sim/models/tick_counter.h"

namespace sim {

class Timers : public Model, public Device {
 public:
  static constexpr uint32_t kBase = 0x40030000u;
  static constexpr uint32_t kSize = 0x800u;
  static constexpr int kTimers = 16;
  static constexpr int kFirstLine = 109;
  static constexpr uint32_t kFnUpcount = 2;

  explicit Timers(Board& board);
  ~Timers() override;

  uint32_t count(int n) const;
  uint32_t ctrl(int n) const { return t_[n]->ctrl; }
  uint32_t globen() const { return globen_; }
  uint32_t status() const { return stat_; }
  // Rate of a CLK selector (0: not modelled, the timer does not count).
  void set_clock_hz(uint32_t clk, uint64_t hz) { clock_hz_[clk & 0xFFu] = hz; }
  uint64_t clock_hz(uint32_t clk) const { return clock_hz_[clk & 0xFFu]; }

  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  Time next_change(uint32_t offset, uint32_t size) override;
  const char* name() const override { return "timers"; }

 private:
  struct Timer {
    explicit Timer(Clock& c) : counter(c) {}
    TickCounter counter;
    uint32_t ctrl = 0;
    uint32_t cmp[2] = {};
    uint32_t mode = 0;
    Clock::EventId event[2] = {};
  };
  Board& board_;
  std::unique_ptr<Timer> t_[kTimers];
  uint32_t globen_ = 0;
  uint32_t inten_ = 0;
  uint32_t stat_ = 0;
  uint64_t clock_hz_[256] = {};

  bool upcount(int n) const;
  void reconfigure(int n);
  void schedule(int n, int c);
  void match(int n, int c);
  void update_lines();
};

}  // namespace sim
