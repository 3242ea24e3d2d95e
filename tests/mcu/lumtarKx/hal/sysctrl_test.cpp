// System control: normal and deep sleep on the simulated core (WFI with
// interrupts masked), start-up clocks and the PLL around deep sleep, the buck
// set-up of trim version 2, wake-ups by the power-state manager's own timer,
// the radio core's sleep and pending notices, the FPU.
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_sysctrl.h"
#include "zv_hal_vornmgr.h"

namespace {

using zv_test::ChipTest;

constexpr int kWakeLine = 40;
int g_wakes = 0;
void wake_isr() { ++g_wakes; }

// What the chip looked like when the core went to sleep.
struct AtWfi {
  bool deep = false;
  uint32_t cpdlp = 0;
  bool hfrc_forced = false;
  bool pll_on = false;
  bool pll_supplies = false;
  uint32_t legacy_vr = 0, mcu_vrctrl = 0, simobuck11 = 0, vrefgen2 = 0, cpupwrctrl = 0;
  sim::Time time = 0;
};

class SleepTest : public ChipTest {
 protected:
  void SetUp() override {
    install_hal_isrs();
    g_wakes = 0;
    board.cpu().set_irq_handler(kWakeLine, wake_isr);
    board.cpu().add_sleep_observer([this](bool entering) {
      if (!entering) {
        return;
      }
      AtWfi s;
      s.deep = board.cpu().deep_sleep_selected();
      s.cpdlp = power.cpdlp_state();
      s.hfrc_forced = clkgen.hfrc_forced();
      s.pll_on = mcuctrl.pll_switched_on();
      s.pll_supplies = mcuctrl.pll_supplies_on();
      s.legacy_vr = board.bus().peek(ZV_HAL_PWRCTRL_LEGACYVRLPOVR);
      s.mcu_vrctrl = board.bus().peek(ZV_HAL_MCUCTRL_VRCTRL);
      s.simobuck11 = board.bus().peek(ZV_HAL_MCUCTRL_SIMOBUCK11);
      s.vrefgen2 = board.bus().peek(ZV_HAL_MCUCTRL_VREFGEN2);
      s.cpupwrctrl = board.bus().peek(ZV_HAL_PWRCTRL_CPUPWRCTRL);
      s.time = board.now();
      at_wfi.push_back(s);
    });
  }
  // A wake-up interrupt after dt.
  void wake_after(sim::Time dt) {
    board.clock().after(dt, [this] { board.cpu().raise(kWakeLine); });
  }
  static void off(zv_hal_pwrctrl_periph_e p) { ASSERT_EQ(zv_hal_pwrctrl_periph_disable(p), 0u); }
  std::vector<AtWfi> at_wfi;
};

TEST_F(SleepTest, NormalSleepWakesOnAnInterruptTakenAfterTheMaskIsRestored) {
  wake_after(1 * sim::kMs);
  int wakes_when_returned = -1;
  run_ok([&] {
    NVIC_EnableIRQ(kWakeLine);
    hw_reg_write32(ZV_HAL_PWRCTRL_CPDLPSTATE, 0x10u);  // ELP clock off: kept as it was
    zv_hal_sysctrl_sleep(ZV_HAL_SYSCTRL_SLEEP_NORMAL);
    wakes_when_returned = g_wakes;
    EXPECT_EQ(__get_PRIMASK(), 0u);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_CPDLPSTATE), 0x10u);  // restored
  });
  ASSERT_EQ(at_wfi.size(), 1u);
  EXPECT_FALSE(at_wfi[0].deep);
  EXPECT_EQ(at_wfi[0].cpdlp, 0x21u);  // ELP retention, CLP clock off
  EXPECT_GE(board.now(), 1 * sim::kMs);
  EXPECT_EQ(wakes_when_returned, 1);
}

TEST_F(SleepTest, WithElpOffNoStatusWaitHappens) {
  power.set_domain_delay(10 * sim::kMs);  // the CPU power status would come late
  wake_after(5 * sim::kMs);
  std::vector<sim::Time> entered;
  run_ok([&] {
    NVIC_EnableIRQ(kWakeLine);
    sim::Time t0 = board.now();
    zv_hal_sysctrl_sleep(ZV_HAL_SYSCTRL_SLEEP_NORMAL);
    entered.push_back(at_wfi.back().time - t0);
    hw_reg_write32(ZV_HAL_PWRCTRL_CPDLPSTATE, 0x30u);  // ELP off
    board.clock().after(5 * sim::kMs, [this] { board.cpu().raise(kWakeLine); });
    t0 = board.now();
    zv_hal_sysctrl_sleep(ZV_HAL_SYSCTRL_SLEEP_NORMAL);
    entered.push_back(at_wfi.back().time - t0);
  });
  EXPECT_GT(entered[0], 500 * sim::kUs);  // 1000 polling steps for the status
  EXPECT_LT(entered[1], 10 * sim::kUs);
}

