// The CVSD codec: the step's growth over runs of equal bits and its decay
// otherwise, the bit packing, the decoder's saturation of its output but
// not of its estimate, encoder and decoder keeping the same state when fed
// the same bits, and the fidelity on tones.
#include "cvsd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Samples = std::vector<int16_t>;
using Bits = std::vector<uint8_t>;

T_CVSD_MAIN_STRUCT fresh() {
  T_CVSD_MAIN_STRUCT s;
  std::memset(&s, 0xA5, sizeof s);  // init must clear every field
  EXPECT_EQ(cvsd_encoder_init(&s), 0);
  return s;
}

Samples tone(double hz, double amplitude, size_t n) {
  Samples x(n);
  for (size_t i = 0; i < n; i++) {
    x[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 64000.0)));
  }
  return x;
}

TEST(Cvsd, StatesAre24BytesAndInitClearsThemOrRefusesNull) {
  EXPECT_EQ(cvsd_encoder_size(), 24u);
  EXPECT_EQ(cvsd_decoder_size(), 24u);
  const T_CVSD_MAIN_STRUCT s = fresh();
  EXPECT_EQ(s.prev1 | s.prev2 | s.prev3 | s.In_current, 0);
  EXPECT_EQ(s.step, 0.0f);
  EXPECT_EQ(s.Out_current, 0.0f);
  EXPECT_EQ(s.bit_accum, 0);
  T_CVSD_MAIN_STRUCT d;
  EXPECT_EQ(cvsd_decoder_init(&d), 0);
  EXPECT_EQ(cvsd_encoder_init(nullptr), -1);
  EXPECT_EQ(cvsd_decoder_init(nullptr), -1);
}

TEST(Cvsd, AConstantAboveTheEstimateGivesZeroBitsAndAStepGrowingByTenUpTo1280) {
  T_CVSD_MAIN_STRUCT s = fresh();
  const Samples x(8, 1000);
  uint8_t bits = 0xFF;
  std::vector<float> steps;
  for (int i = 0; i < 8; i++) {
    // One group of 8 at a time is the smallest call; the step after each
    // group shows the growth.
    cvsd_encode(&s, x.data(), &bits, 8);
    steps.push_back(s.step);
    if (i == 0) {
      EXPECT_EQ(bits, 0x00);  // the estimate starts far below 1000
      EXPECT_EQ(s.step, 80.0f);
      EXPECT_EQ(s.In_current, 1000);
    }
  }
  for (size_t i = 1; i < steps.size(); i++) {
    EXPECT_LE(steps[i], 1280.0f);
  }
  // Full scale: the run lasts until the step has reached its ceiling.
  T_CVSD_MAIN_STRUCT t = fresh();
  const Samples top(256, 32767);
  Bits out(32, 0xFF);
  cvsd_encode(&t, top.data(), out.data(), 256);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[15], 0x00);  // 128 zeros: step 1280 reached at sample 128
  EXPECT_LE(t.step, 1280.0f);
  float top_step = 0.0f;
  T_CVSD_MAIN_STRUCT u = fresh();
  for (int g = 0; g < 32; g++) {
    cvsd_encode(&u, top.data(), out.data(), 8);
    top_step = std::max(top_step, u.step);
  }
  EXPECT_EQ(top_step, 1280.0f);
}

TEST(Cvsd, AlternatingBitsKeepTheStepAtItsFloorAndTheEstimateNearZero) {
  T_CVSD_MAIN_STRUCT s = fresh();
  ASSERT_EQ(cvsd_decoder_init(&s), 0);
  const Bits in(100, 0x55);
  Samples y(800);
  cvsd_decode(&s, y.data(), in.data(), 800);
  EXPECT_EQ(s.step, 10.0f);
  EXPECT_LE(std::fabs(s.Out_current), 20.0f);
  for (int16_t v : y) {
    EXPECT_LE(std::abs(v), 20);
  }
}

TEST(Cvsd, TheDecoderSaturatesItsOutputButNotItsEstimate) {
  T_CVSD_MAIN_STRUCT s;
  ASSERT_EQ(cvsd_decoder_init(&s), 0);
  const Bits ups(250, 0x00);  // 2000 zero bits: the estimate climbs toward 1280 x 32
  Samples y(2000);
  cvsd_decode(&s, y.data(), ups.data(), 2000);
  EXPECT_GT(s.Out_current, 32767.0f);
  EXPECT_EQ(y.back(), 32767);
  const Bits downs(500, 0xFF);
  Samples z(4000);
  cvsd_decode(&s, z.data(), downs.data(), 4000);
  EXPECT_LT(s.Out_current, -32768.0f);
  EXPECT_EQ(z.back(), -32768);
}

