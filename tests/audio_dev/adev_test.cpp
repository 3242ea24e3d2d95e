// The device layer's records and states: defaults, init once, the state
// machine and the calls it refuses, the setters' range checks, the
// direction that only accumulates, what a reset keeps, the master clock's
// choice of I2S endpoint, a failed activation that leaves nothing behind and
// a retry, and data calls on endpoints without a device.
#include <cstring>
#include <vector>

#include "adev_fixture.h"
#include "adev_pvt.h"
#include "zv_hal_i2s.h"
#include "zv_hal_clkmgr.h"

namespace {

using adev_test::AdevTest;
using adev_test::I2sStream;

// Returns a reference into the layer's global state, so the tests can write fields directly as
// well as read them, past the setters and their checks.
adev_devs_conf_t& conf() { return adev.conf; }

TEST_F(AdevTest, InitLoadsTheDefaultsOnce) {
  run_adev([] {
    // id counts within a type, unlike ep, which counts across the layer: I2S 1 has id 1, while the
    // PDM and ADC endpoints start again at 0.
    struct Row {
      adev_ep_id_t ep;
      uint8_t id, type, dir, channels, width;
    };
    const Row rows[] = {
        {ADEV_EP_I2S_0, 0, ADEV_EP_TYPE_I2S, ADEV_DATA_TX, 2, 16},
        {ADEV_EP_I2S_1, 1, ADEV_EP_TYPE_I2S, ADEV_DATA_TX, 2, 16},
        {ADEV_EP_PDM_0, 0, ADEV_EP_TYPE_PDM, ADEV_DATA_RX, 1, 24},
        {ADEV_EP_ADC_0, 0, ADEV_EP_TYPE_ADC, ADEV_DATA_RX, 1, 32},
    };
    // run_adev has already called adev_init, so the records are read here before a setter has
    // changed them.
    EXPECT_EQ(adev.state, ADEV_INACTIVE);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.ep);
      // confs is indexed by endpoint id and points to the part of the record common to the
      // endpoint types. The I2S-only fields are checked in a loop of their own below.
      const adev_conf_t& c = *conf().confs[r.ep];
      EXPECT_EQ(c.epid, r.ep);
      EXPECT_EQ(c.id, r.id);
      EXPECT_EQ(c.type, r.type);
      EXPECT_EQ(c.dir, r.dir);
      EXPECT_EQ(c.channels, r.channels);
      EXPECT_EQ(c.sample_bit_width, r.width);
      EXPECT_EQ(c.sample_rate, 16000u);
      EXPECT_EQ(c.enable, 0u);
      EXPECT_EQ(c.sample_number, 0u);
      EXPECT_EQ(c.sample_bit_depth, 0u);
    }
    for (const adev_conf_i2s_t& c : conf().conf_i2s) {
      EXPECT_EQ(c.frame_bit_width, 16u);
      EXPECT_EQ(c.role, ADEV_I2S_MASTER);
      EXPECT_EQ(c.align, ADEV_I2S_STANDARD);
      EXPECT_EQ(c.mode, ADEV_I2S_MODE_I2S);
    }
    adev_conf_clk_t zero = {};
    // Comparing the record's bytes covers its fields without naming them, so a field added later
    // is checked too.
    EXPECT_EQ(std::memcmp(&conf().conf_clk, &zero, sizeof zero), 0);
    EXPECT_EQ(conf().conf_spk.amp, ADEV_AMP_NONE);
    // The speaker record points at the I2S 0 record itself rather than holding a copy, so later
    // I2S 0 settings are visible through it.
    EXPECT_EQ(conf().conf_spk.i2s_conf, &conf().conf_i2s[0].comm);

    // A second init changes nothing.
    ASSERT_EQ(adev_set_sample_rate(ADEV_EP_PDM_0, ADEV_SAMPLE_RATE_48000_HZ), 0u);
    // Both values differ from the defaults checked above (48000 against 16000 for the rate), so a
    // second load of the defaults would show.
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_PLL), 0u);
    adev_init();
    EXPECT_EQ(conf().conf_pdm.sample_rate, 48000u);
    EXPECT_EQ(conf().conf_clk.clksrc, ADEV_CLKSRC_PLL);
  });
  // adev_init ran twice, once in run_adev and once in the body. A single log line shows that the
  // second call returned before doing the work.
  EXPECT_EQ(count_logged("[ADEV] Init \r\n"), 1u);
}

