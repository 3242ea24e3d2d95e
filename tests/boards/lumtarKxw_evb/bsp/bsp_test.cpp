// Board support: the low-power start-up and its order, the trace route over
// SWO, the trace pin around deep sleep, the pin tables, the board constants.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "mcu/lumtarKx/hal/chip_fixture.h"
#include "zv_bsp.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_vornmgr.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::ChipTest;

class BspTest : public ChipTest {
 protected:
  void SetUp() override { install_hal_isrs(); }
  // Pins whose configuration is not the reset value 0x3.
  std::map<uint32_t, uint32_t> configured_pins() {
    std::map<uint32_t, uint32_t> m;
    for (uint32_t p = 0; p < sim::Gpio::kPins; ++p) {
      if (gpio.pincfg(p) != 0x3u) {
        m[p] = gpio.pincfg(p);
      }
    }
    return m;
  }
};

TEST_F(BspTest, LowPowerStartUpRunsInOrderAfterTwoVirtualSeconds) {
  trim_version_2();
  // When each step first touches the chip: power control's initialisation
  // (domains), the caches (CCR), the buck converter (VRCTRL), the RTC.
  const uint32_t marks[] = {ZV_HAL_PWRCTRL_DEVPWREN, 0xE000ED14u, ZV_HAL_PWRCTRL_VRCTRL, 0x40010000u};
  std::map<uint32_t, sim::Time> first;
  sim::Time otp_after_rtc = 0;
  board.bus().add_write_watch([&](uint32_t addr, uint32_t value, uint32_t) {
    first.emplace(addr, board.now());
    // The crystal trim, last, reads INFO1 with OTP powered.
    if (first.count(0x40010000u) && addr == ZV_HAL_PWRCTRL_DEVPWREN && (value & ZV_HAL_PWRCTRL_DEVPWR_OTP_Msk) &&
        otp_after_rtc == 0) {
      otp_after_rtc = board.now();
    }
  });
  run_ok([] { zv_bsp_low_power_init(); });
  std::vector<sim::Time> when;
  for (uint32_t m : marks) {
    ASSERT_EQ(first.count(m), 1u) << std::hex << m;
    when.push_back(first[m]);
  }
  EXPECT_TRUE(std::is_sorted(when.begin(), when.end()));
  EXPECT_GE(when[0], 1999 * sim::kMs);  // nothing before the 2000 ms delay
  EXPECT_LT(when[0], 2 * sim::kSec + 10 * sim::kMs);
  EXPECT_GT(otp_after_rtc, when.back());

  EXPECT_TRUE(power.buck_active());
  EXPECT_TRUE(rtc.oscillator_stopped());
  EXPECT_EQ(board.bus().peek(0xE000ED14u) & (SCB_CCR_IC_Msk | SCB_CCR_DC_Msk), SCB_CCR_IC_Msk | SCB_CCR_DC_Msk);
  EXPECT_FALSE(power.dev_powered(sim::PowerControl::kOtp | sim::PowerControl::kCrypto));
  EXPECT_FALSE(clkgen.hfadj_enabled());  // HFRC free-running
  EXPECT_FALSE(mcuctrl.pll_switched_on());  // prepared, not started
  EXPECT_TRUE(radio.messages().empty());    // the trim waits for the radio core
  run_ok([&] {
    uint32_t hz = 0;
    ASSERT_EQ(zv_hal_clkmgr_clock_config_get(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, &hz, nullptr), 0u);
    EXPECT_EQ(hz, 250000000u);
    EXPECT_EQ(zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK, ZV_HAL_CLKMGR_USER_ID_IOM0),
              ZV_HAL_STATUS_INVALID_OPERATION);  // the board has no external reference
    // The 25 degree report put the part in the low band: a light deep sleep
    // need not keep the buck converter active.
    uint8_t deep = ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEP;
    zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deep);
    EXPECT_FALSE(g_bFrcBuckAct);
    ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
  });
  EXPECT_EQ(radio.xtal_config(), (std::vector<uint32_t>{0xA0u, 0x47C00u, 0x54150u}));
}

