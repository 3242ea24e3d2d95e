// The HFP hands-free applet against the kit's HFP calls recorded at the
// applet boundary: its registration, the call from ring to hang-up with
// the audio providers' kinds, the uplink frame table (lengths, queue
// depth, H2 sequence bytes), the packet preparation, the one packet
// request in flight, the battery level, the caller number and the speaker
// volume steps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "applet_hfp_hands_free.h"
#include "board_fixture.h"
#include "bt_kit_fake.h"
#include "input_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "utils.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The tests push on the applet from two sides: through this table's configure, bind and control,
// and through the callbacks it hands out, which end up in bt_fake::hfp_cbs and in g_prov.
const component_mediator_intf_t* const hf = &applet_hfp_hands_free_mediator_intf;

// ---- providers ---------------------------------------------------------------------------------

struct Providers {
    // The three callbacks stay null until the matching provider is bound. boot() binds the buttons
    // and, unless told otherwise, the audio input; the battery is bound by its own test, which
    // must do so before calling it.
    input_prov_cb_input buttons = nullptr;
    input_prov_cb_input audio_in = nullptr;
    input_prov_cb_input battery = nullptr;
    std::vector<uint8_t> audio_in_controls;  // INPUT_CONTROL_* in order
    // Parameters of the latest start control only. A call followed by its voice link starts the
    // input twice, so the second start overwrites the first here.
    input_prov_control_start_audio_t start = {};
    int battery_gets = 0;
    std::vector<uint16_t> audio_out;  // OUTPUT_TYPE_* in order
    uint8_t audio_start_codec = 0;
    Bytes volume;
};
Providers g_prov;

// Captureless lambdas convert to the plain function pointers of the interface, so g_prov is the
// one place where they can leave what they saw. The buttons offer no control function.
const input_prov_intf_t kButtons = {[](uint16_t, input_prov_cb_input cb) { g_prov.buttons = cb; }, nullptr};
const input_prov_intf_t kAudioIn = {
    [](uint16_t, input_prov_cb_input cb) { g_prov.audio_in = cb; },
    [](uint16_t id, uint8_t type, const void* p) {
        // Checked on each control, so a request that carries another provider's id fails the test
        // even when its type is right.
        EXPECT_EQ(id, 609);
        g_prov.audio_in_controls.push_back(type);
        // The parameter is read for this type alone, since what p points to depends on the type.
        // The struct is copied because the pointer is used only during the call.
        if (type == INPUT_CONTROL_START_AUDIO) {
            g_prov.start = *static_cast<const input_prov_control_start_audio_t*>(p);
        }
    }};
const input_prov_intf_t kBattery = {[](uint16_t, input_prov_cb_input cb) { g_prov.battery = cb; },
                                    [](uint16_t, uint8_t type, const void*) {
                                        if (type == INPUT_CONTROL_GET) {
                                            g_prov.battery_gets++;
                                        }
                                    }};
const output_prov_intf_t kAudioOut = {[](uint16_t, uint16_t type, const void* p) {
    g_prov.audio_out.push_back(type);
    if (type == OUTPUT_TYPE_AUDIO_START) {
        // Only the first byte of the codec id is kept; the tests see 2 for CVSD and 6 for LC3
        // there.
        g_prov.audio_start_codec = static_cast<const output_type_audio_start_t*>(p)->codec_id[0];
    } else if (type == OUTPUT_TYPE_VOLUME) {
        const auto* v = static_cast<const output_type_volume_t*>(p);
        g_prov.volume = {v->conidx, v->volume};
    }
}};