TEST_F(AdevTest, BeforeInitTheLayerActivatesNothing) {
  // run_audio is used because run_adev would call adev_init first. Activation is refused with
  // ADEV_ERR_STATE, while deactivation gives the same ADEV_ERR_NOT_ACTIVE as in an initialised but
  // inactive layer.
  run_audio([] {
    EXPECT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), ADEV_ERR_STATE);
    EXPECT_EQ(adev_active(), ADEV_ERR_STATE);
    EXPECT_EQ(adev_deactive(), ADEV_ERR_NOT_ACTIVE);
    EXPECT_EQ(adev.state, ADEV_NOT_INIT);
  });
}

TEST_F(AdevTest, StateMachineAndTheCallsEachStateRefuses) {
  run_adev([] {
    float buf[4] = {};
    EXPECT_EQ(adev_deactive(), ADEV_ERR_NOT_ACTIVE);
    // I2S 0 is a valid endpoint, so the refusal comes from the layer's state. Once the layer is
    // active, the same call on an endpoint without a device returns 0, as the last test shows.
    EXPECT_EQ(adev_write_data(ADEV_EP_I2S_0, buf, sizeof buf), ADEV_ERR_NOT_ACTIVE);
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    EXPECT_EQ(adev_read_data(ADEV_EP_PDM_0, buf, sizeof buf), ADEV_ERR_NOT_ACTIVE);
#endif
    // No endpoint enabled: only the clock device is made and powered.
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    ASSERT_EQ(adev_active(), 0u);
    EXPECT_EQ(adev.state, ADEV_ACTIVE);
    // Device slots are filled at activation for enabled endpoints, and none is enabled here. The
    // clock device sits in non_ep_devs[0]; the other slot stays null as no amp is chosen. That
    // makes the one device counted in dapm.dev_num.
    for (adev_dev_t* dev : ep_devs) {
      EXPECT_EQ(dev, nullptr);
    }
    ASSERT_NE(non_ep_devs[0], nullptr);
    EXPECT_EQ(non_ep_devs[1], nullptr);
    EXPECT_EQ(dapm.dev_num, 1u);
    EXPECT_EQ(dapm.state, ADEV_DAPM_STATE_UP);

    // A second element's activation finds the layer active.
    EXPECT_EQ(adev_active(), ADEV_ERR_STATE);
    // The clock source and the amp belong to the whole layer and can be set only while it is
    // inactive. A refused call must also leave the record alone, which the two checks of conf()
    // below confirm.
    EXPECT_EQ(adev_set_clksrc(ADEV_CLKSRC_PLL), ADEV_ERR_STATE);
    EXPECT_EQ(adev_set_amp(ADEV_AMP_SSM6515), ADEV_ERR_STATE);
    EXPECT_EQ(conf().conf_clk.clksrc, ADEV_CLKSRC_HFRC);
    EXPECT_EQ(conf().conf_spk.amp, ADEV_AMP_NONE);
    // The per-endpoint setters work in any state.
    EXPECT_EQ(adev_set_sample_number(ADEV_EP_I2S_0, 160), 0u);
    EXPECT_EQ(adev_set_i2s_role(ADEV_EP_I2S_1, ADEV_I2S_SLAVE), 0u);
    EXPECT_EQ(adev_ep_enable(ADEV_EP_PDM_0), 0u);

    // The PDM endpoint was enabled after activation, and deactivation must still succeed with that
    // flag set.
    ASSERT_EQ(adev_deactive(), 0u);
    EXPECT_EQ(adev.state, ADEV_INACTIVE);
    EXPECT_EQ(non_ep_devs[0], nullptr);
    EXPECT_EQ(adev_deactive(), ADEV_ERR_NOT_ACTIVE);
    // The call refused while active is accepted again, so changing the source of a running layer
    // takes a deactivation first.
    EXPECT_EQ(adev_set_clksrc(ADEV_CLKSRC_PLL), 0u);
  });
}

