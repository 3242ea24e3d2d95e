/*
 * Models clock requests: when a write changes bit 0 of a register, bit 1 follows it after delay_,
 * unless that register is marked stuck.
 */
#include "sim/models/crm.h"

namespace sim {

Crm::Crm(Board& board) : board_(board) {
  for (uint32_t off = kFirst; off <= kLast; off += 4) {
    regs_.define(off, 0, 2u).on_write = [this, off](uint32_t old, uint32_t, uint32_t now) {
      if (((old ^ now) & 1u) == 0) {
        return;
      }
      board_.clock().after(delay_, [this, off] {
        // Checked when the delay ends, so a register marked stuck meanwhile also stays unanswered.
        if (stuck_.count(off) == 0) {
          uint32_t v = regs_.get(off);
          regs_.set(off, (v & ~2u) | ((v & 1u) << 1));
        }
      });
    };
  }
  board_.bus().map(kBase, kSize, &regs_);
}

void Crm::set_stuck(uint32_t offset, bool stuck) {
  if (stuck) {
    stuck_.insert(offset);
  } else {
    stuck_.erase(offset);
  }
}

}  // namespace sim
