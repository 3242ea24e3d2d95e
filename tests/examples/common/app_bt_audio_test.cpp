// The BR/EDR audio glue between the audio output and input providers and
// the audio control, which link-time wrappers stand in for here: what each
// table entry asks of the A2DP sink and hands-free control, the voice
// packets as the hands-free device gets them, the volume steps and the
// A2DP codec configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_bt_audio.h"
#include "audio_hfp_hf.h"
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "a2dp_sink.h"
#include "audio_codec_config.h"
#endif

// The hands-free applet's uplink intake, which the image links; this test
// over the glue does not send uplink frames (weak: an image's library that
// brings the applet takes its place).
extern "C" __attribute__((weak)) void app_hfp_pull_from_codec(uint8_t* p_buffer, uint16_t length) {
  (void)p_buffer;
  (void)length;
}

namespace {

std::vector<std::string> g_calls;
std::vector<std::vector<uint8_t>> g_payloads;
uint16_t g_tx_size = 60;
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
codec_cfg_sbc_t g_sbc;
#endif

void note(const std::string& c) { g_calls.push_back(c); }

}  // namespace

extern "C" {
int __wrap_audio_a2dp_sink_play(void) { note("a2dp play"); return 0; }
int __wrap_audio_a2dp_sink_stop(void) { note("a2dp stop"); return 0; }
int __wrap_audio_hfp_play(void) { note("hfp play"); return 0; }
int __wrap_audio_hfp_stop(void) { note("hfp stop"); return 0; }
void __wrap_audio_set_volume(uint8_t v) { note("volume " + std::to_string(v)); }
uint16_t __wrap_hfp_hf_get_audio_tx_size(void) { return g_tx_size; }
// The devices' packet intakes, whose names are C++ ones.
void __wrap__Z20bt_pkt_recv_callbackPht(uint8_t* p, uint16_t n)
{
    note("media " + std::to_string(n));
    g_payloads.emplace_back(p, p + n);
}
void __wrap__Z24bt_sco_pkt_recv_callbackPhth(uint8_t* p, uint16_t n, uint8_t flag)
{
    note("voice " + std::to_string(n) + " flag " + std::to_string(flag));
    g_payloads.emplace_back(p, p + n);
}
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
void __wrap_audio_codec_set_sbc_config(const codec_cfg_sbc_t* c)
{
    note("sbc config");
    g_sbc = *c;
}
#endif
}

namespace {

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
const output_prov_audio_itf_t& out = app_bt_audio_output_prov_intf;
const input_prov_audio_itf_t& in = app_bt_audio_input_prov_intf;
#else
const output_prov_audio_itf_t& out = app_hfp_hf_output_prov_intf;
const input_prov_audio_itf_t& in = app_hfp_hf_input_prov_intf;
#endif

constexpr uint8_t kA2dp = OUTPUT_PROV_AUDIO_PROFILE_A2DP_SINK;
constexpr uint8_t kHfp = OUTPUT_PROV_AUDIO_PROFILE_HFP_HF;

class AppBtAudioTest : public testing::Test {
 protected:
    void SetUp() override
    {
        g_calls.clear();
        g_payloads.clear();
        g_audio_config = {};
        g_tx_size = 60;
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
        g_audio_profile_id = 0;
#endif
    }
    // An mSBC voice packet: the H2 header, a frame whose first byte is
    // first, one byte of padding.
    static std::vector<uint8_t> msbc(uint8_t first)
    {
        std::vector<uint8_t> p(60, 0x55);
        p[0] = 0x01;
        p[1] = 0x08;
        p[2] = first;
        return p;
    }
};

TEST_F(AppBtAudioTest, TheVolumeStepsScaleBySixteenFifteenths)
{
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 1}, {7, 7}, {8, 8}, {14, 14}, {15, 16}, {16, 17}};
    for (const auto& [bt, pipeline] : cases) {
        EXPECT_EQ(app_bt_audio_volume_scale(bt), pipeline) << int(bt);
    }
    out.volume(15);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"volume 16"}));
}

