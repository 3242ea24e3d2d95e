/*
 * Models the boot ROM routine that programs MRAM. The C entry point finds the ROM model on the
 * current board, checks that the ROM has power and forwards the call. The model then checks key
 * and range, builds the words in a buffer and hands them to the MRAM model.
 */
#include "sim/models/boot_rom.h"

#include <cstring>
#include <vector>

#include "cpu/sim_hooks.h"
#include "sim/models/power.h"

namespace sim {

int BootRom::nv_program_main2(uint32_t value, uint32_t program_nwipe, uint32_t addr_wipedata,
                              uint32_t word_offset, uint32_t number_of_words) {
  // Recorded before the checks, so rejected calls are counted too.
  ++calls_;
  last_offset_ = word_offset;
  last_count_ = number_of_words;
  // A configured failure comes before the key and range checks and leaves the MRAM untouched.
  if (failure_ != 0) {
    return failure_;
  }
  if (value != kProgramKey) {
    return kBadKey;
  }
  // Computed in 64 bits because the products can exceed 32: a word_offset of 0x40000000 is
  // 0x100000000 bytes, which would wrap to 0 and pass as the start of MRAM.
  uint64_t bytes = uint64_t{number_of_words} * 4;
  uint64_t dest = uint64_t{Mram::kBase} + uint64_t{word_offset} * 4;
  // The size test comes first so that the subtraction after it cannot go below zero.
  if (bytes > Mram::kSize || dest > uint64_t{Mram::kBase} + Mram::kSize - bytes) {
    return kBadRange;
  }
  std::vector<uint32_t> words(number_of_words);
  if (program_nwipe == 1) {
    // The source is a firmware address; the sim is 32-bit, so it is a host pointer.
    std::memcpy(words.data(), reinterpret_cast<const void*>(static_cast<uintptr_t>(addr_wipedata)),
                static_cast<size_t>(bytes));
  } else {
    // In this mode addr_wipedata is the fill value itself, not an address.
    std::fill(words.begin(), words.end(), addr_wipedata);
  }
  board_.mram().program(static_cast<uint32_t>(dest), words.data(), static_cast<uint32_t>(bytes));
  return 0;
}

}  // namespace sim

extern "C" int sim_bootrom_nv_program_main2(uint32_t value, uint32_t program_nwipe, uint32_t addr_wipedata,
                                            uint32_t word_offset, uint32_t number_of_words) {
  sim::Board& board = sim::Board::get();
  sim::BootRom* rom = board.find<sim::BootRom>();
  if (rom == nullptr) {
    board.cpu().stop_fatal(sim::StopReason::Halted, "boot ROM routine called on a board without a boot ROM model");
  }
  sim::PowerControl* power = board.find<sim::PowerControl>();
  if (power != nullptr && !power->rom_powered()) {
    // A call into the unpowered ROM fetches no instructions: the core faults.
    board.cpu().stop_fatal(sim::StopReason::Halted, "boot ROM routine called while the ROM is not powered");
  }
  return rom->nv_program_main2(value, program_nwipe, addr_wipedata, word_offset, number_of_words);
}
