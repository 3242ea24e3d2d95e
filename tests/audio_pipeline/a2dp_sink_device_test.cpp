// The A2DP sink device and its control on the sim board: the graph as the
// stored SBC configuration shapes it, a stereo tone sent as SBC media
// packets played on I2S 0 (decoded, reframed, resampled 44.1 to 48 kHz),
// the stored volume and a volume change, packets a peer got wrong, start
// and stop requests (twice, without a device, a graph that cannot be
// built), and start/stop cycles that leave nothing behind.
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "a2dp_sink_device.h"
#include "acore_event.h"
#include "audio_a2dp_sink.h"
#include "audio_codec_config.h"
#include "audio_volume.h"
#include "FreeRTOS.h"
#include "device_line.h"
#include "scenario_bench.h"
#include "played_blocks.h"
#include "sbc_adapter.h"
#include "speex/speex_resampler.h"

namespace {

using device_test::DeviceTest;
using device_test::made;
using device_test::pin_sets;
using device_test::prop;

constexpr double kRate = 44100.0;
constexpr double kLeftHz = 1000.0;
constexpr double kRightHz = 1500.0;
constexpr double kAmplitude = 8000.0;

// The configuration a phone negotiates for the stream.
codec_cfg_sbc_t joint_stereo() {
  codec_cfg_sbc_t c{};
  c.sampling_rate = 44100;
  c.channel_mode = 4;
  c.num_channels = 2;
  c.block_length = 16;
  c.subbands = 8;
  c.min_bitpool = 2;
  c.max_bitpool = 53;
  return c;
}

// A phone's side of the stream: SBC frames of a signal (128 samples a
// channel each; by default a two-tone joint-stereo stream), sent as media
// packets in step with the sink's clock. Every frame sent is kept.
class Phone {
 public:
  using Signal = std::function<int16_t(uint64_t sample, int channel)>;
  static int16_t two_tones(uint64_t n, int channel) {
    const double hz = channel == 0 ? kLeftHz : kRightHz;
    return static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * M_PI * hz * static_cast<double>(n) / kRate)));
  }

  explicit Phone(sbc_mode mode = SBC_MODE_JOINT_STEREO, Signal signal = two_tones) : signal_(std::move(signal)) {
    EXPECT_EQ(sbc_reset(&sbc_), 0);
    frame_ = {false, SBC_FREQ_44K1, mode, SBC_BAM_LOUDNESS, 16, 8, mode == SBC_MODE_MONO ? 31 : 53};
  }
  ~Phone() { sbc_release(&sbc_); }

  std::vector<uint8_t> next_frame() {
    if (ready_at_ < ready.size()) {
      sent_frames.push_back(ready[ready_at_]);
      return ready[ready_at_++];
    }
    int16_t l[128], r[128];
    for (int i = 0; i < 128; i++, sample_++) {
      l[i] = signal_(sample_, 0);
      r[i] = signal_(sample_, 1);
    }
    if (bitpool_of) {
      frame_.bitpool = bitpool_of(sent_frames.size());
    }
    std::vector<uint8_t> out(sbc_get_frame_size(&frame_));
    EXPECT_EQ(sbc_encode(&sbc_, l, 1, r, 1, &frame_, out.data(), static_cast<unsigned>(out.size())), 0);
    sent_frames.push_back(out);
    return out;
  }
  // One packet of n frames: the count byte, then the frames.
  std::vector<uint8_t> packet(int n) {
    std::vector<uint8_t> p{static_cast<uint8_t>(n)};
    for (int i = 0; i < n; i++) {
      const std::vector<uint8_t> f = next_frame();
      p.insert(p.end(), f.begin(), f.end());
    }
    return p;
  }
  void send(std::vector<uint8_t> p) {
    bt_pkt_recv_callback(p.data(), static_cast<uint16_t>(p.size()));
    packets++;
  }
  // At each of the sink's 10 ms clocks: the frames due by then (44.1
  // samples a millisecond), in packets of one to three frames; nothing
  // while paused (the frames due meanwhile are not sent).
  void on_clock() {
    ticks_++;
    const uint64_t due = (ticks_ * 441u + 127u) / 128u;
    if (paused) {
      skipped_ = due - frames_sent_;
      return;
    }
    while (frames_sent_ + skipped_ < due) {
      const int n = static_cast<int>(std::min<uint64_t>(due - frames_sent_ - skipped_, 1u + frames_sent_ % 3u));
      send(packet(n));
      frames_sent_ += static_cast<uint64_t>(n);
    }
  }
  int packets = 0;
  bool paused = false;
  // The bitpool of each frame by its index, when set.
  std::function<int(size_t)> bitpool_of;
  std::vector<std::vector<uint8_t>> sent_frames;
  // Bad packets sent between the good ones, once.
  std::vector<std::vector<uint8_t>> bad;
  // Frames made beforehand, sent first (a benchmark keeps the encoding out
  // of what it measures).
  std::vector<std::vector<uint8_t>> ready;

 private:
  size_t ready_at_ = 0;
  Signal signal_;
  sbc_t sbc_;
  sbc_frame frame_;
  uint64_t sample_ = 0;
  uint64_t ticks_ = 0;
  uint64_t frames_sent_ = 0;
  uint64_t skipped_ = 0;
};

