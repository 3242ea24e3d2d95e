// A scripted phone's BR/EDR link over the kit's real connection layer: the
// peer's side of L2CAP signalling (connect, configure, disconnect,
// information), its frames as ACL data of the controller model to the
// host, the host's ACL data dispatched to the peer's channels, and the
// synchronous link as the controller's events (connection request and
// completion, disconnection) and SCO data. Virtual time moves through the
// host's own loop (run_for), in whole milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "sim/models/hci_controller.h"
#include "sim/peers/br_channel.h"

namespace zv_test {

class BtFixtureLink : public sim::peers::BrLink {
 public:
  // run_for lets the host run for a number of milliseconds; now gives the
  // board's time.
  BtFixtureLink(sim::HciControllerModel& ctrl, uint16_t acl_hdl, std::function<void(uint32_t)> run_for,
                std::function<uint64_t()> now);
  ~BtFixtureLink() override;

  void open_channel(uint16_t psm, sim::peers::BrChannelHandler handler) override;
  void listen(uint16_t psm, sim::peers::BrChannelHandler handler) override;
  void setup_sco(uint8_t air_mode, sim::peers::BrScoHandler handler) override;
  void send_sco(const std::vector<uint8_t>& packet) override;
  void disconnect_sco() override;
  uint64_t now_ns() const override { return now_(); }
  void at(uint64_t time_ns, std::function<void()> work) override { work_.emplace(time_ns, std::move(work)); }

  void run_until(uint64_t t);
  // Reads what the host sent since the last call and hands it on.
  void poll();
  // The host's SCO packets, with when they came.
  std::vector<std::pair<uint64_t, size_t>> host_sco;

 private:
  class Chan;
  void send_sig(const std::vector<uint8_t>& cmd);
  void on_sig(const uint8_t* p, size_t n);
  void acl(uint16_t cid, const std::vector<uint8_t>& payload);
  sim::HciControllerModel& ctrl_;
  uint16_t hdl_;
  std::function<void(uint32_t)> run_for_;
  std::function<uint64_t()> now_;
  size_t seen_ = 0;
  size_t seen_cmds_ = 0;
  uint8_t sig_id_ = 0;
  uint16_t next_scid_ = 0x0040;
  std::map<uint16_t, std::unique_ptr<Chan>> chans_;  // by our cid
  std::multimap<uint64_t, std::function<void()>> work_;
  sim::peers::BrScoHandler sco_;
  uint16_t sco_hdl_ = 0x0082;
  bool sco_up_ = false;
  bool polling_ = false;
};

}  // namespace zv_test