TEST_F(SleepTest, DeepSleepWhileOtpIsOnIsANormalSleepButStillReleasesStartUpClocks) {
  wake_after(1 * sim::kMs);
  bool forced_after = false;
  run_ok([&] {
    NVIC_EnableIRQ(kWakeLine);
    ASSERT_EQ(zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_HFRC, ZV_HAL_CLKMGR_USER_ID_PRESTART), 0u);
    zv_hal_sysctrl_sleep(ZV_HAL_SYSCTRL_SLEEP_DEEP);
    forced_after = clkgen.hfrc_forced();
  });
  ASSERT_EQ(at_wfi.size(), 1u);
  EXPECT_FALSE(at_wfi[0].deep);
  EXPECT_FALSE(at_wfi[0].hfrc_forced);
  EXPECT_TRUE(forced_after);
}

TEST_F(SleepTest, DeepSleepParksThePllAndResumesTheClocks) {
  wake_after(2 * sim::kMs);
  bool pll_after = false;
  uint32_t lfrc_after = 0;
  run_ok([&] {
    NVIC_EnableIRQ(kWakeLine);
    off(ZV_HAL_PWRCTRL_PERIPH_CRYPTO);
    off(ZV_HAL_PWRCTRL_PERIPH_OTP);
    ASSERT_EQ(zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, 250000000u, nullptr), 0u);
    // Only the CPU's high-performance mode uses the PLL.
    ASSERT_EQ(zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, ZV_HAL_CLKMGR_USER_ID_CPU), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_LFRC, ZV_HAL_CLKMGR_USER_ID_PRESTART), 0u);
    zv_hal_sysctrl_sleep(ZV_HAL_SYSCTRL_SLEEP_DEEP);
    sim_cpu_busy_wait_ns(100 * sim::kUs);
    pll_after = mcuctrl.pll_locked();
    zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_LFRC, &lfrc_after);
  });
  ASSERT_EQ(at_wfi.size(), 1u);
  const AtWfi& s = at_wfi[0];
  EXPECT_TRUE(s.deep);
  EXPECT_EQ(s.cpdlp & 0x33u, 0x22u);  // ELP and CLP retention
  EXPECT_EQ(s.cpupwrctrl & ZV_HAL_PWRCTRL_CPUPWRCTRL_DEEPERSLEEPEN_Msk, 0u);
  EXPECT_FALSE(s.pll_on);
  EXPECT_FALSE(s.pll_supplies);
  EXPECT_FALSE(s.hfrc_forced);  // the PLL's reference went with it
  EXPECT_EQ(s.vrefgen2 & (1u << 14), 0u);  // resistor dividers off
  EXPECT_TRUE(pll_after);
  EXPECT_NE(board.bus().peek(ZV_HAL_MCUCTRL_VREFGEN2) & (1u << 14), 0u);
  EXPECT_TRUE(clkgen.hfrc_forced());
  EXPECT_EQ(lfrc_after, 1u);  // the start-up clock is back
}

TEST_F(SleepTest, DeeperSleepAndTheTrimVersion2BuckSetUp) {
  trim_version_2();
  wake_after(3 * sim::kMs);
  run_ok([&] {
    NVIC_EnableIRQ(kWakeLine);
    ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT, nullptr), 0u);
    off(ZV_HAL_PWRCTRL_PERIPH_CRYPTO);
    off(ZV_HAL_PWRCTRL_PERIPH_OTP);
    zv_hal_pwrctrl_temp_thresh_t t;
    ASSERT_EQ(zv_hal_pwrctrl_temp_update(25.0f, &t), 0u);
    // Light load, cool, no PLL, radio off: the buck converter may rest.
    zv_hal_sysctrl_sleep(ZV_HAL_SYSCTRL_SLEEP_DEEPER);
    EXPECT_FALSE(g_bFrcBuckAct);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_MCUCTRL_VRCTRL) & ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk, 0u);  // undone
    // Hot again: it must stay active through the next sleep.
    ASSERT_EQ(zv_hal_pwrctrl_temp_update(60.0f, &t), 0u);
    board.clock().after(3 * sim::kMs, [this] { board.cpu().raise(kWakeLine); });
    zv_hal_sysctrl_sleep(ZV_HAL_SYSCTRL_SLEEP_DEEP);
    EXPECT_TRUE(g_bFrcBuckAct);
  });
  ASSERT_EQ(at_wfi.size(), 2u);
  const AtWfi& rest = at_wfi[0];
  EXPECT_TRUE(rest.deep);
  EXPECT_NE(rest.cpupwrctrl & ZV_HAL_PWRCTRL_CPUPWRCTRL_DEEPERSLEEPEN_Msk, 0u);
  EXPECT_NE(rest.legacy_vr & ZV_HAL_PWRCTRL_LEGACYVRLPOVR_IGNORENETAOL_Msk, 0u);
  EXPECT_EQ(rest.mcu_vrctrl & ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKACTIVE_Msk, 0u);
  EXPECT_NE(rest.mcu_vrctrl & ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk, 0u);
  const AtWfi& active = at_wfi[1];
  EXPECT_NE(active.mcu_vrctrl & ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKACTIVE_Msk, 0u);
  EXPECT_EQ(active.simobuck11 & 0x18u, 0x10u);  // local clock on, bit 3 off
  // Everything undone on the way out.
  EXPECT_EQ(board.bus().peek(ZV_HAL_PWRCTRL_LEGACYVRLPOVR) & ZV_HAL_PWRCTRL_LEGACYVRLPOVR_IGNORENETAOL_Msk, 0u);
  EXPECT_EQ(board.bus().peek(ZV_HAL_MCUCTRL_SIMOBUCK11) & 0x18u, 0x08u);
  EXPECT_EQ(board.bus().peek(ZV_HAL_MCUCTRL_SIMOBUCK1) & (3u << 16), 0u);
}

