/*
 * Simulates an I/O master for SPI and I2C that catches up on demand instead of scheduling clock
 * events. A command write is turned into a list of steps (start, instruction bytes, data bytes,
 * stop), and advance, called on bus reads and writes, carries out those whose time has passed.
 * perform moves the bytes between the two FIFOs and the attached devices, and finish ends a
 * command and latches its interrupts. Mspi at the end is a plain register block without such
 * behaviour.
 */
#include "sim/models/iom.h"

#include <string>

namespace sim {

namespace {
constexpr uint32_t kFifoPtr = 0x100, kFifoPop = 0x108, kFifoPush = 0x10C, kFifoCtrl = 0x110, kClkCfg = 0x118,
                   kSubmod = 0x11C, kCmd = 0x120, kOffsetHi = 0x128, kCmdStat = 0x12C, kIntStat = 0x204,
                   kIntClr = 0x208, kIntSet = 0x20C, kCqStat = 0x230, kCqCurIdx = 0x240, kCqEndIdx = 0x244,
                   kStatus = 0x248, kDevCfg = 0x2C4;
constexpr uint32_t kFifoRstn = 1u << 1;
constexpr uint32_t kSmod0En = 1u << 0, kSmod1En = 1u << 4;
constexpr uint32_t kIntCmdCmp = 1u << 0, kIntFundfl = 1u << 2, kIntFovfl = 1u << 3, kIntNak = 1u << 4,
                   kIntIcmd = 1u << 6, kIntArb = 1u << 9;
constexpr uint32_t kCmdWrite = 1, kCmdRead = 2;
constexpr double kFsel[6] = {24e6, 12e6, 6e6, 3e6, 1.5e6, 750e3};
}  // namespace

Iom::Iom(Board& board, uint32_t module) : board_(board), module_(module), regs_("iom" + std::to_string(module)) {
  regs_.define(kSubmod, 0x20u, 0xEEu);  // SPI master is submodule 0, I2C master submodule 1
  regs_.define(kFifoCtrl, kFifoRstn);
  regs_.define(kCqStat, 0, 0xFFFFFFFFu);
  regs_.define(kCqCurIdx, 0, 0xFFFFFF00u);
  regs_.define(kCqEndIdx, 0, 0xFFFFFF00u);
  board_.bus().map(kBase0 + kStride * module_, kStride, this);
}

Iom::~Iom() { board_.bus().unmap(this); }

// Removes the pointers held to the device, so it can be destroyed afterwards. The map entry goes
// only if it still names this device, as another may have taken the address. A command in progress
// with it is dropped without an interrupt.
void Iom::detach_i2c(uint8_t address, I2cDevice* dev) {
  auto it = i2c_.find(address & 0x7F);
  if (it != i2c_.end() && it->second == dev) {
    i2c_.erase(it);
  }
  if (claimed_ == dev) {
    claimed_ = nullptr;
  }
  if (cmd_.dev == dev) {
    cmd_.dev = nullptr;
    cmd_.active = false;
  }
}

// Returns 0 when the clock is off or the selector is out of range, which advance treats as a
// stopped bus. Selector 1 gives 12 MHz; divided by 3 and then by 10 (top byte 9) that is 400 kHz,
// so 2500 ns for SPI. I2C periods are twice as long, 5000 ns here.
double Iom::period_ns(bool i2c) const {
  uint32_t c = regs_.get(kClkCfg);
  uint32_t fsel = (c >> 8) & 7u;
  if (!(c & 1u) || fsel >= 6) {
    return 0;
  }
  double hz = kFsel[fsel] / ((c & (1u << 12)) ? 3 : 1) / ((c & (1u << 13)) ? ((c >> 24) + 1) : 1);
  return (i2c ? 2e9 : 1e9) / hz;
}

// The command word holds the code in bits 0-3, the number of instruction bytes in 4-6, the
// keep-bus flag in 7, the data size in 8-19 and the lowest instruction byte in 24-31.
void Iom::start_command(uint32_t w) {
  // The running command is left untouched. Since write calls advance first, a command whose time
  // is already up does not count as running here.
  if (cmd_.active) {
    intstat_ |= kIntIcmd;
    return;
  }
  uint32_t sub = regs_.get(kSubmod);
  uint32_t code = w & 0xFu;
  bool i2c = (sub & kSmod1En) != 0;
  // With no submodule enabled or an unknown code nothing starts, yet completion is latched too, so
  // code that waits for it does not hang.
  if ((!i2c && !(sub & kSmod0En)) || (code != kCmdWrite && code != kCmdRead)) {
    intstat_ |= kIntIcmd | kIntCmdCmp;
    return;
  }
  Command c;
  c.active = true;
  c.i2c = i2c;
  c.code = code;
  c.tsize = (w >> 8) & 0xFFFu;
  uint32_t k = (w >> 4) & 7u;
  uint64_t instr = (uint64_t{regs_.get(kOffsetHi)} << 8) | (w >> 24);
  // Instruction bytes go out highest first: with three of them, 0x1234 in the offset register and
  // 0x56 in the command give 12, 34, 56.
  for (uint32_t i = k; i > 0; --i) {
    c.instr.push_back(static_cast<uint8_t>(instr >> (8 * (i - 1))));
  }
  bool read = code == kCmdRead;
  // An I2C read without instruction bytes addresses the device for reading at once. With them, it
  // starts as a write, sends them and then repeats the start for reading.
  if (read && k == 0 && i2c) {
    c.steps.push_back(Step::StartRead);
  } else {
    c.steps.push_back(Step::Start);
  }
  c.steps.insert(c.steps.end(), k, Step::Instr);
  if (read && k > 0 && i2c) {
    c.steps.push_back(Step::StartRead);
  }
  c.steps.insert(c.steps.end(), c.tsize, read ? Step::RxData : Step::TxData);
  if (!(w & (1u << 7))) {
    c.steps.push_back(Step::Stop);
  }
  // The FIFO is filled in whole words, so a 5-byte write leaves 3 filler bytes behind its data.
  c.pad = (!read && c.tsize % 4) ? 4 - c.tsize % 4 : 0;
  // The cursor is the simulated time up to which the steps have been accounted for.
  c.cursor = static_cast<double>(board_.now());
  cmd_ = std::move(c);
  ++commands_;
  advance();
}

// Carries out the due steps in order and stops at the first that is not complete. Calling it twice
// at the same time does no harm.
void Iom::advance() {
  if (!cmd_.active) {
    return;
  }
  double now = static_cast<double>(board_.now());
  double period = period_ns(cmd_.i2c);
  // Time spent without a clock or while stuck must not count as bus time, so the cursor is dragged
  // along.
  if (period <= 0 || stuck_) {
    cmd_.cursor = now;
    return;
  }
  while (cmd_.active && cmd_.step < cmd_.steps.size()) {
    Step s = cmd_.steps[cmd_.step];
    // I2C: a start is one period and the address byte nine more, a stop
    // one period, a byte nine (eight data bits and the acknowledge); SPI:
    // eight periods a byte, chip select free.
    double dur;
    if (s == Step::Start || s == Step::StartRead) {
      dur = cmd_.i2c ? 10 * period : 0;
    } else if (s == Step::Stop) {
      dur = cmd_.i2c ? period : 0;
    } else {
      dur = (cmd_.i2c ? 9 : 8) * period;
    }
    // A step takes effect once its whole duration has passed. The cursor stays put, so the part
    // already elapsed counts at the next call.
    if (cmd_.cursor + dur > now) {
      return;
    }
    if ((s == Step::TxData && wfifo_.empty()) || (s == Step::RxData && rfifo_.size() >= kFifoBytes)) {
      cmd_.cursor = now;  // the master waits for the FIFO
      return;
    }
    // When perform fails it has already called finish, so nothing more may be done to the command.
    if (!perform(s)) {
      return;
    }
    // Moving on by the duration and not to the present lets one late call catch up on several
    // steps. At 2500 ns an SPI byte takes 20 us, so a call after 50 us moves two bytes and carries
    // 10 us over.
    cmd_.cursor += dur;
    ++cmd_.step;
  }
  if (cmd_.active) {
    finish(0);
  }
}

bool Iom::perform(Step s) {
  Command& c = cmd_;
  if (c.i2c && (s == Step::Start || s == Step::StartRead)) {
    // Arbitration can be lost at the opening start but not at the repeated one within a command.
    if (c.step == 0 && arb_losses_ > 0) {
      --arb_losses_;
      finish(kIntArb);
      return false;
    }
    auto it = i2c_.find(regs_.get(kDevCfg) & 0x7Fu);
    I2cDevice* dev = it == i2c_.end() ? nullptr : it->second;
    // The bus kept by an earlier command is released when this start addresses some other device.
    // For the same device no stop is sent, so it sees a repeated start.
    if (claimed_ != nullptr && claimed_ != dev) {
      claimed_->stop();
      claimed_ = nullptr;
    }
    c.dev = dev;
    if (dev == nullptr || !dev->start(s == Step::StartRead)) {
      finish(kIntNak);
      return false;
    }
    return true;
  }
  switch (s) {
    case Step::Start: {
      auto it = spi_.find(regs_.get(kDevCfg) & 3u);
      c.spi = it == spi_.end() ? nullptr : it->second;
      if (c.spi) {
        c.spi->select();
      }
      return true;
    }
    case Step::Instr:
    case Step::TxData: {
      uint8_t b;
      if (s == Step::Instr) {
        b = c.instr[c.instr_next++];
      } else {
        b = wfifo_.front();
        wfifo_.pop_front();
        // The filler goes together with the last data byte, which leaves the next command's data
        // at the front of the FIFO.
        if (++c.done == c.tsize) {
          for (uint32_t i = 0; i < c.pad && !wfifo_.empty(); ++i) {
            wfifo_.pop_front();  // the unused bytes of the last word
          }
        }
      }
      if (c.i2c) {
        if (c.dev == nullptr || !c.dev->write(b)) {
          finish(kIntNak);
          return false;
        }
      } else if (c.spi) {
        (void)c.spi->exchange(b);
      }
      return true;
    }
    case Step::RxData: {
      // With no device attached the data line reads as all ones.
      uint8_t b = c.i2c ? (c.dev ? c.dev->read() : 0xFF) : (c.spi ? c.spi->exchange(0xFF) : 0xFF);
      rfifo_.push_back(b);
      ++c.done;
      return true;
    }
    case Step::Stop:
      if (c.i2c && c.dev) {
        c.dev->stop();
      } else if (!c.i2c && c.spi) {
        c.spi->deselect();
      }
      c.dev = nullptr;
      return true;
    default:
      return true;
  }
}

// Latches completion along with any error, so a waiter for either is served. An early end leaves
// unsent bytes in the write FIFO.
void Iom::finish(uint32_t extra_int) {
  Command& c = cmd_;
  c.active = false;
  intstat_ |= kIntCmdCmp | extra_int;
  if (extra_int != 0) {
    // A refused byte or a lost arbitration ends the transfer with a stop.
    if (c.dev) {
      c.dev->stop();
    }
    claimed_ = nullptr;
  } else if (c.i2c && c.dev) {
    claimed_ = c.dev;  // no STOP step: CONT keeps the bus
  }
  c.dev = nullptr;
}

// Unlike finish, this latches no interrupt; the command just disappears and the bus is released.
void Iom::abort_command() {
  if (cmd_.active) {
    if (cmd_.dev) {
      cmd_.dev->stop();
    }
    cmd_.active = false;
    cmd_.dev = nullptr;
  }
  claimed_ = nullptr;
}

uint32_t Iom::word(uint32_t off) {
  switch (off) {
    case kFifoPtr: {
      uint32_t w = static_cast<uint32_t>(wfifo_.size()), r = static_cast<uint32_t>(rfifo_.size());
      // Packs used and free bytes of the write FIFO into the low half and those of the read FIFO
      // into the high half.
      return w | ((kFifoBytes - w) << 8) | (r << 16) | ((kFifoBytes - r) << 24);
    }
    case kCmdStat:
      // Bits 8-19 give the data bytes still to go: 6 after 4 bytes of a 10-byte transfer.
      return cmd_.code | ((cmd_.active ? 2u : 4u) << 5) | (((cmd_.tsize - cmd_.done) & 0xFFFu) << 8);
    case kIntStat:
      return intstat_;
    case kStatus:
      return cmd_.active ? 2u : 4u;
    default:
      return regs_.peek(off, 4);
  }
}

// Shows the registers without side effects: it neither advances the command nor takes bytes from
// the FIFO, so its view can lag behind simulated time.
uint32_t Iom::peek(uint32_t offset, uint32_t size) {
  uint32_t off = offset & ~3u;
  uint32_t v = 0;
  if (off == kFifoPop) {
    for (size_t i = 0; i < 4 && i < rfifo_.size(); ++i) {
      v |= uint32_t{rfifo_[i]} << (8 * i);
    }
  } else {
    v = word(off);
  }
  return lane_extract(v, offset, size);
}

uint32_t Iom::read(uint32_t offset, uint32_t size) {
  uint32_t off = offset & ~3u;
  advance();
  if (off == kFifoPop) {
    if (rfifo_.empty()) {
      intstat_ |= kIntFundfl;
      return 0;
    }
    uint32_t v = 0;
    // A pop takes up to four bytes whatever the access size. If fewer are left, the upper bytes
    // read as zero.
    for (uint32_t i = 0; i < 4 && !rfifo_.empty(); ++i) {
      v |= uint32_t{rfifo_.front()} << (8 * i);
      rfifo_.pop_front();
    }
    advance();  // a stalled read may go on now
    return lane_extract(v, offset, size);
  }
  return lane_extract(word(off), offset, size);
}

void Iom::write(uint32_t offset, uint32_t value, uint32_t size) {
  uint32_t off = offset & ~3u;
  // Steps that were due before this write must run under the old settings, so they are carried out
  // before any register changes.
  advance();
  switch (off) {
    case kFifoPush:
      if (!(regs_.get(kFifoCtrl) & kFifoRstn)) {
        return;
      }
      // A push stores a whole word or nothing, so the FIFO can't end up holding part of one.
      if (kFifoBytes - wfifo_.size() < 4) {
        intstat_ |= kIntFovfl;
        return;
      }
      for (int i = 0; i < 4; ++i) {
        wfifo_.push_back(static_cast<uint8_t>(value >> (8 * i)));
      }
      return;
    case kCmd:
      start_command(value);
      return;
    case kIntClr:
      intstat_ &= ~value;
      return;
    case kIntSet:
      intstat_ |= value;
      return;
    case kIntStat:
    case kFifoPtr:
    case kFifoPop:
    case kCmdStat:
    case kStatus:
      return;
    default:
      break;
  }
  regs_.write(offset, value, size);
  // Holding the FIFO reset bit low empties both FIFOs, and pushes are ignored until it is set
  // again.
  if (off == kFifoCtrl && !(regs_.get(kFifoCtrl) & kFifoRstn)) {
    wfifo_.clear();
    rfifo_.clear();
  }
  // Switching off the submodule that a running command uses cancels that command.
  if (off == kSubmod && cmd_.active) {
    uint32_t sub = regs_.get(kSubmod);
    if (!(sub & (cmd_.i2c ? kSmod1En : kSmod0En))) {
      abort_command();
    }
  }
}

Mspi::Mspi(Board& board, uint32_t module) : board_(board), regs_("mspi" + std::to_string(module)) {
  regs_.define(0x2AC, 0, 0xFFFFFFFFu);
  regs_.define(0x2C0, 0, 0xFFFFFF00u);
  regs_.define(0x2C4, 0, 0xFFFFFF00u);
  board_.bus().map(kBase0 + kStride * module, kStride, &regs_);
}

}  // namespace sim
