// The playback element on the I2S model: what its properties refuse, how
// it programs the endpoint, frames from the pipeline reaching what the
// controller plays, a frame parked while the transmit half is busy and
// written at the ready event (or dropped), write failures, the amplifier's
// record at start and on its notice, activation and setter failures, and
// start/stop cycles that leave the heaps, the endpoint and the controller
// as they were.
#include <algorithm>
#include <string>
#include <vector>

#include "adev_element_line.h"
#include "adev_pvt.h"
#include "aust_adev_sink_element.h"
#include "aust_mcps.h"
#include "zv_hal_pwrctrl.h"

namespace {

using adev_element_test::AdevElementTest;
using adev_element_test::DeviceLine;
using adev_element_test::Props;
using adev_element_test::Refusal;
using adev_element_test::writes;
using zv_test::Chain;
using zv_test::Floats;

const aust_jump_table_t& J = g_aust_jump_table;

// 16 kHz stereo, 160 frames of 16-bit samples.
Chain::Format stereo16() { return Chain::Format{"16000", "2", "160", "16"}; }

// What an I2S 0 master playing 16-bit frames needs on top.
Props i2s0_props() { return {{"endpoint", "i2s-0"}, {"role", "master"}, {"frame-bit-width", "16"}}; }

TEST_F(AdevElementTest, SinkRefusesWhatItCannotServeAtReady) {
  const Chain::Format f = stereo16();
  const std::vector<Refusal> cases = {
      {"no endpoint", f, {{"role", "master"}},
       "AdevSink MUST configure endpoint, supported endpoint: \"i2s-0\" \"i2s-1\" \"pdm-0\" \"adc-0\" \"adc-1\""},
      {"capture endpoint", f, {{"endpoint", "pdm-0"}, {"role", "master"}}, "AdevSink unsupported this endpoint pdm-0"},
      {"own rate", f, {{"endpoint", "i2s-0"}, {"role", "master"}, {"sample-rate", "44100"}},
       "AdevSink unsupported this sample rate 44100"},
      {"pipeline rate", {"11025", "2", "160", "16"}, {{"endpoint", "i2s-0"}}, "AdevSink unsupported this sample rate 11025"},
      {"mode", f, {{"mode", "pcm"}}, "AdevSink unsupported this i2s_mode pcm"},
      {"pipeline channels", {"16000", "3", "160", "16"}, {}, "AdevSink unsupported this channels 3"},
      {"i2s channels", f, {{"channels", "4"}}, "AdevSink I2S mode channel should be 1 or 2 but 4"},
      {"data channels", f, {{"channels", "1"}, {"data-channels", "2"}}, "AdevSink data-channels 2 should be <= channels 1"},
      {"tdm without channels", f, {{"mode", "tdm"}}, "AdevSink need to set TDM channel number (>=2)"},
      {"tdm channels", f, {{"mode", "tdm"}, {"channels", "3"}, {"data-channels", "4"}},
       "AdevSink data-channels 4 should be <= channels 3"},
      {"depth", {"16000", "2", "160", "20"}, {}, "AdevSink unsupported this sample-bit-depth 20"},
      {"no role", f, {{"endpoint", "i2s-1"}},
       "AdevSink MUST configure role, MUST be the same with AdevSrc if they have the same endpoint, supported role: "
       "\"master\" \"slave\""},
      {"role", f, {{"endpoint", "i2s-0"}, {"role", "boss"}}, "AdevSink unsupported this role boss"},
      {"format", f, {{"endpoint", "i2s-0"}, {"role", "slave"}, {"i2s-format", "right-justified"}},
       "AdevSink unsupported this i2s_format right-justified"},
      {"frame width", f, {{"endpoint", "i2s-0"}, {"role", "slave"}, {"frame-bit-width", "24"}},
       "AdevSink unsupported this frame-bit-width 24"},
      {"frame narrower than slot", {"16000", "2", "160", "24"},
       {{"endpoint", "i2s-0"}, {"role", "master"}, {"frame-bit-width", "16"}},
       "AdevSink frame-bit-width(16) < sample-bit-width(32) "},
      {"amplifier", f, {{"endpoint", "i2s-0"}, {"role", "master"}, {"amplifier", "max98"}},
       "AdevSink unsupported amplifier max98"},
  };
  run_adev([&] {
    expect_refusals("adevsink", cases, true, false);
    expect_refusals("adevsink", {{"no input", f, i2s0_props(), "AdevSinkElement should have only one sink pad"}},
                    false, false);
    expect_refusals("adevsink", {{"an output", f, i2s0_props(), "AdevSinkElement shouldn't have src pad"}}, true,
                    true);
    // A pipeline clock source that does not exist.
    Chain::Format f2 = stereo16();
    DeviceLine l("adevsink", f2, i2s0_props(), true, false);
    zv_test::set_property(l.chain->pipe, "clksrc", "xtal");
    EXPECT_EQ(l.set(STATE_READY), CHANGE_FAIL);
    EXPECT_TRUE(logged_line("AdevSink unsupported this clksrc xtal"));
  });
}

TEST_F(AdevElementTest, SinkProgramsItsEndpointAtPauseAndResetsItAtReady) {
  run_adev([] {
    static adev_notify_f const kNotify = [](adev_dev_t*) {};
    DeviceLine l("adevsink", Chain::Format{"48000", "2", "480", "24"},
                 {{"endpoint", "i2s-0"}, {"role", "slave"}, {"mode", "tdm"}, {"channels", "4"},
                  {"data-channels", "2"}, {"i2s-format", "left-justified"}, {"trx_delay", "250"},
                  {"amplifier", "tas2560"}},
                 true, false);
    zv_test::set_property(l.chain->pipe, "clksrc", "pll");
    static_cast<AdevSinkElement*>(l.e)->setIsrDeviceNotify(kNotify);
    ASSERT_EQ(l.set(STATE_PAUSE), CHANGE_SUCCESS);
    const adev_conf_i2s_t& c = adev.conf.conf_i2s[0];
    EXPECT_EQ(c.comm.sample_rate, 48000u);
    EXPECT_EQ(c.comm.sample_bit_width, 32u);
    EXPECT_EQ(c.comm.sample_bit_depth, 24u);
    EXPECT_EQ(c.comm.channels, 4u);
    EXPECT_EQ(c.data_channels, 2u);
    EXPECT_EQ(c.comm.sample_number, 480u);
    EXPECT_EQ(c.frame_bit_width, 32u);
    EXPECT_EQ(c.role, ADEV_I2S_SLAVE);
    EXPECT_EQ(c.align, ADEV_I2S_LEFT_JUSTIFIED);
    EXPECT_EQ(c.mode, ADEV_I2S_MODE_TDM);
    EXPECT_EQ(c.comm.dir, ADEV_DATA_TX);
    EXPECT_EQ(c.trx_delay_us, 250u);
    EXPECT_EQ(c.comm.isr_device_notify, kNotify);
    EXPECT_EQ(c.comm.pipeline, static_cast<void*>(l.chain->pipe));
    EXPECT_EQ(c.comm.enable, 1u);
    EXPECT_EQ(adev.conf.conf_clk.clksrc, ADEV_CLKSRC_PLL);
    EXPECT_EQ(adev.conf.conf_spk.amp, ADEV_AMP_TAS2560);
    EXPECT_EQ(adev.conf.conf_i2s[1].comm.enable, 0u);

    ASSERT_EQ(l.set(STATE_READY), CHANGE_SUCCESS);
    EXPECT_EQ(c.comm.enable, 0u);
    EXPECT_EQ(c.comm.channels, 2u);  // the endpoint's defaults again
    EXPECT_EQ(c.mode, ADEV_I2S_MODE_I2S);
  });
}

// The playback graph as the devices clock it: each completed transmit half
// raises a need-data event, whose callback pushes the next frame through the
// pipeline into the sink.
struct Player {
  static Player*& current() {
    static Player* p = nullptr;
    return p;
  }
  static void on_transfer(adev_dev_t*) { audio_event_set(AUDIO_EVENT_NEED_DATA); }
  static void on_need_data(void*) {
    audio_event_clear(AUDIO_EVENT_NEED_DATA);
    Player* p = current();
    if (p->skip > 0) {
      p->skip--;  // the pipeline falls behind once
      return;
    }
    Floats frame(320);
    for (float& s : frame) {
      s = static_cast<float>(++p->next);
    }
    p->feed->push(frame);
  }
  zv_test::FeedElement* feed;
  int next = 0;
  int skip = 0;
};

TEST_F(AdevElementTest, FramesFromThePipelinePlayInOrderOnTheController) {
  run_adev([this] {
    DeviceLine l("adevsink", stereo16(), i2s0_props(), true, false);
    zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
    zv_test::set_property(l.chain->pipe, "printf-latency", "1");
    Player player{l.feed};
    Player::current() = &player;
    audio_event_callback_set(AUDIO_EVENT_NEED_DATA, Player::on_need_data, nullptr);
    static_cast<AdevSinkElement*>(l.e)->setIsrDeviceNotify(Player::on_transfer);
    ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
    EXPECT_TRUE(i2s.tx_active());
    wait_ms(50);
    player.skip = 1;
    wait_ms(50);
    ASSERT_EQ(l.set(STATE_IDLE), CHANGE_SUCCESS);
    EXPECT_FALSE(i2s.tx_active());
    EXPECT_EQ(writes().reached, player.next / 320);
    EXPECT_EQ(l.feed->counting()->releases, player.next / 320);
    EXPECT_EQ(aust_pipe_latency.count, static_cast<uint32_t>(player.next / 320));  // each write ends a measurement

    // What played: silence until the first frame, then the frames in order;
    // the one half the pipeline missed plays silence, not what it held
    // before.
    const std::vector<int32_t>& played = i2s.played().samples;
    auto first = std::find(played.begin(), played.end(), 1);
    ASSERT_NE(first, played.end());
    EXPECT_TRUE(std::all_of(played.begin(), first, [](int32_t s) { return s == 0; }));
    const std::vector<int32_t> halves(first, played.end());
    int n = 0;  // the last sample of the last frame in order
    int silent = 0;
    for (size_t i = 0; i + 320 <= halves.size(); i += 320) {
      if (std::all_of(halves.begin() + static_cast<long>(i), halves.begin() + static_cast<long>(i + 320),
                      [](int32_t s) { return s == 0; })) {
        silent++;
        continue;
      }
      const int32_t start = halves[i];
      ASSERT_EQ(start, n + 1) << "a frame lost or repeated, at " << i;
      for (int k = 0; k < 320; k++) {
        ASSERT_EQ(halves[i + k], start + k) << "at " << i + k;
      }
      n += 320;
    }
    EXPECT_EQ(silent, 1);
    EXPECT_GE(n, 320 * 5);  // 100 ms of 10 ms halves, two silent before the first frame
    Player::current() = nullptr;
  });
}

TEST_F(AdevElementTest, ABusyTransmitHalfParksTheFrameUntilTheReadyEvent) {
  run_adev([this] {
    DeviceLine l("adevsink", stereo16(), i2s0_props(), true, false);
    zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
    ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
    const Floats frame(320, 7.0f);
    auto* sink = static_cast<AdevSinkElement*>(l.e);

    // Parked, then written at the event.
    writes().busy = 1;
    l.feed->push(frame);
    EXPECT_EQ(l.feed->counting()->releases, 0);
    EXPECT_EQ(writes().reached, 0);
    audio_event_set(AUDIO_EVENT_I2S0_TX_READY);
    zv_test::deliver();
    EXPECT_EQ(l.feed->counting()->releases, 1);
    EXPECT_EQ(writes().reached, 1);

    // Busy again at the event: dropped, no third attempt.
    writes().busy = 2;
    l.feed->push(frame);
    EXPECT_EQ(sink->dataAccessReady(), ADEV_ERR_DMA);
    EXPECT_TRUE(logged_line("Adev sink W error 67108865"));
    EXPECT_EQ(l.feed->counting()->releases, 2);
    EXPECT_EQ(writes().calls, 4);

    // An event with nothing parked changes nothing.
    board.itm().clear();
    EXPECT_EQ(sink->dataAccessReady(), ADEV_ERR_NO_DATA);
    audio_event_set(AUDIO_EVENT_I2S0_TX_READY);
    zv_test::deliver();
    EXPECT_EQ(count_logged("adevsink 0 dataAccessReady in wrong state \r\n"), 2u);
    EXPECT_EQ(l.feed->counting()->releases, 2);
    EXPECT_EQ(writes().calls, 4);

    // A frame still parked when playback stops goes back to the feeder,
    // which can then make the next one.
    writes().busy = 1;
    l.feed->push(frame);
    ASSERT_EQ(l.set(STATE_READY), CHANGE_SUCCESS);
    EXPECT_EQ(l.feed->counting()->releases, 3);
    ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
    audio_event_set(AUDIO_EVENT_I2S0_TX_READY);
    zv_test::deliver();
    EXPECT_TRUE(logged("adevsink 0 dataAccessReady in wrong state \r\n"));
    l.feed->push(frame);
    EXPECT_EQ(l.feed->counting()->releases, 4);
  });
}

TEST_F(AdevElementTest, AFailedWriteDropsTheFrame) {
  run_adev([this] {
    DeviceLine l("adevsink", stereo16(), i2s0_props(), true, false);
    zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
    ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
    // A frame of the wrong size: the driver refuses it.
    zv_test::CountingBuffer short_frame;
    ASSERT_NE(J.require(&short_frame, 100 * 4), nullptr);
    EXPECT_EQ(zv_test::process_on(l.e, 0, &short_frame), ADEV_ERR_DMA);
    EXPECT_TRUE(logged_line("Adev sink W error 67108871"));
    EXPECT_EQ(short_frame.releases, 1);
    // Before the layer is active: refused too.
    ASSERT_EQ(l.set(STATE_PAUSE), CHANGE_SUCCESS);
    EXPECT_EQ(zv_test::process_on(l.e, 0, &short_frame), ADEV_ERR_DMA);
    EXPECT_TRUE(logged_line("Adev sink W error 67108868"));
    EXPECT_EQ(short_frame.releases, 2);
  });
}

TEST_F(AdevElementTest, TheAmplifierRecordIsAppliedAtPlayAndOnItsNotice) {
  struct AmpCase {
    const char* amplifier;
    std::vector<std::string> at_play;
  };
  const AmpCase cases[] = {
      {"ssm6515", {"ssm6515:config_gain 16"}},
      {"adau1777", {"adau1777:config 0 15"}},
      {"tas2560", {}},
      {nullptr, {}},
  };
  run_adev([&] {
    load_config();
    for (const AmpCase& c : cases) {
      SCOPED_TRACE(c.amplifier != nullptr ? c.amplifier : "none");
      DeviceLine l("adevsink", stereo16(), i2s0_props(), true, false);
      zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
      if (c.amplifier != nullptr) {
        zv_test::set_property(l.e, "amplifier", c.amplifier);
      }
      ASSERT_EQ(l.set(STATE_PAUSE), CHANGE_SUCCESS);
      zv_test::journal().clear();
      ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
      std::vector<std::string> tuning;
      for (const std::string& j : zv_test::journal()) {
        if (j.find("config") != std::string::npos) {
          tuning.push_back(j);
        }
      }
      EXPECT_EQ(tuning, c.at_play);
      zv_test::journal().clear();
      l.publish(MSG_ALGO_PARAM_UPDATE, {{"7", ""}});
      l.publish(MSG_NEED_DATA, {{"6", ""}});
      EXPECT_TRUE(zv_test::journal().empty());
      l.publish(MSG_ALGO_PARAM_UPDATE, {{"6", ""}});
      EXPECT_EQ(zv_test::journal(), c.at_play);
    }
  });
}

TEST_F(AdevElementTest, SinkFailsTheChangeWhenTheLayerRefuses) {
  run_adev([this] {
    // I2S 1 is not a complete controller: the activation fails, the pipeline
    // rolls back and the layer stays inactive.
    {
      DeviceLine l("adevsink", stereo16(), {{"endpoint", "i2s-1"}, {"role", "master"}, {"frame-bit-width", "16"}},
                   true, false);
      zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
      EXPECT_EQ(l.set(STATE_PLAY), CHANGE_FAIL);
      EXPECT_TRUE(logged_line("AdevSink adev_active fail, error 67108872"));
      EXPECT_EQ(adev.state, ADEV_INACTIVE);
    }
    // The clock source cannot change while the layer runs.
    ASSERT_EQ(adev_active(), 0u);
    {
      DeviceLine l("adevsink", stereo16(), i2s0_props(), true, false);
      EXPECT_EQ(l.set(STATE_PAUSE), CHANGE_FAIL);
      EXPECT_TRUE(logged_line("AdevSink adev_set_clksrc fail, error 67108867"));
    }
    ASSERT_EQ(adev_deactive(), 0u);
  });
}

TEST_F(AdevElementTest, SinkStartStopCyclesLeaveNothingBehind) {
  run_adev([this] {
    Player player{nullptr};
    Player::current() = &player;
    audio_event_callback_set(AUDIO_EVENT_NEED_DATA, Player::on_need_data, nullptr);
    expect_no_heap_growth_streaming([&] {
      i2s.clear_played();  // the model's record of what played is host memory
      DeviceLine l("adevsink", stereo16(), i2s0_props(), true, false);
      zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
      player.feed = l.feed;
      static_cast<AdevSinkElement*>(l.e)->setIsrDeviceNotify(Player::on_transfer);
      ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
      wait_ms(30);
      ASSERT_EQ(l.set(STATE_PAUSE), CHANGE_SUCCESS);
      ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
      wait_ms(30);
      ASSERT_EQ(l.set(STATE_IDLE), CHANGE_SUCCESS);
      // The notify callback may still have raised the event: let it run
      // against no feeder.
      player.skip = 1000;
      zv_test::deliver();
      player.skip = 0;
    });
    EXPECT_GT(player.next, 0);
    EXPECT_EQ(adev.state, ADEV_INACTIVE);
    EXPECT_EQ(adev.conf.conf_i2s[0].comm.enable, 0u);
    EXPECT_FALSE(i2s.tx_active());
    EXPECT_FALSE(adev_test::powered(ZV_HAL_PWRCTRL_PERIPH_I2S0));
    Player::current() = nullptr;
  });
}

TEST_F(AdevElementTest, ADeletedSinkNoLongerReceivesItsReadyEvent) {
  run_adev([this] {
    {
      DeviceLine l("adevsink", stereo16(), i2s0_props(), true, false);
      ASSERT_EQ(l.set(STATE_PAUSE), CHANGE_SUCCESS);
    }
    audio_event_set(AUDIO_EVENT_I2S0_TX_READY);
    zv_test::deliver();
    EXPECT_FALSE(logged("dataAccessReady"));
  });
}

}  // namespace
