// Clock-control block (CRM, 0x40006000): sixteen clock registers +0x10 ..
// +0x4C, each with CLKEN bit 0 and CLKACTIVE bit 1 (read-only), which
// follows CLKEN after the switch delay. A clock can be made to never stop or
// start (CLKACTIVE stuck).
#pragma once

#include <cstdint>
#include <set>

#include "sim/board.h"

namespace sim {

class Crm : public Model {
 public:
  static constexpr uint32_t kBase = 0x40006000u;
  static constexpr uint32_t kSize = 0x100u;
  static constexpr uint32_t kFirst = 0x10u, kLast = 0x4Cu;

  explicit Crm(Board& board);
  ~Crm() override { board_.bus().unmap(&regs_); }

  uint32_t reg(uint32_t offset) const { return regs_.get(offset); }
  bool active(uint32_t offset) const { return (regs_.get(offset) & 2u) != 0; }
  // CLKACTIVE of this register no longer follows CLKEN (true) or does again.
  void set_stuck(uint32_t offset, bool stuck);
  void set_switch_delay(Time t) { delay_ = t; }

 private:
  Board& board_;
  RegisterBank regs_{"crm"};
  std::set<uint32_t> stuck_;
  Time delay_ = 2 * kUs;
};

}  // namespace sim