class HfpTest : public zv_test::BoardTest {
 protected:
    void SetUp() override
    {
        // Both records are globals that outlive a test, so they are emptied before each one.
        bt_fake::reset();
        g_prov = {};
    }
    // Every body runs between two readings of the kernel message heap. Uplink frames live in that
    // heap, so a body that queues frames has to consume them or end the call before it returns, or
    // the second reading is higher than the first.
    void run(std::function<void()> body)
    {
        run_ok([&] {
            ke_mem_init();
            utils_init();
            // Read after both initialisations, so that anything they allocate counts as part of
            // the baseline and not as a lost frame.
            const uint32_t baseline = ke_mem_used(KE_MEM_KE_MSG);
            body();
            EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), baseline) << "an uplink frame was not given back";
        });
    }
    // Configured with the audio providers bound unless said otherwise.
    static void boot(const applet_hfp_hands_free_cfg_t* p_cfg = nullptr, bool audio = true)
    {
        // Configuring comes first because it registers the HFP callbacks that state() and
        // prepare() go through. The binds then connect the providers to the configured applet.
        hf->configure(p_cfg, bt_fake::cb_event);
        hf->bind(COMPONENT_TYPE_INPUT_PROVIDER, &kButtons);
        hf->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &bt_fake::kConsole);
        if (audio) {
            hf->bind(APPLET_HFP_HANDS_FREE_INPUT_PROV_AUDIO, &kAudioIn);
            hf->bind(APPLET_HFP_HANDS_FREE_OUTPUT_PROV_AUDIO, &kAudioOut);
        }
        // Drops the registration calls, so that a test compares only the calls it causes itself.
        bt_fake::take();
    }
    // Plays the kit reporting a change. What value means depends on info: a flag for the service
    // level or a call, an audio kind for the voice link, a step for a volume.
    static void state(uint8_t info, uint8_t value, uint8_t conidx = 0)
    {
        bt_fake::hfp_cbs->cb_state_changed(conidx, info, value);
    }
    // The applet gets the address of the by-value parameter b, which is valid only until this call
    // returns.
    static void input(uint16_t type, uint8_t b) { g_prov.buttons(type, &b); }
    // Service level, a call and its voice link.
    static void in_call(uint8_t audio_value)
    {
        // The order matters: the link comes first, then the call that opens the uplink, then the
        // voice link that settles the codec and so the accepted frame length.
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        state(HFP_HF_INFO_CALL, 1);
        state(HFP_HF_INFO_AUDIO, audio_value);
        // From here on only the records are emptied. The applet keeps its state, including a
        // packet request already in flight, which will no longer show in the next take().
        bt_fake::take();
        bt_fake::outputs.clear();
        bt_fake::events.clear();
        g_prov.audio_in_controls.clear();
        g_prov.audio_out.clear();
    }
    // One uplink packet as the kit asks for it: its bytes, or nothing.
    static bool prepare(Bytes& out, uint16_t size)
    {
        // The filler 0xEE makes bytes the applet leaves untouched visible; a zeroed buffer could
        // not be told from written silence.
        out.assign(size, 0xEE);
        uint16_t n = size;
        return bt_fake::hfp_cbs->cb_prepare_audio_packet(0, out.data(), &n);
    }
    static std::vector<uint16_t> event_types()
    {
        std::vector<uint16_t> v;
        for (const auto& e : bt_fake::events) {
            v.push_back(e.type);
        }
        // Reading empties the list, so each check sees only the events since the one before.
        bt_fake::events.clear();
        return v;
    }
};

TEST_F(HfpTest, RegistrationAndDefaultsFollowTheConfiguration)
{
    run([] {
        // Configured directly and not through boot(), which would throw away the very calls
        // checked next.
        hf->configure(nullptr, bt_fake::cb_event);
        EXPECT_EQ(bt_fake::take(),
                  (Lines{"event_callback(2)", "hfp_add_profile(1)", "default_mic(7)", "default_speaker(7)"}));
        // A reference into the fake, not a copy: the checks after the second configure below read
        // the new values through the same name.
        const hfp_hf_cfg_t& c = bt_fake::hfp_cfg;
        EXPECT_EQ(c.features, 0x100003FFu);
        EXPECT_STREQ(c.p_service_name, "ZV HFP Hands Free Unit");
        EXPECT_EQ(c.nb_codecs, 1);
        EXPECT_EQ(c.codecs[0], HFP_HF_CODEC_CVSD);
        EXPECT_FALSE(c.wide_band_speech);
        // Without a configuration both data paths are 0xF2.
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        state(HFP_HF_INFO_CALL, 1);
        state(HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_CVSD);
        // The report that one path is set up is what lets the other one follow. The list also
        // holds other calls, so the two setups are searched for and not compared as a whole.
        bt_fake::hfp_cbs->cb_cmp_evt(0, HFP_HF_PROC_ID_SETUP_AUDIO_DATA_PATH, 0);
        const Lines calls = bt_fake::take();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "setup_dp(0,0,0xF2,0)"), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "setup_dp(0,1,0xF2,2)"), calls.end());

        // The two flags add mSBC and LC3-SWB to the codec list, which takes the count from 1 to 3
        // and turns wide band speech on.
        const applet_hfp_hands_free_cfg_t cfg = {true, true, 1, 2};
        hf->configure(&cfg, bt_fake::cb_event);
        EXPECT_EQ(c.nb_codecs, 3);
        EXPECT_EQ(c.codecs[1], HFP_HF_CODEC_MSBC);
        EXPECT_EQ(c.codecs[2], HFP_HF_CODEC_LC3_SWB);
        EXPECT_TRUE(c.wide_band_speech);
    });
}

