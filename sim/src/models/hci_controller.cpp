#include "sim/models/hci_controller.h"

#include <cstdio>

namespace sim {

namespace {

constexpr uint8_t kCmd = 1, kAcl = 2, kSco = 3, kEvt = 4, kIso = 5;
constexpr uint8_t kCmdComplete = 0x0E, kCmdStatus = 0x0F;
constexpr uint8_t kOk = 0x00, kUnknownCommand = 0x01, kInvalidParams = 0x12;

uint16_t le16(const std::vector<uint8_t>& p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
uint64_t le64(const std::vector<uint8_t>& p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) {
    v = (v << 8) | p[i];
  }
  return v;
}

// Parameter lengths of the commands the model knows; -1: any length.
int param_len(uint16_t opcode) {
  switch (opcode) {
    case 0x0C03: case 0x1001: case 0x1003: case 0x1005: case 0x1009: case 0x1803:
    case 0x2003: case 0x2018: case 0x2060:
      return 0;
    case 0x0C01: case 0x2001: case 0xFC90: case 0xFC91:
      return 8;
    case 0x0C13:
      return 248;
    case 0x0C24:
      return 3;
    case 0x080F: case 0x202E: case 0x0C6D:
      return 2;
    case 0x0C56: case 0x0C7A: case 0x202D: case 0xFC92: case 0xFC93:
      return 1;
    case 0x2024:
      return 4;
    case 0xFC80:
      return 240;
    default:
      return -2;  // unknown
  }
}

}  // namespace

HciControllerModel::HciControllerModel(Board& board, RadioCore& radio) : HciControllerModel(board, radio, Config{}) {}

HciControllerModel::HciControllerModel(Board& board, RadioCore& radio, const Config& config)
    : board_(board), radio_(radio), config_(config) {
  state_.bd_addr = config_.bd_addr;
  state_.le_features = config_.le_features;
  state_.bt_features = config_.bt_features;
  radio_.set_hci_controller(this);
}

HciControllerModel::~HciControllerModel() { radio_.set_hci_controller(nullptr); }

void HciControllerModel::set_status(uint16_t opcode, uint8_t status) {
  if (status == 0) {
    status_.erase(opcode);
  } else {
    status_[opcode] = status;
  }
}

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
  if (packet[0] != kCmd) {
    data_.push_back(packet);
    const auto listener = channel_listeners_.find(packet[0]);
    if (listener != channel_listeners_.end()) {
      listener->second(packet);
    }
    return;
  }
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
  commands_.push_back({opcode, params, board_.clock().now()});
  if (config_.silent) {
    return;
  }
  for (CommandHook* hook : hooks_) {
    if (hook->on_command(*this, opcode, params)) {
      return;
    }
  }
  on_command(opcode, params);
}

void HciControllerModel::reset_state() {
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

void HciControllerModel::apply_nvds(const std::vector<uint8_t>& p) {
  state_.nvds = p;
  if (p[0] != 'N' || p[1] != 'V' || p[2] != 'D' || p[3] != 'S') {
    faults_.push_back("configuration block without its NVDS mark");
    return;
  }
  for (size_t at = 4; at + 3 <= p.size();) {
    const uint8_t tag = p[at], len = p[at + 2];
    if (tag == 0) {
      break;  // the zero rest of the block
    }
    if (at + 3 + len > p.size()) {
      faults_.push_back("configuration entry beyond the block");
      return;
    }
    if (tag == 0x01 && len == 6) {
      std::copy(p.begin() + at + 3, p.begin() + at + 9, state_.bd_addr.begin());
    }
    at += 3 + len;
  }
}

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
    command_complete(opcode, {forced->second});
    return;
  }
  std::vector<uint8_t> r = {kOk};
  switch (opcode) {
    case 0x0C03:
      reset_state();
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
      put16(r, 1021);  // ACL data length
      r.push_back(60);  // SCO data length
      put16(r, 8);     // ACL packets
      put16(r, 4);     // SCO packets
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
        rand_state_ ^= rand_state_ << 13;
        rand_state_ ^= rand_state_ >> 7;
        rand_state_ ^= rand_state_ << 17;
        r.push_back(static_cast<uint8_t>(rand_state_ >> 24));
      }
      break;
    case 0x2060:
      put16(r, 251);  // LE ACL data length
      r.push_back(8);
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

void HciControllerModel::deliver(std::vector<uint8_t> packet) {
  board_.clock().after(config_.answer, [this, packet = std::move(packet)] {
    if (!radio_.send_h4(packet)) {
      undelivered_++;
    }
  });
}

void HciControllerModel::send_event(uint8_t code, const std::vector<uint8_t>& params) {
  std::vector<uint8_t> pkt = {kEvt, code, static_cast<uint8_t>(params.size())};
  pkt.insert(pkt.end(), params.begin(), params.end());
  deliver(std::move(pkt));
}

void HciControllerModel::command_complete(uint16_t opcode, const std::vector<uint8_t>& ret) {
  std::vector<uint8_t> p = {config_.num_cmd_pkts};
  put16(p, opcode);
  p.insert(p.end(), ret.begin(), ret.end());
  send_event(kCmdComplete, p);
}

void HciControllerModel::command_status(uint16_t opcode, uint8_t status) {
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
  put16(pkt, static_cast<uint16_t>(data.size() & 0x3FFF));
  pkt.insert(pkt.end(), data.begin(), data.end());
  deliver(std::move(pkt));
}

void HciControllerModel::send_raw(const std::vector<uint8_t>& packet) { deliver(packet); }

void HciControllerModel::set_channel_listener(uint8_t lc, ChannelListener listener) {
  if (listener) {
    channel_listeners_[lc] = std::move(listener);
  } else {
    channel_listeners_.erase(lc);
  }
}

}  // namespace sim
