// I2S endpoint driver on the I2S controller model: the frame format, sizes
// and bit clock a probe derives (and the clock the controller then really
// runs at), configurations it refuses, a tone played frame by frame through
// the notify callback at each slot width, silence for the halves no write
// filled, the write conversions (held at the 16-bit limits) with their
// cache clean, a size that does not match, the deferred transmit start into
// the second half and the wait for a free half,
// reception through the handshake (first read at once, then only after a
// completion), what stop and remove give back, and what a prepared
// interface gives back when the power-up fails at a start.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "acore_event.h"
#include "adev_drv_i2s.h"
#include "adev_drv_pdm.h"
#include "adev_fixture.h"
#include "adev_pvt.h"
#include "sim/models/cache.h"
#include "zv_hal_gpio.h"
#include "zv_hal_pwrctrl.h"

namespace {

using adev_test::AdevTest;
using adev_test::I2sStream;
using adev_test::Recorder;
using adev_test::TonePlayer;

const adev_conf_i2s_t& i2s0() { return adev.conf.conf_i2s[0]; }
drv_i2s_t* i2s0_drv() { return static_cast<drv_i2s_t*>(ep_devs[ADEV_EP_I2S_0]->priv); }

constexpr uint32_t kPins[] = {11u, 44u, 43u, 45u};

TEST_F(AdevTest, I2sProbeDerivesTheFormatAndTheClockTheControllerRuns) {
  struct Case {
    const char* what;
    adev_clksrc_t src;
    uint32_t rate;
    uint8_t channels, frame_width;
    adev_i2s_mode_t mode;
    uint32_t data_channels;
    uint32_t bclk;  // 0: refused
  };
  const Case cases[] = {
      {"16 kHz, 16-bit frame, HFRC", ADEV_CLKSRC_HFRC, 16000, 2, 16, ADEV_I2S_MODE_I2S, 2, 512000},
      {"16 kHz, 16-bit frame, PLL", ADEV_CLKSRC_PLL, 16000, 2, 16, ADEV_I2S_MODE_I2S, 2, 512000},
      {"48 kHz, 32-bit frame, HFRC", ADEV_CLKSRC_HFRC, 48000, 2, 32, ADEV_I2S_MODE_I2S, 2, 3072000},
      {"48 kHz, 32-bit frame, PLL", ADEV_CLKSRC_PLL, 48000, 2, 32, ADEV_I2S_MODE_I2S, 2, 3072000},
      {"8 kHz, 16-bit frame, HFRC", ADEV_CLKSRC_HFRC, 8000, 2, 16, ADEV_I2S_MODE_I2S, 2, 256000},
      {"8 kHz, 16-bit frame, PLL", ADEV_CLKSRC_PLL, 8000, 2, 16, ADEV_I2S_MODE_I2S, 2, 0},
      {"TDM 4 x 32 at 48 kHz, HFRC", ADEV_CLKSRC_HFRC, 48000, 4, 32, ADEV_I2S_MODE_TDM, 2, 6144000},
      {"TDM 4 x 32 at 48 kHz, PLL", ADEV_CLKSRC_PLL, 48000, 4, 32, ADEV_I2S_MODE_TDM, 2, 6144000},
      {"mono 16 kHz, HFRC", ADEV_CLKSRC_HFRC, 16000, 1, 16, ADEV_I2S_MODE_I2S, 1, 512000},
      {"44.1 kHz, HFRC", ADEV_CLKSRC_HFRC, 44100, 2, 16, ADEV_I2S_MODE_I2S, 2, 0},
      {"44.1 kHz, PLL", ADEV_CLKSRC_PLL, 44100, 2, 16, ADEV_I2S_MODE_I2S, 2, 0},
  };
  run_adev(
      [&] {
        for (const Case& k : cases) {
          SCOPED_TRACE(k.what);
          board.itm().clear();
          ASSERT_EQ(adev_set_clksrc(k.src), 0u);
          I2sStream s;
          s.rate = k.rate;
          s.channels = k.channels;
          s.frame_width = k.frame_width;
          s.mode = k.mode;
          s.data_channels = k.data_channels;
          configure_i2s0(s);
          if (k.bclk == 0u) {
            EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
            char line[64];
            std::snprintf(line, sizeof line, "[ADRV] i2s probe BCLK unsupported %u\r\n",
                          2u * k.frame_width * k.rate);
            EXPECT_TRUE(logged(line));
            EXPECT_TRUE(logged("[ADRV] i2s probe config fail[67108871]\r\n"));
            EXPECT_FALSE(adev_test::powered(ZV_HAL_PWRCTRL_PERIPH_I2S0));
            continue;
          }
          ASSERT_EQ(adev_active(), 0u);
          const adev_conf_i2s_t& c = i2s0();
          EXPECT_EQ(c.comm.bclk_freq, k.bclk);
          EXPECT_EQ(c.sample_size, 2u);
          EXPECT_EQ(c.frame_size, 2u * k.channels);
          EXPECT_EQ(c.buffer_size, 2u * k.channels * 160u);
          EXPECT_EQ(c.samples_offset, k.channels);
          // TDM carries the caller's channels only; I2S every slot.
          EXPECT_EQ(c.samples, (k.mode == ADEV_I2S_MODE_TDM ? k.data_channels : k.channels) * 160u);
          // The divider tables must make exactly the frame rate asked for.
          wait_ms(1);
          EXPECT_NEAR(i2s.bit_clock_hz(), k.bclk, 0.5);
          EXPECT_NEAR(i2s.frame_rate_hz(), k.rate, 0.01);
          ASSERT_EQ(adev_deactive(), 0u);
        }
      },
      0xFF);
}

TEST_F(AdevTest, I2sProbeRefusesWhatItCannotServe) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* line;
  };
  const Case cases[] = {
      {"module 1",
       [] {
         ASSERT_EQ(adev_ep_disable(ADEV_EP_I2S_0), 0u);
         ASSERT_EQ(adev_set_sample_number(ADEV_EP_I2S_1, 160), 0u);
         ASSERT_EQ(adev_set_sample_bit_depth(ADEV_EP_I2S_1, ADEV_SAMPLE_BIT_DEPTH_16), 0u);
         ASSERT_EQ(adev_set_i2s_data_channels(ADEV_EP_I2S_1, 2), 0u);
         ASSERT_EQ(adev_ep_enable(ADEV_EP_I2S_1), 0u);
       },
       "[ADRV] i2s probe module[1] unsupported\r\n"},
      {"depth 24 in 16-bit slots", [] { ASSERT_EQ(adev_set_sample_bit_depth(ADEV_EP_I2S_0, ADEV_SAMPLE_BIT_DEPTH_24), 0u); },
       "[ADRV] i2s probe sample_bit_width[16] too narrow for depth[24]\r\n"},
      {"more data channels than slots", [] { ASSERT_EQ(adev_set_i2s_data_channels(ADEV_EP_I2S_0, 3), 0u); },
       "[ADRV] i2s probe data_channels[3] above channels[2]\r\n"},
      {"no frames per half", [] { ASSERT_EQ(adev_set_sample_number(ADEV_EP_I2S_0, 0), 0u); },
       "[ADRV] i2s probe sample_number[0] sample_rate[16000] unsupported\r\n"},
      {"clock source out of range", [] { ASSERT_EQ(adev_set_clksrc(static_cast<adev_clksrc_t>(7)), 0u); },
       "[ADRV] i2s probe clksrc unsupported[7]\r\n"},
  };
  run_adev([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      board.itm().clear();
      ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
      ASSERT_EQ(adev_ep_reset(ADEV_EP_I2S_1), 0u);
      configure_i2s0(I2sStream{});
      k.setup();
      // The clock device refuses an unknown source only at prepare; the
      // interface's probe comes first.
      EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
      EXPECT_TRUE(logged(k.line));
      EXPECT_EQ(adev.state, ADEV_INACTIVE);
      EXPECT_FALSE(NVIC_GetEnableIRQ(ZV_HAL_I2S0_IRQn));
    }
  });
}

