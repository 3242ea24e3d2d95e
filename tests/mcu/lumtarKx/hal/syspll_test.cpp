// System PLL: the handle life cycle, configuration checks and register
// writes, lock and its time-out, and the settings generator in single
// precision (the expected values come from an independent float32 model of
// the same steps; exact arithmetic would give other fractions).
#include "chip_fixture.h"
#include "hw/reg.h"
#include "zv_hal_syspll.h"

namespace {

using zv_test::ChipTest;

zv_hal_syspll_config_t valid_config() {
  // 48 MHz / 24 x 125 = 250 MHz, / 5 / 2 = 25 MHz.
  return zv_hal_syspll_config_t{ZV_HAL_SYSPLL_FREFSEL_HFRC192DIV4, ZV_HAL_SYSPLL_VCOSEL_VCOHI,
                                ZV_HAL_SYSPLL_FMODE_INTEGER, 24, 5, 2, 125, 0, true, true};
}

TEST_F(ChipTest, PllHandleFollowsTheHalRules) {
  run_ok([&] {
    void* h = nullptr;
    EXPECT_EQ(zv_hal_syspll_initialize(1, &h), ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(zv_hal_syspll_initialize(1, nullptr), ZV_HAL_STATUS_OUT_OF_RANGE);  // module checked first
    EXPECT_EQ(zv_hal_syspll_initialize(0, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    hw_reg_write32(ZV_HAL_CLKGEN_CLKCTRL, ZV_HAL_CLKGEN_CLKCTRL_PLLVCOEN_Msk | ZV_HAL_CLKGEN_CLKCTRL_PLLDIVEN_Msk);
    ASSERT_EQ(zv_hal_syspll_initialize(0, &h), 0u);
    EXPECT_EQ(*static_cast<uint32_t*>(h) & 0x01FFFFFFu, (1u << 24) | ZV_HAL_MAGIC_SYSPLL);
    EXPECT_TRUE(mcuctrl.pll_supplies_on());
    EXPECT_EQ(clkgen.clkctrl(), 0u);  // outputs gated off
    void* h2 = nullptr;
    EXPECT_EQ(zv_hal_syspll_initialize(0, &h2), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(h2, nullptr);

    EXPECT_EQ(zv_hal_syspll_lock_wait(h), ZV_HAL_STATUS_INVALID_OPERATION);  // not switched on
    zv_hal_syspll_config_t c = valid_config();
    ASSERT_EQ(zv_hal_syspll_configure(h, &c), 0u);
    ASSERT_EQ(zv_hal_syspll_enable(h), 0u);
    EXPECT_EQ(zv_hal_syspll_enable(h), 0u);
    EXPECT_EQ(zv_hal_syspll_configure(h, &c), ZV_HAL_STATUS_INVALID_OPERATION);  // enabled
    EXPECT_EQ(zv_hal_syspll_lock_wait(h), 0u);
    EXPECT_TRUE(mcuctrl.pll_locked());
    EXPECT_EQ(zv_hal_syspll_disable(h), 0u);
    EXPECT_FALSE(mcuctrl.pll_switched_on());
    ASSERT_EQ(zv_hal_syspll_deinitialize(h), 0u);
    EXPECT_FALSE(mcuctrl.pll_supplies_on());
    for (void* bad : {h, static_cast<void*>(nullptr)}) {
      EXPECT_EQ(zv_hal_syspll_enable(bad), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_syspll_disable(bad), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_syspll_configure(bad, &c), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_syspll_lock_wait(bad), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_syspll_deinitialize(bad), ZV_HAL_STATUS_INVALID_HANDLE);
    }
    EXPECT_EQ(zv_hal_syspll_initialize(0, &h2), 0u);  // again after deinitialise
  });
}

TEST_F(ChipTest, PllConfigurationChecksAndRegisterFields) {
  run_ok([&] {
    void* h = nullptr;
    ASSERT_EQ(zv_hal_syspll_initialize(0, &h), 0u);
    struct Case {
      const char* what;
      void (*change)(zv_hal_syspll_config_t&);
      uint32_t result;
    };
    const Case cases[] = {
        {"refdiv 64", [](zv_hal_syspll_config_t& c) { c.ui8RefDiv = 64; }, ZV_HAL_STATUS_INVALID_ARG},
        {"int fb 9", [](zv_hal_syspll_config_t& c) { c.ui16FBDivInt = 9; }, ZV_HAL_STATUS_INVALID_ARG},
        {"int fb 961", [](zv_hal_syspll_config_t& c) { c.ui16FBDivInt = 961; }, ZV_HAL_STATUS_INVALID_ARG},
        {"frac fb 97",
         [](zv_hal_syspll_config_t& c) {
           c.eFractionMode = ZV_HAL_SYSPLL_FMODE_FRACTION;
           c.ui16FBDivInt = 97;
         },
         ZV_HAL_STATUS_INVALID_ARG},
        {"pd1 8", [](zv_hal_syspll_config_t& c) { c.ui8PostDiv1 = 8; }, ZV_HAL_STATUS_INVALID_ARG},
        {"pd2 above pd1",
         [](zv_hal_syspll_config_t& c) {
           c.ui8PostDiv1 = 2;
           c.ui8PostDiv2 = 3;
         },
         ZV_HAL_STATUS_INVALID_ARG},
        {"int fb 960", [](zv_hal_syspll_config_t& c) { c.ui16FBDivInt = 960; }, 0u},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      uint32_t div1_before = hw_reg_read32(ZV_HAL_SYSPLL_PLLDIV1);
      zv_hal_syspll_config_t c = valid_config();
      k.change(c);
      EXPECT_EQ(zv_hal_syspll_configure(h, &c), k.result);
      if (k.result != 0u) {
        EXPECT_EQ(hw_reg_read32(ZV_HAL_SYSPLL_PLLDIV1), div1_before);  // untouched
      }
    }
    zv_hal_syspll_config_t c = {ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz, ZV_HAL_SYSPLL_VCOSEL_VCOLO,
                                ZV_HAL_SYSPLL_FMODE_FRACTION, 4, 5, 1, 10, 4026528, false, true};
    ASSERT_EQ(zv_hal_syspll_configure(h, &c), 0u);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_SYSPLL_PLLDIV1), (10u << 16) | (5u << 12) | (1u << 8) | 4u);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_SYSPLL_PLLDIV0), 4026528u);
    uint32_t ctl = hw_reg_read32(ZV_HAL_SYSPLL_PLLCTL0);
    EXPECT_EQ(ctl & 0x3FFu, (2u << 5) | ZV_HAL_SYSPLL_PLLCTL0_FOUTVCOPD_Msk);  // fraction, VCO gated
    EXPECT_EQ(clkgen.clkctrl(), ZV_HAL_CLKGEN_CLKCTRL_PLLDIVEN_Msk);
  });
}

TEST_F(ChipTest, PllLockTimeoutScalesWithTheReferenceDivider) {
  mcuctrl.set_lock_failure(true);
  sim::Time took = 0;
  run_ok([&] {
    void* h = nullptr;
    ASSERT_EQ(zv_hal_syspll_initialize(0, &h), 0u);
    zv_hal_syspll_config_t c = valid_config();
    c.ui8RefDiv = 2;  // high band: (2 x 1875 + 11) / 12 = 313 us
    ASSERT_EQ(zv_hal_syspll_configure(h, &c), 0u);
    ASSERT_EQ(zv_hal_syspll_enable(h), 0u);
    sim::Time t0 = board.now();
    EXPECT_EQ(zv_hal_syspll_lock_wait(h), ZV_HAL_STATUS_TIMEOUT);
    took = board.now() - t0;
    EXPECT_TRUE(mcuctrl.pll_switched_on());  // left on for the caller
  });
  // 313 polling steps of 17 delay passes and a read at 96 MHz, and the first reads.
  EXPECT_NEAR(static_cast<double>(took), 313 * 541.25, 200.0);
}

TEST(PllGenerator, VcoSettingsInSinglePrecision) {
  struct Case {
    float ref, vco;
    bool favor_lock;
    uint32_t result;
    uint8_t mode, band, refdiv;
    uint16_t fb;
    uint32_t frac;
  };
  constexpr uint8_t I = ZV_HAL_SYSPLL_FMODE_INTEGER, F = ZV_HAL_SYSPLL_FMODE_FRACTION;
  constexpr uint8_t HI = ZV_HAL_SYSPLL_VCOSEL_VCOHI, LO = ZV_HAL_SYSPLL_VCOSEL_VCOLO;
  const Case cases[] = {
      {48.0f, 250.0f, false, 0, I, HI, 24, 125, 0},  // g = 2 MHz
      {48.0f, 96.0f, false, 0, I, LO, 5, 10, 0},     // 2 / 1 scaled up to a ratio of 10
      // Favouring lock speed the fraction wins with the smaller divider. In
      // single precision 500 / 48 keeps 20 fraction bits: 6990512, where
      // exact arithmetic would give 6990507.
      {48.0f, 250.0f, true, 0, F, HI, 2, 10, 6990512},
      // No integer solution in single precision: 4026528, not 4026532.
      {48.0f, 245.76f, false, 0, F, HI, 2, 10, 4026528},
      {48.0f, 59.9f, false, ZV_HAL_STATUS_OUT_OF_RANGE, 0, 0, 0, 0, 0},
      {48.0f, 960.5f, false, ZV_HAL_STATUS_OUT_OF_RANGE, 0, 0, 0, 0, 0},
      {10000.0f, 60.0f, false, ZV_HAL_STATUS_FAIL, 0, 0, 0, 0, 0},  // no divider reaches it
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.vco);
    g_bSysPllFavorLockSpeed = k.favor_lock;
    zv_hal_syspll_config_t c = {};
    c.ui8PostDiv1 = 7;  // not the generator's field
    ASSERT_EQ(zv_hal_syspll_config_generate(&c, k.ref, k.vco), k.result);
    EXPECT_EQ(c.ui8PostDiv1, 7u);
    if (k.result != 0u) {
      continue;
    }
    EXPECT_EQ(c.eFractionMode, k.mode);
    EXPECT_EQ(c.eVCOSel, k.band);
    EXPECT_EQ(c.ui8RefDiv, k.refdiv);
    EXPECT_EQ(c.ui16FBDivInt, k.fb);
    EXPECT_EQ(c.ui32FBDivFrac, k.frac);
  }
  g_bSysPllFavorLockSpeed = false;
  EXPECT_EQ(zv_hal_syspll_config_generate(nullptr, 48.0f, 250.0f), ZV_HAL_STATUS_INVALID_ARG);
  EXPECT_EQ(zv_hal_syspll_emphasis_set((zv_hal_syspll_emphasis_mode_e)2), 0u);
  EXPECT_FALSE(g_bSysPllFavorLockSpeed);
}

