// Power control: the domain table and shared status groups, memories, the
// CPU performance mode, the low-power start-up, the buck converter, and the
// radio subsystem with healthy and silent radio cores.
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_crm.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_vornmgr.h"

namespace {

using zv_test::ChipTest;

constexpr zv_hal_pwrctrl_periph_e kOtp = ZV_HAL_PWRCTRL_PERIPH_OTP;
constexpr zv_hal_pwrctrl_periph_e kCrypto = ZV_HAL_PWRCTRL_PERIPH_CRYPTO;

// Reads a domain's status through the HAL. The variable starts true, so a false result shows that
// the call wrote it. For a domain that shares its status bits, true means that some member of the
// group is on.
bool enabled(zv_hal_pwrctrl_periph_e p) {
  bool on = true;
  EXPECT_EQ(zv_hal_pwrctrl_periph_enabled(p, &on), 0u);
  return on;
}

// Switches one domain at a time, so no other member of a shared status group is on and the status
// really drops after each disable. Repeating an enable or a disable must succeed without effect.
TEST_F(ChipTest, EveryDomainPowersUpAndDownThroughItsTableRow) {
  run_ok([] {
    for (uint32_t i = 0; i < ZV_HAL_PWRCTRL_PERIPH_MAX; ++i) {
      auto p = static_cast<zv_hal_pwrctrl_periph_e>(i);
      const zu_pwr_s& row = zv_hal_pwrctrl_peripheral_control[i];
      if (p == kOtp || p == kCrypto) {
        continue;  // on from reset; CRYPTO also needs OTP
      }
      SCOPED_TRACE(i);
      ASSERT_EQ(zv_hal_pwrctrl_periph_enable(p), 0u);
      EXPECT_EQ(hw_reg_read32(row.ui32PwrEnRegAddr) & row.ui32PeriphEnable, row.ui32PeriphEnable);
      EXPECT_EQ(hw_reg_read32(row.ui32PwrStatReqAddr) & row.ui32PeriphStatus, row.ui32PeriphStatus);
      EXPECT_TRUE(enabled(p));
      EXPECT_EQ(zv_hal_pwrctrl_periph_enable(p), 0u);  // already on
      ASSERT_EQ(zv_hal_pwrctrl_periph_disable(p), 0u);
      EXPECT_FALSE(enabled(p));
      EXPECT_EQ(zv_hal_pwrctrl_periph_disable(p), 0u);  // already off
    }
    bool on;
    EXPECT_EQ(zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_MAX), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_MAX), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_MAX, &on), ZV_HAL_STATUS_INVALID_ARG);
    // The variable has no initial value, so this relies on the refused call still writing false
    // through the pointer.
    EXPECT_FALSE(on);
    EXPECT_EQ(zv_hal_pwrctrl_periph_enabled(kOtp, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
  // Only the two skipped domains may be left on, which shows that the loop switched off everything
  // it switched on.
  EXPECT_EQ(power.dev_enables(), sim::PowerControl::kCrypto | sim::PowerControl::kOtp);
  EXPECT_EQ(power.aud_status(), 0u);
}

// IOM0 and IOM1 report through the same four status bits, 1 to 4 (0x1E). Disabling the first can't
// wait for those bits to clear, because the second holds them up; only the last member out may
// wait.
TEST_F(ChipTest, SharedStatusGroupStaysUpForItsOtherMember) {
  sim::Time iom0_off = 0, iom1_off = 0;
  run_ok([&] {
    ASSERT_EQ(zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_IOM0), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_IOM1), 0u);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & 0x1Eu, 0x1Eu);
    sim::Time t0 = board.now();
    EXPECT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_IOM0), 0u);
    iom0_off = board.now() - t0;
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & 0x1Eu, 0x1Eu);
    EXPECT_TRUE(enabled(ZV_HAL_PWRCTRL_PERIPH_IOM0));  // the status is the group's
    t0 = board.now();
    EXPECT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_IOM1), 0u);
    iom1_off = board.now() - t0;
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & 0x1Eu, 0u);
  });
  EXPECT_LT(iom0_off, sim::kUs);  // returned at once, no status wait
  EXPECT_GE(iom1_off, sim::kUs);  // waited for the group to drop
}

