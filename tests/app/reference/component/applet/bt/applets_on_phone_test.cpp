// The BR/EDR applets of dualmode_media_fw and handsfree_fw with the kit's real BR/EDR layer
// and profiles over the radio link to the controller model, the scripted
// BR/EDR phone in front of it: discovered and paged through the scan
// applets, paired through the security applet and reconnected with the
// stored link key; in dualmode_media_fw an A2DP stream configured, opened, started, suspended
// and closed with the audio output kinds the audio output provider gets;
// an HFP call from ring to hang-up with the audio output and input kinds;
// and the link lost in the middle of a stream and of a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "applet_a2dp_sink.h"
#include "sim/peers/a2dp_source_phone.h"
#endif
#include "applet_bt_connection.h"
#include "applet_hfp_hands_free.h"
#include "applet_security.h"
#include "bond_data_prov_volatile.h"
#include "gapm.h"
#include "host_fixture.h"
#include "input_prov.h"
#include "intermediary_bt_peripheral.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "sim/peers/br_phone_link.h"
#include "sim/peers/hfp_gateway.h"
#include "sim/peers/sbc_tone.h"
#include "utils.h"

namespace {

using sim::peers::BrPhoneLink;
using sim::peers::HfpGateway;
using zv_test::HostStackTest;

// Filled by kA2dpAudio and cleared in SetUp. Only the first media packet of a test leaves a DATA
// entry, so the list can be compared whole.
std::vector<uint16_t> g_a2dp_audio;  // output kinds the A2DP sink applet gave
std::vector<uint16_t> g_hfp_audio;   // output kinds the HFP applet gave
std::vector<uint8_t> g_hfp_input;    // controls the HFP applet gave its audio input provider
std::vector<uint16_t> g_events;      // every applet event, in order
uint8_t g_hfp_codec;
// Counts each A2DP data output, also the ones g_a2dp_audio leaves out, so a test can check that
// media kept flowing.
size_t g_media_packets;
// The callback the HFP applet hands to kButtonsHfp. The tests call it directly to play a button
// press, so it is usable only once the applet has registered it.
input_prov_cb_input g_buttons_hfp;

// Records the HFP output kinds with runs of data folded into one entry: START, DATA, DATA, DATA,
// STOP is kept as START, DATA, STOP. Only the last entry is compared, so data after a new START is
// recorded again.
const output_prov_intf_t kHfpAudio = {[](uint16_t, uint16_t type, const void* p) {
    if (type == OUTPUT_TYPE_AUDIO_DATA) {
        if (!g_hfp_audio.empty() && g_hfp_audio.back() == OUTPUT_TYPE_AUDIO_DATA) {
            return;
        }
    }
    if (type == OUTPUT_TYPE_AUDIO_START) {
        g_hfp_codec = static_cast<const output_type_audio_start_t*>(p)->codec_id[0];
    }
    g_hfp_audio.push_back(type);
}};
// The applet's audio input callback is dropped, so no microphone data is ever delivered. GET
// requests are left out of the record, which lets the tests read START and STOP as its front and
// back.
const input_prov_intf_t kHfpAudioIn = {[](uint16_t, input_prov_cb_input) {},
                                       [](uint16_t, uint8_t type, const void*) {
                                           if (type != INPUT_CONTROL_GET) {
                                               g_hfp_input.push_back(type);
                                           }
                                       }};
const input_prov_intf_t kButtonsHfp = {[](uint16_t, input_prov_cb_input cb) { g_buttons_hfp = cb; }, nullptr};
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
// Unlike kHfpAudio, this folds data by a counter that only SetUp clears: after a suspend and
// resume, START and STOP are recorded again but DATA is not.
const output_prov_intf_t kA2dpAudio = {[](uint16_t, uint16_t type, const void*) {
    if (type == OUTPUT_TYPE_AUDIO_DATA) {
        // The increment comes before the return, so dropped packets are still counted. The first
        // packet sees 0 and goes on to be recorded.
        if (g_media_packets++ != 0) {
            return;  // the first of a stream only
        }
    }
    g_a2dp_audio.push_back(type);
}};
// The callback is dropped, so no button reaches the A2DP applet and the stream is driven from the
// phone's side alone.
const input_prov_intf_t kButtonsA2dp = {[](uint16_t, input_prov_cb_input) {}, nullptr};
const output_prov_intf_t kConsole = {[](uint16_t, uint16_t, const void*) {}};
#endif

// Shared by the intermediary and the applets, so g_events mixes their events in order of arrival.
// Only the type is kept; status and payload are dropped.
void record_event(uint16_t type, uint16_t, const void*) { g_events.push_back(type); }

bool has(const std::vector<uint16_t>& v, uint16_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Fixture for the tests below: each one calls boot() inside run_host, then paired() or the steps
// of it that it wants to check. The callbacks handed to the kit are plain functions without a
// context, which is why the records are globals.
class AppletsOnPhoneTest : public HostStackTest {
 protected:
    // Null until boot() makes it.
    std::unique_ptr<BrPhoneLink> phone;

    void SetUp() override
    {
        // The record globals outlive a test, so they are emptied here for each one.
        HostStackTest::SetUp();
        g_a2dp_audio.clear();
        g_hfp_audio.clear();
        g_hfp_input.clear();
        g_events.clear();
        g_media_packets = 0;
        g_hfp_codec = 0;
    }
    void TearDown() override
    {
        // The phone is null if boot() was not reached. The front() in the message is evaluated
        // only when the check fails, that is, when there is at least one fault.
        if (phone) {
            EXPECT_TRUE(phone->faults().empty()) << phone->faults().front();
        }
        // The phone was built on the fixture's board, radio and ctrl, so it goes before the base
        // class tears down.
        phone.reset();
        HostStackTest::TearDown();
    }
    // The composition of dualmode_media_fw's BR/EDR side.
    void boot()
    {
        // The phone is there before the stack starts. The lambda gives it a way to let simulated
        // time pass while it waits for the device.
        phone = std::make_unique<BrPhoneLink>(board, radio, ctrl, [] { run_for(5); });
        start();
        utils_init();
        bond_data_prov_volatile_mediator_intf.configure(nullptr, nullptr);
        // The name given here is what the discovery test expects at the head of the EIR data. Both
        // event slots get the same recorder.
        const intermediary_bt_peripheral_cfg_t cfg = {record_event, record_event, "ZV Media", nullptr};
        intermediary_bt_peripheral_mediator_intf.configure(&cfg, nullptr);
        // The connection and security applets share one bond store. Reconnection depends on it:
        // the key kept at pairing must be found when the same phone connects again.
        applet_bt_connection_mediator_intf.bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
        applet_security_mediator_intf.bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
        applet_a2dp_sink_mediator_intf.configure(nullptr, record_event);
        applet_a2dp_sink_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROVIDER, &kButtonsA2dp);
        applet_a2dp_sink_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kConsole);
        applet_a2dp_sink_mediator_intf.bind(APPLET_A2DP_SINK_OUTPUT_PROV_AUDIO, &kA2dpAudio);
#endif
        const applet_hfp_hands_free_cfg_t hcfg = {true, false, 0, 0};
        applet_hfp_hands_free_mediator_intf.configure(&hcfg, record_event);
        applet_hfp_hands_free_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROVIDER, &kButtonsHfp);
        applet_hfp_hands_free_mediator_intf.bind(APPLET_HFP_HANDS_FREE_INPUT_PROV_AUDIO, &kHfpAudioIn);
        applet_hfp_hands_free_mediator_intf.bind(APPLET_HFP_HANDS_FREE_OUTPUT_PROV_AUDIO, &kHfpAudio);
        // Static, as configuring ends only later, in the callback, and not when gapm_configure
        // returns.
        static gapm_config_t gcfg{};
        gcfg.role = GAP_ROLE_BT_CLASSIC;
        gcfg.pairing_mode = GAPM_PAIRING_BT_SSP | GAPM_PAIRING_SEC_CON;
        // Static so that the lambda below can write it without a capture, which a plain function
        // pointer does not allow.
        static uint16_t st = 0xFFFF;
        // The initialiser runs once per process. Without this assignment a second boot() would
        // find the 0 of the first, and the wait below would end before the stack is configured.
        st = 0xFFFF;
        ASSERT_EQ(gapm_configure(0, &gcfg, utils_cb_gap_get(), [](uint32_t, uint16_t s) { st = s; }),
                  GAP_ERR_NO_ERROR);
        ASSERT_TRUE(run_until([] { return st == 0; }));
        // The applets are started only after GAP has reported its configuration complete with
        // status 0.
        intermediary_bt_peripheral_mediator_intf.control(COMPONENT_CONTROL_START, nullptr);
        run_for(10);
    }
    // Connected and paired (bonded).
    void paired()
    {
        // Needs boot() first. Page scan is checked before connecting because a phone can page only
        // a device that listens for it; the short run at the end lets the pairing events reach the
        // applets.
        ASSERT_TRUE(phone->page_scan_on());
        ASSERT_TRUE(phone->connect());
        ASSERT_TRUE(phone->pair());
        run_for(5);
    }
};

