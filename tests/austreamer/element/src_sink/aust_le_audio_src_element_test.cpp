// The zero-copy LE Audio source as the factory makes it: the slot count and
// its bounds, pre-buffering and exactly interval-node buffers per request
// (empty ones for missing frames), packets referred to in place and returned
// once each, by the decoder's release, by the slot's next use or when the
// pipeline stops, packets refused outside PLAY or by a full ring returned at
// once, and the heaps back after PLAY_TO_PAUSE.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "audio_bt_api.h"
#include "aust_le_audio_src_element.h"
#include "bt_buffer.h"
#include "element_line.h"
#include "malloc_failure.h"

namespace {

using zv_test::Bytes;
using zv_test::FactoryLine;
using zv_test::StreamerTest;
using zv_test::TestElement;

using Lines = std::vector<std::string>;

// Packets handed back to the data path, in order.
std::vector<uint8_t*> g_freed;

void on_free(uint8_t* pkt) { g_freed.push_back(pkt); }

// Received packets: their storage lives as long as the test.
struct Packets {
  std::vector<Bytes> store;
  explicit Packets(size_t n) : store(n) {
    for (size_t i = 0; i < n; i++) {
      store[i] = Bytes(40, static_cast<uint8_t>(i));
    }
  }
  uint8_t* operator[](size_t i) { return store[i].data(); }
};

class LeAudioSrcTest : public StreamerTest {
 protected:
  void SetUp() override {
    StreamerTest::SetUp();
    audio_register_bt_pkt_free_cb(on_free);
  }
  bool logged(const std::string& line) { return std::count(log().begin(), log().end(), line) != 0; }
};

struct SourceLine : FactoryLine {
  SourceLine(std::initializer_list<std::pair<std::string, std::string>> props)
      : FactoryLine("leaudiosrc", props, /*without_src=*/false, /*without_sink=*/true) {}
  LeAudioSrcElement* src() const { return static_cast<LeAudioSrcElement*>(e); }
  uint32_t in(uint8_t* pkt, uint16_t len = 40) {
    return src()->handleLeAudioPacket(pkt, len, static_cast<int>(reinterpret_cast<uintptr_t>(pkt)));
  }
  void need_data() { chain->publish(MSG_NEED_DATA); }
};

TEST_F(LeAudioSrcTest, TheSlotCountIsBoundedAndBadValuesFailReady) {
  struct Case {
    const char* key;
    const char* value;
    int slots;  // -1: READY refused
    const char* line;
  };
  const Case cases[] = {
      {"max-node", nullptr, 30, nullptr},
      {"max-node", "50", 35, "BtQueueElement max_node shouldn't be more than 35"},
      {"max-node", "1", 1, nullptr},
      {"max-node", "0", -1, "BtQueueElement max_node value is invalid"},
      {"max-node", "-3", -1, "BtQueueElement max_node value is invalid"},
      {"interval-node", "0", -1, "BtQueueElement interval_node shouldn't be zero"},
  };
  run_audio([this, &cases] {
    Packets p(40);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "-"));
      SourceLine l({});
      if (c.value != nullptr) {
        zv_test::set_property(l.e, c.key, c.value);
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
      g_freed.clear();
      for (int i = 0; i < c.slots; i++) {
        ASSERT_EQ(l.in(p[i]), 0u);
      }
      EXPECT_TRUE(g_freed.empty());
      // The next packet is refused and comes straight back.
      board.itm().clear();
      EXPECT_EQ(l.in(p[c.slots]), 0x03000113u);
      EXPECT_EQ(log(), Lines({"BtQueueElement Queue is full, drop the payload", "leaudiosrc Error: inQueue fail 50331936"}));
      EXPECT_EQ(g_freed, std::vector<uint8_t*>({p[c.slots]}));
    }
  });
}

TEST_F(LeAudioSrcTest, EachRequestSubmitsExactlyTheIntervalWithEmptyBuffersForMissingFrames) {
  run_audio([] {
    Packets p(8);
    SourceLine l({});  // interval 4, delay 2
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(l.in(p[0]), 0u);
    l.need_data();  // one frame is not enough yet
    EXPECT_TRUE(l.sink->caught.empty());
    ASSERT_EQ(l.in(p[1], 30), 0u);
    l.need_data();
    ASSERT_EQ(l.sink->caught.size(), 4u);
    // The packets themselves, in place.
    EXPECT_EQ(static_cast<const uint8_t*>(l.sink->caught[0].buffer->payload()), nullptr);  // released since
    EXPECT_EQ(l.sink->caught[0].bytes, p.store[0]);
    EXPECT_EQ(l.sink->caught[1].bytes, Bytes(p[1], p[1] + 30));
    for (size_t i : {2u, 3u}) {
      EXPECT_EQ(l.sink->caught[i].buffer->getType(), BUF_EMPTY);
      EXPECT_TRUE(l.sink->caught[i].bytes.empty());
    }
    // The decoder's release gave each packet back, once.
    EXPECT_EQ(g_freed, std::vector<uint8_t*>({p[0], p[1]}));
    l.need_data();  // no burst later: four empty buffers now
    EXPECT_EQ(l.sink->caught.size(), 8u);
    ASSERT_EQ(l.in(p[2]), 0u);
    l.need_data();
    EXPECT_EQ(l.sink->caught[8].bytes, p.store[2]);
    EXPECT_EQ(l.sink->caught.size(), 12u);
  });
}

