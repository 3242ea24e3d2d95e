// A user's session with a phone, played on the image board: the LE Audio
// phone (sim/peers) is placed on the radio core and walks the device through
// what a user would do, in virtual time, from the host side of the board
// (each of the phone's steps lets the image run until the next one).
//
// The default sequence: boot and wait for the device's advertising; connect,
// pair, discover, enable notifications, configure the codec and QoS, enable,
// set up the CIS, stream, disable, release, disconnect; wait for advertising
// again, reconnect and encrypt with the bond's key, stream again; the radio
// core goes silent (the heartbeat declares a fault and the image recovers
// the radio), a new phone session pairs and streams a third time, and
// leaves. A stream's SDUs are LC3 frames of the input (a two-tone by
// default), some lost or marked invalid on request; --radio-fault-at and
// --disconnect-at move the fault or end a stream's link at a virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/image/image_board.h"
#include "sim/peers/lc3_tone.h"

namespace sim {

struct ScenarioOptions {
  uint32_t stream_ms = 10000;   // each stream
  double lose_percent = 0.0;    // SDUs lost or invalid, spread evenly
  std::optional<uint32_t> radio_fault_at_ms;
  std::optional<uint32_t> disconnect_at_ms;
  // 16-bit mono PCM at the phone's sampling rate; empty: the two-tone.
  std::vector<int16_t> input;
  peers::LeAudioPhone::Config phone;
  // The run's end (absolute virtual time; 0: none): the sequence stops there
  // wherever it is.
  Time end_at = 0;
  // Soak: after the default sequence, this many more sessions of the last
  // phone, each reconnecting from its bond and streaming; in every fourth
  // the link is lost mid-stream, in every fourth after that the radio core
  // goes silent mid-stream and the device recovers it (a new phone pairs
  // next). Their steps carry "soak N" in front.
  uint32_t soak_cycles = 0;
};

class LeAudioScenario {
 public:
  struct Sdu {
    Time at;
    uint32_t session;  // 0, 1, 2
    uint32_t index;    // in its stream
    uint8_t status;    // 0 valid, 1 invalid, 2 lost
    std::vector<uint8_t> frame;  // what the phone encoded (sent unless lost)
  };

  LeAudioScenario(ImageBoard& image, ScenarioOptions options);

  // Runs the whole sequence from reset (the image's vector table); false
  // when a step failed or the image stopped (failure() says which).
  bool run(const ImageBoard::Vector* vectors);
  const std::string& failure() const { return failure_; }
  // The run reached options.end_at before the sequence ended.
  bool cut_short() const { return cut_short_; }
  // Called after each step with its name ("paired", "stream 0 ended", ...),
  // with the board paused.
  std::function<void(const std::string& step)> on_step;
  // Where the scenario's own lines go ("phone> connect"); none by default.
  std::function<void(const std::string& line)> on_line;

  const std::vector<Sdu>& sdus() const { return sdus_; }
  // The sampling rate of the phone's configuration.
  static uint32_t sampling_rate_hz(const peers::LeAudioPhone::Config& phone);
  // The two-tone the phone encodes when no input is given.
  static std::vector<int16_t> two_tone(uint32_t rate_hz, uint32_t samples);
  // The status of SDU i of a stream with the given loss.
  static uint8_t loss_status(uint32_t i, double percent);

 private:
  ImageBoard& image_;
  ScenarioOptions opt_;
  std::unique_ptr<peers::Lc3PcmSource> source_;
  std::vector<Sdu> sdus_;
  std::string failure_;
  RunResult last_{};
  bool stopped_ = false;
  bool cut_short_ = false;
  bool fault_done_ = false;
  bool disconnect_done_ = false;
  uint32_t session_ = 0;
  size_t adv_mark_ = 0;  // host commands before the advertising awaited
  // Soak: the SDU of the current stream at which it is cut (none when past
  // the stream), and how.
  enum class Cut { None, LinkLost, RadioSilent };
  Cut cut_ = Cut::None;
  uint32_t cut_at_sdu_ = 0;
  std::string prefix_;  // in front of every step name
  bool bonded_ = true;  // the phone placed last has the device's bond

  peers::LeAudioPhone& phone() { return *image_.phone(); }
  void say(const std::string& line);
  bool fail(const std::string& what);
  bool step(const std::string& name);
  // Lets the image run for d, acting on the timed faults that fall in it.
  bool advance(Time d);
  bool run_until(const std::function<bool()>& done, Time limit);
  bool wait_advertising(Time limit);
  void new_phone();
  bool session(bool pair, bool end_it);
  bool stream();
  bool fault_pending() const;
};

}  // namespace sim