// What the graph makes of frames, apart from it: the SBC library's decode
// (a mono frame on both channels), cut into 441-sample frames and
// resampled to 48 kHz by the same resampler at the same settings, times
// the gain, into 16-bit slots as the I2S driver converts them.
std::vector<int32_t> a2dp_reference(const std::vector<std::vector<uint8_t>>& frames, float gain_db) {
  sbc_t dec;
  EXPECT_EQ(sbc_reset(&dec), 0);
  std::vector<float> pcm44;
  for (const std::vector<uint8_t>& f : frames) {
    sbc_frame h;
    EXPECT_EQ(sbc_probe(f.data(), &h), 0);
    std::vector<int16_t> pcm(2u * static_cast<size_t>(h.nblocks * h.nsubbands));
    EXPECT_EQ(sbc_decode(&dec, f.data(), static_cast<unsigned>(f.size()), &h, pcm.data(), 2, pcm.data() + 1, 2), 0);
    for (size_t i = 0; i < pcm.size(); i += 2) {
      pcm44.push_back(pcm[i]);
      pcm44.push_back(h.mode == SBC_MODE_MONO ? pcm[i] : pcm[i + 1]);
    }
  }
  sbc_release(&dec);
  int err = 0;
  SpeexResamplerState* rs = speex_resampler_init(2, 44100, 48000, 3, &err);
  EXPECT_EQ(err, RESAMPLER_ERR_SUCCESS);
  const float gain = powf(10.0f, gain_db * 0.05f);
  std::vector<int32_t> out;
  std::vector<float> chunk(960);
  for (size_t at = 0; at + 882 <= pcm44.size(); at += 882) {
    spx_uint32_t in_len = 441, out_len = 480;
    std::fill(chunk.begin(), chunk.end(), 0.0f);
    (void)speex_resampler_process_interleaved_float(rs, pcm44.data() + at, &in_len, chunk.data(), &out_len);
    for (float v : chunk) {
      out.push_back(played_blocks::to_slot16(v * gain));
    }
  }
  speex_resampler_destroy(rs);
  return out;
}

class A2dpSinkTest : public DeviceTest {
 protected:
  // Starts the sink through its control with phone streaming in step.
  void start(Phone& phone) {
    device_test::on_need_data() = [&phone] {
      phone.on_clock();
      for (auto& p : phone.bad) {
        phone.send(p);
      }
      phone.bad.clear();
    };
    EXPECT_EQ(audio_a2dp_sink_play(), 0);
    zv_test::deliver();
  }
  void stop() {
    EXPECT_EQ(audio_a2dp_sink_stop(), 0);
    zv_test::deliver();
    device_test::on_need_data() = nullptr;
  }
};

