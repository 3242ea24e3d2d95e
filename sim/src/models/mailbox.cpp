/*
 * Simulates a mailbox between the core and the radio as two word FIFOs. Bus writes fill the m2d
 * queue, which radio_receive drains; radio_send fills the d2m queue, which bus reads drain. Errors
 * and the d2m threshold are latched in status bits, and update turns these into the levels of a
 * message line and an error line. Code that changes the d2m queue, an error or an enable must
 * therefore call update afterwards.
 */
#include "sim/models/mailbox.h"

namespace sim {

namespace {
constexpr uint32_t kM2dData = 0x00, kD2mData = 0x04, kStatus = 0x08, kM2dIt = 0x10, kM2dIs = 0x14, kM2dIe = 0x18;
constexpr uint32_t kD2mError = 0x1C, kD2mIt = 0x20, kD2mIs = 0x24, kD2mIe = 0x28;
constexpr uint32_t kThresholdIrq = 1u << 0, kErrorIrq = 1u << 1;

// A threshold of 0 switches the check off; otherwise even an empty queue would meet it.
bool threshold_active(size_t count, uint32_t threshold) { return threshold != 0 && count >= threshold; }
}  // namespace

Mailbox::Mailbox(Board& board) : board_(board) { board_.bus().map(kBase, kSize, this); }

Mailbox::~Mailbox() { board_.bus().unmap(this); }

// The low half describes d2m and the high half m2d in the same layout: empty, full, threshold
// reached, and the count from bit 4. Three words in d2m with a threshold of 2 and an empty m2d
// give 0x00010034, if d2m is not full.
uint32_t Mailbox::status() const {
  uint32_t v = 0;
  v |= d2m_.empty() ? 1u << 0 : 0u;
  v |= d2m_.size() >= kFifoWords ? 1u << 1 : 0u;
  v |= threshold_active(d2m_.size(), d2mit_) ? 1u << 2 : 0u;
  v |= (static_cast<uint32_t>(d2m_.size()) & 0x3Fu) << 4;
  v |= m2d_.empty() ? 1u << 16 : 0u;
  v |= m2d_.size() >= kFifoWords ? 1u << 17 : 0u;
  v |= threshold_active(m2d_.size(), m2dit_) ? 1u << 18 : 0u;
  v |= (static_cast<uint32_t>(m2d_.size()) & 0x3Fu) << 20;
  return v;
}

// Only latches the bits; the lines do not move until the caller runs update.
void Mailbox::set_error(uint32_t bits) {
  error_ |= bits;
  d2mis_ |= kErrorIrq;
}

void Mailbox::update() {
  // Latched again as long as the queue stays at or above the threshold, so a handler has to drain
  // it before clearing the status bit.
  if (threshold_active(d2m_.size(), d2mit_)) {
    d2mis_ |= kThresholdIrq;
  }
  // Lines change only on an edge of their level, so a handler that keeps the
  // level up is entered again once, after it returns, as on the NVIC.
  bool msg = (d2mis_ & d2mie_ & kThresholdIrq) != 0;
  // The kIpcInit error drives the line even when the error interrupt is not enabled.
  bool err = (d2mis_ & d2mie_ & kErrorIrq) != 0 || (error_ & kIpcInit) != 0;
  if (msg != line_msg_) {
    line_msg_ = msg;
    board_.cpu().set_level(kMsgLine, msg);
  }
  if (err != line_err_) {
    line_err_ = err;
    board_.cpu().set_level(kErrLine, err);
  }
}

// A message goes in whole or not at all, so the reader can't meet half of one. A refusal latches
// the overflow error.
bool Mailbox::radio_send(const std::vector<uint32_t>& words) {
  if (d2m_.size() + words.size() > kFifoWords) {
    set_error(kD2mFullError);
    update();
    return false;
  }
  d2m_.insert(d2m_.end(), words.begin(), words.end());
  update();
  return true;
}

// No update is needed here because neither line depends on the m2d level.
std::optional<uint32_t> Mailbox::radio_receive() {
  if (m2d_.empty()) {
    return std::nullopt;
  }
  uint32_t w = m2d_.front();
  m2d_.pop_front();
  return w;
}

bool Mailbox::d2m_contains(uint32_t word) const {
  for (uint32_t w : d2m_) {
    if (w == word) {
      return true;
    }
  }
  return false;
}

void Mailbox::raise_ipcinit() {
  set_error(kIpcInit);
  update();
}

void Mailbox::clear_fifos() {
  m2d_.clear();
  d2m_.clear();
  update();
}

uint32_t Mailbox::word(uint32_t off) const {
  switch (off) {
    case kStatus: return status();
    case kM2dIt: return m2dit_;
    case kM2dIs: return m2dis_;
    case kM2dIe: return m2die_;
    case kD2mError: return error_;
    case kD2mIt: return d2mit_;
    case kD2mIs: return d2mis_;
    case kD2mIe: return d2mie_;
    default: return 0;
  }
}

// Shows the front word without removing it, and an empty queue gives 0 without latching an error.
uint32_t Mailbox::peek(uint32_t offset, uint32_t size) {
  uint32_t off = offset & ~3u;
  uint32_t v = off == kD2mData ? (d2m_.empty() ? 0u : d2m_.front()) : word(off);
  return lane_extract(v, offset, size);
}

uint32_t Mailbox::read(uint32_t offset, uint32_t size) {
  uint32_t off = offset & ~3u;
  if (off != kD2mData) {
    return lane_extract(word(off), offset, size);
  }
  uint32_t v = 0;
  // Reading an empty queue returns 0 and latches an error. Otherwise the whole word is removed,
  // even by a byte access.
  if (d2m_.empty()) {
    set_error(kD2mEmptyError);
  } else {
    v = d2m_.front();
    d2m_.pop_front();
  }
  update();
  return lane_extract(v, offset, size);
}

void Mailbox::write(uint32_t offset, uint32_t value, uint32_t size) {
  uint32_t off = offset & ~3u;
  // Moves a narrow write to its place in the word: a byte 0x01 written at offset 0x25 becomes
  // 0x100. The queue below takes the value unshifted.
  uint32_t v = (value << (8 * (offset & 3u))) & lane_mask(offset, size);
  switch (off) {
    case kM2dData:
      if (m2d_.size() >= kFifoWords) {
        set_error(kM2dFullError);
      } else {
        m2d_.push_back(value);
        ++m2d_written_;
      }
      update();
      // Observers run after the word is queued, so they can fetch it at once. They are also called
      // when the queue was full and the word was lost.
      for (auto& fn : m2d_observers_) {
        fn();
      }
      return;
    case kM2dIt: m2dit_ = v & 0x1Fu; break;
    // Status and error bits are cleared by writing ones; zeros leave them as they are.
    case kM2dIs: m2dis_ &= ~v; break;
    case kM2dIe: m2die_ = v & 3u; break;
    case kD2mError: error_ &= ~(v & 0xFu); break;
    case kD2mIt: d2mit_ = v & 0x1Fu; break;
    case kD2mIs: d2mis_ &= ~(v & 3u); break;
    case kD2mIe: d2mie_ = v & 3u; break;
    default: break;
  }
  update();
}

}  // namespace sim