TEST_F(ChipTest, DomainRefusalsAndTimeouts) {
  run_ok([&] {
    // CRYPTO goes off before OTP because it depends on it; the enables below have to come in the
    // opposite order.
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(kCrypto), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(kOtp), 0u);
    EXPECT_EQ(zv_hal_pwrctrl_periph_enable(kCrypto), ZV_HAL_STATUS_FAIL);  // needs OTP
    EXPECT_EQ(zv_hal_pwrctrl_periph_enable(kOtp), 0u);
    EXPECT_EQ(zv_hal_pwrctrl_periph_enable(kCrypto), 0u);
    // CRYPTO's power and its HFRC hold go together: one user after the enable, none after the
    // disable.
    uint32_t holders = 0;
    zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_HFRC, &holders);
    EXPECT_EQ(holders, 1u);  // the crypto block runs on the HFRC
    EXPECT_EQ(zv_hal_pwrctrl_periph_disable(kCrypto), 0u);
    zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_HFRC, &holders);
    EXPECT_EQ(holders, 0u);

    // The mask is bit 13; the model keeps that status bit from rising, so the enable polls until
    // it gives up.
    power.set_dev_stuck(0x2000u, true);  // ADC never comes up
    EXPECT_EQ(zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_ADC), ZV_HAL_STATUS_TIMEOUT);

    // An OTP access in flight keeps the domain on.
    otp.set_busy(true);
    // The clock is read just before the call, so the difference covers the whole wait for the OTP
    // access.
    sim::Time t0 = board.now();
    EXPECT_EQ(zv_hal_pwrctrl_periph_disable(kOtp), ZV_HAL_STATUS_TIMEOUT);
    // 100000 polling steps (17 delay passes and a read each at 96 MHz).
    EXPECT_NEAR(static_cast<double>(board.now() - t0), 100000 * 541.25, 1e6);
    EXPECT_TRUE(enabled(kOtp));
  });
}

TEST_F(ChipTest, BootRomPowerFollowsTheRomMode) {
  run_ok([] {
    // Always-on mode (from reset): nothing to switch.
    EXPECT_EQ(zv_hal_pwrctrl_rom_disable(), 0u);
    EXPECT_NE(hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS) & ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk, 0u);
    // The mode is a plain global that the ROM calls consult. The same disable call that left the
    // ROM powered above now switches it off.
    g_eCurROMPwrMode = ZV_HAL_PWRCTRL_ROM_AUTO;
    EXPECT_EQ(zv_hal_pwrctrl_rom_disable(), 0u);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS) & ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk, 0u);
    EXPECT_EQ(zv_hal_pwrctrl_rom_enable(), 0u);
    EXPECT_NE(hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS) & ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk, 0u);
  });
}

