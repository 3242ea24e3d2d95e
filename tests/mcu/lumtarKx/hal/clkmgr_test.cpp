// Clock manager: hold rules and PRESTART, the HFRC and its adjustment, the
// radio core's crystal handshake (healthy, silent, late), configuration
// ranges, the PLL outputs and their unwinding, the crystal trim.
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_hal_pwrctrl.h"

namespace {

using zv_test::ChipTest;

constexpr auto kLfrc = ZV_HAL_CLKMGR_CLK_ID_LFRC;
constexpr auto kXtalLs = ZV_HAL_CLKMGR_CLK_ID_XTAL_LS;
constexpr auto kXtalHs = ZV_HAL_CLKMGR_CLK_ID_XTAL_HS;
constexpr auto kExtRef = ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK;
constexpr auto kHfrc = ZV_HAL_CLKMGR_CLK_ID_HFRC;
constexpr auto kVco = ZV_HAL_CLKMGR_CLK_ID_PLLVCO;
constexpr auto kPostDiv = ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV;
constexpr auto kPrestart = ZV_HAL_CLKMGR_USER_ID_PRESTART;
constexpr auto kIom0 = ZV_HAL_CLKMGR_USER_ID_IOM0;
constexpr auto kIom1 = ZV_HAL_CLKMGR_USER_ID_IOM1;
constexpr auto kI2s0 = ZV_HAL_CLKMGR_USER_ID_I2S0;

// The count starts at 99, so a query that fails without writing it cannot pass for a real result
// such as 0 or 1. The check is non-fatal: the caller goes on and compares whatever comes back.
uint32_t holders(zv_hal_clkmgr_clock_id_e clk) {
  uint32_t n = 99;
  EXPECT_EQ(zv_hal_clkmgr_clock_status_get(clk, &n), 0u);
  return n;
}

class ClkmgrTest : public ChipTest {
 protected:
  // The mailbox interrupt handlers must be in place before a test body runs, because the radio
  // core's answers to crystal requests come in through the mailbox.
  void SetUp() override { install_hal_isrs(); }
  // The radio core up with the mailbox initialised, as after power control's boot.
  static void radio_up() {
    // A failed ASSERT leaves just this helper, not the test body that called it. The clock manager
    // is initialised before the radio core is booted, and the helper is static so that lambdas
    // without a capture can call it too.
    ASSERT_EQ(zv_hal_clkmgr_initialize(), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
  }
};

TEST_F(ClkmgrTest, UnknownClocksAndUsersAreRefused) {
  // Each bad identifier is paired with a valid partner, so a refusal can be put down to the one
  // argument under test.
  run_ok([] {
    uint32_t n;
    EXPECT_EQ(zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_MAX, kIom0), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kLfrc, ZV_HAL_CLKMGR_USER_ID_MAX), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_MAX, kIom0), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_clock_release(kLfrc, ZV_HAL_CLKMGR_USER_ID_MAX), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_clock_release_all(ZV_HAL_CLKMGR_USER_ID_MAX), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_MAX, &n), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_clock_status_get(kLfrc, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_board_info_set(nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_control((zv_hal_clkmgr_control_e)6, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    // Users 46..54 are the library's own but valid identifiers.
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kLfrc, ZV_HAL_CLKMGR_USER_ID_RESV0), 0u);
    EXPECT_EQ(holders(kLfrc), 1u);
    EXPECT_EQ(zv_hal_clkmgr_clock_release_all(ZV_HAL_CLKMGR_USER_ID_RESV0), 0u);
    EXPECT_EQ(holders(kLfrc), 0u);
    // Releasing what one does not hold does nothing.
    EXPECT_EQ(zv_hal_clkmgr_clock_release(kLfrc, kIom0), 0u);
  });
}

