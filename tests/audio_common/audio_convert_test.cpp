// Sample-format conversion: every function over its limits, rounding, NaN,
// the packed 24-bit layout, and the output size it needs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "audio_convert.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Converts in with fn into an output of exactly the size it needs and checks
// it against want, then checks that one byte less is refused untouched. Byte
// vectors hold packed 24-bit samples.
template <class In, class Out>
void check(int (*fn)(const In*, uint32_t, Out*, uint32_t), const std::vector<In>& in, const std::vector<Out>& want) {
  const uint32_t n = static_cast<uint32_t>(std::is_same_v<In, uint8_t> ? in.size() / 3 : in.size());
  const uint32_t need = static_cast<uint32_t>(want.size() * sizeof(Out));
  std::vector<Out> out(want.size());
  ASSERT_EQ(fn(in.data(), n, out.data(), need), 0);
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(out[i], want[i]) << "sample " << i;
  }
  std::vector<Out> untouched(want.size(), Out(0x5A));
  EXPECT_EQ(fn(in.data(), n, untouched.data(), need - 1), -1);
  for (const Out& v : untouched) {
    EXPECT_EQ(v, Out(0x5A));
  }
}

TEST(AudioConvertTest, FloatToInt16TruncatesAndSaturatesAtTheInt16Limits) {
  check<float, int16_t>(audio_convert_float_to_int16,
                        {0.0f, 1000.0f, -1.7f, 32767.9f, 32768.0f, 40000.0f, -32768.9f, -32769.0f, -40000.0f, kNaN,
                         kInf, -kInf},
                        {0, 1000, -1, 32767, 32767, 32767, -32768, -32768, -32768, 0, 32767, -32768});
}

TEST(AudioConvertTest, FloatToInt32TruncatesAndSaturatesAtTheInt32Limits) {
  // 2147483520 is the largest float below 2^31.
  check<float, int32_t>(audio_convert_float_to_int32,
                        {1.99f, -1.99f, 2147483520.0f, 2147483648.0f, 3e9f, -2147483648.0f, -3e9f, kNaN, kInf, -kInf},
                        {1, -1, 2147483520, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 0, INT32_MAX, INT32_MIN});
}

TEST(AudioConvertTest, FloatToInt24PacksThreeBytesLowestFirstAndSaturates) {
  check<float, uint8_t>(audio_convert_float_to_int24, {1000.0f, -1.0f, 8388607.0f, 8388608.0f, -8388608.0f, -9e6f, kNaN},
                        {
                            0xE8, 0x03, 0x00,  // 1000
                            0xFF, 0xFF, 0xFF,  // -1
                            0xFF, 0xFF, 0x7F,  // 8388607
                            0xFF, 0xFF, 0x7F,  // saturated
                            0x00, 0x00, 0x80,  // -8388608
                            0x00, 0x00, 0x80,  // saturated
                            0x00, 0x00, 0x00,  // NaN
                        });
}

TEST(AudioConvertTest, IntegersToFloat) {
  check<int16_t, float>(audio_convert_int16_to_float, {0, 1000, -32768, 32767}, {0.0f, 1000.0f, -32768.0f, 32767.0f});
  // Rounded to the nearest float, ties to even.
  check<int32_t, float>(audio_convert_int32_to_float, {-5, 16777217, 16777219, INT32_MAX, INT32_MIN},
                        {-5.0f, 16777216.0f, 16777220.0f, 2147483648.0f, -2147483648.0f});
  check<uint8_t, float>(audio_convert_int24_to_float,
                        {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x18, 0xFC, 0xFF},
                        {-8388608.0f, 8388607.0f, -1.0f, 1.0f, -1000.0f});
}

TEST(AudioConvertTest, OutputSizeIsCountedInBytesOfTheOutputFormat) {
  float f[2] = {};
  int16_t s16[4] = {};
  // The 16-bit input needs 4 output bytes a sample, not 2.
  EXPECT_EQ(audio_convert_int16_to_float(s16, 2, f, 4), -1);
  EXPECT_EQ(audio_convert_int16_to_float(s16, 2, f, 8), 0);
  // No samples: nothing to write, whatever the capacity.
  EXPECT_EQ(audio_convert_float_to_int16(f, 0, nullptr, 0), 0);
  EXPECT_EQ(audio_convert_int24_to_float(nullptr, 0, nullptr, 0), 0);
  // A count whose byte size passes 2^32 is refused, not wrapped into a fit.
  EXPECT_EQ(audio_convert_float_to_int16(f, 0x80000000u, s16, 0xFFFFFFFFu), -1);
  EXPECT_EQ(audio_convert_float_to_int24(f, 0x55555556u, nullptr, 0xFFFFFFFFu), -1);
  EXPECT_EQ(audio_convert_int32_to_float(nullptr, 0x40000000u, f, 0xFFFFFFFFu), -1);
}

}  // namespace
