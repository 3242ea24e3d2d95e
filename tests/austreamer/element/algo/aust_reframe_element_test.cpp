// The reframer as the factory makes it: inputs of any size re-cut into
// frames of the configured size, one per request and only in PLAY, read in
// place from the ring; a request without a whole frame answered with
// nothing or the empty buffer, an input that does not fit dropped whole, the
// ring made at PAUSE, and the checks of READY.
#include <algorithm>
#include <string>
#include <vector>

#include "aust_reframe_element.h"
#include "dtcm_buffer.h"
#include "element_line.h"
#include "reframe_buffer.h"

namespace {

using zv_test::Bytes;
using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::StreamerTest;

using Lines = std::vector<std::string>;

class ReframeTest : public StreamerTest {
 protected:
  bool logged(const std::string& line) { return std::count(log().begin(), log().end(), line) != 0; }
};

// n bytes counting on from first.
Bytes counting(size_t n, size_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    b[i] = static_cast<uint8_t>((first + i) % 251);
  }
  return b;
}

// Hands the bytes to the reframer as one input.
void feed(FactoryLine& l, const Bytes& bytes) {
  CountingBuffer in;
  auto* p = static_cast<uint8_t*>(in.require(static_cast<int>(bytes.size())));
  ASSERT_NE(p, nullptr);
  std::copy(bytes.begin(), bytes.end(), p);
  EXPECT_EQ(zv_test::process_on(l.e, 0, &in), 0u);
  EXPECT_EQ(in.releases, 1);
}

TEST_F(ReframeTest, WholeFramesLeaveOnePerRequestAndThenNothingOrTheEmptyBuffer) {
  run_audio([] {
    for (const char* submit_empty : {"0", "1"}) {
      SCOPED_TRACE(submit_empty);
      FactoryLine l("reframe", {{"out-frame-size", "512"}, {"out-frame-number", "4"}, {"submit-empty", submit_empty}});
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      for (size_t i = 0; i < 3; i++) {
        feed(l, counting(512, 512 * i));
      }
      EXPECT_TRUE(l.sink->caught.empty());  // nothing leaves on input
      for (int i = 0; i < 4; i++) {
        l.chain->publish(MSG_NEED_DATA);
      }
      ASSERT_EQ(l.sink->caught.size(), submit_empty[0] == '1' ? 4u : 3u);
      for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(l.sink->caught[i].buffer, l.e->getBuffer());  // read in place from the ring
        EXPECT_EQ(l.sink->caught[i].bytes, counting(512, 512 * i));
      }
      if (l.sink->caught.size() == 4u) {
        EXPECT_EQ(l.sink->caught[3].buffer->getType(), BUF_EMPTY);
        EXPECT_TRUE(l.sink->caught[3].bytes.empty());
      }
    }
  });
}

TEST_F(ReframeTest, InputsOfAnySizeAreRecutInOrderAcrossTheRingsEnd) {
  run_audio([] {
    FactoryLine l("reframe", {{"out-frame-size", "256"}, {"out-frame-number", "3"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    size_t fed = 0;
    size_t out = 0;
    for (int round = 0; round < 12; round++) {
      const size_t n = 100 + 37 * static_cast<size_t>(round % 4);  // 100 .. 211 bytes
      feed(l, counting(n, fed));
      fed += n;
      l.chain->publish(MSG_NEED_DATA);
      while (out < l.sink->caught.size()) {
        EXPECT_EQ(l.sink->caught[out].bytes, counting(256, 256 * out)) << out;
        out++;
      }
    }
    // Less than a frame comes per round, so every request finds at most one.
    EXPECT_EQ(out, fed / 256);
  });
}

TEST_F(ReframeTest, AnInputThatDoesNotFitIsDroppedWhole) {
  run_audio([this] {
    FactoryLine l("reframe", {{"out-frame-size", "512"}, {"out-frame-number", "4"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    board.itm().clear();
    feed(l, counting(2049, 0));
    EXPECT_EQ(log(), Lines({"[REFRAME] append buffer doesn't have enough memory", "[reframe] append in_payload fail"}));
    EXPECT_EQ(static_cast<ReframeBuffer*>(l.e->getBuffer())->getUsedSize(), 0u);
    feed(l, counting(2048, 7));  // a full ring fits
    l.chain->publish(MSG_NEED_DATA);
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.sink->caught[0].bytes, counting(512, 7));
    CountingBuffer empty;  // an input without bytes appends nothing
    EXPECT_EQ(zv_test::process_on(l.e, 0, &empty), 0u);
    EXPECT_EQ(empty.releases, 1);
  });
}

TEST_F(ReframeTest, FramesLeaveOnlyInPlayAndTheRingIsMadeAtPause) {
  run_audio([this] {
    FactoryLine l("reframe", {{"out-frame-size", "64"}, {"out-frame-number", "2"}, {"submit-empty", "1"}});
    ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    feed(l, counting(64, 0));  // bytes gather in PAUSE
    l.chain->publish(MSG_NEED_DATA);
    EXPECT_TRUE(l.sink->caught.empty());  // not even the empty buffer
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.chain->publish(MSG_NEED_DATA);
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.sink->caught[0].bytes, counting(64, 0));

    FactoryLine no_size("reframe", {{"out-frame-number", "2"}});
    board.itm().clear();
    EXPECT_EQ(no_size.chain->set(STATE_PAUSE), CHANGE_FAIL);
    EXPECT_TRUE(logged("[REFRAME] creat buffer failed"));
    EXPECT_TRUE(logged("[reframe] out buffer creates fail"));
  });
}

TEST_F(ReframeTest, ReadyWantsOnePadEachSideAndAReframeBufferOfItsOwn) {
  run_audio([this] {
    struct Case {
      const char* name;
      AustBuffer* buffer;  // given to a bare element (null: none)
      const char* line;
    };
    const Case cases[] = {
        {"no buffer", nullptr, "Reframe: out buffer is null"},
        {"another type", new DtcmBuffer(), "Reframe: out buffer is not type of ReframeBuffer"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto* e = new ReframeElement();
      FactoryLine::J().setName(e, aust::string("bare"));
      FactoryLine::J().setBuffer(e, c.buffer);
      zv_test::FeedElement feed("feed");
      zv_test::CatchElement sink("sink");
      {
        zv_test::Chain chain({&feed, e, &sink});
        board.itm().clear();
        EXPECT_EQ(chain.set(STATE_READY), CHANGE_FAIL);
        EXPECT_TRUE(logged(c.line));
      }
      delete e;
    }
    for (const bool src : {false, true}) {
      FactoryLine l("reframe", {{"out-frame-size", "4"}, {"out-frame-number", "1"}}, /*without_src=*/!src,
                    /*without_sink=*/src);
      board.itm().clear();
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      EXPECT_TRUE(logged(src ? "ReframeElement should have only one sink pad" : "ReframeElement should have only one src pad"));
    }
  });
}

}  // namespace