TEST_F(AdevTest, SettersRefuseEndpointsOutOfRange) {
  run_adev([] {
    // With four endpoints, numbered from 0, 4 is the first value past the end and catches an
    // off-by-one in the check. 255 is the largest value a byte can hold.
    const auto ep4 = static_cast<adev_ep_id_t>(4);
    const auto ep255 = static_cast<adev_ep_id_t>(255);
    for (adev_ep_id_t ep : {ep4, ep255}) {
      SCOPED_TRACE(static_cast<int>(ep));
      EXPECT_EQ(adev_set_sample_number(ep, 1), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_sample_rate(ep, ADEV_SAMPLE_RATE_8000_HZ), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_channels(ep, ADEV_CHANNEL_MONO), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_sample_bit_width(ep, ADEV_SAMPLE_BIT_WIDTH_8), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_sample_bit_depth(ep, ADEV_SAMPLE_BIT_DEPTH_8), ADEV_ERR_INVALID_EP);
      // A null callback or pipeline does not change the answer: the endpoint number alone decides
      // it.
      EXPECT_EQ(adev_set_isr_device_notify(ep, nullptr), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_pipeline(ep, nullptr), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_ep_enable(ep), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_ep_disable(ep), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_ep_reset(ep), ADEV_ERR_INVALID_EP);
    }
    // The I2S setters take I2S endpoints only.
    for (adev_ep_id_t ep : {ADEV_EP_PDM_0, ADEV_EP_ADC_0, ep4}) {
      SCOPED_TRACE(static_cast<int>(ep));
      EXPECT_EQ(adev_set_i2s_frame_bit_width(ep, ADEV_FRAME_BIT_WIDTH_32), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_i2s_role(ep, ADEV_I2S_SLAVE), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_i2s_align(ep, ADEV_I2S_LEFT_JUSTIFIED), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_i2s_mode(ep, ADEV_I2S_MODE_TDM), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_i2s_dir(ep, ADEV_DATA_RX), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_i2s_trx_delay(ep, 1), ADEV_ERR_INVALID_EP);
      EXPECT_EQ(adev_set_i2s_data_channels(ep, 1), ADEV_ERR_INVALID_EP);
    }
    // Nothing of the PDM and ADC records was touched.
    EXPECT_EQ(conf().conf_pdm.dir, ADEV_DATA_RX);
    EXPECT_EQ(conf().conf_adc.enable, 0u);
  });
}

