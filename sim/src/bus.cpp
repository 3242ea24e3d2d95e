/*
 * Routes each access by address to the device mapped there, which sees it as an offset from its
 * base. Addresses without a device fall through to a sparse word store that reads 0 until written.
 * Ranges stay sorted and never overlap, which the lookup depends on, and the last hit is cached
 * until the map changes. Register banks keep 32-bit words with masks and hooks, while peeks bypass
 * a bank's read hook.
 */
#include "sim/bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

RegisterBank::Reg& RegisterBank::define(uint32_t offset, uint32_t reset, uint32_t ro_mask,
                                        uint32_t w1c_mask) {
  // Defining a word again replaces its value and masks but leaves hooks already attached in place.
  Reg& r = regs_[offset & ~3u];
  r.reset = reset;
  r.value = reset;
  r.ro_mask = ro_mask;
  r.w1c_mask = w1c_mask;
  return r;
}

RegisterBank::Reg& RegisterBank::reg(uint32_t offset) { return regs_[offset & ~3u]; }

uint32_t RegisterBank::get(uint32_t offset) const {
  auto it = regs_.find(offset & ~3u);
  return it == regs_.end() ? 0 : it->second.value;
}

void RegisterBank::set(uint32_t offset, uint32_t value) { regs_[offset & ~3u].value = value; }

void RegisterBank::reset() {
  for (auto& [off, r] : regs_) {
    r.value = r.reset;
  }
}

uint32_t RegisterBank::read(uint32_t offset, uint32_t size) {
  Reg& r = regs_[offset & ~3u];
  // The hook's result goes to the reader but is not stored here; even a byte read runs it on the
  // whole word.
  uint32_t v = r.on_read ? r.on_read(r.value) : r.value;
  return lane_extract(v, offset, size);
}

uint32_t RegisterBank::peek(uint32_t offset, uint32_t size) {
  auto it = regs_.find(offset & ~3u);
  uint32_t v = it == regs_.end() ? 0 : it->second.value;
  return lane_extract(v, offset, size);
}

void RegisterBank::write(uint32_t offset, uint32_t value, uint32_t size) {
  Reg& r = regs_[offset & ~3u];
  uint32_t lanes = lane_mask(offset, size);
  uint32_t written = (value << (8 * (offset & 3u))) & lanes;
  uint32_t old = r.value;
  // Example with ro_mask 0x01 and w1c_mask 0xF0: writing 0x32 over 0xF1 first gives 0xF3, as only
  // bit 1 is plainly writable, then the ones in 0x30 clear their bits and leave 0xC3.
  uint32_t writable = lanes & ~r.ro_mask & ~r.w1c_mask;
  uint32_t now = (old & ~writable) | (written & writable);
  now &= ~(written & r.w1c_mask & lanes);
  // Stored before the hook runs, so a change the hook makes to the register is not overwritten.
  r.value = now;
  if (r.on_write) {
    // A full-width view of what the bus wrote: lanes not written read as the
    // old value, which is what a read-modify-write caller would have sent.
    r.on_write(old, (old & ~lanes) | written, now);
  }
}

uint32_t HostMemory::read(uint32_t offset, uint32_t size) {
  if (offset + size > size_) {
    return 0;
  }
  uint32_t v = 0;
  std::memcpy(&v, base_ + offset, size);
  return v;
}

void HostMemory::write(uint32_t offset, uint32_t value, uint32_t size) {
  if (!writable_ || offset + size > size_) {
    ++ignored_writes_;
    return;
  }
  std::memcpy(base_ + offset, &value, size);
}

void Bus::map(uint32_t base, uint32_t size, Device* dev) {
  for (const Range& r : ranges_) {
    // The ends are 64-bit because a range reaching the top of the address space ends at
    // 0x100000000, which would wrap to 0. They are exclusive, so adjacent ranges are allowed.
    uint64_t a0 = base, a1 = uint64_t{base} + size;
    uint64_t b0 = r.base, b1 = uint64_t{r.base} + r.size;
    if (a0 < b1 && b0 < a1) {
      std::fprintf(stderr, "sim: bus range 0x%08x+0x%x of %s overlaps %s\n", base, size,
                   dev->name(), r.dev->name());
      std::abort();
    }
  }
  ranges_.push_back(Range{base, size, dev});
  std::sort(ranges_.begin(), ranges_.end(),
            [](const Range& a, const Range& b) { return a.base < b.base; });
  // Growing or sorting the vector moves its elements, so the cached pointer would name the wrong
  // range or freed memory.
  last_ = nullptr;
}

void Bus::unmap(Device* dev) {
  ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(),
                               [dev](const Range& r) { return r.dev == dev; }),
                ranges_.end());
  last_ = nullptr;
}

const Bus::Range* Bus::find(uint32_t addr) {
  // Below the base the unsigned difference wraps to a large number, so one comparison tests both
  // ends.
  if (last_ && addr - last_->base < last_->size) {
    return last_;
  }
  // Finds the first range that starts above addr; without overlaps, only the one before it can
  // hold addr.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), addr,
                             [](uint32_t a, const Range& r) { return a < r.base; });
  if (it == ranges_.begin()) {
    return nullptr;
  }
  --it;
  if (addr - it->base < it->size) {
    last_ = &*it;
    return last_;
  }
  return nullptr;
}

Device* Bus::device_at(uint32_t addr, uint32_t* offset) {
  const Range* r = find(addr);
  if (!r) {
    return nullptr;
  }
  if (offset) {
    *offset = addr - r->base;
  }
  return r->dev;
}

Time Bus::next_change(uint32_t addr, uint32_t size) {
  if (const Range* r = find(addr)) {
    return r->dev->next_change(addr - r->base, size);
  }
  // Cpu::poll_step takes 0 to mean this is no counter, so it skips no reads here.
  return 0;
}

uint32_t Bus::plain_word(uint32_t addr) const {
  // A lookup instead of operator[], so reading an untouched address adds no entry.
  auto it = plain_.find(addr & ~3u);
  return it == plain_.end() ? 0 : it->second;
}

uint32_t Bus::plain_read(uint32_t addr, uint32_t size) const {
  return lane_extract(plain_word(addr), addr, size);
}

void Bus::plain_write(uint32_t addr, uint32_t value, uint32_t size) {
  uint32_t& w = plain_[addr & ~3u];
  uint32_t lanes = lane_mask(addr, size);
  w = (w & ~lanes) | ((value << (8 * (addr & 3u))) & lanes);
}

uint32_t Bus::read_raw(uint32_t addr, uint32_t size) {
  if (const Range* r = find(addr)) {
    return r->dev->read(addr - r->base, size);
  }
  return plain_read(addr, size);
}

uint32_t Bus::peek(uint32_t addr, uint32_t size) {
  if (const Range* r = find(addr)) {
    return r->dev->peek(addr - r->base, size);
  }
  return plain_read(addr, size);
}

void Bus::write_raw(uint32_t addr, uint32_t value, uint32_t size) {
  if (const Range* r = find(addr)) {
    r->dev->write(addr - r->base, value, size);
    return;
  }
  plain_write(addr, value, size);
}

}  // namespace sim
