// The seam between a scripted BR/EDR phone's link (paging or being paged,
// pairing, the ACL link with its L2CAP signalling, SCO) and the profile
// logic that runs over it (the A2DP source with AVRCP, the HFP audio
// gateway). A profile sees whole L2CAP SDUs on channels it opened or
// accepted, and SCO packets; the link below fragments, reassembles and
// speaks the signalling, written apart from the firmware's kit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sim::peers {

class BrChannel {
 public:
  virtual ~BrChannel() = default;
  virtual uint16_t psm() const = 0;
  virtual uint16_t local_cid() const = 0;
  virtual uint16_t peer_mtu() const = 0;
  // One SDU to the device (fragmented by the link as the controller needs).
  virtual void send(const std::vector<uint8_t>& sdu) = 0;
  // Asks the device to close the channel.
  virtual void close() = 0;
};

struct BrChannelHandler {
  std::function<void(BrChannel&)> opened;
  std::function<void(BrChannel&, const std::vector<uint8_t>&)> received;
  std::function<void(BrChannel&)> closed;
};

struct BrScoHandler {
  // air_mode 0x02 CVSD, 0x03 transparent (mSBC); packet_len the SCO data length.
  std::function<void(uint16_t sco_handle, uint8_t air_mode, uint16_t packet_len)> connected;
  std::function<void(const std::vector<uint8_t>& packet)> received;
  std::function<void()> disconnected;
};

// What the phone's link offers its profiles.
class BrLink {
 public:
  virtual ~BrLink() = default;
  // Opens a channel to the device on psm; handler.opened follows once configured.
  virtual void open_channel(uint16_t psm, BrChannelHandler handler) = 0;
  // Accepts the device's requests for psm with this handler.
  virtual void listen(uint16_t psm, BrChannelHandler handler) = 0;
  // Sets up a synchronous link to the device (the gateway's side of a call's audio).
  virtual void setup_sco(uint8_t air_mode, BrScoHandler handler) = 0;
  virtual void send_sco(const std::vector<uint8_t>& packet) = 0;
  virtual void disconnect_sco() = 0;
  // Virtual time in ns, and work scheduled at an absolute virtual time.
  virtual uint64_t now_ns() const = 0;
  virtual void at(uint64_t time_ns, std::function<void()> work) = 0;
};

}  // namespace sim::peers