TEST_F(AdevTest, DirectionAccumulatesAndResetKeepsWhatItShould) {
  run_adev([] {
    adev_conf_i2s_t& c = conf().conf_i2s[0];
    // The default is transmit and the setter ORs, so adding receive gives ADEV_DATA_RX_TX. Setting
    // transmit again does not take receive away; a stream that needs one direction fewer has to
    // reset the endpoint.
    ASSERT_EQ(adev_set_i2s_dir(ADEV_EP_I2S_0, ADEV_DATA_RX), 0u);
    EXPECT_EQ(c.comm.dir, ADEV_DATA_RX_TX);
    ASSERT_EQ(adev_set_i2s_dir(ADEV_EP_I2S_0, ADEV_DATA_TX), 0u);
    EXPECT_EQ(c.comm.dir, ADEV_DATA_RX_TX);

    // A lambda without captures converts to a plain function pointer, and converting it again
    // gives the same pointer, so the comparison after the reset is valid.
    auto notify = [](adev_dev_t*) {};
    // Only the address of owner matters: it stands in for a pipeline and is compared, not used.
    int owner = 0;
    // The fields that the reset must restore are first moved off their defaults; otherwise a reset
    // that did nothing would pass.
    ASSERT_EQ(adev_set_sample_rate(ADEV_EP_I2S_0, ADEV_SAMPLE_RATE_48000_HZ), 0u);
    ASSERT_EQ(adev_set_channels(ADEV_EP_I2S_0, ADEV_CHANNEL_MONO), 0u);
    ASSERT_EQ(adev_set_sample_number(ADEV_EP_I2S_0, 480), 0u);
    ASSERT_EQ(adev_set_sample_bit_width(ADEV_EP_I2S_0, ADEV_SAMPLE_BIT_WIDTH_32), 0u);
    ASSERT_EQ(adev_set_sample_bit_depth(ADEV_EP_I2S_0, ADEV_SAMPLE_BIT_DEPTH_24), 0u);
    ASSERT_EQ(adev_set_i2s_frame_bit_width(ADEV_EP_I2S_0, ADEV_FRAME_BIT_WIDTH_32), 0u);
    ASSERT_EQ(adev_set_i2s_role(ADEV_EP_I2S_0, ADEV_I2S_SLAVE), 0u);
    ASSERT_EQ(adev_set_i2s_align(ADEV_EP_I2S_0, ADEV_I2S_LEFT_JUSTIFIED), 0u);
    ASSERT_EQ(adev_set_i2s_mode(ADEV_EP_I2S_0, ADEV_I2S_MODE_TDM), 0u);
    ASSERT_EQ(adev_set_i2s_trx_delay(ADEV_EP_I2S_0, 500), 0u);
    ASSERT_EQ(adev_set_i2s_data_channels(ADEV_EP_I2S_0, 2), 0u);
    ASSERT_EQ(adev_set_isr_device_notify(ADEV_EP_I2S_0, notify), 0u);
    ASSERT_EQ(adev_set_pipeline(ADEV_EP_I2S_0, &owner), 0u);
    ASSERT_EQ(adev_ep_enable(ADEV_EP_I2S_0), 0u);
    c.comm.clksrc = ADEV_CLKSRC_PLL;  // as activation copies it
    // At 48 kHz this is 256 clocks per frame (48000 x 256 = 12288000). The bit clock below is 64
    // per frame, as for two 32-bit slots (48000 x 64 = 3072000).
    c.comm.mclk_freq = 12288000;
    c.comm.bclk_freq = 3072000;
    c.samples = 960;

    ASSERT_EQ(adev_ep_reset(ADEV_EP_I2S_0), 0u);
    EXPECT_EQ(c.comm.dir, ADEV_DATA_TX);
    EXPECT_EQ(c.comm.enable, 0u);
    EXPECT_EQ(c.comm.clksrc, ADEV_CLKSRC_HF2ADJ);
    EXPECT_EQ(c.comm.sample_rate, 16000u);
    EXPECT_EQ(c.comm.channels, 2u);
    EXPECT_EQ(c.comm.sample_bit_width, 16u);
    EXPECT_EQ(c.comm.sample_number, 0u);
    EXPECT_EQ(c.frame_bit_width, 16u);
    EXPECT_EQ(c.role, ADEV_I2S_MASTER);
    EXPECT_EQ(c.align, ADEV_I2S_STANDARD);
    EXPECT_EQ(c.mode, ADEV_I2S_MODE_I2S);
    // Kept.
    EXPECT_EQ(c.comm.sample_bit_depth, 24u);
    EXPECT_EQ(c.comm.mclk_freq, 12288000u);
    EXPECT_EQ(c.comm.bclk_freq, 3072000u);
    EXPECT_EQ(c.comm.isr_device_notify, static_cast<adev_notify_f>(notify));
    EXPECT_EQ(c.comm.pipeline, &owner);
    EXPECT_EQ(c.trx_delay_us, 500u);
    EXPECT_EQ(c.data_channels, 2u);
    EXPECT_EQ(c.samples, 960u);

    ASSERT_EQ(adev_ep_enable(ADEV_EP_ADC_0), 0u);
    ASSERT_EQ(adev_ep_reset(ADEV_EP_ADC_0), 0u);
    EXPECT_EQ(conf().conf_adc.enable, 0u);
    // The defaults restored are those of the endpoint's own type: 32 bits here, where I2S goes
    // back to 16.
    EXPECT_EQ(conf().conf_adc.sample_bit_width, 32u);
  });
}

