#include "sim/peers/le_audio_phone_link.h"

namespace sim::peers {
namespace {

// LE commands answered with success and the return parameters' length
// after the status (a handle echoed where the command starts with one).
int accepted_ret_len(uint16_t opcode)
{
  switch (opcode) {
  case 0x2036:  // LE Set Extended Advertising Parameters: selected TX power
    return 1;
  case 0x2037:  // ... Data
  case 0x2038:  // ... Scan Response Data
  case 0x2039:  // ... Enable
  case 0x203C:  // LE Remove Advertising Set
  case 0x200E:  // LE Create Connection Cancel
  case 0x2027:  // LE Add Device To Resolving List
  case 0x204E:  // LE Set Privacy Mode
    return 0;
  case 0x0C7C:  // Write Authenticated Payload Timeout
  case 0x2020:  // LE Remote Connection Parameter Request Reply
  case 0x2021:  // ... Negative Reply
  case 0x205B:  // LE Periodic Advertising Set Info Transfer
    return 2;
  default:
    return -1;
  }
}

}  // namespace

LeAudioPhoneLink::LeAudioPhoneLink(RadioCore& radio, HciControllerModel& model, std::function<void()> settle,
                                   const LeAudioPhone::Config& config)
    : radio_(radio), model_(model)
{
  phone_ = std::make_unique<LeAudioPhone>([this](const std::vector<uint8_t>& b) { model_.send_raw(b); },
                                          std::move(settle), config);
  radio_.set_hci_controller(this);
}

LeAudioPhoneLink::~LeAudioPhoneLink() { radio_.set_hci_controller(&model_); }

void LeAudioPhoneLink::on_h4(const std::vector<uint8_t>& packet)
{
  if (!packet.empty() && packet[0] == 2) {
    // The controller's buffers and the host's fragments first; the phone
    // reads whole frames.
    const auto whole = model_.take_host_acl(packet);
    if (whole) {
      (void)phone_->on_h4_from_host(*whole);
    }
    return;
  }
  if (phone_->on_h4_from_host(packet)) {
    return;
  }
  if (packet.size() >= 4 && packet[0] == 1) {
    const uint16_t op = (uint16_t)(packet[1] | (packet[2] << 8));
    const int n = accepted_ret_len(op);
    if (n >= 0) {
      std::vector<uint8_t> ret{0};
      for (int i = 0; i < n; i++) {
        ret.push_back(n == 2 && (size_t)(4 + i) < packet.size() ? packet[4 + i] : 0);
      }
      model_.command_complete(op, ret);
      return;
    }
  }
  model_.on_h4(packet);
}

}  // namespace sim::peers
