// The A2DP sink applet against the kit's A2DP and AVRCP calls recorded at
// the applet boundary: its registration, the stream's steps with the
// audio output kinds, the volume tables and their rounding, the AVRCP
// set-up sequence, the now-playing items and the pass-through buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "a2dp_kit_fake.h"
#include "applet_a2dp_sink.h"
#include "board_fixture.h"
#include "input_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "utils.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Tests drive the applet through this table's configure, bind and control. Stack events come the
// other way, through the callback tables that the applet registers and that a2dp() and avrcp()
// return.
const component_mediator_intf_t* const sink = &applet_a2dp_sink_mediator_intf;

// Keeps the last value of each output kind, while kinds keeps the order of all of them. config and
// start are shallow copies: their cfg member is still the applet's pointer, so a test can compare
// the two or read through it.
struct Audio {
    std::vector<uint16_t> kinds;
    output_type_audio_config_t config = {};
    output_type_audio_start_t start = {};
    Bytes data;
    uint16_t seq = 0;
    Bytes volume;
};
Audio g_audio;
// Filled when kButtons is bound and not cleared by SetUp, so a test must bind the input provider
// before it calls button().
input_prov_cb_input g_buttons;

// The provider table holds plain function pointers, so the lambda can capture nothing and has to
// record into g_audio. The id is checked on each output, so a call made under another id fails
// whichever test triggers it.
const output_prov_intf_t kAudioOut = {[](uint16_t id, uint16_t type, const void* p) {
    EXPECT_EQ(id, 593);
    g_audio.kinds.push_back(type);
    switch (type) {
    case OUTPUT_TYPE_AUDIO_CONFIG:
        g_audio.config = *static_cast<const output_type_audio_config_t*>(p);
        break;
    case OUTPUT_TYPE_AUDIO_START:
        g_audio.start = *static_cast<const output_type_audio_start_t*>(p);
        break;
    case OUTPUT_TYPE_AUDIO_DATA: {
        const auto* d = static_cast<const output_type_audio_data_t*>(p);
        // The payload is copied out because the packet belongs to the caller and need not outlive
        // this call.
        g_audio.data.assign(d->p_data, d->p_data + d->size);
        g_audio.seq = d->seq_number;
        break;
    }
    case OUTPUT_TYPE_VOLUME: {
        const auto* v = static_cast<const output_type_volume_t*>(p);
        // Stored as connection index, then level on the audio scale, so {0, 8} means level 8 for
        // link 0.
        g_audio.volume = {v->conidx, v->volume};
        break;
    }
    default:
        break;
    }
}};
const input_prov_intf_t kButtons = {[](uint16_t, input_prov_cb_input cb) { g_buttons = cb; }, nullptr};

class A2dpSinkTest : public zv_test::BoardTest {
 protected:
    void SetUp() override
    {
        // Both recorders are globals shared by the tests of this program, so leftovers of an
        // earlier test must go before the next one counts calls.
        bt_fake::reset();
        g_audio = {};
    }
    void run(std::function<void()> body)
    {
        // The heap is set up before the utils, and both before the body, so each body begins
        // without peers or allocations left by the one before.
        run_ok([&] {
            ke_mem_init();
            utils_init();
            body();
        });
    }
    // Configures first, because that registers the callback tables, then binds the providers. With
    // audio set to false the applet has no audio output, which is the case of the media packet
    // test.
    static void boot(bool audio = true)
    {
        sink->configure(nullptr, bt_fake::cb_event);
        sink->bind(COMPONENT_TYPE_INPUT_PROVIDER, &kButtons);
        sink->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &bt_fake::kConsole);
        if (audio) {
            sink->bind(APPLET_A2DP_SINK_OUTPUT_PROV_AUDIO, &kAudioOut);
        }
        // Drops the registration calls, so the first take() of a test shows just what the test
        // itself caused.
        bt_fake::take();
    }
    // Dereferences the table the fake recorded at registration, so it may be called only after
    // configure has run.
    static const a2dp_sink_cb_t& a2dp() { return *bt_fake::a2dp_cbs; }
    static const avrcp_cb_t& avrcp() { return *bt_fake::avrcp_cbs; }
    // The provider passes the button id by address. Here that is the address of a parameter, so
    // the applet has to read it before the callback returns.
    static void button(uint16_t type, uint8_t id) { g_buttons(type, &id); }
    // Empties the event list as it reads it, so a second call in the same test reports just the
    // events that came in between.
    static std::vector<uint16_t> event_types()
    {
        std::vector<uint16_t> v;
        for (const auto& e : bt_fake::events) {
            v.push_back(e.type);
        }
        bt_fake::events.clear();
        return v;
    }
    // Opens a stream and then forgets the calls, outputs and kinds this caused. The bt_fake events
    // and the rest of g_audio are left as they are. The last argument, 3, is the value that later
    // turns up as codec_id[0] in the start output.
    static void open_stream(uint8_t conidx = 0)
    {
        a2dp().cb_stream_opened(conidx, 1, 3);
        bt_fake::take();
        bt_fake::outputs.clear();
        g_audio.kinds.clear();
    }
};

