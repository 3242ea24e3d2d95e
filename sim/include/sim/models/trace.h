// The trace path's registers outside the core's ITM: the TPIU (0xE0040000)
// and the RTC (0x40010000, control register with oscillator stop bit 4).
// They are register storage: the firmware's set-up can be read back. The
// trace path's DBGCTRL lives in the MCU control block (sim/models/mcuctrl.h).
#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/models/mcuctrl.h"

namespace sim {

class Tpiu : public Model {
 public:
  static constexpr uint32_t kBase = 0xE0040000u;
  static constexpr uint32_t kSize = 0x1000u;
  static constexpr uint32_t kCspsr = 0x004, kAcpr = 0x010, kSppr = 0x0F0, kFfcr = 0x304;

  explicit Tpiu(Board& board);
  ~Tpiu() override;
  uint32_t prescaler() const { return regs_.get(kAcpr); }
  uint32_t pin_protocol() const { return regs_.get(kSppr); }
  uint32_t port_size() const { return regs_.get(kCspsr); }
  uint32_t formatter() const { return regs_.get(kFfcr); }
  // SWO bit rate from a trace clock.
  uint32_t swo_baud(uint32_t trace_clock_hz) const { return trace_clock_hz / (prescaler() + 1u); }

 private:
  Board& board_;
  RegisterBank regs_{"tpiu"};
};

class Rtc : public Model {
 public:
  static constexpr uint32_t kBase = 0x40010000u;
  static constexpr uint32_t kSize = 0x100u;
  static constexpr uint32_t kRtcCtl = 0x000u;
  static constexpr uint32_t kOscStop = 1u << 4;

  explicit Rtc(Board& board);
  ~Rtc() override;
  bool oscillator_stopped() const { return (regs_.get(kRtcCtl) & kOscStop) != 0; }

 private:
  Board& board_;
  RegisterBank regs_{"rtc"};
};

}  // namespace sim
