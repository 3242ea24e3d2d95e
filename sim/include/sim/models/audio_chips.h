// Register files of the external audio chips on the I2C buses, for the chip
// drivers to talk to: plain registers that keep every write in order; none
// of them makes sound.
//
// - ADAU1777 codec (usually 0x3C on IOM 1): two-byte register addresses.
// - SSM6515 amplifier (0x36 and 0x34 on IOM 1): one-byte addresses.
// - TAS2560 amplifier (0x4C and 0x4F): one-byte addresses in books and
//   pages: register 0x00 of every page selects the page, register 0x7F of
//   page 0 selects the book; registers and writes are keyed by
//   bank = book << 8 | page.
#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/models/i2c.h"
#include "sim/models/iom.h"

namespace sim {

// A register file attached to an I/O master's I2C bus for its lifetime.
class I2cChip : public Model, public I2cRegisterFile {
 public:
  I2cChip(Iom& iom, uint8_t address, uint32_t addr_bytes);
  ~I2cChip() override;
  uint8_t address() const { return address_; }

 private:
  Iom& iom_;
  uint8_t address_;
};

class Adau1777 : public I2cChip {
 public:
  static constexpr uint8_t kAddress = 0x3C;
  explicit Adau1777(Iom& iom, uint8_t address = kAddress) : I2cChip(iom, address, 2) {}
};

class Ssm6515 : public I2cChip {
 public:
  static constexpr uint8_t kFirst = 0x36, kSecond = 0x34;
  Ssm6515(Iom& iom, uint8_t address) : I2cChip(iom, address, 1) {}
};

class Tas2560 : public I2cChip {
 public:
  static constexpr uint8_t kFirst = 0x4C, kSecond = 0x4F;
  Tas2560(Iom& iom, uint8_t address) : I2cChip(iom, address, 1) {}
  uint8_t book() const { return book_; }
  uint8_t page() const { return page_; }
  static uint32_t bank_of(uint8_t book, uint8_t page) { return (uint32_t{book} << 8) | page; }

 protected:
  uint32_t bank() const override { return bank_of(book_, page_); }
  void stored(uint32_t r, uint8_t v) override;

 private:
  uint8_t book_ = 0;
  uint8_t page_ = 0;
};

}  // namespace sim