TEST_F(ChipTest, SramConfigurationPowerAndRetention) {
  // Preset to all ones so that the bits the configuration clears become visible.
  board.bus().poke(0x4000C040u, 0xFFu);  // MMSOVERRIDE
  run_ok([] {
    zv_hal_pwrctrl_sram_memcfg_t c = {ZV_HAL_PWRCTRL_SRAM_0P75M, ZV_HAL_PWRCTRL_SRAM_1M, ZV_HAL_PWRCTRL_SRAM_NONE,
                                      ZV_HAL_PWRCTRL_SRAM_0P75M, ZV_HAL_PWRCTRL_SRAM_1M};
    EXPECT_EQ(zv_hal_pwrctrl_sram_config(&c), 0u);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_SSRAMPWRST) & 3u, 2u);
    // The expected word is 4 + 128 + 2 = 0x86, compared over the whole register, so a stray
    // retention bit would fail too.
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_SSRAMRETCFG), (1u << 2) | (2u << 6) | 2u);
    // From the preset 0xFF only bits 2, 3, 6 and 7 are cleared: 0xFF less 0xCC is 0x33.
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_MMSOVERRIDE), 0x33u);
    EXPECT_EQ(zv_hal_pwrctrl_sram_config(nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
}

TEST_F(ChipTest, CoreLowPowerControlRefusesRamOffUnderTheCaches) {
  run_ok([] {
    zv_hal_pwrctrl_pwrmodctl_cpdlp_t off = {ZV_HAL_PWRCTRL_RLP_OFF, ZV_HAL_PWRCTRL_ELP_RET, ZV_HAL_PWRCTRL_CLP_ON_CLK_OFF};
    EXPECT_EQ(zv_hal_pwrctrl_pwrmodctl_cpdlp_config(off), 0u);
    // The three settings are packed four bits apart, which gives one hex digit each; reading them
    // back must undo the packing.
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_CPDLPSTATE), 0x321u);
    zv_hal_pwrctrl_pwrmodctl_cpdlp_t back;
    EXPECT_EQ(zv_hal_pwrctrl_pwrmodctl_cpdlp_get(&back), 0u);
    EXPECT_EQ(back.eRlpConfig, ZV_HAL_PWRCTRL_RLP_OFF);
    EXPECT_EQ(back.eElpConfig, ZV_HAL_PWRCTRL_ELP_RET);
    EXPECT_EQ(back.eClpConfig, ZV_HAL_PWRCTRL_CLP_ON_CLK_OFF);
    // Cleared first, so that the refused request below can be shown to have written nothing.
    hw_reg_write32(ZV_HAL_PWRCTRL_CPDLPSTATE, 0u);
    // Switches on the data cache bit. Cache contents would be lost with the RAM off, so the
    // request accepted a moment ago must now fail.
    SCB->CCR |= SCB_CCR_DC_Msk;
    EXPECT_EQ(zv_hal_pwrctrl_pwrmodctl_cpdlp_config(off), ZV_HAL_STATUS_FAIL);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_CPDLPSTATE), 0u);
  });
}

// Walks through the conditions for the fastest mode in turn: a valid mode number, an active buck
// converter, then a PLL set to a usable frequency. Each refusal has to leave the way open for the
// next attempt.
TEST_F(ChipTest, PerformanceModeRefusalsAndPllForHp2) {
  run_ok([&] {
    // The modes are numbered 1 to 3, so 0 and 4 test both edges of the range.
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select((zv_hal_pwrctrl_mcu_mode_e)0), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select((zv_hal_pwrctrl_mcu_mode_e)4), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER), 0u);  // current
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1),
              ZV_HAL_STATUS_INVALID_OPERATION);  // buck not active
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2),
              ZV_HAL_STATUS_INVALID_OPERATION);
    power.set_buck_active(true);
    // The buck is active now but the PLL has no configuration, and the status changes from an
    // invalid operation to a plain failure. 180 MHz fails in the same way; 250 MHz is accepted.
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2), ZV_HAL_STATUS_FAIL);
    ASSERT_EQ(zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, 180000000u, nullptr), 0u);
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2), ZV_HAL_STATUS_FAIL);
    ASSERT_EQ(zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, 250000000u, nullptr), 0u);

    ASSERT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2), 0u);
    EXPECT_EQ(power.perf_state(), 3);
    EXPECT_EQ(g_eCurMcuPwrMode, ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2);
    uint32_t holders = 0;
    zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, &holders);
    // The mode switch takes the PLL hold on the CPU's behalf. Configuring the frequency took none
    // that would show here, as the count is one and not two.
    EXPECT_EQ(holders, 1u);
    EXPECT_TRUE(mcuctrl.pll_locked());

    ASSERT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1), 0u);
    EXPECT_EQ(power.perf_state(), 2);
    zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, &holders);
    EXPECT_EQ(holders, 0u);  // the CPU's hold went with HP2
    EXPECT_FALSE(mcuctrl.pll_switched_on());
  });
  sim::McuCtrl::Identity id;
  // Bits 5 and 6 of the part's identity say which fast modes it has. With only bit 5 set, HP2 is
  // refused however the buck and the PLL stand.
  id.sku = (id.sku & ~0x60u) | 0x20u;  // HP1 only
  mcuctrl.set_identity(id);
  run_ok([] {
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2),
              ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER), 0u);
  });
  EXPECT_EQ(power.perf_state(), 1);
}