TEST(PllGenerator, PostDividerOutputChoosesTheCheaperBand) {
  zv_hal_syspll_config_t c = {};
  c.eFref = ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz;
  c.bVCOOutEnable = true;
  // 24.576 MHz from 48 MHz: the low band needs 122.88 MHz (/5), the high band
  // 245.76 MHz (/5/2), both in fraction mode; the high band costs less.
  ASSERT_EQ(zv_hal_syspll_config_generate_with_postdiv(&c, 48000000u, 24576000u), 0u);
  EXPECT_EQ(c.eVCOSel, ZV_HAL_SYSPLL_VCOSEL_VCOHI);
  EXPECT_EQ(c.eFractionMode, ZV_HAL_SYSPLL_FMODE_FRACTION);
  EXPECT_EQ(c.ui8RefDiv, 2u);
  EXPECT_EQ(c.ui16FBDivInt, 10u);
  EXPECT_EQ(c.ui32FBDivFrac, 4026528u);
  EXPECT_EQ(c.ui8PostDiv1, 5u);
  EXPECT_EQ(c.ui8PostDiv2, 2u);
  EXPECT_EQ(c.eFref, ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz);  // left alone
  EXPECT_TRUE(c.bVCOOutEnable);
  // 50 MHz: integer solutions in both bands (100 MHz /2 and 250 MHz /5).
  ASSERT_EQ(zv_hal_syspll_config_generate_with_postdiv(&c, 48000000u, 50000000u), 0u);
  EXPECT_EQ(c.eFractionMode, ZV_HAL_SYSPLL_FMODE_INTEGER);
  EXPECT_EQ(c.ui8RefDiv, 24u);
  EXPECT_EQ(c.ui16FBDivInt, 125u);
  EXPECT_EQ(c.ui8PostDiv1, 5u);
  EXPECT_EQ(c.ui8PostDiv2, 1u);
  // A reference below 10 MHz with no common divisor of 1 MHz: refused, not
  // a division by zero.
  EXPECT_EQ(zv_hal_syspll_config_generate_minFVCO(&c, 9000000u, 24576000u, 60000000u), ZV_HAL_STATUS_OUT_OF_RANGE);
  EXPECT_EQ(zv_hal_syspll_config_generate_with_postdiv(&c, 9000000u, 24576000u), ZV_HAL_STATUS_OUT_OF_RANGE);
  EXPECT_EQ(zv_hal_syspll_config_generate_minFVCO(&c, 48000000u, 1000000u, 60000000u), ZV_HAL_STATUS_OUT_OF_RANGE);
}