TEST_F(A2dpSinkTest, RegistersTheSinkOneSbcEndpointAndAvrcp)
{
    run([] {
        sink->configure(nullptr, nullptr);
        // The order matters here: the endpoint is added after the A2DP profile, and AVRCP comes
        // last.
        EXPECT_EQ(bt_fake::take(), (Lines{"a2dp_add_profile(1)", "add_sbc_endpoint", "avrcp_add_profile(1)"}));
        EXPECT_STREQ(bt_fake::a2dp_cfg.p_service_name, "ZV A2DP Sink Service");
        EXPECT_STREQ(bt_fake::a2dp_cfg.p_provider_name, "ZV A2DP Sink Provider Service");
        const a2dp_sbc_capa_t& c = bt_fake::sbc_capa;
        // Each of these five fields is compared for equality, not tested for a bit, so offering a
        // second frequency or mode as well would fail. The bitpool is the one range left open,
        // from 2 to 53.
        EXPECT_EQ(c.sampling_freq_bf, A2DP_SBC_FREQ_44100);
        EXPECT_EQ(c.channel_mode_bf, A2DP_SBC_MODE_JOINT);
        EXPECT_EQ(c.block_length_bf, A2DP_SBC_BLOCKS_16);
        EXPECT_EQ(c.subbands_bf, A2DP_SBC_SUBBANDS_8);
        EXPECT_EQ(c.alloc_method_bf, A2DP_SBC_ALLOC_LOUDNESS);
        EXPECT_EQ(c.min_bitpool, 2);
        EXPECT_EQ(c.max_bitpool, 53);
        const avrcp_cfg_t& a = bt_fake::avrcp_cfg;
        EXPECT_EQ(a.ct_category, 0);
        EXPECT_EQ(a.tg_category, 1);
        EXPECT_STREQ(a.p_ct_service_name, "ZV AVRCP Controller Service");
        EXPECT_STREQ(a.p_ct_provider_name, "ZV AVRCP Controller Service Provider");
        EXPECT_STREQ(a.p_tg_service_name, "ZV AVRCP Target Service");
        EXPECT_STREQ(a.p_tg_provider_name, "ZV AVRCP Target Service Provider");
        // This slot is expected to stay empty, so giving the applet a handler for it has to be a
        // deliberate change here too.
        EXPECT_EQ(bt_fake::avrcp_cbs->cb_play_status_req, nullptr);
    });
}