TEST_F(ClkmgrTest, PrestartTakesOnlyFreeSourcesAndGivesWayToRealHolders) {
  run_ok([] {
    // These three sources can be requested without radio_up(); the high-speed crystal would be
    // refused at this point, as CrystalNeedsTheMailboxAndTheBoard shows.
    for (auto clk : {kLfrc, kXtalLs, kHfrc}) {
      SCOPED_TRACE(clk);
      // On a held source PRESTART records nothing.
      ASSERT_EQ(zv_hal_clkmgr_clock_request(clk, kIom0), 0u);
      // The call reports success although no hold is recorded, so the status does not tell a
      // caller whether PRESTART got the source; the holder count does.
      EXPECT_EQ(zv_hal_clkmgr_clock_request(clk, kPrestart), 0u);
      EXPECT_EQ(holders(clk), 1u);
      ASSERT_EQ(zv_hal_clkmgr_clock_release(clk, kIom0), 0u);
      EXPECT_EQ(holders(clk), 0u);
      // On a free one it holds it, and the first real holder takes its place.
      ASSERT_EQ(zv_hal_clkmgr_clock_request(clk, kPrestart), 0u);
      EXPECT_EQ(holders(clk), 1u);
      // The count stays at 1 because IOM1 replaces PRESTART instead of joining it. Had PRESTART
      // stayed underneath, the release that follows would leave 1 holder and not 0.
      ASSERT_EQ(zv_hal_clkmgr_clock_request(clk, kIom1), 0u);
      EXPECT_EQ(holders(clk), 1u);
      ASSERT_EQ(zv_hal_clkmgr_clock_release(clk, kIom1), 0u);
      EXPECT_EQ(holders(clk), 0u);
    }
  });
}

TEST_F(ClkmgrTest, PrestartClocksAreReleasedAndResumedOnlyWhereNobodyTookThem) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kHfrc, kPrestart), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kLfrc, kPrestart), 0u);
    EXPECT_TRUE(clkgen.hfrc_forced());
    // Releasing drops PRESTART's holds and keeps a record of them for the later resume. The HFRC
    // had no other holder, so it is no longer forced on.
    EXPECT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_RELEASE_PRESTART_CLK, nullptr), 0u);
    EXPECT_EQ(holders(kHfrc), 0u);
    EXPECT_FALSE(clkgen.hfrc_forced());
    // Meanwhile a driver takes the LFRC: PRESTART does not come back there.
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kLfrc, kIom0), 0u);
    EXPECT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_RESUME_PRESTART_CLK, nullptr), 0u);
    EXPECT_EQ(holders(kHfrc), 1u);
    EXPECT_TRUE(clkgen.hfrc_forced());
    // Once IOM0 lets go the LFRC is free, which shows that the resume neither added PRESTART
    // beside IOM0 nor left it waiting for its turn.
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kLfrc, kIom0), 0u);
    EXPECT_EQ(holders(kLfrc), 0u);
    // The record is cleared: a second resume changes nothing.
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kHfrc, kPrestart), 0u);
    // PRESTART gave up the HFRC by an ordinary release just before. If the resume still worked
    // from the old record it would take the source again and the count would be 1.
    EXPECT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_RESUME_PRESTART_CLK, nullptr), 0u);
    EXPECT_EQ(holders(kHfrc), 0u);
  });
}