TEST_F(AdevTest, I2sPlaysEveryFrameInOrderAtEachSlotWidth) {
  struct Case {
    const char* what;
    uint8_t width, depth, frame_width;
  };
  const Case cases[] = {
      {"16-bit slots", 16, 16, 16},
      {"24-bit samples in 32-bit slots", 32, 24, 32},
      {"32-bit samples", 32, 32, 32},
  };
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      i2s.clear_played();
      board.itm().clear();
      I2sStream s;
      s.width = k.width;
      s.depth = k.depth;
      s.frame_width = k.frame_width;
      configure_i2s0(s, TonePlayer::notify);
      ASSERT_EQ(adev_active(), 0u);
      TonePlayer::start(ADEV_EP_I2S_0, 160, 2);
      wait_ms(200);  // 20 halves of 10 ms
      ASSERT_EQ(adev_deactive(), 0u);
      TonePlayer::stop();
      EXPECT_GE(TonePlayer::frames_written(), 19u);
      for (uint32_t r : TonePlayer::results()) {
        EXPECT_EQ(r, 0u);
      }
      EXPECT_FALSE(logged("in a row"));
      // The half played first was placed zeroed; the first write fills the
      // half that follows it.
      adev_test::expect_tone_played(i2s.played(), 160, 2, 1);
    }
  });
}

