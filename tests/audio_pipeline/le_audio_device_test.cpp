// The LE Audio device on the sim board: LC3 SDUs of a tone in, decoded and
// played on I2S 0 within an SNR bound, clocked by timer 0 from the first
// accepted SDU on; the graph and endpoint each configuration gives (and the
// ones that cannot be built); the connection slots with their drop windows
// across stream starts and stops; bad SDUs from a peer; and start/stop
// cycles that leave nothing behind.
#include <string>
#include <vector>

#include "adev_pvt.h"
#include "both_ways.h"
#include "le_audio_device.h"
#include "lc3.h"
#include "le_audio_fixture.h"
#include "FreeRTOS.h"
#include "scenario_bench.h"
#include "played_blocks.h"
#include "zv_hal_timer.h"

namespace {

using le_test::LeAudioTest;
using le_test::Lc3Peer;
using le_test::Packets;
using le_test::le_config;

constexpr uint16_t H = LeAudioTest::kHandle;

// A device of cfg built and playing.
LeAudioDevice* playing(const audio_config_t& cfg) {
  auto* d = new LeAudioDevice();
  EXPECT_EQ(d->init(&cfg), DEVICE_OK);
  EXPECT_EQ(d->play(), DEVICE_OK);
  return d;
}

void remove(LeAudioDevice* d) {
  EXPECT_EQ(d->deinit(), DEVICE_OK);
  delete d;
}

struct Stream {
  const char* name;
  uint32_t rate;
  uint16_t frame_dms;
  uint32_t bit_rate;
  uint32_t compare;  // timer 0 counts per frame
};
// By name: the default print reads the padding bytes too.
void PrintTo(const Stream& st, std::ostream* os) { *os << st.name; }

class LeToneTest : public LeAudioTest, public ::testing::WithParamInterface<Stream> {};

TEST_P(LeToneTest, AToneSentAsLc3PlaysOnI2sClockedByTheFrameTimer) {
  const Stream st = GetParam();
  const uint32_t frame_us = st.frame_dms * 100u;
  run_le([&] {
    app_le_iso_conn_state_callback(H, true);
    LeAudioDevice* d = playing(le_config(st.frame_dms, 16, st.rate, MONO, st.bit_rate, APP_LE_AUDIO_DOWNLINK_BIT));
    EXPECT_EQ(timer_compare(), st.compare);
    EXPECT_FALSE(timer_running());
    Lc3Peer peer(st.rate, frame_us, st.bit_rate);

    // The drop window: the first 30 SDUs go straight back, the timer waits.
    stream(peer, H, frame_us, 30);
    EXPECT_EQ(Packets::returned(), 30u);
    EXPECT_FALSE(timer_running());
    EXPECT_EQ(timer_interrupts(), 0u);

    // From the 31st on the frames play, one per compare match.
    const int frames = 100;
    stream(peer, H, frame_us, frames);
    EXPECT_TRUE(timer_running());
    // The timer started a delay after the first of them.
    EXPECT_NEAR(static_cast<double>(timer_interrupts()), frames - 1.5, 1.0);
    wait_ms(3 * st.frame_dms / 10);
    remove(d);
    EXPECT_FALSE(timer_running());
    EXPECT_EQ(Packets::returned(), Packets::made());
    EXPECT_EQ(Packets::strays(), 0u);
    EXPECT_FALSE(logged("inQueue fail"));

    const size_t n = peer.frame_samples();
    EXPECT_GE(snr_db(st.rate, 4 * n, 60 * n), 30.0);
  });
}

// A stream prints, writes and plays the same whether or not the tickless
// idle's polling of the system timer skips ahead.
TEST_F(LeAudioTest, StreamingIsTheSameWithAndWithoutTheFastForward) {
  if (!zv_test::BothWays::recording()) {
    zv_test::BothWays::expect_same();
    return;
  }
  zv_test::BothWays record(board);
  run_le([&] {
    app_le_iso_conn_state_callback(H, true);
    LeAudioDevice* d = playing(le_config(100, 16, 48000, MONO, 96000, APP_LE_AUDIO_DOWNLINK_BIT));
    Lc3Peer peer(48000, 10000, 96000);
    stream(peer, H, 10000, 130);
    wait_ms(30);
    remove(d);
  });
  record.finish(sim::RunResult{sim::StopReason::Returned, "", board.now()}, &i2s.played());
}

INSTANTIATE_TEST_SUITE_P(Streams, LeToneTest,
                         ::testing::Values(Stream{"48k_10ms", 48000, 100, 96000, 245760},
                                           Stream{"16k_7_5ms", 16000, 75, 32000, 184320}),
                         [](const ::testing::TestParamInfo<Stream>& i) { return std::string(i.param.name); });

TEST_F(LeAudioTest, TheGraphAndTheEndpointFollowTheConfiguration) {
  struct Case {
    const char* name;
    audio_config_t cfg;
    const char* setup;  // the decoder's setup fields
    uint32_t rate, number, depth, compare;
  };
  const Case cases[] = {
      {"24 kHz stereo 7.5 ms 24 bits", le_config(75, 24, 24000, DUAL_CHANNEL, 0, 1),
       "sample_rate=24000, dec_sample_rate=24000, channels=2, frame_len=180, duration_us=7500", 24000, 180, 24,
       184320},
      {"nothing set but the downlink", le_config(0, 0, 0, MONO, 0, 1),
       "sample_rate=48000, dec_sample_rate=48000, channels=1, frame_len=480, duration_us=10000", 48000, 480, 16,
       245760},
      {"16 kHz mono 10 ms", le_config(100, 16, 16000, MONO, 32000, 1),
       "sample_rate=16000, dec_sample_rate=16000, channels=1, frame_len=160, duration_us=10000", 16000, 160, 16,
       245760},
  };
  run_le([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      board.itm().clear();
      LeAudioDevice d;
      ASSERT_EQ(d.init(&c.cfg), DEVICE_OK);
      EXPECT_EQ(timer_compare(), c.compare);
      EXPECT_EQ(timers.ctrl(0) >> ZV_HAL_TIMER_CTRL_CLK_Pos & 0xFFu, ZV_HAL_TIMER_CLOCK_PLL_POSTDIV);
      EXPECT_FALSE(timer_running());
      ASSERT_EQ(d.pause(), DEVICE_OK);
      EXPECT_NE(decoder_setup_line().find(c.setup), std::string::npos) << decoder_setup_line();
      const adev_conf_i2s_t& i2s0 = adev.conf.conf_i2s[0];
      EXPECT_EQ(i2s0.comm.enable, 1u);
      EXPECT_EQ(i2s0.comm.sample_rate, c.rate);
      EXPECT_EQ(i2s0.comm.sample_number, c.number);
      EXPECT_EQ(i2s0.comm.sample_bit_depth, c.depth);
      EXPECT_EQ(i2s0.data_channels, 2u);
      EXPECT_EQ(i2s0.frame_bit_width, 32u);
      EXPECT_EQ(i2s0.role, ADEV_I2S_MASTER);
      EXPECT_EQ(i2s0.mode, ADEV_I2S_MODE_I2S);
      EXPECT_EQ(i2s0.trx_delay_us, 1800u);
      EXPECT_EQ(i2s0.comm.isr_device_notify, nullptr);  // the downlink is clocked by timer 0 alone
      EXPECT_EQ(adev.conf.conf_clk.clksrc, ADEV_CLKSRC_PLL);
      EXPECT_EQ(adev.conf.conf_spk.amp, ADEV_AMP_ADAU1777);
      EXPECT_TRUE(logged("LE audio pipeline create\r\nLE audio pause\r\n"));
      EXPECT_EQ(d.deinit(), DEVICE_OK);
      EXPECT_TRUE(logged("LE audio pipeline destroy\r\n"));
      EXPECT_EQ(adev.conf.conf_i2s[0].comm.enable, 0u);
    }
  });
}

