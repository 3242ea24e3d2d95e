// The trace path's registers outside the core's ITM: the TPIU (0xE0040000),
// the MCU control block (0x4000A000, with DBGCTRL at 0x4000AA50: trace
// enable bit 0, TPIU clock select bits 3:1, trace path busy bit 4) and the
// RTC (0x40010000, control register with oscillator stop bit 4). They are
// register storage: the firmware's set-up can be read back, and the busy bit
// can be held by a test. The MCU control block grows with chip identity and
// the other MCU control registers.
#pragma once

#include <cstdint>

#include "sim/board.h"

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

class McuCtrl : public Model {
 public:
  static constexpr uint32_t kBase = 0x4000A000u;
  static constexpr uint32_t kSize = 0x1000u;
  static constexpr uint32_t kDbgCtrl = 0xA50u;
  static constexpr uint32_t kTraceBusy = 1u << 4;

  explicit McuCtrl(Board& board);
  ~McuCtrl() override;
  uint32_t dbgctrl() const { return regs_.get(kDbgCtrl); }
  void set_trace_busy(bool busy);
  RegisterBank& regs() { return regs_; }

 private:
  Board& board_;
  RegisterBank regs_{"mcuctrl"};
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
