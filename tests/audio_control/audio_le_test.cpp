// LE audio control: the configuration record's field checks and per-direction
// delete, and the start and stop requests on the sim board: a start creating,
// building and playing the LE Audio device with the stored volume applied, a
// start beside a running device playing it again, a stop removing it (and
// doing nothing without one), failed starts leaving no device, a stop
// pending beside a start running first, and start/stop cycles leaving
// nothing behind.
#include <cstring>
#include <string>
#include <vector>

#include "acore_event.h"
#include "audio_config/config_fixture.h"
#include "audio_le.h"
#include "element_fixture.h"
#include "le_audio_device.h"
#include "le_audio_fixture.h"

// Found by the assertions' argument lookup: the record is a global C type.
static bool operator==(const audio_config_t& a, const audio_config_t& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

using le_test::LeAudioTest;
using le_test::Lc3Peer;
using le_test::Packets;
using le_test::le_config;

TEST(AudioLeConfigTest, FieldsOutOfRangeKeepTheirValueAndDeleteGoesByDirection) {
  EXPECT_EQ(audio_le_config_set(nullptr), -1);
  audio_config_t* live = audio_le_config_get();
  EXPECT_EQ(*live, audio_config_t{});

  const audio_config_t full = le_config(100, APP_LE_AUDIO_BPS_24, 48000, STEREO, 80000, 3);
  EXPECT_EQ(audio_le_config_set(&full), 0);
  EXPECT_EQ(*live, full);
  // bps 20, mode 4, dir 4 and 22050 Hz are refused; frame_dms and bit_rate
  // are copied even when 0.
  const audio_config_t bad = le_config(0, 20, 22050, 4, 0, 4);
  EXPECT_EQ(audio_le_config_set(&bad), 0);
  EXPECT_EQ(*live, le_config(0, APP_LE_AUDIO_BPS_24, 48000, STEREO, 0, 3));

  const struct {
    audio_config_t in;
    audio_config_t stored;
  } cases[] = {
      {le_config(75, 16, 16000, MONO, 32000, 7), le_config(75, 16, 16000, MONO, 32000, 3)},
      {le_config(100, 32, 44100, JOINT_STEREO, 0, 2), le_config(100, 32, 44100, JOINT_STEREO, 0, 2)},
      {le_config(50, 24, 8000, DUAL_CHANNEL, 24000, 1), le_config(50, 24, 8000, DUAL_CHANNEL, 24000, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audio_le_config_set(&c.in), 0);
    EXPECT_EQ(*live, c.stored);
  }
  EXPECT_EQ(audio_le_config_get(), live);  // the record itself

  const audio_config_t both = le_config(100, 16, 48000, STEREO, 96000, 3);
  ASSERT_EQ(audio_le_config_set(&both), 0);
  audio_le_config_delete(APP_LE_AUDIO_DOWNLINK_BIT);
  EXPECT_EQ(*live, le_config(100, 16, 48000, STEREO, 96000, 2));
  audio_le_config_delete(APP_LE_AUDIO_DOWNLINK_BIT);  // not set: nothing changes
  EXPECT_EQ(*live, le_config(100, 16, 48000, STEREO, 96000, 2));
  audio_le_config_delete(APP_LE_AUDIO_UPLINK_BIT);
  EXPECT_EQ(*live, audio_config_t{});
}

class AudioLeTest : public LeAudioTest {
 protected:
  // The live gain record's gain, in dB.
  static float stored_gain() {
    const zv_test::Bytes rec = zv_test::live_record(SB_ID_GAIN);
    float g;
    std::memcpy(&g, rec.data() + 2, sizeof g);
    return g;
  }
  // Writes a gain into the live record as a damaged or hand-edited store
  // would hold it.
  static void poke_gain(float db) {
    const uint8_t* rec = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(audio_config_read_sb(SB_ID_GAIN, &rec, &size));
    std::memcpy(const_cast<uint8_t*>(rec) + 2, &db, sizeof db);
  }
  static void request(int (*fn)()) {
    EXPECT_EQ(fn(), 0);
    zv_test::deliver();
  }
  static void configure(const audio_config_t& c) { ASSERT_EQ(audio_le_config_set(&c), 0); }
};

const audio_config_t kMono48k = le_config(100, 16, 48000, MONO, 96000, APP_LE_AUDIO_DOWNLINK_BIT);

TEST_F(AudioLeTest, AStartPlaysTheDeviceWithTheStoredVolumeAndAStopRemovesIt) {
  run_le([&] {
    app_le_iso_conn_state_callback(kHandle, true);
    configure(kMono48k);
    poke_gain(-80.0f);
    request(audio_le_audio_play);
    EXPECT_TRUE(logged("audio le normal play\r\n"));
    EXPECT_TRUE(logged("LE audio pipeline create\r\n"));
    EXPECT_EQ(count_logged("LE audio start\r\n"), 1u);
    EXPECT_EQ(stored_gain(), -74.0f);  // the step at or above the stored gain

    Lc3Peer peer(48000, 10000, 96000);
    stream(peer, kHandle, 10000, 40);
    EXPECT_TRUE(timer_running());

    // A start beside the running device plays it again and re-applies the
    // volume; the graph is not built again.
    poke_gain(-60.0f);
    request(audio_le_audio_play);
    EXPECT_TRUE(logged("audio le_audio device already prepared\r\n"));
    EXPECT_EQ(count_logged("LE audio start\r\n"), 2u);
    EXPECT_EQ(count_logged("LE audio pipeline create\r\n"), 1u);
    EXPECT_EQ(stored_gain(), -58.0f);
    stream(peer, kHandle, 10000, 20);

    request(audio_le_audio_stop);
    EXPECT_TRUE(logged("LE audio pipeline destroy\r\n"));
    EXPECT_FALSE(timer_running());
    EXPECT_FALSE(logged("LE audio stop\r\n"));  // deinit steps to IDLE itself
    EXPECT_EQ(Packets::returned(), Packets::made());
    EXPECT_GE(snr_db(48000, 3 * 480, 20 * 480), 30.0);

    // Without a device a stop only clears its event.
    board.itm().clear();
    request(audio_le_audio_stop);
    EXPECT_TRUE(log_text().empty()) << log_text();
  });
}

TEST_F(AudioLeTest, AFailedStartLeavesNoDeviceAndTheNextStartBuildsAnew) {
  run_le([&] {
    // The uplink cannot be built in this image: init fails with 2.
    configure(le_config(100, 16, 48000, MONO, 96000, APP_LE_AUDIO_DIR_MASK));
    const zv_test::HeapCounts before = zv_test::heap_counts();
    request(audio_le_audio_play);
    EXPECT_TRUE(logged("audio le_audio prepare fail 2\r\n"));
    EXPECT_FALSE(logged("LE audio start\r\n"));
    board.itm().clear();
    EXPECT_EQ(zv_test::heap_counts().scheduler_free, before.scheduler_free);

    // 44100 Hz is stored but the decoder refuses it: play fails with 3.
    configure(le_config(100, 16, 44100, MONO, 96000, APP_LE_AUDIO_DOWNLINK_BIT));
    audio_le_config_delete(APP_LE_AUDIO_UPLINK_BIT);
    request(audio_le_audio_play);
    EXPECT_TRUE(logged("LE audio start fail\r\n"));
    EXPECT_TRUE(logged("audio le_audio play fail 3\r\n"));
    EXPECT_TRUE(logged("LE audio pipeline destroy\r\n"));
    board.itm().clear();
    EXPECT_EQ(zv_test::heap_counts().scheduler_free, before.scheduler_free);

    // With a configuration that works the next start builds from scratch.
    configure(kMono48k);
    request(audio_le_audio_play);
    EXPECT_TRUE(logged("LE audio pipeline create\r\n"));
    EXPECT_TRUE(logged("LE audio start\r\n"));
    EXPECT_FALSE(logged("already prepared"));
    request(audio_le_audio_stop);
    EXPECT_TRUE(logged("LE audio pipeline destroy\r\n"));
  });
}

TEST_F(AudioLeTest, AStopPendingBesideAStartRunsFirst) {
  run_le([&] {
    configure(kMono48k);
    request(audio_le_audio_play);
    board.itm().clear();
    // A stop, then a start, before the audio task runs: the old device goes
    // and a new one plays.
    vTaskSuspendAll();
    EXPECT_EQ(audio_le_audio_stop(), 0);
    EXPECT_EQ(audio_le_audio_play(), 0);
    (void)xTaskResumeAll();
    zv_test::deliver();
    const size_t destroy = log_text().find("LE audio pipeline destroy\r\n");
    const size_t create = log_text().find("LE audio pipeline create\r\n");
    ASSERT_NE(destroy, std::string::npos);
    ASSERT_NE(create, std::string::npos);
    EXPECT_LT(destroy, create);  // the old device went, a new one was made
    EXPECT_FALSE(logged("already prepared"));
    EXPECT_TRUE(logged("LE audio start\r\n"));
    request(audio_le_audio_stop);
  });
}

// A start, then a stop, before the audio task runs (a stream that starts and
// stops within one radio task pass): the stop is the last word, so nothing
// plays afterwards, whether a device existed or not.
TEST_F(AudioLeTest, AStopAfterAnUnhandledStartLeavesNoDevice) {
  run_le([&] {
    configure(kMono48k);
    vTaskSuspendAll();
    EXPECT_EQ(audio_le_audio_play(), 0);
    EXPECT_EQ(audio_le_audio_stop(), 0);
    (void)xTaskResumeAll();
    zv_test::deliver();
    EXPECT_FALSE(logged("LE audio pipeline create\r\n"));
    EXPECT_FALSE(audio_le_audio_stop_pending());
    EXPECT_FALSE(timer_running());

    request(audio_le_audio_play);
    board.itm().clear();
    vTaskSuspendAll();
    EXPECT_EQ(audio_le_audio_play(), 0);
    EXPECT_EQ(audio_le_audio_stop(), 0);
    (void)xTaskResumeAll();
    zv_test::deliver();
    EXPECT_TRUE(logged("LE audio pipeline destroy\r\n"));
    EXPECT_FALSE(logged("LE audio pipeline create\r\n"));
    EXPECT_FALSE(logged("already prepared"));
    EXPECT_FALSE(timer_running());
  });
}

TEST_F(AudioLeTest, StartAndStopCyclesLeaveNothingBehind) {
  run_le([&] {
    app_le_iso_conn_state_callback(kHandle, true);
    configure(kMono48k);
    expect_no_leak([&] {
      Lc3Peer peer(48000, 10000, 96000);
      request(audio_le_audio_play);
      stream(peer, kHandle, 10000, 33);
      request(audio_le_audio_stop);
      EXPECT_FALSE(timer_running());
      EXPECT_EQ(Packets::returned(), Packets::made());
    });
    adev_test::expect_layer_released();
  });
}

}  // namespace
