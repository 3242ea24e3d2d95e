// The LE Audio device on the sim board as the unicast server runs it: the
// I2S and timer models, the configuration store loaded, the speaker doubles
// in place of the codec chip, TIMER0's vector counting its interrupts, and a
// peer that sends LC3 frames of a tone from the radio task's side, paced by
// general timer 1 at the frame period. Every packet handed to the device is
// a block of its own that must come back exactly once through the
// packet-free callback.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adev_fixture.h"
#include "audio_le.h"

namespace le_test {

// The tone a peer sends: channel 0 of frame n at the given rate, at the
// integer scale of a 16-bit sample.
float tone(uint64_t n, uint32_t rate);

// The data path's receive buffers: blocks handed out as packet handles and
// counted back in through the packet-free callback.
// Bytes of the C-heap blocks allocated through malloc and calloc and not
// freed (the programs link the fixture's wrappers).
size_t c_heap_blocks_bytes();

class Packets {
 public:
  // A new block holding data; its address is both the SDU and its handle.
  static uint8_t* make(const uint8_t* data, size_t n);
  // The callback registered with audio_register_bt_pkt_free_cb.
  static void on_free(uint8_t* pkt);
  static size_t made();
  static size_t returned();
  // Blocks given back that were never made, or given back twice.
  static size_t strays();
  static void reset();
};

// LC3 frames of tone() at a rate, frame duration and bit rate.
class Lc3Peer {
 public:
  Lc3Peer(uint32_t rate, uint32_t frame_us, uint32_t bitrate);
  ~Lc3Peer();
  std::vector<uint8_t> next_frame();
  uint32_t frame_samples() const { return samples_; }

 private:
  uint32_t rate_;
  uint32_t frame_us_;
  uint32_t samples_;
  uint32_t bytes_;
  void* mem_;
  uint64_t n_ = 0;
};

// An LE configuration: frame_dms, bps_out, sampling_rate, channel_mode,
// bit_rate, dir.
audio_config_t le_config(uint16_t frame_dms, uint16_t bps, uint32_t rate, uint32_t mode, uint32_t bit_rate, uint32_t dir);

class LeAudioTest : public adev_test::AdevTest {
 public:
  static constexpr uint16_t kHandle = 0x60;

 protected:

  void SetUp() override;
  // run_adev with the store loaded, the message manager up and the
  // packet-free callback registered.
  void run_le(std::function<void()> body, int log_mask = 0xFF);

  // One SDU of conhdl from the radio task's side (a copy of data in a block
  // of its own); its handle.
  static uint8_t* send(uint16_t conhdl, const std::vector<uint8_t>& data);
  // n SDUs of a lost frame (no data, a handle each).
  static void send_lost(uint16_t conhdl, int n);

  // The peer's frame clock: general timer 1 at the period of frame_us;
  // wait_peer_frame blocks the calling task until its next period.
  void start_peer_clock(uint32_t frame_us);
  static void wait_peer_frame();
  static void stop_peer_clock();
  // Sends the peer's next frame at each of the next n periods of its clock.
  void stream(Lc3Peer& peer, uint16_t conhdl, uint32_t frame_us, int n);

  // TIMER0 interrupts taken since the test began.
  static uint32_t timer_interrupts();
  // Timer 0 is counting.
  bool timer_running() const;
  uint32_t timer_compare() const;

  // What played on channel 0 against tone(): the best signal-to-noise ratio
  // in dB over len frames, after skipping the leading silence plus skip
  // frames, at the best delay and gain.
  double snr_db(uint32_t rate, size_t skip, size_t len) const;

  // Runs cycle, which lets time pass and streams, twice without logging,
  // then twice more, and expects those to leave the scheduler heap and the
  // firmware's C-heap blocks as they found them. The C heap is counted
  // through link-time wrappers of malloc, calloc and free, which the
  // simulated board's own records (made with new) do not pass.
  void expect_no_leak(const std::function<void()>& cycle);

  // The level 6 line the LC3 decoder logs at READY, or "".
  std::string decoder_setup_line();
};

}  // namespace le_test
