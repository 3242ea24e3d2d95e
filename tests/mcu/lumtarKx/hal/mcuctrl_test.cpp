// MCU control: INFO1 reads and their bounds, the trim version, identity and
// features, MRAM programming through the boot ROM, the CRC engine, the
// clock-control block, the debug control unit and the trace enable count.
#include <cstring>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_bootrom.h"
#include "zv_hal_crm.h"
#include "zv_hal_dcu.h"
#include "zv_hal_info.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_mram.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_security.h"

namespace {

using zv_test::ChipTest;
using Space = sim::InfoSpace::Space;

// CURRENT_INFO1 stands for whichever store set_info1_in_otp selects; the other two name a fixed
// store. With MRAM selected, offsets below 512 map straight through and those from 512 up are
// moved by 640.
constexpr auto kCurrent = ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1;
constexpr auto kOtp = ZV_HAL_INFO_INFOSPACE_OTP_INFO1;
constexpr auto kMram = ZV_HAL_INFO_INFOSPACE_MRAM_INFO1;

TEST_F(ChipTest, Info1ReadBoundsSpacesAndPower) {
  info.set(Space::Otp, 700, {0x700u, 0x701u, 0x702u, 0x703u});
  // Word 580 as seen through the current INFO1: 580 + 640 = 1220. In the same way 512 lands on
  // 1152, which is why the next two lines fill 510 and 1152.
  info.set(Space::Mram, 1220, {0xA580u});
  info.set(Space::Mram, 510, {0x510u, 0x511u});
  info.set(Space::Mram, 1152, {0xB512u, 0xB513u});
  struct Case {
    zv_hal_info_infospace_e space;
    uint32_t offset, count, result;
  };
  // Pairs around each limit: OTP INFO1 ends at word 704 (700 + 4), MRAM INFO1 at 1536 (1532 + 4)
  // and the current view at 896 (892 + 4). The huge values must fail without wrapping: 0xFFFFFFFE
  // + 4 is 2 in 32 bits, and 0xFFFFFFF0 moved by 640 would become 624, which looks valid.
  const Case cases[] = {
      {kOtp, 700, 4, 0u},
      {kOtp, 701, 4, ZV_HAL_STATUS_OUT_OF_RANGE},
      {kOtp, 0xFFFFFFFEu, 4, ZV_HAL_STATUS_OUT_OF_RANGE},  // offset + count wraps
      {kMram, 1532, 4, 0u},
      {kMram, 1533, 4, ZV_HAL_STATUS_OUT_OF_RANGE},
      {kMram, 4, 0xFFFFFFFEu, ZV_HAL_STATUS_OUT_OF_RANGE},
      {kCurrent, 892, 4, 0u},  // words 1532..1535 of MRAM INFO1
      {kCurrent, 893, 4, ZV_HAL_STATUS_OUT_OF_RANGE},
      {kCurrent, 0xFFFFFFF0u, 4, ZV_HAL_STATUS_OUT_OF_RANGE},
      {ZV_HAL_INFO_INFOSPACE_CURRENT_INFO0, 0, 1, ZV_HAL_STATUS_INVALID_ARG},
      {ZV_HAL_INFO_INFOSPACE_MRAM_INFO0, 0, 1, ZV_HAL_STATUS_INVALID_ARG},
  };
  run_ok([&] {
    uint32_t w[4] = {};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.offset);
      EXPECT_EQ(zv_hal_info1_read(c.space, c.offset, c.count, w), c.result);
    }
    EXPECT_EQ(zv_hal_info1_read(kOtp, 0, 1, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(zv_hal_info1_read(kOtp, 700, 4, w), 0u);
    EXPECT_EQ(w[3], 0x703u);
    // Current INFO1 in MRAM keeps the OTP numbering, word by word.
    ASSERT_EQ(zv_hal_info1_read(kCurrent, 580, 1, w), 0u);
    EXPECT_EQ(w[0], 0xA580u);
    // One read across the break at 512: the first two words come from MRAM 510 and 511, the last
    // two from 1152 and 1153. Translating only the start offset would return 512 and 513 instead.
    ASSERT_EQ(zv_hal_info1_read(kCurrent, 510, 4, w), 0u);
    EXPECT_EQ(w[0], 0x510u);
    EXPECT_EQ(w[1], 0x511u);
    EXPECT_EQ(w[2], 0xB512u);
    EXPECT_EQ(w[3], 0xB513u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    // The range is valid here, so the unpowered OTP is the only reason left to fail.
    EXPECT_EQ(zv_hal_info1_read(kOtp, 700, 4, w), ZV_HAL_STATUS_HW_ERR);
    EXPECT_EQ(zv_hal_info1_read(kOtp, 701, 4, w), ZV_HAL_STATUS_OUT_OF_RANGE);  // the range first
  });
  // The current view now follows OTP, which the run above left switched off. That is why the first
  // read fails until the domain is enabled, and offset 700 then needs no translation.
  mcuctrl.set_info1_in_otp(true);
  run_ok([] {
    uint32_t w = 0;
    EXPECT_EQ(zv_hal_info1_read(kCurrent, 700, 1, &w), ZV_HAL_STATUS_HW_ERR);
    ASSERT_EQ(zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    ASSERT_EQ(zv_hal_info1_read(kCurrent, 700, 1, &w), 0u);
    EXPECT_EQ(w, 0x700u);
  });
}

struct TrimCase {
  uint32_t a, b, expected;
};
// Parameterised on the two INFO1 words and the packed result expected from them.
class TrimVersionTest : public ChipTest, public ::testing::WithParamInterface<TrimCase> {};

// One process per case: the first successful read is cached.
TEST_P(TrimVersionTest, FromInfo1Words580And588) {
  info.set_trim_version(GetParam().a, GetParam().b);
  // Starting values that no case expects, so an output or status left unwritten fails the test.
  uint32_t v = 0xDEADu, status = 99;
  run_ok([&] { status = zv_hal_mcuctrl_trim_version_get(&v); });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(v, GetParam().expected);
}

// The result packs the minor number in bits 0 to 7, the major in bits 8 to 15, valid in bit 16 and
// PCM in bit 17. Words 2 and 5 give 0x30000 | 2 << 8 | 5 = 0x30205. For 0x1FF the PCM bit and the
// major stay 0, and the second word does not show in the result.
INSTANTIATE_TEST_SUITE_P(Words, TrimVersionTest,
                         ::testing::Values(TrimCase{0u, 7u, 0u},           // no trim version
                                           TrimCase{2u, 5u, 0x30205u},     // major 2, minor 5, valid, PCM
                                           TrimCase{0xFEu, 1u, 0x3FE01u},  // the last PCM major
                                           TrimCase{0x1FFu, 5u, 0x100FFu}  // 0xFF or more: minor only, valid
                                           ));

TEST_F(ChipTest, TrimVersionIsCachedOnlyOnceReadSuccessfully) {
  // With INFO1 in OTP the read depends on the OTP power domain, which lets the test make it fail
  // and succeed at will.
  mcuctrl.set_info1_in_otp(true);
  info.set_trim_version(2u, 5u);
  run_ok([] {
    uint32_t v = 0;
    EXPECT_EQ(zv_hal_mcuctrl_trim_version_get(nullptr), ZV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    EXPECT_EQ(zv_hal_mcuctrl_trim_version_get(&v), ZV_HAL_STATUS_HW_ERR);
    // A failed read leaves the caller's value as it was. It must not fill the cache either, or the
    // call after power-up would not return the real version.
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    ASSERT_EQ(zv_hal_mcuctrl_trim_version_get(&v), 0u);
    EXPECT_EQ(v, 0x30205u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
    // OTP is off again, so only the cached value can make this call succeed.
    ASSERT_EQ(zv_hal_mcuctrl_trim_version_get(&v), 0u);  // cached now
    EXPECT_EQ(v, 0x30205u);
  });
}

TEST_F(ChipTest, IdentityAndFeaturesFromTheSkuAndRomTable) {
  sim::McuCtrl::Identity id;
  id.chip_pn = 0x0C0000AAu;
  id.chip_rev = 0x21u;
  // SSRAM 1M, MRAM 1M, DISP, HP modes, GPU, radio BLE only, FPU, integer MVE, CM4 debug.
  id.sku = (1u << 4) | (1u << 5) | (1u << 8) | (1u << 13) | (1u << 19) | (1u << 20) | (1u << 22);
  mcuctrl.set_identity(id);
  sim::RomTable::Ids ids;
  // The JEDEC numbers checked below are spread over these bytes. The part number is the low half
  // of pid[1] and then pid[0]: 0xB and 0x12 give 0xB12. The JEP ID is the low half of pid[2] and
  // the high half of pid[1]: 0xA and 0x3 give 0xA3. The revision is the high halves of pid[2] and
  // pid[3]: 4 and 5 give 0x45.
  ids.pid[0] = 0x12;
  ids.pid[1] = 0x3B;
  ids.pid[2] = 0x4A;
  ids.pid[3] = 0x50;
  romtable.set_ids(ids);
  info.set_trim_version(1u, 0u);
  run_ok([&] {
    zv_hal_mcuctrl_device_t dev;
    // A marker: info_get does not fill ui32FlashSize, so the value must come back unchanged.
    dev.ui32FlashSize = 0x1234u;
    ASSERT_EQ(zv_hal_mcuctrl_info_get(ZV_HAL_MCUCTRL_INFO_DEVICEID, &dev), 0u);
    EXPECT_EQ(dev.ui32ChipPN, 0x0C0000AAu);
    EXPECT_EQ(dev.ui32ChipRev, 0x21u);
    EXPECT_EQ(dev.ui32SKU, id.sku);
    EXPECT_EQ(dev.ui32VendorID, id.vendor_id);
    EXPECT_EQ(dev.ui32Qualified, 1u);
    EXPECT_EQ(dev.ui32FlashSize, 0x1234u);
    EXPECT_EQ(dev.ui32DTCMSize, 256u * 1024u);
    EXPECT_EQ(dev.ui32SSRAMSize, 1024u * 1024u);
    EXPECT_EQ(dev.ui32MRAMSize, 1024u * 1024u);
    EXPECT_EQ(dev.ui32ITCMSize, 0u);
    EXPECT_EQ(dev.ui32JedecPN, 0xB12u);
    EXPECT_EQ(dev.ui32JedecJEPID, 0xA3u);
    EXPECT_EQ(dev.ui32JedecCHIPREV, 0x45u);
    EXPECT_EQ(dev.ui32JedecCID, 0xB105100Du);

    zv_hal_mcuctrl_feature_t feat;
    ASSERT_EQ(zv_hal_mcuctrl_info_get(ZV_HAL_MCUCTRL_INFO_FEATURES_AVAIL, &feat), 0u);
    EXPECT_EQ(feat.eSharedSRAMSize, ZV_HAL_MCUCTRL_SSRAM_1M);
    EXPECT_EQ(feat.eMRAMSize, ZV_HAL_MCUCTRL_MRAM_1M);
    EXPECT_TRUE(feat.bDISP);
    EXPECT_TRUE(feat.bSupportHPMode);
    EXPECT_TRUE(feat.bGPU);
    EXPECT_FALSE(feat.bUSB);
    EXPECT_FALSE(feat.bRadioBTBLE);
    EXPECT_TRUE(feat.bRadioBLE);
    EXPECT_TRUE(feat.bFPU);
    EXPECT_EQ(feat.eMVECfg, ZV_HAL_MCUCTRL_INT_MVE);
    EXPECT_TRUE(feat.bCM4DEBUG);
    // Packed as in the trim version tests: major 1 and minor 0 with the valid and PCM bits set.
    EXPECT_EQ(feat.sTrimVer.ui32, 0x30100u);
    // The pointer is good here and the selector is not; the next line turns that round.
    EXPECT_EQ(zv_hal_mcuctrl_info_get((zv_hal_mcuctrl_infoget_e)2, &feat), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_mcuctrl_info_get(ZV_HAL_MCUCTRL_INFO_DEVICEID, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
}

TEST_F(ChipTest, MramWriteThenReadBackAt0x580000) {
  alignas(16) static uint32_t record[8] = {0xC0FFEE01u, 2, 3, 4, 5, 6, 7, 0xC0FFEE08u};
  uint32_t status = 99;
  bool rom_on_after = true;
  run_ok([&] {
    // The ROM starts powered down in automatic mode, so the program call has to switch it on for
    // itself and off again afterwards.
    g_eCurROMPwrMode = ZV_HAL_PWRCTRL_ROM_AUTO;
    ASSERT_EQ(zv_hal_pwrctrl_rom_disable(), 0u);
    status = zv_hal_mram_main_program(ZV_HAL_MRAM_PROGRAM_KEY, record, reinterpret_cast<uint32_t*>(0x580000u), 8);
    // Sampled right after the call, before anything else can change the ROM power.
    rom_on_after = power.rom_powered();
    // MRAM is read by address, as on the device.
    const volatile uint32_t* mram = reinterpret_cast<const volatile uint32_t*>(0x580000u);
    EXPECT_EQ(mram[0], 0xC0FFEE01u);
    EXPECT_EQ(mram[7], 0xC0FFEE08u);
  });
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(rom_on_after);  // powered for the call only
  // The boot ROM is given a word offset from the start of MRAM, not an address: 0x180000 bytes / 4
  // = 0x60000.
  EXPECT_EQ(bootrom.last_word_offset(), (0x580000u - 0x400000u) / 4u);
  EXPECT_EQ(bootrom.last_word_count(), 8u);
  // Eight words are 0x20 bytes, so this is the first word past the record; it still reads as
  // erased.
  EXPECT_EQ(board.mram().word(0x580020u), 0xFFFFFFFFu);
}

TEST_F(ChipTest, MramProgramRefusesBadRequestsBeforeTouchingTheRom) {
  // Static, so the lambda further down can use it without a capture.
  alignas(16) static uint32_t src[8] = {};
  struct Case {
    uint32_t* src;
    uint32_t dst, words;
  };
  // Valid MRAM runs from 0x400000 up to, but not including, 0x600000. Four words at 0x5FFFF0 would
  // end exactly at the limit, eight run 16 bytes over. In the last case 0x40000004 * 4 wraps to
  // 0x10 in 32 bits, so a check on the byte size alone would take it for a 16-byte request.
  const Case cases[] = {
      {src, 0x580004u, 4},            // not 16-byte aligned
      {src, 0x580000u, 6},            // not a multiple of 4 words
      {nullptr, 0x580000u, 4},        // no source
      {src, 0x3FFFF0u, 4},            // below MRAM
      {src, 0x5FFFF0u, 8},            // runs past the end
      {src, 0x600000u, 4},            // above MRAM
      {src, 0x400000u, 0x40000004u},  // a count whose byte size wraps
  };
  run_ok([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.dst);
      EXPECT_EQ(zv_hal_mram_main_program(ZV_HAL_MRAM_PROGRAM_KEY, c.src, reinterpret_cast<uint32_t*>(c.dst), c.words),
                ZV_HAL_MRAM_INVALID_ARG);
    }
  });
  // The request checks come before the ROM is entered, so none of the cases above may reach it.
  EXPECT_EQ(bootrom.calls(), 0u);
  // The ROM's own failure code is kept in the low bits of the returned status, which lets a caller
  // see both that the ROM failed and why. The address used is the last block that fits, so the
  // argument checks pass.
  bootrom.set_failure(0x2A);
  run_ok([] {
    EXPECT_EQ(zv_hal_mram_main_program(ZV_HAL_MRAM_PROGRAM_KEY, src, reinterpret_cast<uint32_t*>(0x5FFFF0u), 4),
              ZV_HAL_MRAM_ROM_ERROR | 0x2Au);
    // Interrupts must be enabled again on the failure path too.
    EXPECT_EQ(__get_PRIMASK(), 0u);
  });
}

TEST_F(ChipTest, Crc32OverMemory) {
  static const char text[] = "123456789abc";  // 12 bytes
  uint32_t value = 0, status = 99;
  run_ok([&] {
    // Six bytes are refused because the length must be a multiple of 4; 8 and 12 are accepted
    // below.
    EXPECT_EQ(zv_hal_crc32((uint32_t)(uintptr_t)text, 6, &value), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_crc32((uint32_t)(uintptr_t)text, 8, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    status = zv_hal_crc32((uint32_t)(uintptr_t)text, 8, &value);
  });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(value, 0x9AE0DAAFu);  // the common CRC-32 of "12345678"
  crc.set_error(true);
  run_ok([&] { status = zv_hal_crc32((uint32_t)(uintptr_t)text, 12, &value); });
  EXPECT_EQ(status, ZV_HAL_STATUS_HW_ERR);
  // The error is removed before the stall is set, so that the timeout has only one cause.
  crc.set_error(false);
  crc.set_stalled(true);
  // On a timeout the output must keep its old value, so a caller does not get a half-finished CRC.
  uint32_t kept = 0x5A5A5A5Au, stalled = 99;
  run_ok([&] { stalled = zv_hal_crc32((uint32_t)(uintptr_t)text, 12, &kept); });
  EXPECT_EQ(stalled, ZV_HAL_STATUS_TIMEOUT);
  EXPECT_EQ(kept, 0x5A5A5A5Au);
}

TEST_F(ChipTest, ClockControlBlockSwitchesAndDividers) {
  run_ok([&] {
    EXPECT_EQ(zv_hal_crm_initialize(), 0u);
    EXPECT_EQ(zv_hal_crm_control_I2S0_CLOCK_SET(true), 0u);
    EXPECT_TRUE(crm.active(0x20));
    EXPECT_EQ(crm.reg(0x20) & 0xDu, 0xDu);  // reset released, CRMRSTN kept, CLKEN
    EXPECT_EQ(zv_hal_crm_control_PDM0_CLOCK_SET(true), 0u);
    EXPECT_EQ(crm.reg(0x24) & 0x5u, 0x5u);

    // The highest selector is allowed, but the divider limit is not: with a limit of 128, 127
    // passes and 128 is refused. The first call breaks only the selector rule and the second only
    // the divider rule, so one check cannot hide the lack of the other.
    struct Range {
      uint32_t (*fn)(zv_hal_crm_clksel_e, uint32_t);
      uint32_t sel_max, div_limit;
    };
    const Range ranges[] = {{zv_hal_crm_clock_config_PDM0CLK, 4, 128},
                            {zv_hal_crm_clock_config_I2S0MCLK, 5, 128},
                            {zv_hal_crm_clock_config_I2S0MCLKOUT, 5, 32},
                            {zv_hal_crm_clock_config_I2S0REFCLK, 3, 32}};
    for (const Range& r : ranges) {
      EXPECT_EQ(r.fn(r.sel_max + 1, 1), ZV_HAL_STATUS_INVALID_ARG);
      EXPECT_EQ(r.fn(r.sel_max, r.div_limit), ZV_HAL_STATUS_INVALID_ARG);
      EXPECT_EQ(r.fn(r.sel_max, r.div_limit - 1), 0u);
    }
    // A running clock is stopped for the change and started again.
    ASSERT_EQ(zv_hal_crm_control_I2S0MCLK_CLOCK_SET(true), 0u);
    // Lets the clock actually start, so that the configuration call has a running clock to stop.
    sim_cpu_busy_wait_ns(5000);
    ASSERT_EQ(zv_hal_crm_clock_config_I2S0MCLK(2, 12), 0u);
    // The selector sits from bit 4 and the divider from bit 8: 8 + 1 + 0x20 + 0xC00 = 0xC29. Bits
    // 0 and 3 must be set again after the change.
    EXPECT_EQ(crm.reg(0x38), 8u | 1u | (2u << 4) | (12u << 8));
    sim_cpu_busy_wait_ns(5000);
    EXPECT_TRUE(crm.active(0x38));
    // A clock that does not stop: the change is refused and nothing written.
    crm.set_stuck(0x38, true);
    EXPECT_EQ(zv_hal_crm_clock_config_I2S0MCLK(1, 3), ZV_HAL_STATUS_TIMEOUT);
    // The mask covers the selector and the low divider bits. The old setting reads 0xC20; the
    // refused one would have read 0x310.
    EXPECT_EQ(crm.reg(0x38) & 0xFF0u, (2u << 4) | (12u << 8));
    // Switching off waits for the clock to stop as well, so a stuck clock is reported instead of
    // taken as off.
    EXPECT_EQ(zv_hal_crm_control_I2S0MCLK_CLOCK_SET(false), ZV_HAL_STATUS_TIMEOUT);
    crm.set_stuck(0x20, true);
    EXPECT_EQ(zv_hal_crm_control_I2S0_CLOCK_SET(false), ZV_HAL_STATUS_TIMEOUT);
  });
}

TEST_F(ChipTest, DebugControlUnitAdmitsSwo) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_dcu_swo_enable(), 0u);
    // Functions 2, 4 and 10 take the enable pattern; the pattern has no
    // field for function 14, which stays as it was.
    EXPECT_EQ(crypto.dcu_field(2), 5u);
    EXPECT_EQ(crypto.dcu_field(4), 5u);
    EXPECT_EQ(crypto.dcu_field(10), 5u);
    EXPECT_EQ(crypto.dcu_field(3), 0u);  // other fields unchanged
  });
  // Fields are three bits wide, so function 10 starts at bit 30. One locked field among those
  // needed is enough to refuse the whole request.
  crypto.set_dcu_lock(5ull << 30);  // function 10 locked
  run_ok([] { EXPECT_EQ(zv_hal_dcu_swo_enable(), ZV_HAL_STATUS_INVALID_OPERATION); });
  // Unlocked first, so that the busy block is the only thing in the way of the next call.
  crypto.set_dcu_lock(0);
  crypto.set_stuck_busy(true);
  run_ok([] { EXPECT_EQ(zv_hal_dcu_swo_enable(), ZV_HAL_STATUS_FAIL); });  // not ready to start
  run_ok([] {
    ASSERT_EQ(zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO), 0u);
  });
  // No longer busy, so the failure that follows comes from the missing power alone.
  crypto.set_stuck_busy(false);
  run_ok([] { EXPECT_EQ(zv_hal_dcu_swo_enable(), ZV_HAL_STATUS_FAIL); });  // CRYPTO off
}

TEST_F(ChipTest, DebugControlUnitBusyAfterTheChangeTimesOut) {
  sim::Time took = 0;
  uint32_t status = 99;
  // The block goes busy with the write and never comes back.
  board.bus().add_write_watch([&](uint32_t addr, uint32_t, uint32_t) {
    // Going busy only on this write lets the readiness check at the start pass. The wait after the
    // change is then the one that runs out, which gives TIMEOUT where a block busy from the start
    // gives FAIL.
    if (addr == ZV_HAL_DCU_ENABLE) {
      crypto.set_stuck_busy(true);
    }
  });
  run_ok([&] {
    // Taken inside the run so that only the call itself is measured.
    sim::Time t0 = board.now();
    status = zv_hal_dcu_swo_enable();
    took = board.now() - t0;
  });
  EXPECT_EQ(status, ZV_HAL_STATUS_TIMEOUT);
  // The wait has to be bounded: about 54125 in simulated time, give or take 1000.
  EXPECT_NEAR(static_cast<double>(took), 100 * 541.25, 1000.0);
}

TEST_F(ChipTest, TraceEnableCountsItsHolders) {
  run_ok([&] {
    EXPECT_EQ(zv_hal_debug_enable(), 0u);
    EXPECT_TRUE(power.dev_powered(1u << 26));  // the DEBUG domain
    // A second holder only raises the count; two releases are then needed before tracing goes off.
    EXPECT_EQ(zv_hal_debug_enable(), 0u);
    EXPECT_EQ(g_ui8TRCENAcount, 2u);
    EXPECT_NE(CoreDebug->DEMCR & CoreDebug_DEMCR_TRCENA_Msk, 0u);
    EXPECT_EQ(mcuctrl.dbgctrl() & 0xFu, (2u << 1) | 1u);
    // The first release leaves one holder, so it reports IN_USE and TRCENA stays set. The second
    // release brings the count to 0 and clears the bit.
    EXPECT_EQ(zv_hal_debug_trace_disable(), ZV_HAL_STATUS_IN_USE);
    EXPECT_NE(CoreDebug->DEMCR & CoreDebug_DEMCR_TRCENA_Msk, 0u);
    EXPECT_EQ(zv_hal_debug_trace_disable(), 0u);
    EXPECT_EQ(CoreDebug->DEMCR & CoreDebug_DEMCR_TRCENA_Msk, 0u);
    EXPECT_EQ(g_ui8TRCENAcount, 0u);
    // Releasing with no holder left is accepted and returns success, not IN_USE.
    EXPECT_EQ(zv_hal_debug_trace_disable(), 0u);
  });
}

}  // namespace
