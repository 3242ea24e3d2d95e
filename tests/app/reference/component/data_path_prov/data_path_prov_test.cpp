// The data path output provider and its bridge to the audio side: slots and
// attachment, SDUs in co_buf buffers handed on without a copy and each
// reference given back once, the streaming flags the radio task polls, and
// the packet-loss statistics.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "co_buf.h"
#include "data_path_app.h"
#include "data_path_prov.h"
#include "data_path_prov_control_out.h"
#include "iso_path_double.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "plc_stats.h"
#include "zv_util_stdio.h"

using dp_test::g_attach_status;
using dp_test::g_attached;
using dp_test::receive;

namespace {

// ---- doubles of the LE Audio device -----------------------------------

struct Delivered {
    // Null for a bad SDU, while buf is still set, so what has to be given back is judged by buf
    // and not by this pointer.
    const uint8_t* p_sdu;
    uint16_t length;
    co_buf_t* buf;
    uint16_t conhdl;
};
std::vector<Delivered> g_delivered;
std::vector<std::string> g_conn_states;

// Each entry is the text of one print call with its newline, so lookups must match the whole
// string.
std::vector<std::string> g_prints;
void capture(char* text) { g_prints.push_back(text); }

struct Output {
    uint16_t component_id;
    uint16_t type;
    std::string text;
    output_type_audio_start_t start;
};
std::vector<Output> g_outputs;
void record_output(uint16_t component_id, uint16_t type, const void* p)
{
    // Outputs that are neither text nor an audio start, such as an audio stop, keep an empty text
    // and a zeroed start.
    Output o = {component_id, type, "", {}};
    if (type == OUTPUT_TYPE_STRING) {
        o.text = static_cast<const char*>(p);
    } else if (type == OUTPUT_TYPE_AUDIO_START) {
        // The struct is copied, but its cfg member still points at the caller's object, which lets
        // a test compare it with &kCfg100.
        o.start = *static_cast<const output_type_audio_start_t*>(p);
    }
    g_outputs.push_back(o);
}
const output_prov_intf_t kOutput = {record_output};

}  // namespace

extern "C" {

// Nothing is freed here: the entry keeps the audio side's reference to the buffer in priv until
// give_all_back() returns it.
void app_le_iso_pkt_recv_callback(uint8_t* p_sdu, uint16_t length, void* priv, uint16_t conhdl)
{
    g_delivered.push_back({p_sdu, length, static_cast<co_buf_t*>(priv), conhdl});
}

void app_le_iso_conn_state_callback(uint16_t conhdl, bool state)
{
    // The handle is written in decimal, so 0x60 shows up as "96 on" and "96 off".
    g_conn_states.push_back(std::to_string(conhdl) + (state ? " on" : " off"));
}

}  // extern "C"

namespace {

// Only frame_octet is set and the rest stays zero; the tests see this value again as max_sdu of
// the attached stream.
bap_cfg_t cfg_of(uint16_t frame_octet)
{
    bap_cfg_t c = {};
    c.param.frame_octet = frame_octet;
    return c;
}

const bap_cfg_t kCfg100 = cfg_of(100);

void start(uint16_t conhdl, const bap_cfg_t* cfg = &kCfg100)
{
    data_path_control_out_start_t p = {{6, 0, 0, 0, 0}, conhdl, cfg};
    data_path_prov_control_out_intf.control(305, DATA_PATH_CONTROL_OUT_START, &p);
}

void stop(uint16_t conhdl)
{
    const data_path_control_stop_t p = {conhdl};
    data_path_prov_control_out_intf.control(305, DATA_PATH_CONTROL_STOP, &p);
}

// A null parameter in place of a handle stops all the streams that are running.
void stop_all() { data_path_prov_control_out_intf.control(305, DATA_PATH_CONTROL_STOP, nullptr); }

// Gives back every reference the device holds, as the audio task does.
void give_all_back()
{
    for (const Delivered& d : g_delivered) {
        if (d.buf != nullptr) {
            data_path_app_rx_buf_free(d.buf);
        }
    }
    // Emptying the list keeps a second call from giving the same reference back twice.
    g_delivered.clear();
}

bool printed(const std::string& s) { return std::find(g_prints.begin(), g_prints.end(), s) != g_prints.end(); }

size_t count_printed(const std::string& s) { return (size_t)std::count(g_prints.begin(), g_prints.end(), s); }

// Audio start and stop records are left out, so back() is the last text even when such a record
// followed it.
std::vector<std::string> provider_lines()
{
    std::vector<std::string> v;
    for (const Output& o : g_outputs) {
        if (o.type == OUTPUT_TYPE_STRING) {
            v.push_back(o.text);
        }
    }
    return v;
}

class DataPathTest : public zv_test::BoardTest {
 protected:
  // Runs body on a freshly initialised heap with the provider configured and prints captured. With
  // bound false no output provider is bound, so kOutput records nothing.
  void run(std::function<void()> body, bool bound = true)
  {
      run_ok([body, bound] {
          zv_util_stdio_printf_init(capture);
          ke_mem_init();
          data_path_prov_control_out_mediator_intf.configure(nullptr, nullptr);
          if (bound) {
              data_path_prov_control_out_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kOutput);
          }
          body();
      });
  }
};

