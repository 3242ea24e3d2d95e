// I/O master n (IOM0-5, block at 0x40050000 + n x 0x1000) as I2C or SPI
// master, and the command-queue registers of the MSPI controllers.
//
// Submodules: 0 is the SPI master (SMOD0TYPE 0), 1 the I2C master
// (SMOD1TYPE 1); the type fields are read-only. A command written to CMD
// runs on the enabled submodule (none enabled, or a command while one runs:
// ICMD with CMDCMP). The wire follows the command word: I2C writes are
// START, address+W, the OFFSETCNT instruction bytes (highest first: OFFSETHI
// then OFFSETLO), TSIZE data bytes from the write FIFO, STOP; reads with
// instruction bytes add a repeated START and address+R before TSIZE bytes
// into the read FIFO; CONT leaves the bus claimed (no STOP). SPI exchanges
// the same bytes with the device at chip select DEVCFG (0xFF without one).
// An absent address or a refused byte ends the command with NAK, a STOP and
// CMDCMP; an injected arbitration loss ends it at its START with ARB and
// CMDCMP. A stuck bus makes no progress.
//
// Timing: bytes take 9 (I2C) or 8 (SPI) clock periods, an I2C START with
// its address byte 10 and a STOP one; the clock is ui32FselClockLookup[FSEL]
// (24 MHz down to 750 kHz), divided by
// 3 with DIV3 and by TOTPER + 1 with DIVEN, halved for the I2C SCL; no clock
// (IOCLKEN clear) stalls the command. The master stalls while the write FIFO
// is empty or the read FIFO (32 bytes each) full. The state is brought up to
// date lazily at every register access; nothing is scheduled. FIFOPUSH
// adds a word (FOVFL without room), FIFOPOP removes up to 4 bytes (FUNDFL
// when empty); the padding bytes of a write's last word are dropped when the
// command ends; FIFORSTN clear empties both FIFOs. Switching the submodules
// off aborts a command. STATUS shows IDLEST or CMDACT, CMDSTAT the command
// and the bytes left (CTSIZE). INTCLR clears and INTSET sets INTSTAT; the
// model drives no interrupt line (the driver polls).
//
// Command queue (CQCFG, CQADDR, CQSTAT, CQFLAGS, CQSETCLEAR, CQPAUSEEN,
// CQCURIDX, CQENDIDX): registers only, the queue engine is not modelled;
// the 8-bit current index can be set by a test.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "sim/board.h"
#include "sim/models/i2c.h"

namespace sim {

class Iom : public Model, public Device {
 public:
  static constexpr uint32_t kBase0 = 0x40050000u;
  static constexpr uint32_t kStride = 0x1000u;
  static constexpr uint32_t kFifoBytes = 32;

  Iom(Board& board, uint32_t module);
  ~Iom() override;

  void attach_i2c(uint8_t address, I2cDevice* dev) { i2c_[address & 0x7F] = dev; }
  void detach_i2c(uint8_t address, I2cDevice* dev);
  void attach_spi(uint32_t cs, SpiDevice* dev) { spi_[cs] = dev; }
  // The next n commands lose arbitration at their start.
  void lose_arbitration(uint32_t n = 1) { arb_losses_ += n; }
  // A target holding the clock low: commands make no progress.
  void set_bus_stuck(bool stuck) { stuck_ = stuck; }
  uint32_t module() const { return module_; }
  uint64_t commands() const { return commands_; }
  bool busy() const { return cmd_.active; }
  // A CONT command left the bus claimed.
  bool bus_claimed() const { return claimed_ != nullptr; }
  uint32_t int_status() const { return intstat_; }
  void set_cq_current_index(uint32_t idx) { regs_.set(0x240, idx & 0xFFu); }
  uint32_t cq_config() const { return regs_.get(0x228); }
  uint32_t reg(uint32_t offset) const { return regs_.get(offset); }

  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  uint32_t peek(uint32_t offset, uint32_t size) override;
  const char* name() const override { return "iom"; }

 private:
  enum class Step { Start, StartRead, Instr, TxData, RxData, Stop };
  struct Command {
    bool active = false;
    bool i2c = true;
    uint32_t code = 0;
    uint32_t tsize = 0;
    uint32_t done = 0;  // data bytes moved
    uint32_t pad = 0;   // padding bytes of the last pushed word
    std::vector<Step> steps;
    std::vector<uint8_t> instr;
    size_t step = 0;
    size_t instr_next = 0;
    double cursor = 0;  // ns at which the next step may begin
    I2cDevice* dev = nullptr;
    SpiDevice* spi = nullptr;
  };

  Board& board_;
  uint32_t module_;
  RegisterBank regs_;  // plain registers; the active ones are handled here
  std::map<uint8_t, I2cDevice*> i2c_;
  std::map<uint32_t, SpiDevice*> spi_;
  std::deque<uint8_t> wfifo_, rfifo_;
  uint32_t intstat_ = 0;
  Command cmd_;
  I2cDevice* claimed_ = nullptr;
  uint32_t arb_losses_ = 0;
  bool stuck_ = false;
  uint64_t commands_ = 0;

  double period_ns(bool i2c) const;
  void start_command(uint32_t word);
  void advance();
  bool perform(Step s);
  void finish(uint32_t extra_int);
  void abort_command();
  uint32_t word(uint32_t offset);
};

// MSPI controller n (0x40060000 + n x 0x1000): its command-queue registers
// CQCFG 0x2A0, CQADDR 0x2A8, CQSTAT 0x2AC (read-only, 0), CQPAUSE 0x2B8,
// CQCURIDX 0x2C0 and CQENDIDX 0x2C4 (8 bits each); nothing else.
class Mspi : public Model {
 public:
  static constexpr uint32_t kBase0 = 0x40060000u;
  static constexpr uint32_t kStride = 0x1000u;
  Mspi(Board& board, uint32_t module);
  ~Mspi() override { board_.bus().unmap(&regs_); }
  void set_cq_current_index(uint32_t idx) { regs_.set(0x2C0, idx & 0xFFu); }
  uint32_t reg(uint32_t offset) const { return regs_.get(offset); }

 private:
  Board& board_;
  RegisterBank regs_;
};

}  // namespace sim
