// The BR/EDR mediators' hand-over of the buttons around connections and
// calls, on the real button provider over the GPIO model (a released
// button reads high): the consumers are recording stand-ins registered
// under the A2DP sink's (593) and the hands-free applet's (609) ids, and
// the mediator's event callbacks are called as the intermediary and the
// hands-free applet call them. The test body is the radio task.
#include <string>
#include <vector>

#include "applet_hfp_hands_free.h"
#include "co_timer.h"
#include "host_fixture.h"
#include "input_prov_button.h"
#include "sim/models/gpio.h"
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "mediator_btdm.h"
#else
#include "mediator_hfp_hands_free.h"
#endif

namespace {

constexpr uint16_t kA2dp = 593;
constexpr uint16_t kHfp = 609;

std::vector<uint16_t> g_heard;  // who heard a short press of button 0
void cb_a2dp(uint16_t type, const void*)
{
    if (type == INPUT_TYPE_BUTTON_PRESS) {
        g_heard.push_back(kA2dp);
    }
}
void cb_hfp(uint16_t type, const void*)
{
    if (type == INPUT_TYPE_BUTTON_PRESS) {
        g_heard.push_back(kHfp);
    }
}

class MediatorButtonsTest : public zv_test::HostStackTest {
 protected:
    sim::Gpio& gpio = board.add<sim::Gpio>(board);

    void SetUp() override
    {
        HostStackTest::SetUp();
        g_heard.clear();
        button_hw_env = {};
        gpio.set_input(18, true);
        gpio.set_input(52, true);
        wire_irq(56, zv_gpio0_001f_isr, 0x40);
        wire_irq(57, zv_gpio0_203f_isr, 0x40);
    }
    static void run_ms(uint32_t ms)
    {
        const uint32_t end = static_cast<uint32_t>(co_time_get()) + ms;
        (void)run_until([end] { return static_cast<uint32_t>(co_time_get()) >= end; }, ms + 10);
    }
    static void boot()
    {
        start_without_link();
        input_prov_button_mediator_intf.configure(nullptr, nullptr);
        input_prov_button_intf.registrate(kA2dp, cb_a2dp);
        input_prov_button_intf.registrate(kHfp, cb_hfp);
        run_ms(100);
    }
    // Who hears a short press of button 0 now.
    std::vector<uint16_t> press()
    {
        g_heard.clear();
        gpio.set_input(18, false);
        run_ms(200);
        gpio.set_input(18, true);
        run_ms(250);
        return g_heard;
    }
    static void hfp_event(uint16_t type)
    {
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
        mediator_btdm_cb_event(type, 0, nullptr);
#else
        mediator_hfp_hands_free_cb_event(type, 0, nullptr);
#endif
    }
};

using Heard = std::vector<uint16_t>;

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)

TEST_F(MediatorButtonsTest, TheButtonsGoToTheA2dpSinkWhenConnectedAndToTheCallWhileItLasts)
{
    run_host([this] {
        boot();
        EXPECT_EQ(press(), Heard{});
        mediator_btdm_cb_event_connection(COMPONENT_EVENT_CONNECTED, 0, nullptr);
        EXPECT_EQ(press(), Heard{kA2dp});
        hfp_event(APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL);
        EXPECT_EQ(press(), Heard{kHfp});
        hfp_event(APPLET_HFP_HANDS_FREE_EVENT_CALL_STARTED);
        EXPECT_EQ(press(), Heard{kHfp});
        hfp_event(APPLET_HFP_HANDS_FREE_EVENT_AUDIO_ESTABLISHED);  // not a call event
        EXPECT_EQ(press(), Heard{kHfp});
        hfp_event(APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED);
        EXPECT_EQ(press(), Heard{kA2dp});
        mediator_btdm_cb_event_connection(COMPONENT_EVENT_DISCONNECTED, 0, nullptr);
        EXPECT_EQ(press(), Heard{});
    });
}

#else

TEST_F(MediatorButtonsTest, TheButtonsServeTheHandsFreeApplicationDuringACall)
{
    run_host([this] {
        boot();
        EXPECT_EQ(press(), Heard{});
        hfp_event(APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL);
        EXPECT_EQ(press(), Heard{kHfp});
        hfp_event(APPLET_HFP_HANDS_FREE_EVENT_CALL_STARTED);
        EXPECT_EQ(press(), Heard{kHfp});
        hfp_event(APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED);
        EXPECT_EQ(press(), Heard{});
    });
}

#endif

}  // namespace
