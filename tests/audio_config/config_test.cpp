// The configuration store on the sim board: loading from MRAM or the
// defaults, the record checks done before anything of it is read, updates with
// the check and notify hooks, reset, and saving through the boot ROM's
// program routine followed by a simulated reboot.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "audio_config/config_fixture.h"
#include "aust_port.h"
#include "message_manager.h"
#include "nvm_manager.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::Bytes;
using zv_test::live_image;

constexpr uint32_t kRecord = zv_test::kConfigRecord;
constexpr uint32_t kImage = 4336;

// The endpoint the store registered, seen through the message manager's
// registration, which the test wraps.
config_ep_t* g_ep;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
float lef(const uint8_t* p) { return std::bit_cast<float>(le32(p)); }

// A stored record: header {type, len} then the image, as the tool would have
// left it in MRAM.
Bytes record(uint16_t type, uint16_t len, const Bytes& image) {
  Bytes r{static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(len),
          static_cast<uint8_t>(len >> 8)};
  r.insert(r.end(), image.begin(), image.end());
  while (r.size() % 16) r.push_back(0);
  return r;
}

std::vector<std::pair<uint32_t, uintptr_t>> g_notified;
std::vector<uint32_t> g_checked;
int32_t g_check_result;

class ConfigTest : public zv_test::ConfigBoardTest {
 protected:
  void SetUp() override {
    ConfigBoardTest::SetUp();
    g_notified.clear();
    g_checked.clear();
    g_check_result = 0;
  }

  void put_record(const Bytes& r) { ASSERT_TRUE(board.mram().program(kRecord, r.data(), r.size())); }
  Bytes mram(uint32_t n) { return Bytes(board.mram().at(kRecord), board.mram().at(kRecord) + n); }

  // The audio set-up's two calls, logging on.
  static void start() {
    zv_util_stdio_printf_init(zv_hal_itm_print);
    aust_set_log_lvl_mask(127);
    audio_nvm_set_config_address(kRecord);
    ASSERT_TRUE(audio_config_init());
  }
};

TEST_F(ConfigTest, ErasedMramGivesTheDefaultsAndWritesNothing) {
  run_kernel([] {
    start();
    EXPECT_EQ(live_image(), zv_test::default_image());
  });
  EXPECT_EQ(rom.calls(), 0u);
  EXPECT_EQ(board.mram().programmed_words(), 0u);
  EXPECT_EQ(board.itm().lines(),
            std::vector<std::string>({"cfg_mgmt: load config, size 0", "cfg_mgmt: reset all subblocks"}));
}