TEST_F(ClkmgrTest, HfrcLockedToTheCrystalSettlesOnceUnlessTold) {
  sim::Time first = 0, second = 0, again = 0, after_forget = 0;
  run_ok([&] {
    // A crystal frequency of 0 says that the board has no such crystal. Without the low-speed one
    // the HFRC adjustment has no reference, so even the valid 48 MHz is refused, and so is a
    // request for the crystal itself.
    zv_hal_clkmgr_board_info_t no_ls = {{ZV_HAL_CLKMGR_XTAL_HS_MODE_XTAL, 48000000u},
                                        {ZV_HAL_CLKMGR_XTAL_LS_MODE_XTAL, 0u}, 0u};
    ASSERT_EQ(zv_hal_clkmgr_board_info_set(&no_ls), 0u);
    EXPECT_EQ(zv_hal_clkmgr_clock_config(kHfrc, 48000000u, nullptr), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kXtalLs, kIom0), ZV_HAL_STATUS_INVALID_OPERATION);
    zv_hal_clkmgr_board_info_t board_clocks = {{ZV_HAL_CLKMGR_XTAL_HS_MODE_XTAL, 48000000u},
                                               {ZV_HAL_CLKMGR_XTAL_LS_MODE_XTAL, 32768u}, 0u};
    ASSERT_EQ(zv_hal_clkmgr_board_info_set(&board_clocks), 0u);
    // With the crystal present the reason for refusal changes: 24 MHz is a rate the adjustment
    // does not offer, hence OUT_OF_RANGE and not INVALID_OPERATION.
    EXPECT_EQ(zv_hal_clkmgr_clock_config(kHfrc, 24000000u, nullptr), ZV_HAL_STATUS_OUT_OF_RANGE);
    ASSERT_EQ(zv_hal_clkmgr_clock_config(kHfrc, 48000000u, nullptr), 0u);
    EXPECT_FALSE(clkgen.hfadj_enabled());  // applied by the first request

    sim::Time t0 = board.now();
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kHfrc, kIom0), 0u);
    first = board.now() - t0;
    EXPECT_TRUE(clkgen.hfadj_enabled());
    // The quotient is cut to a whole number: 48,000,000 / 32,768 = 1464.84, which gives 1464 and
    // not 1465.
    EXPECT_EQ(clkgen.hfadj_target(), 1464u);  // 48 MHz / 32768 Hz
    // Bit 0 and bits 8 to 19 are masked off on both sides. Bits 8 to 19 of the expected word hold
    // 0x5B8, the 1464 just checked, so what is compared here is the rest of the register,
    // 0x00200000.
    EXPECT_EQ(clkgen.hfadj() & ~0xFFF01u, 0x0025B800u & ~0xFFF01u);
    t0 = board.now();
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kHfrc, kIom1), 0u);
    second = board.now() - t0;
    // Both holders must go before the oscillator stops being forced. The adjustment itself stays
    // enabled through this full release, which is why the next request need not wait for it to
    // settle again.
    zv_hal_clkmgr_clock_release_all(kIom0);
    zv_hal_clkmgr_clock_release_all(kIom1);
    EXPECT_FALSE(clkgen.hfrc_forced());
    t0 = board.now();
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kHfrc, kIom0), 0u);
    again = board.now() - t0;
    // With this option set, the last release also switches the adjustment off, so the following
    // request has to enable it and sit through the whole settling time once more.
    bool forget = true;
    ASSERT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_DISABLE_HFADJ_ON_FULL_RELEASE, &forget), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kHfrc, kIom0), 0u);
    EXPECT_FALSE(clkgen.hfadj_enabled());
    t0 = board.now();
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kHfrc, kIom0), 0u);
    after_forget = board.now() - t0;
    EXPECT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_DISABLE_HFADJ_ON_FULL_RELEASE, nullptr),
              ZV_HAL_STATUS_INVALID_ARG);
  });
  // 1000 steps of the 10 us delay.
  EXPECT_GT(first, 9 * sim::kMs);
  // Neither a second holder nor a new first holder with the adjustment still enabled waits for
  // settling; both return in less than one nominal delay step.
  EXPECT_LT(second, 10 * sim::kUs);
  EXPECT_LT(again, 10 * sim::kUs);
  // A nominal 10 us step really takes 9531.25 ns, as the silent-radio test works out, so 1000 of
  // them come to about 9.53 ms. That is why the lower bound is 9 ms and not 10.
  EXPECT_GT(after_forget, 9 * sim::kMs);
}

TEST_F(ClkmgrTest, CrystalNeedsTheMailboxAndTheBoard) {
  run_ok([] {
    // The mailbox is not initialised yet, so the request cannot reach the radio core. It fails at
    // once and must leave no hold behind.
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom0), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(holders(kXtalHs), 0u);
    radio_up();
    // The mailbox now works, so the refusals that follow come from the board description: 0 Hz for
    // the high-speed crystal and, in the last field, 0 Hz for the external reference.
    zv_hal_clkmgr_board_info_t no_hs = {{ZV_HAL_CLKMGR_XTAL_HS_MODE_XTAL, 0u},
                                        {ZV_HAL_CLKMGR_XTAL_LS_MODE_EXT, 32768u}, 0u};
    zv_hal_clkmgr_board_info_set(&no_hs);
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom0), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kExtRef, kIom0), ZV_HAL_STATUS_INVALID_OPERATION);
  });
  // The board and mailbox checks come before any message is sent, so the radio core has seen no
  // crystal request at all.
  EXPECT_EQ(radio.count(sim::RadioCore::kXtalOnReq), 0u);
}