// A switch that gets no answer must leave no trace: the recorded mode, the request register and
// the PLL hold all return to what they were under HP1.
TEST_F(ChipTest, FailedPerformanceSwitchRestoresTheModeAndDropsTheCpuHold) {
  power.set_buck_active(true);
  run_ok([&] {
    ASSERT_EQ(zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, 250000000u, nullptr), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1), 0u);
    power.set_perf_answers(false);
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2), ZV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(g_eCurMcuPwrMode, ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PWRCTRL_MCUPERFREQ) & 3u, 2u);  // the HP1 request is back
    // Starts at 9 so that the zero expected below has to come from the call.
    uint32_t holders = 9;
    zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, &holders);
    EXPECT_EQ(holders, 0u);
    EXPECT_FALSE(mcuctrl.pll_switched_on());
    // Switching down can time out as well, and the recorded mode has to stay at HP1 then too.
    EXPECT_EQ(zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER), ZV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(g_eCurMcuPwrMode, ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1);
  });
  // The model never answered, so it still reports the state reached by the last switch that
  // worked.
  EXPECT_EQ(power.perf_state(), 2);
}

TEST_F(ChipTest, LowPowerStartUpSettings) {
  mcuctrl.set_info1_in_otp(true);
  info.set_record(516, {0x00410000u});  // main pointer
  // Eight words, the last being 8, so the check on SOCID7 also proves that the whole record was
  // read in order.
  info.set_record(520, {1, 2, 3, 4, 5, 6, 7, 8});
  run_ok([] {
    // Both domains are switched off first, so the start-up has to power OTP by itself before it
    // can read INFO1.
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(kCrypto), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(kOtp), 0u);
    EXPECT_EQ(zv_hal_pwrctrl_low_power_init(), 0u);
  });
  // The start-up powered OTP to read INFO1 from it, filled the cache, and the
  // low-power initialisation switched CRYPTO and OTP off again.
  EXPECT_EQ(g_sINFO1regs.ui32INFO1GlobalValid, ZV_HAL_PWRCTRL_INFO1_VALID);
  EXPECT_EQ(g_sINFO1regs.ui32MAINPTR, 0x00410000u);
  EXPECT_EQ(g_sINFO1regs.ui32SOCID7, 8u);
  EXPECT_EQ(g_ui32TrimVer, 0u);  // INFO1 holds no trim version
  EXPECT_FALSE(power.dev_powered(sim::PowerControl::kOtp | sim::PowerControl::kCrypto));
  EXPECT_EQ(g_eCurROMPwrMode, ZV_HAL_PWRCTRL_ROM_AUTO);
  // 0xB leaves bits 0, 1 and 3 set and bit 2 clear.
  EXPECT_EQ(power.mem_status(), 0xBu);  // the boot ROM off until called
  uint32_t memret = board.bus().peek(ZV_HAL_PWRCTRL_MEMRETCFG);
  EXPECT_EQ(memret & 0x1Fu, ZV_HAL_PWRCTRL_MEMRETCFG_NVMPWDSLP_Msk | (1u << 2));
  EXPECT_EQ(clkgen.misc(), 0x00FB7E00u);
  EXPECT_EQ(clkgen.clkctrl(), 0u);
  // Visits the clock registers from kFirst to kLast inclusive, one word apart. Each must read
  // exactly 8, so a register left with its enable bit 0 set would be caught.
  for (uint32_t off = sim::Crm::kFirst; off <= sim::Crm::kLast; off += 4) {
    EXPECT_EQ(crm.reg(off), 8u);
  }
  EXPECT_TRUE(g_bOrigTrimsStored);
  EXPECT_EQ(g_orig_TVRGCVREFTRIM, 0x35u);
  EXPECT_EQ(g_orig_TVRGFVREFTRIM, 0x2Au);
  EXPECT_EQ(g_orig_CORELDOTEMPCOTRIM, 0x9u);
  EXPECT_EQ(g_orig_CORELDOACTIVETRIM, 0x155u);
  // These peeks compare whole words, so an extra bit fails them. At 0x4000AA1C only bit 0 counts.
  EXPECT_EQ(board.bus().peek(0x4000AB7Cu), 1u << 30);
  EXPECT_EQ(board.bus().peek(0x4000AB80u), (1u << 16) | (1u << 11));
  EXPECT_EQ(board.bus().peek(0x4000C1C8u), 1u << 2);
  EXPECT_EQ(board.bus().peek(0x4000AA1Cu) & 1u, 1u);
  EXPECT_EQ(power.cpdlp_state(), 0u);
}

