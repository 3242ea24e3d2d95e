// Power-state manager: strategy selection, temperature bands, the trim
// version 2 power states and their transition sequences, the deep-sleep buck
// decision, the radio sleep timer (TIMER15) and the default reset.
#include <cmath>
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_vornmgr.h"

namespace {

using zv_test::ChipTest;

// All three flags false means that no strategy is selected. The cases below keep v1 and
// v2_or_newer exclusive, since each stands for a different update function.
struct StrategyCase {
  uint32_t rev, trim;
  bool v1, v1_or_newer, v2_or_newer;
};
class StrategyTest : public ChipTest, public ::testing::WithParamInterface<StrategyCase> {};

TEST_P(StrategyTest, ChosenFromRevisionAndTrimVersion) {
  const StrategyCase& c = GetParam();
  sim::McuCtrl::Identity id;
  id.chip_rev = c.rev;
  mcuctrl.set_identity(id);
  // Revision and trim version must both be in place before the init below, because that call makes
  // the choice the checks then read back.
  info.set_trim_version(c.trim, 0);
  run_ok([] { ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u); });
  EXPECT_EQ(g_bIsTrimver1, c.v1);
  EXPECT_EQ(g_bIsTrimver1OrNewer, c.v1_or_newer);
  EXPECT_EQ(g_bIsTrimver2OrNewer, c.v2_or_newer);
  auto update = g_sVornMgr.pfnVornmgrPSUpdate;
  EXPECT_EQ(update, c.v2_or_newer ? zv_hal_vornmgr_trimver_2_power_state_update
                    : c.v1        ? zv_hal_vornmgr_trimver_1_power_state_update
                                  : nullptr);
  EXPECT_EQ(g_sVornMgr.pfnTimerIntService != nullptr, c.v2_or_newer);
  if (update == nullptr) {
    // Nothing selected: every stimulus is accepted and ignored.
    run_ok([] { EXPECT_EQ(zv_hal_vornmgr_power_state_update((zv_hal_vornmgr_stimulus_e)42, true, nullptr), 0u); });
  }
}

// In these cases the trim version decides on revision 0x11: 1 selects version 1, 2 and even 0xFF
// select version 2, and 0 selects nothing. Revision 0x10 gets no strategy despite trim 5, and 0x12
// gets version 2 despite trim 0.
INSTANTIATE_TEST_SUITE_P(Chips, StrategyTest,
                         ::testing::Values(StrategyCase{0x11, 1, true, true, false},
                                           StrategyCase{0x11, 0, false, false, false},
                                           StrategyCase{0x10, 5, false, false, false},
                                           StrategyCase{0x11, 2, false, true, true},
                                           StrategyCase{0x11, 0xFF, false, true, true},
                                           StrategyCase{0x12, 0, false, true, true}));

// The bands meet at 50 degrees, but the hot band reports 48 as its lower limit: a part that warmed
// to 50 and cools to 49 is still within the range it was given. The bottom limit, -273, is
// accepted; the top one, 1000, is not.
TEST_F(ChipTest, TemperatureBandsAndHysteresis) {
  trim_version_2();
  struct Case {
    float t;
    uint32_t result;
    float lower, higher;
  };
  const Case cases[] = {
      {-273.0f, 0u, -273.0f, 50.0f},     {49.9f, 0u, -273.0f, 50.0f},
      {50.0f, 0u, 48.0f, 1000.0f},       {999.9f, 0u, 48.0f, 1000.0f},
      {1000.0f, ZV_HAL_STATUS_INVALID_ARG, 0.0f, 0.0f},
      {-273.1f, ZV_HAL_STATUS_INVALID_ARG, 0.0f, 0.0f},
      {std::nanf(""), ZV_HAL_STATUS_INVALID_ARG, 0.0f, 0.0f},
  };
  run_ok([&] {
    ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
    for (bool buck : {false, true}) {
      power.set_buck_active(buck);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // The 7.0 fillers show that a refused temperature still overwrites both limits, with zero,
        // rather than leaving the caller's values.
        zv_hal_vornmgr_tempco_param_t p = {c.t, 7.0f, 7.0f};
        EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_TEMP, true, &p), c.result);
        EXPECT_EQ(p.fRangeLower, c.lower);
        EXPECT_EQ(p.fRangeHigher, c.higher);
      }
    }
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_TEMP, true, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
}

