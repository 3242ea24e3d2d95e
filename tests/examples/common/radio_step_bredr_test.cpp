// The radio task's step in the BR/EDR images over fakes: the heartbeat
// fault, the radio recovery and the image's audio table, every call noted
// in order. A fault ends the image's stream through its table before the
// recovery drops the link it came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.h"
#include "app_bt_audio.h"
#include "radio_step.h"

namespace {

std::vector<std::string> g_calls;
bool g_fault = false;

void end() { g_calls.push_back("end"); }

}  // namespace

extern "C" {
bool app_is_heartbeat_fault_detect(void) { return g_fault; }
void app_recover_rss_request(void)
{
    g_calls.push_back("recover");
    g_fault = false;
}
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
const output_prov_audio_itf_t app_bt_audio_output_prov_intf = {nullptr, nullptr, nullptr, end,
                                                               nullptr, nullptr, nullptr};
#else
const output_prov_audio_itf_t app_hfp_hf_output_prov_intf = {nullptr, nullptr, nullptr, end, nullptr, nullptr, nullptr};
#endif
}

namespace {

TEST(RadioStepBredr, AFaultEndsTheStreamThenRecovers)
{
    g_calls.clear();
    radio_task_image_step();
    EXPECT_TRUE(g_calls.empty());
    g_fault = true;
    radio_task_image_step();
    radio_task_image_step();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"end", "recover"}));
    EXPECT_FALSE(radio_task_step_waits());
}

}  // namespace
