// The hands-free device and its control on the sim board, in each image
// that holds them: the mSBC and CVSD graphs as the voice link shapes them,
// a call's voice both ways (the gateway's SCO packets of a tone played on
// both I2S 0 channels; a tone at the PDM microphones leaving as encoded
// frames, decoded here), start and stop requests (twice, without a device,
// a codec without a graph, a graph that cannot be built), the record the
// stop clears, and start/stop cycles that leave nothing behind.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "acore_event.h"
#include "audio_hfp_hf.h"
#include "audio_volume.h"
#include "aust_hfp_sink_element.h"
#include "cvsd.h"
#include "FreeRTOS.h"
#include "device_line.h"
#include "scenario_bench.h"
#include "hfp_hf_device.h"
#include "played_blocks.h"
#include "sbc_adapter.h"
#include "speex/speex_resampler.h"

// The hands-free applet's uplink intake, which the image links: the lengths
// of the frames it was handed.
std::vector<uint16_t> g_pulled;
extern "C" void app_hfp_pull_from_codec(uint8_t* p_buffer, uint16_t length) {
  (void)p_buffer;
  g_pulled.push_back(length);
}

namespace {

using device_test::DeviceTest;
using device_test::made;
using device_test::pin_sets;
using device_test::prop;

constexpr double kAmplitude = 8000.0;

// What one codec's call is: the codec's rate and frame, the tones.
struct Link {
  uint8_t codec_id;
  uint16_t packet_size;
  double codec_rate;     // of the coded samples
  uint32_t codec_samples;  // per packet
  double pipeline_rate;
  double downlink_hz;
  double uplink_hz;
  double min_snr_db;
};
const Link kMsbc{HFP_CODEC_ID_MSBC, 60, 16000.0, 120, 16000.0, 1000.0, 700.0, 25.0};
const Link kCvsd{HFP_CODEC_ID_CVSD, 60, 64000.0, 480, 32000.0, 300.0, 400.0, 10.0};

// The audio gateway: one voice packet of a tone per clock of the call, and
// the decoder of the frames that come back.
class Gateway {
 public:
  explicit Gateway(const Link& link) : link_(link) {
    EXPECT_EQ(sbc_reset(&enc_), 0);
    EXPECT_EQ(sbc_reset(&dec_), 0);
    EXPECT_EQ(cvsd_encoder_init(&cvsd_enc_), 0);
    EXPECT_EQ(cvsd_decoder_init(&cvsd_dec_), 0);
  }
  ~Gateway() {
    sbc_release(&enc_);
    sbc_release(&dec_);
  }
  std::vector<uint8_t> packet() {
    if (ready_at_ < ready.size()) {
      return ready[ready_at_++];
    }
    std::vector<int16_t> pcm(link_.codec_samples);
    for (int16_t& s : pcm) {
      s = static_cast<int16_t>(
          std::lround(kAmplitude * std::sin(2 * M_PI * link_.downlink_hz * static_cast<double>(sample_++) / link_.codec_rate)));
    }
    std::vector<uint8_t> out;
    if (link_.codec_id == HFP_CODEC_ID_MSBC) {
      const sbc_frame f{true, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 15, 8, 26};
      out.resize(sbc_get_frame_size(&f));
      EXPECT_EQ(out.size(), 57u);
      EXPECT_EQ(sbc_encode(&enc_, pcm.data(), 1, nullptr, 1, &f, out.data(), static_cast<unsigned>(out.size())), 0);
    } else {
      out.resize(link_.packet_size);
      cvsd_encode(&cvsd_enc_, pcm.data(), out.data(), static_cast<uint32_t>(pcm.size()));
    }
    return out;
  }
  void on_clock() {
    if (paused) {
      return;
    }
    std::vector<uint8_t> p = packet();
    bt_sco_pkt_recv_callback(p.data(), static_cast<uint16_t>(p.size()), 0);
    sent_packets.push_back(p);
    sent++;
  }
  // One uplink frame, decoded onto heard.
  void receive(const char* data, int len) {
    frames++;
    if (link_.codec_id == HFP_CODEC_ID_MSBC) {
      sbc_frame f;
      ASSERT_EQ(len, 57);
      ASSERT_EQ(sbc_probe(data, &f), 0);
      std::vector<int16_t> pcm(120);
      ASSERT_EQ(sbc_decode(&dec_, data, static_cast<unsigned>(len), &f, pcm.data(), 1, nullptr, 1), 0);
      heard.insert(heard.end(), pcm.begin(), pcm.end());
    } else {
      ASSERT_EQ(len, static_cast<int>(link_.packet_size));
      std::vector<int16_t> pcm(static_cast<size_t>(len) * 8u);
      cvsd_decode(&cvsd_dec_, pcm.data(), reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(pcm.size()));
      heard.insert(heard.end(), pcm.begin(), pcm.end());
    }
  }
  int sent = 0;
  bool paused = false;  // no packet at the clock
  std::vector<std::vector<uint8_t>> sent_packets;
  int frames = 0;
  std::vector<double> heard;
  // Packets made beforehand, sent first (a benchmark keeps the encoding out
  // of what it measures).
  std::vector<std::vector<uint8_t>> ready;