TEST_F(A2dpSinkTest, TheAudioVolumeIsTheAvrcpVolumeOverEightRoundedHalfUp)
{
    // The pairs sit on both sides of the rounding steps. With (v + 4) / 8, 3 gives 7 / 8 = 0 and 4
    // gives 1; 11 gives 15 / 8 = 1 and 12 gives 2; 123 gives 15 and 124 gives 16. The top input,
    // 127, stays at 16.
    const std::pair<uint8_t, uint8_t> table[] = {{0, 0},   {3, 0},   {4, 1},   {10, 1},  {11, 1},  {12, 2},
                                                 {20, 3},  {63, 8},  {64, 8},  {123, 15}, {124, 16}, {127, 16}};
    for (const auto& [avrcp_volume, audio] : table) {
        // The cast makes a failure print the volume as a number, since a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(applet_a2dp_sink_audio_volume(avrcp_volume), audio) << (int)avrcp_volume;
    }
}

// Button 1 steps the volume by 10 up to 127, then wraps to 10.
TEST_F(A2dpSinkTest, TheVolumeButtonStepsAndWraps)
{
    // 117 lands exactly on 127, while 120 and 126 would pass it and are held there. Just a start
    // at 127 itself wraps, so the top level is reached before the volume drops.
    const struct {
        uint8_t from;
        uint8_t to;
    } steps[] = {{0, 10}, {10, 20}, {117, 127}, {120, 127}, {126, 127}, {127, 10}};
    run([&] {
        boot();
        open_stream(0);
        for (const auto& s : steps) {
            SCOPED_TRACE(std::to_string(s.from));
            avrcp().cb_volume_changed(0, s.from);  // the peer's notification sets the start
            // Removes whatever the peer's notification caused, so the checks below see the effects
            // of the button alone.
            bt_fake::events.clear();
            bt_fake::outputs.clear();
            button(INPUT_TYPE_BUTTON_PRESS, 1);
            EXPECT_EQ(bt_fake::take(), (Lines{"volume_changed(0," + std::to_string(s.to) + ")"}));
            // The expected level comes from the applet's own conversion, whose rounding has its
            // own table test. What is checked here is that the new volume reaches the output for
            // the right link: a step to 20 must arrive as {0, 3}.
            EXPECT_EQ(g_audio.volume, (Bytes{0, applet_a2dp_sink_audio_volume(s.to)}));
            ASSERT_EQ(bt_fake::events.size(), 1u);
            EXPECT_EQ(bt_fake::events[0].type, APPLET_A2DP_SINK_EVENT_VOL_CHANGED);
            // The event carries the volume on the AVRCP scale, not the converted audio level:
            // after a step to 20 its payload is 20, not 3.
            EXPECT_EQ(bt_fake::events[0].payload, Bytes{s.to});
            EXPECT_EQ(bt_fake::lines(), (Lines{"Button 1 Pressed\n)", "AVRCP Volume Set: " + std::to_string(s.to),
                                               "AVRCP Volume Changed: " + std::to_string(s.to)}));
        }
        // A long press goes straight to 0. The last step above left the volume at 10, so the 0
        // can't be mistaken for an unchanged level.
        button(INPUT_TYPE_BUTTON_LONG_PRESS, 1);
        EXPECT_EQ(bt_fake::take(), (Lines{"volume_changed(0,0)"}));
        EXPECT_EQ(g_audio.volume, (Bytes{0, 0}));
    });
}

TEST_F(A2dpSinkTest, BeforeAnyStreamTheVolumeButtonsTellNoLink)
{
    run([] {
        boot();
        // No stream has been opened, so there is no link to address. Both presses must end without
        // a kit call, an audio output or an event.
        button(INPUT_TYPE_BUTTON_PRESS, 1);
        button(INPUT_TYPE_BUTTON_LONG_PRESS, 1);
        EXPECT_TRUE(bt_fake::take().empty());
        EXPECT_TRUE(g_audio.kinds.empty());
        EXPECT_TRUE(bt_fake::events.empty());
    });
}

