// A scripted BR/EDR phone on the board's radio core, in front of the HCI
// controller model like the LE Audio phone: the far side of the device's
// BR/EDR link. It takes the host's packets first (the BR/EDR commands that
// concern its link, the ACL and SCO data of its handles) and sends its own
// events and data through the model, so they keep their order with the
// model's answers and pass its ACL buffer accounting.
//
// What it does, as the peer a real phone is: pages the device (once page
// scan is on) or is refused; pairs with Secure Simple Pairing (its IO
// capability, numeric comparison, the link key both sides keep) and checks
// the key a bonded device gives back; encrypts; answers the host's role
// switch; speaks L2CAP signalling from its side (connect, configure,
// disconnect, answering the device's requests on the PSMs it listens on),
// carries SDUs on the channels, fragmenting to the device's buffers and
// joining the device's fragments; sets up, carries and ends a synchronous
// link, taking the host's SCO packets at the link's pace (one per 7.5 ms
// interval out of the controller's synchronous buffers: a packet while
// every buffer is taken is a fault); reads SDP records with its own
// client. Work a profile schedules (at) is cancelled with the link, so a
// peer's timers never outlive it. It is written apart from the
// firmware's kit: every frame it reads from the device is checked against
// the formats, and what it finds wrong is recorded in faults().
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "sim/models/hci_controller.h"
#include "sim/models/radio_core.h"
#include "sim/peers/br_channel.h"

namespace sim::peers {

class BrPhoneLink : public HciController, public BrLink {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Config {
    std::array<uint8_t, 6> addr = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB};
    uint32_t class_of_device = 0x5A020C;  // phone, smartphone, with telephony and audio
    uint16_t acl_hdl = 0x0081;
    uint16_t sco_hdl = 0x0101;
    uint8_t iocap = 1;   // display yes/no
    uint8_t auth_req = 0x05;  // general bonding, MITM
    uint32_t numeric = 482913;  // the number both sides show
    uint16_t mtu = 672;  // the phone's L2CAP MTU on every channel
  };

  // settle: lets the firmware run after each of the phone's steps.
  BrPhoneLink(Board& board, RadioCore& radio, HciControllerModel& model, std::function<void()> settle);
  BrPhoneLink(Board& board, RadioCore& radio, HciControllerModel& model, std::function<void()> settle,
              const Config& config);
  ~BrPhoneLink() override;

  Config& config() { return config_; }
  void on_h4(const std::vector<uint8_t>& packet) override;

  // ---- the script ---------------------------------------------------------------------
  bool page_scan_on() const { return scan_enable_ & 0x02; }
  bool inquiry_scan_on() const { return scan_enable_ & 0x01; }
  const Bytes& eir() const { return eir_; }
  // Pages the device: true once the link is up (the device accepted).
  bool connect();
  // The phone starts Secure Simple Pairing as the device's peer; true when
  // the device answered every step and both hold the same link key.
  bool pair();
  // A bonded phone's reconnection: the device is asked for the key and must
  // give back the one of the pairing; then encryption. Without it the
  // phone disconnects (authentication failure) and this is false.
  bool encrypt();
  void disconnect(uint8_t reason = 0x13);
  bool connected() const { return connected_; }
  bool encrypted() const { return encrypted_; }
  uint8_t device_role() const { return device_role_; }  // 0 central, 1 peripheral
  const Bytes& link_key() const { return link_key_; }

  // SDP client: ServiceSearchAttribute for uuid16 over all attributes,
  // following continuation states; the AttributeLists bytes, empty on an
  // error (error_code() says which).
  Bytes sdp_search_attributes(uint16_t uuid16);
  uint16_t sdp_error() const { return sdp_error_; }

  // Raw frames, for misbehaviour: an L2CAP frame on cid, or one signalling
  // command; the device's signalling frames as received.
  void send_l2cap(uint16_t cid, const Bytes& payload);
  std::vector<Bytes> take_signalling();

  const std::vector<std::string>& faults() const { return faults_; }
  // The host's commands the phone answered, with their parameters.
  const std::vector<std::pair<uint16_t, Bytes>>& taken() const { return taken_; }

  // ---- BrLink --------------------------------------------------------------------------
  void open_channel(uint16_t psm, BrChannelHandler handler) override;
  void listen(uint16_t psm, BrChannelHandler handler) override;
  void setup_sco(uint8_t air_mode, BrScoHandler handler) override;
  void send_sco(const std::vector<uint8_t>& packet) override;
  void disconnect_sco() override;
  uint64_t now_ns() const override;
  void at(uint64_t time_ns, std::function<void()> work) override;

 private:
  class Channel;
  enum class Ch : uint8_t { WaitConRsp, Config, Open, WaitDiscRsp };

  Board& board_;
  RadioCore& radio_;
  HciControllerModel& model_;
  std::function<void()> settle_;
  Config config_;
  uint8_t scan_enable_ = 0;
  Bytes eir_;
  bool connected_ = false;
  bool encrypted_ = false;
  bool pending_accept_ = false;
  bool key_ok_ = false;
  uint8_t device_role_ = 1;
  Bytes link_key_;
  std::map<uint16_t, BrChannelHandler> listening_;
  std::map<uint16_t, std::unique_ptr<Channel>> channels_;  // by the phone's cid
  uint16_t next_cid_ = 0x0070;
  uint8_t next_id_ = 0;
  std::vector<Bytes> signalling_;
  std::vector<std::string> faults_;
  std::vector<std::pair<uint16_t, Bytes>> taken_;
  BrScoHandler sco_;
  bool sco_up_ = false;
  uint8_t sco_air_ = 0;
  uint16_t sdp_error_ = 0;
  std::vector<Bytes> sdp_rx_;
  // The host's SCO packets waiting for their interval on the air.
  std::deque<Bytes> sco_queue_;
  uint64_t sco_start_ns_ = 0;
  bool sco_slot_pending_ = false;
  uint64_t sco_epoch_ = 0;
  // Work scheduled through at(), by its own key, with the clock's event id.
  std::map<uint64_t, uint64_t> scheduled_;
  uint64_t next_work_ = 0;

  void event(uint8_t code, const Bytes& params);
  void cmd_complete(uint16_t opcode, const Bytes& ret);
  void cmd_status(uint16_t opcode, uint8_t status);
  bool on_command(uint16_t opcode, const Bytes& p);
  void on_acl(const Bytes& frame);
  void on_signalling(const Bytes& cmds);
  void sig(uint8_t code, uint8_t id, const Bytes& data);
  void configure(Channel& c);
  void fault(const std::string& text);
  void sco_up(uint16_t packet_len);
  void sco_down();
  void sco_next_slot();
  void sco_slot(uint64_t epoch);
  Bytes addr() const { return Bytes(config_.addr.begin(), config_.addr.end()); }
  bool addr_is(const Bytes& p) const;
  Bytes derive_key() const;
  friend class Channel;
};

}  // namespace sim::peers
