/*
 * Drives the audio device layer for the tests: fills in endpoint settings, plays a computed tone,
 * records what is captured and checks both. Playback and capture run on audio events: a
 * notification sets an event, whose callback clears it and then writes the next block or reads
 * until a read fails. Their state sits in two file-level records, so one player and one recorder
 * can run at a time, and each start replaces the results of the run before. Code that uses the
 * layer runs as the body given to run_adev, which brings up clocks, cache and layer first.
 */
#include "adev_fixture.h"

#include <cmath>

#include "FreeRTOS.h"
#include "acore_event.h"
#include "adev_drv_i2s.h"
#include "adev_drv_pdm.h"
#include "adev_pvt.h"
#include "task.h"
#include "zv_hal_cachectrl.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_pwrctrl.h"

namespace adev_test {

// A failed ASSERT returns from this function only, so the caller carries on with a half-configured
// endpoint.
void configure_i2s0(const I2sStream& s, adev_notify_f notify) {
  constexpr adev_ep_id_t ep = ADEV_EP_I2S_0;
  ASSERT_EQ(adev_set_sample_rate(ep, (adev_sample_rate_t)s.rate), 0u);
  ASSERT_EQ(adev_set_channels(ep, (adev_channels_t)s.channels), 0u);
  ASSERT_EQ(adev_set_sample_number(ep, s.frames), 0u);
  ASSERT_EQ(adev_set_sample_bit_width(ep, (adev_sample_bit_width_t)s.width), 0u);
  ASSERT_EQ(adev_set_sample_bit_depth(ep, (adev_sample_bit_depth_t)s.depth), 0u);
  ASSERT_EQ(adev_set_i2s_frame_bit_width(ep, (adev_i2s_frame_bit_width_t)s.frame_width), 0u);
  ASSERT_EQ(adev_set_i2s_dir(ep, s.dir), 0u);
  ASSERT_EQ(adev_set_i2s_role(ep, s.role), 0u);
  ASSERT_EQ(adev_set_i2s_mode(ep, s.mode), 0u);
  // Zero data channels means as many as the stream's channels.
  ASSERT_EQ(adev_set_i2s_data_channels(ep, s.data_channels != 0 ? s.data_channels : s.channels), 0u);
  ASSERT_EQ(adev_set_i2s_trx_delay(ep, s.trx_delay_us), 0u);
  ASSERT_EQ(adev_set_isr_device_notify(ep, notify), 0u);
  ASSERT_EQ(adev_ep_enable(ep), 0u);
}

void configure_pdm(uint32_t rate, uint8_t channels, uint32_t frames, uint8_t depth, adev_notify_f notify) {
  constexpr adev_ep_id_t ep = ADEV_EP_PDM_0;
  ASSERT_EQ(adev_set_sample_rate(ep, (adev_sample_rate_t)rate), 0u);
  ASSERT_EQ(adev_set_channels(ep, (adev_channels_t)channels), 0u);
  ASSERT_EQ(adev_set_sample_number(ep, frames), 0u);
  ASSERT_EQ(adev_set_sample_bit_depth(ep, (adev_sample_bit_depth_t)depth), 0u);
  ASSERT_EQ(adev_set_isr_device_notify(ep, notify), 0u);
  ASSERT_EQ(adev_ep_enable(ep), 0u);
}

float tone(uint64_t frame, uint32_t channel) {
  // 1 kHz and 1.5 kHz at 16 kHz, whole integers so that every conversion is
  // exact.
  const double f = channel == 0 ? 1000.0 : 1500.0;
  // Frame 4 of channel 0 is a quarter period, sin(pi/2), giving 12000; frame 2 gives 8485 after
  // rounding.
  return static_cast<float>(std::lround(12000.0 * std::sin(2.0 * M_PI * f * static_cast<double>(frame) / 16000.0)));
}

namespace {

struct PlayerState {
  adev_ep_id_t ep = ADEV_EP_I2S_0;
  uint32_t frames = 0, channels = 0, written = 0;
  std::vector<float> frame;
  std::vector<uint32_t> results;
} g_player;

void write_next() {
  PlayerState& p = g_player;
  for (uint32_t n = 0; n < p.frames; n++) {
    for (uint32_t c = 0; c < p.channels; c++) {
      // The phase runs on across blocks: with 160 frames, the block written when written is 2
      // starts at tone frame 320. A refused write still advances the count, so it shows up as a
      // gap in the tone.
      p.frame[n * p.channels + c] = tone(p.written * p.frames + n, c);
    }
  }
  p.results.push_back(adev_write_data(p.ep, p.frame.data(), static_cast<uint32_t>(p.frame.size() * 4)));
  p.written++;
}

void need_data(void*) {
  // Cleared before the write, so that a notification arriving during the write is not wiped out
  // here.
  audio_event_clear(AUDIO_EVENT_NEED_DATA);
  write_next();
}

struct RecorderState {
  adev_ep_id_t ep = ADEV_EP_I2S_0;
  uint8_t event = 0;
  std::vector<float> frame, samples;
  std::vector<uint32_t> results;
} g_recorder;

void ready(void*) {
  RecorderState& r = g_recorder;
  audio_event_clear(r.event);
  // Bounded: a read in the waiting state (an over-run) takes the newest half
  // again and succeeds.
  for (int pass = 0; pass < 4; pass++) {
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    uint32_t result = ADEV_ERR_NO_DATA;  // no capture path in this image
#else
    uint32_t result = adev_read_data(r.ep, r.frame.data(), static_cast<uint32_t>(r.frame.size() * 4));
#endif
    // The failing result that ends the loop is kept too; expect_stereo relies on a success and a
    // refusal taking turns.
    r.results.push_back(result);
    if (result != 0u) {
      return;
    }
    r.samples.insert(r.samples.end(), r.frame.begin(), r.frame.end());
  }
}

}  // namespace

void TonePlayer::start(adev_ep_id_t ep, uint32_t frames, uint32_t channels) {
  // The record must be complete before the callback is registered, since need_data works on it.
  g_player = PlayerState{ep, frames, channels, 0, std::vector<float>(frames * channels), {}};
  ASSERT_EQ(audio_event_callback_set(AUDIO_EVENT_NEED_DATA, need_data, nullptr), AUDIO_EVENT_OK);
  // The first block is written directly by the caller; later ones wait for the event.
  write_next();
}
void TonePlayer::stop() { (void)audio_event_callback_unset(AUDIO_EVENT_NEED_DATA); }
void TonePlayer::notify(adev_dev_t*) { audio_event_set(AUDIO_EVENT_NEED_DATA); }
uint32_t TonePlayer::frames_written() { return g_player.written; }
const std::vector<uint32_t>& TonePlayer::results() { return g_player.results; }

void Recorder::start(adev_ep_id_t ep, uint8_t ready_event, uint32_t frames, uint32_t channels) {
  g_recorder = RecorderState{ep, ready_event, std::vector<float>(frames * channels), {}, {}};
  ASSERT_EQ(audio_event_callback_set(ready_event, ready, nullptr), AUDIO_EVENT_OK);
  // The first pass runs in the audio task too.
  audio_event_set(ready_event);
}
// Unsets the event that start stored. Samples and results stay readable until the next start.
void Recorder::stop() { (void)audio_event_callback_unset(g_recorder.event); }
const std::vector<float>& Recorder::samples() { return g_recorder.samples; }
const std::vector<uint32_t>& Recorder::results() { return g_recorder.results; }
// Here samples counts floats per read, not frames: 160 stereo frames make 320.
void Recorder::expect_stereo(size_t samples, float left, float right) {
  const std::vector<uint32_t>& r = results();
  ASSERT_GE(r.size(), 20u);
  for (size_t i = 0; i < r.size(); i++) {
    EXPECT_EQ(r[i], i % 2 == 0 ? 0u : ADEV_ERR_NO_DATA) << i;
  }
  const std::vector<float>& got = g_recorder.samples;
  // Each successful read adds one block: 22 alternating results mean 11 reads, or 3520 floats for
  // blocks of 320.
  ASSERT_EQ(got.size(), (r.size() + 1) / 2 * samples);
  size_t wrong = 0;
  for (size_t i = 0; i < got.size(); i++) {
    // The first block must be silence; after it, even indexes hold left and odd ones right.
    wrong += got[i] != (i < samples ? 0.0f : i % 2 == 0 ? left : right);
  }
  EXPECT_EQ(wrong, 0u);
}

void expect_tone_played(const sim::SampleStream& played, uint32_t frames, uint32_t channels, uint32_t silent_halves) {
  ASSERT_EQ(played.channels, channels);
  const size_t silent = static_cast<size_t>(silent_halves) * frames;
  // Demands more than one block beyond the silence, so that a stream of zeros alone cannot pass.
  ASSERT_GT(played.frames(), silent + frames);
  size_t mismatches = 0;
  for (size_t f = 0; f < played.frames(); f++) {
    for (uint32_t c = 0; c < channels; c++) {
      const int32_t expected = f < silent ? 0 : static_cast<int32_t>(tone(f - silent, c));
      // Every mismatch is counted, but only the first five are printed.
      if (played.at(f, c) != expected && mismatches++ < 5) {
        ADD_FAILURE() << "frame " << f << " channel " << c << ": played " << played.at(f, c) << ", expected "
                      << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

void AdevTest::SetUp() {
  StreamerTest::SetUp();
  install_hal_isrs();
  board.cpu().set_irq_handler(ZV_HAL_I2S0_IRQn, zv_dspi2s0_isr);
  board.cpu().set_irq_handler(ZV_HAL_PDM0_IRQn, zv_pdm0_isr);
}

void AdevTest::run_adev(std::function<void()> body, int log_mask) {
  run_audio(
      [this, body = std::move(body)] {
        ASSERT_EQ(zv_hal_clkmgr_initialize(), 0u);
        // The data cache on, as the board's start-up leaves it, so the DMA
        // buffers' cache maintenance is real.
        ASSERT_EQ(zv_hal_cachectrl_dcache_enable(true), 0u);
        // Forgets the operations recorded so far, so the record starts with adev_init.
        board.cpu().clear_cache_ops();
        adev_init();
        body();
      },
      log_mask);
}

// Blocks the calling task so that others can run; a time shorter than one tick rounds down to no
// wait.
void AdevTest::wait_ms(uint32_t ms) { vTaskDelay(pdMS_TO_TICKS(ms)); }

size_t AdevTest::count_logged(const std::string& text) {
  size_t n = 0;
  for (size_t pos = log_text().find(text); pos != std::string::npos; pos = log_text().find(text, pos + 1)) {
    n++;
  }
  return n;
}

void AdevTest::expect_no_heap_growth(const std::function<void()>& cycle) {
  const int mask = aust_set_log_lvl_mask(0);
  // A first cycle lets allocations that are made once and kept happen before the count is taken.
  cycle();
  board.cpu().clear_cache_ops();
  const zv_test::HeapCounts before = zv_test::heap_counts();
  cycle();
  board.cpu().clear_cache_ops();
  EXPECT_EQ(zv_test::heap_counts(), before);
  aust_set_log_lvl_mask(mask);
}

void expect_layer_released() {
  EXPECT_EQ(adev.state, ADEV_INACTIVE);
  EXPECT_FALSE(powered(ZV_HAL_PWRCTRL_PERIPH_I2S0));
  EXPECT_FALSE(powered(ZV_HAL_PWRCTRL_PERIPH_PDM0));
  EXPECT_FALSE(NVIC_GetEnableIRQ(ZV_HAL_I2S0_IRQn));
  EXPECT_FALSE(NVIC_GetEnableIRQ(ZV_HAL_PDM0_IRQn));
  EXPECT_EQ(holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
}

uint32_t holders(zv_hal_clkmgr_clock_id_e clk) { return zv_test::clock_holders(clk); }

bool powered(uint32_t periph) {
  // Starts as true so that a query that fails without writing it reads as powered, and a check for
  // released power does not pass by accident.
  bool on = true;
  EXPECT_EQ(zv_hal_pwrctrl_periph_enabled(static_cast<zv_hal_pwrctrl_periph_e>(periph), &on), 0u);
  return on;
}

}  // namespace adev_test
