/*
 * Converts sample streams to and from PCM WAV files and hands out single samples from them. The
 * writer builds header and data in memory before it opens the file. The reader loads the whole
 * file, walks its chunks and finishes at the first data chunk, which has to come after the format
 * chunk that describes it. StreamSource::from_wav replaces a failed read with a default stream
 * instead of reporting an error.
 */
#include "sim/audio_samples.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace sim {

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool wav_write(const std::string& path, const SampleStream& s) {
  // Narrower samples are stored in 16-bit words with their values unscaled; 24 bits gives 3 bytes
  // per sample.
  uint32_t bits = s.bits <= 16 ? 16 : s.bits;
  uint32_t bytes = bits / 8;
  std::vector<uint8_t> data;
  data.reserve(s.samples.size() * bytes);
  for (int32_t v : s.samples) {
    uint32_t u = static_cast<uint32_t>(v);
    for (uint32_t i = 0; i < bytes; ++i) {
      data.push_back((u >> (8 * i)) & 0xFF);
    }
  }
  std::vector<uint8_t> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes minus 8 is 36.
  put32(h, 36 + static_cast<uint32_t>(data.size()));
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(h, 16);
  put16(h, 1);
  put16(h, s.channels);
  put32(h, s.rate_hz);
  put32(h, s.rate_hz * s.channels * bytes);
  put16(h, s.channels * bytes);
  put16(h, bits);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put32(h, static_cast<uint32_t>(data.size()));
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    return false;
  }
  return std::fwrite(h.data(), 1, h.size(), f.get()) == h.size() &&
         std::fwrite(data.data(), 1, data.size(), f.get()) == data.size();
}

// Every failure returns before out is touched, so the caller's stream keeps its old contents.
bool wav_read(const std::string& path, SampleStream& out) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    return false;
  }
  std::vector<uint8_t> b;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    b.insert(b.end(), buf, buf + n);
  }
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  uint32_t channels = 0, rate = 0, bits = 0;
  for (size_t pos = 12; pos + 8 <= b.size();) {
    uint32_t len = get32(&b[pos + 4]);
    size_t body = pos + 8;
    // The loop condition keeps body within the buffer, so this subtraction cannot wrap.
    if (len > b.size() - body) {
      return false;
    }
    if (std::memcmp(&b[pos], "fmt ", 4) == 0 && len >= 16) {
      if (get16(&b[body]) != 1) {
        return false;
      }
      channels = get16(&b[body + 2]);
      rate = get32(&b[body + 4]);
      bits = get16(&b[body + 14]);
    } else if (std::memcmp(&b[pos], "data", 4) == 0) {
      if (channels == 0 || (bits != 16 && bits != 24 && bits != 32)) {
        return false;
      }
      uint32_t bytes = bits / 8;
      out.channels = channels;
      out.rate_hz = rate;
      out.bits = bits;
      out.samples.clear();
      // A trailing partial sample is dropped.
      for (size_t i = 0; i + bytes <= len; i += bytes) {
        uint32_t u = 0;
        for (uint32_t k = 0; k < bytes; ++k) {
          u |= static_cast<uint32_t>(b[body + i + k]) << (8 * k);
        }
        // For 24 bits the shift is 8: 0xFFFFFF becomes 0xFFFFFF00, and shifting back gives -1.
        uint32_t shift = 32 - bits;  // sign-extend from the sample width
        out.samples.push_back(static_cast<int32_t>(u << shift) >> shift);
      }
      return true;
    }
    // Chunks start on even offsets, so an odd length is followed by one pad byte.
    pos = body + len + (len & 1);
  }
  return false;
}

StreamSource StreamSource::from_wav(const std::string& path) {
  SampleStream s;
  if (!wav_read(path, s)) {
    s = SampleStream{};
  }
  return StreamSource(std::move(s));
}

int32_t StreamSource::sample(uint64_t frame, uint32_t channel) {
  if (s_.channels == 0 || frame >= s_.frames()) {
    return 0;
  }
  // Channels beyond the last repeat it, so a mono stream feeds channel 1 from channel 0.
  uint32_t c = channel < s_.channels ? channel : s_.channels - 1;
  return s_.at(static_cast<size_t>(frame), c);
}

}  // namespace sim
