// The capture element on the PDM and I2S models: what its properties
// refuse, the frame size and what it programs, need-data reading the
// microphone in order, a read that waits for the receive-ready event (and
// need-data dropped meanwhile), a ready event with nothing pending, failed
// reads and a missing buffer, the PDM record at start and on its notice,
// the codec's input, activation and setter failures, a graph that captures
// and plays, and start/stop cycles that leave nothing behind.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "adev_element_line.h"
#include "adev_pvt.h"
#include "aust_adev_sink_element.h"
#include "aust_adev_src_element.h"
#include "config_manager.h"
#include "hw/reg.h"
#include "zv_hal_pdm.h"
#include "zv_hal_pwrctrl.h"

namespace {

using adev_element_test::AdevElementTest;
using adev_element_test::DeviceLine;
using adev_element_test::Props;
using adev_element_test::Refusal;
using adev_element_test::reads;
using zv_test::Chain;
using zv_test::Floats;

// 16 kHz mono, 160 frames of 24-bit samples: the PDM microphone's stream.
Chain::Format mono24() { return Chain::Format{"16000", "1", "160", "24"}; }

Props pdm_props() { return {{"endpoint", "pdm-0"}}; }

TEST_F(AdevElementTest, SourceRefusesWhatItCannotServeAtReady) {
  const Chain::Format f = mono24();
  const std::vector<Refusal> cases = {
      {"own rate", f, {{"endpoint", "pdm-0"}, {"sample-rate", "44100"}}, "AdevSrc unsupported this sample rate 44100"},
      {"pipeline channels", {"16000", "0", "160", "24"}, pdm_props(), "AdevSrc unsupported this channels 0"},
      {"own channels", f, {{"endpoint", "pdm-0"}, {"channels", "3"}}, "AdevSrc unsupported this channels 3"},
      {"data channels", f, {{"endpoint", "pdm-0"}, {"channels", "1"}, {"data-channels", "2"}},
       "AdevSrc data-channels 2 should be <= channels 1"},
      {"depth", {"16000", "1", "160", "12"}, pdm_props(), "AdevSrc unsupported this sample-bit-depth 12"},
      {"no endpoint", f, {},
       "AdevSrc MUST configure endpoint, supported endpoint: \"i2s-0\" \"i2s-1\" \"pdm-0\" \"adc-0\" \"adc-1\""},
      {"second adc", f, {{"endpoint", "adc-1"}}, "AdevSrc unsupported this endpoint adc-1"},
      {"i2s without role", f, {{"endpoint", "i2s-0"}},
       "AdevSrc MUST configure role, MUST be the same with AdevSink if they have the same endpoint, supported role: "
       "\"master\" \"slave\""},
      {"role", f, {{"endpoint", "pdm-0"}, {"role", "boss"}}, "AdevSrc unsupported this role boss"},
      {"format", f, {{"endpoint", "pdm-0"}, {"i2s-format", "dsp"}}, "AdevSrc unsupported this i2s_format dsp"},
      {"frame width", f, {{"endpoint", "pdm-0"}, {"frame-bit-width", "12"}},
       "AdevSrc unsupported this frame-bit-width 12"},
      {"frame narrower than slot", f, {{"endpoint", "i2s-0"}, {"role", "master"}, {"frame-bit-width", "16"}},
       "AdevSrc frame-bit-width(16) < sample-bit-width(32) "},
      {"playback amplifier", f, {{"endpoint", "i2s-0"}, {"role", "master"}, {"amplifier", "ssm6515"}},
       "AdevSrc unsupported amplifier ssm6515"},
      {"amplifier input", f, {{"endpoint", "pdm-0"}, {"amplifier-input", "usb"}},
       "AdevSrc unsupported amplifier input usb"},
  };
  run_adev([&] {
    expect_refusals("adevsrc", cases, false, true);
    expect_refusals("adevsrc", {{"no output", f, pdm_props(), "AdevSrcElement should have only one src pad"}}, false,
                    false);
    expect_refusals("adevsrc", {{"an input", f, pdm_props(), "AdevSrcElement shouldn't have sink pad"}}, true, true);
    // Off I2S the role may stay unset.
    DeviceLine l("adevsrc", mono24(), pdm_props(), false, true);
    EXPECT_EQ(l.set(STATE_READY), CHANGE_SUCCESS);
  });
}

// The source's catcher counts frames; need-data comes from the test.
struct Capture {
  Capture(const char* rate, const char* number, Props props)
      : line("adevsrc", Chain::Format{"16000", "1", number, "24"}, props, false, true) {
    zv_test::set_property(line.e, "sample-rate", rate);
    zv_test::set_property(line.chain->pipe, "clksrc", "hfrc");
  }
  void need_data() { line.publish(MSG_NEED_DATA); }
  size_t caught() const { return line.sink->caught.size(); }
  DeviceLine line;
};

TEST_F(AdevElementTest, AFrameCoversThePipelineFrameAtTheEndpointRate) {
  struct SizeCase {
    const char* rate;
    uint32_t bytes;
  };
  const SizeCase cases[] = {{"16000", 480u}, {"48000", 1440u}, {"32000", 960u}};
  run_adev([&] {
    for (const SizeCase& c : cases) {
      SCOPED_TRACE(c.rate);
      Capture cap(c.rate, "120", pdm_props());
      ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
      const adev_conf_pdm_t& pdm_conf = adev.conf.conf_pdm;
      EXPECT_EQ(pdm_conf.sample_number, c.bytes / 4u);  // the endpoint's half is one frame
      EXPECT_EQ(pdm_conf.sample_rate, static_cast<uint32_t>(atoi(c.rate)));
      EXPECT_EQ(pdm_conf.channels, 1u);
      EXPECT_EQ(pdm_conf.sample_bit_width, 32u);
      EXPECT_EQ(pdm_conf.sample_bit_depth, 24u);
      EXPECT_EQ(pdm_conf.enable, 1u);
      cap.need_data();
      ASSERT_EQ(cap.caught(), 1u);
      EXPECT_EQ(cap.line.sink->caught[0].bytes.size(), c.bytes);
      EXPECT_EQ(reads().reached, 1);
      reads() = {};
    }
  });
}

// A microphone whose samples count up: sample n of the capture is n + 1.
std::shared_ptr<sim::SampleSource> counting_mic() {
  return std::make_shared<sim::GeneratorSource>(
      [](uint64_t frame, uint32_t) { return static_cast<int32_t>(frame + 1u); });
}

// The capture graph as the devices clock it: each completed half raises a
// need-data event, whose callback publishes MSG_NEED_DATA on the bus.
struct Clock {
  static AustPipeline*& pipe() {
    static AustPipeline* p = nullptr;
    return p;
  }
  static void on_transfer(adev_dev_t*) { audio_event_set(AUDIO_EVENT_NEED_DATA); }
  static void on_need_data(void*) {
    audio_event_clear(AUDIO_EVENT_NEED_DATA);
    const aust_jump_table_t& J = g_aust_jump_table;
    J.publish(J.getBus(pipe()), J.messageCreate(MSG_NEED_DATA, &port_func_tbl_ptr));
  }
};

TEST_F(AdevElementTest, NeedDataReadsTheMicrophoneInOrder) {
  pdm.set_source(counting_mic());
  run_adev([this] {
    Capture cap("16000", "160", pdm_props());
    Clock::pipe() = cap.line.chain->pipe;
    audio_event_callback_set(AUDIO_EVENT_NEED_DATA, Clock::on_need_data, nullptr);
    static_cast<AdevSrcElement*>(cap.line.e)->setIsrDeviceNotify(Clock::on_transfer);
    ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
    wait_ms(100);
    ASSERT_EQ(cap.line.set(STATE_IDLE), CHANGE_SUCCESS);
    audio_event_callback_unset(AUDIO_EVENT_NEED_DATA);
    ASSERT_GE(cap.caught(), 8u);
    // The converter restarts after its filter reset at the start, so the
    // first half is silent; from the next on each half once, in order, none
    // skipped.
    const std::vector<zv_test::Caught>& caught = cap.line.sink->caught;
    EXPECT_EQ(caught[0].floats(), Floats(160, 0.0f));
    float next = 1.0f;
    for (size_t i = 1; i < caught.size(); i++) {
      const Floats f = caught[i].floats();
      ASSERT_EQ(f.size(), 160u);
      for (float s : f) {
        ASSERT_EQ(s, next);
        next += 1.0f;
      }
    }
    EXPECT_FALSE(logged("wait for retry"));
  });
}

TEST_F(AdevElementTest, AReadWithoutANewHalfWaitsForTheReadyEvent) {
  pdm.set_source(counting_mic());
  run_adev([this] {
    Capture cap("16000", "160", pdm_props());
    ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
    wait_ms(25);
    cap.need_data();  // the newest half (the first after the silent one)
    ASSERT_EQ(cap.caught(), 1u);
    cap.need_data();  // no new half yet: waits
    EXPECT_EQ(cap.caught(), 1u);
    EXPECT_TRUE(logged("adevsrc 2 wait for retry \r\n"));
    cap.need_data();  // dropped while waiting
    EXPECT_EQ(reads().calls, 2);
    wait_ms(10);  // the next half completes: its event reads it
    ASSERT_EQ(cap.caught(), 2u);
    EXPECT_EQ(count_logged("adevsrc 2 retry \r\n"), 1u);
    EXPECT_EQ(reads().calls, 3);
    EXPECT_EQ(cap.line.sink->caught[1].floats()[0], cap.line.sink->caught[0].floats()[0] + 160.0f);

    // A ready event with nothing pending submits nothing.
    audio_event_set(AUDIO_EVENT_PDM_RX_READY);
    zv_test::deliver();
    EXPECT_TRUE(logged("adevsrc 2 retry in wrong state \r\n"));
    EXPECT_EQ(cap.caught(), 2u);
    EXPECT_EQ(reads().calls, 3);
  });
}

TEST_F(AdevElementTest, FailedReadsSubmitNothingAndGiveTheBufferBack) {
  run_adev([this] {
    Capture cap("16000", "160", pdm_props());
    auto* src = static_cast<AdevSrcElement*>(cap.line.e);
    ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
    // Direct path.
    reads().fail = 1;
    EXPECT_EQ(src->fetch_data(), ADEV_ERR_READ);
    EXPECT_TRUE(logged_line("adevsrc ep_read fail 67108871"));
    EXPECT_EQ(cap.caught(), 0u);
    // Ready path.
    reads().busy = 1;
    reads().fail = 1;
    EXPECT_EQ(src->fetch_data(), 0u);
    audio_event_set(AUDIO_EVENT_PDM_RX_READY);
    zv_test::deliver();
    EXPECT_EQ(count_logged("adevsrc ep_read fail 67108871\r\n"), 2u);
    EXPECT_EQ(cap.caught(), 0u);
    // The DTCM buffer is free again for the next read.
    EXPECT_EQ(src->fetch_data(), 0u);
    EXPECT_EQ(cap.caught(), 1u);
    EXPECT_FALSE(logged("[DTCM] Error"));

    // Without an output buffer there is nothing to read into.
    AdevSrcElement* bare = new AdevSrcElement();
    EXPECT_EQ(bare->fetch_data(), ADEV_ERR_NO_BUFFER);
    EXPECT_TRUE(logged_line("adevsrc memory require 0 fail"));
    delete bare;
  });
}

TEST_F(AdevElementTest, AReadPendingAtStopIsGivenUp) {
  run_adev([this] {
    Capture cap("16000", "160", pdm_props());
    ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
    reads().busy = 1;
    cap.need_data();
    ASSERT_EQ(cap.line.set(STATE_READY), CHANGE_SUCCESS);
    ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
    cap.need_data();
    EXPECT_EQ(cap.caught(), 1u);
    EXPECT_FALSE(logged("[DTCM] Error"));
    EXPECT_FALSE(logged("memory require"));
  });
}

// CORECFG0's field at pos, width bits.
uint32_t corecfg0(uint32_t pos, uint32_t width) {
  return (hw_reg_read32(ZV_HAL_PDM_CORECFG0) >> pos) & ((1u << width) - 1u);
}

TEST_F(AdevElementTest, ThePdmRecordIsAppliedAtPlayAndOnItsNotice) {
  run_adev([this] {
    load_config();
    Capture cap("16000", "160", pdm_props());
    ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
    // The defaults: gain 22, high-pass on (0), cut-off 3.
    EXPECT_EQ(corecfg0(ZV_HAL_PDM_CORECFG0_PGAL_Pos, 5), 22u);
    EXPECT_EQ(corecfg0(ZV_HAL_PDM_CORECFG0_ADCHPD_Pos, 1), 0u);
    EXPECT_EQ(corecfg0(ZV_HAL_PDM_CORECFG0_HPGAIN_Pos, 4), 3u);

    // A tuning change of the record, then its notice.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(audio_config_read_sb(SB_ID_PDM, &data, &size));
    auto* pdm_sb = const_cast<pdm_sb_t*>(&reinterpret_cast<const sub_block_t*>(data)->pdm);
    *pdm_sb = pdm_sb_t{10, 1, 7};
    cap.line.publish(MSG_ALGO_PARAM_UPDATE, {{"6", ""}});
    EXPECT_EQ(corecfg0(ZV_HAL_PDM_CORECFG0_PGAL_Pos, 5), 22u);
    cap.line.publish(MSG_ALGO_PARAM_UPDATE, {{"5", ""}});
    EXPECT_EQ(corecfg0(ZV_HAL_PDM_CORECFG0_PGAL_Pos, 5), 10u);
    EXPECT_EQ(corecfg0(ZV_HAL_PDM_CORECFG0_ADCHPD_Pos, 1), 1u);
    EXPECT_EQ(corecfg0(ZV_HAL_PDM_CORECFG0_HPGAIN_Pos, 4), 7u);
  });
}

TEST_F(AdevElementTest, AnI2sSourceProgramsTheReceiveSideAndTheCodecInput) {
  run_adev([this] {
    DeviceLine l("adevsrc", Chain::Format{"16000", "2", "160", "16"},
                 {{"endpoint", "i2s-0"}, {"role", "master"}, {"frame-bit-width", "16"}, {"amplifier", "adau1777"},
                  {"amplifier-input", "analog-mic"}},
                 false, true);
    zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
    ASSERT_EQ(l.set(STATE_PAUSE), CHANGE_SUCCESS);
    const adev_conf_i2s_t& c = adev.conf.conf_i2s[0];
    EXPECT_EQ(c.comm.dir, ADEV_DATA_RX_TX);  // receive ORed into the default
    EXPECT_EQ(c.role, ADEV_I2S_MASTER);
    EXPECT_EQ(c.frame_bit_width, 16u);
    EXPECT_EQ(c.comm.sample_bit_width, 16u);
    EXPECT_EQ(c.comm.sample_number, 160u);
    EXPECT_EQ(adev.conf.conf_spk.amp, ADEV_AMP_ADAU1777);
    zv_test::journal().clear();
    ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
    EXPECT_NE(std::find(zv_test::journal().begin(), zv_test::journal().end(), "adau1777:input 1"),
              zv_test::journal().end());
    wait_ms(15);
    l.publish(MSG_NEED_DATA);
    ASSERT_EQ(l.sink->caught.size(), 1u);
    EXPECT_EQ(l.sink->caught[0].bytes.size(), 320u * 4u);
  });
}

TEST_F(AdevElementTest, SourceFailsTheChangeWhenTheLayerRefuses) {
  struct SetterCase {
    Props props;
    const char* line;
  };
  const SetterCase setters[] = {
      {pdm_props(), "AdevSrc adev_set_clksrc fail, error 67108867"},
      {{{"endpoint", "i2s-0"}, {"role", "master"}}, "AdevSrc adev_set_amp fail, error 67108867"},
  };
  run_adev([&] {
    {
      DeviceLine l("adevsrc", mono24(), {{"endpoint", "i2s-1"}, {"role", "master"}}, false, true);
      zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
      EXPECT_EQ(l.set(STATE_PLAY), CHANGE_FAIL);
      EXPECT_TRUE(logged_line("AdevSrc adev_active fail, error 67108872"));
      EXPECT_EQ(adev.state, ADEV_INACTIVE);
    }
    ASSERT_EQ(adev_active(), 0u);
    for (const SetterCase& c : setters) {
      SCOPED_TRACE(c.line);
      DeviceLine l("adevsrc", mono24(), c.props, false, true);
      EXPECT_EQ(l.set(STATE_PAUSE), CHANGE_FAIL);
      EXPECT_TRUE(logged_line(c.line));
    }
    ASSERT_EQ(adev_deactive(), 0u);
  });
}

// Microphone to speaker in one graph: whichever element activates the
// layer first, the other finds it active (and inactive at stop).
TEST_F(AdevElementTest, ACaptureAndPlaybackGraphSharesTheLayer) {
  pdm.set_source(counting_mic());
  run_adev([this] {
    // Deleted after the pipeline, as the line's elements are.
    std::unique_ptr<MsgElement> sink(ElementFactory::getInstance().make("adevsink", "speaker"));
    ASSERT_NE(sink, nullptr);
    DeviceLine l("adevsrc", mono24(), pdm_props(), false, false);
    zv_test::set_property(l.chain->pipe, "clksrc", "hfrc");
    zv_test::set_property(sink.get(), "endpoint", "i2s-0");
    zv_test::set_property(sink.get(), "role", "master");
    g_aust_jump_table.addElement(l.chain->pipe, sink.get());
    ASSERT_EQ(g_aust_jump_table.linkElement(l.e, sink.get()), 0u);
    Clock::pipe() = l.chain->pipe;
    audio_event_callback_set(AUDIO_EVENT_NEED_DATA, Clock::on_need_data, nullptr);
    static_cast<AdevSrcElement*>(l.e)->setIsrDeviceNotify(Clock::on_transfer);
    ASSERT_EQ(l.set(STATE_PLAY), CHANGE_SUCCESS);
    EXPECT_EQ(adev.state, ADEV_ACTIVE);
    wait_ms(60);
    ASSERT_EQ(l.set(STATE_READY), CHANGE_SUCCESS);
    EXPECT_EQ(adev.state, ADEV_INACTIVE);
    audio_event_callback_unset(AUDIO_EVENT_NEED_DATA);
    EXPECT_FALSE(logged("fail"));
    EXPECT_FALSE(logged("W error"));
    // The microphone's count reached the speaker (mono in both slots).
    const std::vector<int32_t>& played = i2s.played().samples;
    EXPECT_NE(std::find(played.begin(), played.end(), 161), played.end());
    ASSERT_EQ(l.set(STATE_IDLE), CHANGE_SUCCESS);
  });
}

TEST_F(AdevElementTest, SourceStartStopCyclesLeaveNothingBehind) {
  pdm.set_source(counting_mic());
  run_adev([this] {
    audio_event_callback_set(AUDIO_EVENT_NEED_DATA, Clock::on_need_data, nullptr);
    size_t caught = 0;
    auto cycle = [&] {
      Capture cap("16000", "160", pdm_props());
      Clock::pipe() = cap.line.chain->pipe;
      static_cast<AdevSrcElement*>(cap.line.e)->setIsrDeviceNotify(Clock::on_transfer);
      ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
      wait_ms(30);
      reads().busy = 1;  // one read left waiting at the stop
      wait_ms(11);
      ASSERT_EQ(cap.line.set(STATE_PAUSE), CHANGE_SUCCESS);
      ASSERT_EQ(cap.line.set(STATE_PLAY), CHANGE_SUCCESS);
      wait_ms(30);
      ASSERT_EQ(cap.line.set(STATE_IDLE), CHANGE_SUCCESS);
      caught += cap.caught();
    };
    expect_no_heap_growth_streaming(cycle);
    audio_event_callback_unset(AUDIO_EVENT_NEED_DATA);
    EXPECT_GE(caught, 6u);
    EXPECT_EQ(adev.state, ADEV_INACTIVE);
    EXPECT_EQ(adev.conf.conf_pdm.enable, 0u);
    EXPECT_FALSE(pdm.dma_active());
    EXPECT_FALSE(adev_test::powered(ZV_HAL_PWRCTRL_PERIPH_PDM0));
  });
}

}  // namespace