TEST_F(A2dpSinkTest, TheGraphTakesTheStoredSbcConfiguration) {
  struct Case {
    uint8_t channel_mode;
    bool stored;
    const char* mode;
    const char* blocks;
    const char* subbands;
  };
  const Case cases[] = {
      {0, false, "joint", "0", "0"},  // nothing stored before the first start
      {0, true, "joint", "16", "8"}, {1, true, "mono", "16", "8"},  {2, true, "dual", "16", "8"},
      {3, true, "stereo", "16", "8"}, {4, true, "joint", "16", "8"},
  };
  run_adev([&] {
    load_config();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.channel_mode);
      if (c.stored) {
        codec_cfg_sbc_t cfg = joint_stereo();
        cfg.channel_mode = c.channel_mode;
        audio_codec_set_sbc_config(&cfg);
      }
      A2dpSinkDevice d;
      ASSERT_EQ(d.init(), DEVICE_OK);
      EXPECT_EQ(prop("SbcDecoder", "mode"), c.mode);
      EXPECT_EQ(prop("SbcDecoder", "blocks"), c.blocks);
      EXPECT_EQ(prop("SbcDecoder", "subbands"), c.subbands);
      EXPECT_EQ(prop("SbcDecoder", "msbc"), "0");
      EXPECT_EQ(prop("Reframe", "out-frame-size"), "3528.000000");
      EXPECT_EQ(prop("Reframe", "out-frame-number"), "15");
      EXPECT_EQ(prop("Resample", "sr-in"), "44100");
      EXPECT_EQ(prop("Resample", "sr-out"), "48000");
      EXPECT_EQ(prop("A2dpSrc", "delay-node"), "40");
      EXPECT_EQ(prop("AdevSinkI2s0", "endpoint"), "i2s-0");
      EXPECT_EQ(prop("AdevSinkI2s0", "amplifier"), "adau1777");
      EXPECT_EQ(device_test::pipeline_prop("Gain", "sample-rate"), "48000");
      EXPECT_EQ(device_test::pipeline_prop("Gain", "sample-number"), "480");
      EXPECT_EQ(device_test::pipeline_prop("Sniffer", "clksrc"), "pll");
      EXPECT_EQ(made().size(), 7u);
      EXPECT_EQ(d.get_state(), 0);
      EXPECT_EQ(d.deinit(), DEVICE_OK);
      made().clear();
    }
  });
}

// The radio task's packet intake against the audio task's teardown: a stop
// that becomes due while a packet is being handed to the source (here the
// audio task, of higher priority, is woken right inside the intake) waits
// until the packet is in; it never deletes the source under the intake.
TEST_F(A2dpSinkTest, AStopDueDuringAPacketsIntakeWaitsForIt) {
  run_adev([&] {
    load_config();
    const codec_cfg_sbc_t cfg = joint_stereo();
    audio_codec_set_sbc_config(&cfg);
    Phone phone;
    start(phone);
    wait_ms(200);
    device_test::on_need_data() = nullptr;
    bool stopped_inside = false;
    device_test::on_source_intake() = [&] {
      device_test::on_source_intake() = nullptr;
      EXPECT_EQ(audio_a2dp_sink_stop(), 0);
      stopped_inside = !logged("a2dp sink pipeline destroy\r\n");
    };
    phone.send(phone.packet(2));
    EXPECT_TRUE(stopped_inside) << "the stop ran inside the intake";
    zv_test::deliver();
    EXPECT_TRUE(logged("a2dp sink pipeline destroy\r\n"));
    EXPECT_FALSE(i2s.tx_active());
  });
}