// Trim version 2 with the buck converter active and an idle chip in power
// state 0: trims VDDC 3 (SIMOBUCK7) and VDDF 13 (SIMOBUCK6).
class PowerStateTest : public ChipTest {
 protected:
  // 0x1A3 is 13 * 32 + 3: the low five bits give VDDC 3 and the bits above them VDDF 13.
  static constexpr uint32_t kTrims = 0x1A3u;
  void SetUp() override {
    trim_version_2(kTrims);
    board.bus().add_write_watch([this](uint32_t addr, uint32_t, uint32_t) {
      if (addr == ZV_HAL_MCUCTRL_SIMOBUCK6 || addr == ZV_HAL_MCUCTRL_SIMOBUCK7) {
        ++field_writes;
      }
    });
    // The order matters: the strategy must be selected before the buck start needs a power state
    // from it, and CRYPTO and OTP must be off by then, or the load would not be the idle one of
    // state 0.
    run_ok([] {
      ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
      ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO), 0u);
      ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
      ASSERT_EQ(zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT, nullptr), 0u);
    });
  }
  // The trim is a five-bit field at bits 6 to 10 of the register, as is the one read by vddf().
  uint32_t vddc() { return (board.bus().peek(ZV_HAL_MCUCTRL_SIMOBUCK7) >> 6) & 0x1Fu; }
  uint32_t vddf() { return (board.bus().peek(ZV_HAL_MCUCTRL_SIMOBUCK6) >> 6) & 0x1Fu; }
  static uint32_t gpu(uint8_t state) {
    return zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_GPU_STATE, state != 0, &state);
  }
  // Counts from SetUp on, so writes made by the buck start are in it; a test must zero it before
  // measuring a stretch of its own.
  int field_writes = 0;
};

// Walks through states 0, 2, 1, 2 and 0 by adding UART0, adding the GPU, then removing them in
// reverse order. VDDC drops from 3 to 0 with the first load and VDDF from 13 to 0 with the second.
TEST_F(PowerStateTest, LoadChangesWalkTheTransitionTable) {
  // The buck start wrote state 0 directly.
  EXPECT_EQ(g_ui32CurPowerStateStatic, 0u);
  EXPECT_EQ(vddc(), 3u);
  EXPECT_EQ(vddf(), 13u);
  std::vector<sim::Time> took;
  run_ok([&] {
    auto timed = [&](auto fn) {
      sim::Time t0 = board.now();
      EXPECT_EQ(fn(), 0u);
      took.push_back(board.now() - t0);
    };
    // No update is requested here: the peripheral call itself leads to the state change, so its
    // measured time includes the transition.
    timed([] { return zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_UART0); });
    EXPECT_EQ(g_ui32CurPowerStateStatic, 2u);  // sequence 2
    EXPECT_EQ(vddc(), 0u);
    EXPECT_EQ(vddf(), 13u);
    timed([] { return gpu(ZV_HAL_VORNMGR_GPUSTATE_ACTIVE); });
    EXPECT_EQ(g_ui32CurPowerStateStatic, 1u);  // sequence 5
    EXPECT_EQ(vddf(), 0u);
    // UART0 is still on, so dropping the GPU leads back to state 2 and not to 0.
    timed([] { return gpu(ZV_HAL_VORNMGR_GPUSTATE_OFF); });
    EXPECT_EQ(g_ui32CurPowerStateStatic, 2u);  // sequence 4
    EXPECT_EQ(vddf(), 13u);
    timed([] { return zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_UART0); });
    EXPECT_EQ(g_ui32CurPowerStateStatic, 0u);  // sequence 3
    EXPECT_EQ(vddc(), 3u);
    EXPECT_EQ(vddf(), 13u);
  });
  // Raising the load waits for the regulator (15 us); lowering it does not.
  EXPECT_GT(took[0], 14 * sim::kUs);
  EXPECT_GT(took[1], 14 * sim::kUs);
  EXPECT_LT(took[2], 5 * sim::kUs);
  EXPECT_LT(took[3], 5 * sim::kUs);

  // INIT_STATE at the state it asks for writes nothing.
  field_writes = 0;
  run_ok([] { EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_INIT_STATE, true, nullptr), 0u); });
  EXPECT_EQ(field_writes, 0);
  run_ok([] {
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_GPU_STATE, true, nullptr),
              ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_DEVPWR, true, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_MEMPWR, true, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_SSRAMPWR, false, nullptr), 0u);
    // With a strategy selected an unknown stimulus is refused, whereas StrategyTest sees 42
    // accepted when there is none.
    EXPECT_EQ(zv_hal_vornmgr_power_state_update((zv_hal_vornmgr_stimulus_e)10, true, nullptr),
              ZV_HAL_STATUS_INVALID_ARG);
  });
}

