// Speaker adapters over the chip drivers, with the codec and the amplifiers
// as register files on I/O master 1 and I2S 0 streaming: what each adapter
// configures in its chips from the I2S 0 record, the tuning calls, and the
// chip that does not answer: logged as unplugged, skipped until the next
// probe, the activation running without it, and the retry at the next
// activation that finds it.
#include <functional>

#include "adev_drv_spk.h"
#include "adev_fixture.h"
#include "adev_pvt.h"
#include "sim/models/audio_chips.h"
#include "sim/models/iom.h"

namespace {

using adev_test::AdevTest;
using adev_test::I2sStream;

constexpr uint32_t kTasEnablePin = 24u;

class SpkTest : public AdevTest {
 protected:
  sim::Iom& iom = board.add<sim::Iom>(board, 1u);
  sim::Adau1777& codec = board.add<sim::Adau1777>(iom);
  sim::Ssm6515& amp0 = board.add<sim::Ssm6515>(iom, sim::Ssm6515::kFirst);
  sim::Ssm6515& amp1 = board.add<sim::Ssm6515>(iom, sim::Ssm6515::kSecond);
  sim::Tas2560& tas0 = board.add<sim::Tas2560>(iom, sim::Tas2560::kFirst);
  sim::Tas2560& tas1 = board.add<sim::Tas2560>(iom, sim::Tas2560::kSecond);

