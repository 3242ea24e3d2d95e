/*
 * Keeps a chip attached to its I2C master from construction to destruction, and tracks the page
 * and book selected by register writes.
 */
#include "sim/models/audio_chips.h"

namespace sim {

I2cChip::I2cChip(Iom& iom, uint8_t address, uint32_t addr_bytes)
    : I2cRegisterFile(addr_bytes), iom_(iom), address_(address) {
  iom_.attach_i2c(address_, this);
}

I2cChip::~I2cChip() { iom_.detach_i2c(address_, this); }

void Tas2560::stored(uint32_t r, uint8_t v) {
  if (r == 0x00) {
    page_ = v;
  } else if (r == 0x7F && page_ == 0) {
    // Register 0x7F selects the book only while page 0 is selected.
    book_ = v;
  }
}

}  // namespace sim