TEST_F(AppBtAudioTest, ACallsVoicePacketsReachTheHandsFreeDevice)
{
    out.start(kHfp, 5);
    EXPECT_EQ(g_audio_config.codec_id, 5);
    EXPECT_EQ(g_audio_config.packet_size, 60);
    std::vector<uint8_t> good = msbc(0xAD), lost = msbc(0x00), short_packet(58, 0xAD);
    out.packet(60, good.data(), 0);
    out.packet(60, lost.data(), 1);
    out.packet(58, short_packet.data(), 2);  // no whole frame behind the header: dropped
    in.start(nullptr);
    EXPECT_TRUE(g_audio_config.ongoing);
    in.end();
    EXPECT_FALSE(g_audio_config.ongoing);
    out.end();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hfp play", "voice 57 flag 0", "voice 57 flag 2", "hfp stop"}));
    ASSERT_EQ(g_payloads.size(), 2u);
    EXPECT_EQ(g_payloads[0], std::vector<uint8_t>(good.begin() + 2, good.begin() + 59));

    // CVSD as received, its size the link's.
    g_calls.clear();
    g_tx_size = 30;
    out.start(kHfp, 2);
    EXPECT_EQ(g_audio_config.packet_size, 30);
    std::vector<uint8_t> cvsd(30, 0x5A), silent(30, 0x00);
    out.packet(30, cvsd.data(), 0);
    out.packet(30, silent.data(), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hfp play", "voice 30 flag 0", "voice 30 flag 2"}));
}

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)

TEST_F(AppBtAudioTest, PacketsAndTheStopFollowTheProfileOfTheLastStart)
{
    std::vector<uint8_t> media(100, 0x9C);
    out.packet(100, media.data(), 0);  // nothing started: dropped
    out.end();
    out.start(kA2dp, 0);
    out.packet(100, media.data(), 1);
    out.end();
    out.start(kHfp, 5);
    std::vector<uint8_t> voice = msbc(0xAD);
    out.packet(60, voice.data(), 0);
    out.end();
    out.start(17, 0);  // no such profile: nothing, and nothing routed
    out.packet(100, media.data(), 2);
    out.end();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a2dp play", "media 100", "a2dp stop", "hfp play", "voice 57 flag 0",
                                                 "hfp stop"}));
}

TEST_F(AppBtAudioTest, TheA2dpCodecConfigurationIsStoredForTheGraph)
{
    out.config(593, 0, OUTPUT_AUDIO_DIR_OUTPUT, nullptr);
    a2dp_codec_cfg_info_t cfg = {};
    cfg.sbc = {44100, A2DP_SBC_CHANNEL_MODE_JOINT, 2, 16, 8, A2DP_SBC_ALLOC_METHOD_LOUDNESS, 2, 53};
    out.config(593, 2, OUTPUT_AUDIO_DIR_OUTPUT, &cfg);  // not SBC
    EXPECT_TRUE(g_calls.empty());
    out.config(593, 0, OUTPUT_AUDIO_DIR_OUTPUT, &cfg);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sbc config"}));
    EXPECT_EQ(g_sbc.sampling_rate, 44100);
    EXPECT_EQ(g_sbc.channel_mode, A2DP_SBC_CHANNEL_MODE_JOINT);
    EXPECT_EQ(g_sbc.num_channels, 2);
    EXPECT_EQ(g_sbc.block_length, 16);
    EXPECT_EQ(g_sbc.subbands, 8);
    EXPECT_EQ(g_sbc.allocation_method, A2DP_SBC_ALLOC_METHOD_LOUDNESS);
    EXPECT_EQ(g_sbc.min_bitpool, 2);
    EXPECT_EQ(g_sbc.max_bitpool, 53);
}

#else

TEST_F(AppBtAudioTest, EveryStreamIsACall)
{
    out.start(kA2dp, 5);
    EXPECT_EQ(g_audio_config.codec_id, 5);
    out.end();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hfp play", "hfp stop"}));
    EXPECT_EQ(out.config, nullptr);
}

#endif

}  // namespace
