// System timer (0x40030800): a 32-bit counter from the clock CLKSEL names
// (6 MHz, 375 kHz, 32768, 8192, 1024 Hz crystal divisions, LFRC 1024 Hz),
// held by CLEAR (at 0) or FREEZE. A write to SCMPRn sets compare n to the
// count three ticks later (the write's latency into the counter's domain)
// plus the value written; reading SCMPRn gives the compare value. A match of
// an enabled compare (STCFG bit 8 + n) sets STMINTSTAT bit n, which raises
// line 100 + n while enabled in STMINTEN; STMINTCLR clears status bits.
#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/models/tick_counter.h"

namespace sim {

class SysTimer : public Model, public Device {
 public:
  static constexpr uint32_t kBase = 0x40030800u;
  static constexpr uint32_t kSize = 0x400u;
  static constexpr int kCompares = 8;
  static constexpr int kLine = 100;
  static constexpr uint32_t kWriteLatency = 3;

  explicit SysTimer(Board& board);
  ~SysTimer() override;

  uint32_t count() const { return static_cast<uint32_t>(counter_.ticks()); }
  // Model side: moves the counter (to test the wrap without a day of time).
  void set_count(uint32_t value);
  uint32_t compare(int n) const { return cmp_[n]; }
  uint32_t status() const { return stat_; }
  bool running() const { return counter_.running(); }
  static uint64_t clock_hz(uint32_t clksel);

  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  Time next_change(uint32_t offset, uint32_t size) override;
  const char* name() const override { return "stimer"; }

 private:
  Board& board_;
  TickCounter counter_;
  uint32_t cfg_ = 0;
  uint32_t cmp_[kCompares] = {};
  uint32_t inten_ = 0;
  uint32_t stat_ = 0;
  Clock::EventId events_[kCompares] = {};

  void apply_cfg(uint32_t cfg);
  void schedule(int n);
  void match(int n);
  void update_lines();
};

}  // namespace sim