TEST_F(DataPathTest, StartAttachesTheStreamAndReportsIt)
{
    run([] {
        start(0x60);
        // An ASSERT, because at() on the next line would throw if the handle were not attached.
        ASSERT_EQ(1u, g_attached.count(0x60));
        EXPECT_EQ(100, g_attached.at(0x60).max_sdu);
        EXPECT_EQ(std::vector<std::string>{"96 on"}, g_conn_states);
        EXPECT_TRUE(printed("data_path_app_start_callback, conhdl:0x60\n"));
        EXPECT_TRUE(printed("PLC Stats: initialized\n"));
        EXPECT_TRUE(data_path_app_is_starting());
        // A start gives two outputs, the text first and then the audio start; the stop below adds
        // its own two at indexes 2 and 3.
        ASSERT_EQ(2u, g_outputs.size());
        EXPECT_EQ("Start for connection handle 0x0060", g_outputs[0].text);
        EXPECT_EQ(DATA_PATH_PROV_CONTROL_OUT_ID, g_outputs[1].component_id);
        EXPECT_EQ(8, DATA_PATH_PROV_CONTROL_OUT_ID);
        EXPECT_EQ(OUTPUT_TYPE_AUDIO_START, g_outputs[1].type);
        EXPECT_EQ(6, g_outputs[1].start.codec_id[0]);
        EXPECT_EQ(&kCfg100, g_outputs[1].start.cfg);

        stop(0x60);
        EXPECT_EQ(0u, g_attached.count(0x60));
        EXPECT_EQ((std::vector<std::string>{"96 on", "96 off"}), g_conn_states);
        EXPECT_TRUE(printed("data_path_prov_control_out_control, stop for connection handle 0x0060\n"));
        EXPECT_TRUE(printed("data_path_app_stop_callback, conhdl:0x60\n"));
        EXPECT_TRUE(printed("\n=== PLC Statistics ===\n"));
        EXPECT_EQ("Stop for connection handle 0x0060", g_outputs[2].text);
        EXPECT_EQ(OUTPUT_TYPE_AUDIO_STOP, g_outputs[3].type);
        EXPECT_TRUE(data_path_app_is_stopping());
    });
}

TEST_F(DataPathTest, WithoutAnOutputProviderNothingIsReported)
{
    run([] {
        start(0x60);
        receive(0x60, std::vector<uint8_t>(40, 1));
        stop_all();
        EXPECT_TRUE(g_outputs.empty());
        EXPECT_EQ((std::vector<std::string>{"96 on", "96 off"}), g_conn_states);
        // The SDU received before the stop still holds its buffer; stopping the stream does not
        // take back the device's reference.
        give_all_back();
    }, false);
}