TEST_F(ChipTest, UnreadableTrimVersionCountsAsNone) {
  // INFO1 in OTP, and OTP will not come up: the trim version cannot be read.
  mcuctrl.set_info1_in_otp(true);
  // A real version 2 is on record, so the zero expected later can't come from an empty record; it
  // shows that the failed read was noticed.
  info.set_trim_version(2, 0);
  power.set_dev_stuck(1u << 27, true);
  // 99 is no expected result, so a zero proves that the start-up ran to its end and reported
  // success in spite of the unreadable version.
  uint32_t status = 99;
  run_ok([&] { status = zv_hal_pwrctrl_mcu_and_vornmgr_init(); });
  // Not the unread marker, which would compare as the newest trim version.
  EXPECT_EQ(g_ui32TrimVer, 0u);
  EXPECT_FALSE(g_bIsTrimver1OrNewer);
  EXPECT_EQ(status, 0u);
}

TEST_F(ChipTest, BuckConverterStartPerTrimVersion) {
  trim_version_2();
  run_ok([] {
    // Must come before the buck start, because it sets the trim version flags by which that start
    // chooses its steps.
    ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
    ASSERT_TRUE(g_bIsTrimver2OrNewer);
    EXPECT_EQ(zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT, nullptr), 0u);
  });
  EXPECT_TRUE(power.buck_active());
  // The low 19 bits with bit 6 clear: 0x7FFFF less 0x40.
  EXPECT_EQ(board.bus().peek(0x4000AB3Cu), 0x7FFBFu);
  EXPECT_EQ(board.bus().peek(0x4000AB68u), 8u);  // the after-enable step
  uint32_t vr = board.bus().peek(ZV_HAL_MCUCTRL_VRCTRL);
  // The mask covers bits 16 to 19 and the expected value sets 17 to 19, so bit 16, the override,
  // is required to be clear.
  EXPECT_EQ(vr & (0xFu << 16), 0x7u << 17);  // PDNB, RSTB, ACTIVE; no override
  EXPECT_NE(board.bus().peek(ZV_HAL_MCUCTRL_HFRC) & ZV_HAL_MCUCTRL_HFRC_SIMOBUCKCLKEN_Msk, 0u);
  run_ok([] {
    EXPECT_EQ(zv_hal_pwrctrl_control((zv_hal_pwrctrl_control_e)4, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_XTAL_PWDN_DEEPSLEEP, nullptr), 0u);
  });
  // 32 shifted left by 2 is 0x80, and the whole register must equal it.
  EXPECT_EQ(board.bus().peek(ZV_HAL_MCUCTRL_XTALGENCTRL), 32u << 2);
  EXPECT_EQ(board.bus().peek(ZV_HAL_MCUCTRL_XTALCTRL), 1u);
}

// The same start-up as for version 2, but here the override bit has to be left set; clearing it
// for both versions would pass the test above and fail this one.
TEST_F(ChipTest, BuckOverrideStaysOnForTrimVersion1) {
  info.set_trim_version(1, 0);
  run_ok([] {
    ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
    ASSERT_TRUE(g_bIsTrimver1);
    EXPECT_EQ(zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT, nullptr), 0u);
  });
  EXPECT_NE(board.bus().peek(ZV_HAL_MCUCTRL_VRCTRL) & ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk, 0u);
}