 private:
  size_t ready_at_ = 0;
  Link link_;
  sbc_t enc_;
  sbc_t dec_;
  T_CVSD_MAIN_STRUCT cvsd_enc_;
  T_CVSD_MAIN_STRUCT cvsd_dec_;
  uint64_t sample_ = 0;
};

Gateway* g_gateway = nullptr;
void uplink_to_gateway(char* data, int len) { g_gateway->receive(data, len); }

class HfpTest : public DeviceTest {
 protected:
  static void configure(const Link& link) {
    g_audio_config.codec_id = link.codec_id;
    g_audio_config.packet_size = link.packet_size;
    g_audio_config.ongoing = true;
  }
  void start() {
    EXPECT_EQ(audio_hfp_play(), 0);
    zv_test::deliver();
  }
  void stop() {
    EXPECT_EQ(audio_hfp_stop(), 0);
    zv_test::deliver();
    device_test::on_need_data() = nullptr;
  }
  void microphones(double rate, double hz) {
    pdm.set_source(std::make_shared<sim::GeneratorSource>([rate, hz](uint64_t frame, uint32_t) {
      return static_cast<int32_t>(std::lround(kAmplitude * std::sin(2 * M_PI * hz * static_cast<double>(frame) / rate)));
    }));
  }
  // A call on link: the gateway in step with the PDM clock, the uplink
  // frames to it; ms of talk.
  void call(const Link& link, Gateway& gw, uint32_t ms) {
    configure(link);
    microphones(link.pipeline_rate, link.uplink_hz);
    device_test::on_need_data() = [&gw] { gw.on_clock(); };
    start();
    ASSERT_EQ(made().count("HfpSink"), 1u);
    g_gateway = &gw;
    static_cast<HfpSinkElement*>(made().at("HfpSink"))->register_hfp_sink_cb(uplink_to_gateway);
    wait_ms(ms);
    stop();
    g_gateway = nullptr;
  }
  void expect_voice_both_ways(const Link& link) {
    run_adev([&] {
      load_config();
      Gateway gw(link);
      call(link, gw, 600);
      EXPECT_FALSE(i2s.tx_active());
      EXPECT_FALSE(pdm.dma_active());
      EXPECT_EQ(pin_sets()[DBGIO_AUST_BT_PKT_RECV], gw.sent);
      // Downlink: the gateway's tone on both speaker channels.
      const auto ch = played(link.pipeline_rate, 100, 300);
      for (const auto& x : ch) {
        EXPECT_GE(device_test::tone_snr_db(x, link.pipeline_rate, link.downlink_hz), link.min_snr_db);
      }
      // Uplink: one frame per clock, the microphones' tone in them.
      EXPECT_GE(gw.frames, 70);
      const size_t per_ms = static_cast<size_t>(link.codec_rate / 1000.0);
      ASSERT_GE(gw.heard.size(), 400 * per_ms);
      const std::vector<double> tail(gw.heard.end() - static_cast<long>(300 * per_ms), gw.heard.end());
      EXPECT_GE(device_test::tone_snr_db(tail, link.codec_rate, link.uplink_hz), link.min_snr_db);
    });
  }
};

TEST_F(HfpTest, TheGraphFollowsTheVoiceLink) {
  struct Case {
    uint8_t codec_id;
    uint16_t packet_size;
    const char* rate;
    const char* samples;
    const char* decoder;
    const char* encoder;
  };
  const Case cases[] = {
      {HFP_CODEC_ID_CVSD, 60, "32000", "240", "CvsdDecoder", "CvsdEncoder"},
      {HFP_CODEC_ID_CVSD, 30, "32000", "120", "CvsdDecoder", "CvsdEncoder"},
      {HFP_CODEC_ID_MSBC, 60, "16000", "120", "mSbcDecoder", "mSbcEncoder"},
      {HFP_CODEC_ID_MSBC, 0, "16000", "120", "mSbcDecoder", "mSbcEncoder"},
  };
  run_adev([&] {
    load_config();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.decoder) + " " + std::to_string(c.packet_size));
      made().clear();
      HfpDevice d;
      ASSERT_EQ(d.init(c.codec_id, c.packet_size), DEVICE_OK);
      EXPECT_EQ(device_test::pipeline_prop("HfpSrc", "sample-rate"), c.rate);
      EXPECT_EQ(device_test::pipeline_prop("HfpSrc", "sample-number"), c.samples);
      EXPECT_EQ(device_test::pipeline_prop("HfpSrc", "channels"), "1");
      EXPECT_EQ(made().count(c.decoder), 1u);
      EXPECT_EQ(made().count(c.encoder), 1u);
      const bool cvsd = c.codec_id == HFP_CODEC_ID_CVSD;
      EXPECT_EQ(made().size(), cvsd ? 12u : 10u);
      if (cvsd) {
        EXPECT_EQ(prop("ResampleDl", "sr-in"), "64000");
        EXPECT_EQ(prop("ResampleUl", "sr-out"), "64000");
      } else {
        EXPECT_EQ(prop("mSbcDecoder", "msbc"), "1");
        EXPECT_EQ(prop("mSbcEncoder", "bitpool"), "26");
      }
      EXPECT_EQ(prop("AdevSrcPdm", "endpoint"), "pdm-0");
      EXPECT_EQ(prop("AdevSinkI2s0", "data-channels"), "2");
      EXPECT_EQ(prop("ConvertUl", "out-channels"), "1");
      EXPECT_EQ(prop("HfpSrc", "max-node"), "8");
      EXPECT_EQ(d.deinit(), DEVICE_OK);
    }
    // The slot-2 init is the CVSD graph with packet size 0.
    HfpDevice d;
    ASSERT_EQ(d.init(), DEVICE_OK);
    EXPECT_EQ(device_test::pipeline_prop("CvsdDecoder", "sample-number"), "0");
    EXPECT_EQ(d.init(HFP_CODEC_ID_MSBC, 60), DEVICE_OK);  // a graph exists: nothing
    EXPECT_EQ(count_logged("hfp hf pipeline create\r\n"), 5u);
    EXPECT_EQ(d.deinit(), DEVICE_OK);
  });
}