TEST_F(DataPathTest, SdusReachTheDeviceInTheirBufferWithoutACopy)
{
    run([] {
        start(0x60);
        // Measured after the start, so the memory of the stream itself is not counted, only that
        // of the SDU buffers.
        const uint32_t before = ke_mem_used(KE_MEM_KE_MSG);
        std::vector<uint8_t*> written;
        for (uint8_t i = 0; i < 5; i++) {
            // Lengths run from 30 to 34 and the fill byte from 0 to 4, so a swapped or stale
            // buffer would show. All fit the stream's 100 bytes, so receive() cuts nothing.
            written.push_back(receive(0x60, std::vector<uint8_t>(30 + i, i)));
        }
        ASSERT_EQ(5u, g_delivered.size());
        for (size_t i = 0; i < 5; i++) {
            const Delivered& d = g_delivered[i];
            // The device gets the very bytes the stack wrote, in the buffer
            // it must give back, trimmed to the SDU's length.
            EXPECT_EQ(written[i], d.p_sdu);
            EXPECT_EQ(co_buf_data(d.buf), d.p_sdu);
            EXPECT_EQ(30 + i, d.length);
            EXPECT_EQ(30 + i, co_buf_data_len(d.buf));
            EXPECT_EQ(i, d.p_sdu[0]);
            EXPECT_EQ(0x60, d.conhdl);
            // Only the audio side's reference is left.
            EXPECT_EQ(1, co_buf_ref_cnt(d.buf));
        }
        give_all_back();
        // Usage back at its old level shows that the single reference given back per SDU was the
        // last one and freed the buffer.
        EXPECT_EQ(before, ke_mem_used(KE_MEM_KE_MSG));
        EXPECT_EQ(5u, g_plc_stats.total_frames);
    });
}

// A length past the room the provider gave is cut to that room: the device
// never reads past its buffer.
TEST_F(DataPathTest, ALengthPastTheRoomGivenIsCutToIt)
{
    run([] {
        start(0x60);
        const uint32_t before = ke_mem_used(KE_MEM_KE_MSG);
        for (int claim : {101, 140, 0xFFFF}) {
            SCOPED_TRACE(claim);
            receive(0x60, std::vector<uint8_t>(100, 5), HCI_ISO_PKT_STAT_FLAG_VALID, claim);
        }
        ASSERT_EQ(3u, g_delivered.size());
        for (const Delivered& d : g_delivered) {
            EXPECT_EQ(100, d.length);
            ASSERT_NE(nullptr, d.buf);
            EXPECT_EQ(100, co_buf_data_len(d.buf));
        }
        give_all_back();
        EXPECT_EQ(before, ke_mem_used(KE_MEM_KE_MSG));
    });
}

TEST_F(DataPathTest, BadSdusReachTheDeviceAsLostFramesWithTheirBuffer)
{
    run([] {
        start(0x60);
        const uint32_t before = ke_mem_used(KE_MEM_KE_MSG);
        // receive() reports a lost SDU with length 0, whereas the invalid one below comes with its
        // full 40 bytes; both must end up as a null SDU of length 0.
        receive(0x60, std::vector<uint8_t>(40, 7), HCI_ISO_PKT_STAT_FLAG_LOST);
        receive(0x60, std::vector<uint8_t>(40, 7), HCI_ISO_PKT_STAT_FLAG_INVALID);
        receive(0x60, {}, HCI_ISO_PKT_STAT_FLAG_VALID);  // an empty valid SDU
        receive(0x60, std::vector<uint8_t>(40, 7), 3);    // a status HCI does not define
        ASSERT_EQ(4u, g_delivered.size());
        for (const Delivered& d : g_delivered) {
            EXPECT_EQ(nullptr, d.p_sdu);
            EXPECT_EQ(0, d.length);
            ASSERT_NE(nullptr, d.buf);
            EXPECT_EQ(1, co_buf_ref_cnt(d.buf));
        }
        EXPECT_EQ(1u, g_plc_stats.lost_packets);
        EXPECT_EQ(1u, g_plc_stats.invalid_packets);
        // Only the lost and the invalid SDU count as PLC frames. The empty one and the one with
        // status 3 reach the device the same way but add to total_frames alone, hence 2 of 4.
        EXPECT_EQ(2u, g_plc_stats.plc_frames);
        EXPECT_EQ(4u, g_plc_stats.total_frames);
        give_all_back();
        EXPECT_EQ(before, ke_mem_used(KE_MEM_KE_MSG));
    });
}

