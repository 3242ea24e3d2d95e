/*
 * Plays the Bluetooth controller's side of the HCI link: it takes the host's H4 packets, records
 * them and answers commands with simulated events. on_h4 checks framing and logs the command, then
 * offers it to the hooks before on_command chooses a reply. Host ACL data goes to take_host_acl,
 * which counts buffers and joins fragments per handle. Packets towards the host end in deliver,
 * which updates the handle map through learn at once and sends after a simulated delay. Mistakes
 * by the host collect in faults_ instead of stopping the run.
 */
#include "sim/models/hci_controller.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// H4 packet indicators: the first byte of a packet, in either direction.
constexpr uint8_t kCmd = 1, kAcl = 2, kSco = 3, kEvt = 4, kIso = 5;
constexpr uint8_t kCmdComplete = 0x0E, kCmdStatus = 0x0F;
constexpr uint8_t kOk = 0x00, kUnknownCommand = 0x01, kInvalidParams = 0x12;

// Little-endian read without a bounds check, so the caller must know that at + 1 lies inside p.
// The bytes 03 0C give 0x0C03.
uint16_t le16(const std::vector<uint8_t>& p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
// Needs eight bytes, which param_len has already enforced for the two mask commands that use it.
// Starting from byte 7 leaves p[0] in the lowest bits.
uint64_t le64(const std::vector<uint8_t>& p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) {
    v = (v << 8) | p[i];
  }
  return v;
}

// Parameter lengths of the commands the model knows; -1: any length.
int param_len(uint16_t opcode) {
  // A command needs an entry here before its case in on_command can be reached, because the
  // default of -2 is answered with Unknown Command. With -1 the length goes unchecked, so the code
  // handling such a command must check the size before it indexes the parameters.
  switch (opcode) {
    case 0x0C03: case 0x1001: case 0x1003: case 0x1005: case 0x1009: case 0x1803:
    case 0x2003: case 0x2018: case 0x2060: case 0x200E:
      return 0;
    case 0x2016:
      return 2;
    case 0x0C01: case 0x2001: case 0xFC90: case 0xFC91:
      return 8;
    case 0x0C13:
      return 248;
    case 0x0C24:
      return 3;
    case 0x080F: case 0x202E: case 0x0C6D:
      return 2;
    case 0x0C56: case 0x0C7A: case 0x202D: case 0xFC92: case 0xFC93: case 0x0C1A: case 0x0C43: case 0x0C47:
      return 1;
    case 0x0C1C: case 0x0C1E:
      return 4;
    case 0x0C52:
      return 241;
    // BR/EDR link commands, which need a peer (a scripted phone answers
    // them first when there is one), and the host's pairing replies.
    case 0x0C3A: case 0x0405: case 0x0409: case 0x040A: case 0x0411: case 0x0413: case 0x0419: case 0x041B:
    case 0x0428: case 0x0429: case 0x042A: case 0x080B:
    case 0x040B: case 0x040C: case 0x040D: case 0x040E: case 0x042B: case 0x042C: case 0x042D: case 0x042E:
    case 0x042F: case 0x0434:
      return -1;
    case 0x2024:
      return 4;
    case 0xFC80:
      return 240;
    case 0x2043:
      return -1;
    default:
      return -2;  // unknown
  }
}

// Return parameters after the status, for a forced failure to carry too.
size_t ret_len(uint16_t opcode) {
  // Keeps a forced failure as long as the successful reply. A forced error on 0x1009, for example,
  // gives seven bytes: the status and six zeros.
  switch (opcode) {
    case 0x1001: case 0x1003: case 0x2003: case 0x2018:
      return 8;
    case 0x1005:
      return 7;
    case 0x1009: case 0x2060:
    case 0x040B: case 0x040C: case 0x040D: case 0x040E: case 0x042B: case 0x042C: case 0x042D: case 0x042E:
    case 0x042F: case 0x0434:
      return 6;  // the address
    default:
      return 0;
  }
}

// Commands answered with Command Status.
bool answers_with_status(uint16_t opcode) {
  // Decides the event type for forced failures and for commands without a peer. A command handled
  // by its own branch in on_command has to agree with this list, as 0x2016 and 0x2043 do.
  switch (opcode) {
    case 0x2016: case 0x2043: case 0x0405: case 0x0409: case 0x040A: case 0x0411: case 0x0413: case 0x0419:
    case 0x041B: case 0x0428: case 0x0429: case 0x042A: case 0x080B:
      return true;
    default:
      return false;
  }
}

