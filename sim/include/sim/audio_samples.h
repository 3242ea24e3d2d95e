// Audio samples for the I2S and PDM models: what a transmitter played,
// written to and read from WAV files, and the sources a receiver records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Interleaved integer samples with their format.
struct SampleStream {
  uint32_t channels = 0;
  uint32_t rate_hz = 0;
  uint32_t bits = 16;  // 8, 16, 24 or 32: the width of the samples themselves
  std::vector<int32_t> samples;

  size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
  int32_t at(size_t frame, uint32_t channel) const { return samples[frame * channels + channel]; }
};

// PCM WAV (format 1, little-endian) of the stream's width: full scale of
// `bits` is full scale in the file. 8-bit samples are written as 16-bit ones
// (scaled by 256). Writing returns false when the file cannot be written.
bool wav_write(const std::string& path, const SampleStream& s);
// Reads PCM of 16, 24 or 32 bits and IEEE float of 32 or 64 bits, in the
// plain or the extensible header; float samples become 32-bit slots (full
// scale at +-1.0, clipped). Returns false, with the reason in *why when
// given, for a missing or malformed file or any other format.
bool wav_read(const std::string& path, SampleStream& out, std::string* why = nullptr);

// What a receiver records: the sample of channel c in frame f (frames
// counted from the start of the capture). Values are taken as integers of
// the receiver's sample width.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual int32_t sample(uint64_t frame, uint32_t channel) = 0;
};

class GeneratorSource : public SampleSource {
 public:
  using Fn = std::function<int32_t(uint64_t frame, uint32_t channel)>;
  explicit GeneratorSource(Fn fn) : fn_(std::move(fn)) {}
  int32_t sample(uint64_t frame, uint32_t channel) override { return fn_(frame, channel); }

 private:
  Fn fn_;
};

// Plays a recorded stream once: its channels by index (the last one repeated
// for extra channels), silence after its end.
class StreamSource : public SampleSource {
 public:
  explicit StreamSource(SampleStream s) : s_(std::move(s)) {}
  // Reads a WAV file; ok() is false when that failed (the source is silent).
  static StreamSource from_wav(const std::string& path);
  bool ok() const { return s_.channels != 0; }
  int32_t sample(uint64_t frame, uint32_t channel) override;

 private:
  SampleStream s_;
};

}  // namespace sim
