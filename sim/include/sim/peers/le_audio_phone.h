// A scripted LE Audio unicast client (a phone) on the far side of the
// controller: it connects to the device as central, pairs (secure
// connections, Just Works, with the device's modelled key agreement),
// discovers the audio services, configures an ASE (codec, QoS), enables it,
// sets up the CIS, streams ISO SDUs (LC3 frames from a caller's source),
// disables, releases and disconnects; or misbehaves on request.
//
// It speaks H4: what the host sends (commands, ACL) comes in through
// on_h4_from_host; what it sends goes out through the send function given.
// It answers the host's commands that concern its link (LTK replies,
// accepting the CIS, ISO data path set-up, disconnection) and returns false
// for every other command, which the controller model answers. Each step
// sends its PDUs and then calls settle(), which lets the host run (a test
// pumps the host stack's kernel; on the whole board the simulated time
// runs), so the steps read as a script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::peers {

class LeAudioPhone {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Config {
    uint8_t addr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    uint8_t addr_type = 0;
    uint16_t acl_hdl = 0x0040;
    uint16_t cis_hdl = 0x0060;
    uint8_t adv_hdl = 0;  // the device's advertising set the connection ends
    uint8_t cig_id = 1;
    uint8_t cis_id = 1;
    // Codec configuration (LC3 codes): 16 kHz, 10 ms, 40 octets, front centre.
    uint8_t sampling_freq = 3;
    uint8_t frame_dur = 1;
    uint16_t octets = 40;
    uint32_t location = 0x4;
    uint8_t target_latency = 2;
    uint32_t sdu_interval_us = 10000;
    uint32_t pres_delay_us = 20000;
    uint8_t rtn = 2;
    uint16_t max_latency_ms = 20;
    uint16_t contexts = 0x0004;  // media
    // The phone's identity key, distributed in pairing.
    uint8_t irk[16] = {0x49, 0x52, 0x4B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  };

  LeAudioPhone(std::function<void(const Bytes&)> send, std::function<void()> settle);
  LeAudioPhone(std::function<void(const Bytes&)> send, std::function<void()> settle, const Config& config);

  Config& config() { return config_; }

  // What the host sends; true when the phone took the packet (a command it
  // answers itself, or ACL data of its link).
  bool on_h4_from_host(const Bytes& h4);

  // ---- the script ---------------------------------------------------------------------
  void connect();                 // the device advertised: the link comes up
  // The link's controllers agreed longer packets (LE Data Length Change).
  void data_length_change(uint16_t tx_octets, uint16_t tx_time_us, uint16_t rx_octets, uint16_t rx_time_us);
  bool pair();                    // pairing and encryption; true when both ended well
  // Encryption with the key of an earlier pairing (a bonded reconnection):
  // true when the host answered the key request with that key.
  bool encrypt();
  bool discover();                // services, characteristics, CCCs; true when ASCS and PACS were found
  void enable_notifications();    // every CCC of the audio services
  Bytes configure_codec(uint8_t ase_id);  // each returns the control point notification
  Bytes configure_qos(uint8_t ase_id);
  Bytes enable(uint8_t ase_id);
  void create_cis();              // the CIS request; established when the host accepts
  // Streams n SDUs, one frame of config().octets bytes each from source
  // (seq is the SDU's number), every sdu_interval_us; status per SDU from
  // status_of (0 valid, 1 invalid, 2 lost), default valid.
  void stream(uint32_t n, const std::function<Bytes(uint32_t seq, uint16_t octets)>& source,
              const std::function<uint8_t(uint32_t seq)>& status_of = nullptr);
  Bytes disable(uint8_t ase_id);
  Bytes release(uint8_t ase_id);
  void disconnect_cis();
  void disconnect();

  // Raw operations for misbehaviour: any control point write, any ATT PDU,
  // any SMP PDU.
  Bytes write_cp(const Bytes& op);
  Bytes att_request(const Bytes& pdu);  // returns the response PDU (empty when none)
  void smp_send(const Bytes& pdu);

  // ---- what the phone saw -----------------------------------------------------------------
  bool connected() const { return connected_; }
  bool encrypted() const { return encrypted_; }
  bool cis_up() const { return cis_up_; }
  // Last state of each ASE id from its notifications (and reads).
  std::optional<uint8_t> ase_state(uint8_t ase_id) const;
  const std::vector<Bytes>& notifications() const { return ntfs_; }
  const std::vector<Bytes>& smp_from_host() const { return smp_rx_; }
  // Handles found by discovery (by characteristic UUID, in order).
  std::vector<uint16_t> value_handles(uint16_t uuid) const;
  uint16_t cp_handle() const;
  const Bytes& host_identity_irk() const { return host_irk_; }
  uint32_t sdus_sent() const { return sdus_sent_; }
  // Host commands the phone answered, by opcode.
  const std::vector<uint16_t>& answered() const { return answered_; }

 private:
  struct Char {
    uint16_t decl;
    uint16_t value;
    uint16_t uuid;
    uint8_t prop;
    uint16_t ccc;
  };

  Config config_;
  std::function<void(const Bytes&)> send_;
  std::function<void()> settle_;
  bool connected_ = false;
  bool encrypted_ = false;
  bool cis_up_ = false;
  bool cis_accepted_ = false;
  uint16_t iso_seq_ = 0;
  uint32_t sdus_sent_ = 0;
  std::vector<Bytes> att_rsp_;
  std::vector<Bytes> ntfs_;
  std::vector<Bytes> smp_rx_;
  std::map<uint8_t, uint8_t> ase_states_;
  std::vector<std::pair<uint16_t, uint16_t>> services_;  // start, end
  std::vector<uint16_t> service_uuids_;
  std::vector<Char> chars_;
  Bytes rand_i_;
  Bytes rand_r_;
  Bytes key_;
  Bytes host_irk_;
  std::vector<uint16_t> answered_;

  void event(uint8_t code, const Bytes& params);
  void le_event(const Bytes& params);
  void cmd_complete(uint16_t opcode, const Bytes& ret);
  void cmd_status(uint16_t opcode, uint8_t status);
  void disconnection(uint16_t hdl);
  void acl(uint16_t cid, const Bytes& pdu);
  void on_acl(const Bytes& pkt);
  void on_att(const Bytes& pdu);
  Bytes take_smp(uint8_t op);
  Bytes cp_result();
  void note_ase(const Bytes& value);
};

}  // namespace sim::peers