TEST_F(HfpTest, AnMsbcCallCarriesVoiceBothWays) { expect_voice_both_ways(kMsbc); }

TEST_F(HfpTest, ACvsdCallCarriesVoiceBothWays) { expect_voice_both_ways(kCvsd); }

// The radio task's SCO intake against the audio task's teardown: a stop
// that becomes due while a packet is being handed to the source (the
// audio task, of higher priority, woken right inside the intake) waits
// until the packet is in; it never deletes the source under the intake.
TEST_F(HfpTest, AStopDueDuringAPacketsIntakeWaitsForIt) {
  run_adev([&] {
    load_config();
    configure(kMsbc);
    start();
    wait_ms(50);
    bool stopped_inside = false;
    device_test::on_source_intake() = [&] {
      device_test::on_source_intake() = nullptr;
      EXPECT_EQ(audio_hfp_stop(), 0);
      stopped_inside = !logged("hfp hf pipeline destroy\r\n");
    };
    uint8_t p[57] = {0xAD};
    bt_sco_pkt_recv_callback(p, sizeof(p), 0);
    EXPECT_TRUE(stopped_inside) << "the stop ran inside the intake";
    zv_test::deliver();
    EXPECT_TRUE(logged("hfp hf pipeline destroy\r\n"));
    EXPECT_FALSE(pdm.dma_active());
  });
}

