#include "sim/models/tick_counter.h"

#include <numeric>

namespace sim {

namespace {
constexpr uint64_t kNsPerSec = 1000000000ull;
}

void TickCounter::settle() {
  base_ticks_ = ticks();
  base_time_ = clock_.now();
}

void TickCounter::set_rate(uint64_t hz) {
  settle();
  hz_ = hz;
  // Ticks per ns as a reduced fraction keeps elapsed x num far from 64 bits.
  uint64_t g = hz == 0 ? 1 : std::gcd(hz, kNsPerSec);
  num_ = hz / g;
  den_ = kNsPerSec / g;
}

void TickCounter::set_running(bool on) {
  settle();
  running_ = on;
}

uint64_t TickCounter::ticks() const {
  if (!running()) {
    return base_ticks_;
  }
  return base_ticks_ + (clock_.now() - base_time_) * num_ / den_;
}

void TickCounter::set(uint64_t ticks) {
  base_ticks_ = ticks;
  base_time_ = clock_.now();
}

Time TickCounter::time_of(uint64_t target) const {
  if (!running()) {
    return kForever;
  }
  uint64_t k = target - base_ticks_;  // ticks after the base
  return base_time_ + (k * den_ + num_ - 1) / num_;
}

}  // namespace sim
