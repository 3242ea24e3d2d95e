/*
 * Plays the remote side of an RPMsg link over two virtio rings that live directly in host memory.
 * layout computes where buffers and rings lie in a window, attach adopts the result, and on_kick
 * then announces the endpoint, takes host messages from ring 1 and flushes the outbox. Outgoing
 * messages are queued first and copied into host-supplied buffers of ring 0 once the driver is
 * ready, the destination is known and a buffer is free. Whatever cannot go out yet stays queued in
 * order until the next kick or send. Malformed ring entries are recorded as faults and skipped.
 */
#include "sim/models/rpmsg_remote.h"

#include <cstring>

namespace sim {

namespace {

constexpr size_t kAlign = 32;
constexpr size_t kStatusBytes = 32;
constexpr size_t kDescBytes = 16;
constexpr uint32_t kNsCreate = 0;
constexpr uint32_t kNsDestroy = 1;
constexpr size_t kNsBytes = 40;

size_t round_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Size of one ring: descriptors and available ring rounded up to 32, then the used ring. For n = 4
// that is 64 + 14 = 78, rounded to 96, plus 6 + 32, giving 134 bytes.
size_t vring_bytes(unsigned int n) {
  return round_up(kDescBytes * n + 2 * (3 + n), kAlign) + 6 + 8 * n;
}

// Source sits at byte 0, destination at 4 and payload length at 12. The remaining header bytes
// stay zero.
std::vector<uint8_t> header(uint32_t src, uint32_t dst, uint16_t len) {
  std::vector<uint8_t> h(RpmsgRemote::kHeaderBytes, 0);
  std::memcpy(&h[0], &src, 4);
  std::memcpy(&h[4], &dst, 4);
  std::memcpy(&h[12], &len, 2);
  return h;
}

}  // namespace

// Picks the largest power of two of descriptors that the estimate per descriptor allows. With
// 512-byte buffers per is 2 * (512 + 46) = 1116, so a window of 8192 bytes has room for 7 and gets
// 4. A power of two matters because the 16-bit ring indices wrap at 65536, and index % n stays
// continuous there only if n divides it.
std::optional<RpmsgRemote::Layout> RpmsgRemote::layout(uintptr_t window, size_t size, uint32_t buffer_size) {
  const size_t per = 2 * (round_up(buffer_size, kAlign) + 46);
  // size is compared with kStatusBytes before the subtraction, which would otherwise wrap for a
  // tiny window.
  if (buffer_size <= kHeaderBytes || size < kStatusBytes || size - kStatusBytes < per) {
    return std::nullopt;
  }
  unsigned int n = 1;
  while (static_cast<size_t>(n) * 2 <= (size - kStatusBytes) / per && n < 0x8000u) {
    n *= 2;
  }
  Layout l;
  l.window = window;
  l.size = size;
  l.buffer_size = buffer_size;
  l.descriptors = n;
  l.status = window;
  l.buffers = round_up(window + kStatusBytes, kAlign);
  l.ring1 = l.buffers + 2 * round_up(static_cast<size_t>(n) * buffer_size, kAlign);
  l.ring0 = l.ring1 + round_up(vring_bytes(n), kAlign);
  // The estimate does not count the rounding of an unaligned window or of whole areas, so the real
  // end is checked once more.
  if (l.ring0 + vring_bytes(n) > window + size) {
    return std::nullopt;
  }
  return l;
}

RpmsgRemote::Ring RpmsgRemote::ring_at(uintptr_t base, unsigned int n) {
  Ring r;
  r.desc = base;
  r.avail = base + kDescBytes * n;
  r.used = round_up(r.avail + 2 * (3 + n), kAlign);
  return r;
}

// Starts a new session: the binding, the announcement and queued messages of an earlier one are
// dropped, and both ring states are replaced. Nothing is written to shared memory.
void RpmsgRemote::attach(const Layout& l) {
  layout_ = l;
  attached_ = true;
  announced_ = false;
  host_addr_ = kAddrAny;
  ring0_ = ring_at(l.ring0, l.descriptors);
  ring1_ = ring_at(l.ring1, l.descriptors);
  outbox_.clear();
}

void RpmsgRemote::detach() {
  attached_ = false;
  announced_ = false;
  host_addr_ = kAddrAny;
  outbox_.clear();
}

// Written with subtractions so that a huge addr or len cannot overflow into an accepted range.
// Without an attached window every address is refused.
bool RpmsgRemote::in_window(uintptr_t addr, size_t len) const {
  return attached_ && addr >= layout_.window && len <= layout_.size && addr - layout_.window <= layout_.size - len;
}

// Copying through memcpy lets the address have any alignment and avoids aliasing trouble. The
// caller must have checked the address.
template <typename T>
T RpmsgRemote::load(uintptr_t addr) const {
  T v{};
  std::memcpy(&v, reinterpret_cast<const void*>(addr), sizeof v);
  return v;
}

template <typename T>
void RpmsgRemote::store(uintptr_t addr, T value) {
  std::memcpy(reinterpret_cast<void*>(addr), &value, sizeof value);
}

uint8_t RpmsgRemote::status() const { return load<uint8_t>(layout_.status); }

unsigned int RpmsgRemote::host_buffers_available() const {
  if (!attached_) {
    return 0;
  }
  // The cast keeps the difference right across the index wrap: an available index of 2 and a
  // next_avail of 65534 give 4.
  return static_cast<uint16_t>(load<uint16_t>(ring0_.avail + 2) - ring0_.next_avail);
}

// Does nothing until the driver has set its ready bit, since the rings are not valid before. The
// announcement is made once per attach and is queued ahead of any reply to a host message.
void RpmsgRemote::on_kick() {
  if (!attached_ || (status() & kDriverOk) == 0) {
    return;
  }
  if (announce && !announced_) {
    std::vector<uint8_t> ns(kNsBytes, 0);
    // At most 31 bytes are copied, so the 32-byte name field keeps a terminating zero.
    std::memcpy(ns.data(), name.data(), std::min<size_t>(name.size(), 31));
    std::memcpy(&ns[32], &local_addr, 4);
    std::memcpy(&ns[36], &kNsCreate, 4);
    queue(local_addr, kNsAddr, ns, std::nullopt);
    announced_ = true;
  }
  if (consume) {
    take_host_messages();
  }
  // The flush also runs when consume is off, because the kick may mean that the host has supplied
  // new receive buffers.
  flush_outbox();
}

void RpmsgRemote::take_host_messages() {
  const unsigned int n = layout_.descriptors;
  for (;;) {
    // The index is read again on each round, so messages the host adds during handling are taken
    // too.
    const uint16_t avail_idx = load<uint16_t>(ring1_.avail + 2);
    if (ring1_.next_avail == avail_idx) {
      return;
    }
    const uint16_t head = load<uint16_t>(ring1_.avail + 4 + 2 * (ring1_.next_avail % n));
    ring1_.next_avail++;
    // There is no valid descriptor to return here, unlike the faults below, which give the buffer
    // back with length 0 so that the host does not lose it.
    if (head >= n) {
      fault("host ring entry names descriptor " + std::to_string(head));
      continue;
    }
    const uintptr_t desc = ring1_.desc + kDescBytes * head;
    const uint64_t addr = load<uint64_t>(desc);
    const uint32_t len = load<uint32_t>(desc + 8);
    if (!in_window(static_cast<uintptr_t>(addr), len) || len < kHeaderBytes || len > layout_.buffer_size) {
      fault("host message outside the window or of a bad length");
      give_back(ring1_, head, 0);
      continue;
    }
    const uintptr_t buf = static_cast<uintptr_t>(addr);
    const uint32_t src = load<uint32_t>(buf);
    const uint32_t dst = load<uint32_t>(buf + 4);
    const uint16_t plen = load<uint16_t>(buf + 12);
    if (plen > len - kHeaderBytes) {
      fault("host message header longer than its buffer");
      give_back(ring1_, head, 0);
      continue;
    }
    std::vector<uint8_t> payload(plen);
    if (plen != 0) {
      std::memcpy(payload.data(), reinterpret_cast<const void*>(buf + kHeaderBytes), plen);
    }
    // The payload has been copied, so the buffer goes back before the handler runs and whatever
    // the handler sends cannot delay its return.
    give_back(ring1_, head, 0);
    handle(src, dst, std::move(payload));
  }
}

// The element is stored before the index that publishes it, so the index does not cover an
// unfilled entry. used_idx runs freely and is reduced modulo n only to find the slot.
void RpmsgRemote::give_back(Ring& ring, uint16_t head, uint32_t len) {
  const unsigned int n = layout_.descriptors;
  const uintptr_t elem = ring.used + 4 + 8 * (ring.used_idx % n);
  store<uint32_t>(elem, head);
  store<uint32_t>(elem + 4, len);
  ring.used_idx++;
  store<uint16_t>(ring.used + 2, ring.used_idx);
}

void RpmsgRemote::handle(uint32_t src, uint32_t dst, std::vector<uint8_t> payload) {
  received_.push_back({src, dst, payload});
  if (dst == kNsAddr) {
    // The host ends its endpoint: {name, addr, flags 1}.
    uint32_t flags = 0, addr = 0;
    // A notice of another size leaves flags at 0, which is not a destroy, so it is recorded and
    // otherwise ignored.
    if (payload.size() == kNsBytes) {
      std::memcpy(&addr, &payload[32], 4);
      std::memcpy(&flags, &payload[36], 4);
    }
    if (flags == kNsDestroy && addr == host_addr_) {
      host_addr_ = kAddrAny;
    }
    return;
  }
  if (dst != local_addr) {
    fault("host message for address " + std::to_string(dst));
    return;
  }
  if (payload.empty()) {
    // The host's bind: answered once with an empty message.
    if (host_addr_ != src) {
      host_addr_ = src;
      queue(local_addr, host_addr_, {}, std::nullopt);
    }
    return;
  }
  // A first message that carries data also binds the host, but without the empty reply.
  if (host_addr_ == kAddrAny) {
    host_addr_ = src;
  }
  if (on_message) {
    on_message(payload);
  }
}

void RpmsgRemote::queue(uint32_t src, uint32_t dst, const std::vector<uint8_t>& payload,
                        std::optional<uint16_t> header_len) {
  std::vector<uint8_t> msg = header(src, dst, header_len.value_or(static_cast<uint16_t>(payload.size())));
  msg.insert(msg.end(), payload.begin(), payload.end());
  outbox_.push_back(std::move(msg));
}

// True means the message was accepted into the outbox, not that it was delivered. The size limit
// cannot underflow, because layout refuses a buffer_size that does not exceed the header.
bool RpmsgRemote::send(const std::vector<uint8_t>& payload) {
  if (!attached_ || payload.size() > layout_.buffer_size - kHeaderBytes) {
    return false;
  }
  queue(local_addr, host_addr_, payload, std::nullopt);
  flush_outbox();
  return true;
}

// Like send, but the caller chooses both addresses and may state a header length that differs from
// the payload.
bool RpmsgRemote::send_raw(uint32_t src, uint32_t dst, const std::vector<uint8_t>& payload,
                           std::optional<uint16_t> header_len) {
  if (!attached_ || payload.size() > layout_.buffer_size - kHeaderBytes) {
    return false;
  }
  queue(src, dst, payload, header_len);
  flush_outbox();
  return true;
}

// Takes the next usable receive buffer off ring 0. On true the entry is already consumed, so the
// caller must return it through the used ring.
bool RpmsgRemote::next_host_buffer(uint16_t* head, uintptr_t* addr, uint32_t* len) {
  const unsigned int n = layout_.descriptors;
  while (ring0_.next_avail != load<uint16_t>(ring0_.avail + 2)) {
    const uint16_t h = load<uint16_t>(ring0_.avail + 4 + 2 * (ring0_.next_avail % n));
    ring0_.next_avail++;
    if (h >= n) {
      fault("host receive entry names descriptor " + std::to_string(h));
      continue;
    }
    const uintptr_t desc = ring0_.desc + kDescBytes * h;
    const uintptr_t a = static_cast<uintptr_t>(load<uint64_t>(desc));
    const uint32_t l = load<uint32_t>(desc + 8);
    if (!in_window(a, l) || l < kHeaderBytes) {
      fault("host receive buffer outside the window");
      give_back(ring0_, h, 0);
      continue;
    }
    *head = h;
    *addr = a;
    *len = l;
    return true;
  }
  return false;
}

bool RpmsgRemote::flush_outbox() {
  if (!attached_ || (status() & kDriverOk) == 0) {
    return false;
  }
  bool sent = false;
  size_t done = 0;
  for (; done < outbox_.size(); done++) {
    std::vector<uint8_t>& msg = outbox_[done];
    uint32_t dst = 0;
    std::memcpy(&dst, &msg[4], 4);
    if (dst == kAddrAny) {
      // Not bound yet: the host's address comes with its first message.
      if (host_addr_ == kAddrAny) {
        // Stopping rather than skipping keeps the messages in order: later ones wait behind the
        // unbound one, even if their own destination is known.
        break;
      }
      std::memcpy(&msg[4], &host_addr_, 4);
    }
    uint16_t head = 0;
    uintptr_t addr = 0;
    uint32_t len = 0;
    if (!next_host_buffer(&head, &addr, &len)) {
      break;
    }
    if (msg.size() > len) {
      fault("message longer than the host's buffer dropped");
      give_back(ring0_, head, 0);
      // The message is lost, but the host still has to be told about the buffer returned with
      // length 0.
      sent = true;
      continue;
    }
    std::memcpy(reinterpret_cast<void*>(addr), msg.data(), msg.size());
    give_back(ring0_, head, static_cast<uint32_t>(msg.size()));
    sent = true;
  }
  // The finished messages leave the outbox before kick_host runs. One kick covers the whole batch.
  outbox_.erase(outbox_.begin(), outbox_.begin() + static_cast<std::ptrdiff_t>(done));
  if (sent && kick_host) {
    ++kicks_sent_;
    kick_host();
  }
  return sent;
}

// Writes a used-ring element with a freely chosen id and length, bypassing the outbox, the message
// header and the driver-ready check. The bytes are cut to the buffer's capacity, while len is
// published as given.
bool RpmsgRemote::send_raw_element(std::optional<uint32_t> id, uint32_t len, const std::vector<uint8_t>& bytes) {
  if (!attached_) {
    return false;
  }
  uint16_t head = 0;
  uintptr_t addr = 0;
  uint32_t cap = 0;
  if (!next_host_buffer(&head, &addr, &cap)) {
    return false;
  }
  if (!bytes.empty()) {
    std::memcpy(reinterpret_cast<void*>(addr), bytes.data(), std::min<size_t>(bytes.size(), cap));
  }
  const unsigned int n = layout_.descriptors;
  const uintptr_t elem = ring0_.used + 4 + 8 * (ring0_.used_idx % n);
  store<uint32_t>(elem, id.value_or(head));
  store<uint32_t>(elem + 4, len);
  ring0_.used_idx++;
  store<uint16_t>(ring0_.used + 2, ring0_.used_idx);
  if (kick_host) {
    ++kicks_sent_;
    kick_host();
  }
  return true;
}

}  // namespace sim
