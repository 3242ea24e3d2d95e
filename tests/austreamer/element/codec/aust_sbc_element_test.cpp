// The SBC and mSBC decoder and encoder as the BR/EDR images' factories make
// them: the stream-format and property checks of READY, mSBC and A2DP frames
// of the sizes their records give, tones round-tripping within their SNR,
// lost, short, mis-sized and foreign frames replaced by substitutes of the
// stream's shape, codec states given back at READY, and blocks the encoder
// refuses.
#include <algorithm>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "aust_codec_element.h"
#include "aust_mcps.h"
#include "aust_sbc_enc_element.h"
#include "codec_line.h"
#include "sbc_adapter.h"

namespace {

using zv_test::Bytes;
using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::Floats;
using zv_test::StreamerTest;
using zv_test::has_line;

using Lines = std::vector<std::string>;
using Props = std::initializer_list<std::pair<std::string, std::string>>;

// The fields are sample rate, channels, samples per channel in a block, and bit depth, all as
// text. A nullptr field reaches the element as 0, as the rows without channels or depth show
// below.
const zv_test::Chain::Format kWideBand{"16000", "1", "120", "16"};
const zv_test::Chain::Format kA2dp{"44100", "2", "128", "16"};
// An initializer_list only points at its array. These two arrays live as long as the program, so
// copies may sit in a case table; a list written out as a constructor argument is gone once that
// full expression ends. Blocks times subbands gives the block length: 15 * 8 = 120 here, 16 * 8 =
// 128 for kJoint.
const Props kMsbc = {{"msbc", "1"}, {"mode", "mono"}, {"blocks", "15"}, {"subbands", "8"}, {"bitpool", "26"}};
const Props kJoint = {{"mode", "joint"}, {"blocks", "16"}, {"subbands", "8"}, {"bitpool", "53"}};

class SbcElementTest : public StreamerTest {};

struct ReadyCase {
  const char* what;
  const char* type;
  zv_test::Chain::Format format;
  Props props;
  const char* line;  // nullptr: accepted
};

TEST_F(SbcElementTest, ReadyChecksTheFormatAndTheFrameConfiguration) {
  // The two refused mSBC rows change one value of the accepted setup, the block length or the
  // bitpool. For blocks 5, a length of 40 is what 5 blocks of 8 subbands give, so the block count
  // itself is refused. Stereo is a valid mode that fails here against one channel, and Mono fails
  // because mode names are matched by case.
  const ReadyCase cases[] = {
      {"msbc encoder", "sbcenc", kWideBand, kMsbc, nullptr},
      {"msbc decoder", "sbcdec", kWideBand, {{"msbc", "1"}}, nullptr},
      {"a2dp encoder", "sbcenc", kA2dp, kJoint, nullptr},
      {"msbc 240 samples", "sbcenc", {"16000", "1", "240", "16"}, kMsbc,
       "SbcEncElement mSBC frame length should be 120 samples"},
      {"msbc bitpool 30", "sbcenc", kWideBand,
       {{"msbc", "1"}, {"mode", "mono"}, {"blocks", "15"}, {"subbands", "8"}, {"bitpool", "30"}},
       "SbcEncElement mSBC only support 16KHz, MONO, LOUDNESS, 15 blocks, 8 subbands, 26 bitpool"},
      {"blocks 5", "sbcenc", {"48000", "1", "40", "16"}, {{"blocks", "5"}}, "SbcEncElement frame configuration is wrong"},
      {"alloc 2", "sbcenc", {"48000", "1", "128", "16"}, {{"alloc-method", "2"}},
       "SbcEncElement frame configuration is wrong"},
      {"stereo of one channel", "sbcenc", {"48000", "1", "128", "16"}, {{"mode", "stereo"}},
       "SbcEncElement channel mode stereo needs 2 channels"},
      {"22.05 kHz", "sbcdec", {"22050", "2", "128", "16"}, {},
       "SbcDecElement only support 16000, 32000, 44100 or 48000 sample rate"},
      {"22.05 kHz", "sbcenc", {"22050", "2", "128", "16"}, {},
       "SbcEncElement only support 16000, 32000, 44100 or 48000 sample rate"},
      {"no channels", "sbcdec", {"48000", nullptr, "128", "16"}, {}, "SbcDecElement unsupported channels 0"},
      {"three channels", "sbcenc", {"48000", "3", "128", "16"}, {}, "SbcEncElement unsupported channels 3"},
      {"no depth", "sbcdec", {"48000", "2", "128", nullptr}, {},
       "SbcDecElement unsupported sample bit depth 0, only support 16"},
      {"24 bits", "sbcenc", {"48000", "2", "128", "24"}, {},
       "SbcEncElement unsupported sample bit depth 24, only support 16"},
      {"mode Mono", "sbcdec", kA2dp, {{"mode", "Mono"}}, "SbcDecElement unsupported channel mode: Mono"},
      {"mode quad", "sbcenc", kA2dp, {{"mode", "quad"}}, "SbcEncElement unsupported channel mode: quad"},
  };
  run_audio([this, &cases] {
    for (const ReadyCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + c.type);
      FactoryLine l(c.type, c.props, c.format);
      // Building the line may log as well; clearing here leaves only what the state change writes.
      board.itm().clear();
      if (c.line == nullptr) {
        // Accepted rows go on to PLAY, so the codec state made on the way has to succeed too.
        // Refused rows need no more than the first step, where the checks are.
        EXPECT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      } else {
        EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
        EXPECT_TRUE(has_line(log(), c.line)) << ::testing::PrintToString(log());
      }
    }
    // The same format and empty properties start a decoder in the A2DP round trip below, so the
    // refusal here comes from the pads alone.
    FactoryLine l("sbcdec", {}, kA2dp, /*without_src=*/false, /*without_sink=*/true);
    board.itm().clear();
    EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
    EXPECT_TRUE(has_line(log(), "SbcDecElement should have only one sink pad"));
    EXPECT_STREQ(aust_mcps_get_module_name(MCPS_SBC_DEC), "SBC_DEC");
  });
}