TEST_F(AdevTest, ExternalMasterClockFollowsTheDrivingI2sEndpoint) {
  struct Case {
    const char* what;
    bool i2s0_on, i2s1_on;
    adev_i2s_role_t role0, role1;
    // The expected clock is 256 times the rate of the endpoint that drives it: 48000 x 256 =
    // 12288000 for I2S 0 and 16000 x 256 = 4096000 for I2S 1. When both are on, I2S 1 is followed
    // only if I2S 0 is master and I2S 1 is slave.
    uint32_t expected;
  };
  // I2S 0 at 48 kHz, I2S 1 at 16 kHz.
  const Case cases[] = {
      {"I2S 0 master, I2S 1 its slave", true, true, ADEV_I2S_MASTER, ADEV_I2S_SLAVE, 4096000},
      {"both master", true, true, ADEV_I2S_MASTER, ADEV_I2S_MASTER, 12288000},
      {"I2S 0 slave", true, true, ADEV_I2S_SLAVE, ADEV_I2S_SLAVE, 12288000},
      {"I2S 0 alone", true, false, ADEV_I2S_MASTER, ADEV_I2S_SLAVE, 12288000},
      {"I2S 1 alone", false, true, ADEV_I2S_MASTER, ADEV_I2S_SLAVE, 4096000},
      {"no I2S endpoint: unchanged", false, false, ADEV_I2S_MASTER, ADEV_I2S_SLAVE, 1234},
  };
  // The trailing 0 is the log mask, so the activations in this test log nothing.
  run_adev(
      [&] {
        for (const Case& k : cases) {
          SCOPED_TRACE(k.what);
          // 1234 is no result the choice could give, so an untouched record can be told from a
          // computed one, and the previous case's frequency cannot pass for this one's.
          conf().conf_clk.mclk_freq = 1234;
          ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_MCLK), 0u);
          ASSERT_EQ(adev_set_sample_rate(ADEV_EP_I2S_0, ADEV_SAMPLE_RATE_48000_HZ), 0u);
          ASSERT_EQ(adev_set_sample_rate(ADEV_EP_I2S_1, ADEV_SAMPLE_RATE_16000_HZ), 0u);
          ASSERT_EQ(adev_set_i2s_role(ADEV_EP_I2S_0, k.role0), 0u);
          ASSERT_EQ(adev_set_i2s_role(ADEV_EP_I2S_1, k.role1), 0u);
          // The records outlive each case, so an endpoint that should be off is disabled
          // explicitly; it may still be enabled from the case before.
          ASSERT_EQ(k.i2s0_on ? adev_ep_enable(ADEV_EP_I2S_0) : adev_ep_disable(ADEV_EP_I2S_0), 0u);
          ASSERT_EQ(k.i2s1_on ? adev_ep_enable(ADEV_EP_I2S_1) : adev_ep_disable(ADEV_EP_I2S_1), 0u);
          // The endpoints here are not complete (no frames): the activation
          // fails after the master clock is chosen, which the records keep.
          if (adev_active() == 0u) {
            // A layer left active would refuse the next case's adev_set_clksrc with
            // ADEV_ERR_STATE.
            ASSERT_EQ(adev_deactive(), 0u);
          }
          EXPECT_EQ(conf().conf_clk.mclk_freq, k.expected);
          for (const adev_conf_i2s_t& c : conf().conf_i2s) {
            // Activation copies the source and the frequency into the records of enabled
            // endpoints. A disabled one may still hold the values of an earlier case, so it is
            // skipped.
            if (c.comm.enable) {
              EXPECT_EQ(c.comm.mclk_freq, k.expected);
              EXPECT_EQ(c.comm.clksrc, ADEV_CLKSRC_MCLK);
            }
          }
        }
        // Other sources leave the frequency as it was.
        ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
        ASSERT_EQ(adev_ep_disable(ADEV_EP_I2S_1), 0u);
        (void)adev_active();
        (void)adev_deactive();
        EXPECT_EQ(conf().conf_clk.mclk_freq, 1234u);
      },
      0);
}