// The BR/EDR link commands and replies that name a peer the model has no
// link to.
bool needs_peer(uint16_t opcode) {
  // The entries that are also in answers_with_status are refused with a Command Status. The others
  // are replies that start with the peer's address and get a Command Complete that repeats it.
  switch (opcode) {
    case 0x0405: case 0x0409: case 0x040A: case 0x0411: case 0x0413: case 0x0419: case 0x041B: case 0x0428:
    case 0x0429: case 0x042A: case 0x080B: case 0x040B: case 0x040C: case 0x040D: case 0x040E: case 0x042B:
    case 0x042C: case 0x042D: case 0x042E: case 0x042F: case 0x0434:
      return true;
    default:
      return false;
  }
}

}  // namespace

HciControllerModel::HciControllerModel(Board& board, RadioCore& radio) : HciControllerModel(board, radio, Config{}) {}

// The address and features are copied from the configuration because commands can change them
// later, while config_ keeps the initial values. Registering with the radio comes last, once the
// state is filled in.
HciControllerModel::HciControllerModel(Board& board, RadioCore& radio, const Config& config)
    : board_(board), radio_(radio), config_(config) {
  state_.bd_addr = config_.bd_addr;
  state_.le_features = config_.le_features;
  state_.bt_features = config_.bt_features;
  radio_.set_hci_controller(this);
}

// Detaches from the radio so that it keeps no pointer to a destroyed model. The radio must
// therefore outlive the model.
HciControllerModel::~HciControllerModel() { radio_.set_hci_controller(nullptr); }

// Forces the status that later commands with this opcode are answered with; it stays in force
// until it is set to zero, which brings back the normal behaviour. A forced command has no effect
// on the model's state.
void HciControllerModel::set_status(uint16_t opcode, uint8_t status) {
  if (status == 0) {
    status_.erase(opcode);
  } else {
    status_[opcode] = status;
  }
}

// Counts what on_h4 logged, which includes commands that were refused, answered by a hook or left
// unanswered in silent mode. Commands with broken framing were never logged.
size_t HciControllerModel::count(uint16_t opcode) const {
  size_t n = 0;
  for (const Command& c : commands_) {
    n += c.opcode == opcode ? 1 : 0;
  }
  return n;
}

std::vector<uint16_t> HciControllerModel::opcodes() const {
  std::vector<uint16_t> v;
  for (const Command& c : commands_) {
    v.push_back(c.opcode);
  }
  return v;
}

void HciControllerModel::on_h4(const std::vector<uint8_t>& packet) {
  if (packet.empty()) {
    return;
  }
  // The joined frame is dropped here because nothing in this path consumes it; the call matters
  // for its buffer accounting, its completion event and its checks.
  if (packet[0] == kAcl) {
    (void)take_host_acl(packet);
    return;
  }
  // Types other than command and ACL are stored whole and passed to the listener registered for
  // their type byte. ACL has already returned above, so a listener registered for it is not called
  // from here.
  if (packet[0] != kCmd) {
    data_.push_back(packet);
    const auto listener = channel_listeners_.find(packet[0]);
    if (listener != channel_listeners_.end()) {
      listener->second(packet);
    }
    return;
  }
  // A command header is the type byte, a two-byte opcode and a length byte. The packet 01 03 0C 00
  // is opcode 0x0C03 with no parameters, four bytes in all.
  if (packet.size() < 4) {
    faults_.push_back("command shorter than its header");
    return;
  }
  const uint16_t opcode = le16(packet, 1);
  const size_t len = packet[3];
  if (packet.size() != 4 + len) {
    faults_.push_back("command whose length field disagrees with its size");
    return;
  }
  std::vector<uint8_t> params(packet.begin() + 4, packet.end());
  // Logged before the silent check and the hooks, so the record shows what the host sent even when
  // no answer follows.
  commands_.push_back({opcode, params, board_.clock().now()});
  if (config_.silent) {
    return;
  }
  // Hooks run in order and the first to return true takes over the command; the model then sends
  // no reply of its own and changes no state for it.
  for (CommandHook* hook : hooks_) {
    if (hook->on_command(*this, opcode, params)) {
      return;
    }
  }
  on_command(opcode, params);
}

