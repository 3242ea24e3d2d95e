/*
 * Moves sample streams between memory and WAV files, and serves a loaded stream one sample at a
 * time. The writer builds header and samples in memory before it opens the file; the reader loads
 * the whole file, walks its chunks and converts PCM or float samples to signed integers. The
 * caller's stream is touched only after all checks have passed, so a refused file leaves it as it
 * was. StreamSource gives 0 for frames past the end.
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
// The halves are unsigned, so get32 can shift the upper one into bit 31 without signed overflow.
// The caller must have checked that the bytes exist.
uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool wav_write(const std::string& path, const SampleStream& s) {
  uint32_t bits = s.bits <= 16 ? 16 : s.bits;
  uint32_t bytes = bits / 8;
  std::vector<uint8_t> data;
  data.reserve(s.samples.size() * bytes);
  // Samples narrower than 16 bits are scaled up to keep their full scale in the wider slot: a
  // 12-bit 0x7FF times 16 is stored as 0x7FF0.
  const uint32_t scale = s.bits < bits ? 1u << (bits - s.bits) : 1u;
  for (int32_t v : s.samples) {
    uint32_t u = static_cast<uint32_t>(v) * scale;
    for (uint32_t i = 0; i < bytes; ++i) {
      data.push_back((u >> (8 * i)) & 0xFF);
    }
  }
  std::vector<uint8_t> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out the first 8 bytes of the file: 44 bytes of header minus 8, plus the
  // samples.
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
         (data.empty() || std::fwrite(data.data(), 1, data.size(), f.get()) == data.size());
}

namespace {

// The sub-format GUID of an extensible header: its first two bytes are the
// plain format code, the rest is this fixed tail.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                   0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatFloat = 3;
constexpr uint32_t kFormatExtensible = 0xFFFE;

bool refuse(std::string* why, const std::string& text) {
  if (why != nullptr) {
    *why = text;
  }
  return false;
}

std::string format_name(uint32_t code) {
  char b[48];
  std::snprintf(b, sizeof b, "format 0x%04X", code);
  return b;
}

// A float sample as a 32-bit integer slot, full scale at +-1.0, clipped.
int32_t float_to_slot(double v) {
  // 0.5 becomes 1073741824. Both limits are tested before the cast, because converting a double
  // outside the int32_t range is undefined.
  constexpr double kFull = 2147483648.0;
  const double s = v * kFull;
  if (!(s > -kFull)) {  // NaN too
    return s != s ? 0 : INT32_MIN;
  }
  if (s >= kFull - 1.0) {
    return INT32_MAX;
  }
  return static_cast<int32_t>(s);
}

}  // namespace

bool wav_read(const std::string& path, SampleStream& out, std::string* why) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    return refuse(why, "cannot be opened");
  }
  std::vector<uint8_t> b;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    b.insert(b.end(), buf, buf + n);
  }
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return refuse(why, "not a WAV file (no RIFF/WAVE header)");
  }
  uint32_t channels = 0, rate = 0, bits = 0, block_align = 0, format = 0;
  bool have_fmt = false;
  // Chunks are taken in file order up to the first data chunk, so the format chunk must come
  // before it; unknown chunks are skipped. The loop condition guarantees a whole 8-byte chunk
  // header, which keeps b.size() - body from wrapping.
  for (size_t pos = 12; pos + 8 <= b.size();) {
    uint32_t len = get32(&b[pos + 4]);
    size_t body = pos + 8;
    if (len > b.size() - body) {
      return refuse(why, "truncated: a chunk runs past the end of the file");
    }
    if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
      if (len < 16) {
        return refuse(why, "malformed format chunk");
      }
      format = get16(&b[body]);
      channels = get16(&b[body + 2]);
      rate = get32(&b[body + 4]);
      block_align = get16(&b[body + 12]);
      bits = get16(&b[body + 14]);
      if (format == kFormatExtensible) {
        // cbSize 22: valid bits, channel mask, sub-format GUID. The samples
        // sit left-justified in their containers, so they read as the
        // container's width.
        if (len < 40 || get16(&b[body + 16]) < 22) {
          return refuse(why, "malformed extensible format chunk");
        }
        const uint32_t valid = get16(&b[body + 18]);
        const uint8_t* guid = &b[body + 24];
        if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) != 0) {
          return refuse(why, "extensible WAV of an unknown sub-format; only PCM and IEEE float are read");
        }
        // The sub-format code replaces 0xFFFE, so the checks below treat extensible and plain
        // files alike.
        format = get16(guid);
        if (valid > bits) {
          return refuse(why, "malformed extensible format chunk (more valid bits than the container holds)");
        }
      }
      if (format != kFormatPcm && format != kFormatFloat) {
        return refuse(why, format_name(format) + " is neither PCM nor IEEE float");
      }
      have_fmt = true;
    } else if (std::memcmp(&b[pos], "data", 4) == 0) {
      if (!have_fmt) {
        return refuse(why, "no format chunk before the samples");
      }
      if (channels == 0 || rate == 0) {
        return refuse(why, "no channels or no sampling rate");
      }
      const bool is_float = format == kFormatFloat;
      if (is_float ? bits != 32 && bits != 64 : bits != 16 && bits != 24 && bits != 32) {
        return refuse(why, std::to_string(bits) + "-bit " + (is_float ? "float" : "PCM") +
                               " samples are not read (PCM 16, 24 or 32 bits, float 32 or 64 bits)");
      }
      uint32_t bytes = bits / 8;
      // Stereo at 24 bits needs 6. Passing this check also proves block_align is not zero, which
      // the remainder below relies on.
      if (block_align != channels * bytes) {
        return refuse(why, "malformed format chunk (block size does not match channels and sample width)");
      }
      out.channels = channels;
      out.rate_hz = rate;
      out.bits = is_float ? 32 : bits;
      out.samples.clear();
      // Whole frames only.
      const size_t usable = len - len % block_align;
      out.samples.reserve(usable / bytes);
      for (size_t i = 0; i + bytes <= usable; i += bytes) {
        const uint8_t* p = &b[body + i];
        if (is_float && bytes == 4) {
          float v;
          std::memcpy(&v, p, 4);  // the host is little-endian, as the file
          out.samples.push_back(float_to_slot(v));
          continue;
        }
        if (is_float) {
          double v;
          std::memcpy(&v, p, 8);
          out.samples.push_back(float_to_slot(v));
          continue;
        }
        uint32_t u = 0;
        for (uint32_t k = 0; k < bytes; ++k) {
          u |= static_cast<uint32_t>(p[k]) << (8 * k);
        }
        // For 24 bits the shift is 8: 0xFFFFFE moves up to 0xFFFFFE00 and comes back down as -2.
        uint32_t shift = 32 - bits;  // sign-extend from the sample width
        out.samples.push_back(static_cast<int32_t>(u << shift) >> shift);
      }
      return true;
    }
    // Chunks start at even offsets and len does not count the pad byte: 5 bytes from offset 20 put
    // the next chunk at 26.
    pos = body + len + (len & 1);
  }
  return refuse(why, have_fmt ? "no data chunk" : "no format chunk");
}

StreamSource StreamSource::from_wav(const std::string& path) {
  SampleStream s;
  // An unreadable file becomes a default stream; the caller is not told why.
  if (!wav_read(path, s)) {
    s = SampleStream{};
  }
  return StreamSource(std::move(s));
}

int32_t StreamSource::sample(uint64_t frame, uint32_t channel) {
  if (s_.channels == 0 || frame >= s_.frames()) {
    return 0;
  }
  // A channel the stream lacks reads its last one, so a mono file gives the same sample for
  // channels 0 and 1. The zero test above keeps channels - 1 from wrapping.
  uint32_t c = channel < s_.channels ? channel : s_.channels - 1;
  return s_.at(static_cast<size_t>(frame), c);
}

}  // namespace sim