TEST_F(HfpTest, StartAndStopRequestsKeepOneDeviceAndTheStopClearsTheRecord) {
  run_adev([&] {
    load_config();
    EXPECT_EQ(audio_hfp_stop(), 0);
    zv_test::deliver();
    EXPECT_TRUE(logged("audio hfp device already stop\r\n"));

    configure(kMsbc);
    start();
    MsgElement* const running = made().at("HfpSrc");
    start();
    EXPECT_EQ(count_logged("audio hfp device already start\r\n"), 1u);
    EXPECT_EQ(made().at("HfpSrc"), running);
    EXPECT_TRUE(pdm.dma_active());
    // With the device's own uplink: each encoded frame leaves through it,
    // and reaches the hands-free applet's intake only while the call's
    // uplink is on, whole (57 bytes of mSBC).
    const int sent = pin_sets()[DBGIO_AUST_BT_PKT_SEND];
    g_pulled.clear();
    g_audio_config.ongoing = false;
    wait_ms(100);
    EXPECT_GE(pin_sets()[DBGIO_AUST_BT_PKT_SEND] - sent, 10);
    EXPECT_TRUE(g_pulled.empty());
    g_audio_config.ongoing = true;
    wait_ms(100);
    EXPECT_GE(g_pulled.size(), 10u);
    for (uint16_t len : g_pulled) {
      EXPECT_EQ(len, 57u);
    }

    stop();
    EXPECT_TRUE(logged("hfp hf pipeline destroy\r\n"));
    EXPECT_EQ(g_audio_config.codec_id, 0u);
    EXPECT_EQ(g_audio_config.packet_size, 0u);
    EXPECT_FALSE(g_audio_config.ongoing);
    EXPECT_FALSE(pdm.dma_active());
    EXPECT_FALSE(i2s.tx_active());
    // Packets after the stop reach nothing.
    uint8_t p[57] = {0xAD};
    bt_sco_pkt_recv_callback(p, sizeof(p), 0);

    // The stop cleared the codec: a start without a new record has no graph.
    board.itm().clear();
    start();
    EXPECT_TRUE(logged("hfp hf unsupported codec id 0\r\n"));
    EXPECT_TRUE(logged("hfp hf pipeline create fail\r\n"));
    EXPECT_TRUE(logged("audio hfp prepare fail 2\r\n"));
    EXPECT_EQ(audio_hfp_stop(), 0);
    zv_test::deliver();
    EXPECT_TRUE(logged("audio hfp device already stop\r\n"));
  });
}

TEST_F(HfpTest, AStartWithoutAGraphLeavesNothing) {
  struct Case {
    const char* name;
    uint8_t codec_id;
    const char* refused;
    const char* line;
  };
  const Case cases[] = {
      {"LC3 link", 6, nullptr, "hfp hf unsupported codec id 6\r\n"},
      {"no sniffer, mSBC", HFP_CODEC_ID_MSBC, "sniffer", "create_hfp_hf_msbc_pipeline fail\r\n"},
      {"no encoder, mSBC", HFP_CODEC_ID_MSBC, "sbcenc", "create_hfp_hf_msbc_pipeline fail\r\n"},
      {"no resampler, CVSD", HFP_CODEC_ID_CVSD, "resample", "create_hfp_hf_cvsd_pipeline fail\r\n"},
      {"no sink, CVSD", HFP_CODEC_ID_CVSD, "hfpsink", "create_hfp_hf_cvsd_pipeline fail\r\n"},
  };
  run_adev([&] {
    load_config();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      board.itm().clear();
      device_test::refused().clear();
      if (c.refused != nullptr) {
        device_test::refused().insert(c.refused);
      }
      const auto attempt = [&c] {
        g_audio_config.codec_id = c.codec_id;
        g_audio_config.packet_size = 60;
        EXPECT_EQ(audio_hfp_play(), 0);
        zv_test::deliver();
      };
      attempt();
      EXPECT_TRUE(logged(c.line));
      EXPECT_TRUE(logged("hfp hf pipeline create fail\r\n"));
      EXPECT_TRUE(logged("audio hfp prepare fail 2\r\n"));
      uint8_t p[60] = {1};
      bt_sco_pkt_recv_callback(p, sizeof(p), 0);
      expect_no_leak(attempt);
      EXPECT_FALSE(pdm.dma_active());
    }
    // The next start builds anew.
    device_test::refused().clear();
    board.itm().clear();
    configure(kCvsd);
    start();
    EXPECT_TRUE(logged("hfp hf pipeline start\r\n"));
    EXPECT_TRUE(pdm.dma_active());
    stop();
  });
}