TEST(Cvsd, BitsArePackedLeastSignificantFirstAndOnlyWholeGroupsAreCoded) {
  // Samples far below and above the estimate set the bits one by one: a
  // sample at or below the leaked estimate gives a 1.
  T_CVSD_MAIN_STRUCT s = fresh();
  const Samples x = {-30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 5, 5};
  Bits out = {0xEE, 0xEE};
  cvsd_encode(&s, x.data(), out.data(), 10);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0xEE);  // the last 2 samples make no partial byte
  EXPECT_EQ(s.In_current, 30000);

  // Decoding reads the same order: bit 0 of the first byte first.
  T_CVSD_MAIN_STRUCT a;
  T_CVSD_MAIN_STRUCT b;
  ASSERT_EQ(cvsd_decoder_init(&a), 0);
  ASSERT_EQ(cvsd_decoder_init(&b), 0);
  const uint8_t one = 0x01;
  Samples y(8);
  cvsd_decode(&a, y.data(), &one, 1);  // one bit: the first of the byte
  EXPECT_EQ(a.prev1, 1);
  EXPECT_EQ(a.In_current, 1);
  const uint8_t two = 0x02;
  cvsd_decode(&b, y.data(), &two, 1);
  EXPECT_EQ(b.prev1, 0);
}

TEST(Cvsd, ANullStateOrNoBitsDoNothing) {
  Samples x(8, 1000);
  Bits out = {0xEE};
  cvsd_encode(nullptr, x.data(), out.data(), 8);
  EXPECT_EQ(out[0], 0xEE);
  Samples y(8, 7);
  cvsd_decode(nullptr, y.data(), out.data(), 8);
  T_CVSD_MAIN_STRUCT s = fresh();
  cvsd_decode(&s, y.data(), out.data(), 0);
  EXPECT_EQ(y, Samples(8, 7));
  EXPECT_EQ(s.step, 0.0f);
}

TEST(Cvsd, EncoderAndDecoderFedTheSameBitsKeepTheSameState) {
  const Samples x = tone(1000.0, 12000.0, 4096);
  T_CVSD_MAIN_STRUCT enc = fresh();
  T_CVSD_MAIN_STRUCT dec = fresh();
  Bits bits(1);
  Samples y(8);
  for (size_t g = 0; g < x.size() / 8; g++) {
    cvsd_encode(&enc, &x[g * 8], bits.data(), 8);
    // The decoder's sample k is the estimate the encoder compared input
    // sample k with: the bit says on which side of it the input lay.
    const float before = enc.Out_current;  // estimate after sample 8g + 7
    cvsd_decode(&dec, y.data(), bits.data(), 8);
    ASSERT_EQ(dec.Out_current, before);
    ASSERT_EQ(dec.step, enc.step);
    ASSERT_EQ(dec.prev1, enc.prev1);
    ASSERT_EQ(dec.prev2, enc.prev2);
    ASSERT_EQ(dec.prev3, enc.prev3);
    ASSERT_EQ(dec.bit_accum, enc.bit_accum);
    for (int k = 0; k < 8; k++) {
      const bool one = ((bits[0] >> k) & 1u) != 0;
      // Truncation toward zero moves the sample at most one below or above.
      if (one) {
        ASSERT_GE(y[k] + 1, x[g * 8 + k]);
      } else {
        ASSERT_LE(y[k] - 1, x[g * 8 + k]);
      }
    }
  }
}

struct ToneCase {
  double hz;
  double amplitude;
  double min_snr_db;
};

TEST(Cvsd, ToneRoundTripsKeepTheirSnrAtThe64kHzRate) {
  // Wide-band SNR at 64 kHz (no band limiting after the decoder): the
  // slope overload of CVSD sets the bound for the higher tone.
  const ToneCase cases[] = {{300.0, 8000.0, 20.0}, {1000.0, 8000.0, 14.0}, {1000.0, 2000.0, 13.0}};
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.hz);
    const Samples x = tone(c.hz, c.amplitude, 6400);
    T_CVSD_MAIN_STRUCT enc = fresh();
    T_CVSD_MAIN_STRUCT dec = fresh();
    Bits bits(x.size() / 8);
    Samples y(x.size());
    cvsd_encode(&enc, x.data(), bits.data(), static_cast<uint32_t>(x.size()));
    cvsd_decode(&dec, y.data(), bits.data(), static_cast<uint32_t>(x.size()));
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = 1600; i < x.size(); i++) {  // after the step has adapted
      signal += static_cast<double>(x[i]) * x[i];
      noise += (static_cast<double>(y[i]) - x[i]) * (static_cast<double>(y[i]) - x[i]);
    }
    EXPECT_GE(10.0 * std::log10(signal / noise), c.min_snr_db);
  }
}

}  // namespace