TEST_F(HfpTest, ACallFromRingToHangUpWithTheAudioProviders)
{
    run([] {
        boot();
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        EXPECT_EQ(bt_fake::take(), (Lines{"clip(0,1)"}));
        EXPECT_EQ(event_types(), (std::vector<uint16_t>{APPLET_HFP_HANDS_FREE_EVENT_SERVICE_LEVEL_ESTABLISHED}));
        // Button 0 without an incoming call does nothing.
        bt_fake::outputs.clear();
        input(INPUT_TYPE_BUTTON_PRESS, 0);
        EXPECT_TRUE(bt_fake::take().empty());
        // The "Button 0 Pressed" text must be absent too: the applet has to decide that there is
        // nothing to accept before it prints anything.
        EXPECT_TRUE(bt_fake::lines().empty());

        state(HFP_HF_INFO_CALL_SETUP, 1);
        state(HFP_HF_INFO_RING, 1);
        const char number[] = "5551234XYZ";  // the kit's number is not terminated
        // Length 7 ends the number before "XYZ". Code that read on to the terminator would report
        // "5551234XYZ" and fail the comparison below.
        bt_fake::hfp_cbs->cb_caller_id(0, 129, 7, number);
        EXPECT_EQ(event_types(), (std::vector<uint16_t>{APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL}));
        std::vector<uint16_t> kinds;
        std::string caller;
        for (const auto& o : bt_fake::outputs) {
            kinds.push_back(o.type);
            if (o.type == OUTPUT_TYPE_CALLING_IDENTIFICATION) {
                caller = o.text;
                // The number type, 129, travels as a byte next to the text.
                EXPECT_EQ(o.bytes, Bytes{129});
            }
        }
        EXPECT_EQ(kinds, (std::vector<uint16_t>{OUTPUT_TYPE_STRING, OUTPUT_TYPE_RING_ALERT,
                                                OUTPUT_TYPE_CALLING_IDENTIFICATION}));
        EXPECT_EQ(caller, "5551234");
        EXPECT_EQ(bt_fake::lines(), (Lines{"Incoming call"}));

        input(INPUT_TYPE_BUTTON_PRESS, 0);
        EXPECT_EQ(bt_fake::take(), (Lines{"answer(0)"}));
        EXPECT_EQ(bt_fake::lines(), (Lines{"Button 0 Pressed : Accept Incoming Call\n)"}));

        state(HFP_HF_INFO_CALL, 1);
        EXPECT_EQ(event_types(), (std::vector<uint16_t>{APPLET_HFP_HANDS_FREE_EVENT_CALL_STARTED}));
        // The call alone already starts the audio input, before any voice link exists. When the
        // link comes up the input is started again, which is why the list holds two starts further
        // down.
        EXPECT_EQ(g_prov.audio_in_controls, (std::vector<uint8_t>{INPUT_CONTROL_START_AUDIO}));

        // Set before the link is reported, because the applet takes the packet size up while
        // handling that report and prints it in its log line.
        bt_fake::audio_tx_size = 60;
        state(HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_CVSD);
        EXPECT_EQ(g_prov.audio_out, (std::vector<uint16_t>{OUTPUT_TYPE_AUDIO_START}));
        EXPECT_EQ(g_prov.audio_start_codec, 2);
        // These four values belong to the second start, made once the codec was known: 30 bytes
        // for every 7500 microseconds of CVSD.
        EXPECT_EQ(g_prov.start.codec_id[0], 2);
        EXPECT_EQ(g_prov.start.frame_dur_us, 7500u);
        EXPECT_EQ(g_prov.start.frame_length, 30);
        EXPECT_EQ(g_prov.start.sampling_freq, 1);
        EXPECT_EQ(g_prov.audio_in_controls, (std::vector<uint8_t>{INPUT_CONTROL_START_AUDIO, INPUT_CONTROL_START_AUDIO}));
        EXPECT_EQ(bt_fake::take(), (Lines{"packet_req(0)"}));
        EXPECT_EQ(event_types(), (std::vector<uint16_t>{APPLET_HFP_HANDS_FREE_EVENT_AUDIO_ESTABLISHED}));
        EXPECT_EQ(bt_fake::lines(), (Lines{"Ongoing call", "Audio connection established (1 - CVSD)audio_tx_size = 60"}));

        const uint8_t voice[60] = {1, 2, 3};
        // With an output provider bound, downlink voice is passed to it as audio data instead of
        // being left to a data path of the kit.
        bt_fake::hfp_cbs->cb_audio_packet_recv(0, sizeof voice, voice);
        EXPECT_EQ(g_prov.audio_out.back(), OUTPUT_TYPE_AUDIO_DATA);

        input(INPUT_TYPE_BUTTON_PRESS, 1);
        EXPECT_EQ(bt_fake::take(), (Lines{"hang_up(0)"}));
        // Hanging up only asks the kit. The applet stops the providers and sends its events when
        // the kit reports the voice link and then the call as ended, in that order.
        state(HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_NONE);
        state(HFP_HF_INFO_CALL, 0);
        EXPECT_EQ(g_prov.audio_out.back(), OUTPUT_TYPE_AUDIO_STOP);
        EXPECT_EQ(g_prov.audio_in_controls.back(), INPUT_CONTROL_STOP_AUDIO);
        EXPECT_EQ(event_types(), (std::vector<uint16_t>{APPLET_HFP_HANDS_FREE_EVENT_AUDIO_TERMINATED,
                                                        APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED}));
        EXPECT_EQ(bt_fake::lines(), (Lines{"Button 1 Pressed : Reject/Terminate Call\n)", "Audio connection terminated",
                                           "No call"}));
    });
}

