/*
 * Acts as an I2C device with auto-incrementing registers. After start(), the first written bytes
 * set the pointer and later ones are stored; the pointer survives a new start(), so a read
 * continues from it.
 */
#include "sim/models/i2c.h"

namespace sim {

uint8_t I2cRegisterFile::reg(uint32_t r, uint32_t bank) const {
  auto it = regs_.find(key(bank, r));
  return it == regs_.end() ? 0 : it->second;
}

bool I2cRegisterFile::start(bool read) {
  if (!present_ || transactions_ >= answer_limit_) {
    return false;
  }
  ++transactions_;
  reading_ = read;
  open_ = false;
  addr_got_ = 0;
  return true;
}

bool I2cRegisterFile::write(uint8_t byte) {
  if (reading_) {
    return false;
  }
  if (addr_got_ < addr_bytes_) {
    // Address bytes come high byte first: 0x12, 0x34 gives 0x1234.
    pointer_ = addr_got_ == 0 ? byte : ((pointer_ << 8) | byte);
    ++addr_got_;
    return true;
  }
  if (!open_) {
    writes_.push_back(Write{bank(), pointer_, {}});
    open_ = true;
  }
  writes_.back().data.push_back(byte);
  uint32_t r = pointer_;
  regs_[key(bank(), r)] = byte;
  pointer_ = (pointer_ + 1) & addr_mask();
  // Called after the store, with the address from before the increment.
  stored(r, byte);
  return true;
}

uint8_t I2cRegisterFile::read() {
  uint8_t v = reg(pointer_, bank());
  pointer_ = (pointer_ + 1) & addr_mask();
  return v;
}

}  // namespace sim
