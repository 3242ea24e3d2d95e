/*
 * Builds a simulated phone from one link and two peers on it, an A2DP source and an HFP gateway.
 * The first connect uses the peers the constructor made; a later one that finds the link down
 * makes new peers first. It then pairs, or only encrypts when a bond exists.
 */
#include "sim/peers/br_phone.h"

#include "sim/peers/sbc_tone.h"

namespace sim::peers {

BrPhone::BrPhone(Board& board, RadioCore& radio, HciControllerModel& model, std::function<void()> settle,
                 std::function<std::vector<uint8_t>()> next_sbc_frame)
    : BrPhone(board, radio, model, std::move(settle), std::move(next_sbc_frame), Config{}) {}

BrPhone::BrPhone(Board& board, RadioCore& radio, HciControllerModel& model, std::function<void()> settle,
                 std::function<std::vector<uint8_t>()> next_sbc_frame, const Config& config)
    : config_(config), next_frame_(std::move(next_sbc_frame)) {
  if (!next_frame_) {
    tone_ = std::make_unique<SbcTone>(SbcToneConfig{}, 440.0, 1250.0, 0.25);
    next_frame_ = [this] { return tone_->next(); };
  }
  link_ = std::make_unique<BrPhoneLink>(board, radio, model, std::move(settle), config_.link);
  fresh_peers();
}

BrPhone::~BrPhone() {
  // The peers first, then the link, which cancels what they left scheduled
  // (nothing runs in between: no clock advances here).
  a2dp_.reset();
  gateway_.reset();
  old_a2dp_.clear();
  old_gateways_.clear();
  link_.reset();
}

void BrPhone::fresh_peers() {
  // Replaced peers are kept, not destroyed: work still scheduled on the link, such as the
  // gateway's next audio packet, captures a pointer to them.
  if (a2dp_) {
    old_a2dp_.push_back(std::move(a2dp_));
  }
  if (gateway_) {
    old_gateways_.push_back(std::move(gateway_));
  }
  a2dp_ = std::make_unique<A2dpSourcePhone>(*link_, [this] { return next_frame_(); }, config_.frames_per_packet);
  gateway_ = std::make_unique<HfpGateway>(*link_, config_.gateway);
}

bool BrPhone::connect() {
  if (link_->connected()) {
    return true;
  }
  // Counts attempts, not successes, so a retry after a failed first connect also gets fresh peers.
  if (connections_++ > 0) {
    fresh_peers();
  }
  if (!link_->connect()) {
    return false;
  }
  return bonded() ? link_->encrypt() : link_->pair();
}

}  // namespace sim::peers