TEST(PllGenerator, PostDividersForAFixedVco) {
  struct Case {
    uint32_t vco, out, ppm, result;
    uint8_t pd1, pd2;
  };
  const Case cases[] = {
      {245760000u, 24576000u, 0, 0, 5, 2},                           // ratio 10
      {249999992u, 22727272u, 0, ZV_HAL_STATUS_OUT_OF_RANGE, 0, 0},  // ratio 11 is served by 12
      {249999992u, 22727272u, 100000, 0, 6, 2},                      // within 10 %
      {250000000u, 5000000u, 0, ZV_HAL_STATUS_OUT_OF_RANGE, 0, 0},   // ratio 50
      {250000000u, 250000000u, 0, 0, 1, 1},
      {250000000u, 0u, 0, ZV_HAL_STATUS_OUT_OF_RANGE, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.out);
    zv_hal_syspll_config_t c = {};
    c.ui8RefDiv = 24;
    ASSERT_EQ(zv_hal_syspll_config_generate_postdiv(&c, k.vco, k.out, k.ppm), k.result);
    EXPECT_EQ(c.ui8RefDiv, 24u);
    if (k.result == 0u) {
      EXPECT_EQ(c.ui8PostDiv1, k.pd1);
      EXPECT_EQ(c.ui8PostDiv2, k.pd2);
    }
  }
  // The table gives the smallest product at or above each ratio, PD1 >= PD2.
  for (uint32_t n = 1; n < 50; ++n) {
    uint32_t pd1 = zv_hal_syspll_postdiv_to_divider_table[n] >> 4;
    uint32_t pd2 = zv_hal_syspll_postdiv_to_divider_table[n] & 0xFu;
    EXPECT_GE(pd1 * pd2, n);
    EXPECT_GE(pd1, pd2);
    EXPECT_LE(pd1, 7u);
    for (uint32_t a = 1; a <= 7; ++a) {
      for (uint32_t b = 1; b <= a; ++b) {
        if (a * b >= n) {
          EXPECT_LE(pd1 * pd2, a * b) << n;
        }
      }
    }
  }
}

}  // namespace
