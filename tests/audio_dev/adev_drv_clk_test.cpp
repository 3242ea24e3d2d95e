// Audio clock driver: the PLL brought up at the audio frequencies with the
// radio subsystem already running, a PLL the clock manager refuses to
// reconfigure, and the external master clock's pin, claimed at probe and
// released at remove also when a later device fails.
#include "adev_drv_clk.h"
#include "adev_fixture.h"
#include "adev_pvt.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_pwrctrl.h"

namespace {

using adev_test::AdevTest;
using adev_test::I2sStream;

constexpr uint32_t kMclkPin = 15u;

uint32_t clock_hz(zv_hal_clkmgr_clock_id_e clk) {
  uint32_t hz = 0;
  EXPECT_EQ(zv_hal_clkmgr_clock_config_get(clk, &hz, nullptr), 0u);
  return hz;
}

TEST_F(AdevTest, ClockBringsThePllUpAtTheAudioFrequencies) {
  run_adev([] {
    // The radio task's start-up has the radio subsystem running.
    ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_PLL), 0u);
    configure_i2s0(I2sStream{});
    ASSERT_EQ(adev_active(), 0u);
    EXPECT_EQ(clock_hz(ZV_HAL_CLKMGR_CLK_ID_PLLVCO), 245760000u);
    EXPECT_EQ(clock_hz(ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV), 24576000u);
    EXPECT_GE(adev_test::holders(ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV), 1u);  // the interface's clock
    ASSERT_EQ(adev_deactive(), 0u);
    EXPECT_EQ(adev_test::holders(ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV), 0u);
  });
  EXPECT_TRUE(logged("[ADRV] clk prepare: clksrc[3]\r\n"));
  EXPECT_FALSE(logged("RSS bootup failure"));
}

TEST_F(AdevTest, ClockStopsAtAPllTheClockManagerRefuses) {
  run_adev([] {
    ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, 245760000u, nullptr), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV, 12288000u, nullptr), 0u);
    // Another user holds the PLL: its settings may not change under it.
    ASSERT_EQ(zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, ZV_HAL_CLKMGR_USER_ID_CPU), 0u);
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_PLL), 0u);
    configure_i2s0(I2sStream{});
    EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
    // The post-divider was not touched.
    EXPECT_EQ(clock_hz(ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV), 12288000u);
    EXPECT_FALSE(adev_test::powered(ZV_HAL_PWRCTRL_PERIPH_I2S0));
    ASSERT_EQ(zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, ZV_HAL_CLKMGR_USER_ID_CPU), 0u);
  });
  char line[64];
  std::snprintf(line, sizeof line, "[ADRV] Config PLLVCO failure, error 0x%x\n", ZV_HAL_STATUS_IN_USE);
  EXPECT_TRUE(logged(line));
  EXPECT_FALSE(logged("PLLPOSTDIV failure"));
}

TEST_F(AdevTest, ClockClaimsTheMasterClockPinWhileActive) {
  run_adev([this] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_MCLK), 0u);
    // The codec that gives the master clock drives the bus too: the
    // interface programs no clock of its own for this source.
    I2sStream s;
    s.role = ADEV_I2S_SLAVE;
    configure_i2s0(s);
    ASSERT_EQ(adev_active(), 0u);
    EXPECT_EQ(gpio.pincfg(kMclkPin), 0x1u);
    ASSERT_EQ(adev_deactive(), 0u);
    EXPECT_EQ(gpio.pincfg(kMclkPin), 0x3u);
    // A device that fails after the clock's probe: the pin is given back
    // with the rest.
    adev_test::configure_pdm(16000, 1, 0, 24);  // no frames: refused at probe
    EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
    EXPECT_EQ(gpio.pincfg(kMclkPin), 0x3u);
  });
  EXPECT_TRUE(logged("[ADRV] clk probe: clksrc[1]\r\n"));
}

}  // namespace
