// SBC frames of a stereo sine tone (a different tone per channel), for a
// scripted phone's stream, with the system's SBC library: A2DP frames of a
// given configuration, or mSBC frames (16 kHz mono, 57 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sim::peers {

struct SbcToneConfig {
  int sample_rate_hz = 44100;
  bool joint_stereo = true;  // else mono
  int blocks = 16;
  int subbands = 8;
  bool loudness = true;
  int bitpool = 53;
};

class SbcTone {
 public:
  SbcTone(const SbcToneConfig& cfg, double left_hz, double right_hz, double amplitude);
  // mSBC (the wide band speech codec of hands-free calls).
  static std::unique_ptr<SbcTone> msbc(double tone_hz, double amplitude);
  ~SbcTone();
  SbcTone(const SbcTone&) = delete;
  SbcTone& operator=(const SbcTone&) = delete;

  // The next encoded frame.
  std::vector<uint8_t> next();
  size_t frame_length() const { return frame_len_; }
  int samples_per_frame() const { return samples_; }

 private:
  SbcTone() = default;
  void start(bool msbc, const SbcToneConfig& cfg);
  struct State;
  std::unique_ptr<State> st_;
  int rate_ = 0;
  int channels_ = 2;
  int samples_ = 0;
  size_t frame_len_ = 0;
  double hz_[2] = {0, 0};
  double amp_ = 0;
  uint64_t n_ = 0;
};

}  // namespace sim::peers