TEST_F(ClkmgrTest, CrystalOnForTheFirstHolderOffAfterTheLast) {
  sim::Time first = 0, second = 0;
  run_ok([&] {
    radio_up();
    sim::Time t0 = board.now();
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom0), 0u);
    first = board.now() - t0;
    EXPECT_TRUE(radio.xtal_on());
    t0 = board.now();
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom1), 0u);
    second = board.now() - t0;
    // A repeated request succeeds but is not counted, so the total is 2 and not 3. Holds do not
    // nest: IOM1 asks twice, yet its single release below is enough to turn the crystal off.
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom1), 0u);  // held already
    EXPECT_EQ(holders(kXtalHs), 2u);
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kXtalHs, kIom0), 0u);
    EXPECT_TRUE(radio.xtal_on());
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kXtalHs, kIom1), 0u);
    EXPECT_FALSE(radio.xtal_on());
    // Both handshakes, on and off, have been completed and their answers consumed; a message left
    // pending here could be mistaken for the answer to a later request.
    EXPECT_FALSE(zv_hal_ipc_mbox_msg_pending_get());
  });
  // Two holders and one repeated request produce a single on message and a single off message,
  // since messages go out just for the first hold and the last release.
  EXPECT_EQ(radio.count(sim::RadioCore::kXtalOnReq), 1u);
  EXPECT_EQ(radio.count(sim::RadioCore::kXtalOffReq), 1u);
  EXPECT_GT(first, 20 * sim::kUs);   // the radio core's answer time
  EXPECT_LT(second, 1 * sim::kUs);   // no message for the second holder
}

TEST_F(ClkmgrTest, SilentRadioFailsTheRequestAfterAbout9msLeavingNoHold) {
  sim::Time took = 0;
  run_ok([&] {
    radio_up();
    // The radio core still receives requests, as the count at the end proves, but stops answering
    // them, so the wait has to run to its limit.
    radio.config().answer_requests = false;
    sim::Time t0 = board.now();
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom0), ZV_HAL_STATUS_TIMEOUT);
    // The expected time is 900 x 9541.25 ns, about 8.59 ms. The tolerance of 20 us allowed below
    // is roughly two delay steps, so a changed step count shows up.
    took = board.now() - t0;
    EXPECT_EQ(holders(kXtalHs), 0u);
    // No wait is left behind: the next request is a first request again.
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom1), ZV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(holders(kXtalHs), 0u);
  });
  // 900 steps of the 10 us delay (305 passes at 96 MHz) and a status read.
  EXPECT_NEAR(static_cast<double>(took), 900 * (9531.25 + 10), 20e3);
  // Two messages for two requests: the second one did its own handshake and did not lean on the
  // wait that had timed out.
  EXPECT_EQ(radio.count(sim::RadioCore::kXtalOnReq), 2u);
}

TEST_F(ClkmgrTest, LateAnswerIsHarmlessAndTheNextRequestWorks) {
  run_ok([&] {
    radio_up();
    // 12 ms is longer than the wait of about 8.6 ms, so the request gives up first and the answer
    // arrives when nobody is waiting for it.
    radio.config().answer = 12 * sim::kMs;
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom0), ZV_HAL_STATUS_TIMEOUT);
    sim_cpu_busy_wait_ns(5 * sim::kMs);  // the late answer arrives
    // By now about 8.6 + 5 = 13.6 ms have passed, beyond the 12 ms. The late answer has been taken
    // out of the mailbox, and it must not turn the failed request into a hold.
    EXPECT_EQ(mailbox.d2m_count(), 0u);
    EXPECT_FALSE(zv_hal_ipc_mbox_msg_pending_get());
    EXPECT_EQ(holders(kXtalHs), 0u);
    radio.config().answer = 20 * sim::kUs;
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom0), 0u);
    EXPECT_EQ(holders(kXtalHs), 1u);
  });
}

