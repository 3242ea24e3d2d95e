// A whole stream through elements the factory makes: a source answering the
// bus's need-data messages, the gain, the mono-to-stereo conversion and a
// sink, in a "DSP" pipeline played, fed 1000 frames and stopped; the two
// heaps end where they started.
#include <cmath>

#include "aust_element_factory.h"
#include "config_manager.h"
#include "element_fixture.h"
#include "nvm_manager.h"

namespace {

using zv_test::CatchElement;
using zv_test::deliver;
using zv_test::FeedElement;
using zv_test::Floats;
using zv_test::heap_counts;
using zv_test::set_property;
using zv_test::StreamerTest;

// The test calls the streamer through this table rather than through headers of its functions, so
// the short name keeps the steps below readable.
const aust_jump_table_t& J = g_aust_jump_table;

constexpr int kFrames = 1000;
constexpr size_t kSamples = 240;      // one 5 ms mono frame at 48 kHz
// This is 10 to the power of -6/20, about 0.50118723, the linear factor for the "-6" set on the
// gain element below.
constexpr float kMinus6dB = 0.50118723f;

class ElementPipelineTest : public StreamerTest {};

TEST_F(ElementPipelineTest, SourceGainConvertSinkPlaysAThousandFramesAndLeavesTheHeapsAsTheyWere) {
  run_audio(
      [] {
        audio_nvm_set_config_address(0x580000u);
        ASSERT_TRUE(audio_config_init());
        ElementFactory& factory = ElementFactory::getInstance();
        // The board's own bookkeeping of the tick reaches its steady state
        // in the first delay: counted from there.
        deliver();
        const auto before = heap_counts();

        AustPipeline* pipe = create_pipeline("DSP");
        ASSERT_NE(pipe, nullptr);
        // These values must agree with the frames the source makes: 240 mono samples at 48000 Hz
        // are 5 ms, the same 240 as kSamples.
        for (const auto& [key, value] : {std::pair{"sample-rate", "48000"}, std::pair{"channels", "1"},
                                         std::pair{"sample-number", "240"}, std::pair{"sample-bit-depth", "16"}}) {
          set_property(pipe, key, value);
        }
        auto* src = new FeedElement("src");
        // The feeder arrives with a buffer, which is deleted before the factory's one takes its
        // place. The test never deletes the replacement by name, so the heap comparison at the end
        // relies on teardown freeing it.
        delete src->getBuffer();
        J.setBuffer(src, factory.make("dtcmbuffer"));
        MsgElement* gain = factory.make("gain", "gain");
        MsgElement* convert = factory.make("convert", "convert");
        auto* sink = new CatchElement("sink");
        ASSERT_NE(gain, nullptr);
        ASSERT_NE(convert, nullptr);
        set_property(gain, "gain", "-6");
        set_property(convert, "in-channels", "1");
        set_property(convert, "out-channels", "2");
        AustElement* chain[] = {src, gain, convert, sink};
        // Elements join the pipeline before they are linked, and the first has no predecessor to
        // link to.
        for (size_t i = 0; i < 4; i++) {
          J.addElement(pipe, chain[i]);
          if (i > 0) {
            ASSERT_EQ(J.linkElement(chain[i - 1], chain[i]), 0u);
          }
        }

        int frame = 0;
        // Sample i of frame f is (7f + i) % 2000 - 1000, so frame 0 runs from -1000 to -761 and
        // frame 1 starts at -993. The shift of 7 makes neighbouring frames differ, so a repeated
        // or skipped one is noticed.
        src->next_frame = [&frame] {
          Floats f(kSamples);
          for (size_t i = 0; i < kSamples; i++) {
            f[i] = static_cast<float>((frame * 7 + static_cast<int>(i)) % 2000 - 1000);
          }
          frame++;
          return f;
        };
        int wrong = 0;
        int checked = 0;
        // The source has already advanced its counter when a frame arrives here, so the input is
        // rebuilt from frame - 1. This holds while each frame reaches the sink before the next is
        // made.
        sink->on_frame = [&](const float* out, size_t n) {
          const Floats in = [&] {
            Floats f(kSamples);
            for (size_t i = 0; i < kSamples; i++) {
              f[i] = static_cast<float>(((frame - 1) * 7 + static_cast<int>(i)) % 2000 - 1000);
            }
            return f;
          }();
          // The length is checked first because the loop reads up to index 479. A bad frame counts
          // once in wrong and returns, so it never reaches checked.
          if (n != 2 * kSamples) {
            wrong++;
            return;
          }
          for (size_t i = 0; i < kSamples; i++) {
            const float expected = in[i] * kMinus6dB;
            // Both channels must be identical, while the level may differ by a millionth of the
            // input: -1000 should give about -501.187, within 0.001. The small constant keeps the
            // tolerance above zero for an input of 0.
            if (out[2 * i] != out[2 * i + 1] || std::fabs(out[2 * i] - expected) > 1e-6f * std::fabs(in[i]) + 1e-9f) {
              wrong++;
              return;
            }
          }
          checked++;
        };

        ASSERT_EQ(pipe->setState(STATE_PLAY), CHANGE_SUCCESS);
        for (int i = 0; i < kFrames; i++) {
          // One message asks for one frame, and deliver() lets it run through to the sink before
          // the next request.
          J.publish(J.getBus(pipe), J.messageCreate(MSG_NEED_DATA, &port_func_tbl_ptr));
          deliver();
        }
        EXPECT_EQ(src->need_data, kFrames);
        EXPECT_EQ(sink->frames, kFrames);
        EXPECT_EQ(checked, kFrames);
        EXPECT_EQ(wrong, 0);
        ASSERT_EQ(pipe->setState(STATE_IDLE), CHANGE_SUCCESS);

        delete sink;
        delete convert;
        delete gain;
        delete src;
        J.pipelineDestroy(pipe);
        deliver();
        EXPECT_EQ(heap_counts(), before);
      },
      0);
}

}  // namespace
