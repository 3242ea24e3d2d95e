// The HFP sink as the factory makes it: each frame's bytes go to the
// registered callback and the frame is released, a null registration keeps
// the callback before, no callback drops the frame, and no pad rule.
#include <algorithm>
#include <string>
#include <vector>

#include "aust_hfp_sink_element.h"
#include "element_line.h"

namespace {

using zv_test::Bytes;
using zv_test::CountingBuffer;
using zv_test::FactoryLine;
using zv_test::FeedElement;
using zv_test::StreamerTest;

using Lines = std::vector<std::string>;

std::vector<Bytes> g_sent;
int g_other_calls = 0;

void on_send(char* data, int len) {
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  g_sent.emplace_back(p, p + len);
}

void other_send(char*, int) { g_other_calls++; }

class HfpSinkTest : public StreamerTest {};

TEST_F(HfpSinkTest, EachFrameGoesToTheCallbackAndIsReleased) {
  run_audio([this] {
    FactoryLine l("hfpsink", {}, /*without_src=*/true);
    auto* sink = static_cast<HfpSinkElement*>(l.e);
    ASSERT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    l.feed->push({1.0f}, 4);  // no callback yet: dropped, still released
    EXPECT_EQ(l.feed->counting()->releases, 1);
    board.itm().clear();
    sink->register_hfp_sink_cb(on_send);
    sink->register_hfp_sink_cb(nullptr);
    EXPECT_EQ(log(), Lines({"register hfp sink callback", "register hfp sink failed, callback is null"}));
    l.feed->push({2.0f, 3.0f}, 6);
    EXPECT_EQ(l.feed->counting()->releases, 2);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].size(), 6u);
    EXPECT_TRUE(std::equal(g_sent[0].begin(), g_sent[0].end(), static_cast<const uint8_t*>(l.feed->counting()->payload())));
    sink->register_hfp_sink_cb(other_send);  // a later registration replaces it
    l.feed->push({4.0f}, 4);
    EXPECT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_other_calls, 1);
  });
}

TEST_F(HfpSinkTest, TwoInputsStillReachPlay) {
  run_audio([] {
    FactoryLine l("hfpsink", {}, /*without_src=*/true);
    FeedElement second("second");
    FactoryLine::J().addElement(l.chain->pipe, &second);
    ASSERT_EQ(FactoryLine::J().linkElement(&second, l.e), 0u);
    EXPECT_EQ(l.chain->set(STATE_PLAY), CHANGE_SUCCESS);
    static_cast<HfpSinkElement*>(l.e)->register_hfp_sink_cb(on_send);
    second.push({5.0f}, 4);
    EXPECT_EQ(g_sent.size(), 1u);
    (void)l.chain->set(STATE_IDLE);
  });
}

}  // namespace
