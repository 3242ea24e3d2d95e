// The BR/EDR layer of dualmode_media_fw over the radio link to the
// controller model, with a hook that answers the BR/EDR commands as a
// controller that accepts them, and a peer's link brought up by the
// controller's events (connection request, completion) with the
// application confirming it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "gapc_bt.h"
#include "gapm.h"
#include "gapm_bt.h"
#include "host_fixture.h"

namespace zv_test {

using Bytes = std::vector<uint8_t>;

// Answers the BR/EDR commands: Command Status for those that end with an
// event of their own, Command Complete (status, and the address where the
// command starts with one) for the others.
class BtController : public sim::HciControllerModel::CommandHook {
 public:
  bool on_command(sim::HciControllerModel& c, uint16_t op, const Bytes& p) override {
    switch (op) {
      case 0x0C1A: case 0x0C1C: case 0x0C1E: case 0x0C3A: case 0x0C43: case 0x0C47: case 0x0C52:
        c.command_complete(op, {0});
        return true;
      case 0x0409: case 0x0411: case 0x0413: case 0x080B: case 0x0428: case 0x0429: case 0x0406:
        c.command_status(op, 0);
        return true;
      case 0x040A: case 0x040B: case 0x040C: case 0x042A: case 0x042B: case 0x042C: case 0x042D: case 0x0434: {
        Bytes r{0};
        r.insert(r.end(), p.begin(), p.begin() + 6);
        c.command_complete(op, r);
        return true;
      }
      default:
        return false;
    }
  }
};

inline std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t x : b) {
    std::snprintf(t, sizeof t, "%02X ", x);
    s += t;
  }
  if (!s.empty()) {
    s.pop_back();
  }
  return s;
}

inline Bytes unhex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size() + 1; i += 3) {
    b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  }
  return b;
}

class BtLinkTest : public HostStackTest {
 protected:
  static constexpr uint16_t kHdl = 0x0081;
  BtController hook;
  size_t seen = 0;  // host ACL packets already read

  void SetUp() override;
  // Configured (BR/EDR, SSP), page scan started, the peer's link up and
  // confirmed (conidx 0).
  void link_up(const gapm_callbacks_t* p_cbs);
  // The peer's L2CAP frame on cid to the host.
  void to_host(uint16_t cid, const Bytes& payload);
  // The host's L2CAP frames on cid since the last call, payloads only.
  std::vector<Bytes> from_host(uint16_t cid);
};

}  // namespace zv_test
