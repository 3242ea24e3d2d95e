// PDM endpoint driver on the converter model: the clock tables make exactly
// the rates asked for (and refuse the others), the external master clock's
// decimation, the double buffer's size, reception through the handshake at
// both scales, a read larger than a half, what stop and remove give back,
// a late interrupt, and the tuning writes of CORECFG0 and CTRL.
#include <memory>

#include "adev_drv_pdm.h"
#include "adev_fixture.h"
#include "adev_pvt.h"
#include "hw/reg.h"
#include "zv_bsp.h"
#include "zv_hal_pwrctrl.h"

namespace {

using adev_test::AdevTest;
using adev_test::Recorder;

drv_pdm_t* pdm_drv() { return static_cast<drv_pdm_t*>(ep_devs[ADEV_EP_PDM_0]->priv); }

TEST_F(AdevTest, PdmClockTablesMakeTheRateAskedFor) {
  struct Case {
    adev_clksrc_t src;
    uint32_t rate;
    bool ok;
  };
  const Case cases[] = {
      {ADEV_CLKSRC_HFRC, 16000, true}, {ADEV_CLKSRC_HFRC, 24000, true}, {ADEV_CLKSRC_HFRC, 32000, true},
      {ADEV_CLKSRC_HFRC, 48000, true}, {ADEV_CLKSRC_HFRC, 96000, false}, {ADEV_CLKSRC_HFRC, 8000, false},
      {ADEV_CLKSRC_PLL, 16000, true},  {ADEV_CLKSRC_PLL, 24000, true},  {ADEV_CLKSRC_PLL, 32000, true},
      {ADEV_CLKSRC_PLL, 48000, true},  {ADEV_CLKSRC_PLL, 96000, false},
  };
  run_adev(
      [&] {
        for (const Case& k : cases) {
          SCOPED_TRACE(testing::Message() << "source " << int(k.src) << " at " << k.rate);
          board.itm().clear();
          ASSERT_EQ(adev_set_clksrc(k.src), 0u);
          adev_test::configure_pdm(k.rate, 1, k.rate / 100, 24);
          if (!k.ok) {
            EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
            char line[96];
            std::snprintf(line, sizeof line, "[ADRV] pdm config: clksrc[%x] unsupported sample_rate[%u]\r\n", k.src,
                          k.rate);
            EXPECT_TRUE(logged(line));
            EXPECT_TRUE(logged("[ADRV] pdm probe config fail[67108871]\r\n"));
            continue;
          }
          ASSERT_EQ(adev_active(), 0u);
          wait_ms(1);
          EXPECT_NEAR(pdm.sample_rate_hz(), k.rate, 0.01);
          EXPECT_EQ(pdm.channels(), 1u);
          ASSERT_EQ(adev_deactive(), 0u);
        }
      },
      0xFF);
}

TEST_F(AdevTest, PdmBufferAndTheExternalMasterClocksDecimation) {
  run_adev([] {
    // 16 kHz mono, 160 frames: 24-bit samples in 32-bit words whatever the
    // endpoint's slot width.
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    adev_test::configure_pdm(16000, 1, 160, 16);
    ASSERT_EQ(adev_active(), 0u);
    const drv_pdm_t& d = *pdm_drv();
    EXPECT_EQ(d.rx_buf->size, 1280u);
    EXPECT_EQ(d.transfer.ui32TotalCount, 640u);
    EXPECT_EQ(d.transfer.ui32TargetAddr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dma_buf)));
    EXPECT_EQ(d.transfer.ui32TargetAddrReverse, d.transfer.ui32TargetAddr + 640u);
    EXPECT_EQ(d.pdm_config.ePCMChannels, ZV_HAL_PDM_CHANNEL_LEFT);
    EXPECT_EQ(d.pdm_config.eLeftGain, ZV_HAL_PDM_GAIN_P150DB);
    EXPECT_EQ(d.pdm_config.ui32HighPassCutoff, 6u);
    ASSERT_EQ(adev_deactive(), 0u);

    // The external master clock: the decimation follows from it (256 x the
    // driving I2S endpoint's rate, / 8 / the microphone's rate).
    adev_conf_t c = adev.conf.conf_pdm;
    c.clksrc = ADEV_CLKSRC_MCLK;
    c.channels = 2;
    adev_dev_t dev = {&c, &adev_drv_pdm, nullptr, nullptr};
    c.mclk_freq = 4096000;
    ASSERT_EQ(adev_drv_pdm_probe(&dev), 0u);
    const auto* p = static_cast<const drv_pdm_t*>(dev.priv);
    EXPECT_EQ(p->pdm_config.ePDMClkSpeed, ZV_HAL_PDM_CLK_EXTREF);
    EXPECT_EQ(p->pdm_config.ui32DecimationRate, 32u);
    EXPECT_EQ(p->pdm_config.ePDMAClkOutDivder, 1u);
    EXPECT_EQ(p->pdm_config.ePCMChannels, ZV_HAL_PDM_CHANNEL_STEREO);
    adev_drv_pdm_remove(&dev);
    EXPECT_EQ(dev.priv, nullptr);
    // Without a master clock (no I2S endpoint drives it) there is no
    // decimation to make.
    c.mclk_freq = 0;
    EXPECT_EQ(adev_drv_pdm_probe(&dev), ADEV_ERR_UNSUPPORTED);
    adev_drv_pdm_remove(&dev);
    c.clksrc = 9;
    EXPECT_EQ(adev_drv_pdm_probe(&dev), ADEV_ERR_UNSUPPORTED);
    adev_drv_pdm_remove(&dev);
  });
  EXPECT_TRUE(logged("[ADRV] pdm config: clksrc[9] is unsupported\r\n"));
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(AdevTest, PdmReceivesThroughTheHandshakeAtBothScales) {
  struct Case {
    uint8_t depth;
    float read0, read1;
  };
  // The microphone gives -8388608 (0x800000) on the left, 0x0001FF on the right.
  const Case cases[] = {{24, -8388608.0f, 511.0f}, {32, -8388608.0f, 511.0f}, {16, -32768.0f, 1.0f}};
  pdm.set_source(std::make_shared<sim::GeneratorSource>(
      [](uint64_t, uint32_t ch) { return ch == 0 ? -8388608 : 0x0001FF; }));
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    for (const Case& k : cases) {
      SCOPED_TRACE(int(k.depth));
      adev_test::configure_pdm(16000, 2, 160, k.depth);
      ASSERT_EQ(adev_active(), 0u);
      Recorder::start(ADEV_EP_PDM_0, AUDIO_EVENT_PDM_RX_READY, 160, 2);
      wait_ms(105);
      ASSERT_EQ(adev_deactive(), 0u);
      Recorder::stop();
      Recorder::expect_stereo(320, k.read0, k.read1);
    }
  });
}