TEST_F(AdevTest, FailedActivationLeavesNothingAndTheRetryWorks) {
  run_adev([] {
    I2sStream s;
    configure_i2s0(s);
    // The elements' default source: refused by the clock device at prepare.
    EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
    // Once more without logging (the log's capture takes heap of its own).
    aust_set_log_lvl_mask(0);
    // The baseline is taken after one failed activation, so memory that the first attempt keeps
    // for good is already counted and only a loss per attempt would show.
    const zv_test::HeapCounts before = zv_test::heap_counts();
    EXPECT_EQ(adev_active(), ADEV_ERR_DEV_INIT);
    // The state must return to inactive, or the retry below would be refused before it reached a
    // device.
    EXPECT_EQ(adev.state, ADEV_INACTIVE);
    for (adev_dev_t* dev : ep_devs) {
      EXPECT_EQ(dev, nullptr);
    }
    EXPECT_EQ(non_ep_devs[0], nullptr);
    EXPECT_EQ(non_ep_devs[1], nullptr);
    EXPECT_EQ(dapm.state, ADEV_DAPM_STATE_UNINIT);
    EXPECT_EQ(zv_test::heap_counts(), before);
    // The count must be zero: a hold left by the failed attempt would keep the oscillator
    // requested with no device to release it.
    EXPECT_EQ(adev_test::holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    EXPECT_FALSE(NVIC_GetEnableIRQ(ZV_HAL_I2S0_IRQn));
    // The configuration survived; another source and it runs.
    EXPECT_EQ(conf().conf_i2s[0].comm.enable, 1u);
    EXPECT_EQ(conf().conf_i2s[0].comm.sample_number, 160u);
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    ASSERT_EQ(adev_active(), 0u);
    ASSERT_EQ(adev_deactive(), 0u);
  });
  // These lines come from the first attempt, as logging was off from the second one on. The same
  // number in the next two shows the power-up failure's code passed on to the activation's
  // message, while adev_active itself returns ADEV_ERR_DEV_INIT.
  EXPECT_TRUE(logged("[ADRV] The current chip does not support hf2adj.\r\n"));
  EXPECT_TRUE(logged("[ADEV] adev_dapm_up fail 67108869\r\n"));
  EXPECT_TRUE(logged("[ADEV] Active: Dev enable fail 67108869\r\n"));
}

TEST_F(AdevTest, DataCallsOnEndpointsWithoutADevice) {
  run_adev([] {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    ASSERT_EQ(adev_active(), 0u);
    float buf[8];
    // The fill value is a marker: a read that wrote even silence into the buffer would change it.
    std::fill(std::begin(buf), std::end(buf), 7.0f);
    // An endpoint inside the table but without a device accepts the call and does nothing. A
    // result of 0 therefore does not tell a caller that data moved.
    EXPECT_EQ(adev_write_data(ADEV_EP_I2S_0, buf, sizeof buf), 0u);
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    EXPECT_EQ(adev_read_data(ADEV_EP_PDM_0, buf, sizeof buf), 0u);
    EXPECT_EQ(adev_read_data(static_cast<adev_ep_id_t>(4), buf, sizeof buf), ADEV_ERR_INVALID_EP);
#endif
    for (float v : buf) {
      EXPECT_EQ(v, 7.0f);
    }
    // Beyond the table: refused rather than read past it.
    EXPECT_EQ(adev_write_data(static_cast<adev_ep_id_t>(4), buf, sizeof buf), ADEV_ERR_INVALID_EP);
    ASSERT_EQ(adev_deactive(), 0u);
  });
}

}  // namespace
