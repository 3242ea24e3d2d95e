// The audio device layer on the sim board: the chip's models with the I2S
// controller and the PDM converter, the scheduler with an audio task running
// the event scheduler loop, the drivers' interrupt entries in the vector
// table, and speaker adapters that write what the layer asks of them into
// the journal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "adev.h"
#include "adev_dev.h"
#include "mcu/lumtarKx/hal/chip_fixture.h"
#include "sim/audio_samples.h"
#include "sim/models/i2s.h"
#include "sim/models/pdm.h"
#include "streamer_fixture.h"

namespace adev_test {

// The speaker adapters' doubles: each operation notes "<amp>:<op>" (amp
// "ssm6515", "tas2560" or "adau1777"; op "probe", "prepare", "start",
// "stop", "remove") in zv_test::journal() and returns fail_result for the
// operation named fail_op. The tuning calls note "ssm6515:config_gain <vol>",
// "adau1777:config <dac_vol> <linear_gain>" and "adau1777:input <source>".
struct SpeakerDoubles {
  std::string fail_op;
  uint32_t fail_result = 0x77u;
};
SpeakerDoubles& speaker_doubles();

// One I2S 0 stream: what the elements would set at READY_TO_PAUSE.
struct I2sStream {
  uint32_t rate = 16000;
  uint8_t channels = 2;
  uint32_t frames = 160;  // per DMA half
  uint8_t width = 16;     // slot
  uint8_t depth = 16;
  uint8_t frame_width = 16;
  adev_data_dir_t dir = ADEV_DATA_TX;  // ORed into the default (transmit)
  adev_i2s_role_t role = ADEV_I2S_MASTER;
  adev_i2s_mode_t mode = ADEV_I2S_MODE_I2S;
  uint32_t data_channels = 0;  // 0: as many as channels
  uint32_t trx_delay_us = 0;
};
// Programs and enables I2S 0 (the setters must all succeed).
void configure_i2s0(const I2sStream& s, adev_notify_f notify = nullptr);
// Programs and enables the PDM endpoint.
void configure_pdm(uint32_t rate, uint8_t channels, uint32_t frames, uint8_t depth, adev_notify_f notify = nullptr);

// Interleaved frames of a two-tone test signal at the integer scale of a
// 16-bit sample: channel c of frame f.
float tone(uint64_t frame, uint32_t channel);

class AdevTest : public zv_test::WithChipModels<zv_test::StreamerTest> {
 protected:
  sim::I2s& i2s = board.add<sim::I2s>(board);
  sim::Pdm& pdm = board.add<sim::Pdm>(board);

  void SetUp() override;
  // Runs body in a task beside the audio task, after the clock manager's
  // set-up (its mailbox answers) and adev_init.
  void run_adev(std::function<void()> body, int log_mask = 0xFF);
  // Lets virtual time pass in the calling task.
  static void wait_ms(uint32_t ms);
  // The captured log text, "\r\n" included.
  const std::string& log_text() { return board.itm().raw(); }
  bool logged(const std::string& text) { return log_text().find(text) != std::string::npos; }
  size_t count_logged(const std::string& text);
  // Runs cycle twice without logging and expects the second run to leave
  // both heaps as it found them. The first run lets the simulated board's
  // own records (cache operations, event queue) reach their size.
  void expect_no_heap_growth(const std::function<void()>& cycle);
};

// Holders of a clock-manager source.
uint32_t holders(zv_hal_clkmgr_clock_id_e clk);
// Whether a peripheral's power domain is on.
bool powered(uint32_t periph);

}  // namespace adev_test