TEST_F(LeAudioTest, WithoutADirectionThePipelineIsEmptyAndWithTheUplinkItCannotBeBuilt) {
  struct Case {
    const char* name;
    bool null_config;
    uint32_t dir;
    int result;
  };
  const Case cases[] = {
      {"no direction", false, 0, DEVICE_OK},
      {"uplink", false, APP_LE_AUDIO_UPLINK_BIT, DEVICE_ERR_GRAPH},
      {"both", false, APP_LE_AUDIO_DIR_MASK, DEVICE_ERR_GRAPH},
      {"no configuration", true, 0, DEVICE_ERR_GRAPH},
  };
  run_le([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const audio_config_t cfg = le_config(100, 16, 48000, MONO, 0, c.dir);
      const auto attempt = [&] {
        LeAudioDevice d;
        EXPECT_EQ(d.init(c.null_config ? nullptr : &cfg), c.result);
        EXPECT_EQ(d.play(), DEVICE_OK);  // an empty pipeline plays; without one there is nothing to play
        EXPECT_EQ(d.deinit(), DEVICE_OK);
      };
      board.itm().clear();
      attempt();
      EXPECT_EQ(logged("LE audio pipeline create fail\r\n"), c.result != DEVICE_OK);
      EXPECT_EQ(logged("Factory: couldn't find AustElement adevsrc\r\n"), c.result != DEVICE_OK);
      EXPECT_EQ(adev.conf.conf_i2s[0].comm.enable, 0u);
      expect_no_heap_growth(attempt);
    }
  });
}

