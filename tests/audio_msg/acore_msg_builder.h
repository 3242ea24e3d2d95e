// Builds acore messages byte by byte, big-endian as on the wire, the way a
// tuning tool would, without the firmware's own helpers.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zv_test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v >> 16));
  put16(b, static_cast<uint16_t>(v));
}
inline void putf(Bytes& b, float f) { put32(b, std::bit_cast<uint32_t>(f)); }
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The payload of a sub-block as a list of big-endian 16-bit words.
inline Bytes words(std::initializer_list<uint16_t> ws) {
  Bytes b;
  for (uint16_t w : ws) put16(b, w);
  return b;
}

class Msg {
 public:
  // A request from the PC tool (device 12, object 2) to the DSP (device 4).
  static Msg ctrl(uint8_t robj, uint8_t trans_id = 0x5A) { return Msg(27, robj, trans_id); }
  static Msg read(uint8_t robj = 16, uint8_t trans_id = 0x5A) { return Msg(29, robj, trans_id); }

  // A sub-block {id, 4 + payload size, payload}.
  Msg& block(uint16_t id, const Bytes& payload) {
    put16(body_, id);
    put16(body_, static_cast<uint16_t>(4 + payload.size()));
    body_.insert(body_.end(), payload.begin(), payload.end());
    count_++;
    return *this;
  }
  // A switch block: one value byte.
  Msg& sw(uint16_t id, uint8_t value) { return block(id, Bytes{value}); }
  // A read request's block id.
  Msg& id(uint16_t block_id) {
    put16(body_, block_id);
    count_++;
    return *this;
  }
  // Bytes as sent: pn_length from the real size unless overridden.
  Bytes bytes() const { return bytes_with(static_cast<uint16_t>(12 + body_.size() - 6), count_); }
  Bytes bytes_with(uint16_t pn_length, uint16_t count) const {
    Bytes b{0, 4, 12, 0};
    put16(b, pn_length);
    b.push_back(robj_);
    b.push_back(2);
    b.push_back(trans_id_);
    b.push_back(msg_id_);
    put16(b, count);
    b.insert(b.end(), body_.begin(), body_.end());
    return b;
  }

 private:
  Msg(uint8_t msg_id, uint8_t robj, uint8_t trans_id) : msg_id_(msg_id), robj_(robj), trans_id_(trans_id) {}
  uint8_t msg_id_;
  uint8_t robj_;
  uint8_t trans_id_;
  uint16_t count_ = 0;
  Bytes body_;
};

}  // namespace zv_test
