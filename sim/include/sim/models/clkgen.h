// Clock generator (0x40004000): HFADJ (0x020, the HFRC's crystal-locked
// adjustment: enable bit 0, target bits 19:8), MISC (0x044, FRCHFRC bit 0
// keeps the HFRC running, power-on clock enables and gating above) and CLKCTRL
// (0x120, PLL output gates: PLLDIVEN bit 9, PLLVCOEN bit 10). Register
// storage the firmware's settings can be read back from.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace sim {

class ClockGen : public Model {
 public:
  static constexpr uint32_t kBase = 0x40004000u;
  static constexpr uint32_t kSize = 0x200u;
  static constexpr uint32_t kHfAdj = 0x020u, kMisc = 0x044u, kClkCtrl = 0x120u;

  explicit ClockGen(Board& board) : board_(board) { board_.bus().map(kBase, kSize, &regs_); }
  ~ClockGen() override { board_.bus().unmap(&regs_); }

  uint32_t hfadj() const { return regs_.get(kHfAdj); }
  bool hfadj_enabled() const { return (hfadj() & 1u) != 0; }
  uint32_t hfadj_target() const { return (hfadj() >> 8) & 0xFFFu; }
  uint32_t misc() const { return regs_.get(kMisc); }
  bool hfrc_forced() const { return (misc() & 1u) != 0; }
  uint32_t clkctrl() const { return regs_.get(kClkCtrl); }

 private:
  Board& board_;
  RegisterBank regs_{"clkgen"};
};

}  // namespace sim