TEST_F(HfpTest, CallsOneAfterAnotherLeaveNothingBehind) {
  run_adev([&] {
    load_config();
    for (const Link* link : {&kMsbc, &kCvsd}) {
      SCOPED_TRACE(link->codec_id);
      expect_no_leak([&] {
        Gateway gw(*link);
        call(*link, gw, 150);
        EXPECT_GT(gw.frames, 10);
      });
    }
    // A call on the other codec after one on the first: nothing of the
    // first graph is played or sent.
    EXPECT_FALSE(i2s.tx_active());
    EXPECT_FALSE(pdm.dma_active());
  });
}

// Benchmark (label bench): a steady call for four seconds of virtual time
// after 300 ms of warm-up; then the scheduler heap's low-water mark.
class HfpBench : public HfpTest {
 protected:
  void bench(const Link& link, const char* name) {
    run_adev([&] {
      load_config();
      Gateway gw(link);
      {
        Gateway maker(link);
        const uint32_t ms = 400 + zv_test::bench_ms();
        for (uint32_t i = 0; i < ms * 2u / 15u; i++) {
          gw.ready.push_back(maker.packet());
        }
      }
      configure(link);
      // The microphones' tone from a table, the uplink frames only counted:
      // the benchmark measures the device, not the test's signal work.
      static std::vector<int32_t> table;
      table.resize(static_cast<size_t>(link.pipeline_rate) * 10u);
      for (size_t i = 0; i < table.size(); i++) {
        table[i] = static_cast<int32_t>(
            std::lround(kAmplitude * std::sin(2 * M_PI * link.uplink_hz * static_cast<double>(i) / link.pipeline_rate)));
      }
      pdm.set_source(std::make_shared<sim::GeneratorSource>(
          [](uint64_t frame, uint32_t) { return table[static_cast<size_t>(frame % table.size())]; }));
      static int uplink_frames;
      uplink_frames = 0;
      device_test::on_need_data() = [&gw] { gw.on_clock(); };
      start();
      ASSERT_EQ(made().count("HfpSink"), 1u);
      static_cast<HfpSinkElement*>(made().at("HfpSink"))->register_hfp_sink_cb([](char*, int) { uplink_frames++; });
      wait_ms(300);
      zv_test::SpeedMeter meter;
      meter.start();
      wait_ms(zv_test::bench_ms());
      meter.stop();
      stop();
      const std::string row = std::string("HFP ") + name + " (" + ZV_IMAGE_NAME + ")";
      meter.report(row);
      zv_test::SpeedMeter::frame_period(std::string("HFP ") + name + " (" + ZV_IMAGE_NAME + ")", 7500);
      const std::string heap_row = std::string(ZV_IMAGE_NAME) + ": HFP " + name;
      zv_test::bench_line("heap", heap_row, "minimum ever free", std::to_string(xPortGetMinimumEverFreeHeapSize()));
      zv_test::bench_line("heap", heap_row, "heap size", std::to_string(configTOTAL_HEAP_SIZE));
      EXPECT_GT(uplink_frames, static_cast<int>(zv_test::bench_ms() / 8u));
    });
  }
};

TEST_F(HfpBench, Msbc) { bench(kMsbc, "mSBC"); }

TEST_F(HfpBench, Cvsd) { bench(kCvsd, "CVSD"); }