TEST_F(AppletsOnPhoneTest, DiscoveredPairedAndReconnectedWithTheStoredLinkKey)
{
    run_host([this] {
        boot();
        ASSERT_TRUE(phone->inquiry_scan_on());
        // Guards the range below, which reads ten bytes from the start.
        ASSERT_GE(phone->eir().size(), 10u);
        // An EIR field is a length, a type and the data. The length 9 counts the type byte and the
        // eight characters of "ZV Media"; type 0x09 is the complete local name.
        EXPECT_EQ(std::vector<uint8_t>(phone->eir().begin(), phone->eir().begin() + 10),
                  (std::vector<uint8_t>{9, 0x09, 'Z', 'V', ' ', 'M', 'e', 'd', 'i', 'a'}));
        paired();
        EXPECT_TRUE(has(g_events, COMPONENT_EVENT_CONNECTED));
        EXPECT_TRUE(has(g_events, COMPONENT_EVENT_PAIRED));
        EXPECT_TRUE(utils_is_paired(0));
        EXPECT_FALSE(phone->inquiry_scan_on()) << "a connected device is not discoverable";
        EXPECT_TRUE(phone->page_scan_on());

        phone->disconnect();
        run_for(20);
        EXPECT_TRUE(has(g_events, COMPONENT_EVENT_DISCONNECTED));
        EXPECT_TRUE(phone->inquiry_scan_on()) << "discoverable again after the disconnection";
        // No pair() this time: the paired state checked next can come only from the stored bond.
        ASSERT_TRUE(phone->connect());
        run_for(5);
        EXPECT_TRUE(utils_is_paired(0)) << "the bond restored at the confirmation";
        EXPECT_TRUE(phone->encrypt()) << "the stored link key given back";
    });
}

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
using sim::peers::A2dpSourcePhone;

