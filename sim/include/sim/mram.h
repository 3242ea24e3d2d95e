// MRAM, mapped in the host process at its real address so that firmware reads
// records by address as on the device. The mapping is read-only to firmware: a
// direct store faults, as it has no effect on the real part; programming goes
// through the boot ROM routine's model, which uses program().
#pragma once

#include <cstdint>

#include "sim/bus.h"

namespace sim {

class Mram {
 public:
  static constexpr uint32_t kBase = 0x00400000u;
  static constexpr uint32_t kSize = 0x00200000u;

  Mram(Bus& bus, uint8_t fill);
  ~Mram();
  Mram(const Mram&) = delete;
  Mram& operator=(const Mram&) = delete;

  uint8_t* data() { return base_; }
  const uint8_t* at(uint32_t addr) const { return base_ + (addr - kBase); }
  bool contains(uint32_t addr, uint32_t bytes) const {
    return addr >= kBase && bytes <= kSize && addr - kBase <= kSize - bytes;
  }
  // Writes bytes at addr (model side). Returns false outside MRAM.
  bool program(uint32_t addr, const void* src, uint32_t bytes);
  void fill(uint8_t value);
  uint32_t word(uint32_t addr) const;
  uint64_t programmed_words() const { return programmed_words_; }

 private:
  uint8_t* base_ = nullptr;
  Bus& bus_;
  HostMemory view_;
  uint64_t programmed_words_ = 0;
  void protect(bool writable);
};

}  // namespace sim
