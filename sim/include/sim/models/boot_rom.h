// The boot ROM's non-volatile memory program routine, as firmware reaches it
// through nv_program_main2. It checks the program key, then programs words
// from the source address (a host pointer: the sim is 32-bit like the
// device) or, with Program_nWipe 0, fills them with the Addr_WipeData word,
// at the word offset from the start of MRAM, through Mram::program. A failure
// code can be injected for the next calls. The key is never printed. On a
// board with a power controller the ROM must be powered (MEMPWRSTATUS bit 7)
// when it is called, or the run stops as the core would fault.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace sim {

class BootRom : public Model {
 public:
  static constexpr uint32_t kProgramKey = 0x6C3A0F95u;
  // Results of the routine (0 is success).
  static constexpr int kBadKey = 1;
  static constexpr int kBadRange = 2;

  explicit BootRom(Board& board) : board_(board) {}

  // Every later call fails with code (0 ends the failure).
  void set_failure(int code) { failure_ = code; }
  uint32_t calls() const { return calls_; }
  uint32_t last_word_offset() const { return last_offset_; }
  uint32_t last_word_count() const { return last_count_; }

  int nv_program_main2(uint32_t value, uint32_t program_nwipe, uint32_t addr_wipedata, uint32_t word_offset,
                       uint32_t number_of_words);

 private:
  Board& board_;
  int failure_ = 0;
  uint32_t calls_ = 0;
  uint32_t last_offset_ = 0;
  uint32_t last_count_ = 0;
};

}  // namespace sim