TEST_F(ClkmgrTest, ReleaseByANonHolderReportsNothingWithoutAnOffHandshake) {
  run_ok([&] {
    radio_up();
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kXtalHs, kIom0), 0u);
    // The radio core goes silent after the crystal is on, so just the off handshake can fail. It
    // also makes the last check telling: a release that tried another handshake would time out, so
    // a result of 0 shows that none was started.
    radio.config().answer_requests = false;
    // The last release's off-answer never comes: the hold is gone anyway.
    EXPECT_EQ(zv_hal_clkmgr_clock_release(kXtalHs, kIom0), ZV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(holders(kXtalHs), 0u);
    // A later release by someone who holds nothing is not that failure.
    EXPECT_EQ(zv_hal_clkmgr_clock_release(kXtalHs, kIom1), 0u);
  });
}

TEST_F(ClkmgrTest, ConfigurationRangesAndInUseRefusals) {
  struct Case {
    zv_hal_clkmgr_clock_id_e clk;
    uint32_t hz;
    uint32_t result;
  };
  // The rows run in order and share the configured state, reading left to right. The refused
  // 250,000,001 Hz leaves the 250 MHz setting in place for the post-divider rows: 250 / 25 is
  // exactly 10, while 250 / 24.576 is about 10.17 and cannot be reached.
  const Case cases[] = {
      {kVco, 59999999u, ZV_HAL_STATUS_OUT_OF_RANGE},       {kVco, 60000000u, 0u},
      {kVco, 250000000u, 0u},                              {kVco, 250000001u, ZV_HAL_STATUS_OUT_OF_RANGE},
      // With the 250 MHz VCO configured only exact post dividers serve.
      {kPostDiv, 100000001u, ZV_HAL_STATUS_OUT_OF_RANGE},  {kPostDiv, 25000000u, 0u},
      {kPostDiv, 24576000u, ZV_HAL_STATUS_OUT_OF_RANGE},
      {kHfrc, 24000000u, ZV_HAL_STATUS_OUT_OF_RANGE},      {kHfrc, 0u, 0u},
      {kLfrc, 0u, ZV_HAL_STATUS_INVALID_OPERATION},        {kXtalHs, 48000000u, ZV_HAL_STATUS_INVALID_OPERATION},
  };
  run_ok([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.hz);
      EXPECT_EQ(zv_hal_clkmgr_clock_config(c.clk, c.hz, nullptr), c.result);
    }
    // A held PLL output keeps its settings.
    ASSERT_EQ(zv_hal_clkmgr_clock_config(kVco, 0u, nullptr), 0u);
    // A frequency of 0 drops the settings. Both outputs are cleared so that the table's 25 MHz
    // post divider does not survive; the request for that output further down counts on it being
    // unconfigured.
    ASSERT_EQ(zv_hal_clkmgr_clock_config(kPostDiv, 0u, nullptr), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_config(kVco, 250000000u, nullptr), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kVco, kI2s0), 0u);
    EXPECT_EQ(zv_hal_clkmgr_clock_config(kVco, 200000000u, nullptr), ZV_HAL_STATUS_IN_USE);
    EXPECT_EQ(zv_hal_clkmgr_clock_config(kVco, 0u, nullptr), ZV_HAL_STATUS_IN_USE);
    // The post divider has no holder of its own, yet it is refused as well, because it belongs to
    // the PLL that the VCO output keeps running.
    EXPECT_EQ(zv_hal_clkmgr_clock_config(kPostDiv, 0u, nullptr), ZV_HAL_STATUS_IN_USE);
    uint32_t hz = 0;
    zv_hal_clkmgr_clkcfg_t cfg;
    ASSERT_EQ(zv_hal_clkmgr_clock_config_get(kVco, &hz, &cfg), 0u);
    EXPECT_EQ(hz, 250000000u);
    // The generated dividers give 48 MHz / 24 = 2 MHz, and 2 MHz x 125 = 250 MHz.
    EXPECT_EQ(cfg.syspll.ui16FBDivInt, 125u);
    EXPECT_EQ(cfg.syspll.ui8RefDiv, 24u);
    EXPECT_TRUE(cfg.syspll.bVCOOutEnable);
    EXPECT_FALSE(cfg.syspll.bPostDivOutEnable);  // generated VCO settings have no post-divider output
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kPostDiv, kI2s0), ZV_HAL_STATUS_FAIL);  // not configured
    EXPECT_EQ(zv_hal_clkmgr_clock_config_get(kLfrc, &hz, nullptr), ZV_HAL_STATUS_INVALID_OPERATION);
    // Passing null for both results is refused, while leaving out just the settings is allowed, as
    // the test of the shared PLL does.
    EXPECT_EQ(zv_hal_clkmgr_clock_config_get(kVco, nullptr, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
  EXPECT_NEAR(mcuctrl.pll_vco_hz(), 250e6, 1.0);
}

TEST_F(ClkmgrTest, PllLockFailureUnwindsTheReferenceAndTheHandle) {
  mcuctrl.set_lock_failure(true);
  run_ok([&] {
    // Configuring starts nothing, so it succeeds even though the lock is set to fail. The same
    // 24.576 MHz was out of range with a 250 MHz VCO configured; here no VCO rate is fixed and one
    // that fits can be chosen.
    ASSERT_EQ(zv_hal_clkmgr_clock_config(kPostDiv, 24576000u, nullptr), 0u);
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kPostDiv, kI2s0), ZV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(holders(kPostDiv), 0u);
    // A failed start has to undo each step it took: the hold on the output, the PLL's own hold on
    // the HFRC, the PLL switch and its supplies. A leftover hold would keep the oscillator forced
    // on.
    EXPECT_EQ(holders(kHfrc), 0u);  // the reference the PLL took
    EXPECT_FALSE(clkgen.hfrc_forced());
    EXPECT_FALSE(mcuctrl.pll_switched_on());
    EXPECT_FALSE(mcuctrl.pll_supplies_on());
    mcuctrl.set_lock_failure(false);
    // The handle was given back: the next start initialises the PLL afresh.
    EXPECT_EQ(zv_hal_clkmgr_clock_request(kPostDiv, kI2s0), 0u);
    EXPECT_TRUE(mcuctrl.pll_locked());
  });
  EXPECT_NEAR(mcuctrl.pll_postdiv_hz(), 24576000.0, 1.0);
}