TEST_F(AdevTest, I2sWriteConvertsCleansAndRefusesAWrongSize) {
  struct Case {
    const char* what;
    uint8_t width, depth;
    std::vector<float> in;
    std::vector<uint32_t> slots;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"depth 16: truncated, held at the 16-bit limits", 16, 16,
       {40000.0f, -40000.0f, -1.0f, -1.9f, 1.9f, 32767.9f, -32768.0f, -32768.9f, 3e9f, nan},
       {0x7FFF, 0x8000, 0xFFFF, 0xFFFF, 0x0001, 0x7FFF, 0x8000, 0x8000, 0x7FFF, 0x0000}},
      {"depth 24: the whole integer, saturated at 32 bits", 32, 24,
       {-1.0f, 8388607.0f, 3e9f, -3e9f, nan, -8388608.0f},
       {0xFFFFFFFF, 0x007FFFFF, 0x7FFFFFFF, 0x80000000, 0x00000000, 0xFF800000}},
  };
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      board.itm().clear();
      I2sStream s;
      s.width = k.width;
      s.depth = k.depth;
      s.frame_width = 32;
      configure_i2s0(s);
      ASSERT_EQ(adev_active(), 0u);
      EXPECT_EQ(i2s0().samples, 320u);
      std::vector<float> frame(320, 0.0f);
      std::copy(k.in.begin(), k.in.end(), frame.begin());
      board.cpu().clear_cache_ops();
      ASSERT_EQ(adev_write_data(ADEV_EP_I2S_0, frame.data(), 1280), 0u);
      const uint32_t half = i2s0_drv()->tx_last_addr;
      ASSERT_NE(half, 0u);
      const uint32_t slot_bytes = k.width == 16 ? 2u : 4u;
      for (size_t i = 0; i < k.slots.size(); i++) {
        uint32_t v = 0;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(half)) + i * slot_bytes, slot_bytes);
        EXPECT_EQ(v, k.slots[i]) << "slot " << i;
      }
      // Exactly the written half goes out of the cache, for the DMA to see.
      const auto ranges = sim::cache_ranges(board.cpu().cache_ops());
      ASSERT_EQ(ranges.size(), 1u);
      EXPECT_EQ(ranges[0].kind, sim::CacheOpKind::DCleanLine);
      EXPECT_EQ(ranges[0].begin, half);
      EXPECT_EQ(ranges[0].end, half + i2s0().buffer_size);

      // One float too many: nothing is written.
      std::vector<float> longer(321, 1234.0f);
      const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(dma_tx_buf),
                                        reinterpret_cast<const uint8_t*>(dma_tx_buf) + sizeof dma_tx_buf);
      EXPECT_EQ(adev_write_data(ADEV_EP_I2S_0, longer.data(), 1284), ADEV_ERR_UNSUPPORTED);
      EXPECT_EQ(std::memcmp(before.data(), dma_tx_buf, sizeof dma_tx_buf), 0);
      ASSERT_EQ(adev_deactive(), 0u);
      EXPECT_TRUE(logged("[ADRV] Error: i2s_write samples 321, expected 320\r\n"));
    }
  });
}