TEST_F(A2dpSinkTest, AToneSentAsSbcPacketsPlaysOnI2s) {
  run_adev([&] {
    load_config();
    const codec_cfg_sbc_t cfg = joint_stereo();
    audio_codec_set_sbc_config(&cfg);
    Phone phone;
    start(phone);
    EXPECT_TRUE(logged("a2dp sink pipeline create\r\n"));
    EXPECT_TRUE(logged("a2dp sink play\r\n"));
    wait_ms(700);
    stop();
    EXPECT_TRUE(logged("a2dp sink stop\r\n"));
    EXPECT_TRUE(logged("a2dp sink pipeline destroy\r\n"));
    EXPECT_EQ(pin_sets()[DBGIO_AUST_BT_PKT_RECV], phone.packets);
    // After the 40 frames of pre-buffering, the stream plays without a gap.
    const auto ch = played(48000.0, 100, 400);
    EXPECT_GE(device_test::tone_snr_db(ch[0], 48000.0, kLeftHz), 35.0);
    EXPECT_GE(device_test::tone_snr_db(ch[1], 48000.0, kRightHz), 35.0);
    EXPECT_NEAR(device_test::rms(ch[0]), kAmplitude / std::sqrt(2.0), kAmplitude * 0.05);
    EXPECT_FALSE(i2s.tx_active());
  });
}

TEST_F(A2dpSinkTest, TheStoredVolumeAppliesToANewPipelineAndAChangeAtOnce) {
  run_adev([&] {
    load_config();
    const codec_cfg_sbc_t cfg = joint_stereo();
    audio_codec_set_sbc_config(&cfg);
    audio_set_volume(12);  // -10 dB, kept in the gain record
    {
      Phone phone;
      start(phone);
      wait_ms(700);
      stop();
    }
    const double at12 = device_test::rms(played(48000.0, 100, 300)[0]);
    EXPECT_NEAR(20.0 * std::log10(at12 / (kAmplitude / std::sqrt(2.0))), -10.0, 0.5);
    EXPECT_EQ(audio_get_volume(), 12u);

    // A change while playing applies at once.
    i2s.clear_played();
    Phone phone;
    start(phone);
    wait_ms(500);
    audio_set_volume(AUDIO_VOLUME_MAX);
    wait_ms(300);
    stop();
    const std::vector<double> left = device_test::channel_of(i2s.played().samples, 2, 0);
    ASSERT_GE(left.size(), 770u * 48u);
    const std::vector<double> before(left.begin() + 350 * 48, left.begin() + 480 * 48);
    const std::vector<double> after(left.begin() + 640 * 48, left.begin() + 770 * 48);
    EXPECT_NEAR(20.0 * std::log10(device_test::rms(after) / device_test::rms(before)), 10.0, 0.5);
  });
}

TEST_F(A2dpSinkTest, PacketsAPeerGotWrongAreDroppedAndPlaybackGoesOn) {
  run_adev([&] {
    load_config();
    const codec_cfg_sbc_t cfg = joint_stereo();
    audio_codec_set_sbc_config(&cfg);
    Phone phone;
    std::vector<uint8_t> good = phone.packet(2);
    std::vector<uint8_t> cut(good.begin(), good.end() - 7);  // the second frame cut short
    cut[0] = 2;
    std::vector<uint8_t> garbage(90, 0x5A);
    garbage[0] = 3;
    std::vector<uint8_t> too_many(20, 0);
    too_many[0] = 17;
    phone.bad = {{0x00, 0x9C, 0x11}, cut, garbage, too_many, {0x02}};
    start(phone);
    bt_pkt_recv_callback(nullptr, 0);
    wait_ms(900);
    stop();
    EXPECT_TRUE(logged("A2dpSrc: sbc buffer frame size is zero\r\n"));
    EXPECT_TRUE(logged("A2dpSrc: sbc buffer packet is invalid, received 2, extracted result 1\r\n"));
    EXPECT_TRUE(logged("A2dpSrc: sbc buffer pointer is NULL\r\n"));
    // The stream plays on: its last stretch is the tone.
    const std::vector<double> left = device_test::channel_of(i2s.played().samples, 2, 0);
    const std::vector<double> tail(left.end() - 250 * 48, left.end() - 50 * 48);
    EXPECT_GE(device_test::tone_snr_db(tail, 48000.0, kLeftHz), 35.0);
  });
}

