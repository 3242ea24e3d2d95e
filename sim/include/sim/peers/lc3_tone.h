// LC3 frames of a sine tone, for a peer's stream: each call encodes the next
// frame duration of the tone (16-bit samples, amplitude in full scale
// fractions) with the system's LC3 library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::peers {

class Lc3Tone {
 public:
  Lc3Tone(int sample_rate_hz, int frame_us, double tone_hz, double amplitude);
  ~Lc3Tone();
  Lc3Tone(const Lc3Tone&) = delete;
  Lc3Tone& operator=(const Lc3Tone&) = delete;

  // The next frame, octets bytes long.
  std::vector<uint8_t> next(uint16_t octets);
  int samples_per_frame() const { return samples_; }

 private:
  int rate_;
  int frame_us_;
  int samples_;
  double hz_;
  double amp_;
  uint64_t n_ = 0;
  std::vector<uint8_t> mem_;
  void* enc_ = nullptr;
};

// LC3 frames of given 16-bit mono PCM, one frame duration per call, from
// the start again after its end.
class Lc3PcmSource {
 public:
  Lc3PcmSource(int sample_rate_hz, int frame_us, std::vector<int16_t> pcm);
  Lc3PcmSource(const Lc3PcmSource&) = delete;
  Lc3PcmSource& operator=(const Lc3PcmSource&) = delete;

  std::vector<uint8_t> next(uint16_t octets);
  int samples_per_frame() const { return samples_; }

 private:
  int samples_;
  std::vector<int16_t> pcm_;
  size_t pos_ = 0;
  std::vector<uint8_t> mem_;
  void* enc_ = nullptr;
};

}  // namespace sim::peers
