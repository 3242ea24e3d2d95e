#include "sim/peers/le_audio_phone.h"

#include <algorithm>

#include "smp_model.h"

namespace sim::peers {
namespace {

using Bytes = LeAudioPhone::Bytes;

constexpr uint8_t kH4Cmd = 1, kH4Acl = 2, kH4Evt = 4, kH4Iso = 5;
constexpr uint16_t kCidAtt = 4, kCidSmp = 6;

// Multi-byte fields go low byte first: 0x1234 is stored as 34 12. put24 and put32 build on this,
// and put24 drops the top byte.
void put16(Bytes& b, uint16_t v)
{
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void put24(Bytes& b, uint32_t v)
{
  put16(b, (uint16_t)v);
  b.push_back((uint8_t)(v >> 16));
}
void put32(Bytes& b, uint32_t v)
{
  put16(b, (uint16_t)v);
  put16(b, (uint16_t)(v >> 16));
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Deterministic values for the phone's random fields.
Bytes pattern(uint8_t seed, size_t n)
{
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    // Seed 3 gives 94, 101, 108 and so on: 3 * 31 + 1, then steps of 7, kept to 8 bits.
    b[i] = (uint8_t)(seed * 31u + i * 7u + 1u);
  }
  return b;
}

}  // namespace

LeAudioPhone::LeAudioPhone(std::function<void(const Bytes&)> send, std::function<void()> settle)
    : LeAudioPhone(std::move(send), std::move(settle), Config{})
{
}

LeAudioPhone::LeAudioPhone(std::function<void(const Bytes&)> send, std::function<void()> settle,
                           const Config& config)
    : config_(config), send_(std::move(send)), settle_(std::move(settle))
{
}

// The length field is one byte, so params may hold at most 255 bytes.
void LeAudioPhone::event(uint8_t code, const Bytes& params)
{
  Bytes b{kH4Evt, code, (uint8_t)params.size()};
  b.insert(b.end(), params.begin(), params.end());
  send_(b);
}

void LeAudioPhone::le_event(const Bytes& params) { event(0x3E, params); }

void LeAudioPhone::cmd_complete(uint16_t opcode, const Bytes& ret)
{
  // The leading 1 is the number of command packets the host may send next; with 0 it would have to
  // hold its commands back.
  Bytes p{1};
  put16(p, opcode);
  p.insert(p.end(), ret.begin(), ret.end());
  event(0x0E, p);
}

void LeAudioPhone::cmd_status(uint16_t opcode, uint8_t status)
{
  Bytes p{status, 1};
  put16(p, opcode);
  event(0x0F, p);
}

// Wraps one PDU in the ACL and L2CAP headers. The ACL length counts the 4-byte L2CAP header and
// the L2CAP length doesn't: a 7-byte PDU gives 11 and 7.
void LeAudioPhone::acl(uint16_t cid, const Bytes& pdu)
{
  Bytes b{kH4Acl};
  // The handle takes the low 12 bits; the 2 above it marks the first fragment of a PDU, so handle
  // 0x040 goes out as 0x2040.
  put16(b, (uint16_t)(config_.acl_hdl | (0x2 << 12)));
  put16(b, (uint16_t)(pdu.size() + 4));
  put16(b, (uint16_t)pdu.size());
  put16(b, cid);
  b.insert(b.end(), pdu.begin(), pdu.end());
  send_(b);
}

// Returns true when the packet concerned this phone's links and was dealt with here. On false
// nothing has been sent or changed, and LeAudioPhoneLink answers the packet itself or hands it to
// the controller model.
bool LeAudioPhone::on_h4_from_host(const Bytes& h4)
{
  if (h4.empty()) {
    return false;
  }
  if (h4[0] == kH4Acl && h4.size() >= 5) {
    if ((get16(&h4[1]) & 0x0FFF) != config_.acl_hdl) {
      return false;
    }
    on_acl(Bytes(h4.begin() + 5, h4.end()));
    return true;
  }
  if (h4[0] != kH4Cmd || h4.size() < 4) {
    return false;
  }
  const uint16_t op = get16(&h4[1]);
  const uint8_t* p = &h4[4];
  const size_t len = h4[3];
  // The commands handled below start with a connection handle, whose upper 4 bits are not part of
  // it.
  auto handle_is = [&](uint16_t hdl) { return len >= 2 && (get16(p) & 0x0FFF) == hdl; };
  switch (op) {
  case 0x201A:  // LE Long Term Key Request Reply
    if (!handle_is(config_.acl_hdl)) {
      return false;
    }
    answered_.push_back(op);
    {
      Bytes r{0};
      put16(r, config_.acl_hdl);
      cmd_complete(op, r);
      // Encryption comes up only if the host returns the key that pair derived. Before any pairing
      // key_ is empty and nothing matches, so the event carries status 0x06 (key missing) and
      // encryption off.
      const bool match = !key_.empty() && std::equal(key_.begin(), key_.end(), p + 2);
      Bytes e{(uint8_t)(match ? 0x00 : 0x06), 0, 0, (uint8_t)(match ? 1 : 0)};
      e[1] = (uint8_t)config_.acl_hdl;
      e[2] = (uint8_t)(config_.acl_hdl >> 8);
      encrypted_ = match;
      event(0x08, e);
    }
    return true;
  case 0x201B:  // negative reply
    if (!handle_is(config_.acl_hdl)) {
      return false;
    }
    answered_.push_back(op);
    {
      Bytes r{0};
      put16(r, config_.acl_hdl);
      cmd_complete(op, r);
      Bytes e{0x06, (uint8_t)config_.acl_hdl, (uint8_t)(config_.acl_hdl >> 8), 0};
      event(0x08, e);
    }
    return true;
  case 0x2066:  // LE Accept CIS Request
    if (!handle_is(config_.cis_hdl)) {
      return false;
    }
    answered_.push_back(op);
    cmd_status(op, 0);
    cis_accepted_ = true;
    {
      Bytes e{0x19, 0};
      put16(e, config_.cis_hdl);
      put24(e, 1000);  // CIG sync delay
      put24(e, 1000);  // CIS sync delay
      // Transport latencies are in microseconds: 20 ms goes out as 20000.
      put24(e, config_.max_latency_ms * 1000u);
      put24(e, config_.max_latency_ms * 1000u);
      e.push_back(2);  // PHY 2M both ways
      e.push_back(2);
      e.push_back(2);  // NSE
      e.push_back(1);  // BN C to P
      e.push_back(0);
      e.push_back(2);  // FT
      e.push_back(2);
      put16(e, config_.octets);
      put16(e, 0);
      // The ISO interval counts units of 1.25 ms: 10000 us gives 8, 7500 us gives 6.
      put16(e, (uint16_t)(config_.sdu_interval_us / 1250));
      // Set before the event goes out, so a data path command the host sends in response is
      // answered with success.
      cis_up_ = true;
      le_event(e);
    }
    return true;
  case 0x2067:  // LE Reject CIS Request
    if (!handle_is(config_.cis_hdl)) {
      return false;
    }
    answered_.push_back(op);
    {
      Bytes r{0};
      put16(r, config_.cis_hdl);
      cmd_complete(op, r);
    }
    return true;
  case 0x206E:  // LE Setup ISO Data Path
  case 0x206F:  // LE Remove ISO Data Path
    if (!handle_is(config_.cis_hdl)) {
      return false;
    }
    answered_.push_back(op);
    {
      // Without an established CIS the handle is unknown to the controller, which is status 0x02.
      Bytes r{(uint8_t)(cis_up_ ? 0 : 0x02)};
      put16(r, config_.cis_hdl);
      cmd_complete(op, r);
    }
    return true;
  case 0x0406:  // Disconnect
    if (!handle_is(config_.acl_hdl) && !handle_is(config_.cis_hdl)) {
      return false;
    }
    answered_.push_back(op);
    cmd_status(op, 0);
    {
      // The command status has gone out already; the completion event follows with the handle that
      // ended. Losing the ACL link takes the CIS down with it, while ending the CIS leaves the ACL
      // link up.
      const uint16_t hdl = get16(p) & 0x0FFF;
      Bytes e{0};
      put16(e, hdl);
      e.push_back(0x16);  // connection terminated by local host (as the phone sees it)
      if (hdl == config_.cis_hdl) {
        cis_up_ = false;
      } else {
        connected_ = false;
        cis_up_ = false;
      }
      event(0x05, e);
    }
    return true;
  default:
    return false;
  }
}

// Takes each packet as one whole L2CAP PDU: 2 bytes of length, 2 of channel, then the payload. SMP
// PDUs wait in smp_rx_ until take_smp asks for them.
void LeAudioPhone::on_acl(const Bytes& pkt)
{
  if (pkt.size() < 4) {
    return;
  }
  const uint16_t cid = get16(&pkt[2]);
  const Bytes pdu(pkt.begin() + 4, pkt.end());
  if (cid == kCidAtt) {
    on_att(pdu);
  } else if (cid == kCidSmp) {
    smp_rx_.push_back(pdu);
  }
}

void LeAudioPhone::on_att(const Bytes& pdu)
{
  if (pdu.empty()) {
    return;
  }
  // A notification is opcode, 2-byte handle, value. cp_result and write_cp read the handle from
  // the stored entries without a size check and rely on this one.
  if (pdu[0] == 0x1B && pdu.size() >= 3) {
    ntfs_.push_back(pdu);
    const uint16_t hdl = get16(&pdu[1]);
    for (const Char& c : chars_) {
      // The two UUIDs are the sink and source ASE characteristics, whose values carry the ASE's
      // state.
      if (c.value == hdl && (c.uuid == 0x2BC4 || c.uuid == 0x2BC5)) {
        note_ase(Bytes(pdu.begin() + 3, pdu.end()));
      }
    }
    return;
  }
  // Whatever is not a notification counts as the answer to the request in progress.
  att_rsp_.push_back(pdu);
}

// An ASE value starts with the ASE's id and its state; the newest state replaces the one before.
void LeAudioPhone::note_ase(const Bytes& value)
{
  if (value.size() >= 2) {
    ase_states_[value[0]] = value[1];
  }
}

std::optional<uint8_t> LeAudioPhone::ase_state(uint8_t ase_id) const
{
  const auto it = ase_states_.find(ase_id);
  if (it == ase_states_.end()) {
    return std::nullopt;
  }
  return it->second;
}

// Reports the new connection first and then the end of the advertising set that led to it, so the
// host already knows the handle the second event names.
void LeAudioPhone::connect()
{
  Bytes e{0x0A, 0};
  put16(e, config_.acl_hdl);
  e.push_back(1);  // the device is peripheral
  e.push_back(config_.addr_type);
  e.insert(e.end(), config_.addr, config_.addr + 6);
  e.insert(e.end(), 12, 0);  // no resolvable private addresses
  put16(e, 24);              // 30 ms
  put16(e, 0);
  put16(e, 400);
  e.push_back(0);
  le_event(e);
  Bytes t{0x12, 0, config_.adv_hdl};
  put16(t, config_.acl_hdl);
  t.push_back(0);
  le_event(t);
  connected_ = true;
  settle_();
}

void LeAudioPhone::data_length_change(uint16_t tx_octets, uint16_t tx_time_us, uint16_t rx_octets,
                                      uint16_t rx_time_us)
{
  Bytes e{0x07};
  put16(e, config_.acl_hdl);
  put16(e, tx_octets);
  put16(e, tx_time_us);
  put16(e, rx_octets);
  put16(e, rx_time_us);
  le_event(e);
  settle_();
}

void LeAudioPhone::smp_send(const Bytes& pdu)
{
  acl(kCidSmp, pdu);
  settle_();
}

// Removes and returns the oldest queued PDU with this opcode, leaving the others in place, so PDUs
// that arrive together can be taken in another order. An empty result means none came.
Bytes LeAudioPhone::take_smp(uint8_t op)
{
  for (auto it = smp_rx_.begin(); it != smp_rx_.end(); ++it) {
    if (!it->empty() && (*it)[0] == op) {
      Bytes b = *it;
      smp_rx_.erase(it);
      return b;
    }
  }
  return {};
}

bool LeAudioPhone::pair()
{
  // Pairing request: no input/output, bonding + secure connections, 16-byte
  // keys, the phone distributes its identity, the device its encryption key
  // and identity.
  smp_rx_.clear();
  // The phone starts the exchange as initiator. From here on each step sends its PDU and expects
  // the reply to be queued when smp_send returns; a missing one ends pairing with false.
  smp_send({0x01, 0x03, 0x00, 0x09, 16, 0x02, 0x03});
  const Bytes rsp = take_smp(0x02);
  if (rsp.size() != 7) {
    return false;
  }
  // Bit 3 of the authentication byte stands for secure connections. The phone offers it with 0x09,
  // and the device's answer decides: 0x09 takes the first branch, 0x01 the legacy one.
  const bool sc = (rsp[3] & 0x08) != 0;
  rand_i_ = pattern(3, 16);
  if (sc) {
    Bytes pk{0x0C};
    const Bytes k = pattern(9, 64);
    pk.insert(pk.end(), k.begin(), k.end());
    smp_send(pk);
    // The device answers the public key with two PDUs, its own key and its confirm value, so both
    // must be there after one send.
    if (take_smp(0x0C).empty() || take_smp(0x03).empty()) {
      return false;
    }
    Bytes r{0x04};
    r.insert(r.end(), rand_i_.begin(), rand_i_.end());
    smp_send(r);
    const Bytes rr = take_smp(0x04);
    if (rr.size() != 17) {
      return false;
    }
    rand_r_.assign(rr.begin() + 1, rr.end());
    Bytes chk{0x0D};
    // The phone's confirm and check values are fixed patterns, and the device's are checked for
    // presence, not content. The key comes from the two random values alone.
    const Bytes c = pattern(5, 16);
    chk.insert(chk.end(), c.begin(), c.end());
    smp_send(chk);
    if (take_smp(0x0D).empty()) {
      return false;
    }
  } else {
    Bytes cf{0x03};
    const Bytes c = pattern(7, 16);
    cf.insert(cf.end(), c.begin(), c.end());
    smp_send(cf);
    if (take_smp(0x03).empty()) {
      return false;
    }
    Bytes r{0x04};
    r.insert(r.end(), rand_i_.begin(), rand_i_.end());
    smp_send(r);
    const Bytes rr = take_smp(0x04);
    if (rr.size() != 17) {
      return false;
    }
    rand_r_.assign(rr.begin() + 1, rr.end());
  }
  // The key must be in place before the request below, as the host's reply is compared with it
  // while settle_ runs.
  key_.assign(16, 0);
  smp_model_key(rand_i_.data(), rand_r_.data(), nullptr, key_.data());
  // The phone's controller starts encryption: the device's controller asks
  // its host for the key.
  Bytes ltk_req{0x05};
  put16(ltk_req, config_.acl_hdl);
  ltk_req.insert(ltk_req.end(), 10, 0);  // Rand and EDIV 0: the key just agreed
  le_event(ltk_req);
  settle_();
  // Set by the key reply handler in on_h4_from_host.
  if (!encrypted_) {
    return false;
  }
  // The device's keys come first, then the phone's identity.
  const Bytes id = take_smp(0x08);
  if (id.size() == 17) {
    host_irk_.assign(id.begin() + 1, id.end());
  }
  (void)take_smp(0x09);
  Bytes idi{0x08};
  idi.insert(idi.end(), config_.irk, config_.irk + 16);
  // Queued without settling: smp_send below settles once for both identity PDUs.
  acl(kCidSmp, idi);
  Bytes ida{0x09, config_.addr_type};
  ida.insert(ida.end(), config_.addr, config_.addr + 6);
  smp_send(ida);
  // Opcode 0x05 is Pairing Failed, so pairing succeeded if the device sent none.
  return take_smp(0x05).empty();
}

bool LeAudioPhone::encrypt()
{
  encrypted_ = false;
  Bytes ltk_req{0x05};
  put16(ltk_req, config_.acl_hdl);
  ltk_req.insert(ltk_req.end(), 10, 0);  // Rand and EDIV 0: a secure-connections key
  le_event(ltk_req);
  settle_();
  return encrypted_;
}

// Makes a request look synchronous: old responses are dropped, the request is sent, and the last
// response to arrive is returned, or an empty one if none did.
Bytes LeAudioPhone::att_request(const Bytes& pdu)
{
  att_rsp_.clear();
  acl(kCidAtt, pdu);
  settle_();
  return att_rsp_.empty() ? Bytes{} : att_rsp_.back();
}

// Rebuilds the service and characteristic tables by walking the device's attributes. Returns true
// only if both the audio stream control (0x184E) and published audio capabilities (0x1850)
// services are present.
bool LeAudioPhone::discover()
{
  services_.clear();
  service_uuids_.clear();
  chars_.clear();
  (void)att_request({0x02, 0xF7, 0x00});  // MTU 247
  uint16_t start = 1;
  for (;;) {
    Bytes req{0x10};
    put16(req, start);
    put16(req, 0xFFFF);
    put16(req, 0x2800);
    const Bytes r = att_request(req);
    if (r.size() < 2 || r[0] != 0x11) {
      break;
    }
    const uint8_t l = r[1];
    uint16_t end = 0;
    // Each entry is start handle, end handle, UUID: 01 00 09 00 00 18 is service 0x1800 on handles
    // 1 to 9, and the next request starts at 10.
    for (size_t i = 2; i + l <= r.size(); i += l) {
      services_.emplace_back(get16(&r[i]), get16(&r[i + 2]));
      service_uuids_.push_back(get16(&r[i + 4]));
      end = get16(&r[i + 2]);
    }
    // Stops at the last possible handle, where end + 1 would wrap to 0, and also when no entry
    // moved the search forward.
    if (end == 0xFFFF || end < start) {
      break;
    }
    start = (uint16_t)(end + 1);
  }
  for (const auto& [s, e] : services_) {
    uint16_t h = s;
    while (h <= e) {
      Bytes req{0x08};
      put16(req, h);
      put16(req, e);
      put16(req, 0x2803);
      const Bytes r = att_request(req);
      if (r.size() < 2 || r[0] != 0x09) {
        break;
      }
      const uint8_t l = r[1];
      for (size_t i = 2; i + l <= r.size(); i += l) {
        chars_.push_back(Char{get16(&r[i]), get16(&r[i + 3]), get16(&r[i + 5]), r[i + 2], 0});
        // Continues after the value: a declaration at 16 with its value at 17 moves the search to
        // 18.
        h = (uint16_t)(get16(&r[i + 3]) + 1);
      }
    }
    // Descriptors: the CCC right after a notifying value.
    for (Char& c : chars_) {
      // chars_ grows over the services, so the range test keeps the search to the current one.
      // Property bit 0x10 means the value can notify.
      if ((c.prop & 0x10) == 0 || c.value < s || c.value > e) {
        continue;
      }
      Bytes req{0x04};
      put16(req, (uint16_t)(c.value + 1));
      put16(req, (uint16_t)(c.value + 1));
      const Bytes r = att_request(req);
      // The response holds a format byte, the handle and the UUID. If the attribute is something
      // else, ccc stays 0 and enable_notifications passes over the characteristic.
      if (r.size() >= 6 && r[0] == 0x05 && get16(&r[4]) == 0x2902) {
        c.ccc = get16(&r[2]);
      }
    }
  }
  const bool ascs = std::find(service_uuids_.begin(), service_uuids_.end(), 0x184E) != service_uuids_.end();
  const bool pacs = std::find(service_uuids_.begin(), service_uuids_.end(), 0x1850) != service_uuids_.end();
  return ascs && pacs;
}

std::vector<uint16_t> LeAudioPhone::value_handles(uint16_t uuid) const
{
  std::vector<uint16_t> v;
  for (const Char& c : chars_) {
    if (c.uuid == uuid) {
      v.push_back(c.value);
    }
  }
  return v;
}

// Returns 0, which is not a valid attribute handle, if discovery found no control point.
uint16_t LeAudioPhone::cp_handle() const
{
  const auto v = value_handles(0x2BC6);
  return v.empty() ? 0 : v.front();
}

void LeAudioPhone::enable_notifications()
{
  for (const Char& c : chars_) {
    if (c.ccc != 0) {
      Bytes req{0x12};
      put16(req, c.ccc);
      put16(req, 1);
      (void)att_request(req);
    }
  }
}

// Searches from the newest notification backwards, whereas write_cp returns the first one that
// follows its own write.
Bytes LeAudioPhone::cp_result()
{
  const uint16_t cp = cp_handle();
  for (auto it = ntfs_.rbegin(); it != ntfs_.rend(); ++it) {
    if (get16(&(*it)[1]) == cp) {
      return Bytes(it->begin() + 3, it->end());
    }
  }
  return {};
}

Bytes LeAudioPhone::write_cp(const Bytes& op)
{
  // Marks where the new notifications begin, so the result of an earlier operation is not taken
  // for this one's.
  const size_t before = ntfs_.size();
  Bytes req{0x12};
  put16(req, cp_handle());
  req.insert(req.end(), op.begin(), op.end());
  (void)att_request(req);
  for (size_t i = before; i < ntfs_.size(); i++) {
    if (get16(&ntfs_[i][1]) == cp_handle()) {
      return Bytes(ntfs_[i].begin() + 3, ntfs_[i].end());
    }
  }
  return {};
}

Bytes LeAudioPhone::configure_codec(uint8_t ase_id)
{
  // Each item is a length, a type and a value, and the length counts the type byte: 5 covers the
  // type and the 4 bytes of location. The four items take 3 + 3 + 6 + 4 = 16 bytes, which is the
  // length put into op.
  Bytes cfg{2, 0x01, config_.sampling_freq, 2, 0x02, config_.frame_dur, 5, 0x03};
  put32(cfg, config_.location);
  cfg.push_back(3);
  cfg.push_back(0x04);
  put16(cfg, config_.octets);
  Bytes op{0x01, 1, ase_id, config_.target_latency, 0x02, 0x06, 0, 0, 0, 0, (uint8_t)cfg.size()};
  op.insert(op.end(), cfg.begin(), cfg.end());
  return write_cp(op);
}

// Must agree with the codec step on the SDU size, hence the same config_.octets. The interval
// takes 3 bytes: 10000 us is 10 27 00.
Bytes LeAudioPhone::configure_qos(uint8_t ase_id)
{
  Bytes op{0x02, 1, ase_id, config_.cig_id, config_.cis_id};
  put24(op, config_.sdu_interval_us);
  op.push_back(0);     // unframed
  op.push_back(0x02);  // 2M
  put16(op, config_.octets);
  op.push_back(config_.rtn);
  put16(op, config_.max_latency_ms);
  put24(op, config_.pres_delay_us);
  return write_cp(op);
}

Bytes LeAudioPhone::enable(uint8_t ase_id)
{
  // The 4 is the size of the metadata; the 3 is its single item's length, covering the type and
  // the 16-bit contexts.
  Bytes op{0x03, 1, ase_id, 4, 3, 0x02};
  put16(op, config_.contexts);
  return write_cp(op);
}

Bytes LeAudioPhone::disable(uint8_t ase_id) { return write_cp({0x05, 1, ase_id}); }
Bytes LeAudioPhone::release(uint8_t ase_id) { return write_cp({0x08, 1, ase_id}); }

// Only asks for the CIS. It is up once the host accepts and on_h4_from_host sets cis_up_, so
// stream sends nothing if the host rejects it.
void LeAudioPhone::create_cis()
{
  Bytes e{0x1A};
  put16(e, config_.acl_hdl);
  put16(e, config_.cis_hdl);
  e.push_back(config_.cig_id);
  e.push_back(config_.cis_id);
  le_event(e);
  settle_();
}

void LeAudioPhone::stream(uint32_t n, const std::function<Bytes(uint32_t, uint16_t)>& source,
                          const std::function<uint8_t(uint32_t)>& status_of)
{
  // cis_up_ is read again on each pass, as the host may disconnect during settle_.
  for (uint32_t i = 0; i < n && cis_up_; i++) {
    const uint8_t status = status_of ? status_of(i) : 0;
    // Status 2 is a lost SDU: it goes out empty, yet still takes its time stamp and sequence
    // number, so the host can see the gap.
    Bytes sdu = status == 2 ? Bytes{} : source(i, config_.octets);
    Bytes b{kH4Iso};
    put16(b, (uint16_t)(config_.cis_hdl | (0x2 << 12) | (1 << 14)));  // complete SDU, time stamp
    // The 8 covers time stamp (4), sequence number (2) and SDU length (2): 100 octets give 108.
    put16(b, (uint16_t)(8 + sdu.size()));
    put32(b, (uint32_t)(i * config_.sdu_interval_us));
    put16(b, iso_seq_++);
    // The status sits in the top two bits: 100 octets with status 1 give 0x4064.
    put16(b, (uint16_t)(sdu.size() | (status << 14)));
    b.insert(b.end(), sdu.begin(), sdu.end());
    send_(b);
    sdus_sent_++;
    settle_();
  }
}

void LeAudioPhone::disconnection(uint16_t hdl)
{
  Bytes e{0};
  put16(e, hdl);
  e.push_back(0x13);  // remote user terminated connection
  event(0x05, e);
}

void LeAudioPhone::disconnect_cis()
{
  // Cleared before the event goes out, so a data path command the host sends on hearing of it is
  // answered with status 0x02.
  cis_up_ = false;
  disconnection(config_.cis_hdl);
  settle_();
}

// Ends the CIS before the ACL link that carries it, and settles once after both events. Encryption
// ends with the link.
void LeAudioPhone::disconnect()
{
  if (cis_up_) {
    cis_up_ = false;
    disconnection(config_.cis_hdl);
  }
  connected_ = false;
  encrypted_ = false;
  disconnection(config_.acl_hdl);
  settle_();
}

}  // namespace sim::peers