TEST_F(LeAudioTest, TheFirstAcceptedSduStartsTheTimerAfterItsDelay) {
  struct Case {
    uint16_t frame_dms;
    uint32_t rate;
    uint32_t delay_us;
  };
  const Case cases[] = {{100, 48000, 2800}, {75, 48000, 2625}};
  run_le([&] {
    app_le_iso_conn_state_callback(H, true);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.frame_dms);
      Lc3Peer peer(c.rate, c.frame_dms * 100u, 96000);
      const audio_config_t cfg = le_config(c.frame_dms, 16, c.rate, MONO, 96000, 1);
      LeAudioDevice d;
      ASSERT_EQ(d.init(&cfg), DEVICE_OK);
      const size_t base = Packets::returned();
      send_lost(H, 30);
      // Refused by the source (not playing): given back, the timer waits.
      sim::Time t0 = board.clock().now();
      send(H, peer.next_frame());
      EXPECT_LT(board.clock().now() - t0, 100 * sim::kUs);
      EXPECT_FALSE(timer_running());
      EXPECT_EQ(Packets::returned() - base, 31u);

      ASSERT_EQ(d.play(), DEVICE_OK);
      t0 = board.clock().now();
      send(H, peer.next_frame());
      // When the timer started: its count runs at 24.576 MHz.
      const sim::Time started = board.clock().now() - timers.count(0) * 1000000ULL / 24576u;
      const sim::Time waited = started - t0;
      // The node the SDU queued woke the audio task, whose first frame (with
      // the endpoint's 1800 us transmit delay) ran before the timer started.
      EXPECT_GE(waited, c.delay_us * sim::kUs);
      EXPECT_LT(waited, (c.delay_us + 1800 + 100) * sim::kUs);
      EXPECT_TRUE(timer_running());
      EXPECT_EQ(timer_interrupts(), 0u);
      // The frame the first SDU made due plays it at once.
      wait_ms(1);
      EXPECT_EQ(Packets::returned() - base, 32u);
      // Later SDUs start nothing more.
      t0 = board.clock().now();
      send(H, peer.next_frame());
      EXPECT_LT(board.clock().now() - t0, 100 * sim::kUs);
      EXPECT_EQ(d.deinit(), DEVICE_OK);
      EXPECT_FALSE(timer_running());
      EXPECT_EQ(Packets::returned(), Packets::made());
    }
  });
}