TEST_F(SbcElementTest, TheEncoderLogsItsSetupWithTheFramesSizeAndBitRate) {
  run_audio([this] {
    FactoryLine l("sbcenc", kMsbc, kWideBand);
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    // A mono frame has 4 header bytes, 4 bytes of scale factors (4 bits for each of 8 subbands)
    // and 15 * 26 = 390 bits of samples, rounded up to 49 bytes: 57 in all.
    EXPECT_TRUE(has_line(log(), "SbcEncElement: setup - sample_rate=16000, channels=1, frame_len=120, encoded_size=57"));
    // The rate follows from the frame size: 57 * 8 = 456 bits for 120 samples, at 16000 samples a
    // second, is 456 * 16000 / 120 = 60800.
    EXPECT_TRUE(has_line(log(), "msbc=1, channel_mode=0, alloc_method=0, blocks=15, subbands=8, bitpool=26, "
                                "bitrate=60800"));
  });
}

// Encodes tone frames with the encoder element and feeds each frame to the
// decoder element.
struct RoundTrip {
  RoundTrip(Props enc_props, Props dec_props, zv_test::Chain::Format format)
      : enc("sbcenc", enc_props, format), dec("sbcdec", dec_props, format) {
    // A constructor can't use the ASSERT macros, which return from the function, so a failed start
    // is reported here but doesn't stop the caller. The two lines aren't linked: the tests carry
    // each frame across by hand.
    EXPECT_EQ(enc.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    EXPECT_EQ(dec.chain->set(STATE_PLAY), CHANGE_SUCCESS);
  }
  FactoryLine enc;
  FactoryLine dec;
};

// Interleaved frames of one tone per channel.
Floats stereo_tones(double left_hz, double right_hz, double rate, size_t n, size_t from) {
  // Both channels start at the same sample, and a from of f * n carries on where block f - 1
  // ended, without a jump in phase.
  const Floats l = zv_test::sine(left_hz, rate, 9000.0, n, from);
  const Floats r = zv_test::sine(right_hz, rate, 9000.0, n, from);
  Floats x(2 * n);
  for (size_t i = 0; i < n; i++) {
    x[2 * i] = l[i];
    x[2 * i + 1] = r[i];
  }
  return x;
}

// Takes one channel out of interleaved pairs; c is 0 or 1 and the stride is fixed at 2, so mono
// data doesn't belong here. From {l0, r0, l1, r1}, c = 1 gives {r0, r1}.
Floats channel(const Floats& x, size_t c) {
  Floats y(x.size() / 2);
  for (size_t i = 0; i < y.size(); i++) {
    y[i] = x[2 * i + c];
  }
  return y;
}

TEST_F(SbcElementTest, MsbcFramesOf57BytesCarryAToneThroughDecoderAndEncoder) {
  run_audio([] {
    RoundTrip t(kMsbc, {{"msbc", "1"}}, kWideBand);
    std::vector<Floats> in;
    for (size_t f = 0; f < 40; f++) {
      // The offset keeps the tone continuous over the blocks. Restarting it at 0 would put a step
      // at block borders where the tone doesn't end on a whole period, and the codec would be
      // measured on that instead.
      in.push_back(zv_test::sine(800.0, 16000.0, 9000.0, 120, f * 120));
      t.enc.feed->push(in.back());
      ASSERT_EQ(t.enc.sink->caught.size(), f + 1);
      const Bytes& frame = t.enc.sink->caught.back().bytes;
      ASSERT_EQ(frame.size(), 57u);
      EXPECT_EQ(frame[0], 0xAD);
      zv_test::push_bytes(t.dec.feed, frame);
      // The decoder puts out floats: 120 samples * 4 bytes.
      ASSERT_EQ(t.dec.sink->caught.back().bytes.size(), 480u);
    }
    std::vector<Floats> out;
    for (const auto& c : t.dec.sink->caught) {
      out.push_back(c.floats());
    }
    // The codec pair delays the signal, so the SNR is taken at the best lag from 0 to 199.
    // Starting at sample 600 leaves out the first 5 blocks, where the filters are still filling.
    // Of the 4800 samples, at least 4001 are compared at any of these lags.
    EXPECT_GE(zv_test::best_snr_db(zv_test::concat(in), zv_test::concat(out), 200, 600), 25.0);
  });
}

TEST_F(SbcElementTest, A2dpJointStereoFramesDecodeTo128SamplesPerChannel) {
  run_audio([] {
    RoundTrip t(kJoint, {}, kA2dp);
    std::vector<Floats> in;
    for (size_t f = 0; f < 40; f++) {
      in.push_back(stereo_tones(1000.0, 3000.0, 44100.0, 128, f * 128));
      t.enc.feed->push(in.back());
      const Bytes& frame = t.enc.sink->caught.back().bytes;
      // Joint stereo: 4 header bytes, 8 bytes of scale factors for 2 * 8 subbands, then 8 join
      // bits and 16 * 53 = 848 sample bits, which make 107 bytes; 119 in all. The decoder turns
      // them into 128 * 2 floats, 1024 bytes.
      ASSERT_EQ(frame.size(), 119u);
      zv_test::push_bytes(t.dec.feed, frame);
      ASSERT_EQ(t.dec.sink->caught.back().bytes.size(), 1024u);
    }
    std::vector<Floats> out;
    for (const auto& c : t.dec.sink->caught) {
      out.push_back(c.floats());
    }
    const Floats x = zv_test::concat(in);
    const Floats y = zv_test::concat(out);
    for (size_t c = 0; c < 2; c++) {
      SCOPED_TRACE(c);
      // Each channel is measured against its own tone, 1000 Hz left and 3000 Hz right, so swapped
      // or mixed channels would miss the limit although the frame sizes still match.
      EXPECT_GE(zv_test::best_snr_db(channel(x, c), channel(y, c), 300, 600), 30.0);
    }
  });
}

TEST_F(SbcElementTest, LostAndBadFramesBecomeSubstitutesOfTheStreamsShape) {
  run_audio([] {
    RoundTrip t(kMsbc, {{"msbc", "1"}}, kWideBand);
    t.enc.feed->push(zv_test::sine(800.0, 16000.0, 9000.0, 120));
    const Bytes good = t.enc.sink->caught.back().bytes;
    Bytes corrupt = good;
    corrupt[3] ^= 0xFF;  // the header's check byte
    Bytes longer = good;
    longer.push_back(0);
    // In order: a frame cut off after its sync byte, the right size without a sync byte, a wrong
    // check byte, one byte too many, one too few, and a header that opens with 0x9C, the sync byte
    // of plain SBC, in an mSBC stream.
    const Bytes cases[] = {Bytes{0xAD, 0x00}, Bytes(57, 0x00), corrupt, longer,
                           Bytes(good.begin(), good.end() - 1), Bytes{0x9C, 0xBD, 53}};
    for (const Bytes& b : cases) {
      SCOPED_TRACE(b.size());
      const size_t before = t.dec.sink->caught.size();
      CountingBuffer in;
      // A bad frame isn't an error to the caller: the result is 0 and one block still goes
      // downstream, so the stream keeps its timing.
      EXPECT_EQ(zv_test::process_bytes(t.dec.e, &in, b), 0u);
      ASSERT_EQ(t.dec.sink->caught.size(), before + 1);
      // No good frame has reached this decoder yet, so silence is pinned for a decoder without
      // history; what a substitute sounds like after a good frame isn't checked here.
      EXPECT_EQ(t.dec.sink->caught.back().floats(), Floats(120, 0.0f));
      EXPECT_EQ(in.releases, 1);
    }
    // Nothing was ever required from this buffer, which is how a lost frame looks to the decoder.
    // It is answered with a full block of 120 floats too.
    CountingBuffer empty;
    EXPECT_EQ(zv_test::process_bytes(t.dec.e, &empty, {}), 0u);
    EXPECT_EQ(t.dec.sink->caught.back().bytes.size(), 480u);
    // The good frame still decodes after them.
    zv_test::push_bytes(t.dec.feed, good);
    EXPECT_NE(t.dec.sink->caught.back().floats(), Floats(120, 0.0f));
  });
}

TEST_F(SbcElementTest, FramesOfOtherChannelCountsFitTheStream) {
  run_audio([] {
    // A mono frame in a two-channel stream plays on both channels.
    FactoryLine mono_enc("sbcenc", {{"blocks", "16"}, {"subbands", "8"}}, {"48000", "1", "128", "16"});
    FactoryLine stereo_dec("sbcdec", {{"mode", "stereo"}}, {"48000", "2", "128", "16"});
    ASSERT_EQ(mono_enc.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(stereo_dec.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    mono_enc.feed->push(zv_test::sine(1000.0, 48000.0, 9000.0, 128));
    const Bytes mono = mono_enc.sink->caught.back().bytes;
    zv_test::push_bytes(stereo_dec.feed, mono);
    const Floats both = stereo_dec.sink->caught.back().floats();
    ASSERT_EQ(both.size(), 256u);
    EXPECT_EQ(channel(both, 0), channel(both, 1));
    // Equal channels alone would also hold for a silent substitute; this shows that the mono frame
    // was really decoded.
    EXPECT_NE(channel(both, 0), Floats(128, 0.0f));
    // A stereo frame in a one-channel stream would not fit: a mono
    // substitute takes its place, whatever mode is configured.
    FactoryLine stereo_enc("sbcenc", {{"mode", "stereo"}}, {"48000", "2", "128", "16"});
    // The decoder starts with mode stereo on one channel, a pairing the encoder refuses at READY.
    // The frame would decode to 256 samples where the stream's block has 128.
    FactoryLine mono_dec("sbcdec", {{"mode", "stereo"}}, {"48000", "1", "128", "16"});
    ASSERT_EQ(stereo_enc.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(mono_dec.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    stereo_enc.feed->push(stereo_tones(1000.0, 2000.0, 48000.0, 128, 0));
    zv_test::push_bytes(mono_dec.feed, stereo_enc.sink->caught.back().bytes);
    EXPECT_EQ(mono_dec.sink->caught.back().floats(), Floats(128, 0.0f));
  });
}

TEST_F(SbcElementTest, CodecStatesComeAtPauseAndGoBackAtReady) {
  run_audio([] {
    aust_set_log_lvl_mask(0);  // a captured line takes C heap of its own
    for (const char* type : {"sbcdec", "sbcenc"}) {
      SCOPED_TRACE(type);
      FactoryLine l(type, kMsbc, kWideBand);
      ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
      // The baseline is taken at READY, with the element already set up, so the rounds measure
      // only what PAUSE adds. Any loss on the way back would show in the first round, and
      // repeating covers reuse.
      const auto before = zv_test::heap_counts();
      for (int round = 0; round < 3; round++) {
        ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
        // At least the sbc_t must have come from the scheduler heap; the inequality leaves room
        // for the allocator's overhead and other blocks.
        EXPECT_LE(zv_test::heap_counts().scheduler_free + sizeof(sbc_t), before.scheduler_free);
        ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
        EXPECT_EQ(zv_test::heap_counts(), before);  // the library's heap part too
      }
    }
  });
}

TEST_F(SbcElementTest, TheEncoderDropsBlocksOfAnotherSizeOrWithoutItsOutput) {
  run_audio([this] {
    FactoryLine l("sbcenc", kMsbc, kWideBand);
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    board.itm().clear();
    CountingBuffer early;
    // The codec state comes only at PAUSE. The block has the right size, 120 * 4 = 480 bytes, so
    // it passes the size check and fails in the encode call itself.
    EXPECT_EQ(zv_test::process_bytes(l.e, &early, Bytes(480, 0)), SBCENC_ERR_ENCODE);
    EXPECT_EQ(log(), Lines({"SbcEncElement sbc_encode failed, error -1"}));
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    board.itm().clear();
    CountingBuffer short_in;
    EXPECT_EQ(zv_test::process_bytes(l.e, &short_in, Bytes(119 * 4, 0)), SBCENC_ERR_SIZE);
    EXPECT_EQ(log(), Lines({"SbcEncElement in samples 119 not meet the expected 120"}));
    EXPECT_EQ(short_in.releases, 1);
    EXPECT_TRUE(l.sink->caught.empty());
    // The catcher now keeps what it gets, so the next block leaves the encoder's output buffer in
    // use. The block after that can't get its 57 bytes and is dropped, with its input still
    // released once.
    l.sink->release = false;
    l.feed->push(Floats(120, 0.0f));
    board.itm().clear();
    CountingBuffer in;
    EXPECT_EQ(zv_test::process_bytes(l.e, &in, Bytes(480, 0)), CODEC_ERR_BUFFER);
    EXPECT_EQ(log(), Lines({"[DTCM] Error: require used buffer", "SbcEncElement memory require 57 fail"}));
    EXPECT_EQ(in.releases, 1);
    FactoryLine::J().release(l.e->getBuffer());
  });
}

TEST_F(SbcElementTest, TheDecoderWithoutItsOutputDropsTheFrame) {
  run_audio([this] {
    FactoryLine l("sbcdec", {{"msbc", "1"}}, kWideBand);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.sink->release = false;
    // Two bytes that are no frame are enough: the substitute takes the whole 480-byte output
    // buffer, and the catcher holds on to it. The next call then fails for want of memory instead
    // of giving another substitute.
    zv_test::push_bytes(l.feed, Bytes{1, 2});
    board.itm().clear();
    CountingBuffer in;
    EXPECT_EQ(zv_test::process_bytes(l.e, &in, Bytes{1, 2}), CODEC_ERR_BUFFER);
    EXPECT_EQ(log(), Lines({"[DTCM] Error: require used buffer", "SbcDecElement memory require 480 fail"}));
    EXPECT_EQ(in.releases, 1);
    FactoryLine::J().release(l.e->getBuffer());
  });
}

}  // namespace
