// A double of a scripted phone's BR/EDR link for the profiles' tests
// before the connection layer exists: BrLink over the fake seams, so a
// peer's channels are wired straight to the kit's protocols (each SDU the
// peer sends is one the kit receives, and the other way), with SDP
// answered from the records the profiles added, SCO links through the
// kit's synchronous-link callbacks, and virtual time with the peer's timed
// work. pump runs the stack's loop (deferred jobs) after every delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "bt_seam_fake.h"
#include "sim/peers/br_channel.h"

namespace bt_fake {

class BrLinkDouble : public sim::peers::BrLink {
 public:
  explicit BrLinkDouble(uint8_t conidx = 0);
  ~BrLinkDouble() override;

  void open_channel(uint16_t psm, sim::peers::BrChannelHandler handler) override;
  void listen(uint16_t psm, sim::peers::BrChannelHandler handler) override;
  void setup_sco(uint8_t air_mode, sim::peers::BrScoHandler handler) override;
  void send_sco(const std::vector<uint8_t>& packet) override;
  void disconnect_sco() override;
  uint64_t now_ns() const override { return now_; }
  void at(uint64_t time_ns, std::function<void()> work) override { work_.emplace(time_ns, std::move(work)); }

  // Runs the peer's timed work up to t, delivering what the kit sends.
  void run_until(uint64_t t);
  void deliver();
  // The ACL link goes: every channel and the SCO link end on both sides.
  void lose_link();

  std::function<void()> pump;
  uint16_t sco_len = 60;
  uint16_t sco_handle = 0x0101;
  // SCO packets the kit sent, with the time they went.
  std::vector<std::pair<uint64_t, size_t>> kit_sco;

 private:
  class Chan;
  void sdp_answer(Chan& ch, const std::vector<uint8_t>& req);
  uint8_t conidx_;
  uint64_t now_ = 0;
  std::multimap<uint64_t, std::function<void()>> work_;
  std::map<uint16_t, std::unique_ptr<Chan>> chans_;
  std::map<uint16_t, sim::peers::BrChannelHandler> listen_;
  sim::peers::BrScoHandler sco_;
  bool sco_up_ = false;
  uint16_t next_local_ = 0x8000;
  bool delivering_ = false;
};

}  // namespace bt_fake