TEST_F(AppletsOnPhoneTest, AnA2dpStreamConfiguredOpenedStartedSuspendedAndClosedDrivesTheAudioOutput)
{
    run_host([this] {
        boot();
        paired();
        sim::peers::SbcTone tone(sim::peers::SbcToneConfig{}, 440.0, 660.0, 0.5);
        // The phone pulls each media frame from the tone through this lambda, so the tone is
        // declared first and outlives the phone's A2DP side.
        A2dpSourcePhone a2dp(*phone, [&] { return tone.next(); });
        a2dp.connect();
        ASSERT_TRUE(run_until([&] { return a2dp.state() == A2dpSourcePhone::State::Streaming; }, 3000))
            << a2dp.failure();
        run_for(100);
        // Comparing the whole vector also checks that the delay was reported exactly once.
        EXPECT_EQ(a2dp.delay_reports(), std::vector<uint16_t>{2000});
        EXPECT_EQ(g_a2dp_audio, (std::vector<uint16_t>{OUTPUT_TYPE_AUDIO_CONFIG, OUTPUT_TYPE_AUDIO_START,
                                                       OUTPUT_TYPE_AUDIO_DATA}));
        EXPECT_GT(g_media_packets, 5u);
        a2dp.suspend();
        ASSERT_TRUE(run_until([&] { return a2dp.state() == A2dpSourcePhone::State::Open; }, 1000));
        EXPECT_EQ(g_a2dp_audio.back(), OUTPUT_TYPE_AUDIO_STOP);
        a2dp.resume();
        ASSERT_TRUE(run_until([&] { return a2dp.state() == A2dpSourcePhone::State::Streaming; }, 1000));
        run_for(50);
        a2dp.close();
        run_for(50);
        // One START comes from the first start and one from the resume; one STOP from the suspend
        // and one from the close.
        EXPECT_EQ(std::count(g_a2dp_audio.begin(), g_a2dp_audio.end(), OUTPUT_TYPE_AUDIO_START), 2);
        EXPECT_EQ(std::count(g_a2dp_audio.begin(), g_a2dp_audio.end(), OUTPUT_TYPE_AUDIO_STOP), 2);
        EXPECT_TRUE(has(g_events, APPLET_A2DP_SINK_EVENT_STREAM_SUSPENDED));
        EXPECT_TRUE(has(g_events, APPLET_A2DP_SINK_EVENT_STREAM_CLOSED));
    });
}