void HciControllerModel::reset_state() {
  // Starting from a fresh State means a field goes back to its default unless it is copied here.
  // Address, features, NVDS block and transmit powers are kept across the reset, and the reset
  // counter goes up by one. Logs, faults and peak counts live outside State and are untouched; the
  // link tracking is cleared by the caller.
  State fresh;
  fresh.bd_addr = state_.bd_addr;
  fresh.le_features = state_.le_features;
  fresh.bt_features = state_.bt_features;
  fresh.nvds = state_.nvds;
  fresh.le_tx_power = state_.le_tx_power;
  fresh.bt_tx_power = state_.bt_tx_power;
  fresh.le_tx_power_set = state_.le_tx_power_set;
  fresh.bt_tx_power_set = state_.bt_tx_power_set;
  fresh.resets = state_.resets + 1;
  state_ = fresh;
}

// Walks the tagged entries of the configuration block; on_command has already made sure that it is
// 240 bytes long. The raw block is stored before it is checked, and a malformed one records a
// fault while the command still completes with success.
void HciControllerModel::apply_nvds(const std::vector<uint8_t>& p) {
  state_.nvds = p;
  if (p[0] != 'N' || p[1] != 'V' || p[2] != 'D' || p[3] != 'S') {
    faults_.push_back("configuration block without its NVDS mark");
    return;
  }
  // An entry is a tag, one byte that is not looked at, a length and then the data. With an entry
  // at 4 and a length of 6, the data is bytes 7 to 12 and the next entry starts at 13.
  for (size_t at = 4; at + 3 <= p.size();) {
    const uint8_t tag = p[at], len = p[at + 2];
    if (tag == 0) {
      break;  // the zero rest of the block
    }
    if (at + 3 + len > p.size()) {
      faults_.push_back("configuration entry beyond the block");
      return;
    }
    // Tag 0x01 is the one entry that takes effect, replacing the device address; other tags are
    // stepped over by their length.
    if (tag == 0x01 && len == 6) {
      std::copy(p.begin() + at + 3, p.begin() + at + 9, state_.bd_addr.begin());
    }
    at += 3 + len;
  }
}

