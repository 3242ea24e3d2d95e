/*
 * Keeps the simulated MRAM in host memory at the device's own address, so device pointers into it
 * work unchanged. The pages are read-only between updates: program and fill lift the protection
 * just around their write, and a stray store faults.
 */
#include "sim/mram.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
uint8_t* map_mram() {
  void* p = mmap(reinterpret_cast<void*>(static_cast<uintptr_t>(Mram::kBase)), Mram::kSize,
                 PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // A kernel that doesn't know MAP_FIXED_NOREPLACE may return another address, hence the
  // comparison as well.
  if (p == MAP_FAILED || p != reinterpret_cast<void*>(static_cast<uintptr_t>(Mram::kBase))) {
    std::fprintf(stderr, "sim: cannot map MRAM at 0x%08x: %s (is another board alive?)\n",
                 Mram::kBase, std::strerror(errno));
    std::abort();
  }
  return static_cast<uint8_t*>(p);
}
}  // namespace

Mram::Mram(Bus& bus, uint8_t fill_value)
    : base_(map_mram()), bus_(bus), view_(base_, kSize, false, "mram") {
  std::memset(base_, fill_value, kSize);
  protect(false);
  bus_.map(kBase, kSize, &view_);
}

Mram::~Mram() {
  bus_.unmap(&view_);
  munmap(base_, kSize);
}

void Mram::protect(bool writable) {
  mprotect(base_, kSize, writable ? (PROT_READ | PROT_WRITE) : PROT_READ);
}

bool Mram::program(uint32_t addr, const void* src, uint32_t bytes) {
  if (!contains(addr, bytes)) {
    return false;
  }
  protect(true);
  std::memmove(base_ + (addr - kBase), src, bytes);
  protect(false);
  // Counts 32-bit words, rounded up: 5 bytes add 2.
  programmed_words_ += (bytes + 3) / 4;
  return true;
}

void Mram::fill(uint8_t value) {
  protect(true);
  std::memset(base_, value, kSize);
  protect(false);
}

// An address outside the MRAM reads as 0, the same as a stored 0.
uint32_t Mram::word(uint32_t addr) const {
  uint32_t v = 0;
  if (contains(addr, 4)) {
    std::memcpy(&v, at(addr), 4);
  }
  return v;
}

}  // namespace sim
