// The volume over the real message manager and configuration store, in each
// image: every index set and read back through the gain record, the record's
// bytes, the volume a start handler restores from a record loaded out of
// MRAM, and (where the store has hooks) the one notify a volume change gives.
#include <string>
#include <vector>

#include "audio_config/config_fixture.h"
#include "audio_volume.h"
#include "aust_port.h"
#include "message_manager.h"
#include "nvm_manager.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::Bytes;
using zv_test::gain_record;
using zv_test::live_record;

class VolumeStoreTest : public zv_test::ConfigBoardTest {
 protected:
  // The audio set-up's part: logging, the manager and the store.
  static void start() {
    zv_util_stdio_printf_init(zv_hal_itm_print);
    aust_set_log_lvl_mask(127);
    ASSERT_TRUE(audio_message_init());
    audio_nvm_set_config_address(zv_test::kConfigRecord);
    ASSERT_TRUE(audio_config_init());
  }
};

TEST_F(VolumeStoreTest, EveryIndexSetReadsBackAndWritesItsGainIntoTheGainRecord) {
  const float db[17] = {-90, -74, -65, -58, -51, -44, -37, -32, -27, -22, -17, -13, -10, -7, -4, -2, 0};
  run_kernel([&] {
    start();
    EXPECT_EQ(audio_get_volume(), 16);  // the defaults hold +3 dB, above every step
    const Bytes before = zv_test::live_image();
    for (unsigned index = 0; index <= 16; index++) {
      SCOPED_TRACE(index);
      audio_set_volume(static_cast<uint8_t>(index));
      EXPECT_EQ(audio_get_volume(), index);
      EXPECT_EQ(live_record(SB_ID_GAIN), gain_record(db[index]));
    }
    audio_set_volume(200);
    EXPECT_EQ(audio_get_volume(), 16);
    EXPECT_EQ(live_record(SB_ID_GAIN), gain_record(0.0f));
    // Only the gain record changed.
    Bytes after = zv_test::live_image();
    for (int i = 0; i < 20; i++) after[12 + 20 * SB_ID_GAIN + i] = before[12 + 20 * SB_ID_GAIN + i];
    EXPECT_EQ(after, before);
  });
  EXPECT_TRUE(board.itm().contains("msg_mgmt: pn_robj:7 pn_length:16"));
  EXPECT_TRUE(board.itm().contains("msg_mgmt: Gain enable=1 gain=-90.0"));
}

TEST_F(VolumeStoreTest, ASavedGainBetweenStepsIsRestoredAsTheStepAboveIt) {
  Bytes image = zv_test::default_image();
  const Bytes rec = gain_record(-80.0f);
  std::copy(rec.begin(), rec.end(), image.begin() + 12 + 20 * SB_ID_GAIN);
  Bytes r{0, 0, 0xF0, 0x10};  // type 0, 4336 bytes
  r.insert(r.end(), image.begin(), image.end());
  r.resize(4352, 0);
  ASSERT_TRUE(board.mram().program(zv_test::kConfigRecord, r.data(), r.size()));
  run_kernel([] {
    start();
    ASSERT_EQ(live_record(SB_ID_GAIN), gain_record(-80.0f));
    audio_set_volume(audio_get_volume());  // what every start handler does
    EXPECT_EQ(live_record(SB_ID_GAIN), gain_record(-74.0f));
  });
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
std::vector<uint32_t> g_notified;

TEST_F(VolumeStoreTest, AVolumeChangeNotifiesTheStoreHookOnceWithTheGainRecord) {
  g_notified.clear();
  run_kernel([] {
    start();
    config_notify_cb_t cb{[](uint32_t id, void*) { g_notified.push_back(id); }, nullptr};
    ASSERT_TRUE(audio_config_register_notify_cb(&cb));
    audio_set_volume(3);
    audio_set_volume(17);
  });
  EXPECT_EQ(g_notified, (std::vector<uint32_t>{SB_ID_GAIN, SB_ID_GAIN}));
}
#endif

}  // namespace
