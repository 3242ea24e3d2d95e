// The LE Audio sink as the factory makes it: one input and no output, each
// frame's bytes to the registered callback with a 16-bit length (a
// zero-length frame too) and the frame released, a null registration
// refused.
#include <algorithm>
#include <string>
#include <vector>

#include "aust_le_audio_sink_element.h"
#include "element_line.h"

namespace {

using zv_test::Bytes;
using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::StreamerTest;

using Lines = std::vector<std::string>;

struct Sent {
  const uint8_t* data;
  uint16_t len;
};
std::vector<Sent> g_sent;

void on_send(uint8_t* data, uint16_t len) { g_sent.push_back({data, len}); }

class LeAudioSinkTest : public StreamerTest {
 protected:
  bool logged(const std::string& line) { return std::count(log().begin(), log().end(), line) != 0; }
};

TEST_F(LeAudioSinkTest, ReadyWantsOneInputAndNoOutput) {
  run_audio([this] {
    {
      FactoryLine l("leaudiosink", {});  // linked on to the catcher
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      EXPECT_TRUE(logged("LeAudioSinkElement shouldn't have src pad"));
    }
    {
      FactoryLine l("leaudiosink", {}, /*without_src=*/true, /*without_sink=*/true);
      EXPECT_EQ(l.chain->set(STATE_READY), CHANGE_FAIL);
      EXPECT_TRUE(logged("LeAudioSinkElement should have only one sink pad"));
    }
    FactoryLine l("leaudiosink", {}, /*without_src=*/true);
    EXPECT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
  });
}

TEST_F(LeAudioSinkTest, EachFrameGoesToTheCallbackAndIsReleased) {
  run_audio([this] {
    FactoryLine l("leaudiosink", {}, /*without_src=*/true);
    auto* sink = static_cast<LeAudioSinkElement*>(l.e);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.feed->push({1.0f}, 4);  // no callback: dropped silently
    EXPECT_EQ(l.feed->counting()->releases, 1);
    sink->register_le_audio_sink_cb(on_send);
    board.itm().clear();
    sink->register_le_audio_sink_cb(nullptr);  // the callback before stays
    EXPECT_EQ(log(), Lines({"register ble_audio_sink_cb failed"}));
    l.feed->push({2.0f, 3.0f}, 7);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].data, l.feed->counting()->payload());  // handed over in place
    EXPECT_EQ(g_sent[0].len, 7u);
    EXPECT_EQ(l.feed->counting()->releases, 2);

    CountingBuffer empty;  // nothing required: no payload, size 0
    EXPECT_EQ(zv_test::process_on(l.e, 0, &empty), 0u);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].len, 0u);
    EXPECT_EQ(empty.releases, 1);
  });
}

}  // namespace
