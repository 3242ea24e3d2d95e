// I2S controller n (block at 0x40208000 + n x 0x1000; module 0, line 44, is
// the chip's one complete controller) with its two-buffer DMA.
//
// Frame clock: in master mode (I2SIOCFG.MSL) the bit clock is the CRM
// master clock (I2S0MCLKCRM enabled and CLKCFG.MCLKEN: source by selector,
// divided by divider + 1) or, with AMQCFG.MCLKSRC in module 0's block, the
// NCO (I2S0REFCLKCRM enabled and CLKCFG.REFCLKEN: reference by selector
// divided by INTDIV + FRACDIV / 2^32); in slave mode it comes from the
// external master (set_external_bclk_hz). Source rates come from a table a
// test can change (HFRC 48 MHz, crystal 48 MHz, PLL post-divider 24.576 MHz,
// PLL FOUT3 4.096 MHz, FOUT4 3.072 MHz, external reference none; NCO
// references HFRC 96 MHz, crystal 48 MHz, PLL post-divider 24.576 MHz), not
// from the clock models. Frames are FPER + 1 bit clocks long and carry
// FRLEN1 + 1 (+ FRLEN2 + 1 in two phases) channels; in memory each sample
// takes 1, 2 or 4 bytes by the sample length SSZ1 (8, 16, 24/32 bits).
//
// DMA, per direction: while DMACFG's enable and I2SCTL's enable are set (and
// its FIFO reset clear), a raised DMAENNEXTCTRL bit makes the channel take
// the next-buffer address and count (32-bit words) at once, clear the bit
// and mirror them into the current registers. A buffer lasts its frames at
// the frame clock; at its end the DMA status shows complete, INTSTAT gets
// TXDMACPL (bit 3) or RXDMACPL (bit 4), IPBIRPT its DMA flag, and a queued
// next buffer is taken seamlessly; without one the channel idles until one
// is queued. Transmit buffers are read when taken and their samples added to
// played() at their end, each as the line carries it: of SSZ1's width, MSB
// first in a slot of WDLEN1 bits, so a 24-bit sample in a 32-bit memory
// word and a 32-bit slot plays as its low 24 bits, sign-extended, and
// played() declares 24 bits; receive buffers are filled at their end from the
// receive source (silence without one). Memory the process cannot reach
// sets the DMA status error bit. The line is high while INTSTAT & INTEN.
// The FIFOs are not modelled: TXFIFOSTATUS reads what a test sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/audio_samples.h"
#include "sim/board.h"
#include "sim/models/audio_dma.h"

namespace sim {

class I2s : public Model {
 public:
  static constexpr uint32_t kBase0 = 0x40208000u;
  static constexpr uint32_t kStride = 0x1000u;
  static constexpr int kIrq0 = 44;

  explicit I2s(Board& board, uint32_t module = 0, int irq = kIrq0);
  ~I2s() override;

  void set_source_hz(uint32_t selector, double hz) { src_hz_[selector % 8] = hz; }
  void set_nco_ref_hz(uint32_t selector, double hz) { nco_hz_[selector % 4] = hz; }
  void set_external_bclk_hz(double hz);
  // Bit clock and frame rate as the registers stand (0 without a clock).
  double bit_clock_hz() const;
  double frame_rate_hz() const;

  const SampleStream& played() const { return played_; }
  void clear_played() { played_.samples.clear(); }
  bool write_played_wav(const std::string& path) const { return wav_write(path, played_); }
  void set_rx_source(std::shared_ptr<SampleSource> src) { rx_source_ = std::move(src); }

  uint64_t tx_blocks() const { return tx_.blocks(); }
  uint64_t rx_blocks() const { return rx_.blocks(); }
  bool tx_active() const { return tx_.active(); }
  bool rx_active() const { return rx_.active(); }
  // What TXFIFOSTATUS reports (count bits 0-27, full bit 28).
  void set_tx_fifo_status(uint32_t v) { regs_.set(0x028, v); }
  uint32_t reg(uint32_t offset) const { return regs_.get(offset); }

 private:
  struct Format {
    uint32_t channels;
    uint32_t slot_bytes;   // in memory
    uint32_t sample_bits;  // on the line: SSZ1's 8, 16, 24 or 32
    uint32_t frame_bits;
  };
  Board& board_;
  uint32_t module_;
  int irq_;
  RegisterBank regs_;
  AudioDmaChannel tx_;
  AudioDmaChannel rx_;
  std::vector<uint8_t> tx_data_;
  bool tx_read_ok_ = true;
  uint64_t rx_slot_ = 0;  // slots recorded since the receiver started
  double src_hz_[8] = {48e6, 48e6, 24.576e6, 4.096e6, 3.072e6, 0, 0, 0};
  double nco_hz_[4] = {96e6, 48e6, 24.576e6, 0};
  double ext_bclk_hz_ = 0;
  SampleStream played_;
  std::shared_ptr<SampleSource> rx_source_;

  Format format() const;
  bool enabled(bool rx) const;
  void kick();
  void take(bool rx);
  void pace(bool rx);
  void end_tx();
  void end_rx();
  void raise(uint32_t intstat_bits, uint32_t ipb_bits);
  void update_line();
};

}  // namespace sim