// The order of the checks matters: unknown opcode, wrong length, forced status, missing peer, then
// the real handling. A malformed command is thus reported as such even when a status is forced,
// and the cases below may index p up to the length in param_len.
void HciControllerModel::on_command(uint16_t opcode, const std::vector<uint8_t>& p) {
  const int want = param_len(opcode);
  if (want == -2) {
    command_complete(opcode, {kUnknownCommand});
    return;
  }
  if (want >= 0 && p.size() != static_cast<size_t>(want)) {
    char text[80];
    std::snprintf(text, sizeof text, "command 0x%04x with %zu parameter bytes", opcode, p.size());
    faults_.push_back(text);
    command_complete(opcode, {kInvalidParams});
    return;
  }
  auto forced = status_.find(opcode);
  if (forced != status_.end()) {
    if (answers_with_status(opcode)) {
      command_status(opcode, forced->second);
      return;
    }
    // One status byte plus the zeroed return parameters, so that a host which parses a fixed-size
    // reply finds all its bytes.
    std::vector<uint8_t> r(1 + ret_len(opcode), 0);
    r[0] = forced->second;
    command_complete(opcode, r);
    return;
  }
  if (needs_peer(opcode)) {
    // No peer here: Unknown Connection Identifier, the address echoed in a
    // reply's Command Complete.
    if (answers_with_status(opcode)) {
      command_status(opcode, 0x02);
    } else {
      std::vector<uint8_t> r = {0x02};
      // Copies at most six bytes, then pads to seven, so a reply command with short parameters
      // still gets a full-sized answer.
      r.insert(r.end(), p.begin(), p.begin() + static_cast<long>(std::min<size_t>(6, p.size())));
      r.resize(7, 0);
      command_complete(opcode, r);
    }
    return;
  }
  if (opcode == 0x2016) {
    // The low 12 bits are the connection handle; the upper four are masked off before the lookup,
    // as they are when learn stores it.
    const uint16_t handle = le16(p, 0) & 0x0FFF;
    if (!handle_le_.count(handle)) {
      command_status(opcode, 0x02);  // unknown connection identifier
      return;
    }
    // The status goes out before the LE Meta event with the features, the order in which a host
    // expects the two.
    command_status(opcode, kOk);
    std::vector<uint8_t> e = {0x04, kOk};
    put16(e, handle);
    e.insert(e.end(), config_.peer_le_features.begin(), config_.peer_le_features.end());
    send_event(0x3E, e);
    return;
  }
  // A second attempt is refused with 0x0C, Command Disallowed, while one is pending. The flag ends
  // with a cancel, a reset, or a successful connection event with role 0 seen by learn.
  if (opcode == 0x2043) {
    command_status(opcode, initiating_ ? 0x0C : kOk);  // one initiating at a time
    initiating_ = true;
    return;
  }
  if (opcode == 0x200E) {
    command_complete(opcode, {initiating_ ? kOk : static_cast<uint8_t>(0x0C)});
    // A cancelled attempt still ends in a connection complete event, here with a failure status.
    // learn ignores events that report failure, so the flag has to be cleared by hand.
    if (initiating_) {
      initiating_ = false;
      std::vector<uint8_t> e(31, 0);
      e[0] = 0x0A;
      e[1] = 0x02;  // unknown connection identifier
      send_event(0x3E, e);
    }
    return;
  }
  // What follows answers with a Command Complete whose first byte is the status; a case appends
  // its return parameters or overwrites r[0] to fail.
  std::vector<uint8_t> r = {kOk};
  switch (opcode) {
    case 0x0C03:
      reset_state();
      // These live outside State, so reset_state does not reach them. Left alone, old handles,
      // half-joined frames and taken buffers would carry over into the host's next session.
      handle_le_.clear();
      joining_.clear();
      le_in_use_ = bt_in_use_ = 0;
      initiating_ = false;
      break;
    case 0x1001:
      r.push_back(config_.hci_version);
      put16(r, config_.hci_revision);
      r.push_back(config_.lmp_version);
      put16(r, config_.manufacturer);
      put16(r, config_.lmp_subversion);
      break;
    case 0x1003:
      r.insert(r.end(), state_.bt_features.begin(), state_.bt_features.end());
      break;
    case 0x1005:
      put16(r, config_.acl_len);
      r.push_back(config_.sco_len);
      put16(r, config_.acl_nb);
      put16(r, config_.sco_nb);
      break;
    case 0x1009:
      r.insert(r.end(), state_.bd_addr.begin(), state_.bd_addr.end());
      break;
    case 0x0C01:
      state_.event_mask = le64(p);
      break;
    case 0x2001:
      state_.le_event_mask = le64(p);
      break;
    case 0x0C13: {
      // The name field is always 248 bytes; the name ends at the first zero, or fills the whole
      // field when there is none.
      size_t n = 0;
      while (n < p.size() && p[n] != 0) {
        n++;
      }
      state_.local_name.assign(p.begin(), p.begin() + static_cast<long>(n));
      break;
    }
    case 0x0C24:
      state_.class_of_device = p[0] | (p[1] << 8) | (p[2] << 16);
      break;
    case 0x080F:
      state_.link_policy = le16(p, 0);
      break;
    case 0x0C56:
      state_.ssp = p[0] != 0;
      break;
    case 0x0C1A:
      state_.scan_enable = p[0];
      break;
    case 0x0C1C:
      state_.page_scan_interval = le16(p, 0);
      state_.page_scan_window = le16(p, 2);
      break;
    case 0x0C1E:
      state_.inquiry_scan_interval = le16(p, 0);
      state_.inquiry_scan_window = le16(p, 2);
      break;
    case 0x0C43:
      state_.inquiry_scan_type = p[0];
      break;
    case 0x0C47:
      state_.page_scan_type = p[0];
      break;
    case 0x0C3A:
      // The length is not fixed by param_len, so it is checked here: one count byte and three
      // bytes per code. Two codes need 7 bytes, and a count of zero is refused. On a mismatch the
      // previous list stays.
      if (p.empty() || p[0] == 0 || p.size() != 1u + 3u * p[0]) {
        r[0] = kInvalidParams;
        fault("Write Current IAC LAP whose count disagrees with its length");
        break;
      }
      state_.iac_laps.clear();
      for (size_t i = 1; i + 3 <= p.size(); i += 3) {
        state_.iac_laps.push_back(static_cast<uint32_t>(p[i] | (p[i + 1] << 8) | (p[i + 2] << 16)));
      }
      break;
    case 0x0C52:
      state_.eir_fec = p[0];
      // The first byte is the FEC flag, which leaves 240 bytes of inquiry response data, stored
      // with their padding.
      state_.eir.assign(p.begin() + 1, p.end());
      break;
    case 0x0C7A:
      state_.sc_host = p[0] != 0;
      break;
    case 0x0C6D:
      state_.le_host = p[0] != 0;
      break;
    case 0x1803:
      state_.dut = true;
      break;
    case 0x2003:
      r.insert(r.end(), state_.le_features.begin(), state_.le_features.end());
      break;
    case 0x2018:
      // LE Rand: 8 bytes of a fixed-seed sequence, the same in every run.
      for (int i = 0; i < 8; i++) {
        // A xorshift step per byte. The state is not part of State, so a reset does not restart
        // the sequence, and it must never be zero because zero maps to itself.
        rand_state_ ^= rand_state_ << 13;
        rand_state_ ^= rand_state_ >> 7;
        rand_state_ ^= rand_state_ << 17;
        r.push_back(static_cast<uint8_t>(rand_state_ >> 24));
      }
      break;
    case 0x2060:
      put16(r, config_.le_acl_len);
      r.push_back(config_.le_acl_nb);
      put16(r, 310);  // ISO data length
      r.push_back(8);
      break;
    case 0x2024:
      state_.sugg_tx_octets = le16(p, 0);
      state_.sugg_tx_time = le16(p, 2);
      break;
    case 0x202E:
      state_.rpa_timeout_s = le16(p, 0);
      break;
    case 0x202D:
      state_.addr_resolution = p[0] != 0;
      break;
    case 0xFC80:
      apply_nvds(p);
      break;
    case 0xFC90:
      std::copy(p.begin(), p.end(), state_.le_features.begin());
      break;
    case 0xFC91:
      std::copy(p.begin(), p.end(), state_.bt_features.begin());
      break;
    case 0xFC92:
      state_.le_tx_power = static_cast<int8_t>(p[0]);
      state_.le_tx_power_set = true;
      break;
    case 0xFC93:
      state_.bt_tx_power = static_cast<int8_t>(p[0]);
      state_.bt_tx_power_set = true;
      break;
    default:
      break;
  }
  command_complete(opcode, r);
}

