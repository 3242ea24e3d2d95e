// The LE Audio phone on the board's radio core: it sits in front of the HCI
// controller model, takes the host's packets first (the commands and ACL
// data of its link) and sends its own through the model, so they keep
// their order and timing with the model's answers. The LE link-layer
// commands the model does not answer itself (extended advertising sets,
// initiating cancel, the resolving list and privacy mode, the
// authenticated payload time-out, connection parameter replies, PAST) get
// Command Complete with status 0, as a controller that accepts them.
#pragma once

#include <memory>

#include "sim/models/hci_controller.h"
#include "sim/models/radio_core.h"
#include "sim/peers/le_audio_phone.h"

namespace sim::peers {

class LeAudioPhoneLink : public HciController {
 public:
  // settle: lets the firmware run after each of the phone's steps.
  LeAudioPhoneLink(RadioCore& radio, HciControllerModel& model, std::function<void()> settle,
                   const LeAudioPhone::Config& config = LeAudioPhone::Config{});
  ~LeAudioPhoneLink() override;

  LeAudioPhone& phone() { return *phone_; }
  void on_h4(const std::vector<uint8_t>& packet) override;

 private:
  RadioCore& radio_;
  HciControllerModel& model_;
  std::unique_ptr<LeAudioPhone> phone_;
};

}  // namespace sim::peers