TEST_F(A2dpSinkTest, StartAndStopRequestsKeepOneDeviceAtMost) {
  run_adev([&] {
    load_config();
    // Stop without a device: only the print.
    EXPECT_EQ(audio_a2dp_sink_stop(), 0);
    zv_test::deliver();
    EXPECT_TRUE(logged("audio a2dp sink device not initialised\r\n"));
    EXPECT_TRUE(made().empty());

    EXPECT_EQ(audio_a2dp_sink_play(), 0);
    zv_test::deliver();
    MsgElement* const running = made().at("A2dpSrc");
    EXPECT_EQ(audio_a2dp_sink_play(), 0);
    zv_test::deliver();
    EXPECT_EQ(count_logged("audio a2dp sink device already initialised\r\n"), 1u);
    EXPECT_EQ(count_logged("a2dp sink pipeline create\r\n"), 1u);
    EXPECT_EQ(made().at("A2dpSrc"), running);
    EXPECT_TRUE(i2s.tx_active());

    // A stop and a start pending in one pass: the stop runs first, so a
    // new device follows the old one.
    vTaskSuspendAll();
    EXPECT_EQ(audio_a2dp_sink_play(), 0);
    EXPECT_EQ(audio_a2dp_sink_stop(), 0);
    (void)xTaskResumeAll();
    zv_test::deliver();
    EXPECT_EQ(count_logged("a2dp sink pipeline destroy\r\n"), 1u);
    EXPECT_EQ(count_logged("a2dp sink pipeline create\r\n"), 2u);
    EXPECT_TRUE(i2s.tx_active());

    stop();
    EXPECT_FALSE(i2s.tx_active());
    EXPECT_EQ(audio_a2dp_sink_stop(), 0);
    zv_test::deliver();
    EXPECT_EQ(count_logged("audio a2dp sink device not initialised\r\n"), 2u);
  });
}

TEST_F(A2dpSinkTest, AGraphThatCannotBeBuiltLeavesNoDeviceAndTheNextStartBuildsAnew) {
  run_adev([&] {
    load_config();
    for (const char* type : {"a2dpsrc", "sniffer", "adevsink"}) {
      SCOPED_TRACE(type);
      board.itm().clear();
      device_test::refused() = {type};
      const auto attempt = [] {
        EXPECT_EQ(audio_a2dp_sink_play(), 0);
        zv_test::deliver();
      };
      attempt();
      EXPECT_TRUE(logged("create_a2dp_sink_graph fail\r\n"));
      EXPECT_TRUE(logged("a2dp sink pipeline create fail\r\n"));
      EXPECT_TRUE(logged("audio a2dp sink init fail 2\r\n"));
      // A packet now reaches no element.
      uint8_t p[] = {1, 0x9C, 0, 0, 0};
      bt_pkt_recv_callback(p, sizeof(p));
      expect_no_leak(attempt);
      EXPECT_EQ(audio_a2dp_sink_stop(), 0);
      zv_test::deliver();
      EXPECT_TRUE(logged("audio a2dp sink device not initialised\r\n"));
    }
    device_test::refused().clear();
    board.itm().clear();
    EXPECT_EQ(audio_a2dp_sink_play(), 0);
    zv_test::deliver();
    EXPECT_TRUE(logged("a2dp sink play\r\n"));
    EXPECT_TRUE(i2s.tx_active());
    stop();
  });
}

