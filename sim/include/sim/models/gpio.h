// GPIO block (0x40012800): 120 pads in four banks.
//
// PINCFG writes take effect only while PADKEY holds the chip's key. RD shows
// the pad levels of input-enabled pins (0 with read-as-zero); WT is the
// output latch, set and cleared bit-wise through WTS and WTC. An edge on an
// input-enabled pad matching its interrupt direction sets its bit in the
// status of both interrupt channels; channel c of bank b raises line 56 + b
// (c = 0) or 125 + b (c = 1) while status & enable is not zero (a level,
// dropped by writing the bits to CLR).
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace sim {

class Gpio : public Model, public Device {
 public:
  static constexpr uint32_t kBase = 0x40012800u;
  static constexpr uint32_t kSize = 0x600u;
  static constexpr uint32_t kPins = 120;
  static constexpr uint32_t kBanks = 4;
  static constexpr uint32_t kPadKey = 0x73;
  static constexpr int kLineCh0 = 56;
  static constexpr int kLineCh1 = 125;

  explicit Gpio(Board& board);
  ~Gpio() override;

  // Drives the pad's input level (a button, a peer).
  void set_input(uint32_t pin, bool high);
  bool input(uint32_t pin) const;
  uint32_t pincfg(uint32_t pin) const { return pincfg_[pin]; }
  bool output(uint32_t pin) const { return (wt_[pin / 32] >> (pin % 32)) & 1u; }
  bool output_enabled(uint32_t pin) const { return (en_[pin / 32] >> (pin % 32)) & 1u; }
  uint32_t int_status(uint32_t channel, uint32_t bank) const { return stat_[channel][bank]; }
  uint32_t int_enable(uint32_t channel, uint32_t bank) const { return int_en_[channel][bank]; }
  // PINCFG writes refused because the pad key was not set.
  uint32_t locked_writes() const { return locked_writes_; }

  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  uint32_t peek(uint32_t offset, uint32_t size) override { return read(offset, size); }
  const char* name() const override { return "gpio"; }

 private:
  Board& board_;
  uint32_t pincfg_[kPins] = {};
  uint32_t padkey_ = 0;
  uint32_t level_[kBanks] = {};
  uint32_t wt_[kBanks] = {};
  uint32_t en_[kBanks] = {};
  uint32_t int_en_[2][kBanks] = {};
  uint32_t stat_[2][kBanks] = {};
  uint32_t locked_writes_ = 0;

  uint32_t word(uint32_t offset) const;
  void write_word(uint32_t offset, uint32_t value);
  bool input_enabled(uint32_t pin) const;
  void update_lines(uint32_t bank);
};

}  // namespace sim
