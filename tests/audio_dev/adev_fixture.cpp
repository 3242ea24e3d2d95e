#include "adev_fixture.h"

#include <cmath>

#include "FreeRTOS.h"
#include "adev_drv_i2s.h"
#include "adev_drv_pdm.h"
#include "adev_drv_spk.h"
#include "task.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_pwrctrl.h"

namespace adev_test {

SpeakerDoubles& speaker_doubles() {
  static SpeakerDoubles d;
  return d;
}

namespace {

template <const char* const* Name>
struct Speaker {
  static uint32_t step(const char* op) {
    zv_test::journal().push_back(std::string(*Name) + ":" + op);
    return speaker_doubles().fail_op == op ? speaker_doubles().fail_result : 0u;
  }
  static uint32_t probe(adev_dev_t*) { return step("probe"); }
  static uint32_t prepare(adev_dev_t*) { return step("prepare"); }
  static uint32_t start(adev_dev_t*) { return step("start"); }
  static void stop(adev_dev_t*) { (void)step("stop"); }
  static void remove(adev_dev_t*) { (void)step("remove"); }
  static constexpr adev_ops_t ops = {probe, prepare, start, nullptr, nullptr, stop, remove};
};

const char* const kSsm = "ssm6515";
const char* const kTas = "tas2560";
const char* const kAdau = "adau1777";

}  // namespace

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
  return static_cast<float>(std::lround(12000.0 * std::sin(2.0 * M_PI * f * static_cast<double>(frame) / 16000.0)));
}

void AdevTest::SetUp() {
  StreamerTest::SetUp();
  speaker_doubles() = SpeakerDoubles{};
  install_hal_isrs();
  board.cpu().set_irq_handler(ZV_HAL_I2S0_IRQn, zv_dspi2s0_isr);
  board.cpu().set_irq_handler(ZV_HAL_PDM0_IRQn, zv_pdm0_isr);
}

void AdevTest::run_adev(std::function<void()> body, int log_mask) {
  run_audio(
      [body = std::move(body)] {
        ASSERT_EQ(zv_hal_clkmgr_initialize(), 0u);
        adev_init();
        body();
      },
      log_mask);
}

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
  cycle();
  board.cpu().clear_cache_ops();
  const zv_test::HeapCounts before = zv_test::heap_counts();
  cycle();
  board.cpu().clear_cache_ops();
  EXPECT_EQ(zv_test::heap_counts(), before);
  aust_set_log_lvl_mask(mask);
}

uint32_t holders(zv_hal_clkmgr_clock_id_e clk) { return zv_test::clock_holders(clk); }

bool powered(uint32_t periph) {
  bool on = true;
  EXPECT_EQ(zv_hal_pwrctrl_periph_enabled(static_cast<zv_hal_pwrctrl_periph_e>(periph), &on), 0u);
  return on;
}

}  // namespace adev_test

extern "C" {
const adev_drv_t adev_drv_spk_ssm6515 = {ADEV_DAPM_SPK, adev_test::Speaker<&adev_test::kSsm>::ops};
const adev_drv_t adev_drv_spk_tas2560 = {ADEV_DAPM_SPK, adev_test::Speaker<&adev_test::kTas>::ops};
const adev_drv_t adev_drv_spk_adau1777 = {ADEV_DAPM_SPK, adev_test::Speaker<&adev_test::kAdau>::ops};

void adev_drv_spk_ssm6515_config_gain(uint8_t gain) {
  zv_test::journal().push_back("ssm6515:config_gain " + std::to_string(gain));
}
void adev_drv_spk_adau1777_config(sub_block_t* sb) {
  zv_test::journal().push_back("adau1777:config " + std::to_string(sb->spk_adau1777.dac_vol) + " " +
                               std::to_string(sb->spk_adau1777.linear_gain));
}
void adev_drv_spk_adau1777_set_input_source(adev_amp_input_t input) {
  zv_test::journal().push_back("adau1777:input " + std::to_string(input));
}
}
