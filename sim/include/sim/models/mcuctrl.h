// MCU control block (0x4000A000) and the core's ROM table identification
// registers (0xE00FEFE0).
//
// MCU control:
// - chip identity at 0x800..0x814 (part number, two chip ids, revision,
//   vendor id, SKU), read-only, set by the test (Identity);
// - SHADOWVALID.INFO1SELOTP (bit 3): INFO1 lives in OTP;
// - DBGCTRL (0xA50): trace enable bit 0, TPIU clock select bits 3:1, trace
//   path busy bit 4 (read-only, held by a test);
// - MRAMCRYPTOPWRCTRL (0x980) bit 8: the crypto block is ready to be powered
//   down (set by the crypto block model on request);
// - regulator trims at their reset values (VREFGEN2..5, LDOREG1);
// - the system PLL: PLLCTL0 (0xCD8), PLLDIV0/1, PLLSTAT (0xCE4). LOCK rises
//   lock_time after the PLL is switched on (SYSPLLPDB) with both supplies up
//   (SYSPLLVDDFPDN, SYSPLLVDDHPDN clear, as they are not at reset) and a valid
//   setting: REFDIV 1..63, FBDIV of at least 10, and a VCO of 60..960 MHz
//   from the selected reference (HFRC / 4 and the radio crystal: 48 MHz; the
//   external reference: set by the test, none by default). Any change of the
//   setting drops LOCK and starts the lock again. A lock failure can be
//   injected.
// Every other register is plain storage.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace sim {

class McuCtrl : public Model {
 public:
  static constexpr uint32_t kBase = 0x4000A000u;
  static constexpr uint32_t kSize = 0x1000u;
  static constexpr uint32_t kChipPn = 0x800u, kChipRev = 0x80Cu, kSku = 0x814u;
  static constexpr uint32_t kVrCtrl = 0x860u;
  static constexpr uint32_t kShadowValid = 0x9BCu;
  static constexpr uint32_t kCryptoPwrCtrl = 0x980u;
  static constexpr uint32_t kDbgCtrl = 0xA50u;
  static constexpr uint32_t kTraceBusy = 1u << 4;
  static constexpr uint32_t kSimobuck6 = 0xB54u, kSimobuck7 = 0xB58u, kSimobuck11 = 0xB68u;
  static constexpr uint32_t kPllCtl0 = 0xCD8u, kPllDiv0 = 0xCDCu, kPllDiv1 = 0xCE0u, kPllStat = 0xCE4u;

  struct Identity {
    uint32_t chip_pn = 0x0C000000u;
    uint32_t chip_id0 = 0x1A2B3C4Du;
    uint32_t chip_id1 = 0x00005E6Fu;
    uint32_t chip_rev = 0x11u;  // revision byte: major 7:4, minor 3:0
    uint32_t vendor_id = 0x414D4251u;
    // 1.75 MB shared SRAM, 2 MB MRAM, both high-performance modes, BT/BLE
    // radio, FPU, floating-point MVE.
    uint32_t sku = 0x00281045u;
  };

  explicit McuCtrl(Board& board);
  McuCtrl(Board& board, const Identity& id);
  ~McuCtrl() override;

  void set_identity(const Identity& id);
  uint32_t dbgctrl() const { return regs_.get(kDbgCtrl); }
  void set_trace_busy(bool busy);
  void set_info1_in_otp(bool otp);
  void set_crypto_powerdown_ready(bool ready);

  // ---- system PLL -----------------------------------------------------------------
  void set_lock_time(Time t) { lock_time_ = t; }
  void set_lock_failure(bool fail);
  void set_external_reference_hz(uint64_t hz);
  bool pll_switched_on() const;
  bool pll_supplies_on() const;
  bool pll_locked() const { return (regs_.get(kPllStat) & 1u) != 0; }
  // VCO and post-divider output of the current setting (0 when invalid).
  double pll_vco_hz() const;
  double pll_postdiv_hz() const;

  RegisterBank& regs() { return regs_; }

 private:
  Board& board_;
  RegisterBank regs_{"mcuctrl"};
  Time lock_time_ = 20 * kUs;
  bool lock_failure_ = false;
  uint64_t ext_ref_hz_ = 0;
  Clock::EventId lock_event_ = 0;
  void pll_update();
};

// ROM table identification registers PID0..PID3 and CID0..CID3 (one byte each).
class RomTable : public Model {
 public:
  static constexpr uint32_t kBase = 0xE00FE000u;
  static constexpr uint32_t kSize = 0x1000u;
  struct Ids {
    uint8_t pid[4] = {0xC5, 0xB4, 0x2B, 0x10};
    uint8_t cid[4] = {0x0D, 0x10, 0x05, 0xB1};
  };

  explicit RomTable(Board& board);
  RomTable(Board& board, const Ids& ids);
  ~RomTable() override;
  void set_ids(const Ids& ids);

 private:
  Board& board_;
  RegisterBank regs_{"romtable"};
};

}  // namespace sim