// What the downlink makes of the gateway's packets, apart from the graph:
// the mSBC decode of the SBC library, or the CVSD decode resampled to 32 kHz
// by the same resampler at the same settings (a packet whose first and last
// bytes are zero counts as missing: the last frame again), times the gain,
// into 16-bit slots on both channels.
std::vector<int32_t> downlink_reference(const Link& link, const std::vector<std::vector<uint8_t>>& packets,
                                        float gain_db) {
  const float gain = powf(10.0f, gain_db * 0.05f);
  std::vector<float> pcm;
  if (link.codec_id == HFP_CODEC_ID_MSBC) {
    sbc_t dec;
    EXPECT_EQ(sbc_reset(&dec), 0);
    for (const std::vector<uint8_t>& p : packets) {
      sbc_frame f;
      EXPECT_EQ(sbc_probe(p.data(), &f), 0);
      std::vector<int16_t> out(120);
      EXPECT_EQ(sbc_decode(&dec, p.data(), static_cast<unsigned>(p.size()), &f, out.data(), 1, nullptr, 1), 0);
      pcm.insert(pcm.end(), out.begin(), out.end());
    }
    sbc_release(&dec);
  } else {
    T_CVSD_MAIN_STRUCT dec;
    EXPECT_EQ(cvsd_decoder_init(&dec), 0);
    int err = 0;
    SpeexResamplerState* rs = speex_resampler_init(1, 64000, 32000, 3, &err);
    std::vector<float> wide;
    for (const std::vector<uint8_t>& p : packets) {
      if (!(p.front() == 0 && p.back() == 0) || wide.empty()) {
        std::vector<int16_t> out(p.size() * 8u);
        cvsd_decode(&dec, out.data(), p.data(), static_cast<uint32_t>(out.size()));
        wide.assign(out.begin(), out.end());
      }
      std::vector<float> half(wide.size() / 2, 0.0f);
      spx_uint32_t in_len = static_cast<spx_uint32_t>(wide.size());
      spx_uint32_t out_len = static_cast<spx_uint32_t>(half.size());
      (void)speex_resampler_process_float(rs, 0, wide.data(), &in_len, half.data(), &out_len);
      pcm.insert(pcm.end(), half.begin(), half.end());
    }
    speex_resampler_destroy(rs);
  }
  std::vector<int32_t> out;
  for (float v : pcm) {
    const int32_t s = played_blocks::to_slot16(v * gain);
    out.push_back(s);
    out.push_back(s);
  }
  return out;
}

// What I2S 0 plays of a call, block by block against the reference of the
// packets the gateway sent: from the first block on with sound, every block
// is the next of the reference, sample for sample; once the gateway sends
// nothing more the speakers are silent.
class HfpExactTest : public HfpTest, public ::testing::WithParamInterface<const Link*> {};

TEST_P(HfpExactTest, I2sPlaysTheDownlinkReferenceFromTheFirstPacketOn) {
  const Link& link = *GetParam();
  const bool msbc = link.codec_id == HFP_CODEC_ID_MSBC;
  run_adev([&] {
    load_config();
    audio_set_volume(msbc ? 14 : AUDIO_VOLUME_MAX);  // -4 dB or 0 dB
    Gateway gw(link);
    configure(link);
    microphones(link.pipeline_rate, link.uplink_hz);
    device_test::on_need_data() = [&gw] { gw.on_clock(); };
    start();
    wait_ms(400);
    gw.paused = true;
    wait_ms(100);
    stop();

    const size_t block = msbc ? 120 : 240;
    const played_blocks::Walk w =
        played_blocks::walk(i2s.played(), downlink_reference(link, gw.sent_packets, msbc ? -4.0f : 0.0f), block);
    SCOPED_TRACE(::testing::Message() << w);
    EXPECT_EQ(w.differing, 0u);
    EXPECT_EQ(w.extra, 0u);
    EXPECT_TRUE(w.gaps.empty());
    EXPECT_LE(w.leading_silent, 2u);
    EXPECT_GE(w.matched, 45u);
    EXPECT_GE(w.trailing_silent, 10u);
  });
}

INSTANTIATE_TEST_SUITE_P(Codecs, HfpExactTest, ::testing::Values(&kMsbc, &kCvsd),
                         [](const ::testing::TestParamInfo<const Link*>& i) {
                           return std::string(i.param->codec_id == HFP_CODEC_ID_MSBC ? "msbc" : "cvsd");
                         });

}  // namespace