TEST_F(LeAudioSrcTest, APacketOutsidePlayComesBackAtOnce) {
  run_audio([] {
    Packets p(2);
    SourceLine l({});
    ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    EXPECT_EQ(l.in(p[0]), 0x03000112u);
    EXPECT_EQ(g_freed, std::vector<uint8_t*>({p[0]}));
    // Without a handle there is nothing to give back.
    EXPECT_EQ(l.src()->handleLeAudioPacket(p[1], 40, 0), 0x03000112u);
    EXPECT_EQ(g_freed.size(), 1u);
  });
}

TEST_F(LeAudioSrcTest, EveryPacketIsReturnedOnceWhateverItsPath) {
  run_audio([] {
    Packets p(12);
    SourceLine l({{"max-node", "4"}, {"delay-node", "0"}, {"interval-node", "1"}});
    l.sink->release = false;  // a consumer that never releases
    aust_set_log_lvl_mask(0);  // the capture of a line takes C heap
    // A first run: what the core grows once stays.
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.need_data();
    ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    g_freed.reserve(16);
    l.sink->caught.clear();
    l.sink->caught.reserve(16);
    const auto before = zv_test::heap_counts();
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    for (int i = 0; i < 4; i++) {
      ASSERT_EQ(l.in(p[i]), 0u);
    }
    l.need_data();  // p0 went out and was kept
    EXPECT_TRUE(g_freed.empty());
    ASSERT_EQ(l.in(p[4]), 0u);  // its slot's next use returns p0 first
    EXPECT_EQ(g_freed, std::vector<uint8_t*>({p[0]}));
    EXPECT_EQ(l.in(p[5]), 0x03000113u);  // full: returned at once
    ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    // The stop returned what the slots still referred to.
    EXPECT_EQ(std::set<uint8_t*>(g_freed.begin(), g_freed.end()),
              std::set<uint8_t*>({p[0], p[1], p[2], p[3], p[4], p[5]}));
    EXPECT_EQ(g_freed.size(), 6u);
    l.sink->caught.clear();  // the copies of what was caught are C heap
    EXPECT_EQ(zv_test::heap_counts(), before);
    l.need_data();  // no ring: the message is left alone
    EXPECT_TRUE(l.sink->caught.empty());
  });
}

TEST_F(LeAudioSrcTest, APacketRacingTheStopComesBack) {
  run_audio([] {
    Packets p(2);
    SourceLine l({});
    TestElement later("later");
    FactoryLine::J().addElement(l.chain->pipe, &later.core);
    uint32_t result = 0;
    later.during_change = [&](STATE_CHANGE change) {
      if (change == PLAY_TO_PAUSE) {
        result = l.in(p[1]);  // the pipeline still reads PLAY here
      }
    };
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(l.in(p[0]), 0u);
    ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
    EXPECT_EQ(result, 0x03000113u);
    EXPECT_EQ(g_freed, std::vector<uint8_t*>({p[0], p[1]}));
    (void)l.chain->set(STATE_IDLE);
  });
}

TEST_F(LeAudioSrcTest, ANegativeIntervalSubmitsNothing) {
  run_audio([] {
    Packets p(3);
    SourceLine l({{"interval-node", "-2"}, {"delay-node", "0"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    ASSERT_EQ(l.in(p[0]), 0u);
    l.need_data();
    EXPECT_TRUE(l.sink->caught.empty());
  });
}

TEST_F(LeAudioSrcTest, ASlotBufferThatCannotBeMadeFailsPlayAndLeavesNothing) {
  run_audio(
      [this] {
        SourceLine l({{"max-node", "3"}});
        ASSERT_EQ(l.chain->set(STATE_PAUSE), CHANGE_SUCCESS);
        const auto before = zv_test::heap_counts();
        zv_test::fail_malloc_of_size() = sizeof(BtBuffer);
        EXPECT_EQ(l.chain->set(STATE_PLAY), CHANGE_FAIL);
        EXPECT_EQ(zv_test::fail_malloc_of_size(), 0u);
        EXPECT_EQ(zv_test::heap_counts(), before);
        aust_set_log_lvl_mask(0x08);
        zv_test::fail_malloc_of_size() = sizeof(BtBuffer);
        board.itm().clear();
        EXPECT_EQ(l.chain->set(STATE_PLAY), CHANGE_FAIL);
        EXPECT_TRUE(logged("leaudiosrc new [btbuffer] failed"));
        ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);  // and a later start works
      },
      0);  // the heaps are compared across the start
}

TEST_F(LeAudioSrcTest, APacketWithoutDataIsQueuedAsAnEmptyFrameAndStillReturned) {
  run_audio([] {
    Packets p(1);
    SourceLine l({{"delay-node", "0"}, {"interval-node", "1"}});
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    const int priv = static_cast<int>(reinterpret_cast<uintptr_t>(p[0]));
    ASSERT_EQ(l.src()->handleLeAudioPacket(nullptr, 40, priv), 0u);
    l.need_data();
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.sink->caught[0].buffer->getType(), BUF_BT);
    EXPECT_TRUE(l.sink->caught[0].bytes.empty());  // no bytes to refer to, not 40 from nowhere
    EXPECT_EQ(g_freed, std::vector<uint8_t*>({p[0]}));
  });
}

}  // namespace