TEST_F(A2dpSinkTest, StartStopCyclesWithAStreamLeaveNothingBehind) {
  run_adev([&] {
    load_config();
    const codec_cfg_sbc_t cfg = joint_stereo();
    audio_codec_set_sbc_config(&cfg);
    expect_no_leak([&] {
      Phone phone;
      start(phone);
      wait_ms(200);
      stop();
    });
    // Packets after the stop are ignored.
    Phone phone;
    phone.send(phone.packet(2));
    EXPECT_EQ(pin_sets()[DBGIO_AUST_BT_PKT_RECV] > 0, true);
    EXPECT_FALSE(i2s.tx_active());

    // The device itself: playing after play, stopped after stop.
    A2dpSinkDevice d;
    EXPECT_EQ(d.play(), DEVICE_OK);  // no graph: nothing plays
    EXPECT_EQ(d.get_state(), 0);
    ASSERT_EQ(d.init(), DEVICE_OK);
    EXPECT_EQ(d.pause(), DEVICE_OK);
    EXPECT_EQ(d.play(), DEVICE_OK);
    EXPECT_EQ(d.get_state(), 1);
    EXPECT_EQ(d.stop(), DEVICE_OK);
    EXPECT_EQ(d.get_state(), 0);
    EXPECT_EQ(d.deinit(), DEVICE_OK);
  });
}

// Benchmark (label bench): steady A2DP streaming for four seconds of
// virtual time after half a second of warm-up; then the scheduler heap's
// low-water mark.
class A2dpSinkBench : public A2dpSinkTest {};

TEST_F(A2dpSinkBench, Streaming) {
  run_adev([&] {
    load_config();
    const codec_cfg_sbc_t cfg = joint_stereo();
    audio_codec_set_sbc_config(&cfg);
    Phone phone;
    {
      Phone maker;
      const uint32_t ms = 600 + zv_test::bench_ms();
      for (uint32_t i = 0; i < ms * 441u / 1280u; i++) {
        phone.ready.push_back(maker.next_frame());
      }
    }
    start(phone);
    wait_ms(500);
    zv_test::SpeedMeter meter;
    meter.start();
    wait_ms(zv_test::bench_ms());
    meter.stop();
    stop();
    meter.report("A2DP (dualmode_media_fw)");
    zv_test::SpeedMeter::frame_period("A2DP SBC (dualmode_media_fw)", 10000);
    zv_test::bench_line("heap", "dualmode_media_fw: A2DP", "minimum ever free",
                        std::to_string(xPortGetMinimumEverFreeHeapSize()));
    zv_test::bench_line("heap", "dualmode_media_fw: A2DP", "heap size", std::to_string(configTOTAL_HEAP_SIZE));
    EXPECT_GT(phone.packets, static_cast<int>(zv_test::bench_ms() / 10u));
  });
}

}  // namespace

