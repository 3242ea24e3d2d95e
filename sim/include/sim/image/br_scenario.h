// The BR/EDR images' sessions with a phone, played on the image board: the
// scripted BR/EDR phone (sim/peers) is placed on the radio core and walks
// the device through what a user would do in virtual time, from the host
// side of the board (each of the phone's steps lets the image run until the
// next one). Both begin alike: boot, wait for the device's page scan, page
// it, pair with Secure Simple Pairing.
//
// dualmode_media_fw (MediaScenario): the phone's A2DP source reads the
// device's SDP records, configures SBC 44.1 kHz, opens, starts, streams a
// two-tone for stream_ms, suspends, closes; the phone disconnects.
//
// handsfree_fw (CallScenario): the phone's HFP gateway sets up the service
// level connection, rings, answers on its side, and carries an mSBC call for
// call_ms both ways (its 1 kHz tone to the device; what the device's
// microphones hear, a tone given to the PDM model, back to it), hangs up;
// the phone disconnects. What it received is decoded as the uplink (empty
// while the device's encoded uplink frames end in its audio device, before
// any intake sends them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/image/image_board.h"
#include "sim/peers/a2dp_source_phone.h"
#include "sim/peers/br_phone_link.h"
#include "sim/peers/hfp_gateway.h"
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

// The stepping both sessions share.
class BrScenario {
 public:
  explicit BrScenario(ImageBoard& image, Time end_at) : image_(image), end_at_(end_at) {}
  virtual ~BrScenario();

  // Runs the whole sequence from reset (the image's vector table); false
  // when a step failed or the image stopped (failure() says which).
  bool run(const ImageBoard::Vector* vectors);
  const std::string& failure() const { return failure_; }
  // The run reached its end time before the sequence ended.
  bool cut_short() const { return cut_short_; }
  // Called after each step with its name, with the board paused.
  std::function<void(const std::string& step)> on_step;
  // Where the scenario's own lines go ("phone> connected"); none by default.
  std::function<void(const std::string& line)> on_line;

  // The phone's link (after run() has placed it).
  peers::BrPhoneLink* phone() { return link_.get(); }

 protected:
  ImageBoard& image_;
  std::unique_ptr<peers::BrPhoneLink> link_;

  // The profile's part, once the phone is paired.
  virtual bool session() = 0;
  bool fail(const std::string& what);
  bool step(const std::string& name);
  bool advance(Time d);
  bool run_until(const std::function<bool()>& done, Time limit);
  // The phone's link ends; its faults fail the run.
  bool disconnect();

 private:
  Time end_at_;
  std::string failure_;
  bool stopped_ = false;
  bool cut_short_ = false;

  void say(const std::string& line);
};

class MediaScenario : public BrScenario {
 public:
  MediaScenario(ImageBoard& image, MediaScenarioOptions options);
  ~MediaScenario() override;
  peers::A2dpSourcePhone* source() { return a2dp_.get(); }

 private:
  MediaScenarioOptions opt_;
  std::unique_ptr<peers::SbcTone> tone_;
  std::unique_ptr<peers::A2dpSourcePhone> a2dp_;
  bool session() override;
};

struct CallScenarioOptions {
  uint32_t call_ms = 3000;
  // What the microphones hear: a tone at the PDM model's frame rate.
  double mic_hz = 700.0;
  double mic_amplitude = 8000.0;
  uint32_t mic_rate_hz = 16000;
  Time end_at = 0;
};

class CallScenario : public BrScenario {
 public:
  CallScenario(ImageBoard& image, CallScenarioOptions options);
  ~CallScenario() override;
  peers::HfpGateway* gateway() { return gw_.get(); }
  // The gateway's received uplink, decoded: 16 kHz mono (a lost or
  // malformed packet's frame is silence).
  const std::vector<int16_t>& uplink() const { return uplink_; }
  uint32_t bad_uplink_packets() const { return bad_; }

 private:
  CallScenarioOptions opt_;
  std::unique_ptr<peers::HfpGateway> gw_;
  std::vector<int16_t> uplink_;
  uint32_t bad_ = 0;
  bool session() override;
  void decode_uplink();
};

}  // namespace sim