TEST_F(LeAudioTest, ConnectionSlotsFollowStreamStartsAndStops) {
  run_le([&] {
    const std::vector<uint8_t> sdu(120, 0x5A);
    const auto returned_at_once = [&](uint16_t conhdl) {
      const size_t before = Packets::returned();
      send(conhdl, sdu);
      return Packets::returned() == before + 1;
    };
    const auto drops = [&](uint16_t conhdl, int n) {
      for (int i = 0; i < n; i++) {
        if (!returned_at_once(conhdl)) {
          return false;
        }
      }
      return true;
    };

    app_le_iso_conn_state_callback(0x10, true);
    app_le_iso_conn_state_callback(0x11, true);
    app_le_iso_conn_state_callback(0x12, true);
    app_le_iso_conn_state_callback(0, true);
    app_le_iso_conn_state_callback(0x13, false);
    EXPECT_TRUE(logged("LE device conn[0] 0x10 connected\n"));
    EXPECT_TRUE(logged("LE device conn[1] 0x11 connected\n"));
    EXPECT_TRUE(logged("LE device conn 0x12 connected but no available slot\r\n"));
    EXPECT_TRUE(logged("LE device conn 0x13 disconnected but not found in table\r\n"));
    EXPECT_FALSE(logged("0x0 "));
    // No graph: no slot has a source.
    EXPECT_TRUE(returned_at_once(0x10));

    LeAudioDevice* d = playing(le_config(100, 16, 48000, MONO, 96000, 1));
    EXPECT_TRUE(logged("LE device conn[0] 0x10 src assigned, will drop first 30 packets\r\n"));
    EXPECT_TRUE(logged("LE device conn[1] 0x11 src assigned, will drop first 30 packets\r\n"));
    EXPECT_TRUE(returned_at_once(0x12));  // no slot
    EXPECT_TRUE(returned_at_once(0x11));  // a slot without a source
    EXPECT_TRUE(drops(0x10, 30));
    EXPECT_FALSE(timer_running());
    send(0x10, sdu);  // the 31st is taken: it starts the frame timer
    EXPECT_TRUE(timer_running());

    // A restarted stream drops its first 30 again.
    app_le_iso_conn_state_callback(0x10, true);
    EXPECT_TRUE(logged("LE device conn[0] 0x10 reconnected, will drop first 30 packets\r\n"));
    EXPECT_TRUE(drops(0x10, 30));
    EXPECT_FALSE(returned_at_once(0x10));  // queued for the next frame

    // A stopped stream frees its slot; an unknown handle takes it late.
    app_le_iso_conn_state_callback(0x10, false);
    EXPECT_TRUE(logged("LE device conn[0] 0x10 disconnected\r\n"));
    EXPECT_TRUE(returned_at_once(0x14));
    EXPECT_TRUE(logged("LE device conn[0] 0x14 added (late), will drop first 30 packets\r\n"));
    EXPECT_TRUE(drops(0x14, 29));
    EXPECT_FALSE(returned_at_once(0x14));

    // After the graph is gone the slot keeps its handle but reaches no
    // element: the SDU goes straight back.
    remove(d);
    EXPECT_TRUE(returned_at_once(0x14));
    // A new graph re-arms the slot that kept its handle.
    board.itm().clear();
    d = playing(le_config(100, 16, 48000, MONO, 96000, 1));
    EXPECT_TRUE(logged("LE device conn[0] 0x14 src assigned, will drop first 30 packets\r\n"));
    EXPECT_TRUE(drops(0x14, 30));
    remove(d);
    EXPECT_EQ(Packets::returned(), Packets::made());
    EXPECT_EQ(Packets::strays(), 0u);
  });
}

