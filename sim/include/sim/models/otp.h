// OTP controller (0x40009000): PTMSTAT (0xAC4) bit 0 reads 1 while the OTP
// is busy, which a test sets. Other registers are storage.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace sim {

class Otp : public Model {
 public:
  static constexpr uint32_t kBase = 0x40009000u;
  static constexpr uint32_t kSize = 0x1000u;
  static constexpr uint32_t kPtmStat = 0xAC4u;

  explicit Otp(Board& board) : board_(board) {
    regs_.define(kPtmStat, 0, 0xFFFFFFFFu);
    board_.bus().map(kBase, kSize, &regs_);
  }
  ~Otp() override { board_.bus().unmap(&regs_); }
  void set_busy(bool busy) { regs_.set(kPtmStat, busy ? 1u : 0u); }

 private:
  Board& board_;
  RegisterBank regs_{"otp"};
};

}  // namespace sim