TEST_F(HfpTest, WithoutAudioProvidersTheKitsDataPathsCarryTheVoice)
{
    // Declared outside the body and alive until run() returns, so it stays valid even if the
    // applet holds on to the pointer.
    const applet_hfp_hands_free_cfg_t cfg = {true, false, 0x11, 0x22};
    run([&] {
        boot(&cfg, false);
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        bt_fake::take();
        state(HFP_HF_INFO_CALL, 1);
        // The first path is set up at the call, with the first configured id, 0x11, and codec 0.
        // The second waits for the voice link because it needs the codec: id 0x22 with 5 for mSBC.
        EXPECT_EQ(bt_fake::take(), (Lines{"setup_dp(0,0,0x11,0)"}));
        state(HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_MSBC);
        EXPECT_EQ(bt_fake::take(), (Lines{"setup_dp(0,1,0x22,5)"}));
        bt_fake::hfp_cbs->cb_cmp_evt(0, HFP_HF_PROC_ID_SETUP_AUDIO_DATA_PATH, 0);
        // A completed setup triggers the second path's setup once more; the completion after that
        // triggers nothing, so the chain ends instead of feeding itself.
        EXPECT_EQ(bt_fake::take(), (Lines{"setup_dp(0,1,0x22,5)"}));
        bt_fake::hfp_cbs->cb_cmp_evt(0, HFP_HF_PROC_ID_SETUP_AUDIO_DATA_PATH, 0);
        EXPECT_TRUE(bt_fake::take().empty());
        const uint8_t voice[60] = {};
        bt_fake::hfp_cbs->cb_audio_packet_recv(0, 60, voice);
        // Two packets but one line: the message marks the first packet of the voice link, and
        // printing it for each packet would flood the log.
        bt_fake::hfp_cbs->cb_audio_packet_recv(0, 60, voice);
        const Lines lines = bt_fake::lines();
        EXPECT_EQ(lines.back(), "First audio received: size=60");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "First audio received: size=60"), 1);
        state(HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_NONE);
        state(HFP_HF_INFO_CALL, 0);
        // Setup names a path by number, removal by bit: path 1 goes as 1 << 1 = 2, then path 0 as
        // 1 << 0 = 1. The path set up last is removed first.
        EXPECT_EQ(bt_fake::take(), (Lines{"remove_dp(0,2)", "remove_dp(0,1)"}));
    });
}