// CRYPTO is on from reset, so the power-down needs no enabling step first. Power gone and request
// bit set must both hold, since cutting the power alone would satisfy the first check.
TEST_F(ChipTest, CryptoPowerDownAsksTheBlockFirst) {
  run_ok([] { EXPECT_EQ(zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_CRYPTO_POWERDOWN, nullptr), 0u); });
  EXPECT_FALSE(power.dev_powered(sim::PowerControl::kCrypto));
  EXPECT_EQ(board.bus().peek(0x400C0A80u) & 1u, 1u);  // the power-down request was made
}

TEST_F(ChipTest, TemperatureReportNeedsAStrategyToAnswer) {
  trim_version_2();
  run_ok([] {
    // Both limits start at 1, a value no answer below uses, so stale contents can't pass for a
    // result.
    zv_hal_pwrctrl_temp_thresh_t t = {1.0f, 1.0f};
    EXPECT_EQ(zv_hal_pwrctrl_temp_update(25.0f, &t), 0u);  // runs the start-up first
    EXPECT_EQ(t.fLowThresh, -273.0f);
    EXPECT_EQ(t.fHighThresh, 50.0f);
    // No range covers 1000 degrees. The call fails and also zeroes both limits, so a caller that
    // ignores the status doesn't go on with the range from the previous report.
    EXPECT_EQ(zv_hal_pwrctrl_temp_update(1000.0f, &t), ZV_HAL_STATUS_FAIL);
    EXPECT_EQ(t.fLowThresh, 0.0f);
    EXPECT_EQ(t.fHighThresh, 0.0f);
    EXPECT_EQ(zv_hal_pwrctrl_temp_update(25.0f, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
}

// These tests need the HAL's own interrupt handlers, because the mailbox traffic with the radio
// core is completed in them.
class RadioBootTest : public ChipTest {
 protected:
  void SetUp() override { install_hal_isrs(); }
};

TEST_F(RadioBootTest, HealthyRadioBootsAndGetsTheCrystalTrim) {
  sim::Time took = 0;
  run_ok([&] {
    zv_hal_clkmgr_initialize();
    // The first word loses bit 8 (0x1A0 becomes 0xA0), the third loses its top digit (0xF54150
    // becomes 0x54150), and the second already fits and passes unchanged.
    zv_hal_clkmgr_rfxtal_config_t trim = {0x1A0u, 0x47C00u, 0xF54150u};  // masked on the way
    ASSERT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_CONFIGURE_RFXTAL, &trim), 0u);
    EXPECT_TRUE(radio.messages().empty());  // stored, not sent: the radio core is down
    sim::Time t0 = board.now();
    ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
    took = board.now() - t0;
    EXPECT_EQ(zv_hal_ipc_mbox_init_state_get(), ZV_HAL_IPC_MBOX_INIT_STATE_INITIALIZED);
    EXPECT_TRUE(NVIC_GetEnableIRQ(17));
    EXPECT_TRUE(NVIC_GetEnableIRQ(18));
    // A boot while the radio is up is refused, and the checks after the run show it still running.
    EXPECT_EQ(zv_hal_pwrctrl_rss_bootup(), ZV_HAL_STATUS_IN_USE);
  });
  EXPECT_TRUE(radio.running());
  EXPECT_EQ(radio.xtal_config(), (std::vector<uint32_t>{0xA0u, 0x47C00u, 0x54150u}));
  // Power-up, the radio core's own start, then the trim handshake.
  EXPECT_NEAR(static_cast<double>(took), 2.08e6, 0.05e6);
  EXPECT_EQ(mailbox.d2m_error(), 0u);
}

TEST_F(RadioBootTest, PowerOffReturnsTheMailboxToNotReadyAndAllowsANewBoot) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
    EXPECT_EQ(zv_hal_pwrctrl_rss_pwroff(), 0u);
    EXPECT_EQ(zv_hal_ipc_mbox_init_state_get(), ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY);
    EXPECT_FALSE(NVIC_GetEnableIRQ(17));
    EXPECT_FALSE(NVIC_GetEnableIRQ(18));
    // A mailbox interrupt left pending would fire as soon as the next boot enables it, before the
    // mailbox is ready.
    EXPECT_FALSE(NVIC_GetPendingIRQ(18));
    EXPECT_EQ(zv_hal_pwrctrl_rss_pwroff(), 0u);  // already off
    EXPECT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
  });
  // Counts just the two real boots; the repeated power-off in between had no effect.
  EXPECT_EQ(radio.boots(), 2u);
  EXPECT_TRUE(radio.running());
}