TEST_F(A2dpSinkTest, APeersVolumeSetIsTheVolumeTheNextStepStartsFrom)
{
    run([] {
        boot();
        open_stream(0);
        avrcp().cb_volume_set(0, 60);
        // (60 + 4) / 8 = 8, so the peer's setting is converted in the same way as a local step.
        EXPECT_EQ(g_audio.volume, (Bytes{0, 8}));
        EXPECT_EQ(bt_fake::lines(), (Lines{"AVRCP Volume Set: 60"}));
        // The step is taken from the peer's 60 and reaches 70. Had the applet kept its own earlier
        // volume, another number would appear here.
        button(INPUT_TYPE_BUTTON_PRESS, 1);
        EXPECT_EQ(bt_fake::take(), (Lines{"volume_changed(0,70)"}));
    });
}

TEST_F(A2dpSinkTest, TheAvrcpLinkEnablesTheWantedEventsInOrderThenPlayStatusShuffleAndRepeat)
{
    run([] {
        boot();
        // The set-up is a chain in which each request waits for the answer to the one before. The
        // test plays the peer, giving one answer at a time and checking that exactly the next
        // request follows.
        avrcp().cb_established(0);
        EXPECT_EQ(bt_fake::take(), (Lines{"max_fragments(0,10)", "get_supported_events(0)"}));
        // Three events are offered but 1 is not among those the applet enables, so the chain below
        // asks for 2 and then 13.
        for (uint8_t id : {1, 2, 13}) {
            avrcp().cb_supported_event(0, id);
        }
        // The end of the id listing starts the enabling. The single expected call shows that 13 is
        // not requested until 2 has been answered.
        avrcp().cb_done(0, AVRCP_OPERATION_GET_EVENT_IDS, 0);
        EXPECT_EQ(bt_fake::take(), (Lines{"enable_notification(0,2)"}));
        // The event before the play status is known fetches nothing.
        avrcp().cb_event(0, AVRCP_EVENT_TRACK_CHANGED);
        // The report for 2 moves the chain on to 13. That this is the sole call taken next also
        // proves that the track change just before fetched nothing.
        avrcp().cb_notification_state(0, 2, true);
        EXPECT_EQ(bt_fake::take(), (Lines{"enable_notification(0,13)"}));
        // 13 is the last wanted event, so its report leads on to the play status.
        avrcp().cb_notification_state(0, 13, true);
        EXPECT_EQ(bt_fake::take(), (Lines{"get_play_status(0)"}));
        // Duration comes first and position second, both in milliseconds. The log turns them round
        // and cuts them to seconds: 245000 and 61000 become 61s/245s.
        avrcp().cb_play_status(0, 245000, 61000, AVRCP_PLAY_STATUS_PLAYING);
        EXPECT_EQ(bt_fake::take(), (Lines{"shuffle(0,1)"}));
        avrcp().cb_done(0, AVRCP_OPERATION_SET_SHUFFLE_MODE, 0);
        EXPECT_EQ(bt_fake::take(), (Lines{"repeat(0,1)"}));
        avrcp().cb_done(0, AVRCP_OPERATION_SET_REPEAT_MODE, 0);
        // The same event that was ignored earlier now fetches the track's items, because the play
        // status has been received.
        avrcp().cb_event(0, AVRCP_EVENT_TRACK_CHANGED);
        EXPECT_EQ(bt_fake::take(), (Lines{"now_playing(0)"}));
        // The log is compared as a whole, so its order is part of the contract. Enable requests
        // and the now-playing fetch leave no line of their own; an enabled event shows up when its
        // state is reported.
        EXPECT_EQ(bt_fake::lines(), (Lines{"AVRCP - Established",
                                           "AVRCP - Get Supported Event",
                                           "AVRCP - Supported Event ID: Playback status changed (1)",
                                           "AVRCP - Supported Event ID: Track changed (2)",
                                           "AVRCP - Supported Event ID: Volume changed (13)",
                                           "AVRCP - Done: Get Event IDs (1)",
                                           "AVRCP - Event: Track changed (2)",
                                           "AVRCP - Event ID: Track changed (2) - Enabled",
                                           "AVRCP - Event ID: Volume changed (13) - Enabled",
                                           "AVRCP - Get Play Status",
                                           "AVRCP - Play Status - Playing (1) - 61s/245s",
                                           "AVRCP - Set shuffle mode",
                                           "AVRCP - Done: Set Shuffle Mode (11)",
                                           "AVRCP - Set repeat mode",
                                           "AVRCP - Done: Set Repeat Mode (12)",
                                           "AVRCP - Event: Track changed (2)"}));
    });
}

