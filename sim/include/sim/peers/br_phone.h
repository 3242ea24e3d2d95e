// The BR/EDR phone on the board's radio core, as a scenario places it: its
// link in front of the HCI controller model (BrPhoneLink: paging, Secure
// Simple Pairing, L2CAP, SCO) with the A2DP source with AVRCP and the HFP
// audio gateway over it. connect() pages the device and pairs the first
// time, and afterwards encrypts with the link key of that pairing (a bonded
// phone's reconnection). Each connection gets fresh profile peers: what the
// earlier ones sent and received stays readable through the returned
// references until the next connect().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/peers/a2dp_source_phone.h"
#include "sim/peers/br_phone_link.h"
#include "sim/peers/hfp_gateway.h"

namespace sim::peers {

class SbcTone;

class BrPhone {
 public:
  struct Config {
    BrPhoneLink::Config link;
    HfpGateway::Options gateway;
    int frames_per_packet = 5;  // SBC frames in one media packet
  };

  // settle: lets the firmware run after each of the link's steps.
  // next_sbc_frame: the stream's next SBC frame (44.1 kHz joint stereo,
  // 16 blocks, 8 subbands, loudness, bitpool 53); empty for a two-tone.
  BrPhone(Board& board, RadioCore& radio, HciControllerModel& model, std::function<void()> settle,
          std::function<std::vector<uint8_t>()> next_sbc_frame = {});
  BrPhone(Board& board, RadioCore& radio, HciControllerModel& model, std::function<void()> settle,
          std::function<std::vector<uint8_t>()> next_sbc_frame, const Config& config);
  ~BrPhone();

  BrPhoneLink& link() { return *link_; }
  A2dpSourcePhone& a2dp() { return *a2dp_; }
  HfpGateway& gateway() { return *gateway_; }

  // Pages the device, then pairs (no key yet) or encrypts with the bond's
  // key; true once the link is up and encrypted.
  bool connect();
  void disconnect(uint8_t reason = 0x13) { link_->disconnect(reason); }
  bool connected() const { return link_->connected(); }
  bool bonded() const { return !link_->link_key().empty(); }

 private:
  Config config_;
  std::function<std::vector<uint8_t>()> next_frame_;
  std::unique_ptr<SbcTone> tone_;
  // The link outlives the profile peers (declared first, destroyed last):
  // it cancels their pending work when it goes.
  std::unique_ptr<BrPhoneLink> link_;
  std::unique_ptr<A2dpSourcePhone> a2dp_;
  std::unique_ptr<HfpGateway> gateway_;
  // Earlier connections' peers: their scheduled work still names them.
  std::vector<std::unique_ptr<A2dpSourcePhone>> old_a2dp_;
  std::vector<std::unique_ptr<HfpGateway>> old_gateways_;
  uint32_t connections_ = 0;
  void fresh_peers();
};

}  // namespace sim::peers