TEST_F(AdevTest, I2sDeferredStartWaitsForTheFirstWriteOnly) {
  uint32_t ready_events = 0;
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    ASSERT_EQ(audio_event_callback_set(
                  AUDIO_EVENT_I2S0_TX_READY,
                  [](void* n) {
                    audio_event_clear(AUDIO_EVENT_I2S0_TX_READY);
                    ++*static_cast<uint32_t*>(n);
                  },
                  &ready_events),
              AUDIO_EVENT_OK);
    I2sStream s;
    s.trx_delay_us = 500;
    configure_i2s0(s);
    ASSERT_EQ(adev_active(), 0u);
    EXPECT_FALSE(i2s.tx_active());
    EXPECT_EQ(i2s0_drv()->is_dma_started, 0u);
    wait_ms(30);
    EXPECT_EQ(i2s.tx_blocks(), 0u);

    std::vector<float> first(320, 100.0f), second(320, -200.0f);
    sim::Time t0 = board.now();
    ASSERT_EQ(adev_write_data(ADEV_EP_I2S_0, first.data(), 1280), 0u);
    // The core's cycle-counted delay, to its cycle grid.
    EXPECT_GE(board.now() - t0, 499 * sim::kUs);
    EXPECT_TRUE(i2s.tx_active());
    EXPECT_EQ(i2s0_drv()->is_dma_started, 1u);
    // The first frame went into the second half: the first plays (zeroed)
    // while the next frame comes, and until it has played no half is free.
    EXPECT_EQ(i2s0_drv()->tx_last_addr, i2s0_drv()->transfer.ui32TxTargetAddrReverse);
    t0 = board.now();
    EXPECT_EQ(adev_write_data(ADEV_EP_I2S_0, second.data(), 1280), ADEV_ERR_NO_DATA);
    EXPECT_LT(board.now() - t0, 100 * sim::kUs);
    EXPECT_EQ(ready_events, 0u);
    // The first half's end frees it and says so.
    wait_ms(11);
    EXPECT_EQ(ready_events, 1u);
    ASSERT_EQ(adev_write_data(ADEV_EP_I2S_0, second.data(), 1280), 0u);
    EXPECT_EQ(i2s0_drv()->tx_last_addr, i2s0_drv()->transfer.ui32TxTargetAddr);
    wait_ms(35);
    EXPECT_GE(i2s.tx_blocks(), 4u);
    ASSERT_EQ(adev_deactive(), 0u);
    // Silence, the two frames in order, then silence.
    const sim::SampleStream& p = i2s.played();
    ASSERT_GE(p.frames(), 4u * 160u);
    for (size_t f = 0; f < 4u * 160u; f++) {
      const int32_t expected = f < 160 ? 0 : f < 320 ? 100 : f < 480 ? -200 : 0;
      ASSERT_EQ(p.at(f, 0), expected) << "frame " << f;
      ASSERT_EQ(p.at(f, 1), expected) << "frame " << f;
    }
  });
  // One start log from the device's start; the write starts silently.
  EXPECT_EQ(count_logged("[ADRV] i2s start\r\n"), 1u);
}

