// dualmode_media_fw's session with a phone, played on the image board: the
// scripted BR/EDR phone (sim/peers) is placed on the radio core with its A2DP
// source and walks the device through a music session in virtual time, from
// the host side of the board (each of the phone's steps lets the image run
// until the next one).
//
// The default sequence: boot and wait for the device's page scan; page it,
// pair with Secure Simple Pairing, read its SDP records, configure SBC
// 44.1 kHz, open, start, stream (a two-tone) for stream_ms, suspend, close,
// disconnect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/image/image_board.h"
#include "sim/peers/a2dp_source_phone.h"
#include "sim/peers/br_phone_link.h"
#include "sim/peers/sbc_tone.h"

namespace sim {

struct MediaScenarioOptions {
  uint32_t stream_ms = 5000;
  // The two tones of the stream (left, right) and their amplitude.
  double left_hz = 440.0;
  double right_hz = 1250.0;
  double amplitude = 0.25;
  // The run's end (absolute virtual time; 0: none): the sequence stops there
  // wherever it is.
  Time end_at = 0;
};

class MediaScenario {
 public:
  MediaScenario(ImageBoard& image, MediaScenarioOptions options);
  ~MediaScenario();

  // Runs the whole sequence from reset (the image's vector table); false
  // when a step failed or the image stopped (failure() says which).
  bool run(const ImageBoard::Vector* vectors);
  const std::string& failure() const { return failure_; }
  bool cut_short() const { return cut_short_; }
  // Called after each step with its name, with the board paused.
  std::function<void(const std::string& step)> on_step;
  // Where the scenario's own lines go ("phone> connected"); none by default.
  std::function<void(const std::string& line)> on_line;

  // The phone's link and source (after run() has placed them).
  peers::BrPhoneLink* phone() { return link_.get(); }
  peers::A2dpSourcePhone* source() { return a2dp_.get(); }

 private:
  ImageBoard& image_;
  MediaScenarioOptions opt_;
  std::unique_ptr<peers::SbcTone> tone_;
  std::unique_ptr<peers::BrPhoneLink> link_;
  std::unique_ptr<peers::A2dpSourcePhone> a2dp_;
  std::string failure_;
  bool stopped_ = false;
  bool cut_short_ = false;

  void say(const std::string& line);
  bool fail(const std::string& what);
  bool step(const std::string& name);
  bool advance(Time d);
  bool run_until(const std::function<bool()>& done, Time limit);
};

}  // namespace sim
