// The SBC codec calls over the packaged library: tone round trips of A2DP
// SBC and mSBC frames through encode and decode within SNR bounds, the
// pitches of both channels, silence for a frame without data, frames the
// library refuses leaving the output untouched, the frame bit rates, and
// the encoder's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sbc_adapter.h"

namespace {

using Samples = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

// Fill value that shows which samples a decode wrote: 0x5A5A is 23130, above the 10000 peak of
// tones().
constexpr int16_t kUntouched = 0x5A5A;

// Indexed by a frame's sbc_freq value, so the order here must follow that enum.
const unsigned kHz[] = {16000u, 32000u, 44100u, 48000u};

// Each test gets one encoder and one decoder state, which carry their history over all frames and
// cases inside that test.
class SbcCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running on a state that was not set up.
    ASSERT_EQ(sbc_reset(&enc), 0);
    ASSERT_EQ(sbc_reset(&dec), 0);
  }
  void TearDown() override {
    sbc_release(&enc);
    sbc_release(&dec);
  }

  // Encodes frames of interleaved PCM (channels of the mode) and decodes
  // them again, interleaved the same way.
  Samples round_trip(const sbc_frame& f, const Samples& pcm) {
    const unsigned ch = f.mode == SBC_MODE_MONO ? 1u : 2u;
    // Samples over all channels, for instance 16 * 8 * 2 = 256 for a stereo frame.
    const unsigned per_frame = static_cast<unsigned>(f.nblocks * f.nsubbands) * ch;
    const unsigned size = sbc_get_frame_size(&f);
    Samples out(pcm.size(), kUntouched);
    Bytes frame(size);
    // Only whole frames are coded; a remainder of pcm would stay kUntouched in the result.
    for (size_t at = 0; at + per_frame <= pcm.size(); at += per_frame) {
      // The left pitch equals the channel count, so mono is read without gaps. For mono the right
      // pointer and its pitch are passed as well, but the frame has no second channel.
      EXPECT_EQ(sbc_encode(&enc, &pcm[at], static_cast<int>(ch), &pcm[at + 1], 2, &f, frame.data(), size), 0);
      sbc_frame probed{};
      EXPECT_EQ(sbc_probe(frame.data(), &probed), 0);
      EXPECT_EQ(sbc_get_frame_size(&probed), size);
      // Decodes with the probed description instead of f, so the header the encoder wrote must
      // carry every parameter the decoder needs.
      EXPECT_EQ(sbc_decode(&dec, frame.data(), size, &probed, &out[at], static_cast<int>(ch), &out[at + 1], 2), 0);
    }
    return out;
  }

  sbc_t enc;
  sbc_t dec;
};

// Interleaves one sine for each entry of hz. The count is per channel, so two pitches and 128
// frames give 256 samples.
Samples tones(const std::vector<double>& hz, unsigned rate, size_t frames) {
  Samples x(frames * hz.size());
  for (size_t i = 0; i < frames; i++) {
    for (size_t c = 0; c < hz.size(); c++) {
      x[i * hz.size() + c] =
          static_cast<int16_t>(std::lround(10000.0 * std::sin(2.0 * M_PI * hz[c] * static_cast<double>(i) / rate)));
    }
  }
  return x;
}

// The best SNR of channel c over the codec delays up to 300 samples.
double snr_db(const Samples& x, const Samples& y, size_t channels, size_t c) {
  const size_t n = x.size() / channels;
  double best = -100.0;
  // The codec delays its output by an amount the test does not fix, so each shift is tried and the
  // best match counts.
  for (size_t lag = 0; lag < 300; lag++) {
    double s = 0.0;
    double e = 0.0;
    // Leaves out the first 400 samples, where the filters start up, and the last 200. The channel
    // must be longer than 200 samples, as n - 200 is unsigned; for 5120 samples and lag 0, i runs
    // from 400 to 4919.
    for (size_t i = 400; i + lag < n - 200; i++) {
      const double a = x[i * channels + c];
      const double b = y[(i + lag) * channels + c];
      s += a * a;
      e += (b - a) * (b - a);
    }
    best = std::max(best, 10.0 * std::log10(s / e));
  }
  return best;
}

