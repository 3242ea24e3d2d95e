// The CVSD decoder and encoder as the BR/EDR images' factories make them:
// a 60-byte SCO payload to 480 samples and back, a tone through both, the
// codec's own output byte for byte, a missing packet played again or as
// silence with the codec state untouched, states from DTCM per PAUSE, and
// inputs the encoder refuses.
#include <algorithm>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "aust_codec_element.h"
#include "aust_mcps.h"
#include "codec_line.h"
#include "cvsd.h"

namespace {

using zv_test::Bytes;
using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::Floats;
using zv_test::StreamerTest;

using Lines = std::vector<std::string>;

// In order: sample rate, channels, samples per frame and bit depth. 480 samples at 64000 Hz are
// 7.5 ms, and at one bit per sample they make a 60-byte payload.
const zv_test::Chain::Format kSco{"64000", "1", "480", "16"};

// The codec run directly, as a reference.
struct CvsdReference {
  CvsdReference() {
    cvsd_encoder_init(&enc);
    cvsd_decoder_init(&dec);
  }
  // Eight samples become one byte, so the input length should be a multiple of 8, and its values
  // must fit 16 bits because they are converted without clamping. The encoder state carries over
  // between calls, so frames must come in the order the element saw them.
  Bytes encode(const Floats& x) {
    std::vector<int16_t> pcm(x.begin(), x.end());
    Bytes out(x.size() / 8);
    cvsd_encode(&enc, pcm.data(), out.data(), static_cast<uint32_t>(x.size()));
    return out;
  }
  // The length passed to the codec counts samples, not bytes: 60 bytes give 480. Like encoding,
  // this advances a state that the next call continues from.
  Floats decode(const Bytes& in) {
    std::vector<int16_t> pcm(in.size() * 8);
    cvsd_decode(&dec, pcm.data(), in.data(), static_cast<uint32_t>(pcm.size()));
    return Floats(pcm.begin(), pcm.end());
  }
  T_CVSD_MAIN_STRUCT enc;
  T_CVSD_MAIN_STRUCT dec;
};

class CvsdElementTest : public StreamerTest {};

TEST_F(CvsdElementTest, AScoPayloadDecodesTo480SamplesAsTheCodecGivesThem) {
  run_audio([] {
    FactoryLine enc("cvsdenc", {}, kSco);
    FactoryLine dec("cvsddec", {}, kSco);
    ASSERT_EQ(enc.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(dec.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    CvsdReference ref;
    std::vector<Floats> in;
    std::vector<Floats> out;
    for (size_t f = 0; f < 20; f++) {
      // The start offset f * 480 continues the tone across frames, so there is no jump in phase
      // for the codec to follow.
      in.push_back(zv_test::sine(300.0, 64000.0, 8000.0, 480, f * 480));
      enc.feed->push(in.back());
      ASSERT_EQ(enc.sink->caught.size(), f + 1);
      const Bytes& coded = enc.sink->caught.back().bytes;
      ASSERT_EQ(coded.size(), 60u);
      // The reference encoder has seen the same frames so far, so this comparison covers the
      // element's carried state as well as the current frame.
      EXPECT_EQ(coded, ref.encode(in.back()));
      zv_test::push_bytes(dec.feed, coded);
      ASSERT_EQ(dec.sink->caught.size(), f + 1);
      out.push_back(dec.sink->caught.back().floats());
      // The decoder hands on floats: 480 samples of 4 bytes are 1920 bytes.
      ASSERT_EQ(dec.sink->caught.back().bytes.size(), 1920u);
      EXPECT_EQ(out.back(), ref.decode(coded));
    }
    // Wide-band at 64 kHz, after the step has adapted.
    EXPECT_GE(zv_test::snr_db(zv_test::concat(in), zv_test::concat(out), 0, 1600), 20.0);
    // Twenty frames went in, so twenty releases mean that no input buffer was kept or released
    // twice over the run.
    EXPECT_EQ(enc.feed->counting()->releases, 20);
    EXPECT_EQ(dec.feed->counting()->releases, 20);
    EXPECT_STREQ(aust_mcps_get_module_name(MCPS_CVSD_DEC), "CVSD_DEC");
    EXPECT_STREQ(aust_mcps_get_module_name(MCPS_CVSD_ENC), "CVSD_ENC");
  });
}

TEST_F(CvsdElementTest, AMissingPacketPlaysTheLastFrameAgainWithTheCodecUntouched) {
  run_audio([] {
    FactoryLine dec("cvsddec", {}, kSco);
    ASSERT_EQ(dec.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    CvsdReference ref;
    const Bytes first = ref.encode(zv_test::sine(500.0, 64000.0, 6000.0, 480));
    // The second packet starts at sample 480 and comes from the same encoder, so it is a true
    // continuation of the first.
    const Bytes second = ref.encode(zv_test::sine(500.0, 64000.0, 6000.0, 480, 480));
    zv_test::push_bytes(dec.feed, first);
    const Floats played = dec.sink->caught.back().floats();
    // Zero at both ends counts as missing, whatever lies between.
    Bytes hole(60, 0x00);
    // With the middle byte set, a check that looked for an entirely zero payload would decode this
    // packet instead of replacing it.
    hole[30] = 0x5A;
    zv_test::push_bytes(dec.feed, hole);
    zv_test::push_bytes(dec.feed, Bytes(60, 0x00));
    ASSERT_EQ(dec.sink->caught.size(), 3u);
    EXPECT_EQ(dec.sink->caught[1].floats(), played);
    EXPECT_EQ(dec.sink->caught[2].floats(), played);
    // The next packet continues from the state the first one left.
    zv_test::push_bytes(dec.feed, second);
    (void)ref.decode(first);
    // The reference decoder has seen the first packet and not the two missing ones. The results
    // match only if the element left its decoder state alone while it repeated the old frame.
    EXPECT_EQ(dec.sink->caught.back().floats(), ref.decode(second));
  });
}

TEST_F(CvsdElementTest, AMissingPacketWithNothingOfItsSizeDecodedIsSilence) {
  run_audio([] {
    FactoryLine dec("cvsddec", {}, kSco);
    ASSERT_EQ(dec.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    zv_test::push_bytes(dec.feed, Bytes(60, 0x00));  // before any frame
    // The non-zero ends make this a real packet, so a decoded frame of 480 samples is now
    // available for repeating.
    zv_test::push_bytes(dec.feed, Bytes(60, 0x55));
    zv_test::push_bytes(dec.feed, Bytes(30, 0x00));  // another size
    ASSERT_EQ(dec.sink->caught.size(), 3u);
    EXPECT_EQ(dec.sink->caught[0].floats(), Floats(480, 0.0f));
    // 30 bytes stand for 240 samples, while the last decoded frame has 480. The element plays
    // silence of the right length rather than a part of that frame.
    EXPECT_EQ(dec.sink->caught[2].floats(), Floats(240, 0.0f));
  });
}

TEST_F(CvsdElementTest, EachPauseStartsFromAZeroedStateAndReadyFreesIt) {
  run_audio([] {
    for (const char* type : {"cvsddec", "cvsdenc"}) {
      SCOPED_TRACE(type);
      FactoryLine l(type, {}, kSco);
      ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
      // This baseline is taken before the first PLAY, when neither the codec state nor the block
      // of the output buffer has been allocated.
      const size_t ready = xPortGetFreeHeapSize();
      const bool dec = std::string(type) == "cvsddec";
      const Bytes bits(60, 0x0F);
      const Floats pcm = zv_test::sine(700.0, 64000.0, 9000.0, 480);
      std::vector<zv_test::Bytes> outs;
      std::vector<size_t> after_ready;
      for (int round = 0; round < 2; round++) {
        ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
        for (int f = 0; f < 3; f++) {
          if (dec) {
            zv_test::push_bytes(l.feed, bits);
          } else {
            l.feed->push(pcm);
          }
        }
        // The third frame of the round is kept because it depends on the state built by the two
        // before it. Anything left from an earlier round would show up here.
        outs.push_back(l.sink->caught.back().bytes);
        ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
        // The own buffer keeps its block; the state goes back each time.
        after_ready.push_back(xPortGetFreeHeapSize());
      }
      // Equal counts after both rounds mean the state was freed each time; a leak would make the
      // second count smaller.
      EXPECT_EQ(after_ready[0], after_ready[1]);
      // The output buffer still holds the block it took for its first frame, so the free heap
      // stays below the baseline.
      EXPECT_LT(after_ready[0], ready);
      EXPECT_EQ(outs[0], outs[1]);  // the same frames from a fresh state
    }
  });
}

TEST_F(CvsdElementTest, TheEncoderRefusesInputsOfNoWholeGroupOfEight) {
  run_audio([this] {
    FactoryLine enc("cvsdenc", {}, kSco);
    ASSERT_EQ(enc.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    // Zero is divisible by 8 but is refused like the others. 479 is one sample short of a full
    // frame.
    for (size_t samples : {size_t{0}, size_t{7}, size_t{479}}) {
      SCOPED_TRACE(samples);
      board.itm().clear();
      CountingBuffer in;
      // The encoder takes floats, hence four bytes per sample: 479 samples are 1916 bytes.
      EXPECT_EQ(zv_test::process_bytes(enc.e, &in, Bytes(samples * 4, 0)), CODEC_ERR_ELEMENT);
      EXPECT_EQ(log(), Lines({"CvsdEncElement in samples " + std::to_string(samples) + " not a multiple of 8"}));
      EXPECT_EQ(in.releases, 1);
    }
    EXPECT_TRUE(enc.sink->caught.empty());
    // Eight samples are the smallest group accepted and give one byte. 40000 exceeds the 16-bit
    // maximum of 32767; wrapped instead of clamped it would become -25536, with the wrong sign.
    enc.feed->push(Floats(8, 40000.0f));  // saturated on conversion
    ASSERT_EQ(enc.sink->caught.size(), 1u);
    EXPECT_EQ(enc.sink->caught[0].bytes, Bytes{0x00});
  });
}

TEST_F(CvsdElementTest, WithoutItsOutputOrStateAFrameIsDroppedAndItsInputReleased) {
  run_audio([this] {
    FactoryLine dec("cvsddec", {}, kSco);
    // The chain stops at READY, where the decoder has no state yet, so a packet arriving this
    // early has to be refused.
    ASSERT_EQ(dec.chain->set(STATE_READY), CHANGE_SUCCESS);
    board.itm().clear();
    CountingBuffer early;
    EXPECT_EQ(zv_test::process_bytes(dec.e, &early, Bytes(60, 0x33)), CODEC_ERR_ELEMENT);
    EXPECT_EQ(log(), Lines({"CvsdDecElement decoder not initialized"}));
    EXPECT_EQ(early.releases, 1);
    ASSERT_EQ(dec.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    // From here the sink keeps what it catches. The next packet is decoded into the element's own
    // buffer, which then stays in use and blocks the one after it.
    dec.sink->release = false;
    zv_test::push_bytes(dec.feed, Bytes(60, 0x33));
    board.itm().clear();
    CountingBuffer in;
    EXPECT_EQ(zv_test::process_bytes(dec.e, &in, Bytes(60, 0x33)), CODEC_ERR_BUFFER);
    EXPECT_EQ(log(), Lines({"[DTCM] Error: require used buffer", "CvsdDecElement memory require 1920 fail"}));
    EXPECT_EQ(in.releases, 1);
    // The test releases the buffer in place of the sink. The empty input that follows therefore
    // fails for its own size and not because the buffer is still held.
    FactoryLine::J().release(dec.e->getBuffer());
    board.itm().clear();
    CountingBuffer empty;
    EXPECT_EQ(zv_test::process_bytes(dec.e, &empty, {}), CODEC_ERR_BUFFER);
    EXPECT_EQ(empty.releases, 1);
    // The one frame caught is the packet sent before the buffer was blocked; the three refused
    // inputs produced nothing.
    EXPECT_EQ(dec.sink->caught.size(), 1u);
    FactoryLine pads("cvsdenc", {}, kSco, /*without_src=*/true);
    board.itm().clear();
    EXPECT_EQ(pads.chain->set(STATE_READY), CHANGE_FAIL);
    EXPECT_TRUE(zv_test::has_line(log(), "CvsdEncElement should have only one src pad"));
  });
}

}  // namespace
