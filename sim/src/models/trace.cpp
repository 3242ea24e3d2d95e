/*
 * Places two register blocks on the board's bus at construction and takes them off at destruction,
 * so the board must outlive both models.
 */
#include "sim/models/trace.h"

namespace sim {

Tpiu::Tpiu(Board& board) : board_(board) {
  regs_.define(0x000, 0x1u, 0xFFFFFFFFu);  // SSPSR: port size 1 supported
  regs_.define(kCspsr, 0x1u);
  regs_.define(kAcpr, 0, 0xFFFF0000u);
  regs_.define(kSppr, 0x1u, ~0x3u);
  regs_.define(kFfcr, 0x102u);
  board_.bus().map(kBase, kSize, &regs_);
}

Tpiu::~Tpiu() { board_.bus().unmap(&regs_); }

Rtc::Rtc(Board& board) : board_(board) { board_.bus().map(kBase, kSize, &regs_); }

Rtc::~Rtc() { board_.bus().unmap(&regs_); }

}  // namespace sim
