// The LC3 calls with a high-resolution switch over the packaged library: the
// same answers as the plain calls where the library codes the frame, frame
// blocks of several channels, and the clear refusal of high resolution and
// of the durations the library does not code.
#include "lc3_adapter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const int kRates[] = {8000, 16000, 24000, 32000, 48000};

TEST(Lc3Adapter, CodableFramesGetThePlainCallsAnswers) {
  for (int dt : {7500, 10000}) {
    for (int sr : kRates) {
      SCOPED_TRACE(std::to_string(dt) + " us at " + std::to_string(sr));
      EXPECT_EQ(lc3_hr_frame_samples(false, dt, sr), lc3_frame_samples(dt, sr));
      EXPECT_EQ(lc3_hr_delay_samples(false, dt, sr), lc3_delay_samples(dt, sr));
      EXPECT_EQ(lc3_hr_encoder_size(false, dt, sr), lc3_encoder_size(dt, sr));
      EXPECT_EQ(lc3_hr_decoder_size(false, dt, sr), lc3_decoder_size(dt, sr));
      EXPECT_EQ(lc3_hr_frame_block_bytes(false, dt, sr, 1, 64000), lc3_frame_bytes(dt, 64000));
      EXPECT_EQ(lc3_hr_resolve_bitrate(false, dt, sr, 60), lc3_resolve_bitrate(dt, 60));
      std::vector<unsigned char> mem(lc3_hr_decoder_size(false, dt, sr));
      EXPECT_NE(lc3_hr_setup_decoder(false, dt, sr, 0, mem.data()), nullptr);
      std::vector<unsigned char> emem(lc3_hr_encoder_size(false, dt, sr));
      EXPECT_NE(lc3_hr_setup_encoder(false, dt, sr, 0, emem.data()), nullptr);
    }
  }
  // 16 kHz, 10 ms at 32 kbit/s: 40 bytes, which resolve back to 32 kbit/s.
  EXPECT_EQ(lc3_hr_frame_samples(false, 10000, 16000), 160);
  EXPECT_EQ(lc3_hr_frame_block_bytes(false, 10000, 16000, 1, 32000), 40);
  EXPECT_EQ(lc3_hr_resolve_bitrate(false, 10000, 16000, 40), 32000);
}

TEST(Lc3Adapter, AFrameBlockHoldsOneFrameOfItsShareForEachChannel) {
  EXPECT_EQ(lc3_hr_frame_block_bytes(false, 10000, 48000, 2, 192000), 2 * lc3_frame_bytes(10000, 96000));
  EXPECT_EQ(lc3_hr_frame_block_bytes(false, 10000, 48000, 2, 192000), 240);
  // An odd rate's share is rounded down.
  EXPECT_EQ(lc3_hr_frame_block_bytes(false, 7500, 16000, 2, 64001), 2 * lc3_frame_bytes(7500, 32000));
  EXPECT_EQ(lc3_hr_frame_block_bytes(false, 10000, 16000, 0, 32000), -1);
  EXPECT_EQ(lc3_hr_frame_block_bytes(false, 10000, 16000, 1, -1), -1);
}

TEST(Lc3Adapter, HighResolutionAndUncodedDurationsAndRatesAreRefused) {
  struct Case {
    bool hr;
    int dt;
    int sr;
  };
  const Case cases[] = {
      {true, 10000, 48000}, {true, 7500, 16000},  // high resolution
      {false, 2500, 48000}, {false, 5000, 16000},  // LC3 durations the library does not code
      {false, 10000, 44100}, {false, 10000, 0},    // no LC3 rate
  };
  unsigned char mem[16384];
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hr) + " " + std::to_string(c.dt) + " us at " + std::to_string(c.sr));
    EXPECT_EQ(lc3_hr_frame_samples(c.hr, c.dt, c.sr), -1);
    EXPECT_EQ(lc3_hr_frame_block_bytes(c.hr, c.dt, c.sr, 1, 32000), -1);
    EXPECT_EQ(lc3_hr_resolve_bitrate(c.hr, c.dt, c.sr, 40), -1);
    EXPECT_EQ(lc3_hr_delay_samples(c.hr, c.dt, c.sr), -1);
    EXPECT_EQ(lc3_hr_encoder_size(c.hr, c.dt, c.sr), 0u);
    EXPECT_EQ(lc3_hr_decoder_size(c.hr, c.dt, c.sr), 0u);
    EXPECT_EQ(lc3_hr_setup_encoder(c.hr, c.dt, c.sr, c.sr, mem), nullptr);
    EXPECT_EQ(lc3_hr_setup_decoder(c.hr, c.dt, c.sr, c.sr, mem), nullptr);
  }
  EXPECT_EQ(lc3_hr_setup_decoder(false, 10000, 16000, 0, nullptr), nullptr);
  EXPECT_EQ(lc3_hr_setup_encoder(false, 10000, 16000, 0, nullptr), nullptr);
  // A decoder's output rate below its stream's is the library's refusal.
  EXPECT_EQ(lc3_hr_setup_decoder(false, 10000, 48000, 16000, mem), nullptr);
}

}  // namespace
