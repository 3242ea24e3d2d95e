// Power controller (block at 0x4000C000). For now it holds the CPU
// performance mode: MCUPERFREQ request bits 1:0, acknowledge bit 2,
// MCUPERFSTATUS bits 4:3. A request for mode 1, 2 or 3 is granted at once
// and sets the core clock (96, 192, 250 MHz), which is what the DTCM delay
// loop's pass time follows. Every other register of the block is plain
// storage; power domains, memories and the buck converter extend this model.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace sim {

class PowerControl : public Model {
 public:
  static constexpr uint32_t kBase = 0x4000C000u;
  static constexpr uint32_t kSize = 0x400u;
  static constexpr uint32_t kMcuPerfReq = 0x000u;

  explicit PowerControl(Board& board);
  ~PowerControl() override;

  // MCUPERFSTATUS: 1 low power, 2 high performance 1, 3 high performance 2.
  int perf_state() const;
  // Model side: puts the core in a mode as if a request had been granted.
  void set_perf_state(int state);
  static uint32_t core_hz(int state);

  RegisterBank& regs() { return regs_; }

 private:
  Board& board_;
  RegisterBank regs_{"pwrctrl"};
};

}  // namespace sim
