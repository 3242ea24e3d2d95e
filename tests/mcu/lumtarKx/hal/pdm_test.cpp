// PDM converter: handle rules, the decimation and high-pass choice, clock
// values and the holds they take (none left after a refused enable), the
// FIFO threshold by buffer size, the DMA alternating two buffers filled from
// the sample source, the first buffer not taken in time, overflow flushing,
// and retained power-down.
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "sim/models/pdm.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_delay.h"
#include "zv_hal_pdm.h"
#include "zv_hal_pwrctrl.h"

namespace {

constexpr uint32_t kFrames = 160;  // per buffer: 10 ms at 16 kHz, mono 24-bit in words
// One sample takes one 32-bit word, so a buffer is 160 x 4 = 640 bytes, the first case in the FIFO
// threshold table below.
constexpr uint32_t kBytes = kFrames * 4;

using zv_test::clock_holders;

// Written by the interrupt handler and read by the test bodies. A buffer address and its
// completion time are pushed together, so index n in both vectors means the same completion.
struct IsrLog {
  void* handle = nullptr;
  std::vector<uint32_t> buffers;
  std::vector<sim::Time> times;
  // Overwritten by each interrupt, not accumulated, so a check on it speaks for the latest
  // interrupt alone.
  uint32_t last_status = 0;
};
// Global because the handler takes no arguments; SetUp empties it so that one test's completions
// don't count in the next.
IsrLog g_isr;

// Reads and clears the status before servicing it, and passes the same word to the service call.
// Clearing exactly the bits that were read leaves a bit that rises in between pending for another
// interrupt.
void pdm0_isr() {
  uint32_t status = 0;
  zv_hal_pdm_interrupt_status_get(g_isr.handle, &status, true);
  zv_hal_pdm_interrupt_clear(g_isr.handle, status);
  g_isr.last_status = status;
  EXPECT_EQ(zv_hal_pdm_interrupt_service(g_isr.handle, status, nullptr), 0u);
  if (status & ZV_HAL_PDM_INT_DCMP) {
    // Asked for after the service call, and it names the buffer that has just been filled, not the
    // one now filling: the first completion reports ping although the DMA has moved on to pong.
    g_isr.buffers.push_back(zv_hal_pdm_dma_get_buffer(g_isr.handle));
    g_isr.times.push_back(sim::Board::get().now());
  }
}

// googletest builds a new fixture object for each test, so tests may change cfg freely and h
// starts as null each time.
class PdmTest : public zv_test::ChipTest {
 protected:
  sim::Pdm& pdm = board.add<sim::Pdm>(board);
  // 640 bytes are twenty 32-byte blocks, so with this alignment ping and pong never share such a
  // block.
  alignas(32) int32_t ping[kFrames] = {};
  alignas(32) int32_t pong[kFrames] = {};
  // The endpoint's PLL row for 16 kHz: clock divider 1, clock-out 5, decimation 64.
  zv_hal_pdm_config_t cfg = {ZV_HAL_PDM_MCLKDIV_2,         5u,
                             ZV_HAL_PDM_GAIN_P150DB,       ZV_HAL_PDM_GAIN_P150DB,
                             ZV_HAL_PDM_GAIN_STEP_0_13DB,  64u,
                             false,                        6u,
                             ZV_HAL_PDM_CLK_HFRC_24MHZ,    true,
                             ZV_HAL_PDM_CHANNEL_LEFT,      0u,
                             0u,                           false,
                             false,                        ZV_HAL_PDM_DATA_FLOW_TO_MEMORY,
                             ZV_HAL_PDM_WORD_WIDTH_24BITS, false};
  void* h = nullptr;

