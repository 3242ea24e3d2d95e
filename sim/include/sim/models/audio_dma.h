// One DMA channel of an audio peripheral (I2S transmit or receive, PDM),
// moving whole buffers at the pace of the frame clock. A block is taken from
// the next-buffer registers, lasts its frames' worth of virtual time, and
// ends in one clock event; a block taken right at the end of the previous
// one continues its exact (sub-nanosecond) timing, so a long stream does not
// drift. Data move once per block: the owner reads or writes the buffer at
// the block's start or end.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/bus.h"
#include "sim/clock.h"

namespace sim {

class AudioDmaChannel {
 public:
  explicit AudioDmaChannel(Clock& clock) : clock_(clock) {}
  ~AudioDmaChannel() { abort(); }
  AudioDmaChannel(const AudioDmaChannel&) = delete;
  AudioDmaChannel& operator=(const AudioDmaChannel&) = delete;

  bool active() const { return active_; }
  // Active but waiting for a frame clock.
  bool waiting() const { return active_ && event_ == 0; }
  uint32_t addr() const { return addr_; }
  uint32_t bytes() const { return bytes_; }
  uint64_t blocks() const { return blocks_; }

  // Takes a buffer; it runs once paced.
  void take(uint32_t addr, uint32_t bytes) {
    abort();
    active_ = true;
    addr_ = addr;
    bytes_ = bytes;
  }
  // Times the taken block: `done` runs at its end, duration_ns after its
  // start. The start is the previous block's end when that was now (no gap),
  // else now.
  void pace(double duration_ns, std::function<void()> done) {
    if (!active_ || event_ != 0) {
      return;
    }
    double now = static_cast<double>(clock_.now());
    double start = (have_end_ && static_cast<Time>(end_ + 0.5) == clock_.now()) ? end_ : now;
    end_ = start + (duration_ns < 1.0 ? 1.0 : duration_ns);
    have_end_ = true;
    Time t = static_cast<Time>(end_ + 0.5);
    event_ = clock_.at(t < clock_.now() ? clock_.now() : t, [this, done = std::move(done)] {
      event_ = 0;
      active_ = false;
      ++blocks_;
      done();
    });
  }
  // Stops the block without completing it.
  void abort() {
    if (event_ != 0) {
      clock_.cancel(event_);
      event_ = 0;
    }
    active_ = false;
  }
  // Forgets the timing of the last block (a restart begins afresh).
  void reset_timing() { have_end_ = false; }

 private:
  Clock& clock_;
  bool active_ = false;
  uint32_t addr_ = 0;
  uint32_t bytes_ = 0;
  Clock::EventId event_ = 0;
  double end_ = 0.0;
  bool have_end_ = false;
  uint64_t blocks_ = 0;
};

// Interrupt registers laid out as INTEN, INTSTAT, INTCLR, INTSET from
// inten: the status is the model's (read-only to the bus), CLR and SET
// change it and read as 0; update runs after every change that can move the
// line.
inline void define_interrupt_registers(RegisterBank& regs, uint32_t inten, std::function<void()> update) {
  uint32_t stat = inten + 4, clr = inten + 8, set = inten + 12;
  regs.define(stat, 0, 0xFFFFFFFFu);
  regs.define(inten).on_write = [update](uint32_t, uint32_t, uint32_t) { update(); };
  regs.define(clr).on_write = [&regs, stat, clr, update](uint32_t, uint32_t written, uint32_t) {
    regs.set(clr, 0);
    regs.clear_bits(stat, written);
    update();
  };
  regs.define(set).on_write = [&regs, stat, set, update](uint32_t, uint32_t written, uint32_t) {
    regs.set(set, 0);
    regs.set_bits(stat, written);
    update();
  };
}

}  // namespace sim