// A writer clocked by the endpoint's interrupt that has nothing to write
// for a while: the halves it misses play silence, not what they held
// before, and the frames after the gap play in order.
struct GappyPlayer {
  static inline uint32_t clocks = 0, written = 0;
  static inline std::vector<float> frame = std::vector<float>(320);
  static bool due(uint32_t clock) { return clock < 8 || (clock >= 13 && clock < 21); }
  static void write() {
    for (uint32_t n = 0; n < 160; n++) {
      for (uint32_t c = 0; c < 2; c++) {
        frame[n * 2 + c] = adev_test::tone(written * 160 + n, c);
      }
    }
    EXPECT_EQ(adev_write_data(ADEV_EP_I2S_0, frame.data(), 1280), 0u);
    written++;
  }
  static void need_data(void*) {
    audio_event_clear(AUDIO_EVENT_NEED_DATA);
    if (due(++clocks)) {
      write();
    }
  }
  static void notify(adev_dev_t*) { audio_event_set(AUDIO_EVENT_NEED_DATA); }
};

TEST_F(AdevTest, I2sPlaysSilenceForHalvesNoWriteFilledAndGoesOnAfter) {
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    configure_i2s0(I2sStream{}, GappyPlayer::notify);
    ASSERT_EQ(audio_event_callback_set(AUDIO_EVENT_NEED_DATA, GappyPlayer::need_data, nullptr), AUDIO_EVENT_OK);
    ASSERT_EQ(adev_active(), 0u);
    GappyPlayer::write();  // frame 0 at once, into the half after the first
    wait_ms(300);
    ASSERT_EQ(adev_deactive(), 0u);
    (void)audio_event_callback_unset(AUDIO_EVENT_NEED_DATA);
    EXPECT_EQ(GappyPlayer::written, 16u);
    // Half 0 silent, frames 0-7 (the first written at once, then one per
    // clock 1-7), clocks 8-12 without a frame: five silent halves, frames
    // 8-15, then silence to the end.
    const sim::SampleStream& p = i2s.played();
    ASSERT_GE(p.frames(), 28u * 160u);
    size_t mismatches = 0;
    for (size_t f = 0; f < p.frames(); f++) {
      const size_t half = f / 160;
      int64_t n = -1;  // the tone frame due here, or silence
      if (half >= 1 && half <= 8) {
        n = static_cast<int64_t>(f) - 160;
      } else if (half >= 14 && half <= 21) {
        n = static_cast<int64_t>(f) - 6 * 160;
      }
      for (uint32_t c = 0; c < 2; c++) {
        const int32_t expected = n < 0 ? 0 : static_cast<int32_t>(adev_test::tone(static_cast<uint64_t>(n), c));
        if (p.at(f, c) != expected && mismatches++ < 5) {
          ADD_FAILURE() << "half " << half << " frame " << f << " channel " << c << ": played " << p.at(f, c)
                        << ", expected " << expected;
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  });
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(AdevTest, I2sReceivesThroughTheHandshake) {
  struct Case {
    const char* what;
    uint8_t width, depth;
    int32_t ch0, ch1;      // what the line carries in each slot
    float read0, read1;    // what the reader gets
  };
  const Case cases[] = {
      {"depth 16", 16, 16, -12345, 0x7FFF, -12345.0f, 32767.0f},
      {"depth 24: the low 24 bits, sign-extended", 32, 24, 0x00800000, 0x7F7FFFFF, -8388608.0f, 8388607.0f},
      {"depth 32", 32, 32, -2, 0x40000000, -2.0f, 1073741824.0f},
  };
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      i2s.set_rx_source(std::make_shared<sim::GeneratorSource>(
          [&k](uint64_t, uint32_t ch) { return ch == 0 ? k.ch0 : k.ch1; }));
      I2sStream s;
      s.width = k.width;
      s.depth = k.depth;
      s.frame_width = 32;
      s.dir = ADEV_DATA_RX;  // with the default transmit: both directions
      configure_i2s0(s);
      ASSERT_EQ(i2s0().comm.dir, ADEV_DATA_RX_TX);
      ASSERT_EQ(adev_active(), 0u);
      Recorder::start(ADEV_EP_I2S_0, AUDIO_EVENT_I2S0_RX_READY, 160, 2);
      wait_ms(105);  // ten halves of 10 ms
      ASSERT_EQ(adev_deactive(), 0u);
      Recorder::stop();
      Recorder::expect_stereo(320, k.read0, k.read1);
    }
  });
  EXPECT_FALSE(logged("in a row"));
}

