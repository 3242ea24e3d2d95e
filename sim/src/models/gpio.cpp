/*
 * Models the GPIO block: pad configuration, output latches, input levels and two interrupt
 * channels. Bus accesses are reduced to whole words by read() and write(), then handled by word()
 * and write_word(). Pin changes come in through set_input(), which latches edges; update_lines()
 * derives the interrupt lines from the latched status and the enables.
 */
#include "sim/models/gpio.h"

namespace sim {

namespace {
constexpr uint32_t kPadKeyOff = 0x400;
constexpr uint32_t kRd = 0x404, kWt = 0x414, kWts = 0x424, kWtc = 0x434, kEn = 0x444;
constexpr uint32_t kIntBase = 0x4C0;  // channel c, bank b: + 0x40 c + 16 b: EN, STAT, CLR
constexpr uint32_t kIntEnd = kIntBase + 2 * 0x40;

uint32_t field(uint32_t cfg, uint32_t pos, uint32_t width) { return (cfg >> pos) & ((1u << width) - 1u); }
}  // namespace

Gpio::Gpio(Board& board) : board_(board) {
  for (uint32_t p = 0; p < kPins; ++p) {
    pincfg_[p] = 0x3;  // GPIO function, everything else off
  }
  board_.bus().map(kBase, kSize, this);
}

Gpio::~Gpio() { board_.bus().unmap(this); }

bool Gpio::input(uint32_t pin) const { return (level_[pin / 32] >> (pin % 32)) & 1u; }

bool Gpio::input_enabled(uint32_t pin) const {
  uint32_t cfg = pincfg_[pin];
  return field(cfg, 4, 1) != 0 || field(cfg, 26, 1) != 0;  // input enable or forced input
}

// Pins outside the range are ignored.
void Gpio::set_input(uint32_t pin, bool high) {
  if (pin >= kPins) {
    return;
  }
  uint32_t bank = pin / 32, bit = 1u << (pin % 32);
  bool was = (level_[bank] & bit) != 0;
  // The level is stored even while the input is disabled, so a later read with the input enabled
  // shows it.
  level_[bank] = high ? (level_[bank] | bit) : (level_[bank] & ~bit);
  if (was == high || !input_enabled(pin)) {
    return;
  }
  uint32_t dir = field(pincfg_[pin], 6, 2);
  // Direction 1 fires on a falling edge, 2 on a rising edge, 3 on both and 0 on neither.
  bool fire = (dir == 3) || (dir == 1 && !high) || (dir == 2 && high);
  if (fire) {
    // Both channels latch the edge regardless of their enables. Enabling the interrupt later
    // therefore raises the line for an edge that has already happened.
    stat_[0][bank] |= bit;
    stat_[1][bank] |= bit;
    update_lines(bank);
  }
}

// Must run after each change of status or enable bits, because the lines are levels computed from
// both.
void Gpio::update_lines(uint32_t bank) {
  board_.cpu().set_level(kLineCh0 + static_cast<int>(bank), (stat_[0][bank] & int_en_[0][bank]) != 0);
  board_.cpu().set_level(kLineCh1 + static_cast<int>(bank), (stat_[1][bank] & int_en_[1][bank]) != 0);
}

uint32_t Gpio::word(uint32_t off) const {
  if (off < kPins * 4) {
    return pincfg_[off / 4];
  }
  if (off == kPadKeyOff) {
    return padkey_;
  }
  if (off >= kRd && off < kRd + 16) {
    uint32_t bank = (off - kRd) / 4, v = 0;
    // The second condition stops at the last pin when the final bank is only partly used.
    for (uint32_t b = 0; b < 32 && bank * 32 + b < kPins; ++b) {
      uint32_t pin = bank * 32 + b;
      bool rd_zero = field(pincfg_[pin], 5, 1) != 0;
      if (input_enabled(pin) && !rd_zero && input(pin)) {
        v |= 1u << b;
      }
    }
    return v;
  }
  if (off >= kWt && off < kEn) {
    // The three groups of four words follow one another, so the modulo finds the bank: 0x438 is
    // word 9 from WT, which gives bank 1.
    return wt_[((off - kWt) / 4) % 4];  // WT, and WTS/WTC read back the latch
  }
  if (off >= kEn && off < kEn + 16) {
    return en_[(off - kEn) / 4];
  }
  if (off >= kIntBase && off < kIntEnd) {
    // For example, 0x514 is 0x54 past the base: channel 1, bank 1, register 1, which is STAT.
    uint32_t ch = (off - kIntBase) / 0x40, bank = ((off - kIntBase) % 0x40) / 16, reg = (off % 16) / 4;
    return reg == 0 ? int_en_[ch][bank] : reg == 1 ? stat_[ch][bank] : 0;
  }
  return 0;
}

void Gpio::write_word(uint32_t off, uint32_t v) {
  if (off < kPins * 4) {
    // Pad configuration changes only while the key register holds kPadKey; other attempts are
    // counted and dropped.
    if (padkey_ == kPadKey) {
      pincfg_[off / 4] = v;
    } else {
      ++locked_writes_;
    }
    return;
  }
  if (off == kPadKeyOff) {
    padkey_ = v;
  } else if (off >= kWt && off < kWt + 16) {
    wt_[(off - kWt) / 4] = v;
  } else if (off >= kWts && off < kWts + 16) {
    wt_[(off - kWts) / 4] |= v;
  } else if (off >= kWtc && off < kWtc + 16) {
    wt_[(off - kWtc) / 4] &= ~v;
  } else if (off >= kEn && off < kEn + 16) {
    en_[(off - kEn) / 4] = v;
  } else if (off >= kIntBase && off < kIntEnd) {
    uint32_t ch = (off - kIntBase) / 0x40, bank = ((off - kIntBase) % 0x40) / 16, reg = (off % 16) / 4;
    if (reg == 0) {
      int_en_[ch][bank] = v;
    } else if (reg == 2) {
      // Writing a 1 clears that status bit. The line falls only once no enabled status bit is left
      // in the bank.
      stat_[ch][bank] &= ~v;
    }
    update_lines(bank);
  }
}

uint32_t Gpio::read(uint32_t offset, uint32_t size) { return lane_extract(word(offset & ~3u), offset, size); }

// Moves a narrow write to its byte lanes: 0xAB written as one byte at 0x415 becomes 0xAB00 for the
// word at 0x414.
void Gpio::write(uint32_t offset, uint32_t value, uint32_t size) {
  uint32_t lanes = lane_mask(offset, size);
  uint32_t v = (value << (8 * (offset & 3u))) & lanes;
  uint32_t off = offset & ~3u;
  // Set and clear registers get only the written lanes. Merging with the value read back would
  // make a byte write to WTC clear latched outputs in the other lanes, since WTC reads as the
  // latch.
  bool bitwise = (off >= kWts && off < kEn) || (off >= kIntBase && off < kIntEnd && (off % 16) == 8);
  write_word(off, bitwise ? v : ((word(off) & ~lanes) | v));
}

}  // namespace sim