TEST_F(LeAudioTest, BadSdusFromAPeerAreConcealedOrDroppedAndPlaybackGoesOn) {
  run_le([&] {
    app_le_iso_conn_state_callback(H, true);
    LeAudioDevice* d = playing(le_config(100, 16, 48000, MONO, 96000, 1));
    {
      Lc3Peer peer(48000, 10000, 96000);
      stream(peer, H, 10000, 40);
    }
    // A stretch of bad SDUs, one per frame: lost (no data), a length without
    // data, one byte, more than a frame can be, and one without a handle.
    start_peer_clock(10000);
    const std::vector<uint8_t> one_byte(1, 0x11), too_long(1000, 0x22);
    for (int i = 0; i < 20; i++) {
      wait_peer_frame();
      switch (i % 5) {
        case 0: send_lost(H, 1); break;
        case 1: {
          uint8_t* p = Packets::make(nullptr, 0);
          app_le_iso_pkt_recv_callback(nullptr, 120, p, H);
          break;
        }
        case 2: send(H, one_byte); break;
        case 3: send(H, too_long); break;
        case 4: {
          const std::vector<uint8_t> f(120, 0x33);
          uint8_t* block = Packets::make(f.data(), f.size());
          app_le_iso_pkt_recv_callback(block, 120, nullptr, H);  // nothing to give back
          Packets::on_free(block);
          break;
        }
      }
    }
    stop_peer_clock();
    // Then good frames again: the tone plays as before.
    i2s.clear_played();
    {
      Lc3Peer peer(48000, 10000, 96000);
      stream(peer, H, 10000, 60);
    }
    wait_ms(30);
    remove(d);
    EXPECT_GE(snr_db(48000, 5 * 480, 40 * 480), 30.0);
    EXPECT_EQ(Packets::returned(), Packets::made());
    EXPECT_EQ(Packets::strays(), 0u);
  });
}

// Paused while its frame timer runs (after the first SDU) and played again:
// the pause lets go of the timer's PLL hold, so the audio clock sets the PLL
// up anew, and the next SDU restarts the timer.
TEST_F(LeAudioTest, PausedAfterItsFirstSduItPlaysAgain) {
  run_le([&] {
    app_le_iso_conn_state_callback(H, true);
    LeAudioDevice* d = playing(le_config(100, 16, 48000, MONO, 96000, 1));
    {
      Lc3Peer peer(48000, 10000, 96000);
      stream(peer, H, 10000, 40);
    }
    ASSERT_TRUE(timer_running());
    EXPECT_EQ(d->pause(), DEVICE_OK);
    EXPECT_FALSE(timer_running());
    EXPECT_EQ(d->play(), DEVICE_OK);
    i2s.clear_played();
    {
      Lc3Peer peer(48000, 10000, 96000);
      stream(peer, H, 10000, 60);
    }
    EXPECT_TRUE(timer_running());
    wait_ms(30);
    remove(d);
    EXPECT_GE(snr_db(48000, 5 * 480, 40 * 480), 30.0);
    EXPECT_EQ(Packets::returned(), Packets::made());
  });
}

TEST_F(LeAudioTest, StartAndStopCyclesLeaveNothingBehind) {
  run_le([&] {
    app_le_iso_conn_state_callback(H, true);
    const auto cycle = [&] {
      Lc3Peer peer(48000, 10000, 96000);
      LeAudioDevice* d = playing(le_config(100, 16, 48000, MONO, 96000, 1));
      // Paused and played again before the frame timer runs (while it runs
      // it holds the PLL, which the audio clock cannot then set up anew).
      EXPECT_EQ(d->pause(), DEVICE_OK);
      EXPECT_EQ(d->play(), DEVICE_OK);
      stream(peer, H, 10000, 35);
      EXPECT_EQ(d->stop(), DEVICE_OK);
      remove(d);
      EXPECT_FALSE(timer_running());
      EXPECT_EQ(Packets::returned(), Packets::made());
    };
    cycle();
    expect_no_leak(cycle);
    adev_test::expect_layer_released();
  });
}