// The uplink table: which frames a voice link takes, per codec and length.
struct UplinkCase {
    // The voice link's kind as the kit reports it, which differs from the codec id given to the
    // providers: LC3 is 3 here and 6 there.
    uint8_t audio_value;
    uint16_t length;
    bool accepted;
    uint16_t queued_size;
};

TEST_F(HfpTest, UplinkFramesAreTakenByTheVoiceLinksCodecAndLength)
{
    // CVSD takes 30 or 60 bytes and nothing else. mSBC takes exactly 57, the bare codec frame: 60
    // is refused although the finished packet has that size, because the applet adds the other
    // three bytes itself. An LC3 link takes no 60-byte frame.
    const UplinkCase cases[] = {
        {HFP_HF_AUDIO_CVSD, 30, true, 30},  {HFP_HF_AUDIO_CVSD, 60, true, 60}, {HFP_HF_AUDIO_CVSD, 31, false, 0},
        {HFP_HF_AUDIO_CVSD, 57, false, 0},  {HFP_HF_AUDIO_MSBC, 57, true, 60}, {HFP_HF_AUDIO_MSBC, 58, false, 0},
        {HFP_HF_AUDIO_MSBC, 60, false, 0},  {HFP_HF_AUDIO_LC3, 60, false, 0},
    };
    for (const UplinkCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.audio_value) + "/" + std::to_string(c.length));
        // SetUp runs once for the whole test, so each case clears the records itself; otherwise
        // the notification count of one case would carry into the next.
        bt_fake::reset();
        g_prov = {};
        run([&] {
            boot();
            in_call(c.audio_value);
            uint8_t frame[60];
            for (int i = 0; i < 60; i++) {
                // Bytes 0x40 to 0x7B, all different and none equal to the filler, the header or
                // the padding, so a copy shifted by even one byte is noticed.
                frame[i] = (uint8_t)(0x40 + i);
            }
            app_hfp_pull_from_codec(frame, c.length);
            // A taken frame wakes the radio task once and sets one event; a refused one must do
            // neither, and prepare() then finds the queue empty.
            EXPECT_EQ(bt_fake::radio_task_notified, c.accepted ? 1 : 0);
            EXPECT_EQ(bt_fake::events_set, c.accepted ? Bytes{2} : Bytes{});
            Bytes out;
            EXPECT_EQ(prepare(out, 60), c.accepted);
            if (c.accepted && c.audio_value == HFP_HF_AUDIO_CVSD) {
                EXPECT_EQ(Bytes(out.begin(), out.begin() + c.length), Bytes(frame, frame + c.length));
            }
            if (c.accepted && c.audio_value == HFP_HF_AUDIO_MSBC) {
                // The H2 header of a first frame: 0x01, then the sequence byte, 0x08 for number 0.
                EXPECT_EQ(out[0], 0x01);
                EXPECT_EQ(out[1], 0x08);
                // Two header bytes, 57 of codec data and one of padding make 2 + 57 + 1 = 60, so
                // the frame sits at offsets 2 to 58 and the padding at 59.
                EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 59), Bytes(frame, frame + 57));
                EXPECT_EQ(out[59], 0x00);
            }
            state(HFP_HF_INFO_CALL, 0);
        });
    }
}

TEST_F(HfpTest, NoUplinkFrameIsTakenOutsideACall)
{
    run([] {
        boot();
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        // The voice link is up but no call was reported. The link alone must not open the uplink.
        state(HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_CVSD);
        uint8_t frame[30] = {};
        app_hfp_pull_from_codec(frame, 30);
        EXPECT_EQ(bt_fake::radio_task_notified, 0);
        Bytes out;
        EXPECT_FALSE(prepare(out, 30));
        // During a call an empty queue makes the applet ask the input provider for more; outside a
        // call even that request has to stay away.
        EXPECT_TRUE(g_prov.audio_in_controls.empty());
    });
}

