// The security block's CRC-32 engine (0x4000E800) and the crypto block
// (0x400C0000) with the debug control unit.
//
// CRC engine: CTRL (+0x00: ENABLE bit 0, FUNCTION bits 7:4, CRCERROR bit
// 31), SRCADDR (+0x10), LEN (+0x20, bytes), RESULT (+0x30, the seed before,
// the CRC after). Setting ENABLE with FUNCTION 0 reads LEN bytes at SRCADDR
// (a firmware address: the sim is 32-bit, so it is the host address, read
// without trusting it) and, one word per 10 ns later, clears ENABLE with
// RESULT = the reflected CRC-32 (polynomial 0xEDB88320) of the bytes started
// from the seed, inverted at the end: with the seed 0xFFFFFFFF it is the
// common CRC-32 of the bytes. Memory that cannot be read, or an injected
// error, sets CRCERROR instead. A test can keep the engine from finishing.
//
// Crypto block: ready (0x0A7C bit 0) while the CRYPTO domain is powered and
// the block is not busy; power-up done (0x1F10 bit 0) a few microseconds after
// the domain comes up; a write of bit 0 at 0x0A80 (power-down request) makes
// the MCU control's CRYPTOPWRDOWREADY read 1. The debug control unit's enable
// pair (0x1E08, 0x1E0C) keeps what is written and makes the block busy for a
// few microseconds; its lock pair (0x1E18, 0x1E1C) is set by the test. A
// test can keep the block busy.
#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/models/mcuctrl.h"
#include "sim/models/power.h"

namespace sim {

class CrcEngine : public Model, public Device {
 public:
  static constexpr uint32_t kBase = 0x4000E800u;
  static constexpr uint32_t kSize = 0x100u;

  explicit CrcEngine(Board& board);
  ~CrcEngine() override;

  void set_error(bool error) { inject_error_ = error; }
  void set_stalled(bool stalled) { stalled_ = stalled; }
  uint32_t runs() const { return runs_; }
  // The CRC the engine computes for seed 0xFFFFFFFF (a reference for tests).
  static uint32_t crc32(const uint8_t* data, size_t len, uint32_t seed = 0xFFFFFFFFu);

  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  const char* name() const override { return "crc"; }

 private:
  Board& board_;
  uint32_t ctrl_ = 0, src_ = 0, len_ = 0, result_ = 0;
  bool inject_error_ = false;
  bool stalled_ = false;
  uint32_t runs_ = 0;
  Clock::EventId done_ = 0;
  void start();
};

class CryptoBlock : public Model {
 public:
  static constexpr uint32_t kBase = 0x400C0000u;
  static constexpr uint32_t kSize = 0x2000u;
  static constexpr uint32_t kReady = 0x0A7Cu, kPwrDownReq = 0x0A80u, kPwrUpDone = 0x1F10u;
  static constexpr uint32_t kDcuEnable = 0x1E08u, kDcuLock = 0x1E18u;

  CryptoBlock(Board& board, PowerControl& power, McuCtrl& mcuctrl);
  ~CryptoBlock() override;

  void set_stuck_busy(bool busy) { stuck_busy_ = busy; }
  void set_dcu_lock(uint64_t lock);
  uint64_t dcu_enable() const;
  // The 3-bit field of debug function n in the enable pair.
  uint32_t dcu_field(uint32_t n) const { return static_cast<uint32_t>((dcu_enable() >> (3 * n)) & 7u); }
  uint32_t dcu_writes() const { return dcu_writes_; }

 private:
  Board& board_;
  PowerControl& power_;
  McuCtrl& mcuctrl_;
  RegisterBank regs_{"crypto"};
  bool powered_up_ = false;
  bool stuck_busy_ = false;
  Time busy_until_ = 0;
  uint32_t dcu_writes_ = 0;
  bool powered() const { return power_.dev_powered(PowerControl::kCrypto); }
};

}  // namespace sim