// Benchmark (label bench): steady streaming of 48 kHz, 10 ms frames for four
// seconds of virtual time after the drop window and a second of warm-up, the
// peer's frames encoded beforehand; then the scheduler heap's low-water mark,
// and the tickless step around each sleep of the stream: its entry from the
// last other write before the tick compare it sets (whose wait for the
// system timer comes first) to the WFI, its exit from the wake to the tick
// compare set again.
class LeAudioBench : public LeAudioTest {};

TEST_F(LeAudioBench, Streaming) {
  constexpr uint32_t kTickCompare = 0x40030820u;  // SCMPR0
  bool measuring = false;
  sim::Time last_other = 0, entry_from = 0, woke = 0;
  bool awake_after_sleep = false;
  double entry_ns = 0, exit_ns = 0;
  uint64_t entries = 0, exits = 0;
  board.bus().add_write_watch([&](uint32_t addr, uint32_t, uint32_t) {
    if (addr != kTickCompare) {
      last_other = board.now();
      return;
    }
    entry_from = last_other;
    if (measuring && awake_after_sleep) {
      exit_ns += static_cast<double>(board.now() - woke);
      exits++;
      awake_after_sleep = false;
    }
  });
  board.cpu().add_sleep_observer([&](bool entering) {
    if (entering) {
      if (measuring) {
        entry_ns += static_cast<double>(board.now() - entry_from);
        entries++;
      }
    } else {
      woke = board.now();
      awake_after_sleep = true;
    }
  });
  run_le([&] {
    app_le_iso_conn_state_callback(H, true);
    LeAudioDevice* d = playing(le_config(100, 16, 48000, MONO, 96000, APP_LE_AUDIO_DOWNLINK_BIT));
    Lc3Peer peer(48000, 10000, 96000);
    const int total = 130 + static_cast<int>(zv_test::bench_ms() / 10u);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < total; i++) {
      frames.push_back(peer.next_frame());
    }
    zv_test::SpeedMeter meter;
    start_peer_clock(10000);
    for (int i = 0; i < total; i++) {
      if (i == 130) {
        meter.start();
        measuring = true;
      }
      wait_peer_frame();
      send(H, frames[static_cast<size_t>(i)]);
    }
    meter.stop();
    measuring = false;
    stop_peer_clock();
    remove(d);
    meter.report("LE device (cis_acceptor_fw)");
    zv_test::SpeedMeter::frame_period("LE Audio LC3 (cis_acceptor_fw)", 10000);
    const std::string row = "cis_acceptor_fw, LE stream";
    zv_test::bench_line("tickless", row, "sleeps per s", zv_test::bench_number(static_cast<double>(entries) / meter.virtual_seconds()));
    zv_test::bench_line("tickless", row, "entry virtual us",
                        zv_test::bench_number(entries ? entry_ns / 1e3 / static_cast<double>(entries) : 0));
    zv_test::bench_line("tickless", row, "exit virtual us",
                        zv_test::bench_number(exits ? exit_ns / 1e3 / static_cast<double>(exits) : 0));
    zv_test::bench_line("heap", "cis_acceptor_fw: LE device", "minimum ever free",
                        std::to_string(xPortGetMinimumEverFreeHeapSize()));
    zv_test::bench_line("heap", "cis_acceptor_fw: LE device", "heap size", std::to_string(configTOTAL_HEAP_SIZE));
    EXPECT_EQ(Packets::returned(), Packets::made());
  });
}

}  // namespace

// What I2S 0 plays against the system LC3 library's own decode of the SDUs
// the device took (the first 30 after the stream start are dropped): from
// its first sound every block is the next decoded frame (the gain is 0 dB,
// the mono frame on both channels). While no SDU comes, and after the
// stream's end, the decoder conceals each frame period that has none: the
// reference decodes a lost frame there.
namespace {

struct Lc3Stream {
  const char* name;
  uint32_t rate;
  uint32_t bit_rate;
};

class LeExactTest : public LeAudioTest, public ::testing::WithParamInterface<Lc3Stream> {
 protected:
  static constexpr uint32_t kFrameUs = 10000;

