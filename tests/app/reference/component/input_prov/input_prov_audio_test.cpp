// The audio input provider between the hands-free applet (its consumer)
// and the image's microphone path (a recording table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_prov_audio.h"

namespace {

std::vector<std::string> g_calls;

void mic_start(const void* p) { g_calls.push_back(p == nullptr ? "start" : "start with a record"); }
void mic_packet(uint16_t size, uint8_t* p_data, uint16_t seq)
{
    p_data[0] = static_cast<uint8_t>(seq);
    g_calls.push_back("packet " + std::to_string(size) + " #" + std::to_string(seq));
}
void mic_end() { g_calls.push_back("end"); }
void consumer(uint16_t type, const void* p)
{
    g_calls.push_back(type == INPUT_TYPE_AUDIO_DATA && p == nullptr ? "AUDIO_DATA" : "other input");
}

const input_prov_audio_itf_t kFull = {mic_start, mic_packet, mic_end};
const input_prov_audio_itf_t kNoPacket = {mic_start, nullptr, mic_end};

class InputProvAudioTest : public testing::Test {
 protected:
    void SetUp() override
    {
        g_calls.clear();
        input_prov_audio_env = {};
        input_prov_audio_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROV_AUDIO, &kFull);
    }
    static void ctl(uint8_t type, const void* p) { input_prov_audio_intf.control(609, type, p); }
};

TEST_F(InputProvAudioTest, ACallsUplinkIsPacedFrameByFrame)
{
    input_prov_audio_intf.registrate(609, consumer);
    const input_prov_control_start_audio_t start = {{5, 0, 0, 0, 0}, 7500, 60, 3};
    uint8_t frame[60] = {};
    ctl(INPUT_CONTROL_START_AUDIO, &start);
    ctl(INPUT_CONTROL_GET, frame);
    ctl(INPUT_CONTROL_GET, frame);
    EXPECT_EQ(frame[0], 1);
    ctl(INPUT_CONTROL_STOP_AUDIO, nullptr);
    ctl(INPUT_CONTROL_SET, frame);  // not an audio control
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start", "AUDIO_DATA", "packet 60 #0", "AUDIO_DATA", "packet 60 #1",
                                                 "AUDIO_DATA", "end"}));
    // A new call numbers its frames from 0 again.
    g_calls.clear();
    ctl(INPUT_CONTROL_START_AUDIO, &start);
    ctl(INPUT_CONTROL_GET, frame);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start", "AUDIO_DATA", "packet 60 #0", "AUDIO_DATA"}));
}

TEST_F(InputProvAudioTest, WithoutAPacketEntryTheSequenceStaysAndThePaceGoesOn)
{
    input_prov_audio_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROV_AUDIO, &kNoPacket);
    input_prov_audio_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &kFull);  // another type: ignored
    input_prov_audio_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROV_AUDIO, nullptr);
    input_prov_audio_intf.registrate(609, consumer);
    const input_prov_control_start_audio_t start = {{2, 0, 0, 0, 0}, 7500, 30, 1};
    uint8_t frame[30] = {};
    ctl(INPUT_CONTROL_START_AUDIO, &start);
    ctl(INPUT_CONTROL_GET, frame);
    EXPECT_EQ(input_prov_audio_env.seq_number, 0);
    EXPECT_EQ(input_prov_audio_env.frame_length, 30);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start", "AUDIO_DATA", "AUDIO_DATA"}));
}

TEST_F(InputProvAudioTest, WithoutAConsumerNothingHappens)
{
    const input_prov_control_start_audio_t start = {{5, 0, 0, 0, 0}, 7500, 60, 3};
    uint8_t frame[60] = {};
    ctl(INPUT_CONTROL_START_AUDIO, &start);
    ctl(INPUT_CONTROL_GET, frame);
    ctl(INPUT_CONTROL_STOP_AUDIO, nullptr);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
