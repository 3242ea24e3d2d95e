// The ITM: stimulus port 0 is the debug print channel. Bytes written while the
// ITM is enabled (TCR.ITMENA and TER bit 0) are collected into lines; a line
// ends at '\n' and is stored without its "\r\n". A stimulus port reads 1 (FIFO
// ready) so a print never waits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace sim {

class Itm : public Device {
 public:
  static constexpr uint32_t kBase = 0xE0000000u;
  static constexpr uint32_t kSize = 0x1000u;

  explicit Itm(Bus& bus);
  ~Itm() override;

  // Completed lines, and the text of the line in progress.
  const std::vector<std::string>& lines() const { return lines_; }
  const std::string& partial() const { return partial_; }
  // Everything written to port 0, byte for byte.
  const std::string& raw() const { return raw_; }
  void clear();
  bool contains(const std::string& needle) const;
  // Echo each completed line to stdout (the image runner turns this on).
  void set_echo(bool on) { echo_ = on; }
  // Called for each completed line.
  void on_line(std::function<void(const std::string&)> fn) { line_observers_.push_back(std::move(fn)); }
  // What firmware's ITM set-up would write: TCR.ITMENA and all stimulus ports.
  void enable_for_test();
  bool enabled() const;
  uint32_t dropped() const { return dropped_; }

  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  const char* name() const override { return "itm"; }

 private:
  Bus& bus_;
  RegisterBank regs_{"itm-regs"};
  std::vector<std::string> lines_;
  std::string partial_;
  std::string raw_;
  bool echo_ = false;
  uint32_t dropped_ = 0;
  std::vector<std::function<void(const std::string&)>> line_observers_;
  void put(char c);
};

}  // namespace sim