// Spot checks against the tables, at raw offsets: floats at odd offsets,
// 64-bit masks, signed fields, the last record.
TEST_F(ConfigTest, TheDefaultImageHoldsTheTabledValuesAtTheirByteOffsets) {
  const Bytes d = zv_test::default_image();
  const uint8_t* sb = d.data() + 12;
  auto rec = [&](int k) { return sb + 20 * k; };
  EXPECT_EQ(le32(d.data()), 0x5B3A2D29u);
  EXPECT_EQ(le32(d.data() + 4), 0x14052001u);
  EXPECT_EQ(le16(d.data() + 8), 216);
  EXPECT_EQ(le16(d.data() + 10), 20);
  EXPECT_EQ(le32(d.data() + 4332), 0x282D3A5Du);
  EXPECT_EQ(Bytes(rec(0), rec(0) + 10), (Bytes{1, 0, 0x80, 1, 0, 0, 0, 0, 1, 0}));  // AEC 1, 384, 0, 0, 1
  EXPECT_EQ(static_cast<int16_t>(le16(rec(3) + 6)), -10);                           // WNR tns_level
  EXPECT_EQ(lef(rec(4) + 4), 0.02f);                                                // FBF distance
  EXPECT_EQ(le16(rec(4) + 8), 30);
  EXPECT_EQ(static_cast<int16_t>(le16(rec(6) + 8)), -60);  // DRC DL noise gate
  EXPECT_EQ(le16(rec(7) + 6), 15000);                      // AGC UL target level
  EXPECT_EQ(Bytes(rec(8), rec(9)), Bytes(20, 0));          // AGC DL
  EXPECT_EQ(lef(rec(9) + 2), 3.0f);                        // gain, at offset 2
  EXPECT_EQ(le32(rec(10)), 0xFFFFu);
  EXPECT_EQ(le16(rec(10) + 4), 16);
  EXPECT_EQ(le16(rec(11)), 60);
  EXPECT_EQ(lef(rec(11) + 6), 0.7f);
  EXPECT_EQ(le16(rec(26)), 7800);
  EXPECT_EQ(lef(rec(26) + 2), 2.0f);
  EXPECT_EQ(lef(rec(26) + 6), 2.5f);
  EXPECT_EQ(le16(rec(28)), 4000);  // PEQ DL band 0: 4000 Hz, 8.5 dB, q 3, type 2
  EXPECT_EQ(lef(rec(28) + 2), 8.5f);
  EXPECT_EQ(lef(rec(28) + 6), 3.0f);
  EXPECT_EQ(le16(rec(28) + 10), 2);
  EXPECT_EQ(lef(rec(43) + 6), 15.0f);
  EXPECT_EQ(le32(rec(44)), 0x1FFFFu);
  EXPECT_EQ(le32(rec(44) + 4), 0u);
  EXPECT_EQ(le16(rec(44) + 8), 17);
  EXPECT_EQ(static_cast<int16_t>(le16(rec(44) + 10)), -140);
  EXPECT_EQ(lef(rec(44) + 12), 1.0f);
  // MBDRC band 16: param (8000 Hz, mpo 90, 20, 200), knee (90,-33, 65,-25, 50,-25, 0,-45).
  EXPECT_EQ(Bytes(rec(77), rec(77) + 8), (Bytes{0x40, 0x1F, 90, 0, 20, 0, 200, 0}));
  EXPECT_EQ(Bytes(rec(78), rec(78) + 16),
            (Bytes{90, 0, 0xDF, 0xFF, 65, 0, 0xE7, 0xFF, 50, 0, 0xE7, 0xFF, 0, 0, 0xD3, 0xFF}));
  EXPECT_EQ(rec(79)[9], 17);  // WDRC band_num at +9
  EXPECT_EQ(static_cast<int16_t>(le16(rec(79) + 10)), -130);
  EXPECT_EQ(le16(rec(79) + 18), 1);
  // WDRC band 3: mpo 120, knee (90,9, 75,13, 65,27, 45,27).
  EXPECT_EQ(le16(rec(86)), 1500);
  EXPECT_EQ(le16(rec(86) + 2), 120);
  EXPECT_EQ(Bytes(rec(87), rec(87) + 16), (Bytes{90, 0, 9, 0, 75, 0, 13, 0, 65, 0, 27, 0, 45, 0, 27, 0}));
  EXPECT_EQ(Bytes(rec(114), rec(210)), Bytes(96 * 20, 0));  // WDRC bands 17 to 64
  EXPECT_EQ(le16(rec(210)), 1);
  EXPECT_EQ(Bytes(rec(211), rec(211) + 3), (Bytes{22, 0, 3}));
  EXPECT_EQ(Bytes(rec(212), rec(212) + 5), (Bytes{0, 15, 0, 0, 16}));
  EXPECT_EQ(rec(213)[0], 16);
  EXPECT_EQ(Bytes(rec(215), rec(215) + 10), (Bytes{1, 0, 0x80, 2, 0xA0, 0, 1, 0, 1, 0}));  // 640, 160
}

