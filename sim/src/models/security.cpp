/*
 * Models two register blocks on the board bus, a CRC engine and a crypto block, with the delays
 * that software would observe. A CRC run reads host memory when it is started but shows its result
 * and drops the enable bit only when a clock event fires. The crypto block computes its ready and
 * power-up bits on each read from the power state, the current time and a busy deadline.
 */
#include "sim/models/security.h"

#include <vector>

#include "sim/host_memory.h"

namespace sim {

namespace {
constexpr uint32_t kCtrl = 0x00, kSrc = 0x10, kLen = 0x20, kResult = 0x30;
constexpr uint32_t kEnable = 1u, kFunctionMask = 0xFu << 4, kCrcError = 1u << 31;
constexpr Time kPerWord = 10;
constexpr Time kPowerUpTime = 3 * kUs;
constexpr Time kDcuBusyTime = 5 * kUs;
}  // namespace

// Bitwise reflected CRC-32, lowest bit first, with the final inversion included. A seed of
// 0xFFFFFFFF gives the usual CRC-32; to continue over more data, pass the inverted previous result
// as the seed.
uint32_t CrcEngine::crc32(const uint8_t* data, size_t len, uint32_t seed) {
  uint32_t crc = seed;
  for (size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) {
      crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
  }
  return ~crc;
}

CrcEngine::CrcEngine(Board& board) : board_(board) { board_.bus().map(kBase, kSize, this); }

CrcEngine::~CrcEngine() {
  board_.clock().cancel(done_);
  board_.bus().unmap(this);
}

uint32_t CrcEngine::read(uint32_t offset, uint32_t size) {
  uint32_t v = 0;
  switch (offset & ~3u) {
    case kCtrl: v = ctrl_; break;
    case kSrc: v = src_; break;
    case kLen: v = len_; break;
    case kResult: v = result_; break;
    default: break;
  }
  return lane_extract(v, offset, size);
}

void CrcEngine::write(uint32_t offset, uint32_t value, uint32_t size) {
  // Moves the value to its byte lanes: a byte 0xAB written at offset 1 becomes 0xAB00.
  uint32_t v = (value << (8 * (offset & 3u))) & lane_mask(offset, size);
  switch (offset & ~3u) {
    case kCtrl: {
      // Only a change of the enable bit from 0 to 1 starts a run, so writing it again during a run
      // does not restart it. The error bit ignores the written value and is cleared by the next
      // start.
      bool starting = (v & kEnable) && !(ctrl_ & kEnable);
      ctrl_ = (ctrl_ & kCrcError) | (v & ~kCrcError);
      if (starting && (ctrl_ & kFunctionMask) == 0) {
        start();
      }
      break;
    }
    case kSrc: src_ = v; break;
    case kLen: len_ = v; break;
    case kResult: result_ = v; break;
    default: break;
  }
}

void CrcEngine::start() {
  ++runs_;
  ctrl_ &= ~kCrcError;
  std::vector<uint8_t> bytes;
  // Data and seed are taken now, so changes made to memory during the run do not affect the
  // result.
  bool ok = read_host(src_, len_, bytes) && !inject_error_;
  uint32_t crc = ok ? crc32(bytes.data(), bytes.size(), result_) : result_;
  // A stalled engine schedules no completion, so software keeps seeing the enable bit set.
  if (stalled_) {
    return;
  }
  // The delay grows with the length: 16 bytes take 10 * (16 / 4 + 1) = 50 time units. After a
  // failed read the result register gets the seed back and the error bit is set.
  done_ = board_.clock().after(kPerWord * (len_ / 4 + 1), [this, ok, crc] {
    result_ = crc;
    ctrl_ &= ~kEnable;
    if (!ok) {
      ctrl_ |= kCrcError;
    }
  });
}

CryptoBlock::CryptoBlock(Board& board, PowerControl& power, McuCtrl& mcuctrl)
    : board_(board), power_(power), mcuctrl_(mcuctrl) {
  // A domain that is already on at construction counts as powered up, since no status change would
  // report it.
  powered_up_ = powered();
  regs_.define(kReady).on_read = [this](uint32_t) {
    return (powered() && !stuck_busy_ && board_.now() >= busy_until_) ? 1u : 0u;
  };
  regs_.define(kPwrUpDone).on_read = [this](uint32_t) { return (powered() && powered_up_) ? 1u : 0u; };
  regs_.define(kPwrDownReq).on_write = [this](uint32_t, uint32_t written, uint32_t) {
    if (written & 1u) {
      mcuctrl_.set_crypto_powerdown_ready(true);
    }
  };
  for (uint32_t off : {kDcuEnable, kDcuEnable + 4}) {
    regs_.define(off).on_write = [this](uint32_t, uint32_t, uint32_t) {
      ++dcu_writes_;
      // Each write moves the deadline, so back-to-back writes keep the block busy until 5 us after
      // the last one.
      busy_until_ = board_.now() + kDcuBusyTime;
    };
  }
  regs_.define(kDcuLock, 0, 0xFFFFFFFFu);
  regs_.define(kDcuLock + 4, 0, 0xFFFFFFFFu);
  power_.on_dev_status([this](uint32_t status) {
    bool on = (status & PowerControl::kCrypto) != 0;
    if (!on) {
      powered_up_ = false;
      mcuctrl_.set_crypto_powerdown_ready(false);
    } else if (!powered_up_) {
      // Power is asked for again when the delay ends, so a domain switched off in the meantime is
      // not reported as up.
      board_.clock().after(kPowerUpTime, [this] { powered_up_ = powered(); });
    }
  });
  board_.bus().map(kBase, kSize, &regs_);
}

CryptoBlock::~CryptoBlock() { board_.bus().unmap(&regs_); }

void CryptoBlock::set_dcu_lock(uint64_t lock) {
  regs_.set(kDcuLock, static_cast<uint32_t>(lock));
  regs_.set(kDcuLock + 4, static_cast<uint32_t>(lock >> 32));
}

uint64_t CryptoBlock::dcu_enable() const {
  return static_cast<uint64_t>(regs_.get(kDcuEnable)) | static_cast<uint64_t>(regs_.get(kDcuEnable + 4)) << 32;
}

}  // namespace sim
