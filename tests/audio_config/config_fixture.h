// What the store's and the message manager's tests share: a kernel board with
// the power controller and the boot ROM (so MRAM can be written), and the live
// configuration image read back byte for byte.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "config_manager.h"
#include "kernel_fixture.h"
#include "sim/models/boot_rom.h"
#include "sim/models/power.h"

namespace zv_test {

using Bytes = std::vector<uint8_t>;

// Where the audio set-up puts the configuration record.
constexpr uint32_t kConfigRecord = 0x580000u;

// The live image (record 0 lies 12 bytes into it).
inline Bytes live_image() {
  const uint8_t* rec = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(audio_config_read_sb(0, &rec, &size));
  return Bytes(rec - 12, rec - 12 + sizeof(config_block_t));
}

inline Bytes default_image() {
  const auto* p = reinterpret_cast<const uint8_t*>(&default_audio_cfg);
  return Bytes(p, p + sizeof default_audio_cfg);
}

// Record id of the live image.
inline Bytes live_record(uint32_t id) {
  const uint8_t* rec = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(audio_config_read_sb(id, &rec, &size));
  return Bytes(rec, rec + size);
}

// A gain record {enable 1, gain}: little-endian, float at offset 2.
inline Bytes gain_record(float db) {
  Bytes rec(20, 0);
  rec[0] = 1;
  const uint32_t bits = std::bit_cast<uint32_t>(db);
  for (int i = 0; i < 4; i++) rec[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return rec;
}

class ConfigBoardTest : public KernelTest {
 protected:
  sim::PowerControl& power = board.add<sim::PowerControl>(board);
  sim::BootRom& rom = board.add<sim::BootRom>(board);

  void SetUp() override {
    KernelTest::SetUp();
    board.itm().enable_for_test();
  }
};

}  // namespace zv_test
