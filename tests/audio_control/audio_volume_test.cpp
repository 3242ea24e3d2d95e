// The volume against fakes of the two things under it: the message manager's
// audio_message_send, which records the exact request bytes, and the store's
// audio_config_read_sb, which serves a gain record of the test's choosing at
// an odd address (the store's records lie at any alignment).
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "audio_config/config_fixture.h"
#include "audio_msg/acore_msg_builder.h"
#include "audio_volume.h"
#include "aust_port.h"
#include "config_manager.h"
#include "message_manager.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::Bytes;
using zv_test::put16;
using zv_test::putf;

std::vector<Bytes> g_sent;
size_t g_free_at_send;

// One byte in front of the record, so its float (+2) lies at an odd address.
alignas(4) uint8_t g_store[1 + 20];
uint8_t* const g_gain_record = g_store + 1;

void store_gain(float db) {
  const Bytes rec = zv_test::gain_record(db);
  std::memcpy(g_gain_record, rec.data(), rec.size());
}

}  // namespace

extern "C" int audio_message_send(const uint8_t* msg, uint32_t msg_size) {
  g_sent.emplace_back(msg, msg + msg_size);
  g_free_at_send = xPortGetFreeHeapSize();
  return 0;
}

extern "C" bool audio_config_read_sb(uint32_t id, const uint8_t** data, uint32_t* size) {
  EXPECT_EQ(id, static_cast<uint32_t>(SB_ID_GAIN));
  *data = g_gain_record;
  *size = 20;
  return true;
}

namespace {

// The request a tuning tool would send for gain db, built byte by byte.
Bytes request(float db) {
  Bytes b{0, 4, 4, 0};
  put16(b, 22 - 6);
  b.insert(b.end(), {7, 1, 0, 27});
  put16(b, 1);       // count
  put16(b, 0x0098);  // gain parameter block
  put16(b, 10);
  put16(b, 1);  // enable
  putf(b, db);
  return b;
}

class VolumeTest : public zv_test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    board.itm().enable_for_test();
    g_sent.clear();
  }

  static void start() {
    zv_util_stdio_printf_init(zv_hal_itm_print);
    aust_set_log_lvl_mask(127);
  }
};

TEST_F(VolumeTest, EachIndexSendsItsGainAsOneControlRequestToTheGainObject) {
  const float db[17] = {-90, -74, -65, -58, -51, -44, -37, -32, -27, -22, -17, -13, -10, -7, -4, -2, 0};
  run_kernel([&] {
    start();
    const size_t free_before = xPortGetFreeHeapSize();
    for (unsigned index = 0; index <= 16; index++) {
      SCOPED_TRACE(index);
      g_sent.clear();
      audio_set_volume(static_cast<uint8_t>(index));
      ASSERT_EQ(g_sent.size(), 1u);
      EXPECT_EQ(g_sent[0], request(db[index]));
      // The request lived on the scheduler heap and went back to it.
      EXPECT_LT(g_free_at_send, free_before);
      EXPECT_EQ(xPortGetFreeHeapSize(), free_before);
    }
  });
  EXPECT_TRUE(board.itm().lines().empty());
}

TEST_F(VolumeTest, AnIndexAbove16SendsTheGainOf16) {
  run_kernel([] {
    start();
    for (unsigned index : {17u, 18u, 135u, 255u}) {
      audio_set_volume(static_cast<uint8_t>(index));
    }
  });
  ASSERT_EQ(g_sent.size(), 4u);
  for (const Bytes& b : g_sent) EXPECT_EQ(b, request(0.0f));
}

TEST_F(VolumeTest, WithoutHeapForTheRequestNothingIsSentAndTheFailureIsLogged) {
  run_kernel([] {
    start();
    std::vector<void*> blocks;
    for (unsigned size : {4096u, 256u, 16u, 1u}) {
      while (void* p = pvPortMalloc(size)) blocks.push_back(p);
    }
    audio_set_volume(8);
    EXPECT_TRUE(g_sent.empty());
    for (void* p : blocks) vPortFree(p);
    zv_test::hooks().malloc_failed = 0;
    audio_set_volume(8);  // with heap again it works
    EXPECT_EQ(g_sent.size(), 1u);
  });
  EXPECT_EQ(board.itm().lines(), std::vector<std::string>{"audio_volume: allocate volume msg memory failed"});
}

TEST_F(VolumeTest, TheStoredGainReadsBackAsTheFirstIndexWhoseGainIsAtLeastIt) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float db;
    uint8_t index;
  } cases[] = {
      {-95.0f, 0}, {-inf, 0},  {-90.0f, 0}, {-89.9f, 1}, {-80.0f, 1}, {-74.0f, 1}, {-33.0f, 7}, {-27.0f, 8},
      {-3.0f, 15}, {-2.0f, 15}, {-1.9f, 16}, {-1.0f, 16}, {0.0f, 16}, {3.0f, 16},  {inf, 16},
  };
  run_kernel([&] {
    start();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.db);
      store_gain(c.db);
      EXPECT_EQ(audio_get_volume(), c.index);
    }
  });
  EXPECT_TRUE(board.itm().lines().empty());
}

TEST_F(VolumeTest, AStoredGainThatIsNotANumberReadsAs16WithAWarning) {
  run_kernel([] {
    start();
    store_gain(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(audio_get_volume(), 16);
  });
  EXPECT_EQ(board.itm().lines(), std::vector<std::string>{"audio_volume: stored gain is not a number, volume 16"});
}

}  // namespace
