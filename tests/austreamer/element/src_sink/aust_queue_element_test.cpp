// The copying packet queues as the factory makes them: the slot count and
// the other properties, pre-buffering and the frames each need-data message
// submits, copies that outlive the caller's packet, the A2DP payload split by
// its SBC headers with its refusals, the HFP intake, a full ring,
// packets refused outside PLAY and while the ring is being taken down, the
// heaps back after PLAY_TO_PAUSE, and the queue event's handler.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "acore_event.h"
#include "aust_a2dp_src_element.h"
#include "aust_hfp_src_element.h"
#include "dtcm_buffer.h"
#include "element_line.h"
#include "malloc_failure.h"

namespace {

using zv_test::Bytes;
using zv_test::FactoryLine;
using zv_test::StreamerTest;
using zv_test::TestElement;

using Lines = std::vector<std::string>;

constexpr uint32_t kInQueueErr = 0x03000120u;

class QueueTest : public StreamerTest {
 protected:
  bool logged(const std::string& line) { return std::count(log().begin(), log().end(), line) != 0; }
};

// A source line: the element under test feeds the catcher; nothing feeds it.
struct SourceLine : FactoryLine {
  SourceLine(const char* type, std::initializer_list<std::pair<std::string, std::string>> props)
      : FactoryLine(type, props, /*without_src=*/false, /*without_sink=*/true) {}
  HfpSrcElement* hfp() const { return static_cast<HfpSrcElement*>(e); }
  A2dpSrcElement* a2dp() const { return static_cast<A2dpSrcElement*>(e); }
  void need_data() { chain->publish(MSG_NEED_DATA); }
  // The frames the catcher has seen, as byte strings.
  std::vector<Bytes> frames() const {
    std::vector<Bytes> f;
    for (const auto& c : sink->caught) {
      f.push_back(c.bytes);
    }
    return f;
  }
};

Bytes packet(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    b[i] = static_cast<uint8_t>(first + i);
  }
  return b;
}

uint32_t hfp_in(SourceLine& l, const Bytes& p) {
  return l.hfp()->callback(p.data(), static_cast<uint16_t>(p.size()), 0);
}

uint32_t a2dp_in(SourceLine& l, const Bytes& p) {
  return l.a2dp()->handleBtPacket(p.data(), static_cast<uint16_t>(p.size()));
}

// Packets the HFP intake takes before the ring is full.
int fill(SourceLine& l) {
  int n = 0;
  while (hfp_in(l, packet(8, static_cast<uint8_t>(n))) == 0u) {
    n++;
  }
  return n;
}

TEST_F(QueueTest, TheSlotCountIsBoundedAndBadCountsFailReady) {
  struct Case {
    const char* max_node;
    const char* interval;
    int slots;  // -1: READY refused
    const char* line;
  };
  const Case cases[] = {
      {nullptr, nullptr, 30, nullptr},
      {"7", nullptr, 7, nullptr},
      {"500", nullptr, 200, "QueueElement max_node shouldn't be more than 200"},
      {"", nullptr, 30, nullptr},
      {"0", nullptr, -1, "QueueElement max_node value is invalid"},
      {"-1", nullptr, -1, "QueueElement max_node value is invalid"},
      {nullptr, "0", -1, "QueueElement interval_node shouldn't be zero"},
  };
  run_audio([this, &cases] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.max_node ? c.max_node : "-") + "/" + (c.interval ? c.interval : "-"));
      SourceLine l("hfpsrc", {});
      if (c.max_node != nullptr) {
        zv_test::set_property(l.e, "max-node", c.max_node);
      }
      if (c.interval != nullptr) {
        zv_test::set_property(l.e, "interval-node", c.interval);
      }
      board.itm().clear();
      if (c.slots < 0) {
        EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
        EXPECT_TRUE(logged(c.line));
        continue;
      }
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      if (c.line != nullptr) {
        EXPECT_TRUE(logged(c.line));
      }
      EXPECT_EQ(fill(l), c.slots);
      EXPECT_TRUE(logged("QueueElement Queue is full, drop the payload"));
      EXPECT_TRUE(logged("hfpsrc Error: inQueue fail 50331936"));
    }
  });
}