  // n SDUs of the peer at its frame clock, kept as the next run.
  void stream_kept(Lc3Peer& peer, int n) {
    runs.emplace_back();
    start_peer_clock(kFrameUs);
    for (int i = 0; i < n; i++) {
      wait_peer_frame();
      runs.back().push_back(peer.next_frame());
      send(H, runs.back().back());
    }
    stop_peer_clock();
  }

  // The decode of the runs with lost frames between them (lost[i] after
  // run i), each mono sample on both channels.
  std::vector<int32_t> reference(uint32_t rate, const std::vector<int>& lost) const {
    std::vector<uint8_t> mem(lc3_decoder_size(static_cast<int>(kFrameUs), static_cast<int>(rate)));
    lc3_decoder_t dec = lc3_setup_decoder(static_cast<int>(kFrameUs), static_cast<int>(rate), 0, mem.data());
    const size_t n = static_cast<size_t>(lc3_frame_samples(static_cast<int>(kFrameUs), static_cast<int>(rate)));
    std::vector<int32_t> out;
    std::vector<int16_t> pcm(n);
    const auto put = [&](const std::vector<uint8_t>* f) {
      EXPECT_GE(lc3_decode(dec, f ? f->data() : nullptr, f ? static_cast<int>(f->size()) : 0, LC3_PCM_FORMAT_S16,
                           pcm.data(), 1),
                0);
      for (int16_t s : pcm) {
        out.push_back(s);
        out.push_back(s);
      }
    };
    for (size_t r = 0; r < runs.size(); r++) {
      for (const std::vector<uint8_t>& f : runs[r]) {
        put(&f);
      }
      for (int i = 0; i < lost[r]; i++) {
        put(nullptr);
      }
    }
    return out;
  }

  std::vector<std::vector<std::vector<uint8_t>>> runs;
};

TEST_P(LeExactTest, I2sPlaysTheDecodedFramesFromTheFirstOnAndConcealsAGap) {
  const Lc3Stream st = GetParam();
  run_le([&] {
    app_le_iso_conn_state_callback(H, true);
    LeAudioDevice* d = playing(le_config(100, 16, st.rate, MONO, st.bit_rate, APP_LE_AUDIO_DOWNLINK_BIT));
    Lc3Peer peer(st.rate, kFrameUs, st.bit_rate);
    stream(peer, H, kFrameUs, 30);  // the drop window
    stream_kept(peer, 40);
    wait_ms(250);  // no SDU comes
    stream_kept(peer, 40);
    wait_ms(60);
    remove(d);
    EXPECT_EQ(Packets::returned(), Packets::made());

    // The frame periods of the gap are what fits the played stream best;
    // the 6 after the end are what the frame timer still brought.
    const size_t n = peer.frame_samples();
    played_blocks::Walk best;
    int gap = -1;
    for (int k = 20; k <= 30; k++) {
      const played_blocks::Walk w = played_blocks::walk(i2s.played(), reference(st.rate, {k, 40}), n);
      if (gap < 0 || w.matched > best.matched) {
        best = w;
        gap = k;
      }
    }
    SCOPED_TRACE(::testing::Message() << "gap of " << gap << " frames; " << best);
    EXPECT_NEAR(gap, 25, 1);
    EXPECT_EQ(best.differing, 0u);
    EXPECT_EQ(best.extra, 0u);
    EXPECT_TRUE(best.gaps.empty());
    // The first half plays while the second frame comes.
    EXPECT_LE(best.leading_silent, 1u);
    EXPECT_GE(best.matched, 80u + 25u);
  });
}

INSTANTIATE_TEST_SUITE_P(Configurations, LeExactTest,
                         ::testing::Values(Lc3Stream{"16_2", 16000, 32000}, Lc3Stream{"24_2", 24000, 48000},
                                           Lc3Stream{"48_4", 48000, 96000}),
                         [](const ::testing::TestParamInfo<Lc3Stream>& i) { return std::string(i.param.name); });

}  // namespace