TEST_F(BspTest, PrintsGoOutOverSwo) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    EXPECT_EQ(zv_bsp_itm_printf_enable(), 0);
    zv_util_stdio_printf("swo %d\n", 42);
  });
  EXPECT_EQ(board.itm().lines(), (std::vector<std::string>{"swo 42"}));
  EXPECT_EQ(g_ePrintInterface, ZV_BSP_PRINT_IF_SWO);
  EXPECT_EQ(tpiu.swo_baud(48000000u), 1000000u);
  EXPECT_EQ(gpio.pincfg(ZV_BSP_GPIO_ITM_SWO), 0u);
  EXPECT_EQ(crypto.dcu_field(2), 5u);
  // The domains the debug control unit needed were powered for it only.
  EXPECT_FALSE(power.dev_powered(sim::PowerControl::kOtp | sim::PowerControl::kCrypto));
  EXPECT_GE(crypto.dcu_writes(), 1u);
}

TEST_F(BspTest, NoTraceRouteMeansNoReturn) {
  crypto.set_dcu_lock(5ull << 6);  // function 2 locked
  sim::RunResult r = board.run([] { (void)zv_bsp_itm_printf_enable(); });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(g_ePrintInterface, ZV_BSP_PRINT_IF_NONE);
}

TEST_F(BspTest, TracePinParksHighAcrossDeepSleep) {
  run_ok([&] {
    ASSERT_EQ(zv_bsp_itm_printf_enable(), 0);
    zv_bsp_debug_printf_deepsleep_prepare(true);
    EXPECT_EQ(gpio.pincfg(28), 0x183u);
    EXPECT_TRUE(gpio.output(28));
    zv_bsp_debug_printf_deepsleep_prepare(false);
    EXPECT_EQ(gpio.pincfg(28), 0u);  // SWO again before any print
    zv_util_stdio_printf("awake\n");
  });
  EXPECT_EQ(board.itm().lines().back(), "awake");
}

TEST_F(BspTest, IomAndPdmPinTables) {
  using Pins = std::map<uint32_t, uint32_t>;
  struct Case {
    uint32_t module;
    zv_hal_iom_mode_e mode;
    Pins pins;
  };
  const Case cases[] = {
      {0, ZV_HAL_IOM_SPI_MODE, {{5, 0x401}, {6, 0x401}, {7, 0x400}, {17, 0x587}}},
      {0, ZV_HAL_IOM_I2C_MODE, {{5, 0x4600}, {6, 0x4600}}},
      {1, ZV_HAL_IOM_SPI_MODE, {{8, 0x2}, {9, 0x2}, {10, 0x1}, {24, 0x40187}}},
      {1, ZV_HAL_IOM_I2C_MODE, {{8, 0x4201}, {9, 0x4201}}},
      {3, ZV_HAL_IOM_SPI_MODE, {{29, 0x1}, {30, 0x1}, {31, 0x0}, {118, 0xC0187}}},
      {3, ZV_HAL_IOM_I2C_MODE, {{29, 0x4200}, {30, 0x4200}}},
      {2, ZV_HAL_IOM_SPI_MODE, {}},
      {6, ZV_HAL_IOM_SPI_MODE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    run_ok([&] { zv_bsp_iom_pins_enable(c.module, c.mode); });
    EXPECT_EQ(configured_pins(), c.pins);
    run_ok([&] { zv_bsp_iom_pins_disable(c.module, c.mode); });
    EXPECT_EQ(configured_pins(), Pins{});
  }
  run_ok([] { zv_bsp_pdm_pins_enable(1); });
  EXPECT_EQ(configured_pins(), Pins{});
  run_ok([] { zv_bsp_pdm_pins_enable(0); });
  EXPECT_EQ(configured_pins(), (Pins{{107, 0}, {108, 0}, {5, 0x402}, {6, 0x402}, {109, 0x401}}));
  run_ok([] { zv_bsp_pdm_pins_disable(0); });
  EXPECT_EQ(configured_pins(), Pins{});
}

TEST(BspConstants, ButtonsAndCrystalTrim) {
  EXPECT_EQ(zv_bsp_psButtons[0].ui32GPIONumber, 18u);
  EXPECT_EQ(zv_bsp_psButtons[1].ui32GPIONumber, 52u);
  EXPECT_EQ(zv_bsp_psButtons[0].ui32Polarity, 1u);
  EXPECT_EQ(zv_bsp_psButtons[1].ui32Polarity, 1u);
  EXPECT_EQ(g_sRfxtalCfg.ui32XOFreqTrim, 0xA0u);
  EXPECT_EQ(g_sRfxtalCfg.ui32XOConfig, 0x47C00u);
  EXPECT_EQ(g_sRfxtalCfg.ui32RadioTune, 0x54150u);
}

}  // namespace
