// A Bluetooth controller at HCI, hooked into the radio core model: it takes
// the H4 packets the host sends and answers each command as a Bluetooth
// controller must: a Command Complete event with the
// return parameters, the first being the status, config.answer after the
// command, granting config.num_cmd_pkts credits. Unknown opcodes get Unknown
// HCI Command (0x01); a parameter length the command does not take gets
// Invalid HCI Command Parameters (0x12) and is recorded in faults().
//
// Commands answered: Reset, Read Local Version Information, Read Local
// Supported Features, Read Buffer Size, Read BD_ADDR, Set Event Mask, Write
// Local Name, Write Class of Device, Write Default Link Policy Settings,
// Write Simple Pairing Mode, Write LE Host Support, Write Secure Connections
// Host Support, Enable Device Under Test Mode, LE Set Event Mask, LE Read
// Buffer Size [v2], LE Read Local Supported Features, LE Write Suggested
// Default Data Length, LE Set Resolvable Private Address Timeout, LE Set
// Address Resolution Enable, LE Rand (a fixed-seed sequence); the vendor commands 0xFC80 (the 240-byte
// configuration block "NVDS" with {tag, 0x06, length, value} entries; tag 1
// sets the public address), 0xFC90/0xFC91 (LE and BR/EDR features, 8 bytes),
// 0xFC92/0xFC93 (default LE and BR/EDR TX power, int8). Vendor settings keep
// their values over HCI Reset; the host-set state (event masks, name, ...)
// returns to its defaults.
//
// BR/EDR: the scan settings (Write Scan Enable, Page and Inquiry Scan
// Activity and Type, Current IAC LAP, Extended Inquiry Response) are kept in
// state(); the link commands and pairing replies that need a peer get
// Unknown Connection Identifier (a scripted phone in front answers them).
// Commands a controller answers with Command Status get it, then their
// completion event: LE Read Remote Features (its Complete with
// config.peer_le_features), LE Extended Create Connection (initiating runs
// until LE Create Connection Cancel, which ends it with an LE Enhanced
// Connection Complete of status Unknown Connection Identifier). A forced
// failure (set_status) still carries every return parameter, zeroed.
//
// ACL data: the model reports its buffers (Read Buffer Size, LE Read Buffer
// Size) from config and holds the host to them: a packet longer than the
// buffers of its link's transport, or sent while every buffer is taken,
// is a fault (faults(), and said on stderr); each packet frees its buffer
// config.acl_complete later with Number Of Completed Packets. It learns each
// handle's transport from the connection events it delivers. take_host_acl
// is that accounting for peers that take the host's ACL packets first; it
// joins the host's fragments and hands back whole frames. With
// config.peer_acl_fragment set, ACL packets a peer sends through send_raw
// reach the host cut to that many bytes each (start, then continuations).
//
// Seam for scripted peers: hooks see every command first and may answer it
// themselves (returning true); send_event, send_acl, send_sco, send_iso and
// send_raw deliver to the host at any time. set_status makes a command fail
// with a given status; config.silent answers nothing at all. What the host
// sends on a logical channel (the vendor channel 16, the command channel 17)
// is kept with the data packets and, as it arrives, handed to the listener
// set for its channel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/models/radio_core.h"

namespace sim {

class HciControllerModel : public HciController {
 public:
  struct Config {
    Time answer = 30 * kUs;  // a command -> its event
    uint8_t num_cmd_pkts = 1;
    bool silent = false;
    uint8_t hci_version = 0x0D;  // Core 5.4
    uint16_t hci_revision = 0x0001;
    uint8_t lmp_version = 0x0D;
    uint16_t manufacturer = 0xFFFF;  // the company id reserved for tests
    uint16_t lmp_subversion = 0x0001;
    std::array<uint8_t, 6> bd_addr = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC0};
    std::array<uint8_t, 8> le_features = {0xFF, 0x79, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::array<uint8_t, 8> bt_features = {0xBF, 0xEE, 0x4D, 0xFE, 0xDB, 0xFF, 0x7B, 0x87};
    std::array<uint8_t, 8> peer_le_features = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // ACL and synchronous buffers (27 is the LE minimum packet length).
    uint16_t le_acl_len = 251;
    uint8_t le_acl_nb = 8;
    uint16_t acl_len = 1021;
    uint16_t acl_nb = 8;
    uint8_t sco_len = 60;
    uint16_t sco_nb = 4;
    Time acl_complete = 200 * kUs;  // a host ACL packet -> its Number Of Completed Packets
    uint16_t peer_acl_fragment = 0;  // 0: a peer's ACL packets reach the host as sent
  };

  class CommandHook {
   public:
    virtual ~CommandHook() = default;
    // true: the hook answers this command (now or later) and the model does not.
    virtual bool on_command(HciControllerModel& ctrl, uint16_t opcode, const std::vector<uint8_t>& params) = 0;
  };

  struct Command {
    uint16_t opcode;
    std::vector<uint8_t> params;
    Time at;
  };