TEST_F(A2dpSinkTest, APeerWithNoWantedEventGoesStraightToThePlayStatus)
{
    run([] {
        boot();
        avrcp().cb_established(0);
        // The peer offers just event 1, which the applet does not enable, so the list of
        // notifications to request is empty.
        avrcp().cb_supported_event(0, 1);
        bt_fake::take();
        avrcp().cb_done(0, AVRCP_OPERATION_GET_EVENT_IDS, 0);
        EXPECT_EQ(bt_fake::take(), (Lines{"get_play_status(0)"}));
        // A refused notification stops nothing else.
        avrcp().cb_notification_state(0, 9, false);
        EXPECT_TRUE(bt_fake::take().empty());
        bt_fake::outputs.clear();
        // Neither status prints times, unlike the playing one.
        avrcp().cb_play_status(0, 0, 0, AVRCP_PLAY_STATUS_STOPPED);
        avrcp().cb_play_status(0, 0, 0, AVRCP_PLAY_STATUS_ERROR);
        // Read once into a local, because lines() hands out what came since its last call. Index 1
        // is skipped: the first play status also starts the shuffle step, whose line falls between
        // the two.
        const Lines lines = bt_fake::lines();
        EXPECT_EQ(lines[0], "AVRCP - Play Status - Stopped");
        EXPECT_EQ(lines[2], "AVRCP - Play Status - Error");
    });
}

TEST_F(A2dpSinkTest, IdsBeyondTheNameTablesAreNamedUnknown)
{
    run([] {
        boot();
        // The ids include the first ones past the named values: event 13 and operation 12 still
        // have names in the set-up test, so 14 and 13 are the edges. 20 and 200 lie further out,
        // where a missing bounds check would read beyond the table.
        avrcp().cb_supported_event(0, 20);
        avrcp().cb_notification_state(0, 200, false);
        avrcp().cb_event(0, 14);
        avrcp().cb_done(0, 13, 0);
        EXPECT_EQ(bt_fake::lines(), (Lines{"AVRCP - Supported Event ID: ??? (20)", "AVRCP - Event ID: ??? (200) - Disabled",
                                           "AVRCP - Event: ??? (14)", "AVRCP - Done: ??? (13)"}));
    });
}

