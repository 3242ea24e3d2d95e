/*
 * Collects the text that firmware writes to stimulus port 0 and splits it into lines. Bus writes
 * reach write(), which passes bytes to put() while the port is enabled; put() keeps the raw
 * stream, builds the current line and hands finished lines to the echo and the observers.
 */
#include "sim/itm.h"

#include <cstdio>

namespace sim {

namespace {
constexpr uint32_t kTer = 0xE00;
constexpr uint32_t kTcr = 0xE80;
}  // namespace

Itm::Itm(Bus& bus) : bus_(bus) { bus_.map(kBase, kSize, this); }

Itm::~Itm() { bus_.unmap(this); }

// Drops the captured text only; the registers and the dropped_ count stay.
void Itm::clear() {
  lines_.clear();
  partial_.clear();
  raw_.clear();
}

// Searches line by line, then the unfinished line, so a needle that spans a line break is not
// found.
bool Itm::contains(const std::string& needle) const {
  for (const auto& l : lines_) {
    if (l.find(needle) != std::string::npos) {
      return true;
    }
  }
  return partial_.find(needle) != std::string::npos;
}

void Itm::enable_for_test() {
  regs_.set(kTcr, regs_.get(kTcr) | 1u);
  regs_.set(kTer, 0xFFFFFFFFu);
}

// Needs bit 0 of both registers: the global enable and the enable of port 0.
bool Itm::enabled() const { return (regs_.get(kTcr) & 1u) && (regs_.get(kTer) & 1u); }

uint32_t Itm::read(uint32_t offset, uint32_t size) {
  if (offset < 0x80) {
    return 1;  // FIFO ready
  }
  if ((offset & ~3u) == kTcr) {
    return lane_extract(regs_.get(kTcr) & ~(1u << 23), offset, size);  // never busy
  }
  return regs_.read(offset, size);
}

void Itm::write(uint32_t offset, uint32_t value, uint32_t size) {
  if (offset < 0x80) {
    uint32_t port = offset / 4;
    if (port != 0) {
      return;
    }
    if (!enabled()) {
      ++dropped_;
      return;
    }
    // Sends the low byte first: a 4-byte write of 0x64636261 gives "abcd".
    for (uint32_t i = 0; i < size; ++i) {
      put(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
    return;
  }
  regs_.write(offset, value, size);
}

void Itm::put(char c) {
  raw_.push_back(c);
  if (c == '\n') {
    if (!partial_.empty() && partial_.back() == '\r') {
      partial_.pop_back();
    }
    lines_.push_back(partial_);
    if (echo_) {
      std::fwrite(partial_.data(), 1, partial_.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    for (auto& fn : line_observers_) {
      fn(partial_);
    }
    // Cleared only after the observers ran, since they are handed partial_ itself.
    partial_.clear();
    return;
  }
  partial_.push_back(c);
}

}  // namespace sim