TEST_F(HfpTest, ThreeFramesWaitAtMostAndTheH2SequenceRunsOverFour)
{
    run([] {
        boot();
        in_call(HFP_HF_AUDIO_MSBC);
        uint8_t frame[57] = {};
        for (int i = 0; i < 4; i++) {
            app_hfp_pull_from_codec(frame, 57);
        }
        // The queue holds three frames, so the fourth gives no notification. It is the new frame
        // that is lost, not the oldest.
        EXPECT_EQ(bt_fake::radio_task_notified, 3) << "the fourth queued frame is dropped";
        Bytes seq;
        Bytes out;
        // prepare() returns false once the queue is empty, which ends the loop after the three
        // waiting frames.
        while (prepare(out, 60)) {
            seq.push_back(out[1]);
        }
        // Two more: the counter went on over the dropped frame.
        app_hfp_pull_from_codec(frame, 57);
        app_hfp_pull_from_codec(frame, 57);
        while (prepare(out, 60)) {
            seq.push_back(out[1]);
        }
        // The four H2 values 0x08, 0x38, 0xC8 and 0xF8 stand for 0 to 3. The dropped frame used up
        // no number: the next one taken carries 0xF8, and the one after wraps to 0x08.
        EXPECT_EQ(seq, (Bytes{0x08, 0x38, 0xC8, 0xF8, 0x08}));
        state(HFP_HF_INFO_CALL, 0);
    });
}

TEST_F(HfpTest, PreparationFillsExactlyTheLinksPacketSize)
{
    run([] {
        boot();
        in_call(HFP_HF_AUDIO_CVSD);
        uint8_t frame[60];
        memset(frame, 0x55, sizeof frame);
        // A frame shorter than the link's packet: the rest is silence.
        app_hfp_pull_from_codec(frame, 30);
        Bytes out;
        // 30 bytes of frame in a packet of 48 leave 18 to fill. They must read 0x00; the 0xEE put
        // there beforehand would show up if the applet skipped them.
        EXPECT_TRUE(prepare(out, 48));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 30), Bytes(30, 0x55));
        EXPECT_EQ(Bytes(out.begin() + 30, out.end()), Bytes(18, 0x00));
        // A frame longer than the link's packet: only the packet is written
        // (the buffer is exactly that long).
        app_hfp_pull_from_codec(frame, 60);
        // The size goes in through n, and it limits the copy: 20 of the queued 60 bytes are
        // written. The remaining 40 are dropped with the frame, since the next preparation finds
        // nothing.
        uint16_t n = 20;
        std::vector<uint8_t> exact(20);
        EXPECT_TRUE(bt_fake::hfp_cbs->cb_prepare_audio_packet(0, exact.data(), &n));
        EXPECT_EQ(exact, Bytes(20, 0x55));
        // Nothing queued: nothing sent, and the loop goes on.
        g_prov.audio_in_controls.clear();
        EXPECT_FALSE(prepare(out, 30));
        // Asking the provider for a frame keeps the uplink alive: its answer, a new audio data
        // report, leads to the next packet request.
        EXPECT_EQ(g_prov.audio_in_controls, (std::vector<uint8_t>{INPUT_CONTROL_GET}));
        state(HFP_HF_INFO_CALL, 0);
    });
}

TEST_F(HfpTest, OnePacketRequestIsInFlightAtATime)
{
    run([] {
        boot();
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        state(HFP_HF_INFO_CALL, 1);
        bt_fake::take();
        // The input provider's first frame starts the loop ...
        g_prov.audio_in(INPUT_TYPE_AUDIO_DATA, nullptr);
        EXPECT_EQ(bt_fake::take(), (Lines{"packet_req(0)"}));
        // ... and the voice link coming up does not start a second one.
        state(HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_CVSD);
        g_prov.audio_in(INPUT_TYPE_AUDIO_DATA, nullptr);
        // Neither the voice link nor another frame adds a request while the first one is
        // unanswered.
        EXPECT_EQ(bt_fake::take(), (Lines{}));
        Bytes out;
        // The kit's call for a packet is what ends the request in flight, even when nothing is
        // queued and false comes back, so the result is not looked at here.
        prepare(out, 60);
        g_prov.audio_in(INPUT_TYPE_AUDIO_DATA, nullptr);
        EXPECT_EQ(bt_fake::take(), (Lines{"packet_req(0)"}));
        // A refused request leaves none in flight.
        prepare(out, 60);
        // Makes the fake answer packet requests with an error until the map is cleared. The
        // refused attempt is still recorded, hence two lines below. If a refusal counted as in
        // flight, the second attempt would be missing.
        bt_fake::status["packet_req"] = GAP_ERR_COMMAND_DISALLOWED;
        g_prov.audio_in(INPUT_TYPE_AUDIO_DATA, nullptr);
        bt_fake::status.clear();
        g_prov.audio_in(INPUT_TYPE_AUDIO_DATA, nullptr);
        EXPECT_EQ(bt_fake::take(), (Lines{"packet_req(0)", "packet_req(0)"}));
        state(HFP_HF_INFO_CALL, 0);
    });
}