TEST_F(ClkmgrTest, BothPllOutputsShareOneRunningPll) {
  run_ok([&] {
    // Explicit settings: 48 MHz / 25 x 128 = 245.76 MHz, / 5 / 2 = 24.576 MHz.
    zv_hal_clkmgr_clkcfg_t cfg = {};
    cfg.syspll = {ZV_HAL_SYSPLL_FREFSEL_HFRC192DIV4, ZV_HAL_SYSPLL_VCOSEL_VCOHI, ZV_HAL_SYSPLL_FMODE_INTEGER, 25, 5, 2,
                  128, 0, false, false};
    ASSERT_EQ(zv_hal_clkmgr_clock_config(kVco, 245760000u, &cfg), 0u);
    uint32_t hz = 0;
    // Explicit settings describe the whole PLL, so configuring the VCO also fixes the post-divider
    // rate. Generated VCO settings, by contrast, leave that output off.
    ASSERT_EQ(zv_hal_clkmgr_clock_config_get(kPostDiv, &hz, nullptr), 0u);
    EXPECT_EQ(hz, 24576000u);
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kVco, ZV_HAL_CLKMGR_USER_ID_MCLK), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kPostDiv, kI2s0), 0u);
    // The reference is held once by the PLL itself, not once per output, so two running outputs
    // still count as 1 holder.
    EXPECT_EQ(holders(kHfrc), 1u);
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kPostDiv, kI2s0), 0u);
    EXPECT_TRUE(mcuctrl.pll_locked());  // the VCO output still holds it
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kVco, ZV_HAL_CLKMGR_USER_ID_MCLK), 0u);
    EXPECT_FALSE(mcuctrl.pll_switched_on());
    EXPECT_EQ(holders(kHfrc), 0u);
  });
}