TEST_F(AppletsOnPhoneTest, ALinkLostDuringAStreamStopsTheAudioOutput)
{
    run_host([this] {
        boot();
        paired();
        sim::peers::SbcTone tone(sim::peers::SbcToneConfig{}, 440.0, 660.0, 0.5);
        A2dpSourcePhone a2dp(*phone, [&] { return tone.next(); });
        a2dp.connect();
        ASSERT_TRUE(run_until([&] { return a2dp.state() == A2dpSourcePhone::State::Streaming; }, 3000))
            << a2dp.failure();
        run_for(50);
        // Leaves only what the link loss causes. g_media_packets is not cleared, so packets still
        // arriving add no DATA entry and the list can be compared with a single STOP.
        g_a2dp_audio.clear();
        g_events.clear();
        // 0x08 is the HCI code for a connection timeout, so the device sees a lost link and no
        // orderly close of the stream.
        phone->disconnect(0x08);
        run_for(50);
        // Stream and link both end here, yet the output must be stopped exactly once.
        EXPECT_EQ(g_a2dp_audio, (std::vector<uint16_t>{OUTPUT_TYPE_AUDIO_STOP}));
        EXPECT_TRUE(has(g_events, APPLET_A2DP_SINK_EVENT_STREAM_CLOSED));
        EXPECT_TRUE(has(g_events, COMPONENT_EVENT_DISCONNECTED));
    });
}

#endif

TEST_F(AppletsOnPhoneTest, AnHfpCallFromRingToHangUpAndACallEndedByALostLink)
{
    run_host([this] {
        boot();
        paired();
        HfpGateway::Options opt;
        HfpGateway gw(*phone, opt);
        gw.connect();
        // The service level connection has to be up before the gateway can ring.
        ASSERT_TRUE(run_until([&] { return gw.slc(); }, 2000));
        run_for(20);
        EXPECT_TRUE(has(g_events, APPLET_HFP_HANDS_FREE_EVENT_SERVICE_LEVEL_ESTABLISHED));
        gw.ring("5551234");
        ASSERT_TRUE(run_until([] { return has(g_events, APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL); }, 1000));
        // The button index is passed by pointer: 0 answers the ringing call, 1 hangs up the active
        // one.
        uint8_t button = 0;
        g_buttons_hfp(INPUT_TYPE_BUTTON_PRESS, &button);  // answer
        // Call state and audio link come up separately, so both are waited for before the audio
        // records are checked.
        ASSERT_TRUE(run_until([&] { return gw.in_call() && gw.audio(); }, 2000));
        run_for(100);
        EXPECT_TRUE(has(g_events, APPLET_HFP_HANDS_FREE_EVENT_CALL_STARTED));
        EXPECT_TRUE(has(g_events, APPLET_HFP_HANDS_FREE_EVENT_AUDIO_ESTABLISHED));
        EXPECT_EQ(g_hfp_codec, 5) << "mSBC negotiated";
        EXPECT_EQ(g_hfp_audio, (std::vector<uint16_t>{OUTPUT_TYPE_AUDIO_START, OUTPUT_TYPE_AUDIO_DATA}));
        // front() on an empty vector is undefined, hence the ASSERT.
        ASSERT_FALSE(g_hfp_input.empty());
        EXPECT_EQ(g_hfp_input.front(), INPUT_CONTROL_START_AUDIO);
        button = 1;
        g_buttons_hfp(INPUT_TYPE_BUTTON_PRESS, &button);  // hang up
        ASSERT_TRUE(run_until([&] { return !gw.in_call(); }, 2000));
        run_for(100);
        EXPECT_TRUE(has(g_events, APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED));
        EXPECT_EQ(g_hfp_audio.back(), OUTPUT_TYPE_AUDIO_STOP);
        EXPECT_EQ(g_hfp_input.back(), INPUT_CONTROL_STOP_AUDIO);

        // A second call, and the link goes in the middle.
        g_events.clear();
        g_hfp_input.clear();
        gw.ring("5551234");
        // The events were cleared above, so this waits for the second ring. With those of the
        // first call still there, has() would be true at once.
        ASSERT_TRUE(run_until([] { return has(g_events, APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL); }, 1000));
        // Still 1 from the hang-up, so it is set back to answer.
        button = 0;
        g_buttons_hfp(INPUT_TYPE_BUTTON_PRESS, &button);
        ASSERT_TRUE(run_until([&] { return gw.in_call() && gw.audio(); }, 2000));
        run_for(50);
        // Neither side hangs up here: the end of the call and the audio stop must follow from the
        // link loss alone.
        phone->disconnect(0x08);
        run_for(50);
        EXPECT_TRUE(has(g_events, APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED));
        EXPECT_EQ(g_hfp_input.back(), INPUT_CONTROL_STOP_AUDIO);
        EXPECT_EQ(g_hfp_audio.back(), OUTPUT_TYPE_AUDIO_STOP);
    });
}

}  // namespace