TEST_F(QueueTest, PreBufferingHoldsUntilDelayNodeFramesThenEachRequestDrainsUpToTheInterval) {
  run_audio([] {
    SourceLine l("hfpsrc", {{"interval-node", "3"}});  // delay-node 2 by default
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.need_data();  // empty: nothing at all
    ASSERT_EQ(hfp_in(l, packet(4, 0x10)), 0u);
    l.need_data();  // one frame is not enough
    EXPECT_TRUE(l.sink->caught.empty());
    for (uint8_t first : {0x20, 0x30, 0x40, 0x50}) {
      ASSERT_EQ(hfp_in(l, packet(4, first)), 0u);
    }
    l.need_data();
    EXPECT_EQ(l.frames(), std::vector<Bytes>({packet(4, 0x10), packet(4, 0x20), packet(4, 0x30)}));
    l.need_data();  // pre-buffering is over; two left, nothing for the third
    EXPECT_EQ(l.sink->caught.size(), 5u);
    l.need_data();
    EXPECT_EQ(l.sink->caught.size(), 5u);
    ASSERT_EQ(hfp_in(l, packet(4, 0x60)), 0u);
    l.need_data();  // one frame goes at once now
    EXPECT_EQ(l.sink->caught.size(), 6u);

    // Back through READY the next start pre-buffers again.
    ASSERT_EQ(l.chain->set(STATE_READY), CHANGE_SUCCESS);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(hfp_in(l, packet(4, 0x70)), 0u);
    l.need_data();
    EXPECT_EQ(l.sink->caught.size(), 6u);
  });
}

