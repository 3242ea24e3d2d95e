// The radio core's side of the rpmsg link: the device (remote) role over the
// two split virtio rings the application core places in the shared-memory
// window, and one named endpoint with the name service.
//
// Written for the simulation on its own, from the public virtio and rpmsg
// layouts, so that the firmware's layer is checked against an independent
// implementation of the same wire format. It reads and writes the window
// through host pointers (the window is host memory in sim) and never trusts
// an address or length the application core wrote: everything is checked
// against the window, and a bad entry is recorded in faults() and skipped
// (an available buffer is then given back unused).
//
// Window layout (B the buffer size, all parts 32-byte aligned): status byte
// at the start, 32 bytes; the buffers from start + 32; ring 1 after 2 x
// round-up(N x B, 32) bytes of buffers; ring 0 after round-up(vring size,
// 32) bytes of ring 1. The host posts its receive buffers in ring 0 (where
// the remote sends) and sends in ring 1.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class RpmsgRemote {
 public:
  static constexpr uint32_t kHeaderBytes = 16;
  static constexpr uint32_t kNsAddr = 0x35;
  static constexpr uint32_t kAddrAny = 0xFFFFFFFFu;
  static constexpr uint8_t kDriverOk = 0x04;

  struct Layout {
    uintptr_t window = 0;
    size_t size = 0;
    uint32_t buffer_size = 0;
    unsigned int descriptors = 0;
    uintptr_t status = 0;
    uintptr_t buffers = 0;
    uintptr_t ring1 = 0;  // the host sends here
    uintptr_t ring0 = 0;  // the host receives here
  };
  // The layout of a window for buffers of buffer_size bytes; nothing when
  // the window cannot hold one descriptor per ring.
  static std::optional<Layout> layout(uintptr_t window, size_t size, uint32_t buffer_size);

  struct Message {
    uint32_t src;
    uint32_t dst;
    std::vector<uint8_t> payload;
  };

  // Called when this side has put something in ring 0 (the radio core kicks).
  std::function<void()> kick_host;
  // Each message to the endpoint (empty bind messages excluded).
  std::function<void(const std::vector<uint8_t>&)> on_message;

  // A new link over the window (the shared-memory agreement); forgets the
  // old one.
  void attach(const Layout& layout);
  void detach();
  bool attached() const { return attached_; }
  const Layout& current() const { return layout_; }

  // The host kicked: announces the endpoint once the host is ready, takes
  // the host's messages (unless consuming is off) and sends what waits.
  void on_kick();

  // Sends a payload to the host's endpoint: queued until the host is bound
  // and has a receive buffer posted. False when the link is down.
  bool send(const std::vector<uint8_t>& payload);
  // Sends one message exactly as given (any addresses, any header length);
  // header_len overrides the header's length field.
  bool send_raw(uint32_t src, uint32_t dst, const std::vector<uint8_t>& payload,
                std::optional<uint16_t> header_len = std::nullopt);
  // Puts a used element into ring 0 for the next buffer the host posted,
  // with the given id and length and the given bytes in the buffer.
  bool send_raw_element(std::optional<uint32_t> id, uint32_t len, const std::vector<uint8_t>& bytes);

  // ---- what a test sets ------------------------------------------------------------
  std::string name = "zv_ipc";  // announced name
  uint32_t local_addr = 0x400;
  bool announce = true;         // false: never announces
  bool consume = true;          // false: leaves the host's messages in ring 1

  // ---- what a test reads -------------------------------------------------------------
  bool announced() const { return announced_; }
  bool bound() const { return host_addr_ != kAddrAny; }
  uint32_t host_addr() const { return host_addr_; }
  size_t pending() const { return outbox_.size(); }
  const std::vector<Message>& received() const { return received_; }
  const std::vector<std::string>& faults() const { return faults_; }
  uint64_t kicks_sent() const { return kicks_sent_; }
  // Host receive buffers posted and not yet used by this side.
  unsigned int host_buffers_available() const;

 private:
  struct Ring {
    uintptr_t desc = 0;
    uintptr_t avail = 0;
    uintptr_t used = 0;
    uint16_t next_avail = 0;  // next available entry to take
    uint16_t used_idx = 0;    // next used element to write
  };

  Layout layout_;
  bool attached_ = false;
  bool announced_ = false;
  uint32_t host_addr_ = kAddrAny;
  Ring ring0_, ring1_;
  std::vector<std::vector<uint8_t>> outbox_;  // whole messages, header included
  std::vector<Message> received_;
  std::vector<std::string> faults_;
  uint64_t kicks_sent_ = 0;

  void fault(const std::string& what) { faults_.push_back(what); }
  bool in_window(uintptr_t addr, size_t len) const;
  uint8_t status() const;
  static Ring ring_at(uintptr_t base, unsigned int n);
  template <typename T>
  T load(uintptr_t addr) const;
  template <typename T>
  void store(uintptr_t addr, T value);
  void take_host_messages();
  void handle(uint32_t src, uint32_t dst, std::vector<uint8_t> payload);
  bool flush_outbox();
  void queue(uint32_t src, uint32_t dst, const std::vector<uint8_t>& payload, std::optional<uint16_t> header_len);
  // The next buffer the host posted in ring 0: {descriptor, address, length}.
  bool next_host_buffer(uint16_t* head, uintptr_t* addr, uint32_t* len);
  void give_back(Ring& ring, uint16_t head, uint32_t len);
};

}  // namespace sim