// Captured frames in order from the first half the converter filled: the
// reader never takes a half the DMA is filling, none is lost or taken
// twice. The read at the start finds the zeroed half the converter has not
// reached yet; each later one the half just filled.
TEST_F(AdevTest, PdmCaptureKeepsEveryHalfInOrderFromTheFirst) {
  pdm.set_source(std::make_shared<sim::GeneratorSource>(
      [](uint64_t frame, uint32_t ch) { return static_cast<int32_t>(frame * 2 + ch + 1); }));
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    adev_test::configure_pdm(16000, 2, 160, 24);
    ASSERT_EQ(adev_active(), 0u);
    Recorder::start(ADEV_EP_PDM_0, AUDIO_EVENT_PDM_RX_READY, 160, 2);
    wait_ms(105);
    ASSERT_EQ(adev_deactive(), 0u);
    Recorder::stop();
    const std::vector<float>& got = Recorder::samples();
    ASSERT_GE(got.size(), 10u * 320u);
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); i++) {
      const float expected = i < 320 ? 0.0f : static_cast<float>(i - 320 + 1);
      wrong += got[i] != expected;
    }
    EXPECT_EQ(wrong, 0u);
  });
}

TEST_F(AdevTest, PdmReadBeyondOneHalfIsRefused) {
  run_adev([] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    adev_test::configure_pdm(16000, 1, 160, 24);
    ASSERT_EQ(adev_active(), 0u);
    std::vector<float> frame(161, 5.0f);
    EXPECT_EQ(adev_read_data(ADEV_EP_PDM_0, frame.data(), 644), ADEV_ERR_UNSUPPORTED);
    for (float v : frame) {
      ASSERT_EQ(v, 5.0f);
    }
    // A whole half is read.
    EXPECT_EQ(adev_read_data(ADEV_EP_PDM_0, frame.data(), 640), 0u);
    ASSERT_EQ(adev_deactive(), 0u);
  });
  EXPECT_TRUE(logged("[ADRV] Error: pdm_read size 644, half holds 640\r\n"));
}