TEST_F(DataPathTest, WithoutABufferTheSduGoesToTheDiscardArea)
{
    run([] {
        // A stream whose SDUs are longer than the discard area.
        const bap_cfg_t big = cfg_of(300);
        start(0x61, &big);
        // Exhaust the buffer heap.
        std::vector<void*> hog;
        // Allocates until the heap refuses 64 bytes, which leaves no block large enough for a
        // 300-byte SDU. This has to come after start(), which needs heap memory for the stream.
        while (void* p = ke_malloc_user(64, KE_MEM_KE_MSG)) {
            hog.push_back(p);
        }
        data_path_t* const p_dp = g_attached.at(0x61).p_dp;
        uint32_t ref = 0;
        uint16_t room = 0;
        // The callbacks are called directly instead of through receive(), because the test needs
        // to see the room that is offered.
        uint8_t* const p = p_dp->p_cb->cb_sdu_get(p_dp, &ref, &room);
        // No more room is promised than the discard area has.
        EXPECT_EQ(DATA_PATH_PROV_CONTROL_OUT_TRASH_SIZE, room);
        std::fill(p, p + room, 0xEE);
        // Handing back the discard pointer must neither deliver an SDU nor touch the statistics,
        // even with a valid status and a full length.
        p_dp->p_cb->cb_sdu_done(p_dp, room, 0, p, 0);
        EXPECT_TRUE(g_delivered.empty());
        EXPECT_EQ(0u, g_plc_stats.total_frames);
        // The number is the SDU size configured for the stream, not the smaller room that was
        // offered.
        EXPECT_EQ("No buffer available - 300", provider_lines().back());
        for (void* h : hog) {
            ke_free(h);
        }
        // Buffers again: the next SDU is received as usual.
        receive(0x61, std::vector<uint8_t>(250, 1));
        ASSERT_EQ(1u, g_delivered.size());
        EXPECT_EQ(250, g_delivered[0].length);
        give_all_back();
    });
}

TEST_F(DataPathTest, ANinthStreamFindsNoSlot)
{
    run([] {
        const uint32_t before = ke_mem_used(KE_MEM_KE_MSG);
        for (uint16_t h = 1; h <= 8; h++) {
            start(h);
        }
        // The level with eight streams running; the refused ninth start must leave it unchanged,
        // so nothing allocated for it may remain.
        const uint32_t eight = ke_mem_used(KE_MEM_KE_MSG);
        start(9);
        EXPECT_EQ("No free data path slot", provider_lines().back());
        EXPECT_EQ(0u, g_attached.count(9));
        EXPECT_EQ(eight, ke_mem_used(KE_MEM_KE_MSG));
        stop_all();
        EXPECT_TRUE(g_attached.empty());
        EXPECT_EQ(before, ke_mem_used(KE_MEM_KE_MSG));
    });
}

TEST_F(DataPathTest, AStreamTheStackRefusesStartsNothing)
{
    run([] {
        const uint32_t before = ke_mem_used(KE_MEM_KE_MSG);
        // Any nonzero value makes the double refuse the attach, and it stays in force until it is
        // set back to 0 below.
        g_attach_status = 0x41;
        start(0x60);
        g_attach_status = 0;
        EXPECT_TRUE(g_conn_states.empty());
        EXPECT_FALSE(data_path_app_is_starting());
        // Even the "Start for connection handle" text is absent, so the start is reported only
        // once the attach has succeeded.
        EXPECT_TRUE(provider_lines().empty());
        EXPECT_EQ(before, ke_mem_used(KE_MEM_KE_MSG));
        // The slot went back: the stream can start later.
        start(0x60);
        EXPECT_EQ(1u, g_attached.count(0x60));
    });
}

TEST_F(DataPathTest, StopsForUnknownHandlesOnlyPrint)
{
    run([] {
        start(0x60);
        stop(0x70);
        // The request is printed before anything is known about the handle; the checks below show
        // that it changes nothing else.
        EXPECT_TRUE(printed("data_path_prov_control_out_control, stop for connection handle 0x0070\n"));
        EXPECT_EQ(1u, g_attached.count(0x60));
        EXPECT_EQ(std::vector<std::string>{"96 on"}, g_conn_states);
        // The sending side's requests are not this provider's.
        const data_path_control_in_start_t in = {0x60};
        data_path_prov_control_out_intf.control(305, DATA_PATH_CONTROL_IN_START, &in);
        data_path_prov_control_out_intf.control(305, DATA_PATH_CONTROL_IN_SEND_AUDIO, nullptr);
        EXPECT_EQ(1u, g_attached.count(0x60));
    });
}