TEST_F(SleepTest, TimerWakeUpsOfThePowerStateManagerAreAbsorbed) {
  trim_version_2();
  for (auto type : {ZV_HAL_SYSCTRL_SLEEP_DEEP, ZV_HAL_SYSCTRL_SLEEP_NORMAL}) {
    SCOPED_TRACE(type);
    at_wfi.clear();
    sim::Time slept = 0;
    run_ok([&] {
      NVIC_EnableIRQ(kWakeLine);
      ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
      ASSERT_EQ(zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT, nullptr), 0u);
      bool otp = true;
      zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_OTP, &otp);
      if (otp) {
        off(ZV_HAL_PWRCTRL_PERIPH_CRYPTO);
        off(ZV_HAL_PWRCTRL_PERIPH_OTP);
      }
      // The radio core sleeps 25 ms: TIMER15 ends that 15 ms from now.
      ASSERT_EQ(zv_hal_sysctrl_cm4_sleep_notify(25, 10), 0u);
      ASSERT_TRUE(g_bCm4Sleep);
      board.clock().after(40 * sim::kMs, [this] { board.cpu().raise(kWakeLine); });
      sim::Time t0 = board.now();
      zv_hal_sysctrl_sleep(type);
      slept = board.now() - t0;
      EXPECT_FALSE(g_bCm4Sleep);  // the timer's service ran inside the sleep
      EXPECT_EQ(g_wakes, 1);
      g_wakes = 0;
    });
    EXPECT_NEAR(static_cast<double>(slept), 40e6, 0.5e6);  // only the real wake-up returned
    EXPECT_EQ(at_wfi.size(), 2u);
  }
}

TEST_F(ChipTest, RadioSleepAndPendingNoticesReachThePowerStateManager) {
  trim_version_2();
  power.set_buck_active(true);
  run_ok([&] {
    ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
    EXPECT_EQ(zv_hal_sysctrl_cm4_sleep_notify(10, 10), ZV_HAL_STATUS_INVALID_ARG);  // no longer than the advance
    EXPECT_FALSE(g_bCm4Sleep);
    ASSERT_EQ(zv_hal_sysctrl_cm4_sleep_notify(11, 10), 0u);
    EXPECT_EQ(hw_reg_read32(0x400303E8u), 32u);  // 1 ms
    EXPECT_TRUE(g_bCm4Sleep);
    // Clearing the pending flag reports nothing: the timed sleep goes on.
    EXPECT_EQ(zv_hal_sysctrl_ipc_pending_notify(false), 0u);
    EXPECT_TRUE(g_bCm4Sleep);
    EXPECT_EQ(timers.ctrl(15) & 1u, 1u);
    // A pending message counts the radio core awake.
    EXPECT_EQ(zv_hal_sysctrl_ipc_pending_notify(true), 0u);
    EXPECT_TRUE(g_bIpcPending);
    EXPECT_FALSE(g_bCm4Sleep);
    EXPECT_EQ(timers.ctrl(15) & 1u, 0u);
    EXPECT_EQ(zv_hal_sysctrl_cm4_sleep_notify(0xFFFFFFFFu, 10), ZV_HAL_STATUS_IN_USE);
    zv_hal_sysctrl_ipc_pending_notify(false);
    EXPECT_EQ(zv_hal_sysctrl_cm4_sleep_notify(0xFFFFFFFFu, 10), 0u);  // open-ended, passed unchanged
    EXPECT_TRUE(g_bCm4Sleep);
    EXPECT_EQ(timers.ctrl(15) & 1u, 0u);
  });
}

TEST_F(ChipTest, FpuAccessAndStacking) {
  run_ok([] {
    zv_hal_sysctrl_fpu_enable();
    EXPECT_EQ(SCB->CPACR & (0xFu << 20), 0xFu << 20);
    FPU->FPCCR = 0x5u;
    zv_hal_sysctrl_fpu_stacking_enable(true);
    EXPECT_EQ(FPU->FPCCR, 0xC0000005u);
    zv_hal_sysctrl_fpu_stacking_enable(false);
    EXPECT_EQ(FPU->FPCCR, 0x80000005u);
  });
}

}  // namespace