TEST_F(A2dpSinkTest, NowPlayingItemsAreReadWithinTheirSize)
{
    run([] {
        boot();
        const uint32_t duration = 245000;
        const uint32_t tracks = 12;
        // Numbers arrive as four raw bytes in the machine's own order. The duration is in
        // milliseconds and is logged as 245s, while the track count is printed unchanged.
        avrcp().cb_now_playing_item(0, AVRCP_NP_DURATION, 4, reinterpret_cast<const uint8_t*>(&duration));
        avrcp().cb_now_playing_item(0, AVRCP_NP_TOTAL_TRACKS, 4, reinterpret_cast<const uint8_t*>(&tracks));
        const char title[] = "Hello there";  // the kit's text is not terminated
        // Length 5 selects "Hello" from a longer array, so code that ran on to the terminator
        // would print "Hello there" and fail.
        avrcp().cb_now_playing_item(0, AVRCP_NP_TITLE, 5, reinterpret_cast<const uint8_t*>(title));
        avrcp().cb_now_playing_item(0, AVRCP_NP_GENRE, 3, reinterpret_cast<const uint8_t*>("Pop"));
        // 40 is an item id without a name. Its text must still be logged, under question marks.
        avrcp().cb_now_playing_item(0, 40, 2, reinterpret_cast<const uint8_t*>("xy"));
        // A number shorter than its field is not read past its end.
        const std::vector<uint8_t> two = {1, 2};
        // The two bytes get a heap block of their own, so a four-byte read would leave the
        // allocation instead of landing on neighbouring stack data.
        const std::vector<uint8_t>* heap = new std::vector<uint8_t>(two);
        avrcp().cb_now_playing_item(0, AVRCP_NP_DURATION, 2, heap->data());
        delete heap;
        const Lines lines = bt_fake::lines();
        // Each of the six items gives exactly one line, including the refused one. The assertion
        // also guards the indexing below.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], "AVRCP - Now Playing (Duration): 245s");
        EXPECT_EQ(lines[1], "AVRCP - Now Playing (Total tracks): 12");
        EXPECT_EQ(lines[2], "AVRCP - Now Playing (Title): Hello");
        EXPECT_EQ(lines[3], "AVRCP - Now Playing (Genre): Pop");
        // The escapes keep two question marks and the bracket from being taken as a trigraph. The
        // text compared is three plain question marks.
        EXPECT_EQ(lines[4], "AVRCP - Now Playing (?\?\?): xy");
        EXPECT_EQ(lines[5], "AVRCP - Now Playing (Duration): invalid size 2");
        // A long text is cut (the print itself cuts the line further).
        const std::string album(300, 'a');
        avrcp().cb_now_playing_item(0, AVRCP_NP_ALBUM, 300, reinterpret_cast<const uint8_t*>(album.data()));
        // rfind with position 0 is a prefix test. Just the beginning is compared, because the
        // length at which the text is cut is not the concern here.
        EXPECT_EQ(bt_fake::lines()[0].rfind("AVRCP - Now Playing (Album): aaaa", 0), 0u);
    });
}