TEST_F(HfpTest, TheUplinkQueueIsEmptiedAtCallStartAndEnd)
{
    run([] {
        boot();
        in_call(HFP_HF_AUDIO_MSBC);
        uint8_t frame[57] = {};
        app_hfp_pull_from_codec(frame, 57);
        app_hfp_pull_from_codec(frame, 57);
        // A second call indication: the frames of before are gone and the
        // sequence starts again.
        state(HFP_HF_INFO_CALL, 1);
        Bytes out;
        EXPECT_FALSE(prepare(out, 60));
        app_hfp_pull_from_codec(frame, 57);
        EXPECT_TRUE(prepare(out, 60));
        // The two discarded frames had used 0x08 and 0x38. A sequence that simply ran on would
        // give 0xC8 here.
        EXPECT_EQ(out[1], 0x08);
        // Frames left at the end go with the call.
        const uint32_t before = ke_mem_used(KE_MEM_KE_MSG);
        // Queued after the reading of the heap, so the two readings match only if the end of the
        // call frees both frames.
        app_hfp_pull_from_codec(frame, 57);
        app_hfp_pull_from_codec(frame, 57);
        state(HFP_HF_INFO_CALL, 0);
        EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), before);
    });
}

TEST_F(HfpTest, ALinkLostDuringACallEndsItsUplink)
{
    run([] {
        boot();
        in_call(HFP_HF_AUDIO_CVSD);
        uint8_t frame[30] = {};
        app_hfp_pull_from_codec(frame, 30);
        state(HFP_HF_INFO_SERVICE_LEVEL, 0);
        // The kit reports only the lost link, no end of call. The applet has to draw that
        // conclusion itself: one event, and the audio input stopped.
        EXPECT_EQ(event_types(), (std::vector<uint16_t>{APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED}));
        EXPECT_EQ(g_prov.audio_in_controls, (std::vector<uint8_t>{INPUT_CONTROL_STOP_AUDIO}));
        app_hfp_pull_from_codec(frame, 30);
        // The one notification comes from the frame taken before the loss; the frame after it must
        // not raise the count.
        EXPECT_EQ(bt_fake::radio_task_notified, 1);
        input(INPUT_TYPE_INCREASE, 0);
        EXPECT_TRUE(bt_fake::take().empty());
    });
}

TEST_F(HfpTest, TheBatteryLevelIsSentOnlyWhereABatteryReportsIt)
{
    run([] {
        boot();
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        EXPECT_EQ(bt_fake::take(), (Lines{"clip(0,1)"})) << "no level 0 without a battery";
        state(HFP_HF_INFO_SERVICE_LEVEL, 0);

        hf->bind(APPLET_HFP_HANDS_FREE_INPUT_PROV_BATTERY, &kBattery);
        // Binding a battery asks for its level at once, so that a value is there when a link comes
        // up.
        EXPECT_EQ(g_prov.battery_gets, 1);
        uint8_t level = 80;
        g_prov.battery(INPUT_TYPE_BATTERY_LEVEL, &level);
        EXPECT_TRUE(bt_fake::take().empty()) << "no link yet";
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        // The level reported before the link was kept and is sent as soon as the service level
        // stands. Later reports go out directly.
        EXPECT_EQ(bt_fake::take(), (Lines{"clip(0,1)", "battery(80)"}));
        level = 75;
        g_prov.battery(INPUT_TYPE_BATTERY_LEVEL, &level);
        EXPECT_EQ(bt_fake::take(), (Lines{"battery(75)"}));
    });
}