TEST_F(ClkmgrTest, PllReferenceFollowsThePriorityList) {
  run_ok([] {
    zv_hal_clkmgr_syspll_fref_priority_t bad = {{ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz, 3, 0}};
    EXPECT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_SYPLL_FREF_PRIORITY_SET, &bad), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_SYPLL_FREF_PRIORITY_SET, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    // The list gives the references in order of preference, and an entry the board does not have
    // is passed over.
    zv_hal_clkmgr_syspll_fref_priority_t ext_first = {
        {ZV_HAL_SYSPLL_FREFSEL_EXTREFCLK, ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz, ZV_HAL_SYSPLL_FREFSEL_HFRC192DIV4}};
    ASSERT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_SYPLL_FREF_PRIORITY_SET, &ext_first), 0u);
    // No external reference on this board: the crystal is next.
    ASSERT_EQ(zv_hal_clkmgr_clock_config(kVco, 96000000u, nullptr), 0u);
    uint32_t hz;
    zv_hal_clkmgr_clkcfg_t cfg;
    // Reading the settings back gives a set known to work at 96 MHz. Changing nothing but the
    // reference then ties the refusal below to the absent external clock.
    ASSERT_EQ(zv_hal_clkmgr_clock_config_get(kVco, &hz, &cfg), 0u);
    EXPECT_EQ(cfg.syspll.eFref, ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz);
    // Explicit settings must name a reference the board has.
    cfg.syspll.eFref = ZV_HAL_SYSPLL_FREFSEL_EXTREFCLK;
    // Explicit settings do not fall back to the next reference in the priority list; they are
    // refused instead.
    EXPECT_EQ(zv_hal_clkmgr_clock_config(kVco, 96000000u, &cfg), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_SYSPLL_EMPHASIS_SET, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
}

TEST_F(ClkmgrTest, ExternalReferenceDrivesItsInputPin) {
  run_ok([&] {
    zv_hal_clkmgr_board_info_t ext = {{ZV_HAL_CLKMGR_XTAL_HS_MODE_XTAL, 48000000u},
                                      {ZV_HAL_CLKMGR_XTAL_LS_MODE_XTAL, 32768u}, 24000000u};
    ASSERT_EQ(zv_hal_clkmgr_board_info_set(&ext), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kExtRef, kIom0), 0u);
    // The first holder switches pad 15 to the clock input. The pad keeps that word while IOM1
    // still holds the clock and changes to 3 when the last holder leaves.
    EXPECT_EQ(gpio.pincfg(15), 1u);
    ASSERT_EQ(zv_hal_clkmgr_clock_request(kExtRef, kIom1), 0u);
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kExtRef, kIom0), 0u);
    EXPECT_EQ(gpio.pincfg(15), 1u);
    ASSERT_EQ(zv_hal_clkmgr_clock_release(kExtRef, kIom1), 0u);
    EXPECT_EQ(gpio.pincfg(15), 3u);
  });
}

TEST_F(ClkmgrTest, CrystalTrimFromInfo1OrGivenIsSentToARunningRadio) {
  run_ok([&] {
    radio_up();
    // No usable trim in INFO1 and none given.
    EXPECT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_CONFIGURE_RFXTAL, nullptr), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_TRUE(radio.xtal_config().empty());
    // The MRAM copy serves when the OTP record is empty.
    info.set(sim::InfoSpace::Space::Mram, 1244, {1u, 0x47C01u, 0xA1u, 0x54151u});
    ASSERT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_CONFIGURE_RFXTAL, nullptr), 0u);
    // The words are sent in another order than they are stored: the record 1, 0x47C01, 0xA1,
    // 0x54151 arrives as 0xA1, 0x47C01, 0x54151, without the leading 1.
    EXPECT_EQ(radio.xtal_config(), (std::vector<uint32_t>{0xA1u, 0x47C01u, 0x54151u}));
    // The MRAM copy is still there, so this also shows which record wins. The two differ in their
    // last digits, and it is the values ending in 2 that arrive.
    info.set_rf_trim({1u, 0x47C02u, 0xA2u, 0x54152u});
    ASSERT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_CONFIGURE_RFXTAL, nullptr), 0u);
    EXPECT_EQ(radio.xtal_config(), (std::vector<uint32_t>{0xA2u, 0x47C02u, 0x54152u}));
    // Given words win over INFO1.
    zv_hal_clkmgr_rfxtal_config_t given = {0xA0u, 0x47C00u, 0x54150u};
    ASSERT_EQ(zv_hal_clkmgr_control(ZV_HAL_CLKMGR_CONFIGURE_RFXTAL, &given), 0u);
    EXPECT_EQ(radio.xtal_config(), (std::vector<uint32_t>{0xA0u, 0x47C00u, 0x54150u}));
  });
  EXPECT_TRUE(power.dev_powered(sim::PowerControl::kOtp));  // it was on before, and stays
}

}  // namespace