TEST_F(SbcCodec, A2dpStereoTonesRoundTripWithinTheirSnr) {
  struct Case {
    const char* what;
    sbc_frame f;
    double min_db;
  };
  const Case cases[] = {
      {"joint stereo 44.1 kHz bitpool 53", {false, SBC_FREQ_44K1, SBC_MODE_JOINT_STEREO, SBC_BAM_LOUDNESS, 16, 8, 53}, 30.0},
      {"stereo 48 kHz snr bitpool 51", {false, SBC_FREQ_48K, SBC_MODE_STEREO, SBC_BAM_SNR, 16, 8, 51}, 30.0},
      {"dual 32 kHz 4 subbands", {false, SBC_FREQ_32K, SBC_MODE_DUAL_CHANNEL, SBC_BAM_LOUDNESS, 8, 4, 16}, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 5120 samples per channel divide evenly for each case: 40 frames of 16 * 8 or 160 frames of 8
    // * 4. The different tones make swapped channels fail the SNR bound.
    const Samples x = tones({1000.0, 2500.0}, kHz[c.f.freq], 128 * 40);
    const Samples y = round_trip(c.f, x);
    EXPECT_GE(snr_db(x, y, 2, 0), c.min_db);
    EXPECT_GE(snr_db(x, y, 2, 1), c.min_db);
  }
}

TEST_F(SbcCodec, MsbcMonoToneRoundTripsWithinItsSnr) {
  const sbc_frame f{true, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 15, 8, 26};
  EXPECT_EQ(sbc_get_frame_size(&f), 57u);
  // An mSBC frame holds 15 * 8 = 120 samples, so this is 40 whole frames.
  const Samples x = tones({700.0}, 16000u, 120 * 40);
  const Samples y = round_trip(f, x);
  EXPECT_GE(snr_db(x, y, 1, 0), 25.0);
}

TEST_F(SbcCodec, DecodeWritesEachChannelAtItsPitchOnly) {
  const sbc_frame f{false, SBC_FREQ_48K, SBC_MODE_JOINT_STEREO, SBC_BAM_LOUDNESS, 4, 4, 20};
  // Exactly one frame: 4 blocks of 4 subbands are 16 samples per channel.
  const Samples x = tones({1000.0, 3000.0}, 48000u, 16);
  Bytes frame(sbc_get_frame_size(&f));
  ASSERT_EQ(sbc_encode(&enc, x.data(), 2, x.data() + 1, 2, &f, frame.data(), static_cast<unsigned>(frame.size())), 0);
  // Left at pitch 3 from 0, right at pitch 3 from 1: every third sample
  // stays as it was.
  Samples out(48, kUntouched);
  ASSERT_EQ(sbc_decode(&dec, frame.data(), static_cast<unsigned>(frame.size()), &f, out.data(), 3, out.data() + 1, 3), 0);
  for (size_t i = 0; i < 16; i++) {
    EXPECT_EQ(out[3 * i + 2], kUntouched) << i;
  }
  // A mono frame leaves the right channel alone.
  const sbc_frame m{false, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_SNR, 4, 8, 10};
  Bytes mono(sbc_get_frame_size(&m));
  // Pitch 1 reads the 32 interleaved samples of x as one mono signal, just the 4 * 8 that this
  // frame takes. Their sound does not matter here, only where the decoder writes.
  ASSERT_EQ(sbc_encode(&enc, x.data(), 1, nullptr, 2, &m, mono.data(), static_cast<unsigned>(mono.size())), 0);
  Samples pair(64, kUntouched);
  // A right pointer is given on purpose: the odd places must stay untouched even though the
  // decoder could reach them.
  ASSERT_EQ(sbc_decode(&dec, mono.data(), static_cast<unsigned>(mono.size()), &m, pair.data(), 2, pair.data() + 1, 2), 0);
  for (size_t i = 0; i < 32; i++) {
    EXPECT_EQ(pair[2 * i + 1], kUntouched) << i;
  }
}

TEST_F(SbcCodec, WithoutDataTheFramesShapeIsWrittenAsSilence) {
  // Only the shape counts: bitpool 0 is no frame, but its silence is.
  const sbc_frame f{false, SBC_FREQ_44K1, SBC_MODE_STEREO, SBC_BAM_LOUDNESS, 16, 8, 0};
  // Two channels of 16 * 8 samples plus one guard sample, which shows a write past the frame.
  Samples out(2 * 128 + 1, kUntouched);
  ASSERT_EQ(sbc_decode(&dec, nullptr, 0u, &f, out.data(), 2, out.data() + 1, 2), 0);
  EXPECT_EQ(Samples(out.begin(), out.end() - 1), Samples(256, 0));
  EXPECT_EQ(out.back(), kUntouched);
  sbc_frame none = f;
  // With no blocks there is no length of silence to write, so the call is refused.
  none.nblocks = 0;
  EXPECT_EQ(sbc_decode(&dec, nullptr, 0u, &none, out.data(), 2, out.data() + 1, 2), -1);
  EXPECT_EQ(sbc_decode(nullptr, nullptr, 0u, &f, out.data(), 2, out.data() + 1, 2), -1);
}

TEST_F(SbcCodec, AFrameTheLibraryRefusesLeavesTheOutputUntouched) {
  const sbc_frame f{true, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 15, 8, 26};
  const Samples x = tones({500.0}, 16000u, 120);
  Bytes frame(57);
  ASSERT_EQ(sbc_encode(&enc, x.data(), 1, nullptr, 2, &f, frame.data(), 57u), 0);
  struct Case {
    const char* what;
    size_t byte;  // the byte changed
    unsigned size;
  };
  // Index 57 lies past the 57-byte frame, so the "short" case flips no bit and differs only in the
  // size passed. The other two keep the size and damage one byte each.
  const Case cases[] = {{"crc", 3, 57u}, {"short", 57, 56u}, {"syncword", 0, 57u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = frame;
    if (c.byte < bad.size()) {
      bad[c.byte] ^= 0x40;
    }
    Samples out(120, kUntouched);
    EXPECT_EQ(sbc_decode(&dec, bad.data(), c.size, &f, out.data(), 1, nullptr, 2), -1);
    // The whole buffer is compared, so a decode that fails after writing some samples is caught
    // too.
    EXPECT_EQ(out, Samples(120, kUntouched));
  }
  // A frame other than the one described is refused too.
  const sbc_frame other{false, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 16, 8, 26};
  Samples out(128, kUntouched);
  EXPECT_EQ(sbc_decode(&dec, frame.data(), 57u, &other, out.data(), 1, nullptr, 2), -1);
  EXPECT_EQ(out, Samples(128, kUntouched));
  // So is one of the right shape whose header gives another bit pool,
  // whether the buffer would hold the frame or not.
  const sbc_frame a2dp{false, SBC_FREQ_48K, SBC_MODE_JOINT_STEREO, SBC_BAM_LOUDNESS, 16, 8, 35};
  const Samples st = tones({1000.0, 3000.0}, 48000u, 128);
  Bytes pool35(sbc_get_frame_size(&a2dp));
  ASSERT_EQ(sbc_encode(&enc, st.data(), 2, st.data() + 1, 2, &a2dp, pool35.data(),
                       static_cast<unsigned>(pool35.size())), 0);
  for (int pool : {30, 40}) {
    SCOPED_TRACE(pool);
    sbc_frame described = a2dp;
    described.bitpool = pool;
    Bytes data = pool35;
    // Pool 35 takes 4 + 8 + ceil((8 + 16 * 35) / 8) = 83 bytes, pool 30 would take 73 and pool 40
    // takes 93. Padding to the larger size rules out a short buffer as the cause of the refusal,
    // leaving the mismatch in the header.
    data.resize(std::max(pool35.size(), static_cast<size_t>(sbc_get_frame_size(&described))));
    Samples two(256, kUntouched);
    EXPECT_EQ(sbc_decode(&dec, data.data(), static_cast<unsigned>(data.size()), &described, two.data(), 2,
                         two.data() + 1, 2), -1);
    EXPECT_EQ(two, Samples(256, kUntouched));
  }
  // And the good frame still decodes afterwards.
  EXPECT_EQ(sbc_decode(&dec, frame.data(), 57u, &f, out.data(), 1, nullptr, 2), 0);
}

TEST_F(SbcCodec, AFrameOfAnotherShapeDecodesAsOnAFreshState) {
  const sbc_frame first{false, SBC_FREQ_48K, SBC_MODE_JOINT_STEREO, SBC_BAM_LOUDNESS, 16, 8, 40};
  const sbc_frame second{false, SBC_FREQ_48K, SBC_MODE_MONO, SBC_BAM_SNR, 8, 4, 12};
  const Samples x = tones({1000.0, 3000.0}, 48000u, 128);
  Bytes a(sbc_get_frame_size(&first));
  Bytes b(sbc_get_frame_size(&second));
  ASSERT_EQ(sbc_encode(&enc, x.data(), 2, x.data() + 1, 2, &first, a.data(), static_cast<unsigned>(a.size())), 0);
  // Both decoders below get these same bytes, so whatever the encoder keeps from the first frame
  // cannot make their outputs differ.
  ASSERT_EQ(sbc_encode(&enc, x.data(), 1, nullptr, 2, &second, b.data(), static_cast<unsigned>(b.size())), 0);
  Samples out_a(256);
  Samples out_b(32, kUntouched);
  // Fills the decoder with history of a stereo, 8-subband frame before the shape changes.
  ASSERT_EQ(sbc_decode(&dec, a.data(), static_cast<unsigned>(a.size()), &first, out_a.data(), 2, out_a.data() + 1, 2), 0);
  ASSERT_EQ(sbc_decode(&dec, b.data(), static_cast<unsigned>(b.size()), &second, out_b.data(), 1, nullptr, 2), 0);
  sbc_t fresh;
  ASSERT_EQ(sbc_reset(&fresh), 0);
  Samples ref(32, kUntouched);
  ASSERT_EQ(sbc_decode(&fresh, b.data(), static_cast<unsigned>(b.size()), &second, ref.data(), 1, nullptr, 2), 0);
  sbc_release(&fresh);
  // Equality is exact: any filter history surviving the change of shape would show in the samples.
  EXPECT_EQ(out_b, ref);
}

TEST(SbcFrameBitrate, IsFrameBitsTimesFramesPerSecond) {
  const sbc_frame msbc{true, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 15, 8, 26};
  // 57 * 8 * 16000 / 120 is exactly 60800; cutting the frame rate to 133 first would give 60648,
  // so the division has to come last.
  EXPECT_EQ(sbc_get_frame_bitrate(&msbc), 60800u);  // 57 bytes, 133 1/3 frames a second
  const sbc_frame hq{false, SBC_FREQ_44K1, SBC_MODE_JOINT_STEREO, SBC_BAM_LOUDNESS, 16, 8, 53};
  // The exact value is 327993.75, which tells truncation from rounding to nearest.
  EXPECT_EQ(sbc_get_frame_bitrate(&hq), 327993u);  // 119 bytes x 8 x 44100 / 128, rounded down
  sbc_frame bad = hq;
  bad.nblocks = 5;
  EXPECT_EQ(sbc_get_frame_bitrate(&bad), 0u);
  EXPECT_EQ(sbc_get_frame_bitrate(nullptr), 0u);
}

TEST_F(SbcCodec, EncodeRefusesBadParametersAShortOutputAndANullState) {
  const sbc_frame f{false, SBC_FREQ_48K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 16, 8, 35};
  const Samples x(128, 100);
  Bytes out(sbc_get_frame_size(&f) + 1, 0xEE);
  const unsigned size = sbc_get_frame_size(&f);
  // The frame needs 4 + 4 + 16 * 35 / 8 = 78 bytes, so 77 is the largest size that must fail.
  EXPECT_EQ(sbc_encode(&enc, x.data(), 1, nullptr, 2, &f, out.data(), size - 1), -1);
  EXPECT_EQ(sbc_encode(nullptr, x.data(), 1, nullptr, 2, &f, out.data(), size), -1);
  sbc_frame bad = f;
  bad.nblocks = 5;
  EXPECT_EQ(sbc_encode(&enc, x.data(), 1, nullptr, 2, &bad, out.data(), size), -1);
  // Checked after all three refusals and before the first successful call, so it shows that none
  // of them wrote a byte.
  EXPECT_EQ(out, Bytes(size + 1, 0xEE));
  // A change of parameters between frames starts the encoder afresh.
  ASSERT_EQ(sbc_encode(&enc, x.data(), 1, nullptr, 2, &f, out.data(), size), 0);
  sbc_frame lower = f;
  lower.bitpool = 20;
  lower.bam = SBC_BAM_SNR;
  // The lower bit pool shrinks the frame from 78 to 4 + 4 + 16 * 20 / 8 = 48 bytes.
  Bytes small(sbc_get_frame_size(&lower));
  ASSERT_EQ(sbc_encode(&enc, x.data(), 1, nullptr, 2, &lower, small.data(), static_cast<unsigned>(small.size())), 0);
  sbc_frame probed{};
  // Reads the parameters back from the bytes written, which shows that the encoder did not go on
  // with those of the frame before.
  ASSERT_EQ(sbc_probe(small.data(), &probed), 0);
  EXPECT_EQ(probed.bitpool, 20);
  EXPECT_EQ(probed.bam, SBC_BAM_SNR);
  EXPECT_EQ(sbc_reset(nullptr), -1);
  // Nothing is returned to check; the test passes if the call comes back.
  sbc_release(nullptr);
}

}  // namespace