TEST_F(AdevTest, PdmTuningWritesOnlyItsFields) {
  run_adev([this] {
    hw_reg_write32(ZV_HAL_PDM_CORECFG0, 0x0000001Fu);
    adev_drv_pdm_config_gain(ZV_HAL_PDM_GAIN_0DB);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PDM_CORECFG0), (8u << 22) | (8u << 27) | 0x1Fu);
    adev_drv_pdm_configure_cut_off(0xA);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PDM_CORECFG0), (8u << 22) | (8u << 27) | (0xAu << 5) | 0x1Fu);
    hw_reg_set32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_RSTB);
    const sim::Time t0 = board.now();
    adev_drv_pdm_enable_high_pass(ZV_HAL_PDM_HIGH_PASS_DISABLE);
    // The core is held in reset for the delay, then released.
    EXPECT_GE(board.now() - t0, 99 * sim::kUs);
    EXPECT_NE(hw_reg_read32(ZV_HAL_PDM_CTRL) & ZV_HAL_PDM_CTRL_RSTB, 0u);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PDM_CORECFG0), (8u << 22) | (8u << 27) | (1u << 9) | (0xAu << 5) | 0x1Fu);
    adev_drv_pdm_enable_high_pass(ZV_HAL_PDM_HIGH_PASS_ENABLE);
    EXPECT_EQ(hw_reg_read32(ZV_HAL_PDM_CORECFG0) & (1u << 9), 0u);
  });
}
#endif

TEST_F(AdevTest, PdmStopAndRemoveGiveEverythingBack) {
  run_adev([this] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    adev_test::configure_pdm(16000, 1, 160, 24);
    ASSERT_EQ(adev_active(), 0u);
    EXPECT_NE(gpio.pincfg(ZV_BSP_GPIO_PDM0_CLK_CB), 0x3u);
    EXPECT_TRUE(adev_test::powered(ZV_HAL_PWRCTRL_PERIPH_PDM0));
    EXPECT_TRUE(NVIC_GetEnableIRQ(ZV_HAL_PDM0_IRQn));
    EXPECT_EQ(NVIC_GetPriority(ZV_HAL_PDM0_IRQn), 3u);
    wait_ms(25);
    const uint64_t blocks = pdm.blocks();
    EXPECT_GE(blocks, 2u);
    ASSERT_EQ(adev_deactive(), 0u);
    EXPECT_FALSE(pdm.dma_active());
    EXPECT_FALSE(adev_test::powered(ZV_HAL_PWRCTRL_PERIPH_PDM0));
    EXPECT_FALSE(NVIC_GetEnableIRQ(ZV_HAL_PDM0_IRQn));
    EXPECT_EQ(gpio.pincfg(ZV_BSP_GPIO_PDM0_CLK_CB), 0x3u);
    EXPECT_EQ(adev_test::holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    // A late interrupt finds no device and touches nothing.
    zv_pdm0_isr();
    wait_ms(25);
    EXPECT_EQ(pdm.blocks(), blocks);
    expect_no_heap_growth([] {
      ASSERT_EQ(adev_active(), 0u);
      ASSERT_EQ(adev_deactive(), 0u);
    });
  });
  EXPECT_TRUE(logged("[ADRV] pdm stop\r\n"));
  EXPECT_TRUE(logged("[ADRV] pdm remove\r\n"));
}

}  // namespace
