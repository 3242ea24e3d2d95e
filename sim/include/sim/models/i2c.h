// Devices on the serial buses of the I/O masters: I2C devices addressed by
// their 7-bit address, SPI devices by chip select, and a generic I2C
// register file that records every write in order.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace sim {

// The bus side of an I2C target, called byte by byte as the master clocks.
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  // A start or repeated start addressed to the device; false is a NAK.
  virtual bool start(bool read) = 0;
  // A byte from the master; false is a NAK.
  virtual bool write(uint8_t byte) = 0;
  // A byte to the master.
  virtual uint8_t read() = 0;
  virtual void stop() = 0;
};

class SpiDevice {
 public:
  virtual ~SpiDevice() = default;
  virtual void select() {}
  // One byte each way.
  virtual uint8_t exchange(uint8_t out) = 0;
  virtual void deselect() {}
};

// Registers of one byte at addresses of addr_bytes bytes. Every write
// transaction starts with the register address (highest byte first), the
// data that follow go to consecutive registers; a read transaction reads
// from where the last address pointed, consecutively. This is the same on
// the wire whether the master sends the address as instruction bytes or as
// the first data bytes. Files with banked registers (book and page) key
// their registers with bank() above the address bits.
class I2cRegisterFile : public I2cDevice {
 public:
  struct Write {
    uint32_t bank;  // bank() when the write began
    uint32_t reg;   // first register
    std::vector<uint8_t> data;
  };

  explicit I2cRegisterFile(uint32_t addr_bytes) : addr_bytes_(addr_bytes) {}

  // Every data write, in order (a transaction that only sets the address
  // for a read is not a write).
  const std::vector<Write>& writes() const { return writes_; }
  void clear_writes() { writes_.clear(); }
  uint8_t reg(uint32_t r, uint32_t bank = 0) const;
  void set_reg(uint32_t r, uint8_t v, uint32_t bank = 0) { regs_[key(bank, r)] = v; }
  // An absent device does not acknowledge its address. Setting presence
  // also ends a limit of fail_after.
  void set_present(bool present) {
    present_ = present;
    answer_limit_ = UINT64_MAX;
  }
  // Acknowledges n more address phases (a start or repeated start each, so
  // a register read takes two), then none, as if the chip went away in the
  // middle of a sequence.
  void fail_after(uint64_t n) { answer_limit_ = transactions_ + n; }
  uint64_t transactions() const { return transactions_; }

  bool start(bool read) override;
  bool write(uint8_t byte) override;
  uint8_t read() override;
  void stop() override { open_ = false; }

 protected:
  virtual uint32_t bank() const { return 0; }
  // Called after a data byte was stored at register r.
  virtual void stored(uint32_t r, uint8_t v) {
    (void)r;
    (void)v;
  }

 private:
  uint32_t addr_bytes_;
  std::map<uint32_t, uint8_t> regs_;
  std::vector<Write> writes_;
  bool present_ = true;
  uint64_t answer_limit_ = UINT64_MAX;
  bool reading_ = false;
  bool open_ = false;  // the current transaction's write entry exists
  uint32_t addr_got_ = 0;
  uint32_t pointer_ = 0;
  uint64_t transactions_ = 0;

  uint32_t addr_mask() const { return addr_bytes_ >= 4 ? 0xFFFFFFFFu : (1u << (8 * addr_bytes_)) - 1u; }
  static uint32_t key(uint32_t bank, uint32_t r) { return (bank << 16) | (r & 0xFFFFu); }
};

}  // namespace sim
