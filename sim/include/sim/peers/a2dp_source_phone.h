// A scripted A2DP source phone with AVRCP, over a BR/EDR link (BrLink):
// it reads the device's SDP records, discovers its stream endpoints,
// configures SBC 44.1 kHz joint stereo (16 blocks, 8 subbands, loudness,
// bitpool 2..53), opens and starts the stream and sends the SBC frames of
// a caller's source in RTP packets at the real pace; it suspends and
// resumes, answers the device's AVRCP commands as a player's target and
// sends absolute volume and pass-through buttons as a controller. It can
// also send any raw signalling or AVCTP packet, for misbehaviour tests.
// Written apart from the firmware's kit: it is the far side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/peers/br_channel.h"

namespace sim::peers {

class A2dpSourcePhone {
 public:
  enum class State { Idle, Sdp, Discovering, Configuring, Opening, Open, Starting, Streaming, Suspending, Failed };

  struct Sent {
    uint16_t seq;
    uint32_t timestamp;
    std::vector<uint8_t> payload;  // SBC media payload (its header byte first)
  };

  // next_frame gives the stream's next SBC frame (the configuration above).
  A2dpSourcePhone(BrLink& link, std::function<std::vector<uint8_t>()> next_frame, int frames_per_packet = 5);

  // Reads the SDP records, then sets the stream up and starts it.
  void connect();
  // Also opens AVRCP (the device's commands are answered from then on).
  void connect_avrcp();
  void suspend();
  void resume();
  void close();
  // AVRCP controller: absolute volume 0-127, and a pass-through press and release.
  void send_volume(uint8_t volume);
  void press(uint8_t op);
  // Raw packets for misbehaviour tests.
  void send_raw_signal(const std::vector<uint8_t>& pdu);
  void send_raw_avctp(const std::vector<uint8_t>& pdu);
  // Streams until stop_at_ns (virtual time), or without end when 0.
  void stream_until(uint64_t stop_at_ns) { stop_at_ns_ = stop_at_ns; }

  State state() const { return state_; }
  const std::vector<Sent>& sent() const { return sent_; }
  // The device's answers on the signalling channel and AVCTP, in order.
  const std::vector<std::vector<uint8_t>>& signal_answers() const { return sig_in_; }
  const std::vector<std::vector<uint8_t>>& avctp_in() const { return avctp_in_; }
  // Pass-through operations the device sent (pressed ones), the delay reports.
  const std::vector<uint8_t>& buttons() const { return buttons_; }
  const std::vector<uint16_t>& delay_reports() const { return delays_; }
  bool sdp_found_sink() const { return sdp_sink_; }
  std::string failure() const { return failure_; }

 private:
  void fail(const std::string& why);
  void on_sdp(const std::vector<uint8_t>& pdu);
  void on_signal(const std::vector<uint8_t>& pdu);
  void on_avctp(BrChannel& ch, const std::vector<uint8_t>& pdu);
  void command(uint8_t signal, const std::vector<uint8_t>& params);
  void send_packet();
  void schedule_next();

  BrLink& link_;
  std::function<std::vector<uint8_t>()> next_frame_;
  int frames_per_packet_;
  State state_ = State::Idle;
  BrChannel* sdp_ = nullptr;
  BrChannel* sig_ = nullptr;
  BrChannel* media_ = nullptr;
  BrChannel* avctp_ = nullptr;
  uint8_t label_ = 0;
  uint8_t ct_label_ = 0;
  uint8_t acp_seid_ = 0;
  bool delay_reporting_ = false;
  bool sdp_sink_ = false;
  uint16_t seq_ = 1;
  uint32_t timestamp_ = 0;
  uint64_t next_at_ns_ = 0;
  uint64_t start_ns_ = 0;    // when the stream (re)started
  uint32_t start_ts_ = 0;    // and its timestamp then
  uint64_t stop_at_ns_ = 0;
  uint64_t epoch_ = 0;  // bumped when streaming stops, so stale timers do nothing
  std::vector<Sent> sent_;
  std::vector<std::vector<uint8_t>> sig_in_;
  std::vector<std::vector<uint8_t>> avctp_in_;
  std::vector<uint8_t> buttons_;
  std::vector<uint16_t> delays_;
  std::string failure_;
};

}  // namespace sim::peers