// Also prints the fault, unlike the places that push to faults_ directly.
void HciControllerModel::fault(const std::string& text) {
  faults_.push_back(text);
  std::fprintf(stderr, "hci controller model: %s\n", text.c_str());
}

bool HciControllerModel::is_le_handle(uint16_t handle) const {
  auto it = handle_le_.find(handle);
  // A handle the model never saw come up counts as LE when there are LE
  // buffers (the LE peers' links), else as BR/EDR.
  return it != handle_le_.end() ? it->second : config_.le_acl_nb != 0;
}

// Handles the host hears of: their transport, and their end.
void HciControllerModel::learn(const std::vector<uint8_t>& packet) {
  if (packet.size() < 3 || packet[0] != kEvt) {
    return;
  }
  const uint8_t code = packet[1];
  const std::vector<uint8_t> p(packet.begin() + 3, packet.end());
  // LE Meta event, connection complete in its plain (0x01) or enhanced (0x0A) form. After the
  // subevent and status come the handle at 2 and the role at 4, where 0 means the local side
  // initiated.
  if (code == 0x3E && p.size() >= 5 && (p[0] == 0x01 || p[0] == 0x0A) && p[1] == kOk) {
    handle_le_[le16(p, 2) & 0x0FFF] = true;
    if (p[4] == 0) {
      initiating_ = false;  // the initiating connected
    }
  } else if (code == 0x03 && p.size() >= 3 && p[0] == kOk) {
    handle_le_[le16(p, 1) & 0x0FFF] = false;
  } else if (code == 0x05 && p.size() >= 3 && p[0] == kOk) {
    const uint16_t handle = le16(p, 1) & 0x0FFF;
    handle_le_.erase(handle);
    joining_.erase(handle);
  }
}