TEST_F(HfpTest, ACallerNumberIsCutToItsBound)
{
    run([] {
        boot();
        const std::string number(200, '9');
        bt_fake::hfp_cbs->cb_caller_id(0, 145, 200, number.data());
        // An ASSERT, since the next line indexes the first element and would read past an empty
        // list.
        ASSERT_EQ(bt_fake::outputs.size(), 1u);
        EXPECT_EQ(bt_fake::outputs[0].text, std::string(APPLET_HFP_HF_CALLER_NUMBER_MAX, '9'));
    });
}

// The speaker volume buttons within 1-14.
struct VolumeCase {
    uint8_t from;
    uint16_t input;
    const char* call;  // nullptr: none
};

TEST_F(HfpTest, TheSpeakerVolumeStepsStayWithinOneToFourteen)
{
    // Both edges from both sides: 13 steps up to 14 and 2 down to 1, while 14 and 1 stay put. The
    // 15 lies above the upper bound already and must not be raised or pulled back by a press.
    const VolumeCase cases[] = {
        {13, INPUT_TYPE_INCREASE, "speaker(0,14)"}, {14, INPUT_TYPE_INCREASE, nullptr},
        {15, INPUT_TYPE_INCREASE, nullptr},         {2, INPUT_TYPE_DECREASE, "speaker(0,1)"},
        {1, INPUT_TYPE_DECREASE, nullptr},          {7, INPUT_TYPE_INCREASE, "speaker(0,8)"},
    };
    run([&] {
        boot();
        for (const VolumeCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + (c.input == INPUT_TYPE_INCREASE ? " up" : " down"));
            // Established again in each round because the round ends by taking the link down.
            state(HFP_HF_INFO_SERVICE_LEVEL, 1);
            state(HFP_HF_INFO_SPEAKER_VOLUME, c.from);
            // The volume is passed on as reported, even 15; the bounds apply to the buttons only.
            // The connection index given to the provider is 0xFF, not the link's 0.
            EXPECT_EQ(g_prov.volume, (Bytes{0xFF, c.from}));
            bt_fake::take();
            input(c.input, 0);
            EXPECT_EQ(bt_fake::take(), c.call ? Lines{c.call} : Lines{});
            // Without a link the buttons do nothing.
            state(HFP_HF_INFO_SERVICE_LEVEL, 0);
            input(c.input, 0);
            EXPECT_TRUE(bt_fake::take().empty());
        }
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        state(HFP_HF_INFO_MICROPHONE_VOLUME, 9);
        bool seen = false;
        for (const auto& o : bt_fake::outputs) {
            seen = seen || (o.type == OUTPUT_TYPE_MICROPHONE_VOLUME && o.bytes == Bytes{0xFF, 9});
        }
        EXPECT_TRUE(seen);
    });
}

TEST_F(HfpTest, AudioValueThreeSelectsLc3)
{
    run([] {
        boot();
        state(HFP_HF_INFO_SERVICE_LEVEL, 1);
        state(HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_LC3);
        // Starting the output needs only the voice link: no call is reported in this test.
        EXPECT_EQ(g_prov.audio_start_codec, 6);
    });
}

TEST_F(HfpTest, ControlsReachTheKit)
{
    run([] {
        boot();
        // A link on index 2 and not 0, so that a control sent to a fixed first connection would be
        // caught.
        state(HFP_HF_INFO_SERVICE_LEVEL, 1, 2);
        bt_fake::take();
        hfp_hf_outgoing_call_t call = {HFP_HF_CALL_NUMBER, "0123456789"};
        const uint8_t v = 5;
        hf->control(APPLET_HFP_HF_ANSWER_INCOMING_CALL, nullptr);
        hf->control(APPLET_HFP_HF_REJECT_INCOMING_CALL, nullptr);
        hf->control(APPLET_HFP_HF_HANGUP_CALL, nullptr);
        hf->control(APPLET_HFP_HF_INIT_OUTGOING_CALL, &call);
        hf->control(APPLET_HFP_HF_SET_MIC_VOL, &v);
        hf->control(APPLET_HFP_HF_SET_SPEAKER_VOL, &v);
        hf->control(APPLET_HFP_HF_UPDATE_BATTERY_LVL, &v);
        // The battery level is the one control here whose kit call shows no connection index.
        EXPECT_EQ(bt_fake::take(), (Lines{"answer(2)", "reject(2)", "hang_up(2)", "dial(2,0,0123456789)", "mic(2,5)",
                                          "speaker(2,5)", "battery(5)"}));
    });
}

}  // namespace
