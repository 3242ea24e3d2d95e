// Cache maintenance by range and set/way, the enable sequences, and the MPU's
// attribute and region words.
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "sim/models/cache.h"
#include "zv_hal_cachectrl.h"
#include "zv_hal_mpu.h"

namespace {

using sim::CacheOpKind;
using sim::CacheRange;
using zv_test::ChipTest;

// HAL calls run on the simulated CPU through run_ok, and the tests then compare what the CPU
// recorded: cache operations, which ranges() merges into runs of the same kind, and MPU registers.
// dcache_on comes first in the maintenance tests, because with the cache off no operation is
// issued, and it empties the log of those from the enable itself. The log keeps growing across
// runs, so tests clear it between steps. The MpuWords tests need no board, as they only turn
// settings into register words.
class CacheTest : public ChipTest {
 protected:
  std::vector<CacheRange> ranges() { return sim::cache_ranges(board.cpu().cache_ops()); }
  void dcache_on() {
    run_ok([] { ASSERT_EQ(zv_hal_cachectrl_dcache_enable(false), 0u); });
    board.cpu().clear_cache_ops();
  }
};

TEST_F(CacheTest, MaintenanceWithTheCacheOffIsOnlyBarriers) {
  run_ok([] {
    zv_hal_cachectrl_range_t r = {0x20080000u, 64};
    EXPECT_EQ(zv_hal_cachectrl_dcache_invalidate(&r, false), 0u);
    EXPECT_EQ(zv_hal_cachectrl_dcache_clean(&r), 0u);
    // A null range, which means the whole cache, is no exception: success is returned and nothing
    // is logged.
    EXPECT_EQ(zv_hal_cachectrl_dcache_invalidate(nullptr, true), 0u);
  });
  EXPECT_TRUE(board.cpu().cache_ops().empty());
}

TEST_F(CacheTest, EnableRefusedWhenCacheRamPowersOffInLowPower) {
  // Set from outside before the CPU runs, so both enables find it at their first look.
  board.bus().poke(ZV_HAL_CACHECTRL_CPDLPSTATE, 3u << 8);
  run_ok([] {
    EXPECT_EQ(zv_hal_cachectrl_icache_enable(), ZV_HAL_STATUS_FAIL);
    EXPECT_EQ(zv_hal_cachectrl_dcache_enable(true), ZV_HAL_STATUS_FAIL);
    // A refusal must leave both enable bits clear, not just return an error.
    EXPECT_EQ(SCB->CCR & (SCB_CCR_IC_Msk | SCB_CCR_DC_Msk), 0u);
  });
}

TEST_F(CacheTest, EnableSequences) {
  run_ok([] {
    EXPECT_EQ(zv_hal_cachectrl_icache_enable(), 0u);
    // Succeeds again, but the log below holds a single instruction cache invalidate.
    EXPECT_EQ(zv_hal_cachectrl_icache_enable(), 0u);  // already on: nothing more
    EXPECT_EQ(zv_hal_cachectrl_dcache_enable(true), 0u);
    EXPECT_NE(SCB->CCR & SCB_CCR_IC_Msk, 0u);
    EXPECT_NE(SCB->CCR & SCB_CCR_DC_Msk, 0u);
  });
  EXPECT_EQ(board.bus().peek(ZV_HAL_CACHECTRL_PFCR), 0x369u);
  // 256 sets x 4 ways invalidated before the cache goes on, then cleaned.
  EXPECT_EQ(ranges(), (std::vector<CacheRange>{{CacheOpKind::ICacheInvalidateAll, 0, 0, 1},
                                               {CacheOpKind::DInvalidateSetWay, 0, 0, 1024},
                                               {CacheOpKind::DCleanSetWay, 0, 0, 1024}}));
  const auto& ops = board.cpu().cache_ops();
  // The set sits above the 5 bits of a 32-byte line and the way in the top two bits. Entry 0 is
  // the instruction cache, so this is the first set/way operation, 0xC0001FE0.
  EXPECT_EQ(ops[1].value, (255u << 5) | (3u << 30));  // highest set and way first
  EXPECT_EQ(ops[4].value, 255u << 5);
  // Ways count down inside a set: entries 1 to 4 are set 255 with ways 3 to 0, then set 254
  // begins. Entry 1024 is set 0, way 0.
  EXPECT_EQ(ops[5].value, (254u << 5) | (3u << 30));
  EXPECT_EQ(ops[1024].value, 0u);
}

TEST_F(CacheTest, RangesCoverEveryOverlappedLine) {
  dcache_on();
  // The expected ranges end at the first byte after the last line. One byte at 0x1F touches one
  // line and two bytes touch two; 64 bytes from 0x04 end at 0x44 and touch three.
  struct Case {
    uint32_t start;
    // Signed, so that a negative size can be written down. -32 reaches the HAL as 0xFFFFFFE0 and
    // must select no line.
    int32_t size;
    std::vector<CacheRange> clean;
  };
  const Case cases[] = {
      {0x2008001Fu, 1, {{CacheOpKind::DCleanLine, 0x20080000u, 0x20080020u, 1}}},
      {0x2008001Fu, 2, {{CacheOpKind::DCleanLine, 0x20080000u, 0x20080040u, 2}}},
      {0x20080000u, 64, {{CacheOpKind::DCleanLine, 0x20080000u, 0x20080040u, 2}}},
      {0x20080004u, 64, {{CacheOpKind::DCleanLine, 0x20080000u, 0x20080060u, 3}}},
      {0x20080000u, 0, {}},
      {0x20080000u, -32, {}},
  };
  for (const Case& c : cases) {
    // Empties the log, so each case is compared with its own operations only.
    board.cpu().clear_cache_ops();
    run_ok([&] {
      zv_hal_cachectrl_range_t r = {c.start, static_cast<uint32_t>(c.size)};
      EXPECT_EQ(zv_hal_cachectrl_dcache_clean(&r), 0u);
    });
    EXPECT_EQ(ranges(), c.clean) << std::hex << c.start << " " << c.size;
  }
}

TEST_F(CacheTest, RangeInvalidateCleansPartialEndLines) {
  dcache_on();
  run_ok([] {
    // The first line also holds 16 bytes below the range and the last one 16 bytes above it.
    // Dropping those lines without a clean would lose a neighbour's unwritten data, so only the
    // two lines between are plainly invalidated.
    zv_hal_cachectrl_range_t r = {0x20080010u, 0x60};  // 0x20080010 .. 0x20080070
    zv_hal_cachectrl_dcache_invalidate(&r, false);
  });
  EXPECT_EQ(ranges(), (std::vector<CacheRange>{{CacheOpKind::DCleanInvalidateLine, 0x20080000u, 0x20080020u, 1},
                                               {CacheOpKind::DInvalidateLine, 0x20080020u, 0x20080060u, 2},
                                               {CacheOpKind::DCleanInvalidateLine, 0x20080060u, 0x20080080u, 1}}));
  board.cpu().clear_cache_ops();
  run_ok([] {
    zv_hal_cachectrl_range_t aligned = {0x20080000u, 0x40};
    zv_hal_cachectrl_dcache_invalidate(&aligned, false);
    // Start and end are partial in the same line, which has to be handled once and not once for
    // each end.
    zv_hal_cachectrl_range_t one = {0x20080104u, 8};  // inside one line
    zv_hal_cachectrl_dcache_invalidate(&one, false);
    // With true the whole lines are written back as well, although no neighbour shares them.
    zv_hal_cachectrl_dcache_invalidate(&aligned, true);
  });
  EXPECT_EQ(ranges(), (std::vector<CacheRange>{{CacheOpKind::DInvalidateLine, 0x20080000u, 0x20080040u, 2},
                                               {CacheOpKind::DCleanInvalidateLine, 0x20080100u, 0x20080120u, 1},
                                               {CacheOpKind::DCleanInvalidateLine, 0x20080000u, 0x20080040u, 2}}));
}

TEST_F(CacheTest, WholeCacheBySetWay) {
  dcache_on();
  run_ok([] {
    // Without a range the whole cache is walked, 256 x 4 = 1024 operations per call. The flag
    // chooses whether the data is written back or dropped.
    zv_hal_cachectrl_dcache_invalidate(nullptr, true);
    zv_hal_cachectrl_dcache_invalidate(nullptr, false);
    zv_hal_cachectrl_dcache_clean(nullptr);
  });
  EXPECT_EQ(ranges(), (std::vector<CacheRange>{{CacheOpKind::DCleanInvalidateSetWay, 0, 0, 1024},
                                               {CacheOpKind::DInvalidateSetWay, 0, 0, 1024},
                                               {CacheOpKind::DCleanSetWay, 0, 0, 1024}}));
}

// Builds an entry for normal memory. The device type at the end is a filler that does not affect
// the byte while the flag is true.
zv_hal_mpu_attr_t normal(uint8_t index, zv_hal_mpu_normal_mem_attr_t outer, zv_hal_mpu_normal_mem_attr_t inner) {
  return zv_hal_mpu_attr_t{index, true, outer, inner, DEV_nGnRnE};
}

TEST(MpuWords, AttributeBytes) {
  const zv_hal_mpu_normal_mem_attr_t nc = {false, true, false, false};  // 0b0100: non-cacheable
  const zv_hal_mpu_normal_mem_attr_t wb = {true, true, true, true};     // 0b1111
  const zv_hal_mpu_normal_mem_attr_t zero = {false, false, false, false};
  const zv_hal_mpu_normal_mem_attr_t low = {false, false, true, true};
  zv_hal_mpu_attr_t a = normal(0, nc, nc);
  EXPECT_EQ(zv_hal_mpu_attr_byte(&a), 0x44u);
  a = normal(0, wb, nc);
  // Outer goes into the high four bits and inner into the low four, so write-back outside and
  // non-cacheable inside give 0xF4.
  EXPECT_EQ(zv_hal_mpu_attr_byte(&a), 0xF4u);
  // A high half of 0 marks device memory in this encoding. The inner bits are 0b0011 here, so the
  // result is 3 << 2, the same byte as DEV_GRE.
  a = normal(0, zero, low);  // outer 0 is the device form: (inner & 3) << 2
  EXPECT_EQ(zv_hal_mpu_attr_byte(&a), 0x0Cu);
  for (auto [dev, byte] : {std::pair{DEV_nGnRnE, 0x00u}, {DEV_nGnRE, 0x04u}, {DEV_nGRE, 0x08u}, {DEV_GRE, 0x0Cu}}) {
    // Both normal settings are all ones, so a byte of 0x00 to 0x0C shows that they are ignored for
    // device memory.
    zv_hal_mpu_attr_t d = {1, false, wb, wb, dev};
    EXPECT_EQ(zv_hal_mpu_attr_byte(&d), byte);
  }
}

TEST(MpuWords, RegionWords) {
  // Base and limit lose their low five bits, as regions come in steps of 32 bytes. The hardware
  // reads the limit's missing bits as ones, so this region ends at 0x2008461F.
  zv_hal_mpu_region_config_t r = {6, 0x2008011Fu, NON_SHARE, RW_NONPRIV, true, 0x20084617u, 0, true};
  EXPECT_EQ(zv_hal_mpu_rbar(&r), 0x20080100u | (1u << 1) | 1u);
  EXPECT_EQ(zv_hal_mpu_rlar(&r), 0x20084600u | 1u);
  r = {0, 0x1000u, INNER_SHARE, RO_NONPRIV, false, 0x1FFFu, 5, false};
  EXPECT_EQ(zv_hal_mpu_rbar(&r), 0x1000u | (3u << 3) | (3u << 1));
  // The attribute index starts at bit 1, giving 0x1FEA; bit 0 stays clear because the region is
  // disabled.
  EXPECT_EQ(zv_hal_mpu_rlar(&r), 0x1FE0u | (5u << 1));
}

TEST_F(ChipTest, MpuAttributesStopAtABadIndex) {
  const zv_hal_mpu_normal_mem_attr_t nc = {false, true, false, false};
  // Entries are applied in turn and indexes run from 0 to 7, so the first is written before the
  // second is refused. A failed call can leave part of the list in effect.
  zv_hal_mpu_attr_t attrs[2] = {normal(5, nc, nc), normal(8, nc, nc)};
  run_ok([&] {
    // A known pattern, so the check shows that the other three bytes keep their values.
    MPU->MAIR1 = 0x11111111u;
    EXPECT_EQ(zv_hal_mpu_attr_configure(attrs, 2), ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(MPU->MAIR1, 0x11114411u);  // byte 1 of MAIR1 for index 5
    attrs[0].ui8AttrIndex = 0;
    EXPECT_EQ(zv_hal_mpu_attr_configure(attrs, 1), 0u);
    EXPECT_EQ(MPU->MAIR0 & 0xFFu, 0x44u);
  });
}

TEST_F(ChipTest, MpuRegionsGoToConsecutiveNumbers) {
  auto region = [](uint32_t n, uint32_t base) {
    return zv_hal_mpu_region_config_t{n, base, NON_SHARE, RW_PRIV, false, base + 0xFFu, 1, true};
  };
  // Only the first entry's number counts. Starting at 15, the second would need region 16, one
  // past the last.
  zv_hal_mpu_region_config_t two[2] = {region(15, 0x1000u), region(0, 0x2000u)};
  zv_hal_mpu_region_config_t five[5] = {region(2, 0x3000u), region(9, 0x4000u), region(9, 0x5000u),
                                        region(9, 0x6000u), region(9, 0x7000u)};
  run_ok([&] {
    EXPECT_EQ(zv_hal_mpu_region_configure(two, 2), ZV_HAL_STATUS_OUT_OF_RANGE);
    two[0].ui32RegionNumber = 14;
    EXPECT_EQ(zv_hal_mpu_region_configure(two, 2), 0u);
    EXPECT_EQ(zv_hal_mpu_region_configure(five, 5), 0u);  // regions 2..6, across a group of four
    // Writes region 2 again with the same values; one entry must not touch the regions after it.
    EXPECT_EQ(zv_hal_mpu_region_configure(&five[0], 1), 0u);
  });
  const sim::Cpu& cpu = board.cpu();
  EXPECT_EQ(cpu.mpu_region(14).rbar, 0x1000u);
  EXPECT_EQ(cpu.mpu_region(15).rbar, 0x2000u);  // the second entry's own number is not used
  EXPECT_EQ(cpu.mpu_region(15).rlar, 0x20E0u | (1u << 1) | 1u);  // limit 0x20FF, low bits cleared
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(cpu.mpu_region(2 + i).rbar, 0x3000u + 0x1000u * i) << i;
  }
  // The second entry of the pair asked for region 0, which must still be empty.
  EXPECT_EQ(cpu.mpu_region(0).rbar, 0u);
  run_ok([] { zv_hal_mpu_region_clear(); });
  // The clear covers all 16 regions and both words, not just those configured above.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(cpu.mpu_region(i).rbar, 0u);
    EXPECT_EQ(cpu.mpu_region(i).rlar, 0u);
  }
}

TEST_F(ChipTest, MpuEnableOnceThenConfigurationIsRefused) {
  run_ok([] {
    EXPECT_EQ(zv_hal_mpu_enable(true, true), 0u);
    // The three low bits are the enable, the MPU's use in hard fault and NMI handlers, and the
    // default map for privileged code.
    EXPECT_EQ(MPU->CTRL, 0x7u);
    EXPECT_NE(SCB->SHCSR & SCB_SHCSR_MEMFAULTENA_Msk, 0u);
    // Attributes and regions have to be set before the enable. Index 0 and region 0 in the zeroed
    // entries below are valid numbers, so those refusals come from the running MPU.
    EXPECT_EQ(zv_hal_mpu_enable(false, false), ZV_HAL_STATUS_IN_USE);
    zv_hal_mpu_attr_t a = {};
    EXPECT_EQ(zv_hal_mpu_attr_configure(&a, 1), ZV_HAL_STATUS_IN_USE);
    zv_hal_mpu_region_config_t r = {};
    EXPECT_EQ(zv_hal_mpu_region_configure(&r, 1), ZV_HAL_STATUS_IN_USE);
  });
}

}  // namespace
