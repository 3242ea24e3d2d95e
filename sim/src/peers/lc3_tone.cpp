#include "sim/peers/lc3_tone.h"

#include <cmath>
#include <stdexcept>

#include <lc3.h>

namespace sim::peers {

// Samples per frame: 48000 Hz and 10000 us give 48 * 10000 / 1000 = 480.
Lc3Tone::Lc3Tone(int sample_rate_hz, int frame_us, double tone_hz, double amplitude)
    : rate_(sample_rate_hz), frame_us_(frame_us), samples_(sample_rate_hz / 1000 * frame_us / 1000), hz_(tone_hz),
      amp_(amplitude)
{
  const unsigned size = lc3_encoder_size(frame_us, sample_rate_hz);
  if (size == 0) {
    throw std::invalid_argument("lc3: unsupported rate or frame duration");
  }
  mem_.resize(size);
  enc_ = lc3_setup_encoder(frame_us, sample_rate_hz, 0, mem_.data());
}

Lc3Tone::~Lc3Tone() = default;

std::vector<uint8_t> Lc3Tone::next(uint16_t octets)
{
  std::vector<int16_t> pcm((size_t)samples_);
  // n_ runs on across calls, so the sine's phase continues from frame to frame.
  for (int i = 0; i < samples_; i++, n_++) {
    pcm[(size_t)i] = (int16_t)std::lround(amp_ * 32767.0 * std::sin(2.0 * M_PI * hz_ * (double)n_ / rate_));
  }
  std::vector<uint8_t> out(octets);
  if (lc3_encode(static_cast<lc3_encoder_t>(enc_), LC3_PCM_FORMAT_S16, pcm.data(), 1, octets, out.data()) != 0) {
    throw std::invalid_argument("lc3: frame size out of range");
  }
  return out;
}

Lc3PcmSource::Lc3PcmSource(int sample_rate_hz, int frame_us, std::vector<int16_t> pcm)
    : samples_(sample_rate_hz / 1000 * frame_us / 1000), pcm_(std::move(pcm))
{
  const unsigned size = lc3_encoder_size(frame_us, sample_rate_hz);
  if (size == 0 || pcm_.empty()) {
    throw std::invalid_argument("lc3: unsupported rate or frame duration, or no samples");
  }
  mem_.resize(size);
  enc_ = lc3_setup_encoder(frame_us, sample_rate_hz, 0, mem_.data());
}

std::vector<uint8_t> Lc3PcmSource::next(uint16_t octets)
{
  std::vector<int16_t> frame((size_t)samples_);
  for (int16_t& v : frame) {
    v = pcm_[pos_];
    pos_ = (pos_ + 1) % pcm_.size();
  }
  std::vector<uint8_t> out(octets);
  if (lc3_encode(static_cast<lc3_encoder_t>(enc_), LC3_PCM_FORMAT_S16, frame.data(), 1, octets, out.data()) != 0) {
    throw std::invalid_argument("lc3: frame size out of range");
  }
  return out;
}

}  // namespace sim::peers
