// A counter driven by a clock of the board, computed from virtual time when
// it is read rather than stepped: models keep a base (time, count) and the
// rate as a reduced fraction of ticks per nanosecond, and only schedule
// events for compare matches and interrupts.
#pragma once

#include <cstdint>

#include "sim/clock.h"

namespace sim {

class TickCounter {
 public:
  explicit TickCounter(Clock& clock) : clock_(clock) {}

  // Clock rate in Hz (0: no clock). Counting so far is kept.
  void set_rate(uint64_t hz);
  uint64_t rate() const { return hz_; }
  // Holds (false) or releases (true) the count; the count so far is kept.
  void set_running(bool on);
  bool running() const { return running_ && hz_ != 0; }
  // Ticks counted since power-on or the last set(), unwrapped.
  uint64_t ticks() const;
  void set(uint64_t ticks);
  // Virtual time at which ticks() reaches `target` (> ticks()) if nothing
  // changes; kForever when the counter does not run.
  Time time_of(uint64_t target) const;
  // Virtual time of the next tick; kForever when the counter does not run.
  Time next_tick() const { return running() ? time_of(ticks() + 1) : kForever; }

 private:
  Clock& clock_;
  uint64_t hz_ = 0;
  uint64_t num_ = 0;  // ticks per den ns
  uint64_t den_ = 1;
  bool running_ = false;
  Time base_time_ = 0;
  uint64_t base_ticks_ = 0;
  void settle();
};

}  // namespace sim
