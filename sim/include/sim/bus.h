// The simulated register bus. Peripheral models claim address ranges; an
// access to an unclaimed address behaves as plain memory that resets to 0, so
// a unit test can check what a driver wrote. Firmware reaches the bus through
// hw/reg.h; every such access costs a fixed quantum of virtual time and is an
// interrupt point. Tests and models use peek/poke, which cost nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/clock.h"

namespace sim {

// A model on the bus. offset is relative to the base it was mapped at; size is
// 1, 2 or 4 and offset is aligned to it.
class Device {
 public:
  virtual ~Device() = default;
  virtual uint32_t read(uint32_t offset, uint32_t size) = 0;
  virtual void write(uint32_t offset, uint32_t value, uint32_t size) = 0;
  // Side-effect-free view for tests; defaults to read.
  virtual uint32_t peek(uint32_t offset, uint32_t size) { return read(offset, size); }
  virtual const char* name() const { return "device"; }
  // A register that is a counter moved by a clock alone: the virtual time at
  // which what a read of it gives can next change if nothing else happens
  // (kForever for a held counter). 0 for every other register. The CPU lets
  // a firmware loop that polls such a register skip ahead (Cpu::bus_read).
  virtual Time next_change(uint32_t offset, uint32_t size) {
    (void)offset;
    (void)size;
    return 0;
  }
};

// A block of 32-bit registers with reset values, read-only and
// write-one-to-clear bits and per-register hooks. Offsets with no definition
// are plain storage. Narrow writes merge into their byte lanes.
class RegisterBank : public Device {
 public:
  struct Reg {
    uint32_t value = 0;
    uint32_t reset = 0;
    uint32_t ro_mask = 0;   // bits the bus cannot change
    uint32_t w1c_mask = 0;  // bits cleared by writing 1
    // Called after a write with the value before, the lane-merged written
    // value, and the new value already stored.
    std::function<void(uint32_t old, uint32_t written, uint32_t now)> on_write;
    // Supplies the value of a read (the stored value is passed in).
    std::function<uint32_t(uint32_t stored)> on_read;
  };

  explicit RegisterBank(std::string name) : name_(std::move(name)) {}

  Reg& define(uint32_t offset, uint32_t reset = 0, uint32_t ro_mask = 0, uint32_t w1c_mask = 0);
  Reg& reg(uint32_t offset);
  // Model-side access: no masks, no hooks.
  uint32_t get(uint32_t offset) const;
  void set(uint32_t offset, uint32_t value);
  void set_bits(uint32_t offset, uint32_t bits) { set(offset, get(offset) | bits); }
  void clear_bits(uint32_t offset, uint32_t bits) { set(offset, get(offset) & ~bits); }
  void reset();

  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  uint32_t peek(uint32_t offset, uint32_t size) override;
  const char* name() const override { return name_.c_str(); }

 private:
  std::string name_;
  std::map<uint32_t, Reg> regs_;
};

// A range of host memory seen through the bus (MRAM, for instance).
class HostMemory : public Device {
 public:
  HostMemory(uint8_t* base, uint32_t size, bool writable, std::string name)
      : base_(base), size_(size), writable_(writable), name_(std::move(name)) {}
  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  const char* name() const override { return name_.c_str(); }
  uint32_t ignored_writes() const { return ignored_writes_; }

 private:
  uint8_t* base_;
  uint32_t size_;
  bool writable_;
  std::string name_;
  uint32_t ignored_writes_ = 0;
};

class Bus {
 public:
  // Maps dev over [base, base + size). Ranges may not overlap.
  void map(uint32_t base, uint32_t size, Device* dev);
  void unmap(Device* dev);

  // Access without time or interrupt side effects (tests, models, DMA).
  uint32_t peek(uint32_t addr, uint32_t size = 4);
  uint32_t read_raw(uint32_t addr, uint32_t size);
  void poke(uint32_t addr, uint32_t value, uint32_t size = 4) { write_raw(addr, value, size); }
  void write_raw(uint32_t addr, uint32_t value, uint32_t size);

  // Plain memory behind unclaimed addresses.
  uint32_t plain_word(uint32_t addr) const;
  bool plain_written(uint32_t addr) const { return plain_.count(addr & ~3u) != 0; }

  Device* device_at(uint32_t addr, uint32_t* offset = nullptr);
  // Device::next_change of the register at addr; 0 for plain memory.
  Time next_change(uint32_t addr, uint32_t size);

  uint64_t access_count() const { return accesses_; }
  void count_access(uint64_t n = 1) { accesses_ += n; }

  // Observers of firmware writes (address, value, size), called after the
  // write took effect; for tests that check the order of a sequence.
  using WriteWatch = std::function<void(uint32_t addr, uint32_t value, uint32_t size)>;
  void add_write_watch(WriteWatch fn) { watches_.push_back(std::move(fn)); }
  void notify_write(uint32_t addr, uint32_t value, uint32_t size) {
    for (auto& fn : watches_) {
      fn(addr, value, size);
    }
  }

 private:
  struct Range {
    uint32_t base;
    uint32_t size;
    Device* dev;
  };
  std::vector<Range> ranges_;  // sorted by base
  const Range* last_ = nullptr;
  std::unordered_map<uint32_t, uint32_t> plain_;
  uint64_t accesses_ = 0;
  std::vector<WriteWatch> watches_;

  const Range* find(uint32_t addr);
  uint32_t plain_read(uint32_t addr, uint32_t size) const;
  void plain_write(uint32_t addr, uint32_t value, uint32_t size);
};

// Lane helpers: merge a narrow write into a 32-bit register value.
inline uint32_t lane_mask(uint32_t byte_offset, uint32_t size) {
  uint32_t m = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1u);
  return m << (8 * (byte_offset & 3u));
}
inline uint32_t lane_extract(uint32_t word, uint32_t byte_offset, uint32_t size) {
  uint32_t m = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1u);
  return (word >> (8 * (byte_offset & 3u))) & m;
}

}  // namespace sim