// The decision in g_bFrcBuckAct is taken when the CPU goes from active to a sleep state and is
// then held, so a changed condition counts only after the next trip through active.
TEST_F(PowerStateTest, DeepSleepBuckDecisionIsMadeFromActiveOnly) {
  run_ok([] {
    uint8_t deeper = ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEPER, deep = ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEP;
    uint8_t active = ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_LP;
    // Until the first temperature report the part counts as hot.
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deeper), 0u);
    EXPECT_TRUE(g_bFrcBuckAct);
    zv_hal_vornmgr_tempco_param_t cool = {25.0f, 0, 0};
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_TEMP, true, &cool), 0u);
    // Sleep to sleep records the state and keeps the decision.
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deep), 0u);
    EXPECT_TRUE(g_bFrcBuckAct);
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &active), 0u);
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deep), 0u);
    EXPECT_FALSE(g_bFrcBuckAct);  // light load, cool, no PLL, no radio
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &active), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_NETAOL), 0u);  // radio up and awake
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deep), 0u);
    EXPECT_TRUE(g_bFrcBuckAct);
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, nullptr),
              ZV_HAL_STATUS_INVALID_ARG);
  });
}

TEST_F(PowerStateTest, RadioSleepTimerStartsRestartsExpiresAndClamps) {
  // The expiry arrives as an interrupt; without the HAL's handlers g_bCm4Sleep would stay set and
  // the wait loop below would run to its limit.
  install_hal_isrs();
  run_ok([&] {
    uint32_t ms = 25;
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, &ms), 0u);
    // 25 * 32768 / 1000 = 819.2, rounded down.
    EXPECT_EQ(hw_reg_read32(0x400303E8u), 819u);  // 25 ms of 32768 Hz
    EXPECT_TRUE(g_bCm4Sleep);
    EXPECT_TRUE(NVIC_GetEnableIRQ(124));
    uint32_t holders = 0;
    zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_XTAL_LS, &holders);
    EXPECT_EQ(holders, 1u);
    sim_cpu_busy_wait_ns(10 * sim::kMs);
    ms = 40;  // a new announcement while it runs restarts it
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, &ms), 0u);
    // 40 ms gives 1310.72 counts, cut to 1310; the 10 ms already spent are not deducted.
    EXPECT_EQ(hw_reg_read32(0x400303E8u), 1310u);
    sim::Time t0 = board.now();
    // The limit of 100 ms turns a lost interrupt into a failed check instead of an endless loop.
    while (g_bCm4Sleep && board.now() - t0 < 100 * sim::kMs) {
      sim_cpu_busy_wait_ns(100 * sim::kUs);
    }
    // Measured from the restart: had the first timer gone on, the flag would have cleared after
    // about 15 ms. The 0.2 ms margin covers the 100 us polling step.
    EXPECT_NEAR(static_cast<double>(board.now() - t0), 40e6, 0.2e6);  // the expiry, through IRQ 124
    EXPECT_EQ(timers.ctrl(15) & 1u, 0u);
    zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_XTAL_LS, &holders);
    EXPECT_EQ(holders, 0u);
    // The radio core's wake-up after an expired timed sleep changes nothing.
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, false, nullptr), 0u);
    EXPECT_FALSE(g_bCm4Sleep);
    // A duration from the radio core that does not fit the compare register
    // is clamped, not wrapped into an early wake-up.
    ms = 0xFFFFFFFEu;
    // The product is about 1.4e11 counts, far above the 32-bit limit of about 4.3e9.
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, &ms), 0u);
    EXPECT_EQ(hw_reg_read32(0x400303E8u), 0xFFFFFFFFu);
    // Open-ended: no timer; the wake-up ends it.
    ms = 0xFFFFFFFFu;
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, &ms), 0u);
    EXPECT_TRUE(g_bCm4Sleep);
    EXPECT_EQ(timers.ctrl(15) & 1u, 0u);
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, false, nullptr), 0u);
    EXPECT_FALSE(g_bCm4Sleep);
    // Owing an answer, the radio core cannot be counted asleep.
    g_bIpcPending = true;
    ms = 30;
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, &ms), ZV_HAL_STATUS_IN_USE);
    EXPECT_FALSE(g_bCm4Sleep);
    // The test has not cleared g_bIpcPending, yet the missing duration is reported as a bad
    // argument and not as IN_USE.
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, nullptr),
              ZV_HAL_STATUS_INVALID_ARG);
  });
}

