// The LC3 decoder and encoder as cis_acceptor_fw's factory makes them: the
// stream-format checks of READY, the bit-rate resolution, encoded frames
// byte for byte as the codec library gives them with their length prefix,
// decoded frames as the library decodes them (16 and 24 bits), a tone's
// round trip through both, concealment of lost frames, bad frames from the
// peer, codec states in DTCM freed again, and frames the elements refuse.
#include <lc3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "aust_codec_element.h"
#include "aust_mcps.h"
#include "codec_line.h"

namespace {

using zv_test::Bytes;
using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::Floats;
using zv_test::StreamerTest;
using zv_test::has_line;

using Lines = std::vector<std::string>;
using Props = std::initializer_list<std::pair<std::string, std::string>>;

// A decoder or encoder line with this stream format.
struct Lc3Line : FactoryLine {
  Lc3Line(const char* type, zv_test::Chain::Format format, Props props = {}) : FactoryLine(type, props, format) {}
};

// 160 samples at 16000 Hz are one 10 ms frame, which the references below set up as 10000 us.
const zv_test::Chain::Format kWideBand{"16000", "1", "160", "16"};

// The library's own encoder and decoder, as a reference.
struct Reference {
  // The library states how much memory each codec state needs and builds it in the memory it is
  // given. The 0 passed to both setups keeps the PCM rate equal to the coded rate.
  Reference(int dt, int sr) : dt(dt), sr(sr), enc_mem(lc3_encoder_size(dt, sr)), dec_mem(lc3_decoder_size(dt, sr)) {
    enc = lc3_setup_encoder(dt, sr, 0, enc_mem.data());
    dec = lc3_setup_decoder(dt, sr, 0, dec_mem.data());
  }
  // The size asked for is the exact size of the block, and with it sets the bit rate: 40 bytes per
  // 10 ms are 32000 bit/s. The floats must fit 16 bits, since they are converted without clamping.
  Bytes encode(const Floats& x, int nbytes) {
    std::vector<int16_t> pcm(x.begin(), x.end());
    Bytes out(static_cast<size_t>(nbytes));
    EXPECT_EQ(lc3_encode(enc, LC3_PCM_FORMAT_S16, pcm.data(), 1, nbytes, out.data()), 0);
    return out;
  }
  // An empty frame is passed as a null pointer, which asks the library to conceal a loss from its
  // history. The result code is ignored because concealment is reported through it too.
  Floats decode(const Bytes& frame, enum lc3_pcm_format fmt = LC3_PCM_FORMAT_S16) {
    const int n = lc3_frame_samples(dt, sr);
    std::vector<int32_t> wide(static_cast<size_t>(n));
    std::vector<int16_t> narrow(static_cast<size_t>(n));
    // The 16-bit format writes int16_t and the 24-bit one writes int32_t, so the output must go to
    // the vector of the matching width.
    void* pcm = fmt == LC3_PCM_FORMAT_S16 ? static_cast<void*>(narrow.data()) : static_cast<void*>(wide.data());
    (void)lc3_decode(dec, frame.empty() ? nullptr : frame.data(), static_cast<int>(frame.size()), fmt, pcm, 1);
    return fmt == LC3_PCM_FORMAT_S16 ? Floats(narrow.begin(), narrow.end()) : Floats(wide.begin(), wide.end());
  }
  int dt;
  int sr;
  std::vector<uint8_t> enc_mem;
  std::vector<uint8_t> dec_mem;
  // The two handles point into the vectors above, so a copied Reference would still work on the
  // memory of the original.
  lc3_encoder_t enc;
  lc3_decoder_t dec;
};

class Lc3Test : public StreamerTest {};

// One row serves both elements: each has its own expected line, and a null line means that element
// accepts the format. A row can therefore be valid for one and refused by the other.
struct ReadyCase {
  const char* what;
  zv_test::Chain::Format format;
  Props props;
  const char* dec_line;  // nullptr: accepted
  const char* enc_line;
};

TEST_F(Lc3Test, ReadyChecksTheStreamFormatInOrder) {
  // The rows break one property at a time so the reported line names the check under test. 441
  // samples at 44100 Hz are still 10 ms, leaving just the rate wrong, while 100 samples at 16000
  // Hz are 6250 us. In the last row 10 ms at the output rate of 48000 Hz need 480 samples, but the
  // stream gives 160.
  const ReadyCase cases[] = {
      {"48 kHz 10 ms", {"48000", "1", "480", "16"}, {}, nullptr, nullptr},
      {"16 kHz 7.5 ms", {"16000", "1", "120", "24"}, {}, nullptr, nullptr},
      {"two channels", {"24000", "2", "240", "16"}, {}, nullptr, nullptr},
      {"44.1 kHz", {"44100", "1", "441", "16"}, {},
       "Lc3DecElement Non High-Resolution mode only support 8000, 16000, 24000, 32000 or 48000 sample rate",
       "Lc3EncElement Non High-Resolution mode only support 8000, 16000, 24000, 32000 or 48000 sample rate"},
      {"6250 us", {"16000", "1", "100", "16"}, {}, "Lc3DecElement unsupported frame duration 6250 us",
       "Lc3EncElement unsupported frame duration 6250 us"},
      {"no bit depth", {"16000", "1", "160", nullptr}, {}, "Lc3DecElement unsupported sample bit depth 0",
       "Lc3EncElement unsupported sample bit depth 0"},
      {"three channels", {"16000", "3", "160", "16"}, {}, "Lc3DecElement unsupported this channels 3",
       "Lc3EncElement unsupported this channels 3"},
      // 5 ms passes the duration check, but the library codes no such frame.
      {"5 ms", {"16000", "1", "80", "16"}, {},
       "Lc3DecElement frame length 80 is not supported by LC3 decoder, expected -1 samples",
       "Lc3EncElement lc3_hr_frame_block_bytes failed, bitrate 16000"},
      // The decoder's frame is counted at its output rate.
      {"decoded at 48 kHz", {"16000", "1", "160", "16"}, {{"sample-rate", "48000"}},
       "Lc3DecElement frame length 160 is not supported by LC3 decoder, expected 480 samples", nullptr},
  };
  run_audio([this, &cases] {
    for (const ReadyCase& c : cases) {
      for (const char* type : {"lc3dec", "lc3enc"}) {
        const char* line = std::string(type) == "lc3dec" ? c.dec_line : c.enc_line;
        SCOPED_TRACE(std::string(c.what) + " " + type);
        Lc3Line l(type, c.format, c.props);
        // Clearing the log after the line is built leaves only the messages of the change to
        // READY.
        board.itm().clear();
        if (line == nullptr) {
          EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
        } else {
          EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
          EXPECT_TRUE(has_line(log(), line)) << ::testing::PrintToString(log());
        }
      }
    }
    for (const char* type : {"lc3dec", "lc3enc"}) {
      // No source pad is linked and no format is chosen here, so READY must fail with the message
      // about the pad.
      FactoryLine l(type, {}, /*without_src=*/true);
      board.itm().clear();
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      const std::string cls = std::string(type) == "lc3dec" ? "Lc3DecElement" : "Lc3EncElement";
      EXPECT_TRUE(has_line(log(), cls + " should have only one src pad"));
    }
    EXPECT_STREQ(aust_mcps_get_module_name(MCPS_LC3_DEC), "LC3_DEC");
    EXPECT_STREQ(aust_mcps_get_module_name(MCPS_LC3_ENC), "LC3_ENC");
  });
}

TEST_F(Lc3Test, TheEncoderSettlesTheBitRateTheBlockCarries) {
  run_audio([this] {
    {
      // 32000 bit/s over 10 ms are 320 bits, exactly 40 bytes. The rate needs no adjustment, and
      // the setup line repeats it unchanged.
      Lc3Line l("lc3enc", kWideBand, {{"bitrate", "32000"}});
      ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
      EXPECT_TRUE(has_line(log(),
                           "Lc3EncElement: setup - sample_rate=16000, enc_sample_rate=16000, channels=1, "
                           "frame_len=160, duration_us=10000, hr_mode=0, pcm_format=0, encoder_delay=40, "
                           "encoded_size=40, bitrate=32000"));
    }
    board.itm().clear();
    // 7.5 ms frames of 23 bytes carry 24533 bit/s, whose block is 22 bytes
    // of 23466 bit/s; 22 bytes carry 23466 again.
    Lc3Line l("lc3enc", {"16000", "1", "120", "16"}, {{"bitrate", "24533"}});
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    // The expected rate is asked of the library, since 22 bytes per 7.5 ms are about 23466.7 bit/s
    // and its rounding decides the last digit.
    EXPECT_TRUE(has_line(log(), "Lc3EncElement Bitrate adjusted to " +
                                    std::to_string(lc3_resolve_bitrate(7500, 22)) + " bps"));
  });
}

TEST_F(Lc3Test, EncodedFramesAreTheLibrarysBlockAfterItsLength) {
  run_audio([] {
    Lc3Line l("lc3enc", kWideBand, {{"bitrate", "32000"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    Reference ref(10000, 16000);
    for (size_t f = 0; f < 5; f++) {
      // The offset f * 160 joins the frames into one unbroken tone, and the element and the
      // reference both carry their encoder state through it.
      const Floats x = zv_test::sine(440.0, 16000.0, 8000.0, 160, f * 160);
      l.feed->push(x);
      ASSERT_EQ(l.sink->caught.size(), f + 1);
      const Bytes& out = l.sink->caught[f].bytes;
      // 40 bytes of code follow a two-byte length, giving 42. The length is stored low byte first,
      // so 40 appears as 0x28, 0x00.
      ASSERT_EQ(out.size(), 42u);
      EXPECT_EQ(out[0], 0x28);
      EXPECT_EQ(out[1], 0x00);
      EXPECT_EQ(Bytes(out.begin() + 2, out.end()), ref.encode(x, 40)) << f;
    }
    EXPECT_EQ(l.feed->counting()->releases, 5);
  });
}

TEST_F(Lc3Test, DecodedFramesAreTheLibrarysPcmAsFloatsAt16And24Bits) {
  run_audio([] {
    for (const char* depth : {"16", "24"}) {
      SCOPED_TRACE(depth);
      const bool wide = std::string(depth) == "24";
      Lc3Line l("lc3dec", {"16000", "1", "160", depth});
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      // One reference makes the frames and the other decodes them, so the expected output comes
      // from a decoder with the same history as the element's.
      Reference src(10000, 16000);
      Reference ref(10000, 16000);
      for (size_t f = 0; f < 4; f++) {
        const Bytes frame = src.encode(zv_test::sine(1000.0, 16000.0, 10000.0, 160, f * 160), 40);
        zv_test::push_bytes(l.feed, frame);
        ASSERT_EQ(l.sink->caught.size(), f + 1);
        // The frame must leave in the element's own buffer and not in the one it arrived in.
        EXPECT_EQ(l.sink->caught[f].buffer, l.e->getBuffer());
        // The expected values are the library's integers turned into floats without scaling, so at
        // 24 bits they span a wider range than at 16. A 24-bit integer still fits a float exactly,
        // which is why equality can be required.
        EXPECT_EQ(l.sink->caught[f].floats(), ref.decode(frame, wide ? LC3_PCM_FORMAT_S24 : LC3_PCM_FORMAT_S16));
      }
    }
  });
}

TEST_F(Lc3Test, AToneRoundTripsThroughEncoderAndDecoderWithinItsSnr) {
  run_audio([] {
    // 64000 bit/s give 80 bytes per 10 ms frame, twice the size used in the byte comparisons.
    Lc3Line enc("lc3enc", kWideBand, {{"bitrate", "64000"}});
    Lc3Line dec("lc3dec", kWideBand);
    ASSERT_EQ(enc.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(dec.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    std::vector<Floats> in;
    for (size_t f = 0; f < 50; f++) {
      in.push_back(zv_test::sine(1000.0, 16000.0, 12000.0, 160, f * 160));
      enc.feed->push(in.back());
      const Bytes& coded = enc.sink->caught.back().bytes;
      // The prefix, low byte first, counts the block without itself: 82 bytes caught must announce
      // 80.
      ASSERT_EQ(coded[0] | coded[1] << 8, static_cast<int>(coded.size()) - 2);
      zv_test::push_bytes(dec.feed, Bytes(coded.begin() + 2, coded.end()));  // the SDU has no prefix
    }
    std::vector<Floats> out;
    for (const auto& c : dec.sink->caught) {
      out.push_back(c.floats());
    }
    // The codec's delay at 16 kHz, 10 ms is 40 samples.
    const double snr = zv_test::snr_db(zv_test::concat(in), zv_test::concat(out), 40, 800);
    EXPECT_GE(snr, 25.0);
  });
}

TEST_F(Lc3Test, ALostFrameIsConcealedAndWithoutStateRefused) {
  run_audio([this] {
    Lc3Line l("lc3dec", kWideBand);
    // At READY the decoder state does not exist yet, so there is no history from which to conceal
    // an empty input.
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    board.itm().clear();
    CountingBuffer empty;
    EXPECT_EQ(zv_test::process_bytes(l.e, &empty, {}), CODEC_ERR_ELEMENT);
    EXPECT_EQ(log(), Lines({"Lc3DecElement decoder not initialized for PLC"}));
    EXPECT_EQ(empty.releases, 1);
    EXPECT_TRUE(l.sink->caught.empty());

    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    Reference src(10000, 16000);
    Reference ref(10000, 16000);
    // The element and the reference decode the same three frames first. Concealment builds on that
    // history, so a difference here would change the comparison further down.
    for (size_t f = 0; f < 3; f++) {
      const Bytes frame = src.encode(zv_test::sine(500.0, 16000.0, 9000.0, 160, f * 160), 40);
      zv_test::push_bytes(l.feed, frame);
      (void)ref.decode(frame);
    }
    CountingBuffer lost;
    // In PLAY the same empty input counts as a lost frame and succeeds, unlike at READY above.
    EXPECT_EQ(zv_test::process_bytes(l.e, &lost, {}), 0u);
    ASSERT_EQ(l.sink->caught.size(), 4u);
    EXPECT_EQ(l.sink->caught[3].bytes.size(), 160u * 4u);
    EXPECT_EQ(l.sink->caught[3].floats(), ref.decode({}));  // the library's concealment
    EXPECT_EQ(lost.releases, 1);
  });
}

TEST_F(Lc3Test, AOneByteFrameIsRefusedAndOtherBadFramesAreConcealed) {
  run_audio([this] {
    Lc3Line l("lc3dec", kWideBand);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    board.itm().clear();
    CountingBuffer one;
    // One byte is the single size refused outright in this test; the two-byte input below already
    // passes this check and is concealed.
    EXPECT_EQ(zv_test::process_bytes(l.e, &one, {0x55}), CODEC_ERR_ELEMENT);
    EXPECT_EQ(log(), Lines({"Lc3DecElement input buffer too small for header"}));
    EXPECT_EQ(one.releases, 1);
    EXPECT_TRUE(l.sink->caught.empty());
    // Sizes the codec refuses (below 20, above 400 bytes) and noise of a
    // good size all leave as one frame of the stream.
    const Bytes bad[] = {Bytes{1, 2}, Bytes(19, 0xFF), Bytes(401, 0x33), Bytes(40, 0xA5)};
    for (const Bytes& b : bad) {
      SCOPED_TRACE(b.size());
      const size_t before = l.sink->caught.size();
      CountingBuffer in;
      // Damaged data from the peer still returns success and yields a full frame of 160 floats,
      // 640 bytes, so the stream downstream keeps its timing.
      EXPECT_EQ(zv_test::process_bytes(l.e, &in, b), 0u);
      ASSERT_EQ(l.sink->caught.size(), before + 1);
      EXPECT_EQ(l.sink->caught.back().bytes.size(), 640u);
      EXPECT_EQ(in.releases, 1);
    }
  });
}

TEST_F(Lc3Test, CodecStatesComeFromDtcmPerChannelAndGoBackAtReady) {
  run_audio([] {
    for (const char* type : {"lc3dec", "lc3enc"}) {
      for (const char* channels : {"1", "2"}) {
        SCOPED_TRACE(std::string(type) + " " + channels);
        Lc3Line l(type, {"48000", channels, "480", "16"});
        ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
        const size_t ready = xPortGetFreeHeapSize();
        ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
        const unsigned state = std::string(type) == "lc3dec" ? lc3_decoder_size(10000, 48000)
                                                             : lc3_encoder_size(10000, 48000);
        // The heap may take more than the library asked for, because the allocator adds headers
        // and alignment, so this is a lower bound. Two channels must cost at least two states.
        EXPECT_GE(ready - xPortGetFreeHeapSize(), state * static_cast<unsigned>(std::stoi(channels)));
        ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
        // No frame was pushed, so nothing except the states was taken and the free heap must
        // return exactly to the baseline.
        EXPECT_EQ(xPortGetFreeHeapSize(), ready);
      }
    }
  });
}

TEST_F(Lc3Test, ASecondStateThatFindsNoMemoryTakesTheFirstBackAndFails) {
  run_audio([this] {
    Lc3Line l("lc3dec", {"48000", "2", "480", "16"});
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    const size_t ready = xPortGetFreeHeapSize();
    const unsigned state = lc3_decoder_size(10000, 48000);
    // Room for one state and a little, not for two.
    void* hog = pvPortMalloc(ready - state - 256);
    ASSERT_NE(hog, nullptr);
    board.itm().clear();
    EXPECT_EQ(l.chain->set(STATE_PAUSE), CHANGE_FAIL);
    EXPECT_TRUE(has_line(log(), "Lc3DecElement aust_alloc_dtcm_memory failed"));
    // A single failed allocation shows that the first state was obtained and the second was the
    // one refused.
    EXPECT_EQ(zv_test::hooks().malloc_failed, 1);
    zv_test::hooks().malloc_failed = 0;  // provoked
    vPortFree(hog);
    // With the test's own block returned, a full recovery proves that the failed PAUSE gave the
    // first state back.
    EXPECT_EQ(xPortGetFreeHeapSize(), ready);
  });
}

TEST_F(Lc3Test, FramesTheElementsCannotCodeAreDroppedWithTheirInputReleased) {
  run_audio([this] {
    {
      Lc3Line l("lc3enc", kWideBand);
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      board.itm().clear();
      CountingBuffer short_in;
      // 159 samples are one short of the frame length fixed by the stream format, and the encoder
      // does not pad them.
      EXPECT_EQ(zv_test::process_bytes(l.e, &short_in, Bytes(159 * 4, 0)), CODEC_ERR_ELEMENT);
      EXPECT_EQ(log(), Lines({"Lc3EncElement in samples 159 not meet the expected 160"}));
      EXPECT_EQ(short_in.releases, 1);
      // An own buffer still held downstream gives no output (16 kbit/s:
      // 20-byte blocks).
      l.sink->release = false;
      // This frame is encoded and caught, and the sink keeps its buffer, so the next input finds
      // no output memory. The 22 bytes in the message are the 20-byte block and its two-byte
      // length.
      l.feed->push(Floats(160, 0.0f));
      board.itm().clear();
      CountingBuffer in;
      EXPECT_EQ(zv_test::process_bytes(l.e, &in, Bytes(640, 0)), CODEC_ERR_BUFFER);
      EXPECT_EQ(log(), Lines({"[DTCM] Error: require used buffer", "Lc3EncElement memory require 22 fail"}));
      EXPECT_EQ(in.releases, 1);
      EXPECT_EQ(l.sink->caught.size(), 1u);
      // The test gives back the buffer the sink kept before the line is torn down.
      zv_test::FactoryLine::J().release(l.e->getBuffer());
    }
    for (const char* type : {"lc3dec", "lc3enc"}) {
      SCOPED_TRACE(type);
      // READY and PLAY accept two channels, and the refusal comes when a frame is processed.
      Lc3Line l(type, {"16000", "2", "160", "16"});
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      board.itm().clear();
      CountingBuffer in;
      // The sizes fit two channels, so length is not the obvious reason for refusal: 80 bytes are
      // two blocks of 40, and the encoder gets 2 * 160 floats, 1280 bytes.
      const Bytes frame(std::string(type) == "lc3dec" ? 80 : 2 * 160 * 4, 0x11);
      EXPECT_EQ(zv_test::process_bytes(l.e, &in, frame), CODEC_ERR_ELEMENT);
      EXPECT_EQ(in.releases, 1);
      EXPECT_TRUE(l.sink->caught.empty());
    }
  });
}

}  // namespace
