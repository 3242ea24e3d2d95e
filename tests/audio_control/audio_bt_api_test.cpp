// The packet-free callback of LE Audio control: registration, replacement,
// unregistration and the result of a free without a callback.
#include <gtest/gtest.h>

#include <vector>

#include "audio_bt_api.h"

namespace {

std::vector<uint8_t*> g_first;
std::vector<uint8_t*> g_second;

void first(uint8_t* pkt) { g_first.push_back(pkt); }
void second(uint8_t* pkt) { g_second.push_back(pkt); }

TEST(AudioBtApi, PacketsGoToTheCallbackRegisteredLastAndNowhereWithoutOne) {
  uint8_t a[4], b[4], c[4];
  EXPECT_EQ(audio_bt_pkt_free(a), -1);  // none registered from start
  audio_register_bt_pkt_free_cb(first);
  EXPECT_EQ(audio_bt_pkt_free(a), 0);
  audio_register_bt_pkt_free_cb(second);
  EXPECT_EQ(audio_bt_pkt_free(b), 0);
  audio_unregister_bt_pkt_free_cb();
  EXPECT_EQ(audio_bt_pkt_free(c), -1);
  EXPECT_EQ(g_first, std::vector<uint8_t*>({a}));
  EXPECT_EQ(g_second, std::vector<uint8_t*>({b}));
}

}  // namespace