TEST_F(DataPathTest, ARepeatedStartKeepsOneObject)
{
    run([] {
        start(0x60);
        const uint32_t one = ke_mem_used(KE_MEM_KE_MSG);
        const bap_cfg_t c = cfg_of(120);
        start(0x60, &c);
        EXPECT_EQ(one, ke_mem_used(KE_MEM_KE_MSG));
        // The second start attaches again with the new size, 120 in place of 100, while the heap
        // level shows that no second object was made.
        EXPECT_EQ(120, g_attached.at(0x60).max_sdu);
        stop(0x60);
        EXPECT_TRUE(g_attached.empty());
        stop(0x60);
        // The second stop finds no stream, so the callback line stays at one.
        EXPECT_EQ(1u, count_printed("data_path_app_stop_callback, conhdl:0x60\n"));
    });
}

TEST_F(DataPathTest, TheStackDestroyingTheStreamFreesItsSlot)
{
    run([] {
        const uint32_t before = ke_mem_used(KE_MEM_KE_MSG);
        start(0x60);
        // Fetched before the erase below, which removes the only entry the test could find it
        // through. Once cb_destroy has run the object is freed and must not be used.
        data_path_t* const p_dp = g_attached.at(0x60).p_dp;
        g_attached.erase(0x60);  // the stack detaches before destroying
        p_dp->p_cb->cb_destroy(p_dp, 0x13);
        EXPECT_EQ((std::vector<std::string>{"96 on", "96 off"}), g_conn_states);
        EXPECT_EQ(before, ke_mem_used(KE_MEM_KE_MSG));
        // The destroyed stream must be unknown by now; a second "96 off" would make three states.
        stop_all();
        EXPECT_EQ(2u, g_conn_states.size());
        // The stack's own start: the stream's SDU size.
        start(0x61);
        data_path_t* const p2 = g_attached.at(0x61).p_dp;
        // The double writes max_sdu only when an attach is made, so seeing 155 instead of 100
        // means cb_start attached the object again.
        EXPECT_EQ(0, p2->p_cb->cb_start(p2, 10000, 20000, 155));
        EXPECT_EQ(155, g_attached.at(0x61).max_sdu);
    });
}

TEST_F(DataPathTest, StreamingFlagsFollowTheFirstStartAndTheLastStop)
{
    run([] {
        start(0x60);
        EXPECT_TRUE(data_path_app_is_starting());
        // Cleared by hand, otherwise the flag left by the first stream would hide whether the
        // second start raises it.
        data_path_app_starting_state_set(false);
        start(0x61);
        EXPECT_FALSE(data_path_app_is_starting());
        stop(0x60);
        // Stream 0x61 is still running, so this stop is not the last one.
        EXPECT_FALSE(data_path_app_is_stopping());
        stop(0x61);
        EXPECT_TRUE(data_path_app_is_stopping());
        data_path_app_stopping_state_set(false);
        // Streaming again raises the start flag again.
        start(0x62);
        EXPECT_TRUE(data_path_app_is_starting());
    });
}

TEST_F(DataPathTest, ResetStopsEveryStreamingEntryAndClearsAll)
{
    run([] {
        // The app callbacks are called directly, without the provider, so no stream is attached
        // and only the app's own entries are tested.
        data_path_app_start_callback(0x60);
        data_path_app_start_callback(0x61);
        data_path_app_start_callback(0x62);
        // Already stopped before the reset, so the reset must not stop it a second time.
        data_path_app_stop_callback(0x62);
        // Drops the lines of the starts and of the stop above, so the counts below cover the reset
        // alone.
        g_prints.clear();
        g_conn_states.clear();
        data_path_app_reset();
        EXPECT_EQ(1u, count_printed("data_path_app_stop_callback, conhdl:0x60\n"));
        EXPECT_EQ(1u, count_printed("data_path_app_stop_callback, conhdl:0x61\n"));
        EXPECT_EQ(0u, count_printed("data_path_app_stop_callback, conhdl:0x62\n"));
        EXPECT_EQ((std::vector<std::string>{"96 off", "97 off"}), g_conn_states);
        // Even the stop flag those stops raised is gone.
        EXPECT_FALSE(data_path_app_is_starting());
        EXPECT_FALSE(data_path_app_is_stopping());
        EXPECT_EQ(0u, g_plc_stats.total_frames);
        // Nothing is left: a start is the first again.
        data_path_app_start_callback(0x63);
        EXPECT_TRUE(data_path_app_is_starting());
    });
}

