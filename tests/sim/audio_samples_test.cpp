// The WAV reader: the headers sox writes (plain PCM, extensible PCM, IEEE
// float) and hand-built ones, read or refused with a reason.
#include "sim/audio_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Appends the low 16 bits of v, least significant byte first, and drops anything above them:
// 0xFFFE becomes FE FF.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
// Low half first, so the four bytes are little-endian as RIFF fields are: 48000 is 0xBB80 and
// becomes 80 BB 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Copies exactly four characters and no terminator, so tag must have at least four.
void put_tag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Follows the two bytes of sub_format in the extensible header; together they fill the 16 bytes of
// the sub-format GUID.
const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The defaults describe plain 16-bit stereo PCM at 48 kHz. A test copies a header and changes just
// the fields its case is about.
struct Header {
  uint32_t format = 1;
  uint32_t channels = 2;
  uint32_t rate = 48000;
  uint32_t bits = 16;
  // Extensible only (format 0xFFFE).
  uint32_t sub_format = 1;
  uint32_t valid_bits = 0;  // 0: the container's width
  bool bad_guid_tail = false;
  uint32_t fmt_len = 0;  // 0: 16, or 40 when extensible
};

// Builds the whole file in memory. The fmt chunk is made first because its size goes into two
// fields ahead of it; it comes to 16 bytes when plain and 40 when extensible.
std::vector<uint8_t> wav_bytes(const Header& h, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> fmt;
  // Bytes in one frame, from the container's width and not the valid bits: 2 channels of 24 bits
  // give 6.
  const uint32_t align = h.channels * h.bits / 8;
  put16(fmt, h.format);
  put16(fmt, h.channels);
  put32(fmt, h.rate);
  put32(fmt, h.rate * align);
  put16(fmt, align);
  put16(fmt, h.bits);
  if (h.format == 0xFFFE) {
    // The number of extension bytes that follow this field: 2 + 4 + 2 + 14 = 22.
    put16(fmt, 22);
    put16(fmt, h.valid_bits != 0 ? h.valid_bits : h.bits);
    put32(fmt, 3);  // front left, front right
    put16(fmt, h.sub_format);
    fmt.insert(fmt.end(), kGuidTail, kGuidTail + sizeof kGuidTail);
    if (h.bad_guid_tail) {
      // Changes one byte and keeps the length, so the chunk is still well formed and only the GUID
      // comparison can fail.
      fmt.back() ^= 0xFF;
    }
  }
  // Cuts or zero-fills the finished chunk. The chunk's size field is taken afterwards and agrees
  // with the new length, so a short header is not mistaken for a truncated file.
  if (h.fmt_len != 0) {
    fmt.resize(h.fmt_len);
  }
  std::vector<uint8_t> b;
  put_tag(b, "RIFF");
  // Counts everything after this field: with a 40-byte fmt and 4 data bytes, 4 + 8 + 40 + 8 + 4 =
  // 64. No pad byte is added, so data should have an even length.
  put32(b, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put32(b, static_cast<uint32_t>(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  put_tag(b, "data");
  put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Copies the floats in the host's own representation, which matches the file format only on a
// little-endian host with IEEE floats.
std::vector<uint8_t> floats(std::initializer_list<float> v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.begin(), b.size());
  return b;
}

TEST(WavReadTest, ExtensibleAndFloatHeadersAreRead) {
  sim::SampleStream s;
  std::string why;

  Header pcm16;
  pcm16.format = 0xFFFE;
  // One stereo frame: 34 12 is 0x1234, and FE FF is 0xFFFE, which must be sign-extended to -2.
  ASSERT_TRUE(sim::wav_read(write_file("ext16.wav", wav_bytes(pcm16, {0x34, 0x12, 0xFE, 0xFF})), s, &why)) << why;
  EXPECT_EQ(s.channels, 2u);
  EXPECT_EQ(s.rate_hz, 48000u);
  EXPECT_EQ(s.bits, 16u);
  EXPECT_EQ(s.samples, (std::vector<int32_t>{0x1234, -2}));

  // 20 valid bits in a 24-bit container: left-justified, read as 24 bits.
  Header pcm24 = pcm16;
  pcm24.bits = 24;
  pcm24.valid_bits = 20;
  // 00 00 80 is the most negative 24-bit value. 10 00 00 is 0x10, the lowest of the 20 valid bits,
  // since four padding bits lie below it; a reader that shifted them out would return 1.
  ASSERT_TRUE(sim::wav_read(write_file("ext24.wav", wav_bytes(pcm24, {0x00, 0x00, 0x80, 0x10, 0x00, 0x00})), s, &why))
      << why;
  EXPECT_EQ(s.bits, 24u);
  EXPECT_EQ(s.samples, (std::vector<int32_t>{-0x800000, 0x10}));

  Header ext_float = pcm16;
  ext_float.bits = 32;
  ext_float.sub_format = 3;
  // Floats are scaled by 2^31 to 32-bit samples: 0.5 gives 0x40000000 and -0.25 gives -0x20000000.
  ASSERT_TRUE(sim::wav_read(write_file("extf.wav", wav_bytes(ext_float, floats({0.5f, -0.25f}))), s, &why)) << why;
  EXPECT_EQ(s.bits, 32u);
  EXPECT_EQ(s.samples, (std::vector<int32_t>{0x40000000, -0x20000000}));

  // Plain float: full scale clips, NaN is silence.
  Header plain_float;
  plain_float.format = 3;
  plain_float.bits = 32;
  plain_float.channels = 1;
  // 1.0 scales to 2^31, one more than INT32_MAX, so it has to clip, while -1.0 is exactly
  // INT32_MIN.
  ASSERT_TRUE(sim::wav_read(write_file("f32.wav", wav_bytes(plain_float, floats({1.0f, -1.0f, 1.5f, -3.0f, NAN}))),
                            s, &why))
      << why;
  EXPECT_EQ(s.samples, (std::vector<int32_t>{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0}));

  Header f64 = plain_float;
  f64.bits = 64;
  std::vector<uint8_t> d(16);
  const double v[2] = {0.5, -0.5};
  std::memcpy(d.data(), v, sizeof v);
  ASSERT_TRUE(sim::wav_read(write_file("f64.wav", wav_bytes(f64, d)), s, &why)) << why;
  EXPECT_EQ(s.samples, (std::vector<int32_t>{0x40000000, -0x40000000}));
}

TEST(WavReadTest, OtherFormatsAreRefusedWithTheReason) {
  Header ext;
  ext.format = 0xFFFE;
  struct Case {
    const char* name;
    Header h;
    std::vector<uint8_t> data;
    const char* reason;  // a part of the message
  };
  Header adpcm;
  adpcm.format = 2;
  Header ext_adpcm = ext;
  // The expected message names 0x0002, so the reader has to report the sub-format and not the
  // outer 0xFFFE.
  ext_adpcm.sub_format = 2;
  Header ext_foreign = ext;
  ext_foreign.bad_guid_tail = true;
  Header ext_short = ext;
  // 18 bytes end just after the extension's size field, which still promises 22 more.
  ext_short.fmt_len = 18;
  Header ext_valid = ext;
  // The container stays at the default 16 bits, fewer than the 24 claimed as valid.
  ext_valid.valid_bits = 24;
  Header pcm8;
  pcm8.bits = 8;
  Header f16;
  f16.format = 3;
  Header no_channels;
  no_channels.channels = 0;
  const Case cases[] = {
      {"adpcm", adpcm, {0, 0, 0, 0}, "format 0x0002 is neither PCM nor IEEE float"},
      {"ext_adpcm", ext_adpcm, {0, 0, 0, 0}, "format 0x0002 is neither PCM nor IEEE float"},
      {"ext_foreign", ext_foreign, {0, 0, 0, 0}, "unknown sub-format"},
      {"ext_short", ext_short, {0, 0, 0, 0}, "malformed extensible"},
      {"ext_valid", ext_valid, {0, 0, 0, 0}, "more valid bits"},
      {"pcm8", pcm8, {0, 0}, "8-bit PCM samples are not read"},
      {"f16", f16, {0, 0, 0, 0}, "16-bit float samples are not read"},
      {"no_channels", no_channels, {}, "no channels"},
  };
  for (const Case& c : cases) {
    sim::SampleStream s;
    // Fresh for each case, so a message left by an earlier one cannot satisfy the search.
    std::string why;
    EXPECT_FALSE(sim::wav_read(write_file(std::string(c.name) + ".wav", wav_bytes(c.h, c.data)), s, &why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }

  sim::SampleStream s;
  std::string why;
  EXPECT_FALSE(sim::wav_read(write_file("text.wav", {'h', 'e', 'l', 'l', 'o'}), s, &why));
  EXPECT_NE(why.find("not a WAV file"), std::string::npos) << why;
  std::vector<uint8_t> cut = wav_bytes(Header{}, {1, 2, 3, 4, 5, 6, 7, 8});
  // Leaves 5 of the 8 data bytes while the size fields still claim all of them.
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(sim::wav_read(write_file("cut.wav", cut), s, &why));
  EXPECT_NE(why.find("truncated"), std::string::npos) << why;
}

// What sox writes for a 48 kHz stereo stream in each sample encoding reads
// as the same signal.
TEST(WavReadTest, SoxFilesOfEveryEncodingReadAlike) {
  // A missing tool skips the test instead of failing it.
  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sox is not installed (scripts/setup)";
  }
  struct Encoding {
    const char* name;
    const char* options;
  };
  const Encoding encodings[] = {
      {"s16", "-e signed-integer -b 16"},
      {"s24", "-e signed-integer -b 24"},
      {"s32", "-e signed-integer -b 32"},
      {"f32", "-e floating-point -b 32"},
      {"f64", "-e floating-point -b 64"},
  };
  std::vector<double> reference;
  for (const Encoding& e : encodings) {
    const std::string path = ::testing::TempDir() + "sox_" + e.name + ".wav";
    // -D turns dither off, which would otherwise add noise that differs between encodings. Each
    // channel gets its own sine, so swapped channels would show, and 0.02 s at 48 kHz is the 960
    // frames checked below.
    const std::string cmd = std::string("sox -D -n -r 48000 -c 2 ") + e.options + " " + path +
                            " synth 0.02 sine 1000 sine 250 vol 0.5 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    sim::SampleStream s;
    std::string why;
    ASSERT_TRUE(sim::wav_read(path, s, &why)) << e.name << ": " << why;
    EXPECT_EQ(s.channels, 2u) << e.name;
    EXPECT_EQ(s.rate_hz, 48000u) << e.name;
    ASSERT_EQ(s.frames(), 960u) << e.name;
    std::vector<double> v;
    double peak = 0;
    for (int32_t x : s.samples) {
      // Divides by full scale for the stream's width, so all encodings compare in one range: 16384
      // in 16 bits is 16384 / 32768 = 0.5.
      v.push_back(static_cast<double>(x) / std::ldexp(1.0, static_cast<int>(s.bits) - 1));
      peak = std::fmax(peak, std::fabs(v.back()));
    }
    EXPECT_NEAR(peak, 0.5, 0.01) << e.name;
    // The first encoding, s16, only sets the reference; the later ones are compared with it.
    if (reference.empty()) {
      reference = v;
      continue;
    }
    for (size_t i = 0; i < v.size(); i++) {
      // 1/16384 is two steps of 16-bit audio, which leaves room for the rounding in the s16
      // reference.
      ASSERT_NEAR(v[i], reference[i], 1.0 / 16384) << e.name << " sample " << i;
    }
  }
}

}  // namespace