TEST_F(A2dpSinkTest, AStreamFromConfigurationToCloseDrivesTheAudioOutput)
{
    run([] {
        boot();
        a2dp_codec_cfg_info_t cfg = {};
        // These values reappear twice: in the log of the configured step and, through the cfg
        // pointer, in the audio output's configuration.
        cfg.sbc = {44100, A2DP_SBC_CHANNEL_MODE_JOINT, 2, 16, 8, A2DP_SBC_ALLOC_METHOD_LOUDNESS, 2, 53};
        // A return of 0 accepts the proposed configuration. This step logs the codec alone; the
        // parameters are printed once the stream is configured.
        EXPECT_EQ(a2dp().cb_stream_configure(2, 1, A2DP_CODEC_SBC, &cfg), 0);
        a2dp().cb_stream_configured(2, 1, A2DP_CODEC_SBC, &cfg, false);
        EXPECT_EQ(bt_fake::lines(), (Lines{"Configure media_codec 0x00)", "Configured media_codec 0x00)",
                                           "   sampling rate: 44100", "   channel mode:  4", "   block length:  16",
                                           "   subbands:      8", "   alloc method:  0", "   min bitpool:   2",
                                           "   max bitpool:   53"}));
        a2dp().cb_stream_opened(2, 1, 3);
        // Opening the stream is what sends the delay report and hands the configuration to the
        // audio output. No audio starts yet.
        EXPECT_EQ(bt_fake::take(), (Lines{"delay_report(2,2000)"}));
        EXPECT_EQ(g_audio.config.codec_id, 0);
        EXPECT_EQ(g_audio.config.dir, (uint32_t)OUTPUT_AUDIO_DIR_OUTPUT);
        // Opening passes no codec settings, so what is read here must have been kept from the
        // configured step.
        const auto* p_cfg = static_cast<const a2dp_codec_cfg_info_t*>(g_audio.config.cfg);
        EXPECT_EQ(p_cfg->sbc.sampling_frequency, 44100u);
        EXPECT_EQ(p_cfg->sbc.max_bitpool, 53);

        a2dp().cb_stream_start_req(2, 1);
        // The request is merely answered. The audio output is started by cb_stream_started, so a
        // stream that never starts leaves it untouched.
        EXPECT_EQ(bt_fake::take(), (Lines{"start_reply(2,1)"}));
        a2dp().cb_stream_started(2, 1);
        EXPECT_EQ(g_audio.start.codec_id[0], 3);
        EXPECT_EQ(g_audio.start.codec_id[1], 0);
        EXPECT_EQ(g_audio.start.a2dp_codec, A2DP_CODEC_SBC);
        // Compares pointers, not contents: configuration and start must refer to the same
        // settings.
        EXPECT_EQ(g_audio.start.cfg, g_audio.config.cfg);
        const uint8_t payload[4] = {9, 8, 7, 6};
        const a2dp_media_header_t hdr = {96, false, 4711, 0, 0};
        a2dp().cb_media_packet(2, 1, &hdr, sizeof payload, payload);
        EXPECT_EQ(g_audio.data, (Bytes{9, 8, 7, 6}));
        EXPECT_EQ(g_audio.seq, 4711);
        // The stream is suspended and started again without being configured or opened anew.
        a2dp().cb_stream_suspended(2, 1);
        a2dp().cb_stream_start_req(2, 1);
        a2dp().cb_stream_started(2, 1);
        a2dp().cb_stream_closed(2, 1);
        // One CONFIG serves both starts. The first STOP comes from the suspend and the second from
        // the close, so starts and stops stay paired.
        EXPECT_EQ(g_audio.kinds, (std::vector<uint16_t>{OUTPUT_TYPE_AUDIO_CONFIG, OUTPUT_TYPE_AUDIO_START,
                                                        OUTPUT_TYPE_AUDIO_DATA, OUTPUT_TYPE_AUDIO_STOP,
                                                        OUTPUT_TYPE_AUDIO_START, OUTPUT_TYPE_AUDIO_STOP}));
        // Opening the stream and receiving media raise no event, so the list begins with the
        // peer's start request.
        EXPECT_EQ(event_types(),
                  (std::vector<uint16_t>{APPLET_A2DP_SINK_EVENT_START_REQUESTED, APPLET_A2DP_SINK_EVENT_STREAM_STARTED,
                                         APPLET_A2DP_SINK_EVENT_STREAM_SUSPENDED,
                                         APPLET_A2DP_SINK_EVENT_START_REQUESTED, APPLET_A2DP_SINK_EVENT_STREAM_STARTED,
                                         APPLET_A2DP_SINK_EVENT_STREAM_CLOSED}));
        const Lines lines = bt_fake::lines();
        EXPECT_EQ(lines, (Lines{"Stream opened", "Start requested by peer", "Stream started", "Stream pause",
                                "Start requested by peer", "Stream started", "Stream stop"}));
    });
}

TEST_F(A2dpSinkTest, ANonSbcStreamIsAcceptedWithOnlyItsConfiguredLine)
{
    run([] {
        boot();
        a2dp_codec_cfg_info_t cfg = {};
        cfg.raw.length = 4;
        // A codec other than SBC is accepted as well. The SBC fields of the configuration are not
        // printed for it, since here the union holds raw data.
        EXPECT_EQ(a2dp().cb_stream_configure(0, 1, A2DP_CODEC_MPEG24, &cfg), 0);
        a2dp().cb_stream_configured(0, 1, A2DP_CODEC_MPEG24, &cfg, false);
        EXPECT_EQ(bt_fake::lines(), (Lines{"Configure media_codec 0x02)", "Configured media_codec 0x02)"}));
    });
}

TEST_F(A2dpSinkTest, AMediaPacketWithoutAnAudioOutputIsOneLogLine)
{
    run([] {
        boot(false);
        const uint8_t payload[3] = {};
        const a2dp_media_header_t hdr = {96, false, 1, 0, 0};
        // With no audio output bound, the packet is reduced to its length in the log and must
        // cause no kit call.
        a2dp().cb_media_packet(0, 1, &hdr, 3, payload);
        EXPECT_EQ(bt_fake::lines(), (Lines{"Data received: Length = 3"}));
        EXPECT_TRUE(bt_fake::take().empty());
    });
}