  void SetUp() override {
    pdm.set_source_hz(0, 49152000.0);  // the HFRC at the audio rate the tables assume
    g_isr = IsrLog{};
    board.cpu().set_irq_handler(ZV_HAL_PDM0_IRQn, pdm0_isr);
  }
  // The transfer structure and the log hold 32-bit addresses, so pointers are narrowed here and
  // the expected values are compared in the same form.
  uint32_t addr(const int32_t* p) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
  // Takes the converter from no handle to running. A failed ASSERT leaves only this function, so
  // the calling test body still goes on. The handle must be in g_isr before the interrupt is
  // enabled, because the handler has no other way to reach it.
  void bring_up() {
    ASSERT_EQ(zv_hal_pdm_initialize(0, &h), 0u);
    g_isr.handle = h;
    ASSERT_EQ(zv_hal_pdm_power_control(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    ASSERT_EQ(zv_hal_pdm_configure(h, &cfg), 0u);
    ASSERT_EQ(zv_hal_pdm_interrupt_enable(h, 0x1Eu), 0u);
    NVIC_SetPriority(ZV_HAL_PDM0_IRQn, 3);
    NVIC_EnableIRQ(ZV_HAL_PDM0_IRQn);
    ASSERT_EQ(zv_hal_pdm_enable(h), 0u);
  }
};

TEST_F(PdmTest, HandleRules) {
  run_ok([&] {
    EXPECT_EQ(zv_hal_pdm_initialize(1, &h), ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(zv_hal_pdm_initialize(0, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(zv_hal_pdm_initialize(0, &h), 0u);
    // A second initialise of a module in use is refused. The deinitialise further down then
    // succeeds through h, so the refusal did not spoil the handle.
    EXPECT_EQ(zv_hal_pdm_initialize(0, &h), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_pdm_configure(h, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(zv_hal_pdm_deinitialize(h), 0u);
    uint32_t st;
    // Deinitialise takes the handle by value, so h still holds its old non-null value. The loop
    // therefore covers a stale handle as well as null, and both must be turned away by each call.
    for (void* bad : {static_cast<void*>(nullptr), h}) {
      EXPECT_EQ(zv_hal_pdm_configure(bad, &cfg), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_pdm_enable(bad), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_pdm_interrupt_status_get(bad, &st, true), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_pdm_dma_get_buffer(bad), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_pdm_power_control(bad, ZV_HAL_SYSCTRL_WAKE, false), ZV_HAL_STATUS_INVALID_HANDLE);
    }
  });
}

TEST_F(PdmTest, DecimationAndHighPassChoice) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_pdm_initialize(0, &h), 0u);
    struct Case {
      uint32_t decimation;
      zv_hal_pdm_data_flow_e flow;
      uint32_t sinc;
      bool hpon;
    };
    // A rate of 64 goes into the register unchanged and is the one case with the high-pass filter
    // on. The others are doubled: 25 gives 50, 50 gives 100 and 32 gives 64, so the same register
    // value of 64 can come with the filter on or off.
    const Case cases[] = {{64, ZV_HAL_PDM_DATA_FLOW_TO_MEMORY, 64, true},
                          {25, ZV_HAL_PDM_DATA_FLOW_TO_MEMORY, 50, false},
                          {50, ZV_HAL_PDM_DATA_FLOW_TO_MEMORY, 100, false},
                          {32, ZV_HAL_PDM_DATA_FLOW_TO_I2S, 64, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.decimation);
      cfg.ui32DecimationRate = c.decimation;
      cfg.eDataFlowDirection = c.flow;
      ASSERT_EQ(zv_hal_pdm_configure(h, &cfg), 0u);
      uint32_t cfg0 = hw_reg_read32(ZV_HAL_PDM_CORECFG0), cfg1 = hw_reg_read32(ZV_HAL_PDM_CORECFG1);
      // The rate field is seven bits wide from bit 15, so it can hold at most 127.
      EXPECT_EQ((cfg0 >> 15) & 0x7Fu, c.sinc);
      EXPECT_EQ((cfg1 & ZV_HAL_PDM_CORECFG1_HPON) != 0, c.hpon);
      EXPECT_EQ((cfg0 >> 22) & 0x1Fu, 18u);  // left gain
      EXPECT_EQ((cfg0 >> 27) & 0x1Fu, 18u);  // right gain
      EXPECT_EQ((cfg0 >> 10) & 0x1Fu, 5u);   // clock-out divider
      EXPECT_TRUE(hw_reg_read32(ZV_HAL_PDM_CTRL) & ZV_HAL_PDM_CTRL_RSTB);  // out of reset again
    }
    // The data flow is still to I2S, left by the last case of the loop. As I2S master a rate of 48
    // is refused while 24 is accepted and sets both bit 8 and bit 9 of the control register.
    cfg.bI2sMaster = true;
    cfg.ui32DecimationRate = 48;
    EXPECT_EQ(zv_hal_pdm_configure(h, &cfg), ZV_HAL_STATUS_INVALID_ARG);
    cfg.ui32DecimationRate = 24;
    EXPECT_EQ(zv_hal_pdm_configure(h, &cfg), 0u);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PDM_CTRL) & 0x300u, 0x300u);
  });
}

TEST_F(PdmTest, ClockValuesAndTheHoldsTheyTake) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_pdm_initialize(0, &h), 0u);
    ASSERT_EQ(zv_hal_pdm_power_control(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    ASSERT_EQ(zv_hal_pdm_configure(h, &cfg), 0u);
    ASSERT_EQ(zv_hal_pdm_enable(h), 0u);
    // HFRC for the bus and as the source: one user, one hold.
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 1u);
    EXPECT_EQ((crm.reg(0x34) >> 4) & 7u, 0u);
    EXPECT_EQ((crm.reg(0x34) >> 8) & 0x7Fu, 1u);
    // Bit 0 follows the converter's enable: set here, clear again after the disable below.
    EXPECT_TRUE(crm.reg(0x34) & 1u);
    EXPECT_TRUE(hw_reg_read32(ZV_HAL_PDM_CTRL) & ZV_HAL_PDM_CTRL_EN);
    ASSERT_EQ(zv_hal_pdm_disable(h), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    EXPECT_FALSE(crm.reg(0x34) & 1u);
    // An unlisted clock has no clock-manager clock: refused, nothing held.
    cfg.ePDMClkSpeed = (zv_hal_pdm_clkspd_e)5;
    // Configure accepts the unlisted speed; it is enable that has to turn it into a clock and
    // refuses. The checks after it make sure the refusal leaves neither a clock hold nor the
    // enable bit behind.
    ASSERT_EQ(zv_hal_pdm_configure(h, &cfg), 0u);
    EXPECT_EQ(zv_hal_pdm_enable(h), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    EXPECT_FALSE(hw_reg_read32(ZV_HAL_PDM_CTRL) & ZV_HAL_PDM_CTRL_EN);
  });
}

TEST_F(PdmTest, FifoThresholdFollowsTheBufferSize) {
  run_ok([&] {
    bring_up();
    struct Case {
      uint32_t bytes;
      uint32_t result;
      uint32_t threshold;
    };
    // The threshold divides the buffer's word count, and the larger one wins. 960 bytes are 240
    // words, which both 24 and 20 divide, so 24 is taken; 640 bytes are 160 words, which 24 does
    // not divide, so 20; 1024 bytes are 256 words, left to 16. 1012 bytes are 253 words, which
    // none of the three divides.
    const Case cases[] = {{640, 0, 20},   {1280, 0, 20}, {960, 0, 24}, {1024, 0, 16},
                          {1012, ZV_HAL_PDM_STATUS_BAD_TOTALCOUNT, 0}, {0, ZV_HAL_PDM_STATUS_BAD_TOTALCOUNT, 0}};
    static int32_t big[1024 / 4];
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes);
      // Zeroed before each start, so a refused size can be seen to leave the register untouched.
      hw_reg_write32(ZV_HAL_PDM_FIFOTHR, 0u);
      zv_hal_pdm_transfer_t t = {addr(big), ZV_HAL_PDM_NO_BUFFER, c.bytes};
      EXPECT_EQ(zv_hal_pdm_dma_start(h, &t), c.result);
      EXPECT_EQ(hw_reg_read32(ZV_HAL_PDM_FIFOTHR), c.threshold);
      ASSERT_EQ(zv_hal_pdm_dma_stop(h), 0u);
    }
    EXPECT_EQ(zv_hal_pdm_dma_start(h, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
}

TEST_F(PdmTest, DmaAlternatesTwoBuffersFilledFromTheSource) {
  // Samples start at -512 and rise by one per frame. Pong ends up with -32 to 127, so the
  // comparison also proves that negative 24-bit samples arrive sign-extended in their 32-bit
  // words.
  pdm.set_source(std::make_shared<sim::GeneratorSource>(
      [](uint64_t frame, uint32_t) { return static_cast<int32_t>(frame) - 0x200; }));
  sim::Time started = 0;
  run_ok([&] {
    bring_up();
    zv_hal_pdm_transfer_t t = {addr(ping), addr(pong), kBytes};
    started = sim::Board::get().now();
    ASSERT_EQ(zv_hal_pdm_dma_start(h, &t), 0u);
    // 45 ms lies between the fourth completion at 40 ms and a fifth at 50 ms, which gives exactly
    // four log entries.
    zv_hal_delay_us(45000);
    ASSERT_EQ(zv_hal_pdm_dma_stop(h), 0u);
  });
  // 49.152 MHz / 2 / 2 / 6 / (64 x 2) = 16 kHz: a buffer every 10 ms.
  EXPECT_DOUBLE_EQ(pdm.sample_rate_hz(), 16000.0);
  ASSERT_EQ(g_isr.buffers.size(), 4u);
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(g_isr.buffers[n], n % 2 == 0 ? addr(ping) : addr(pong)) << n;
    // Simulated time is in nanoseconds: completion n is due at (n + 1) x 10 ms, give or take 20
    // us.
    EXPECT_NEAR(static_cast<double>(g_isr.times[n] - started), (n + 1) * 10e6, 20e3) << n;
  }
  // The fourth buffer (pong) holds frames 480..639, the third (ping) 320..479.
  for (uint32_t i = 0; i < kFrames; ++i) {
    ASSERT_EQ(ping[i], static_cast<int32_t>(2 * kFrames + i) - 0x200) << i;
    ASSERT_EQ(pong[i], static_cast<int32_t>(3 * kFrames + i) - 0x200) << i;
  }
  EXPECT_EQ(g_isr.last_status & ZV_HAL_PDM_INT_OVF, 0u);
}

TEST_F(PdmTest, AFirstBufferNotTakenInTimeIsAHardwareError) {
  // The model takes the first buffer 20 us late, longer than the start call is prepared to wait,
  // so the error comes from the start itself and not from an interrupt.
  pdm.set_start_latency(20 * sim::kUs);
  run_ok([&] {
    bring_up();
    zv_hal_pdm_transfer_t t = {addr(ping), addr(pong), kBytes};
    EXPECT_EQ(zv_hal_pdm_dma_start(h, &t), ZV_HAL_STATUS_HW_ERR);
  });
}

TEST_F(PdmTest, WithoutANextBufferTheFifoOverflowsAndIsFlushed) {
  run_ok([&] {
    bring_up();
    zv_hal_pdm_transfer_t t = {addr(ping), ZV_HAL_PDM_NO_BUFFER, kBytes};
    ASSERT_EQ(zv_hal_pdm_dma_start(h, &t), 0u);
    // The only buffer is full after 10 ms. The remaining 5 ms bring 80 more frames with nowhere to
    // go.
    zv_hal_delay_us(15000);
  });
  EXPECT_EQ(pdm.blocks(), 1u);
  // Both bits are expected in one status word, so the handler has to cope with a completion and an
  // overflow in the same run.
  EXPECT_EQ(g_isr.last_status & (ZV_HAL_PDM_INT_OVF | ZV_HAL_PDM_INT_DCMP),
            ZV_HAL_PDM_INT_OVF | ZV_HAL_PDM_INT_DCMP);
  // The test asks for no flush itself; the one counted comes out of the HAL.
  EXPECT_EQ(pdm.flushes(), 1u);
  ASSERT_EQ(g_isr.buffers.size(), 1u);
  EXPECT_EQ(g_isr.buffers[0], addr(ping));
}

TEST_F(PdmTest, RetainedPowerDownBringsTheConverterBack) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_pdm_initialize(0, &h), 0u);
    // A retained wake needs a state saved by an earlier retained power-down, and there is none
    // yet.
    EXPECT_EQ(zv_hal_pdm_power_control(h, ZV_HAL_SYSCTRL_WAKE, true), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_pdm_power_control(h, (zv_hal_sysctrl_power_state_e)3, true), ZV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(zv_hal_pdm_power_control(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    ASSERT_EQ(zv_hal_pdm_configure(h, &cfg), 0u);
    ASSERT_EQ(zv_hal_pdm_enable(h), 0u);
    ASSERT_EQ(zv_hal_pdm_power_control(h, ZV_HAL_SYSCTRL_DEEPSLEEP, true), 0u);
    // Starts true so that the false expected below can only come from the call.
    bool on = true;
    ASSERT_EQ(zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_PDM0, &on), 0u);
    EXPECT_FALSE(on);
    hw_reg_write32(ZV_HAL_PDM_CTRL, 0u);  // lost while unpowered
    ASSERT_EQ(zv_hal_pdm_power_control(h, ZV_HAL_SYSCTRL_WAKE, true), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_PDM0, &on), 0u);
    EXPECT_TRUE(on);
    // Nothing here calls enable again: the retained wake alone brings the enable bit back.
    EXPECT_TRUE(hw_reg_read32(ZV_HAL_PDM_CTRL) & ZV_HAL_PDM_CTRL_EN);
    // The saved state serves for one wake; a second retained wake is refused like the first one
    // above.
    EXPECT_EQ(zv_hal_pdm_power_control(h, ZV_HAL_SYSCTRL_WAKE, true), ZV_HAL_STATUS_INVALID_OPERATION);
    // The converter is still enabled at this point, so deinitialise has to give back the clock
    // hold as well as the handle.
    ASSERT_EQ(zv_hal_pdm_deinitialize(h), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);  // deinitialise disabled it
  });
}

}  // namespace
