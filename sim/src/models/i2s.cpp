/*
 * Models an I2S block with paced transmit and receive DMA. Register writes call kick, which
 * starts, resumes or aborts each direction. take moves the queued buffer into the current
 * registers, pace works out from the clock and frame format how long it lasts, and end_tx or
 * end_rx finishes it. The end handlers chain the next queued buffer before raising the interrupt,
 * so playback and capture run on without a gap. Transmitted samples collect in played_, and
 * received ones come from rx_source_.
 */
#include "sim/models/i2s.h"

#include <cmath>
#include <string>

#include "sim/host_memory.h"

namespace sim {

namespace {
constexpr uint32_t kTxFifoStatus = 0x028, kRxFifoStatus = 0x008, kDataCfg = 0x040, kIoCfg = 0x044, kCtl = 0x048,
                   kIpb = 0x04C, kCoreId = 0x050, kAmq = 0x054, kIntDiv = 0x060, kFracDiv = 0x064, kClkCfg = 0x100,
                   kDmaCfg = 0x200, kRxCnt = 0x204, kRxAddr = 0x208, kRxStat = 0x20C, kTxCnt = 0x210,
                   kTxAddr = 0x214, kTxStat = 0x218, kNextCtrl = 0x21C, kRxCntNext = 0x220, kRxAddrNext = 0x224,
                   kTxCntNext = 0x228, kTxAddrNext = 0x22C, kIntEn = 0x300, kIntStat = 0x304;
constexpr uint32_t kCrmMclk = 0x40006038u, kCrmRefClk = 0x40006040u;
constexpr uint32_t kStatTip = 1u, kStatCpl = 2u, kStatErr = 4u;
constexpr uint32_t kIntTxCpl = 1u << 3, kIntRxCpl = 1u << 4;
constexpr uint32_t kIpbRxDmaI = 1u << 20, kIpbTxDmaI = 1u << 21;

// The width must stay below 32, since the shift that builds the mask is undefined beyond that.
uint32_t bits(uint32_t v, uint32_t pos, uint32_t width) { return (v >> pos) & ((1u << width) - 1u); }

uint32_t slot_bytes_of(uint32_t ssz) { return ssz == 0 ? 1 : ssz == 2 ? 2 : 4; }
// Size code 4 means 24 bits, carried in a four-byte slot, so sample and slot sizes can differ.
uint32_t sample_bits_of(uint32_t ssz) { return ssz == 0 ? 8 : ssz == 2 ? 16 : ssz == 4 ? 24 : 32; }

int32_t slot_value(const uint8_t* p, uint32_t bytes) {
  switch (bytes) {
    case 1: return static_cast<int8_t>(p[0]);
    case 2: return static_cast<int16_t>(p[0] | (p[1] << 8));
    default: return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
}

// What the controller shifts out of a memory slot: the sample's own bits,
// the low ones of a wider slot, sign-extended.
int32_t sample_value(const uint8_t* p, uint32_t bytes, uint32_t sample_bits) {
  // Shifting up and back down copies the sample's sign bit into the unused ones. A 24-bit sample
  // in slot 0x00FFFFFF becomes 0xFFFFFF00 and then -1.
  const uint32_t shift = 32 - sample_bits;
  return static_cast<int32_t>(static_cast<uint32_t>(slot_value(p, bytes)) << shift) >> shift;
}

void put_slot(uint8_t* p, uint32_t bytes, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (uint32_t i = 0; i < bytes; ++i) {
    p[i] = (u >> (8 * i)) & 0xFF;
  }
}
}  // namespace

I2s::I2s(Board& board, uint32_t module, int irq)
    : board_(board),
      module_(module),
      irq_(irq),
      regs_("i2s" + std::to_string(module)),
      tx_(board.clock()),
      rx_(board.clock()) {
  // The written value is not needed: kick reads the registers afresh to decide what to do.
  auto kicker = [this](uint32_t, uint32_t, uint32_t) { kick(); };
  for (uint32_t off : {kCtl, kDmaCfg, kNextCtrl, kClkCfg, kAmq, kIoCfg, kIntDiv, kFracDiv}) {
    regs_.define(off).on_write = kicker;
  }
  regs_.define(kTxFifoStatus, 0, 0xFFFFFFFFu);
  regs_.define(kRxFifoStatus, 1u << 28, 0xFFFFFFFFu);
  regs_.define(kCoreId, 0x12000000u, 0xFFFFFFFFu);
  define_interrupt_registers(regs_, kIntEn, [this] { update_line(); });
  board_.bus().map(kBase0 + kStride * module_, kStride, &regs_);
}

I2s::~I2s() { board_.bus().unmap(&regs_); }

// The kick lets a buffer that was waiting for a clock start.
void I2s::set_external_bclk_hz(double hz) {
  ext_bclk_hz_ = hz;
  kick();
}

// Returns the configured external rate when bit 18 of kIoCfg is clear, and 0 when the selected
// internal clock is gated off or has no divider.
double I2s::bit_clock_hz() const {
  if (bits(regs_.get(kIoCfg), 18, 1) == 0) {
    return ext_bclk_hz_;
  }
  Bus& bus = board_.bus();
  uint32_t clkcfg = regs_.get(kClkCfg);
  // The master-clock source bit lives in module 0's block only.
  uint32_t amq0 = bus.peek(kBase0 + kAmq);
  if (amq0 & 1u) {
    uint32_t crm = bus.peek(kCrmRefClk);
    // The fraction register counts in units of 2^-32: an integer part of 8 with a fraction of
    // 0x80000000 divides by 8.5.
    double div = regs_.get(kIntDiv) + regs_.get(kFracDiv) / 4294967296.0;
    if (!(crm & 1u) || !(clkcfg & (1u << 12)) || div <= 0) {
      return 0;
    }
    return nco_hz_[bits(crm, 4, 2)] / div;
  }
  uint32_t crm = bus.peek(kCrmMclk);
  if (!(crm & 1u) || !(clkcfg & 1u)) {
    return 0;
  }
  return src_hz_[bits(crm, 4, 3)] / (bits(crm, 8, 7) + 1);
}

// Channel and bit counts are stored minus one, so neither can be zero and the divisions by them
// hold. With bit 31 set, a second count is added: fields of 1 and 1 give 4 channels.
I2s::Format I2s::format() const {
  uint32_t dc = regs_.get(kDataCfg);
  uint32_t channels = bits(dc, 8, 7) + 1;
  if (bits(dc, 31, 1)) {
    channels += bits(dc, 24, 7) + 1;
  }
  uint32_t ssz = bits(dc, 0, 3);
  return Format{channels, slot_bytes_of(ssz), sample_bits_of(ssz), bits(regs_.get(kIoCfg), 4, 12) + 1};
}

double I2s::frame_rate_hz() const { return bit_clock_hz() / format().frame_bits; }

bool I2s::enabled(bool rx) const {
  uint32_t ctl = regs_.get(kCtl), dma = regs_.get(kDmaCfg);
  // A direction runs when its DMA and enable bits are set and its pause bit is clear.
  return rx ? (dma & 1u) && (ctl & (1u << 4)) && !(ctl & (1u << 5)) : (dma & (1u << 4)) && (ctl & 1u) && !(ctl & 2u);
}

// May be called at any time; a direction that is already being paced and stays enabled is left
// alone.
void I2s::kick() {
  for (bool rx : {false, true}) {
    AudioDmaChannel& ch = rx ? rx_ : tx_;
    if (!enabled(rx)) {
      if (ch.active()) {
        ch.abort();
        regs_.clear_bits(rx ? kRxStat : kTxStat, kStatTip);
      }
      ch.reset_timing();
      if (rx) {
        // Restarts capture at channel 0 of frame 0 the next time it is enabled.
        rx_slot_ = 0;
      }
      continue;
    }
    if (!ch.active() && (regs_.get(kNextCtrl) & (rx ? 1u : 2u))) {
      take(rx);
    } else if (ch.waiting()) {
      pace(rx);
    }
  }
}

void I2s::take(bool rx) {
  AudioDmaChannel& ch = rx ? rx_ : tx_;
  uint32_t addr = regs_.get(rx ? kRxAddrNext : kTxAddrNext);
  uint32_t words = regs_.get(rx ? kRxCntNext : kTxCntNext) & 0xFFFu;
  // Clearing the request bit frees the next-buffer registers for software to queue another.
  regs_.clear_bits(kNextCtrl, rx ? 1u : 2u);
  regs_.set(rx ? kRxAddr : kTxAddr, addr);
  regs_.set(rx ? kRxCnt : kTxCnt, words);
  regs_.set_bits(rx ? kRxStat : kTxStat, kStatTip);
  // Must come before pace, which reads the channel's byte count. The 12-bit word count allows up
  // to 4095 words, or 16380 bytes.
  ch.take(addr, words * 4);
  if (!rx) {
    // The DMA fetches ahead: what the buffer holds now is what plays.
    tx_read_ok_ = read_host(addr, words * 4, tx_data_);
  }
  pace(rx);
}

void I2s::pace(bool rx) {
  AudioDmaChannel& ch = rx ? rx_ : tx_;
  double bclk = bit_clock_hz();
  if (bclk <= 0) {
    return;  // waits for a clock; a register write or a new rate kicks it
  }
  Format f = format();
  uint32_t slots = ch.bytes() / f.slot_bytes;
  // Rounded up, so a partial last frame takes a full frame's time. 1024 bytes of two-byte slots in
  // two channels are 256 frames, which at 32 bits each and 1.536 MHz last about 5.33 ms.
  uint32_t frames = (slots + f.channels - 1) / f.channels;
  double ns = static_cast<double>(frames) * f.frame_bits * 1e9 / bclk;
  ch.pace(ns, [this, rx] { rx ? end_rx() : end_tx(); });
}

void I2s::end_tx() {
  Format f = format();
  // The recording holds a single format, so a change of channels or sample width starts it over.
  if (played_.channels != f.channels || played_.bits != f.sample_bits) {
    played_.samples.clear();
    played_.channels = f.channels;
    played_.bits = f.sample_bits;
  }
  played_.rate_hz = static_cast<uint32_t>(std::lround(frame_rate_hz()));
  // A failed read adds no samples but still completes, with the error bit set.
  if (tx_read_ok_) {
    for (size_t i = 0; i + f.slot_bytes <= tx_data_.size(); i += f.slot_bytes) {
      played_.samples.push_back(sample_value(&tx_data_[i], f.slot_bytes, f.sample_bits));
    }
  }
  uint32_t stat = kStatCpl | (tx_read_ok_ ? 0u : kStatErr);
  regs_.set(kTxStat, (regs_.get(kTxStat) & ~kStatTip) | stat);
  // Comes after the samples are stored, because take overwrites tx_data_, and before the
  // interrupt, so that its handler finds the request bit clear.
  if (enabled(false) && (regs_.get(kNextCtrl) & 2u)) {
    take(false);
  }
  raise(kIntTxCpl, kIpbTxDmaI);
}

void I2s::end_rx() {
  Format f = format();
  std::vector<uint8_t> data(rx_.bytes());
  for (size_t i = 0; i + f.slot_bytes <= data.size(); i += f.slot_bytes, ++rx_slot_) {
    // The slot count runs on across buffers, which keeps channels aligned when a buffer ends in
    // mid-frame. With two channels, slot 5 is channel 1 of frame 2. Without a source, silence is
    // captured.
    int32_t v = rx_source_ ? rx_source_->sample(rx_slot_ / f.channels, rx_slot_ % f.channels) : 0;
    put_slot(&data[i], f.slot_bytes, v);
  }
  bool ok = write_host(rx_.addr(), data.data(), static_cast<uint32_t>(data.size()));
  regs_.set(kRxStat, (regs_.get(kRxStat) & ~kStatTip) | kStatCpl | (ok ? 0u : kStatErr));
  // take replaces the channel's address and size, so the data must have been written out by now.
  if (enabled(true) && (regs_.get(kNextCtrl) & 1u)) {
    take(true);
  }
  raise(kIntRxCpl, kIpbRxDmaI);
}

void I2s::raise(uint32_t intstat_bits, uint32_t ipb_bits) {
  // The status is latched even when the interrupt is disabled; the enable mask applies only to the
  // line.
  regs_.set_bits(kIntStat, intstat_bits);
  regs_.set_bits(kIpb, ipb_bits);
  update_line();
}

void I2s::update_line() {
  // A negative number means that no interrupt line is connected.
  if (irq_ >= 0) {
    board_.cpu().set_level(irq_, (regs_.get(kIntStat) & regs_.get(kIntEn)) != 0);
  }
}

}  // namespace sim