TEST_F(ConfigTest, AStoredImageIsTakenOnlyWithTypeZeroTheImageSizeAndTheLayoutVersion) {
  Bytes damaged = zv_test::default_image();
  damaged[0] ^= 0xFF;            // head
  damaged[8] = 7;                // num
  damaged[10] = 3;               // size
  damaged[4332] ^= 0xFF;         // tail
  damaged[12 + 20 * 9 + 2] = 0x5A;  // a gain that is not the default
  Bytes other_bcd = damaged;
  other_bcd[4] ^= 1;
  struct Case {
    const char* what;
    Bytes stored;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"only bcd intact", record(0, kImage, damaged), true},
      {"another bcd", record(0, kImage, other_bcd), false},
      {"len 4000", record(0, 4000, Bytes(damaged.begin(), damaged.begin() + 4000)), false},
      {"len 4337", record(0, 4337, damaged), false},
      {"type 1", record(1, kImage, damaged), false},
      {"len 0", record(0, 0, {}), false},
  };
  // One start per case, all in one run (the scheduler starts once per test).
  run_kernel([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      board.mram().fill(0xFF);
      put_record(c.stored);
      const uint64_t programmed = board.mram().programmed_words();
      start();
      EXPECT_EQ(live_image(), c.taken ? damaged : zv_test::default_image());
      // The record stays as it was: only a save writes.
      EXPECT_EQ(mram(c.stored.size()), c.stored);
      EXPECT_EQ(board.mram().programmed_words(), programmed);
    }
  });
  EXPECT_EQ(rom.calls(), 0u);
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(ConfigTest, UpdatesWriteInPlaceNotifyOnceAndRefuseWritesPastTheLastRecord) {
  run_kernel([] {
    start();
    config_notify_cb_t notify{[](uint32_t id, void* priv) { g_notified.emplace_back(id, (uintptr_t)priv); },
                              (void*)0x1234};
    ASSERT_TRUE(audio_config_register_notify_cb(&notify));
    ASSERT_FALSE(audio_config_register_notify_cb(nullptr));
    const config_ep_t* ep = g_ep;
    ASSERT_NE(ep, nullptr);

    // The equaliser's control record and its 16 bands in one write.
    Bytes peq(340);
    for (size_t i = 0; i < peq.size(); i++) peq[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(ep->update_sb(SB_ID_PEQ_UL, peq.data(), 340), 0);
    Bytes after = live_image();
    EXPECT_EQ(Bytes(after.begin() + 12 + 200, after.begin() + 12 + 540), peq);
    EXPECT_EQ(g_notified, (std::vector<std::pair<uint32_t, uintptr_t>>{{10u, 0x1234u}}));

    // Refused: nothing changes, nobody is told.
    const uint8_t data[40] = {1};
    EXPECT_EQ(ep->update_sb(216, data, 20), -1);
    EXPECT_EQ(ep->update_sb(215, data, 21), -1);   // one byte past the image's records
    EXPECT_EQ(ep->update_sb(214, data, 40), 0);    // exactly the last two
    EXPECT_EQ(ep->update_sb(0, nullptr, 20), -1);
    EXPECT_EQ(ep->update_sb(0, data, 0), -1);
    EXPECT_EQ(ep->update_sb(0xFFFFFFFFu, data, 20), -1);
    EXPECT_EQ(g_notified.size(), 2u);

    const uint8_t* rec = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(audio_config_read_sb(216, &rec, &size));
    EXPECT_FALSE(audio_config_read_sb(0, nullptr, &size));
    EXPECT_EQ(ep->read_sb(214, &rec, &size), 1);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(rec[0], 1);   // data[0]
    EXPECT_EQ(rec[20], 0);  // data[20], in record 215

    // Reset restores the defaults without telling the hook.
    ep->reset_config();
    EXPECT_EQ(live_image(), zv_test::default_image());
    EXPECT_EQ(g_notified.size(), 2u);
  });
}

TEST_F(ConfigTest, ARefusingCheckHookLeavesTheImageUnchangedAndItsCodeIsTheResult) {
  run_kernel([] {
    start();
    param_check_cb_t check{[](uint32_t id, const uint8_t*, uint32_t size, void*) {
                             g_checked.push_back(id * 1000 + size);
                             return g_check_result;
                           },
                           nullptr};
    ASSERT_TRUE(audio_config_register_param_check_cb(&check));
    config_notify_cb_t notify{[](uint32_t id, void*) { g_notified.emplace_back(id, 0); }, nullptr};
    ASSERT_TRUE(audio_config_register_notify_cb(&notify));
    const uint8_t gain[20] = {1, 0, 0, 0, 0x80, 0x40};
    g_check_result = 5;
    EXPECT_EQ(g_ep->update_sb(SB_ID_GAIN, gain, 20), 5);
    EXPECT_EQ(live_image(), zv_test::default_image());
    EXPECT_TRUE(g_notified.empty());
    g_check_result = 0;
    EXPECT_EQ(g_ep->update_sb(SB_ID_GAIN, gain, 20), 0);
    EXPECT_EQ(g_checked, (std::vector<uint32_t>{9020, 9020}));
    EXPECT_EQ(g_notified.size(), 1u);
    // A NULL check removes the hook.
    param_check_cb_t none{nullptr, nullptr};
    ASSERT_TRUE(audio_config_register_param_check_cb(&none));
    g_check_result = 5;
    EXPECT_EQ(g_ep->update_sb(SB_ID_GAIN, gain, 20), 0);
    EXPECT_EQ(g_checked.size(), 2u);
  });
  EXPECT_TRUE(board.itm().contains("cfg_mgmt: check subblock 9 param failed, error: 5"));
}

#endif  // the hooks

TEST_F(ConfigTest, ASaveWritesTheWholePaddedRecordAndTheNextStartLoadsIt) {
  run_kernel([&] {
    start();
    const uint8_t agc_dl[20] = {1, 0, 5, 0, 6, 0, 7, 0};
    ASSERT_EQ(g_ep->update_sb(SB_ID_AGC_DL, agc_dl, 20), 0);
    const Bytes changed = live_image();
    EXPECT_EQ(g_ep->save_config(), 0);
    EXPECT_EQ(rom.calls(), 1u);
    EXPECT_EQ(rom.last_word_offset(), (kRecord - 0x400000u) / 4u);
    EXPECT_EQ(rom.last_word_count(), 4352u / 4u);
    Bytes expected{0, 0, 0xF0, 0x10};  // {0, 4336}
    expected.insert(expected.end(), changed.begin(), changed.end());
    expected.resize(4352, 0);
    EXPECT_EQ(mram(4352), expected);
    EXPECT_EQ(board.mram().word(kRecord + 4352), 0xFFFFFFFFu);

    // A simulated reboot: the store starts again from nothing, reads the
    // record and holds the saved image.
    g_ep->reset_config();
    start();
    EXPECT_EQ(live_image(), changed);
  });
  for (const std::string& line : board.itm().lines()) {
    // The program operation's guard value never reaches the log.
    EXPECT_EQ(line.find("6c3a0f95"), std::string::npos) << line;
    EXPECT_EQ(line.find("6C3A0F95"), std::string::npos) << line;
    EXPECT_EQ(line.find(std::to_string(0x6C3A0F95u)), std::string::npos) << line;
  }
  EXPECT_TRUE(board.itm().contains("cfg_mgmt: save all subblocks"));
  EXPECT_TRUE(board.itm().contains("cfg_mgmt: load config, size 4336"));
}

TEST_F(ConfigTest, AFailedMramWriteIsReportedByTheSave) {
  rom.set_failure(5);
  run_kernel([] {
    start();
    EXPECT_EQ(g_ep->save_config(), -1);
  });
  EXPECT_EQ(board.mram().programmed_words(), 0u);
  EXPECT_TRUE(board.itm().contains("nvm_mgmt: marm write failed " + std::to_string(0x08000105)));
}

TEST_F(ConfigTest, TheRecordFunctionsReadTheHeaderAndRefuseARecordLargerThanTheSaveBuffer) {
  put_record(record(0, 300, Bytes(300, 0xAB)));
  run_kernel([] {
    audio_nvm_set_config_address(kRecord);
    EXPECT_EQ(audio_nvm_get_config_size(), 300u);
    uint8_t buf[400] = {};
    EXPECT_EQ(audio_nvm_load_config(buf, 100), 100u);  // min(len, size)
    EXPECT_EQ(buf[99], 0xAB);
    EXPECT_EQ(buf[100], 0);
    EXPECT_EQ(audio_nvm_load_config(buf, 400), 300u);
    static uint8_t big[4349];
    EXPECT_EQ(audio_nvm_save_config(big, sizeof big), 0u);
    audio_nvm_set_config_address(kRecord + 0x1000);
    EXPECT_EQ(audio_nvm_get_config_size(), 0u);  // erased: type 0xFFFF
    EXPECT_EQ(audio_nvm_load_config(buf, 400), 0u);
  });
  EXPECT_EQ(rom.calls(), 0u);
}

}  // namespace

// The store registers its endpoint with the message manager at load; this
// test stands in for the manager and keeps it, to drive the endpoint as the
// manager would.
extern "C" bool audio_message_register_config_ep(config_ep_t* ep) {
  g_ep = ep;
  return true;
}
