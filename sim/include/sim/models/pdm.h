// PDM-to-PCM converter PDM0 (block at 0x40201000, line 48) with its DMA
// alternating between buffers.
//
// Output rate: the CRM PDM0 clock (DSPPDM0CRM enabled: source by selector
// divided by divider + 1; HFRC 48 MHz, radio crystal 48 MHz, PLL post-divider
// 24.576 MHz, PLL FOUT4 3.072 MHz, external reference none, changeable by a
// test), divided by DIVMCLKQ + 1 and MCLKDIV + 1 into the microphone clock,
// then decimated by SINCRATE, and by 2 more while the half-band stage (HPON)
// is on. The converter runs while CTRL.EN is set and the core is out of
// reset (RSTB); channels are 2 for PCMCHSET stereo, else 1; samples are
// 24-bit values in 32-bit words, or, with DMACFG.DMAPACKED, their upper 16
// bits two to a word.
//
// DMA: with DMACFG.DMAEN set and the converter running, a raised
// DMAENNEXTCTRL makes the DMA take the next address and byte count after its
// start latency (1 us; a test can lengthen it), clear the bit and mirror them
// into DMATARGADDR/DMATOTCOUNT. At a buffer's end the buffer is filled from
// the sample source (silence without one), DMASTAT shows DMACPL (write one
// to clear, like all its bits), INTSTAT gets DCMP (bit 3) and a queued next
// buffer is taken seamlessly; without one the FIFO overflows (OVF, bit 1)
// and the DMA idles until a buffer is queued. Memory that cannot be written
// sets DMAERR and DERR (bit 4). The line is high while INTSTAT & INTEN.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/audio_samples.h"
#include "sim/board.h"
#include "sim/models/audio_dma.h"

namespace sim {

class Pdm : public Model {
 public:
  static constexpr uint32_t kBase = 0x40201000u;
  static constexpr uint32_t kSize = 0x1000u;
  static constexpr int kIrq = 48;

  explicit Pdm(Board& board);
  ~Pdm() override;

  void set_source_hz(uint32_t selector, double hz) { src_hz_[selector % 8] = hz; }
  void set_source(std::shared_ptr<SampleSource> src) { source_ = std::move(src); }
  void set_start_latency(Time t) { latency_ = t; }
  // Output sample rate as the registers stand (0 when the converter has no clock).
  double sample_rate_hz() const;
  uint32_t channels() const;
  uint64_t blocks() const { return dma_.blocks(); }
  bool dma_active() const { return dma_.active(); }
  uint32_t reg(uint32_t offset) const { return regs_.get(offset); }
  uint32_t flushes() const { return flushes_; }

 private:
  Board& board_;
  RegisterBank regs_{"pdm0"};
  AudioDmaChannel dma_;
  double src_hz_[8] = {48e6, 48e6, 24.576e6, 3.072e6, 0, 0, 0, 0};
  std::shared_ptr<SampleSource> source_;
  Time latency_ = 1 * kUs;
  Clock::EventId take_event_ = 0;
  uint64_t slot_ = 0;  // samples recorded since the DMA started
  uint32_t flushes_ = 0;

  bool running() const;
  void kick();
  void take();
  void pace();
  void end();
  void update_line();
};

}  // namespace sim