TEST_F(RadioBootTest, SilentRadioTimesOutAfter600msWithTheMailboxInterruptsEnabled) {
  // The radio core starts but never reports its mailbox as ready, so the boot call has to run into
  // its own limit.
  radio.config().raise_ipcinit = false;
  sim::Time took = 0;
  run_ok([&] {
    sim::Time t0 = board.now();
    EXPECT_EQ(zv_hal_pwrctrl_rss_bootup(), ZV_HAL_STATUS_TIMEOUT);
    took = board.now() - t0;
    // The timeout does not undo the interrupt set-up: both lines stay enabled while the mailbox
    // state stays not ready.
    EXPECT_TRUE(NVIC_GetEnableIRQ(17));
    EXPECT_TRUE(NVIC_GetEnableIRQ(18));
    EXPECT_EQ(zv_hal_ipc_mbox_init_state_get(), ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY);
  });
  // 60000 steps of the 10 us delay (305 passes at 96 MHz) and a read.
  EXPECT_NEAR(static_cast<double>(took), 60000 * (9531.25 + 10), 3e6);
}

// Covers four notices in turn: a usable one, one that arrives while an answer is owed, one of zero
// length and one cut short. Only the first may mark the radio core as asleep and start timer 15.
TEST_F(RadioBootTest, SleepNoticeStartsTheWakeTimerUnlessAnAnswerIsOwed) {
  trim_version_2();
  run_ok([] {
    ASSERT_EQ(zv_hal_pwrctrl_mcu_and_vornmgr_init(), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT, nullptr), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
  });
  radio.send_sleep_notice(25);
  // The notice is handled in an interrupt, so the CPU needs some simulated running time before the
  // results can be checked.
  run_ok([] { sim_cpu_busy_wait_ns(10000); });
  // 25 ms less the 10 ms buck advance, in crystal counts.
  EXPECT_EQ(board.bus().peek(0x400303E8u), 15u * 32768u / 1000u);
  EXPECT_TRUE(g_bCm4Sleep);
  EXPECT_EQ(timers.ctrl(15) & 1u, 1u);

  // A kick the radio core never answers leaves a message pending; the next
  // notice drops the stale flag and is not used.
  run_ok([] {
    uint32_t kick = 0xA868u;
    // The write itself marks an answer as owed and clears the sleep flag at once, without waiting
    // for any interrupt.
    ASSERT_EQ(zv_hal_ipc_mbox_data_write(&kick, 1), 0u);
    EXPECT_FALSE(g_bCm4Sleep);  // owing an answer, the radio core counts as awake
  });
  radio.send_sleep_notice(60);
  run_ok([] { sim_cpu_busy_wait_ns(10000); });
  // The notice clears the pending state although no answer to the kick ever came, so a later
  // notice can be used again.
  EXPECT_FALSE(zv_hal_ipc_mbox_msg_pending_get());
  EXPECT_FALSE(g_bIpcPending);
  EXPECT_FALSE(g_bCm4Sleep);
  EXPECT_EQ(timers.ctrl(15) & 1u, 0u);
  // Both messages are sent before the CPU runs again, so the two checks at the end cover them
  // together.
  radio.send_sleep_notice(0);
  radio.send({0xA872u});  // a notice without its duration word
  run_ok([] { sim_cpu_busy_wait_ns(10000); });
  EXPECT_FALSE(g_bCm4Sleep);
  EXPECT_EQ(timers.ctrl(15) & 1u, 0u);
}

}  // namespace