  // Activates I2S 0 as s with the amplifier (which must succeed), runs
  // while_active, lets 20 ms play and deactivates.
  static void stream(adev_amp_t amp, const I2sStream& s, const std::function<void()>& while_active = {}) {
    ASSERT_EQ(adev_set_clksrc(ADEV_CLKSRC_HFRC), 0u);
    ASSERT_EQ(adev_set_amp(amp), 0u);
    adev_test::configure_i2s0(s);
    ASSERT_EQ(adev_active(), 0u);
    if (while_active) {
      while_active();
    }
    wait_ms(20);
    ASSERT_EQ(adev_deactive(), 0u);
  }
  static I2sStream stereo(adev_i2s_role_t role = ADEV_I2S_MASTER) {
    I2sStream s;
    s.role = role;
    return s;
  }
  // The writes of a register file from the n-th on, as first registers.
  static std::vector<uint32_t> regs_written(const sim::I2cRegisterFile& chip, size_t from) {
    std::vector<uint32_t> regs;
    for (size_t i = from; i < chip.writes().size(); i++) {
      regs.push_back(chip.writes()[i].reg);
    }
    return regs;
  }
};

TEST_F(SpkTest, Adau1777IsMutedConfiguredAndUnmutedAtPrepare) {
  struct Case {
    adev_i2s_role_t role;
    uint8_t codec_master;  // bit 0 of 0x0033
  };
  run_adev([&] {
    for (const Case k : {Case{ADEV_I2S_MASTER, 0}, Case{ADEV_I2S_SLAVE, 1}}) {
      SCOPED_TRACE(k.role);
      codec.clear_writes();
      stream(ADEV_AMP_ADAU1777, stereo(k.role), [&] {
        // The 85 writes of the codec's initialisation, then the prepare:
        // both DACs muted, rate, bit-clock cycles, role, both volumes,
        // both DACs unmuted.
        EXPECT_EQ(regs_written(codec, 85),
                  (std::vector<uint32_t>{0x2E, 0x2E, 0x32, 0x33, 0x33, 0x2F, 0x30, 0x2E, 0x2E}));
        EXPECT_EQ(codec.writes()[85].data, (std::vector<uint8_t>{0x03 | 0x08}));
        EXPECT_EQ(codec.writes()[86].data, (std::vector<uint8_t>{0x03 | 0x18}));
        EXPECT_EQ(codec.reg(0x32) & 0x0F, 3);  // 16 kHz
        EXPECT_EQ(codec.reg(0x33) & 0x04, 0x04);  // 16 bit clocks per channel
        EXPECT_EQ(codec.reg(0x33) & 0x01, k.codec_master);
        EXPECT_EQ(codec.reg(0x2F), 0);
        EXPECT_EQ(codec.reg(0x30), 0);
        EXPECT_EQ(codec.reg(0x2E) & 0x18, 0);

        sub_block_t sb = {};
        sb.spk_adau1777.dac_vol = 0x20;
        sb.spk_adau1777.linear_gain = 6;
        const size_t before = codec.writes().size();
        adev_drv_spk_adau1777_config(&sb);
        EXPECT_EQ(codec.reg(0x2F), 0x20);
        EXPECT_EQ(codec.reg(0x30), 0x20);
        const std::vector<uint32_t> gain_regs = {0x2F, 0x30, 0xE0, 0x100, 0x120, 0x160, 0xE1, 0x101, 0x121, 0x161};
        EXPECT_EQ(regs_written(codec, before), gain_regs);
        EXPECT_EQ(codec.writes()[before + 2].data, (std::vector<uint8_t>{0x0F, 0xF6, 0x4B, 0xEC}));
      });
    }
  });
  EXPECT_EQ(count_logged("[ADRV] spk probe\r\n"), 2u);
  EXPECT_EQ(count_logged("[ADRV] spk start\r\n"), 2u);
  EXPECT_EQ(count_logged("[ADRV] spk stop\r\n"), 2u);
  EXPECT_EQ(count_logged("[ADRV] spk remove\r\n"), 2u);
  EXPECT_FALSE(logged("failed"));
}

TEST_F(SpkTest, Adau1777NotFittedIsSkippedUntilTheNextProbeFindsIt) {
  codec.set_present(false);
  run_adev([this] {
    for (int activation = 0; activation < 2; activation++) {
      stream(ADEV_AMP_ADAU1777, stereo(), [] {
        sub_block_t sb = {};
        sb.spk_adau1777.dac_vol = 0x20;
        adev_drv_spk_adau1777_config(&sb);
      });
    }
    EXPECT_EQ(codec.writes().size(), 0u);
    EXPECT_EQ(count_logged("[ADRV] spk Peripheral Card0(ADAU1777) connection status is unplugged : 7\r\n"), 2u);
    // Prepare, start, stop, remove and the configuration call did nothing.
    EXPECT_FALSE(logged("[ADRV] spk start\r\n"));
    EXPECT_FALSE(logged("[ADRV] spk stop\r\n"));
    EXPECT_FALSE(logged("[ADRV] spk remove\r\n"));
    EXPECT_FALSE(logged("volume failed"));
    // The probe closed the bus again: fitted now, the codec is found.
    codec.set_present(true);
    stream(ADEV_AMP_ADAU1777, stereo());
    EXPECT_GT(codec.writes().size(), 85u);
    EXPECT_TRUE(logged("[ADRV] spk start\r\n"));
  });
  EXPECT_FALSE(logged("I2C init failed"));
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(SpkTest, Adau1777InputSourceRoutesTheCapturePath) {
  run_adev([this] {
    stream(ADEV_AMP_ADAU1777, stereo(), [this] {
      adev_drv_spk_adau1777_set_input_source(ADEV_AMP_INPUT_ANALOG_MIC);
      EXPECT_EQ(codec.reg(0x18), 0x76);  // ASRC outputs from ADC 2 and ADC 3
      for (uint32_t pga : {0x25u, 0x26u}) {
        EXPECT_EQ(codec.reg(pga), 0x80 | 40) << pga;  // powered, unmuted, gain 40
      }
      EXPECT_EQ(codec.reg(0x2D) & 0x30, 0x30);  // both microphone biases
      adev_drv_spk_adau1777_set_input_source(ADEV_AMP_INPUT_LINE_IN);
      EXPECT_EQ(codec.reg(0x18), 0x54);  // from ADC 0 and ADC 1
      for (uint32_t pga : {0x25u, 0x26u}) {
        EXPECT_EQ(codec.reg(pga), 0x40 | 40) << pga;  // powered down, muted
      }
      EXPECT_EQ(codec.reg(0x2D) & 0x30, 0);
      const size_t before = codec.writes().size();
      adev_drv_spk_adau1777_set_input_source(ADEV_AMP_INPUT_NONE);
      EXPECT_EQ(codec.writes().size(), before);
    });
  });
  EXPECT_TRUE(logged("[ADRV] spk adau1777 unsupported amplifier input source : 0\r\n"));
}
#endif

TEST_F(SpkTest, Ssm6515ConfiguresOneOrTwoAmplifiers) {
  struct Case {
    const char* what;
    adev_i2s_mode_t mode;
    uint8_t frame_width;
    uint32_t data_channels;
    uint8_t spt_ctrl1;  // mode and slot width fields
  };
  const Case cases[] = {
      {"one amplifier, I2S", ADEV_I2S_MODE_I2S, 16, 1, 0x10},
      {"two amplifiers, I2S", ADEV_I2S_MODE_I2S, 16, 2, 0x10},
      {"two amplifiers, TDM 32-bit slots", ADEV_I2S_MODE_TDM, 32, 2, 0x01},
  };
  run_adev([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      amp0.clear_writes();
      amp1.clear_writes();
      I2sStream s = stereo();
      s.mode = k.mode;
      s.frame_width = k.frame_width;
      s.data_channels = k.data_channels;
      stream(ADEV_AMP_SSM6515, s, [&] {
        EXPECT_EQ(amp0.reg(0x0A), 56);
        EXPECT_EQ(amp0.reg(0x0C) & 0x31, k.spt_ctrl1);
        EXPECT_EQ(amp0.reg(0x0D), 0);  // slot 0
        EXPECT_EQ(amp0.reg(0x07) & 0x0F, 2);  // 16 kHz
        if (k.data_channels > 1) {
          EXPECT_EQ(amp1.reg(0x0A), 56);
          EXPECT_EQ(amp1.reg(0x0C) & 0x31, k.spt_ctrl1);
          EXPECT_EQ(amp1.reg(0x0D), 1);  // slot 1
          EXPECT_EQ(amp1.reg(0x07) & 0x0F, 2);
        } else {
          EXPECT_EQ(amp1.writes().size(), 0u);
        }
        // The volume goes to both addresses, whether or not a second
        // amplifier was found.
        adev_drv_spk_ssm6515_config_gain(0x30);
        EXPECT_EQ(amp0.reg(0x0A), 0x30);
        EXPECT_EQ(amp1.reg(0x0A), 0x30);
      });
    }
  });
  EXPECT_FALSE(logged("failed"));
  EXPECT_FALSE(logged("unplugged"));
}

TEST_F(SpkTest, Ssm6515AbsentAmplifierLeavesThePairUnconfiguredUntilTheNextProbe) {
  run_adev([this] {
    I2sStream s = stereo();
    s.data_channels = 2;
    for (sim::Ssm6515* absent : {&amp1, &amp0}) {
      SCOPED_TRACE(absent == &amp0 ? "first" : "second");
      for (sim::Ssm6515* amp : {&amp0, &amp1}) {
        amp->clear_writes();
        amp->set_reg(0x0A, 0);  // what an earlier stream left
      }
      absent->set_present(false);
      stream(ADEV_AMP_SSM6515, s, [this, absent] {
        // Neither amplifier is configured, and the volume call does nothing.
        EXPECT_EQ(amp0.reg(0x0A), absent == &amp0 ? 0 : 0x40);  // at most the initialisation's
        EXPECT_EQ(amp1.reg(0x0A), 0);
        const size_t before = amp0.writes().size();
        adev_drv_spk_ssm6515_config_gain(0x30);
        EXPECT_EQ(amp0.writes().size(), before);
      });
      EXPECT_FALSE(logged("[ADRV] spk start\r\n"));
      // The bus was closed with the pair given up: the next activation
      // reopens it and finds both.
      absent->set_present(true);
      board.itm().clear();
      stream(ADEV_AMP_SSM6515, s);
      EXPECT_EQ(amp0.reg(0x0A), 56);
      EXPECT_EQ(amp1.reg(0x0A), 56);
      EXPECT_TRUE(logged("[ADRV] spk start\r\n"));
      EXPECT_FALSE(logged("I2C init failed"));
      board.itm().clear();
    }
  });
}

TEST_F(SpkTest, Tas2560PairIsEnabledConfiguredAndMutedWithTheStream) {
  const uint32_t page0 = sim::Tas2560::bank_of(0, 0);
  run_adev([&] {
    stream(ADEV_AMP_TAS2560, stereo(), [&] {
      EXPECT_TRUE(gpio.output(kTasEnablePin));
      EXPECT_EQ(tas0.reg(0x15, page0), 0);  // left
      EXPECT_EQ(tas1.reg(0x15, page0), 1);  // right
      for (const sim::Tas2560* t : {&tas0, &tas1}) {
        EXPECT_EQ(t->reg(0x0D, page0), 0x18);  // 16 kHz
        EXPECT_EQ(t->reg(0x0E, page0), 0x20);
        EXPECT_EQ(t->reg(0x07, page0), 0x40);  // unmuted at start
      }
    });
    EXPECT_EQ(tas0.reg(0x07, page0), 0x01);  // muted at stop
    EXPECT_EQ(tas1.reg(0x07, page0), 0x01);
    EXPECT_FALSE(gpio.output(kTasEnablePin));

    // Mono at a rate the amplifiers have no list for: the rate registers
    // keep what the initialisation wrote.
    I2sStream mono;
    mono.channels = 1;
    mono.data_channels = 1;
    mono.rate = 32000;
    stream(ADEV_AMP_TAS2560, mono, [&] {
      EXPECT_EQ(tas0.reg(0x15, page0), 3);
      EXPECT_EQ(tas1.reg(0x15, page0), 3);
      EXPECT_EQ(tas0.reg(0x0D, page0), 0x08);
      EXPECT_EQ(tas0.reg(0x0E, page0), 0x10);
    });
  });
  EXPECT_TRUE(logged("[ADRV] spk prepare: sample_rate[16000] channels[2] \r\n"));
  EXPECT_TRUE(logged("[ADRV] spk config: unsupported sample rate [32000]\r\n"));
  EXPECT_FALSE(logged("failed"));
}

TEST_F(SpkTest, Tas2560AbsentAmplifierReleasesBusAndEnableLine) {
  const uint32_t page0 = sim::Tas2560::bank_of(0, 0);
  run_adev([&] {
    for (sim::Tas2560* absent : {&tas1, &tas0}) {
      SCOPED_TRACE(absent == &tas0 ? "first" : "second");
      absent->set_present(false);
      stream(ADEV_AMP_TAS2560, stereo(), [&] {
        // The pair is given up: no longer enabled, nothing configured.
        EXPECT_FALSE(gpio.output(kTasEnablePin));
        EXPECT_NE(tas0.reg(0x15, page0), 0);
      });
      EXPECT_EQ(count_logged("[ADRV] spk Peripheral Card(TAS2560) connection status is unplugged\n"), 1u);
      EXPECT_FALSE(logged("[ADRV] spk start\r\n"));
      absent->set_present(true);
      board.itm().clear();
      stream(ADEV_AMP_TAS2560, stereo(), [&] { EXPECT_EQ(tas0.reg(0x15, page0), 0); });
      EXPECT_FALSE(logged("unplugged"));
      EXPECT_FALSE(logged("I2C init failed"));
      board.itm().clear();
      tas0.set_reg(0x15, 0x55, page0);
    }
  });
}

}  // namespace
