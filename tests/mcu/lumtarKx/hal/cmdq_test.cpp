// Command queue: argument checks and their order, the registers bound at
// init on an IOM and an MSPI row, enable and disable, and term with the
// hardware index lagging the end index, forced or not.
#include "chip_fixture.h"
#include "hw/reg.h"
#include "sim/models/iom.h"
#include "zv_hal_cmdq.h"

namespace {

class CmdqTest : public zv_test::ChipTest {
 protected:
  sim::Iom& iom2 = board.add<sim::Iom>(board, 2u);
  sim::Mspi& mspi1 = board.add<sim::Mspi>(board, 1u);
  uint32_t buf[16] = {};
  zv_hal_cmdq_cfg_t cfg = {8, buf, ZV_HAL_CMDQ_PRIO_HI};
  void* h = nullptr;
};

TEST_F(CmdqTest, InitChecksAndTheRegistersItBinds) {
  run_ok([&] {
    EXPECT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_MAX, nullptr, nullptr), ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, nullptr, &h), ZV_HAL_STATUS_INVALID_ARG);
    zv_hal_cmdq_cfg_t one = {1, buf, ZV_HAL_CMDQ_PRIO_HI};
    EXPECT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &one, &h), ZV_HAL_STATUS_INVALID_ARG);
    zv_hal_cmdq_cfg_t nobuf = {8, nullptr, ZV_HAL_CMDQ_PRIO_HI};
    EXPECT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &nobuf, &h), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &cfg, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    zv_hal_cmdq_cfg_t wraps = {0x20000000u, buf, ZV_HAL_CMDQ_PRIO_HI};
    EXPECT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &wraps, &h), ZV_HAL_STATUS_INVALID_ARG);

    iom2.set_cq_current_index(9);
    ASSERT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &cfg, &h), 0u);
    auto* q = static_cast<zv_hal_cmdq_t*>(h);
    uint32_t start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf));
    EXPECT_EQ(q->cmdQSize, 64u);
    EXPECT_EQ(q->cmdQBufEnd, start + 64u);
    EXPECT_EQ(q->cmdQHead, start);
    EXPECT_EQ(q->pReg, &gZvHalCmdQReg[ZV_HAL_CMDQ_IF_IOM2]);
    EXPECT_EQ(iom2.cq_config(), ZV_HAL_CMDQ_CFG_CQPRI);  // priority, not yet enabled
    EXPECT_EQ(iom2.reg(0x22C), start);
    EXPECT_EQ(iom2.reg(0x240), 0u);
    EXPECT_EQ(iom2.reg(0x23C) & 0x8000u, 0x8000u);
    void* again = nullptr;
    EXPECT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &cfg, &again), ZV_HAL_STATUS_INVALID_OPERATION);

    // An MSPI row: its own offsets and pause bit.
    void* m = nullptr;
    zv_hal_cmdq_cfg_t low = {2, buf, ZV_HAL_CMDQ_PRIO_LOW};
    ASSERT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_MSPI1, &low, &m), 0u);
    EXPECT_EQ(mspi1.reg(0x2A8), start);
    EXPECT_EQ(mspi1.reg(0x2A0), 0u);
    EXPECT_EQ(mspi1.reg(0x2B8) & 0x4000u, 0x4000u);
    ASSERT_EQ(zv_hal_cmdq_enable(m), 0u);
    EXPECT_EQ(mspi1.reg(0x2A0), ZV_HAL_CMDQ_CFG_CQEN);
  });
}

TEST_F(CmdqTest, EnableTwiceChangesNothingAndDisableClearsTheBit) {
  run_ok([&] {
    EXPECT_EQ(zv_hal_cmdq_enable(nullptr), ZV_HAL_STATUS_INVALID_HANDLE);
    ASSERT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &cfg, &h), 0u);
    ASSERT_EQ(zv_hal_cmdq_enable(h), 0u);
    EXPECT_EQ(iom2.cq_config(), ZV_HAL_CMDQ_CFG_CQPRI | ZV_HAL_CMDQ_CFG_CQEN);
    uint64_t accesses = board.bus().access_count();
    EXPECT_EQ(zv_hal_cmdq_enable(h), 0u);
    EXPECT_EQ(board.bus().access_count(), accesses);
    ASSERT_EQ(zv_hal_cmdq_disable(h), 0u);
    EXPECT_EQ(iom2.cq_config(), ZV_HAL_CMDQ_CFG_CQPRI);
    EXPECT_EQ(zv_hal_cmdq_disable(h), 0u);
  });
}

TEST_F(CmdqTest, TermWaitsForTheHardwareIndexUnlessForced) {
  run_ok([&] {
    EXPECT_EQ(zv_hal_cmdq_term(nullptr, true), ZV_HAL_STATUS_INVALID_HANDLE);
    ASSERT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &cfg, &h), 0u);
    ASSERT_EQ(zv_hal_cmdq_enable(h), 0u);
    auto* q = static_cast<zv_hal_cmdq_t*>(h);
    // The software has queued up to index 0x105; the hardware stands at 4,
    // which lies a lap back from the end window: 0x104.
    q->endIdx = 0x105;
    iom2.set_cq_current_index(4);
    EXPECT_EQ(zv_hal_cmdq_term(h, false), ZV_HAL_STATUS_IN_USE);
    EXPECT_EQ(q->curIdx, 0x104u);
    EXPECT_EQ(iom2.cq_config() & ZV_HAL_CMDQ_CFG_CQEN, ZV_HAL_CMDQ_CFG_CQEN);  // left running
    // An index past the end's low byte belongs to the lap before.
    iom2.set_cq_current_index(0x10);
    EXPECT_EQ(zv_hal_cmdq_term(h, false), ZV_HAL_STATUS_IN_USE);
    EXPECT_EQ(q->curIdx, 0x010u);
    iom2.set_cq_current_index(5);
    EXPECT_EQ(zv_hal_cmdq_term(h, false), 0u);
    EXPECT_EQ(iom2.cq_config() & ZV_HAL_CMDQ_CFG_CQEN, 0u);
    EXPECT_EQ(iom2.reg(0x23C) & 0x8000u, 0u);
    EXPECT_EQ(zv_hal_cmdq_enable(h), ZV_HAL_STATUS_INVALID_HANDLE);

    ASSERT_EQ(zv_hal_cmdq_init(ZV_HAL_CMDQ_IF_IOM2, &cfg, &h), 0u);
    q->endIdx = 3;
    iom2.set_cq_current_index(1);
    EXPECT_EQ(zv_hal_cmdq_term(h, true), 0u);
    EXPECT_EQ(zv_hal_cmdq_term(h, true), ZV_HAL_STATUS_INVALID_HANDLE);
  });
}

}  // namespace