// What I2S 0 plays of a stream, block by block against a2dp_reference of
// the frames the phone sent: after the pre-buffering every block is the
// next one of the reference, sample for sample, with nothing lost to a
// packet that holds frames of different lengths; while the phone sends
// nothing the speaker is silent, and the stream goes on when it sends
// again.
namespace {

struct A2dpCase {
  const char* name;
  uint8_t channel_mode;  // as stored: 1 mono, 2 dual channel, 4 joint stereo
  sbc_mode mode;
  uint8_t volume;
  float gain_db;
  bool bitpool_changes;  // every 7 frames, inside packets
  bool gap;              // 250 ms without packets mid-stream
};

class A2dpExactTest : public A2dpSinkTest, public ::testing::WithParamInterface<A2dpCase> {};

TEST_P(A2dpExactTest, I2sPlaysTheReferenceOfTheFramesSent) {
  const A2dpCase c = GetParam();
  run_adev([&] {
    load_config();
    codec_cfg_sbc_t cfg = joint_stereo();
    cfg.channel_mode = c.channel_mode;
    cfg.num_channels = c.mode == SBC_MODE_MONO ? 1 : 2;
    audio_codec_set_sbc_config(&cfg);
    audio_set_volume(c.volume);
    Phone phone(c.mode);
    if (c.bitpool_changes) {
      phone.bitpool_of = [](size_t i) { return (i / 7) % 2 ? 35 : 53; };
    }
    start(phone);
    wait_ms(400);
    if (c.gap) {
      phone.paused = true;
      wait_ms(250);
      phone.paused = false;
      wait_ms(300);
    }
    // The end of the stream: what was queued plays out, then silence.
    phone.paused = true;
    wait_ms(250);
    stop();
    EXPECT_FALSE(logged("sbc buffer packet is invalid"));

    const played_blocks::Walk w = played_blocks::walk(i2s.played(), a2dp_reference(phone.sent_frames, c.gain_db), 480);
    SCOPED_TRACE(::testing::Message() << w);
    EXPECT_EQ(w.differing, 0u);
    EXPECT_EQ(w.extra, 0u);
    // 40 frames of pre-buffering: about 116 ms.
    EXPECT_NEAR(static_cast<double>(w.leading_silent), 13.0, 2.0);
    EXPECT_GE(w.matched, c.gap ? 60u : 35u);
    if (c.gap) {
      // The queue's 116 ms play on into the gap. After it the queue takes
      // up again without pre-buffering: a block can find too little
      // (silence, not a repeat) while it refills.
      ASSERT_GE(w.gaps.size(), 1u);
      EXPECT_NEAR(static_cast<double>(w.gaps[0]), 13.0, 2.0);
      EXPECT_LE(std::accumulate(w.gaps.begin() + 1, w.gaps.end(), size_t{0}), 2u);
    } else {
      EXPECT_TRUE(w.gaps.empty());
    }
    EXPECT_GE(w.trailing_silent, 10u);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Streams, A2dpExactTest,
    ::testing::Values(A2dpCase{"joint_stereo_at_minus_7_dB", 4, SBC_MODE_JOINT_STEREO, 13, -7.0f, false, false},
                      A2dpCase{"mono", 1, SBC_MODE_MONO, AUDIO_VOLUME_MAX, 0.0f, false, false},
                      A2dpCase{"dual_channel", 2, SBC_MODE_DUAL_CHANNEL, AUDIO_VOLUME_MAX, 0.0f, false, false},
                      A2dpCase{"bitpool_changes", 4, SBC_MODE_JOINT_STEREO, AUDIO_VOLUME_MAX, 0.0f, true, false},
                      A2dpCase{"gap_of_250_ms", 4, SBC_MODE_JOINT_STEREO, AUDIO_VOLUME_MAX, 0.0f, false, true}),
    [](const ::testing::TestParamInfo<A2dpCase>& i) { return std::string(i.param.name); });

// A full-scale square wave overshoots the 16-bit range once resampled: the
// slots hold it at the limits, no sample turns to the other sign.
TEST_F(A2dpSinkTest, AFullScaleSquareWaveClipsAtTheLimits) {
  run_adev([&] {
    load_config();
    const codec_cfg_sbc_t cfg = joint_stereo();
    audio_codec_set_sbc_config(&cfg);
    audio_set_volume(AUDIO_VOLUME_MAX);
    Phone phone(SBC_MODE_JOINT_STEREO, [](uint64_t n, int channel) -> int16_t {
      const uint64_t period = channel == 0 ? 100 : 64;
      return n % period < period / 2 ? 32767 : -32767;
    });
    start(phone);
    wait_ms(500);
    stop();
    const std::vector<int32_t> ref = a2dp_reference(phone.sent_frames, 0.0f);
    const played_blocks::Walk w = played_blocks::walk(i2s.played(), ref, 480);
    SCOPED_TRACE(::testing::Message() << w);
    EXPECT_EQ(w.differing, 0u);
    EXPECT_GE(w.matched, 30u);
    const size_t flips = played_blocks::sign_flips(i2s.played(), ref, w.leading_silent * 480);
    EXPECT_EQ(flips, 0u);
    const auto [lo, hi] = std::minmax_element(i2s.played().samples.begin(), i2s.played().samples.end());
    EXPECT_EQ(*hi, 32767);
    EXPECT_EQ(*lo, -32768);
    // The reference does overshoot: without the limits it would wrap.
    size_t at_limits = 0;
    for (int32_t v : ref) {
      at_limits += (v == 32767 || v == -32768) ? 1 : 0;
    }
    EXPECT_GT(at_limits, 100u);
  });
}

}  // namespace
