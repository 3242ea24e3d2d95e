/*
 * Simulates a PDM microphone interface with its DMA. Register writes reach kick, which takes a
 * queued buffer after a short latency; pace derives its duration from the sample rate, and end
 * fills it from the sample source and writes it to host memory. If another buffer is queued by
 * then it follows without a gap, otherwise an overflow is flagged. A running slot count ties the
 * samples of successive buffers together until the capture is stopped.
 */
#include "sim/models/pdm.h"

#include <vector>

#include "sim/host_memory.h"

namespace sim {

namespace {
constexpr uint32_t kCtrl = 0x000, kCfg0 = 0x004, kCfg1 = 0x008, kFifoCnt = 0x010, kFifoFlush = 0x018,
                   kIntEn = 0x100, kIntStat = 0x104, kDmaCfg = 0x148,
                   kTotCount = 0x150, kTargAddr = 0x154, kDmaStat = 0x158, kAddrNext = 0x160, kCountNext = 0x164,
                   kNextCtrl = 0x168;
constexpr uint32_t kCrmPdm0 = 0x40006034u;
constexpr uint32_t kRstb = 1u << 4, kEn = 1u << 6;
constexpr uint32_t kDmaEn = 1u, kPacked = 1u << 12;
constexpr uint32_t kTip = 1u, kCpl = 2u, kErr = 4u;
constexpr uint32_t kIntOvf = 1u << 1, kIntDcmp = 1u << 3, kIntDerr = 1u << 4;

uint32_t bits(uint32_t v, uint32_t pos, uint32_t width) { return (v >> pos) & ((1u << width) - 1u); }
}  // namespace

Pdm::Pdm(Board& board) : board_(board), dma_(board.clock()) {
  auto kicker = [this](uint32_t, uint32_t, uint32_t) { kick(); };
  for (uint32_t off : {kCtrl, kCfg0, kCfg1, kDmaCfg, kNextCtrl}) {
    regs_.define(off).on_write = kicker;
  }
  regs_.define(kFifoCnt, 0, 0xFFFFFFFFu);
  regs_.define(kDmaStat, 0, 0, 0xFFFFFFFFu);
  // The register clears itself after a write, and writes with bit 0 set are counted.
  regs_.define(kFifoFlush).on_write = [this](uint32_t, uint32_t written, uint32_t) {
    regs_.set(kFifoFlush, 0);
    flushes_ += written & 1u;
  };
  define_interrupt_registers(regs_, kIntEn, [this] { update_line(); });
  board_.bus().map(kBase, kSize, &regs_);
}

Pdm::~Pdm() {
  // A take may still be waiting out its latency, and its callback uses this object.
  board_.clock().cancel(take_event_);
  board_.bus().unmap(&regs_);
}

double Pdm::sample_rate_hz() const {
  uint32_t crm = board_.bus().peek(kCrmPdm0);
  if (!(crm & 1u)) {
    return 0;
  }
  uint32_t cfg0 = regs_.get(kCfg0), cfg1 = regs_.get(kCfg1);
  double mic = src_hz_[bits(crm, 4, 3)] / (bits(crm, 8, 7) + 1) / (bits(cfg1, 2, 2) + 1) / (bits(cfg0, 10, 5) + 1);
  uint32_t decimation = bits(cfg0, 15, 7) * ((cfg1 & (1u << 13)) ? 2u : 1u);
  return decimation == 0 ? 0 : mic / decimation;
}

// Two channels need both enable bits; any other setting counts as one.
uint32_t Pdm::channels() const { return bits(regs_.get(kCfg1), 0, 2) == 3 ? 2 : 1; }

bool Pdm::running() const {
  uint32_t ctrl = regs_.get(kCtrl);
  return (ctrl & kEn) && (ctrl & kRstb) && (regs_.get(kDmaCfg) & kDmaEn);
}

// Stopping drops the buffer and any delayed take without an interrupt, and restarts the slot count
// so that a new capture begins with the first channel.
void Pdm::kick() {
  if (!running()) {
    if (dma_.active()) {
      dma_.abort();
      regs_.clear_bits(kDmaStat, kTip);
    }
    board_.clock().cancel(take_event_);
    take_event_ = 0;
    dma_.reset_timing();
    slot_ = 0;
    return;
  }
  // The event id guards against a second take being scheduled when more registers are written
  // during the latency.
  if (!dma_.active() && take_event_ == 0 && (regs_.get(kNextCtrl) & 1u)) {
    take_event_ = board_.clock().after(latency_, [this] {
      take_event_ = 0;
      // The registers may have changed during the latency, so the conditions are tested again.
      if (running() && !dma_.active() && (regs_.get(kNextCtrl) & 1u)) {
        take();
      }
    });
  } else if (dma_.waiting()) {
    pace();
  }
}

void Pdm::take() {
  uint32_t addr = regs_.get(kAddrNext);
  // The count is in bytes here and limited to 20 bits.
  uint32_t bytes = regs_.get(kCountNext) & 0xFFFFFu;
  regs_.clear_bits(kNextCtrl, 1u);
  regs_.set(kTargAddr, addr);
  regs_.set(kTotCount, bytes);
  regs_.set_bits(kDmaStat, kTip);
  dma_.take(addr, bytes);
  pace();
}

// A word carries one sample, or two when packed. 1024 packed bytes are 512 samples, or 256 stereo
// frames, which last 16 ms at 16 kHz. Without a rate the buffer waits for a later kick.
void Pdm::pace() {
  double rate = sample_rate_hz();
  if (rate <= 0) {
    return;
  }
  uint32_t per_word = (regs_.get(kDmaCfg) & kPacked) ? 2 : 1;
  uint32_t samples = dma_.bytes() / 4 * per_word;
  uint32_t frames = (samples + channels() - 1) / channels();
  dma_.pace(frames * 1e9 / rate, [this] { end(); });
}

void Pdm::end() {
  bool packed = (regs_.get(kDmaCfg) & kPacked) != 0;
  uint32_t ch = channels();
  // Bytes beyond the last whole word are not written.
  std::vector<uint8_t> data(dma_.bytes() & ~3u);
  auto next = [&] {
    int32_t v = source_ ? source_->sample(slot_ / ch, slot_ % ch) : 0;
    ++slot_;
    return v;
  };
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t w;
    if (packed) {
      // Packed mode keeps the upper 16 of the 24 bits, so 0x123456 becomes 0x1234. The earlier
      // sample goes into the low half.
      uint32_t lo = (static_cast<uint32_t>(next()) >> 8) & 0xFFFFu;
      uint32_t hi = (static_cast<uint32_t>(next()) >> 8) & 0xFFFFu;
      w = lo | (hi << 16);
    } else {
      w = static_cast<uint32_t>(next()) & 0x00FFFFFFu;
      w = (w & 0x800000u) ? (w | 0xFF000000u) : w;  // 24-bit sample, sign-extended
    }
    for (int k = 0; k < 4; ++k) {
      data[i + k] = (w >> (8 * k)) & 0xFF;
    }
  }
  bool ok = write_host(dma_.addr(), data.data(), static_cast<uint32_t>(data.size()));
  // Must come before take, which sets the in-progress bit again for the next buffer.
  regs_.set(kDmaStat, (regs_.get(kDmaStat) & ~kTip) | kCpl | (ok ? 0u : kErr));
  uint32_t ints = kIntDcmp | (ok ? 0u : kIntDerr);
  if (running() && (regs_.get(kNextCtrl) & 1u)) {
    take();
  } else {
    ints |= kIntOvf;  // samples keep coming with nowhere to go
  }
  // Interrupts are latched after the next buffer is taken, so a handler finds the queue free for a
  // new one.
  regs_.set_bits(kIntStat, ints);
  update_line();
}

void Pdm::update_line() { board_.cpu().set_level(kIrq, (regs_.get(kIntStat) & regs_.get(kIntEn)) != 0); }

}  // namespace sim
