/*
 * Models a memory-mapped system timer whose count is derived from the simulated clock rather than
 * stepped tick by tick. Writes to the configuration or a compare register reschedule the affected
 * clock events. When an event fires, it sets a status bit, refreshes the interrupt lines and books
 * the next match.
 */
#include "sim/models/stimer.h"

namespace sim {

namespace {
constexpr uint32_t kCfg = 0x000, kTmr = 0x004, kCmpr = 0x020, kIntEn = 0x100, kIntStat = 0x104, kIntClr = 0x108;
constexpr uint32_t kClear = 1u << 30;
constexpr uint32_t kFreeze = 1u << 31;
constexpr uint64_t kWrap = 1ull << 32;
}  // namespace

SysTimer::SysTimer(Board& board) : board_(board), counter_(board.clock()) { board_.bus().map(kBase, kSize, this); }

SysTimer::~SysTimer() {
  for (auto id : events_) {
    board_.clock().cancel(id);
  }
  board_.bus().unmap(this);
}

uint64_t SysTimer::clock_hz(uint32_t clksel) {
  switch (clksel & 0xFu) {
    case 1: return 6000000;
    case 2: return 375000;
    case 3: return 32768;
    case 4: return 8192;
    case 5: return 1024;
    case 6: return 1024;
    default: return 0;  // no clock, or another timer's output (not modelled)
  }
}

void SysTimer::apply_cfg(uint32_t cfg) {
  // Stopping first folds the ticks counted at the old rate into the base, before the rate changes.
  counter_.set_running(false);
  if (cfg & kClear) {
    counter_.set(0);
  }
  cfg_ = cfg;
  counter_.set_rate(clock_hz(cfg));
  counter_.set_running((cfg & (kClear | kFreeze)) == 0);
  for (int n = 0; n < kCompares; ++n) {
    schedule(n);
  }
}

void SysTimer::set_count(uint32_t value) {
  counter_.set(value);
  for (int n = 0; n < kCompares; ++n) {
    schedule(n);
  }
}

void SysTimer::schedule(int n) {
  board_.clock().cancel(events_[n]);
  events_[n] = 0;
  if (!(cfg_ & (1u << (8 + n))) || !counter_.running()) {
    return;
  }
  uint64_t now = counter_.ticks();
  // The subtraction works modulo 2^32: count 0xFFFFFFF0 and compare 0x10 give 0x20 ticks. A
  // distance of zero becomes a full wrap, so a match that has just fired is not booked again for
  // the same tick.
  uint64_t d = (cmp_[n] - static_cast<uint32_t>(now)) & 0xFFFFFFFFu;
  Time t = counter_.time_of(now + (d == 0 ? kWrap : d));
  events_[n] = board_.clock().at(t, [this, n] { match(n); });
}

void SysTimer::match(int n) {
  events_[n] = 0;
  stat_ |= 1u << n;
  update_lines();
  schedule(n);  // the compare matches again after a full wrap
}

void SysTimer::update_lines() {
  for (int n = 0; n < kCompares; ++n) {
    board_.cpu().set_level(kLine + n, (stat_ & inten_ & (1u << n)) != 0);
  }
}

uint32_t SysTimer::read(uint32_t offset, uint32_t size) {
  uint32_t off = offset & ~3u, v = 0;
  if (off == kCfg) {
    v = cfg_;
  } else if (off == kTmr) {
    v = count();
  } else if (off >= kCmpr && off < kCmpr + 4 * kCompares) {
    v = cmp_[(off - kCmpr) / 4];
  } else if (off == kIntEn) {
    v = inten_;
  } else if (off == kIntStat) {
    v = stat_;
  }
  return lane_extract(v, offset, size);
}

Time SysTimer::next_change(uint32_t offset, uint32_t size) {
  (void)size;
  return (offset & ~3u) == kTmr ? counter_.next_tick() : 0;
}

void SysTimer::write(uint32_t offset, uint32_t value, uint32_t size) {
  uint32_t off = offset & ~3u;
  uint32_t lanes = lane_mask(offset, size);
  uint32_t v = (value << (8 * (offset & 3u))) & lanes;
  if (off == kCfg) {
    apply_cfg((cfg_ & ~lanes) | v);
  } else if (off >= kCmpr && off < kCmpr + 4 * kCompares) {
    int n = static_cast<int>((off - kCmpr) / 4);
    // A compare write is an offset from the current count, not an absolute value: writing 50 at
    // count 1000 stores 1050 + kWriteLatency, and that sum is what a read returns.
    cmp_[n] = static_cast<uint32_t>(counter_.ticks()) + kWriteLatency + v;
    schedule(n);
  } else if (off == kIntEn) {
    inten_ = (inten_ & ~lanes) | v;
    update_lines();
  } else if (off == kIntClr) {
    stat_ &= ~v;
    update_lines();
  }
}

}  // namespace sim
