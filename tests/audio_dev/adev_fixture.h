// The audio device layer on the sim board: the chip's models with the I2S
// controller and the PDM converter, the scheduler with an audio task running
// the event scheduler loop, the drivers' interrupt entries in the vector
// table. The speaker adapters are those the suite links: the real ones, or
// the doubles of adev_spk_doubles.h.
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

// Plays tone() to an endpoint as a playback element clocked by the
// endpoint's interrupt would: one frame at start, then one frame per
// need-data event, which the notify callback raises. Frames are
// channels x frames floats.
struct TonePlayer {
  static void start(adev_ep_id_t ep, uint32_t frames, uint32_t channels);
  static void stop();
  // The notify callback to hand the endpoint.
  static void notify(adev_dev_t* dev);
  static uint32_t frames_written();
  static const std::vector<uint32_t>& results();  // of every write
};

// Records an endpoint as a capture element driven only by the ready event
// would: each callback reads until the layer says ADEV_ERR_NO_DATA. Reads
// of channels x frames floats.
struct Recorder {
  static void start(adev_ep_id_t ep, uint8_t ready_event, uint32_t frames, uint32_t channels);
  static void stop();
  static const std::vector<float>& samples();
  static const std::vector<uint32_t>& results();  // of every read
  // A reader of a steady stereo signal (left, right in every frame) that
  // kept pace: the first read at once, taking the zeroed first half, the
  // next finding nothing new; then one half per completion, each woken by
  // the ready event. samples: floats per read.
  static void expect_stereo(size_t samples, float left, float right);
};

// The played stream, as the I2S model collected it, against tone(): one
// half of silence, then the frames in order. Compares what was played.
void expect_tone_played(const sim::SampleStream& played, uint32_t frames, uint32_t channels, uint32_t silent_halves);

class AdevTest : public zv_test::WithChipModels<zv_test::StreamerTest> {
 protected:
  sim::I2s& i2s = board.add<sim::I2s>(board);
  sim::Pdm& pdm = board.add<sim::Pdm>(board);

  void SetUp() override;
  // Runs body in a task beside the audio task, after the clock manager's
  // set-up (its mailbox answers), the data cache's enable and adev_init.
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

// After a failed activation: the layer inactive, the I2S controller and the
// PDM converter powered down with their interrupt lines off, no hold on the
// HFRC left.
void expect_layer_released();

// Holders of a clock-manager source.
uint32_t holders(zv_hal_clkmgr_clock_id_e clk);
// Whether a peripheral's power domain is on.
bool powered(uint32_t periph);

}  // namespace adev_test