// Charges one controller buffer for the packet, schedules its release and returns the complete
// L2CAP frame once its last fragment is in. Returns nullopt while a frame is incomplete or when
// the packet is rejected. A packet rejected before the buffer is taken produces no completion
// event.
std::optional<std::vector<uint8_t>> HciControllerModel::take_host_acl(const std::vector<uint8_t>& h4) {
  data_.push_back(h4);
  if (h4.size() < 5 || h4[0] != kAcl) {
    fault("ACL packet shorter than its header");
    return std::nullopt;
  }
  const uint16_t hf = le16(h4, 1);
  const uint16_t handle = hf & 0x0FFF;
  // Bits 12 and 13 are the packet boundary flag; 0x1 marks a continuation, and other values are
  // treated as a start.
  const uint8_t pb = (hf >> 12) & 0x3;
  const size_t len = le16(h4, 3);
  if (h4.size() != 5 + len) {
    fault("ACL packet whose length field disagrees with its size");
    return std::nullopt;
  }
  // With no LE buffers configured, LE links share the BR/EDR pool, as HCI prescribes when the LE
  // buffer count is zero.
  const bool le = is_le_handle(handle) && config_.le_acl_nb != 0;
  const uint16_t max_len = le ? config_.le_acl_len : config_.acl_len;
  const uint16_t nb = le ? config_.le_acl_nb : config_.acl_nb;
  uint16_t& in_use = le ? le_in_use_ : bt_in_use_;
  uint16_t& peak = le ? le_peak_ : bt_peak_;
  char text[120];
  if (len > max_len) {
    std::snprintf(text, sizeof text, "ACL packet of %zu bytes on handle 0x%03x over the %u-byte buffers", len, handle,
                  max_len);
    fault(text);
    return std::nullopt;
  }
  if (in_use >= nb) {
    std::snprintf(text, sizeof text, "ACL buffer overrun on handle 0x%03x: all %u %s buffers taken", handle, nb,
                  le ? "LE" : "BR/EDR");
    fault(text);
    return std::nullopt;
  }
  in_use++;
  peak = std::max(peak, in_use);
  // The transport is captured by value, so the buffer goes back to the pool it came from even if
  // the handle has been forgotten by then.
  board_.clock().after(config_.acl_complete, [this, handle, le] {
    uint16_t& n = le ? le_in_use_ : bt_in_use_;
    // A reset zeroes the counters while completions may be pending; without this guard a late one
    // would wrap the count to 65535.
    if (n > 0) {
      n--;
    }
    // Number Of Completed Packets: one handle, one packet.
    std::vector<uint8_t> e = {1};
    put16(e, handle);
    put16(e, 1);
    send_event(0x13, e);
  });
  // Joined per handle: a start begins a frame, continuations extend it.
  std::vector<uint8_t> payload(h4.begin() + 5, h4.end());
  // An empty entry means that no frame is in progress, so creating it by this lookup is harmless.
  std::vector<uint8_t>& frame = joining_[handle];
  if (pb == 0x1) {
    if (frame.empty()) {
      fault("ACL continuation without a start");
      return std::nullopt;
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
  } else {
    if (!frame.empty()) {
      // The unfinished frame is dropped and the new one replaces it.
      fault("ACL start while a frame was incomplete");
    }
    frame = payload;
  }
  if (frame.size() < 4) {
    return std::nullopt;
  }
  // The L2CAP header is a two-byte length and a two-byte channel. With a length of 30, the frame
  // needs 34 bytes: a first fragment of 27 waits until 7 more arrive.
  const size_t need = 4 + le16(frame, 0);
  if (frame.size() < need) {
    return std::nullopt;
  }
  if (frame.size() > need) {
    fault("ACL frame longer than its L2CAP header says");
  }
  std::vector<uint8_t> whole = {kAcl};
  // The joined frame gets a new header with boundary flag 0x2 and the full size, as if it had
  // arrived in one piece.
  put16(whole, static_cast<uint16_t>(handle | (0x2 << 12)));
  put16(whole, static_cast<uint16_t>(frame.size()));
  whole.insert(whole.end(), frame.begin(), frame.end());
  joining_.erase(handle);
  return whole;
}

void HciControllerModel::deliver(std::vector<uint8_t> packet) {
  // Learned now, not when the delay ends, so the model already knows a handle before the host can
  // use it.
  learn(packet);
  board_.clock().after(config_.answer, [this, packet = std::move(packet)] {
    if (!radio_.send_h4(packet)) {
      undelivered_++;
    }
  });
}

// The length field is a single byte, so params may hold at most 255 bytes.
void HciControllerModel::send_event(uint8_t code, const std::vector<uint8_t>& params) {
  std::vector<uint8_t> pkt = {kEvt, code, static_cast<uint8_t>(params.size())};
  pkt.insert(pkt.end(), params.begin(), params.end());
  deliver(std::move(pkt));
}

// ret begins with the status. For a successful 0x0C03 the event parameters are the packet credit,
// 03 0C and 00.
void HciControllerModel::command_complete(uint16_t opcode, const std::vector<uint8_t>& ret) {
  std::vector<uint8_t> p = {config_.num_cmd_pkts};
  put16(p, opcode);
  p.insert(p.end(), ret.begin(), ret.end());
  send_event(kCmdComplete, p);
}

void HciControllerModel::command_status(uint16_t opcode, uint8_t status) {
  // Here the status comes before the credit and opcode, the reverse of Command Complete.
  std::vector<uint8_t> p = {status, config_.num_cmd_pkts};
  put16(p, opcode);
  send_event(kCmdStatus, p);
}

void HciControllerModel::send_acl(uint16_t handle_flags, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> pkt = {kAcl};
  put16(pkt, handle_flags);
  put16(pkt, static_cast<uint16_t>(data.size()));
  pkt.insert(pkt.end(), data.begin(), data.end());
  deliver(std::move(pkt));
}

void HciControllerModel::send_sco(uint16_t handle_flags, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> pkt = {kSco};
  put16(pkt, handle_flags);
  pkt.push_back(static_cast<uint8_t>(data.size()));
  pkt.insert(pkt.end(), data.begin(), data.end());
  deliver(std::move(pkt));
}

void HciControllerModel::send_iso(uint16_t handle_flags, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> pkt = {kIso};
  put16(pkt, handle_flags);
  // The ISO length field has 14 bits; the two above it are kept clear.
  put16(pkt, static_cast<uint16_t>(data.size() & 0x3FFF));
  pkt.insert(pkt.end(), data.begin(), data.end());
  deliver(std::move(pkt));
}

// Sends a ready-made H4 packet, splitting ACL data larger than peer_acl_fragment; zero turns
// splitting off. With a limit of 27, a 60-byte payload goes out as 27, 27 and 6 bytes.
void HciControllerModel::send_raw(const std::vector<uint8_t>& packet) {
  const size_t cut = config_.peer_acl_fragment;
  if (cut == 0 || packet.size() < 5 || packet[0] != kAcl || packet.size() - 5 <= cut) {
    deliver(packet);
    return;
  }
  // The peer's frame as the controller passes it on in pieces.
  const uint16_t hf = le16(packet, 1);
  for (size_t at = 5; at < packet.size(); at += cut) {
    const size_t n = std::min(cut, packet.size() - at);
    // The first piece keeps the original boundary flag and the rest become continuations. Header
    // 0x2001 is followed by 0x1001, with the handle and the top two bits unchanged.
    const uint16_t flags = at == 5 ? (hf & 0x3000) : 0x1000;
    std::vector<uint8_t> part = {kAcl};
    put16(part, static_cast<uint16_t>((hf & 0xCFFF) | flags));
    put16(part, static_cast<uint16_t>(n));
    part.insert(part.end(), packet.begin() + static_cast<long>(at), packet.begin() + static_cast<long>(at + n));
    deliver(std::move(part));
  }
}

// One listener per packet type: a new one replaces the old, and an empty one removes it.
void HciControllerModel::set_channel_listener(uint8_t lc, ChannelListener listener) {
  if (listener) {
    channel_listeners_[lc] = std::move(listener);
  } else {
    channel_listeners_.erase(lc);
  }
}

}  // namespace sim