// Each sleep request here is weighed against the load of that moment, with no trip through active
// in between; that is the difference from trim version 2.
TEST_F(ChipTest, TrimVersion1DecidesTheBuckFromEveryLoad) {
  info.set_trim_version(1, 0);
  run_ok([&] {
    ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
    uint32_t ms = 30;
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, &ms), 0u);  // buck off
    power.set_buck_active(true);
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CM4_SLEEP, true, &ms), ZV_HAL_STATUS_INVALID_ARG);
    zv_hal_vornmgr_tempco_param_t cool = {25.0f, 0, 0};
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_TEMP, true, &cool), 0u);
    uint8_t deep = ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEP, deeper = ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEPER;
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deeper), 0u);
    EXPECT_TRUE(g_bFrcBuckAct);  // CRYPTO and OTP are on
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    // Sleep to sleep is decided again under trim version 1.
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deep), 0u);
    EXPECT_FALSE(g_bFrcBuckAct);
    // A timer on an HFRC division keeps the buck converter busy.
    hw_reg_write32(0x40030200u + 0x20u * 3, (1u << 8) | 1u);  // timer 3: HFRC / 16, enabled
    hw_reg_write32(0x40030010u, 1u << 3);
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deeper), 0u);
    EXPECT_TRUE(g_bFrcBuckAct);
    // The enable bit stays set and only the clock code changes, so the code alone turns the
    // decision.
    hw_reg_write32(0x40030200u + 0x20u * 3, (228u << 8) | 1u);  // a clock code that does not count
    ASSERT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_CPU_STATE, true, &deep), 0u);
    EXPECT_FALSE(g_bFrcBuckAct);
  });
}

TEST_F(ChipTest, DefaultResetNeedsEverythingButOtpOff) {
  trim_version_2();
  run_ok([] {
    ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
    EXPECT_EQ(zv_hal_vornmgr_default_reset(), ZV_HAL_STATUS_FAIL);  // CRYPTO is on
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    // Succeeds with OTP off and leaves it powered. The second call below succeeds with OTP already
    // on, so OTP, unlike CRYPTO, does not block the reset.
    EXPECT_EQ(zv_hal_vornmgr_default_reset(), 0u);  // powers OTP
    bool otp = false;
    zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_OTP, &otp);
    EXPECT_TRUE(otp);
    EXPECT_EQ(zv_hal_vornmgr_default_reset(), 0u);
  });
}

TEST_F(ChipTest, MissingInfo1TrimsRefuseEveryBuckActiveUpdate) {
  mcuctrl.set_info1_in_otp(true);
  trim_version_2();
  run_ok([&] {
    // INFO1 in OTP with OTP off: the strategy's init is refused.
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    // Set by hand because this test calls the manager's init directly, without the power control
    // init that the other tests start from.
    g_ui32TrimVer = 2;
    EXPECT_EQ(zv_hal_vornmgr_init(), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_INIT_STATE, true, nullptr), ZV_HAL_STATUS_FAIL);
    power.set_buck_active(true);
    uint32_t mask = 0x600u;
    // The mask is supplied, so the failure comes from the missing trims and not from the argument
    // check.
    EXPECT_EQ(zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_DEVPWR, true, &mask), ZV_HAL_STATUS_FAIL);
  });
}

}  // namespace
