/*
 * Models a bank of timers behind one register block, computing each count from the simulated clock
 * on demand. A write that affects counting updates the timer and calls reconfigure, which rebases
 * the counter and books both compare events through schedule. A match sets its status bit, updates
 * the interrupt lines and books itself again. In up-count mode the underlying counter runs on, and
 * the period is applied by a modulo.
 */
#include "sim/models/timers.h"

namespace sim {

namespace {
constexpr uint32_t kGlobEn = 0x010, kIntEn = 0x060, kIntStat = 0x064, kIntClr = 0x068;
constexpr uint32_t kTimerBase = 0x200, kTimerStride = 0x20;
constexpr uint32_t kCtrlEn = 1u << 0;
constexpr uint32_t kCtrlClr = 1u << 1;
constexpr uint64_t kWrap = 1ull << 32;

uint32_t fn_of(uint32_t ctrl) { return (ctrl >> 4) & 0xFu; }
uint32_t clk_of(uint32_t ctrl) { return (ctrl >> 8) & 0xFFu; }
}  // namespace

Timers::Timers(Board& board) : board_(board) {
  for (auto& t : t_) {
    t = std::make_unique<Timer>(board_.clock());
  }
  // HFRC (96 MHz) divisions, LFRC (1024 Hz) divisions, the 32768 Hz crystal
  // and its divisions, and the PLL post-divider at its audio setting.
  const uint64_t table[][2] = {{0, 24000000}, {1, 6000000}, {2, 1500000}, {3, 375000}, {4, 93750},
                               {6, 1024},     {7, 32},      {8, 1},       {9, 32768},  {10, 8192},
                               {11, 2048},    {12, 1024},   {13, 32},     {15, 512},   {16, 256},
                               {17, 24576000}};
  for (const auto& e : table) {
    clock_hz_[e[0]] = e[1];
  }
  board_.bus().map(kBase, kSize, this);
}

Timers::~Timers() {
  for (auto& t : t_) {
    board_.clock().cancel(t->event[0]);
    board_.clock().cancel(t->event[1]);
  }
  board_.bus().unmap(this);
}

// A zero CMP0 counts as free running, which also keeps the modulo in count and schedule from
// dividing by zero.
bool Timers::upcount(int n) const { return fn_of(t_[n]->ctrl) == kFnUpcount && t_[n]->cmp[0] != 0; }

uint32_t Timers::count(int n) const {
  uint64_t ticks = t_[n]->counter.ticks();
  return upcount(n) ? static_cast<uint32_t>(ticks % t_[n]->cmp[0]) : static_cast<uint32_t>(ticks);
}

void Timers::reconfigure(int n) {
  Timer& t = *t_[n];
  // Keep the visible count as the new base, so a change of period or clock
  // continues from where the counter stands.
  uint32_t now = count(n);
  t.counter.set_running(false);
  t.counter.set((t.ctrl & kCtrlClr) ? 0 : now);
  t.counter.set_rate(clock_hz(clk_of(t.ctrl)));
  // The timer runs only with its global enable bit and its own enable bit set and its clear bit
  // off.
  bool on = (globen_ >> n) & 1u && (t.ctrl & kCtrlEn) && !(t.ctrl & kCtrlClr);
  t.counter.set_running(on);
  schedule(n, 0);
  schedule(n, 1);
}

void Timers::schedule(int n, int c) {
  Timer& t = *t_[n];
  board_.clock().cancel(t.event[c]);
  t.event[c] = 0;
  if (!t.counter.running()) {
    return;
  }
  uint64_t ticks = t.counter.ticks();
  uint64_t d;
  if (upcount(n)) {
    uint32_t period = t.cmp[0];
    uint32_t pos = static_cast<uint32_t>(ticks % period);
    if (c == 0) {
      d = period - pos;  // the count reaches CMP0 and restarts
    } else {
      if (t.cmp[1] >= period) {
        return;  // never reached within a period
      }
      // Adding the period first keeps the difference from going negative: with period 100 and
      // position 30, CMP1 80 is 50 ticks away and CMP1 10 is 80 away. CMP1 equal to the position
      // means a full period, not zero.
      d = (t.cmp[1] + period - pos) % period;
      d = d == 0 ? period : d;
    }
  } else {
    // Free running compares modulo 2^32, and an equal count waits for a full wrap.
    d = (t.cmp[c] - static_cast<uint32_t>(ticks)) & 0xFFFFFFFFu;
    d = d == 0 ? kWrap : d;
  }
  t.event[c] = board_.clock().at(t.counter.time_of(ticks + d), [this, n, c] { match(n, c); });
}

void Timers::match(int n, int c) {
  t_[n]->event[c] = 0;
  // Each timer has two neighbouring status bits: timer 3, compare 1 is bit 7.
  stat_ |= 1u << (2 * n + c);
  update_lines();
  schedule(n, c);
}

void Timers::update_lines() {
  for (int n = 0; n < kTimers; ++n) {
    // Both compares share one line per timer: timer 3 uses mask 0xC0, and its line stays high
    // until every enabled bit there is cleared.
    board_.cpu().set_level(kFirstLine + n, (stat_ & inten_ & (3u << (2 * n))) != 0);
  }
}

uint32_t Timers::read(uint32_t offset, uint32_t size) {
  uint32_t off = offset & ~3u, v = 0;
  if (off == kGlobEn) {
    v = globen_;
  } else if (off == kIntEn) {
    v = inten_;
  } else if (off == kIntStat) {
    v = stat_;
  } else if (off >= kTimerBase && off < kTimerBase + kTimerStride * kTimers) {
    int n = static_cast<int>((off - kTimerBase) / kTimerStride);
    switch ((off - kTimerBase) % kTimerStride) {
      case 0x0: v = t_[n]->ctrl; break;
      case 0x4: v = count(n); break;
      case 0x8: v = t_[n]->cmp[0]; break;
      case 0xC: v = t_[n]->cmp[1]; break;
      case 0x10: v = t_[n]->mode; break;
      default: break;
    }
  }
  return lane_extract(v, offset, size);
}

Time Timers::next_change(uint32_t offset, uint32_t size) {
  (void)size;
  uint32_t off = offset & ~3u;
  // Only a count register, such as 0x224 for timer 1, gets a next-tick time; other registers give
  // 0.
  if (off < kTimerBase || off >= kTimerBase + kTimerStride * kTimers || (off - kTimerBase) % kTimerStride != 0x4) {
    return 0;
  }
  return t_[(off - kTimerBase) / kTimerStride]->counter.next_tick();
}

void Timers::write(uint32_t offset, uint32_t value, uint32_t size) {
  uint32_t off = offset & ~3u;
  uint32_t lanes = lane_mask(offset, size);
  uint32_t v = (value << (8 * (offset & 3u))) & lanes;
  auto merge = [&](uint32_t old) { return (old & ~lanes) | v; };
  if (off == kGlobEn) {
    globen_ = merge(globen_);
    for (int n = 0; n < kTimers; ++n) {
      reconfigure(n);
    }
  } else if (off == kIntEn) {
    inten_ = merge(inten_);
    update_lines();
  } else if (off == kIntClr) {
    stat_ &= ~v;
    update_lines();
  } else if (off >= kTimerBase && off < kTimerBase + kTimerStride * kTimers) {
    int n = static_cast<int>((off - kTimerBase) / kTimerStride);
    Timer& t = *t_[n];
    switch ((off - kTimerBase) % kTimerStride) {
      case 0x0: t.ctrl = merge(t.ctrl); reconfigure(n); break;
      case 0x4:
        // A partial write keeps the other bytes of the visible count.
        t.counter.set(merge(count(n)));
        reconfigure(n);
        break;
      case 0x8: t.cmp[0] = merge(t.cmp[0]); reconfigure(n); break;
      case 0xC: t.cmp[1] = merge(t.cmp[1]); reconfigure(n); break;
      // The mode is kept for reading back and leaves the counter alone.
      case 0x10: t.mode = merge(t.mode); break;
      default: break;
    }
  }
}

}  // namespace sim
