/*
 * Simulates the MCU control registers, among them the chip identity, some test-controlled status
 * bits and the PLL, plus a small ROM table of identification words. A change to a PLL register or
 * to the test settings goes through pll_update, which drops the lock and schedules a new one if
 * the configuration can work. Software sees the result in the PLL status register once the lock
 * time has passed.
 */
#include "sim/models/mcuctrl.h"

namespace sim {

namespace {
constexpr uint32_t kPdb = 1u << 29;
constexpr uint32_t kVddhPdn = 1u << 30;
constexpr uint32_t kVddfPdn = 1u << 31;
constexpr uint32_t kDsmpd = 1u << 3;  // integer mode
constexpr uint32_t kInfo1SelOtp = 1u << 3;
constexpr uint32_t kCryptoReady = 1u << 8;
constexpr double kHfrcDiv4Hz = 48000000.0;
constexpr double kXtalHz = 48000000.0;
}  // namespace

McuCtrl::McuCtrl(Board& board) : McuCtrl(board, Identity{}) {}

McuCtrl::McuCtrl(Board& board, const Identity& id) : board_(board) {
  set_identity(id);
  regs_.define(kDbgCtrl, 0, kTraceBusy);
  regs_.define(kShadowValid, 0);
  regs_.define(kCryptoPwrCtrl, 0, kCryptoReady);
  // Regulator trims as the part leaves reset (reference generators with their
  // high-speed resistor dividers on).
  regs_.define(0x844u, (1u << 14) | 0x35u);
  regs_.define(0x848u, 1u << 14);
  regs_.define(0x84Cu, (1u << 19) | 0x2Au);
  regs_.define(0x850u, 1u << 19);
  regs_.define(0x880u, (0x9u << 10) | 0x155u);
  for (uint32_t off : {kPllCtl0, kPllDiv0, kPllDiv1}) {
    // Both supply power-down bits start set, so the PLL can't lock until software clears them.
    regs_.define(off, off == kPllCtl0 ? (kVddhPdn | kVddfPdn) : 0u).on_write =
        [this](uint32_t old, uint32_t, uint32_t now) {
          // Writing back the same value keeps an existing lock, or one on its way.
          if (old != now) {
            pll_update();
          }
        };
  }
  regs_.define(kPllStat, 0, 0xFFFFFFFFu);
  board_.bus().map(kBase, kSize, &regs_);
}

McuCtrl::~McuCtrl() {
  // The pending lock callback uses this object, so it must be cancelled before the registers go
  // away.
  board_.clock().cancel(lock_event_);
  board_.bus().unmap(&regs_);
}

// The identity words lie in consecutive registers in the order of this array, so its order fixes
// which address gives which word.
void McuCtrl::set_identity(const Identity& id) {
  const uint32_t words[] = {id.chip_pn, id.chip_id0, id.chip_id1, id.chip_rev, id.vendor_id, id.sku};
  for (uint32_t i = 0; i < 6; ++i) {
    regs_.define(kChipPn + 4 * i, words[i], 0xFFFFFFFFu);
  }
}

void McuCtrl::set_trace_busy(bool busy) {
  if (busy) {
    regs_.set_bits(kDbgCtrl, kTraceBusy);
  } else {
    regs_.clear_bits(kDbgCtrl, kTraceBusy);
  }
}

void McuCtrl::set_info1_in_otp(bool otp) {
  regs_.set(kShadowValid, otp ? (regs_.get(kShadowValid) | kInfo1SelOtp) : (regs_.get(kShadowValid) & ~kInfo1SelOtp));
}

void McuCtrl::set_crypto_powerdown_ready(bool ready) {
  if (ready) {
    regs_.set_bits(kCryptoPwrCtrl, kCryptoReady);
  } else {
    regs_.clear_bits(kCryptoPwrCtrl, kCryptoReady);
  }
}

// Takes effect at once: setting a failure also drops a lock already reached, and clearing it
// begins a fresh lock.
void McuCtrl::set_lock_failure(bool fail) {
  lock_failure_ = fail;
  pll_update();
}

void McuCtrl::set_external_reference_hz(uint64_t hz) {
  ext_ref_hz_ = hz;
  pll_update();
}

bool McuCtrl::pll_switched_on() const { return (regs_.get(kPllCtl0) & kPdb) != 0; }

// These are power-down bits, so both have to be clear for the supplies to be on.
bool McuCtrl::pll_supplies_on() const { return (regs_.get(kPllCtl0) & (kVddhPdn | kVddfPdn)) == 0; }

// Returns 0 for a setup that can't run: no reference, a zero divider, feedback below 10 or a
// result outside 60 to 960 MHz. A 48 MHz reference divided by 4 and multiplied by 16.5 (feedback
// 16, fraction 0x800000) gives 198 MHz.
double McuCtrl::pll_vco_hz() const {
  uint32_t ctl = regs_.get(kPllCtl0);
  uint32_t div1 = regs_.get(kPllDiv1);
  uint32_t refdiv = div1 & 0x3Fu;
  uint32_t fb = (div1 >> 16) & 0xFFFu;
  // Integer mode ignores the fraction register, whatever it holds.
  uint32_t frac = (ctl & kDsmpd) ? 0u : (regs_.get(kPllDiv0) & 0xFFFFFFu);
  double ref = 0;
  switch ((ctl >> 5) & 3u) {
    case 0: ref = kHfrcDiv4Hz; break;
    case 1: ref = static_cast<double>(ext_ref_hz_); break;
    case 2: ref = kXtalHz; break;
    default: break;
  }
  if (refdiv == 0 || fb < 10 || ref == 0) {
    return 0;
  }
  double vco = ref / refdiv * (fb + frac / 16777216.0);
  return (vco >= 60e6 && vco <= 960e6) ? vco : 0;
}

// The two 3-bit dividers multiply: 4 and 2 turn 198 MHz into 24.75 MHz. If either is zero the
// output is 0, which also avoids dividing by zero.
double McuCtrl::pll_postdiv_hz() const {
  uint32_t div1 = regs_.get(kPllDiv1);
  uint32_t pd = ((div1 >> 12) & 7u) * ((div1 >> 8) & 7u);
  return pd == 0 ? 0 : pll_vco_hz() / pd;
}

void McuCtrl::pll_update() {
  // Any change restarts the lock from scratch.
  board_.clock().cancel(lock_event_);
  lock_event_ = 0;
  regs_.set(kPllStat, 0);
  if (!pll_switched_on() || !pll_supplies_on() || pll_vco_hz() == 0 || lock_failure_) {
    return;
  }
  // The event id is reset inside the callback, so a later cancel does not refer to an event that
  // has already run.
  lock_event_ = board_.clock().after(lock_time_, [this] {
    lock_event_ = 0;
    regs_.set(kPllStat, 1);
  });
}

RomTable::RomTable(Board& board) : RomTable(board, Ids{}) {}

RomTable::RomTable(Board& board, const Ids& ids) : board_(board) {
  set_ids(ids);
  board_.bus().map(kBase, kSize, &regs_);
}

RomTable::~RomTable() { board_.bus().unmap(&regs_); }

// Fills two rows of four words, the pid values from 0xFE0 and the cid values from 0xFF0.
void RomTable::set_ids(const Ids& ids) {
  for (uint32_t i = 0; i < 4; ++i) {
    regs_.define(0xFE0u + 4 * i, ids.pid[i], 0xFFFFFFFFu);
    regs_.define(0xFF0u + 4 * i, ids.cid[i], 0xFFFFFFFFu);
  }
}

}  // namespace sim