// A radio recovery resets the data path while streams are attached: their
// objects are detached and freed, not left in the kit's message heap.
TEST_F(DataPathTest, ResetDetachesAndFreesTheAttachedStreams)
{
    run([] {
        const uint32_t before = ke_mem_used(KE_MEM_KE_MSG);
        start(0x60);
        start(0x61);
        ASSERT_GT(ke_mem_used(KE_MEM_KE_MSG), before);
        data_path_app_reset();
        EXPECT_TRUE(g_attached.empty());
        EXPECT_EQ(before, ke_mem_used(KE_MEM_KE_MSG));
        EXPECT_FALSE(data_path_app_is_stopping());
        EXPECT_EQ((std::vector<std::string>{"96 on", "97 on", "96 off", "97 off"}), g_conn_states);
    });
}

TEST_F(DataPathTest, TheStatisticsCountAndPrint)
{
    run([] {
        plc_stats_init();
        // Status 0 is a good frame, 1 an invalid and 2 a lost one. The run 1, 1, 2 gives the
        // maximum of 3 in a row, the next 0 ends it, and the last 1 leaves a current run of 1.
        for (uint8_t s : {0, 1, 1, 2, 0, 1}) {
            plc_stats_update(s, 40);
        }
        EXPECT_EQ(6u, g_plc_stats.total_frames);
        EXPECT_EQ(4u, g_plc_stats.plc_frames);
        EXPECT_EQ(3u, g_plc_stats.invalid_packets);
        EXPECT_EQ(1u, g_plc_stats.lost_packets);
        EXPECT_EQ(1u, g_plc_stats.consecutive_plc);
        EXPECT_EQ(3u, g_plc_stats.max_consecutive_plc);
        g_prints.clear();
        plc_stats_print();
        // Each line is a print call of its own. The percentage is 4 PLC frames out of 6, or 66.67.
        EXPECT_EQ((std::vector<std::string>{"\n=== PLC Statistics ===\n", "Total Frames: 6\n", "PLC Frames: 4\n",
                                            "Invalid Packets: 3\n", "Lost Packets: 1\n",
                                            "Current Consecutive PLC: 1\n", "Max Consecutive PLC: 3\n",
                                            "PLC Percentage: 66.67%\n", "=====================\n\n"}),
                  g_prints);
        plc_stats_reset();
        g_prints.clear();
        plc_stats_print();
        // Index 7 is the percentage line. With no frames counted there is nothing to divide by,
        // and a fixed 0.0% is printed.
        EXPECT_EQ("PLC Percentage: 0.0%\n", g_prints[7]);
    });
}

TEST_F(DataPathTest, TheReportComesEveryThousandSdus)
{
    run([] {
        start(0x60);
        g_prints.clear();
        for (int i = 0; i < 999; i++) {
            receive(0x60, {1, 2, 3});
            // Given back after each SDU, so that a thousand buffers never pile up on the heap.
            give_all_back();
        }
        EXPECT_EQ(0u, count_printed("Total Frames: 999\n"));
        receive(0x60, {1, 2, 3});
        give_all_back();
        EXPECT_EQ(1u, count_printed("Total Frames: 1000\n"));
        for (int i = 0; i < 1000; i++) {
            receive(0x60, {1, 2, 3});
            give_all_back();
        }
        // The total runs on past the first report instead of starting over, so the second report
        // shows 2000.
        EXPECT_EQ(1u, count_printed("Total Frames: 2000\n"));
    });
}

}  // namespace