  // The controller's state as the host has set it.
  struct State {
    std::array<uint8_t, 6> bd_addr{};
    std::array<uint8_t, 8> le_features{};
    std::array<uint8_t, 8> bt_features{};
    std::vector<uint8_t> nvds;  // last configuration block, empty until one
    int8_t le_tx_power = 0;
    int8_t bt_tx_power = 0;
    bool le_tx_power_set = false;
    bool bt_tx_power_set = false;
    uint64_t event_mask = 0x00001FFFFFFFFFFFull;
    uint64_t le_event_mask = 0x1Full;
    std::string local_name;
    uint32_t class_of_device = 0;
    uint16_t link_policy = 0;
    bool ssp = false;
    bool sc_host = false;
    bool le_host = false;
    bool dut = false;
    uint16_t sugg_tx_octets = 27;
    uint16_t sugg_tx_time = 328;
    uint16_t rpa_timeout_s = 900;
    bool addr_resolution = false;
    // BR/EDR scans.
    uint8_t scan_enable = 0;  // bit 0 inquiry scan, bit 1 page scan
    uint16_t page_scan_interval = 0x0800, page_scan_window = 0x0012;
    uint16_t inquiry_scan_interval = 0x1000, inquiry_scan_window = 0x0012;
    uint8_t page_scan_type = 0, inquiry_scan_type = 0;
    std::vector<uint32_t> iac_laps = {0x9E8B33};
    uint8_t eir_fec = 0;
    std::vector<uint8_t> eir;
    uint32_t resets = 0;
  };

  HciControllerModel(Board& board, RadioCore& radio);
  HciControllerModel(Board& board, RadioCore& radio, const Config& config);
  ~HciControllerModel() override;

  Config& config() { return config_; }
  const State& state() const { return state_; }

  void on_h4(const std::vector<uint8_t>& packet) override;

  void add_hook(CommandHook* hook) { hooks_.push_back(hook); }
  // Called with every whole packet (channel byte first) the host sends on
  // logical channel lc; an empty function removes the listener.
  using ChannelListener = std::function<void(const std::vector<uint8_t>& packet)>;
  void set_channel_listener(uint8_t lc, ChannelListener listener);
  // Every later command opcode fails with status (0 removes the override).
  void set_status(uint16_t opcode, uint8_t status);

  // To the host, config.answer from now (events keep their order).
  void send_event(uint8_t code, const std::vector<uint8_t>& params);
  void command_complete(uint16_t opcode, const std::vector<uint8_t>& ret);
  void command_status(uint16_t opcode, uint8_t status);
  void send_acl(uint16_t handle_flags, const std::vector<uint8_t>& data);
  void send_sco(uint16_t handle_flags, const std::vector<uint8_t>& data);
  void send_iso(uint16_t handle_flags, const std::vector<uint8_t>& data);
  void send_raw(const std::vector<uint8_t>& packet);

  const std::vector<Command>& commands() const { return commands_; }
  size_t count(uint16_t opcode) const;
  std::vector<uint16_t> opcodes() const;
  // Host data packets (ACL, SCO, ISO, vendor channel), whole.
  const std::vector<std::vector<uint8_t>>& data_received() const { return data_; }
  const std::vector<std::string>& faults() const { return faults_; }

  // The host's ACL packet h4 (type byte first): checked against the
  // buffers, recorded, completed later; the whole L2CAP frame (one H4 ACL
  // packet, start flag) once its last fragment is in, else nothing.
  std::optional<std::vector<uint8_t>> take_host_acl(const std::vector<uint8_t>& h4);
  // Buffers of each transport the host holds now.
  uint16_t acl_in_use(bool le) const { return le ? le_in_use_ : bt_in_use_; }
  // The highest number of buffers the host held at once.
  uint16_t acl_peak(bool le) const { return le ? le_peak_ : bt_peak_; }
  // Packets the radio link could not take.
  size_t undelivered() const { return undelivered_; }

 private:
  Board& board_;
  RadioCore& radio_;
  Config config_;
  State state_;
  std::vector<CommandHook*> hooks_;
  std::map<uint8_t, ChannelListener> channel_listeners_;
  std::map<uint16_t, uint8_t> status_;
  std::vector<Command> commands_;
  std::vector<std::vector<uint8_t>> data_;
  std::vector<std::string> faults_;
  size_t undelivered_ = 0;
  uint64_t rand_state_ = 0x9E3779B97F4A7C15ull;
  std::map<uint16_t, bool> handle_le_;  // handle -> LE (true) or BR/EDR
  std::map<uint16_t, std::vector<uint8_t>> joining_;  // host frames being joined, by handle
  uint16_t le_in_use_ = 0, bt_in_use_ = 0, le_peak_ = 0, bt_peak_ = 0;
  bool initiating_ = false;

  bool is_le_handle(uint16_t handle) const;
  void learn(const std::vector<uint8_t>& packet);
  void fault(const std::string& text);

  void reset_state();
  void on_command(uint16_t opcode, const std::vector<uint8_t>& p);
  void apply_nvds(const std::vector<uint8_t>& p);
  void deliver(std::vector<uint8_t> packet);
};

}  // namespace sim