TEST_F(A2dpSinkTest, PassThroughButtonsAreHeldAHundredMillisecondsOneAtATime)
{
    run([] {
        boot();
        open_stream(0);
        sink->control(APPLET_A2DP_SINK_STREAM_PLAY, nullptr);
        // While nothing is streaming, PLAY presses a pass-through button and starts the timer that
        // will release it.
        EXPECT_EQ(bt_fake::take(), (Lines{"press(0,68)", "timer(100)"}));
        EXPECT_EQ(event_types(), (std::vector<uint16_t>{APPLET_A2DP_SINK_EVENT_START_REQUESTED}));
        sink->control(APPLET_A2DP_SINK_STREAM_PLAY, nullptr);  // held: no second press
        EXPECT_TRUE(bt_fake::take().empty());
        ASSERT_NE(bt_fake::timer, nullptr);
        // The fake timer does not expire on its own. The test calls its callback, which stands for
        // the hundred milliseconds having passed, and the release follows from that.
        bt_fake::timer->cb(bt_fake::timer);
        EXPECT_EQ(bt_fake::take(), (Lines{"release(0)"}));
        // PAUSE and STOP only while streaming.
        sink->control(APPLET_A2DP_SINK_STREAM_PAUSE, nullptr);
        EXPECT_TRUE(bt_fake::take().empty());
        // From here the applet counts as streaming, which reverses what PLAY and PAUSE did above.
        a2dp().cb_stream_started(0, 1);
        bt_fake::outputs.clear();
        sink->control(APPLET_A2DP_SINK_STREAM_PLAY, nullptr);  // streaming: the line only
        EXPECT_TRUE(bt_fake::take().empty());
        EXPECT_EQ(bt_fake::lines(), (Lines{"Start requested locally"}));
        // While streaming, button 0 sends 70 on a short press and 69 on a long one, where PLAY
        // sent 68 before.
        button(INPUT_TYPE_BUTTON_PRESS, 0);
        EXPECT_EQ(bt_fake::take(), (Lines{"press(0,70)", "timer(100)"}));
        // The held button has to be released first, or the long press would be dropped like the
        // second PLAY above. Release and new press are then taken together.
        bt_fake::timer->cb(bt_fake::timer);
        button(INPUT_TYPE_BUTTON_LONG_PRESS, 0);
        EXPECT_EQ(bt_fake::take(), (Lines{"release(0)", "press(0,69)", "timer(100)"}));
        bt_fake::timer->cb(bt_fake::timer);
        bt_fake::take();
        const uint8_t v = 33;
        // The value goes out as given, 33, without the conversion to the audio scale. Forward and
        // backward are single calls that need no timer.
        sink->control(APPLET_A2DP_SINK_VOL_CHANGED, &v);
        sink->control(APPLET_A2DP_SINK_FORWARD, nullptr);
        sink->control(APPLET_A2DP_SINK_BACKWARD, nullptr);
        EXPECT_EQ(bt_fake::take(), (Lines{"volume_changed(0,33)", "forward(0)", "backward(0)"}));
    });
}

TEST_F(A2dpSinkTest, WithoutAnEventCallbackEverythingStillRuns)
{
    run([] {
        // The event callback is null, so each step below that would raise an event has to check
        // for it before calling.
        sink->configure(nullptr, nullptr);
        sink->bind(COMPONENT_TYPE_INPUT_PROVIDER, &kButtons);
        a2dp().cb_stream_opened(0, 1, 3);
        a2dp().cb_stream_start_req(0, 1);
        a2dp().cb_stream_started(0, 1);
        a2dp().cb_stream_suspended(0, 1);
        a2dp().cb_stream_closed(0, 1);
        avrcp().cb_volume_changed(0, 50);
        button(INPUT_TYPE_BUTTON_PRESS, 1);
        // Just the last call is compared, since the stream steps before it left calls of their
        // own. 50 from the peer plus one step gives 60.
        EXPECT_EQ(bt_fake::take().back(), "volume_changed(0,60)");
    });
}

}  // namespace