TEST_F(AdevTest, I2sReadOfAWrongSizeMovesNothing) {
  run_adev([] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    I2sStream s;
    s.dir = ADEV_DATA_RX;
    configure_i2s0(s);
    ASSERT_EQ(adev_active(), 0u);
    std::vector<float> frame(321, 5.0f);
    EXPECT_EQ(adev_read_data(ADEV_EP_I2S_0, frame.data(), 1284), ADEV_ERR_UNSUPPORTED);
    for (float v : frame) {
      ASSERT_EQ(v, 5.0f);
    }
    ASSERT_EQ(adev_deactive(), 0u);
  });
  EXPECT_TRUE(logged("[ADRV] Error: i2s_read samples 321, expected 320\r\n"));
}
#endif

TEST_F(AdevTest, I2sStopAndRemoveGiveEverythingBack) {
  run_adev([this] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    configure_i2s0(I2sStream{});
    ASSERT_EQ(adev_active(), 0u);
    for (uint32_t pin : kPins) {
      EXPECT_EQ(gpio.pincfg(pin), 0x40Cu) << pin;
    }
    EXPECT_TRUE(adev_test::powered(ZV_HAL_PWRCTRL_PERIPH_I2S0));
    EXPECT_TRUE(NVIC_GetEnableIRQ(ZV_HAL_I2S0_IRQn));
    EXPECT_EQ(NVIC_GetPriority(ZV_HAL_I2S0_IRQn), 3u);
    ASSERT_EQ(adev_deactive(), 0u);
    EXPECT_FALSE(i2s.tx_active());
    EXPECT_FALSE(adev_test::powered(ZV_HAL_PWRCTRL_PERIPH_I2S0));
    EXPECT_FALSE(NVIC_GetEnableIRQ(ZV_HAL_I2S0_IRQn));
    EXPECT_EQ(adev_test::holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    for (uint32_t pin : kPins) {
      EXPECT_EQ(gpio.pincfg(pin), 0x3u) << pin;
    }
    // A late interrupt finds no device and touches nothing.
    zv_dspi2s0_isr();
    // Activations in turn take nothing for good.
    expect_no_heap_growth([this] {
      i2s.clear_played();  // the model's own record of what played
      ASSERT_EQ(adev_active(), 0u);
      ASSERT_EQ(adev_deactive(), 0u);
    });
  });
  EXPECT_TRUE(logged("[ADRV] i2s stop\r\n"));
  EXPECT_TRUE(logged("[ADRV] i2s remove\r\n"));
}

TEST_F(AdevTest, AnInterfaceThatCannotStartGivesBackWhatItsPrepareTook) {
  struct Case {
    bool with_pdm;
    const char *driver_line, *dapm_line;
  };
  // On the external master clock the interface programs no clock of its
  // own, so as master the controller refuses to enable; the converter, which
  // starts first, finds no external reference on this board. Either way the
  // interface was prepared and is given back.
  const Case cases[] = {
      {false, "[ADRV] i2s prepare enable fail[6]\r\n", "[DAPM] device[0, 0] start fail [6]\r\n"},
      {true, "[ADRV] pdm start enable fail[7]\r\n", "[DAPM] device[2, 0] start fail [7]\r\n"},
  };
  run_adev([&] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_MCLK), 0u);
    configure_i2s0(I2sStream{});
    for (const Case& k : cases) {
      SCOPED_TRACE(k.with_pdm);
      board.itm().clear();
      if (k.with_pdm) {
        adev_test::configure_pdm(16000, 1, 160, 24);
      }
      EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
      EXPECT_TRUE(logged(k.driver_line));
      EXPECT_TRUE(logged(k.dapm_line));
      adev_test::expect_layer_released();
    }
  });
}

}  // namespace