TEST_F(QueueTest, AQueuedFrameIsACopyAndTheSlotsBlockIsReused) {
  run_audio([] {
    SourceLine l("hfpsrc", {{"delay-node", "0"}, {"max-node", "2"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    Bytes p = packet(60, 0);
    ASSERT_EQ(hfp_in(l, p), 0u);
    std::fill(p.begin(), p.end(), 0xAA);  // the caller's packet is its own again
    l.need_data();
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.sink->caught[0].bytes, packet(60, 0));
    // Two slots cycle for ever: each frame released downstream frees its slot.
    for (int i = 0; i < 10; i++) {
      ASSERT_EQ(hfp_in(l, packet(60, static_cast<uint8_t>(i))), 0u);
      l.need_data();
    }
    EXPECT_EQ(l.sink->caught.size(), 11u);
    EXPECT_EQ(l.sink->caught.back().bytes, packet(60, 9));
  });
}

TEST_F(QueueTest, PacketsOutsidePlayAreRefusedAndPlayToPauseGivesEveryBlockBack) {
  run_audio([] {
    SourceLine hfp("hfpsrc", {});
    SourceLine a2dp("a2dpsrc", {});
    for (SourceLine* l : {&hfp, &a2dp}) {
      ASSERT_EQ(l->chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    }
    const Bytes p = {1, 0x9C, 0, 0, 0};
    EXPECT_EQ(hfp_in(hfp, p), 0x03000140u);
    EXPECT_EQ(a2dp_in(a2dp, p), 0x03000132u);

    aust_set_log_lvl_mask(0);  // the capture of a line takes C heap
    // A first run: what the core grows once stays.
    ASSERT_EQ(hfp.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    hfp.need_data();
    ASSERT_EQ(hfp.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    hfp.sink->caught.reserve(16);
    const auto before = zv_test::heap_counts();
    ASSERT_EQ(hfp.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    for (int i = 0; i < 5; i++) {
      ASSERT_EQ(hfp_in(hfp, packet(100, 0)), 0u);
    }
    hfp.need_data();  // two frames out, three still queued
    EXPECT_EQ(hfp.sink->caught.size(), 4u);
    ASSERT_EQ(hfp.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    hfp.sink->caught.clear();  // the copies of what was caught are C heap
    EXPECT_EQ(zv_test::heap_counts(), before);
    EXPECT_EQ(hfp_in(hfp, packet(4, 0)), 0x03000140u);
    hfp.need_data();  // no ring: the message is left alone
    EXPECT_TRUE(hfp.sink->caught.empty());
  });
}

TEST_F(QueueTest, APacketRacingTheStopIsRefusedNotWrittenIntoTheRing) {
  run_audio([this] {
    SourceLine l("hfpsrc", {});
    // An element stepped after the queue: the pipeline still reads PLAY while
    // the queue has already taken its ring down.
    TestElement later("later");
    zv_test::FactoryLine::J().addElement(l.chain->pipe, &later.core);
    uint32_t result = 0;
    later.during_change = [&](STATE_CHANGE change) {
      if (change == PLAY_TO_PAUSE) {
        STATE s = STATE_IDLE;
        (void)zv_test::FactoryLine::J().getState(l.chain->pipe, &s);
        EXPECT_EQ(s, STATE_PLAY);
        result = hfp_in(l, packet(20, 0));
      }
    };
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(hfp_in(l, packet(20, 0)), 0u);
    board.itm().clear();
    ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    EXPECT_EQ(result, kInQueueErr);
    EXPECT_FALSE(logged("QueueElement Queue is full, drop the payload"));
    EXPECT_TRUE(logged("hfpsrc Error: inQueue fail 50331936"));
    (void)l.chain->set(STATE_IDLE);
  });
}

// SBC frame headers: mono, 16 blocks, 8 subbands, loudness, 16 kHz, with the
// bitpool given; the frame is 8 + 2 x bitpool bytes.
Bytes sbc_frame(uint8_t bitpool, uint8_t fill) {
  Bytes f(8u + 2u * bitpool, fill);
  f[0] = 0x9C;
  f[1] = 0x31;
  f[2] = bitpool;
  f[3] = 0x00;
  return f;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

TEST_F(QueueTest, AnA2dpPayloadIsCutByItsSbcHeadersAndRefusedWholeWhenTheyDoNotAddUp) {
  const Bytes a = sbc_frame(10, 0xA1);  // 28 bytes
  const Bytes b = sbc_frame(12, 0xB2);  // 32 bytes
  const Bytes c = sbc_frame(12, 0xC3);  // 32 bytes: 92 in all, no third of it whole
  const Bytes d = sbc_frame(14, 0xD4);  // 36 bytes: with a, 64 in all, two pieces of 32 when cut equally
  struct Case {
    const char* name;
    Bytes payload;
    std::vector<Bytes> frames;
    Lines lines;
  };
  const Case cases[] = {
      {"frames of different lengths", cat({{3}, a, b, c}), {a, b, c}, {}},
      {"a bitpool change in a length that divides by the count", cat({{2}, a, d}), {a, d}, {}},
      {"frames of one length", cat({{2}, b, c}), {b, c}, {}},
      {"no frame header where the first frame should be", cat({{4}, packet(240, 0)}), {},
       {"A2dpSrc: sbc buffer packet is invalid, received 4, extracted result 0"}},
      {"the third frame invalid", cat({{3}, a, b, {0, 1, 2, 3, 4}}), {},
       {"A2dpSrc: sbc buffer packet is invalid, received 3, extracted result 2"}},
      {"a frame running past the end", cat({{2}, a, Bytes(b.begin(), b.end() - 1)}), {},
       {"A2dpSrc: sbc buffer packet is invalid, received 2, extracted result 1"}},
      {"bytes after the last frame", cat({{2}, a, b, {0x9C, 0x31}}), {},
       {"A2dpSrc: sbc buffer packet is invalid, 2 bytes after its 2 frames"}},
      {"fewer frames counted than the packet holds", cat({{2}, a, b, c}), {},
       {"A2dpSrc: sbc buffer packet is invalid, 32 bytes after its 2 frames"}},
      {"more than 16 frames", cat({{17}, packet(20, 0)}), {},
       {"A2dpSrc: sbc buffer packet is invalid, received 17, extracted result -3"}},
      {"too short to parse", {2, 0x9C, 0x31, 10}, {},
       {"A2dpSrc: sbc buffer packet is invalid, received 2, extracted result 0"}},
      {"the header byte alone", {2}, {}, {"A2dpSrc: sbc buffer packet is invalid, received 2, extracted result 0"}},
  };
  run_audio([this, &cases] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SourceLine l("a2dpsrc", {{"delay-node", "0"}, {"interval-node", "8"}});
      ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
      board.itm().clear();
      EXPECT_EQ(a2dp_in(l, c.payload), 0u);
      EXPECT_EQ(log(), c.lines);
      l.need_data();
      EXPECT_EQ(l.frames(), c.frames);
    }
  });
}

TEST_F(QueueTest, AnA2dpPacketWithoutDataOrFramesIsRefused) {
  run_audio([this] {
    SourceLine l("a2dpsrc", {{"delay-node", "0"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    board.itm().clear();
    EXPECT_EQ(l.a2dp()->handleBtPacket(nullptr, 10), 0x03000130u);
    const Bytes zero_frames = {0, 0x9C, 0x31, 10, 0};
    EXPECT_EQ(a2dp_in(l, zero_frames), 0x03000131u);
    // No header byte: nothing is read, nothing queued.
    const std::vector<uint8_t> nothing(1, 7);
    EXPECT_EQ(l.a2dp()->handleBtPacket(nothing.data(), 0), 0u);
    EXPECT_EQ(log(), Lines({"A2dpSrc: sbc buffer pointer is NULL", "A2dpSrc: sbc buffer frame size is zero",
                            "A2dpSrc: sbc buffer packet is invalid, received 0, extracted result -2"}));
    l.need_data();
    EXPECT_TRUE(l.sink->caught.empty());
  });
}

TEST_F(QueueTest, FramesOfAFullRingAreDroppedAndThePacketStillYieldsZero) {
  run_audio([this] {
    SourceLine l("a2dpsrc", {{"max-node", "3"}, {"delay-node", "0"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    board.itm().clear();
    std::vector<Bytes> frames;
    for (uint8_t i = 0; i < 5; i++) {
      frames.push_back(sbc_frame(2, i));
    }
    EXPECT_EQ(a2dp_in(l, cat({{5}, frames[0], frames[1], frames[2], frames[3], frames[4]})), 0u);
    EXPECT_EQ(std::count(log().begin(), log().end(), "QueueElement Queue is full, drop the payload"), 2);
    l.need_data();
    EXPECT_EQ(l.frames(), std::vector<Bytes>(frames.begin(), frames.begin() + 3));
  });
}

TEST_F(QueueTest, TheQueueEventHandsOnWhatTheCycleLeftAndIsClearedWhenTheCycleIsDone) {
  run_audio([] {
    SourceLine l("hfpsrc", {{"delay-node", "0"}, {"interval-node", "4"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(hfp_in(l, packet(4, 1)), 0u);
    l.need_data();  // the ring runs dry after one frame
    ASSERT_EQ(l.sink->caught.size(), 1u);
    for (uint8_t i = 2; i < 8; i++) {
      ASSERT_EQ(hfp_in(l, packet(4, i)), 0u);
    }
    // One frame per run of the handler, until the cycle's count is reached;
    // then the event is cleared and the rest waits for the next request.
    audio_event_set(AUDIO_EVENT_QUEUE);
    zv_test::deliver();
    EXPECT_EQ(l.sink->caught.size(), 4u);
    audio_event_set(AUDIO_EVENT_QUEUE);
    zv_test::deliver();
    EXPECT_EQ(l.sink->caught.size(), 4u);
    l.need_data();  // a new cycle
    EXPECT_EQ(l.sink->caught.size(), 7u);
    for (uint8_t i = 0; i < 7; i++) {
      EXPECT_EQ(l.sink->caught[i].bytes, packet(4, static_cast<uint8_t>(i + 1)));
    }

    // Without a ring the handler only clears its event.
    ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    audio_event_set(AUDIO_EVENT_QUEUE);
    zv_test::deliver();
    EXPECT_EQ(l.sink->caught.size(), 7u);
  });
}

// Two queues in READY at once (an A2DP stream and an HFP call): the queue
// event serves both, and one of them going back to IDLE leaves the other
// served.
TEST_F(QueueTest, TheQueueEventServesEveryQueueAndOneLeavingKeepsTheOther) {
  run_audio([] {
    SourceLine a("hfpsrc", {{"delay-node", "0"}, {"interval-node", "4"}});
    SourceLine b("hfpsrc", {{"delay-node", "0"}, {"interval-node", "4"}});
    for (SourceLine* l : {&a, &b}) {
      ASSERT_EQ(l->chain->set(STATE_PLAY), CHANGE_SUCCESS);
      l->need_data();  // a cycle begins on an empty ring
      for (uint8_t i = 1; i < 4; i++) {
        ASSERT_EQ(hfp_in(*l, packet(4, i)), 0u);
      }
    }
    audio_event_set(AUDIO_EVENT_QUEUE);
    zv_test::deliver();
    EXPECT_EQ(a.sink->caught.size(), 3u);
    EXPECT_EQ(b.sink->caught.size(), 3u);

    ASSERT_EQ(b.chain->set(STATE_IDLE), CHANGE_SUCCESS);
    a.need_data();  // a new cycle, on an empty ring again
    ASSERT_EQ(hfp_in(a, packet(4, 8)), 0u);
    ASSERT_EQ(hfp_in(a, packet(4, 9)), 0u);
    audio_event_set(AUDIO_EVENT_QUEUE);
    zv_test::deliver();
    EXPECT_EQ(a.sink->caught.size(), 5u);
  });
}

// The queue event before the first request: the cycle count starts at 0,
// so the event hands on one cycle's frames and is cleared. The element is
// made here without the factory's value-initialisation (which zeroes the
// whole block first), from the C heap, which the sanitizer fills with 0xBE.
TEST_F(QueueTest, TheQueueEventBeforeTheFirstRequestHandsOnOneCycle) {
  run_audio([] {
    auto* e = new HfpSrcElement;
    e->setName("hfpsrc");
    zv_test::set_property(e, "delay-node", "0");
    zv_test::set_property(e, "interval-node", "2");
    zv_test::CatchElement sink("sink");
    {
      zv_test::Chain chain({e, &sink});
      ASSERT_EQ(chain.set(STATE_PLAY), CHANGE_SUCCESS);
      for (uint8_t i = 1; i < 6; i++) {
        const Bytes p = packet(4, i);
        ASSERT_EQ(e->callback(p.data(), static_cast<uint16_t>(p.size()), 0), 0u);
      }
      audio_event_set(AUDIO_EVENT_QUEUE);
      zv_test::deliver();
      EXPECT_EQ(sink.caught.size(), 2u);
      chain.publish(MSG_NEED_DATA);  // a new cycle
      EXPECT_EQ(sink.caught.size(), 4u);
      (void)chain.set(STATE_IDLE);
    }
    delete e;
  });
}

TEST_F(QueueTest, AQueueDestroyedWhileReadyTakesItsEventHandlerAlong) {
  run_audio([] {
    MsgElement* e = ElementFactory::getInstance().make("hfpsrc", "q");
    zv_test::CatchElement sink("sink");
    zv_test::Chain chain({e, &sink});
    ASSERT_EQ(chain.set(STATE_READY), CHANGE_SUCCESS);
    delete e;
    // Still registered, the handler would run on the freed element here.
    audio_event_set(AUDIO_EVENT_QUEUE);
    zv_test::deliver();
  });
}

TEST_F(QueueTest, ASlotWhoseBufferCouldNotBeMadeIsPassedOverWhileTheRingRuns) {
  run_audio([this] {
    SourceLine l("hfpsrc", {{"max-node", "3"}, {"delay-node", "0"}});
    ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    board.itm().clear();
    zv_test::fail_malloc_of_size() = sizeof(DtcmBuffer);  // slot 0's buffer
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    EXPECT_EQ(zv_test::fail_malloc_of_size(), 0u);
    EXPECT_TRUE(logged("hfpsrc new dtcmbuffer failed"));
    // Two slots carry the packets; the empty one is skipped on both sides.
    for (uint8_t round = 0; round < 4; round++) {
      SCOPED_TRACE(static_cast<int>(round));
      l.sink->caught.clear();
      ASSERT_EQ(hfp_in(l, packet(4, round)), 0u);
      ASSERT_EQ(hfp_in(l, packet(4, static_cast<uint8_t>(round + 10))), 0u);
      if (round == 0) {
        EXPECT_EQ(hfp_in(l, packet(4, 99)), kInQueueErr);  // the two full slots and the empty one
      }
      l.need_data();
      EXPECT_EQ(l.frames(), std::vector<Bytes>({packet(4, round), packet(4, static_cast<uint8_t>(round + 10))}));
    }
  });
}

}  // namespace
