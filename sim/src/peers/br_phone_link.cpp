/*
 * Plays the remote phone of a Bluetooth Classic link by standing in as the radio's HCI controller:
 * commands it handles get made-up events in answer, and the others go on to the model. ACL data
 * from the host becomes L2CAP signalling or channel payloads, while SCO packets wait in a queue
 * that empties on 7.5 ms boundaries of the board's clock. connect, pair, encrypt and the SDP query
 * share one pattern: send something, call settle_ so that the host can react through on_h4, then
 * read the state which that reaction changed. Protocol errors are recorded as faults rather than
 * thrown.
 */
#include "sim/peers/br_phone_link.h"

#include <cstdio>

namespace sim::peers {
namespace {

constexpr uint8_t kH4Cmd = 1, kH4Acl = 2, kH4Sco = 3;
// 12 slots of 625 us make 7.5 ms.
constexpr uint64_t kScoIntervalNs = 7500000;  // the eSCO interval of 12 slots

// HCI and L2CAP fields are little-endian: the bytes 34 12 read as 0x1234. The caller must have
// checked that two bytes are there.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
// SDP fields are big-endian, unlike those of HCI and L2CAP, so the two pairs of helpers must not
// be mixed.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void putbe16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

// L2CAP signalling codes.
enum : uint8_t {
  kCmdReject = 0x01, kConReq = 0x02, kConRsp = 0x03, kCfgReq = 0x04, kCfgRsp = 0x05,
  kDiscReq = 0x06, kDiscRsp = 0x07, kEchoReq = 0x08, kEchoRsp = 0x09, kInfoReq = 0x0A, kInfoRsp = 0x0B,
};

}  // namespace

// One L2CAP channel, owned by the link's channels_ map. An outgoing channel starts in WaitConRsp,
// an incoming one is put straight into Config, and both reach Open once each direction is
// configured. The closed handler runs only for a channel that had opened, and the object is freed
// soon after, so a handler must not keep its reference beyond that call.
class BrPhoneLink::Channel : public BrChannel {
 public:
  Channel(BrPhoneLink& link, uint16_t psm, uint16_t cid, bool initiator, BrChannelHandler handler)
      : link_(link), psm_(psm), cid_(cid), initiator_(initiator), handler_(std::move(handler)) {}
  uint16_t psm() const override { return psm_; }
  uint16_t local_cid() const override { return cid_; }
  uint16_t peer_mtu() const override { return peer_mtu_; }
  void send(const std::vector<uint8_t>& sdu) override {
    if (state_ != Ch::Open) {
      link_.fault("SDU on a channel that is not open");
      return;
    }
    if (sdu.size() > peer_mtu_) {
      link_.fault("SDU above the device's MTU");
      return;
    }
    link_.send_l2cap(remote_, sdu);
  }
  void close() override {
    // A second close does nothing, and neither does one before the connection response, when the
    // device's channel id is still unknown.
    if (state_ != Ch::Open && state_ != Ch::Config) {
      return;
    }
    // From here on send refuses data. The channel stays in the map until the device's response
    // arrives, and only then is closed reported.
    state_ = Ch::WaitDiscRsp;
    std::vector<uint8_t> d;
    put16(d, remote_);
    put16(d, cid_);
    // Identifier 0 is not valid in signalling, so a counter that wraps to 0 is stepped once more.
    link_.sig(kDiscReq, ++link_.next_id_ == 0 ? ++link_.next_id_ : link_.next_id_, d);
  }

  BrPhoneLink& link_;
  uint16_t psm_;
  uint16_t cid_;
  uint16_t remote_ = 0;
  // The L2CAP default, which holds unless the device's configuration request carries an MTU
  // option.
  uint16_t peer_mtu_ = 672;
  bool initiator_;
  bool local_done_ = false;
  bool remote_done_ = false;
  bool opened_ = false;
  Ch state_ = Ch::WaitConRsp;
  BrChannelHandler handler_;

  void maybe_open() {
    // Runs after either direction finishes, in whichever order. The state check keeps a late
    // response from reopening a closing channel and a repeated request from reporting opened
    // twice.
    if (state_ == Ch::Config && local_done_ && remote_done_) {
      // Set before the handler is called, so that the handler can send at once.
      state_ = Ch::Open;
      opened_ = true;
      if (handler_.opened) {
        handler_.opened(*this);
      }
    }
  }
};

BrPhoneLink::BrPhoneLink(Board& board, RadioCore& radio, HciControllerModel& model, std::function<void()> settle)
    : BrPhoneLink(board, radio, model, std::move(settle), Config{}) {}

BrPhoneLink::BrPhoneLink(Board& board, RadioCore& radio, HciControllerModel& model, std::function<void()> settle,
                         const Config& config)
    : board_(board), radio_(radio), model_(model), settle_(std::move(settle)), config_(config) {
  // From now on the host's packets arrive at on_h4 here; the destructor hands the role back to the
  // model.
  radio_.set_hci_controller(this);
}

BrPhoneLink::~BrPhoneLink() {
  // Each scheduled callback captures this, so none may stay in the clock after the link is gone.
  for (const auto& [key, id] : scheduled_) {
    (void)board_.clock().cancel(id);
  }
  radio_.set_hci_controller(&model_);
}

void BrPhoneLink::fault(const std::string& text) {
  faults_.push_back(text);
  std::fprintf(stderr, "br phone: %s\n", text.c_str());
}

// A true result also promises that p holds the six address bytes, which lets callers index past
// them after checking only the rest.
bool BrPhoneLink::addr_is(const Bytes& p) const {
  return p.size() >= 6 && std::equal(config_.addr.begin(), config_.addr.end(), p.begin());
}

void BrPhoneLink::event(uint8_t code, const Bytes& params) { model_.send_event(code, params); }
void BrPhoneLink::cmd_complete(uint16_t opcode, const Bytes& ret) { model_.command_complete(opcode, ret); }
void BrPhoneLink::cmd_status(uint16_t opcode, uint8_t status) { model_.command_status(opcode, status); }

BrPhoneLink::Bytes BrPhoneLink::derive_key() const {
  // The key both sides agree on, modelled: the same for the same phone and
  // number, different for another.
  Bytes k(16);
  for (size_t i = 0; i < k.size(); i++) {
    // For i = 4 this is addr[4] ^ (numeric >> 8) ^ 148, cut to eight bits. The shifts of 0, 8 and
    // 16 use the low 24 bits of the number, enough for six digits.
    k[i] = static_cast<uint8_t>(config_.addr[i % 6] ^ (config_.numeric >> (8 * (i % 3))) ^ (i * 37));
  }
  return k;
}

// Sorts the host's packets by their H4 type byte. ACL data is always consumed here, SCO data only
// for this link's handle, and commands only when on_command takes them; the rest falls through to
// the model.
void BrPhoneLink::on_h4(const std::vector<uint8_t>& packet) {
  if (packet.empty()) {
    return;
  }
  if (packet[0] == kH4Acl) {
    const auto whole = model_.take_host_acl(packet);
    // Nine bytes are the type byte, the four-byte ACL header and the four-byte L2CAP header. The
    // mask drops the flag bits above the 12-bit handle. Data for another handle is dropped.
    if (whole && whole->size() >= 9 && (get16(&(*whole)[1]) & 0x0FFF) == config_.acl_hdl) {
      on_acl(Bytes(whole->begin() + 5, whole->end()));
    }
    return;
  }
  if (packet[0] == kH4Sco && packet.size() >= 4 && (get16(&packet[1]) & 0x0FFF) == config_.sco_hdl) {
    if (packet.size() != 4u + packet[3]) {
      fault("SCO packet whose length disagrees with its size");
      return;
    }
    if (!sco_up_) {
      return;  // late for a link that just went: the air has nothing for it
    }
    // The queue is bounded by the configured number of synchronous buffers, so a host that sends
    // faster than one packet per interval ends up here.
    if (sco_queue_.size() >= model_.config().sco_nb) {
      fault("SCO packet while every synchronous buffer is taken");
      return;
    }
    sco_queue_.emplace_back(packet.begin() + 4, packet.end());
    sco_next_slot();
    return;
  }
  // The four bytes are the type, the two-byte opcode and the parameter length. A command whose
  // length byte disagrees with its size is left to the model.
  if (packet[0] == kH4Cmd && packet.size() >= 4 && packet.size() == 4u + packet[3]) {
    const uint16_t op = get16(&packet[1]);
    Bytes params(packet.begin() + 4, packet.end());
    if (on_command(op, params)) {
      // Only commands answered here are recorded, and only after their events were sent.
      taken_.emplace_back(op, std::move(params));
      return;
    }
  }
  model_.on_h4(packet);
}

// Returns true when the command was answered here and false when the model must answer it. Each
// case therefore makes its checks before it sends anything; a reply followed by false would give
// the host two answers.
bool BrPhoneLink::on_command(uint16_t op, const Bytes& p) {
  Bytes hdl;
  put16(hdl, config_.acl_hdl);
  // Many replies are a status followed by the address echoed from the command. The min keeps the
  // copy inside short parameters.
  auto addr_reply = [&](uint8_t status = 0) {
    Bytes r{status};
    r.insert(r.end(), p.begin(), p.begin() + std::min<size_t>(6, p.size()));
    cmd_complete(op, r);
  };
  switch (op) {
    case 0x0C1A:  // Write Scan Enable
      scan_enable_ = p.empty() ? 0 : p[0];
      cmd_complete(op, {0});
      return true;
    case 0x0C52:  // Write Extended Inquiry Response
      // The first byte is the FEC flag, not part of the response data.
      eir_ = p.size() > 1 ? Bytes(p.begin() + 1, p.end()) : Bytes{};
      cmd_complete(op, {0});
      return true;
    case 0x0C1C: case 0x0C1E: case 0x0C3A: case 0x0C43: case 0x0C47:
      cmd_complete(op, {0});
      return true;
    case 0x0409: {  // Accept Connection Request
      // Only an acceptance of the request raised by connect counts; any other goes to the model.
      if (!addr_is(p) || !pending_accept_) {
        return false;
      }
      pending_accept_ = false;
      cmd_status(op, 0);
      // Role 0 means that the device wants to be central, so a Role Change event comes before the
      // Connection Complete.
      if (p.size() >= 7 && p[6] == 0) {
        device_role_ = 0;
        Bytes rc{0};
        rc.insert(rc.end(), config_.addr.begin(), config_.addr.end());
        rc.push_back(0);
        event(0x12, rc);
      }
      Bytes cc{0};
      put16(cc, config_.acl_hdl);
      cc.insert(cc.end(), config_.addr.begin(), config_.addr.end());
      // Link type ACL, encryption off.
      cc.insert(cc.end(), {0x01, 0x00});
      event(0x03, cc);
      connected_ = true;
      return true;
    }
    case 0x040A: {  // Reject Connection Request
      if (!addr_is(p)) {
        return false;
      }
      cmd_status(op, 0);
      // One opcode refuses both kinds of link. A pending connect means that the ACL request was
      // refused, otherwise it was a synchronous one. The host's reason byte becomes the status of
      // the completion event.
      if (pending_accept_) {
        pending_accept_ = false;
        Bytes cc{p.size() >= 7 ? p[6] : static_cast<uint8_t>(0x0F)};
        put16(cc, config_.acl_hdl);
        cc.insert(cc.end(), config_.addr.begin(), config_.addr.end());
        cc.insert(cc.end(), {0x01, 0x00});
        event(0x03, cc);
      } else {
        // A synchronous link refused: its completion with the reason.
        Bytes sc{p.size() >= 7 ? p[6] : static_cast<uint8_t>(0x0D)};
        put16(sc, config_.sco_hdl);
        sc.insert(sc.end(), config_.addr.begin(), config_.addr.end());
        // After the eSCO link type, seven zero bytes fill the interval, the window, both packet
        // lengths and the air mode of a link that never came up.
        sc.insert(sc.end(), {0x02, 0, 0, 0, 0, 0, 0, 0});
        event(0x2C, sc);
      }
      return true;
    }
    case 0x080B: {  // Switch Role
      if (!addr_is(p) || p.size() < 7) {
        return false;
      }
      cmd_status(op, 0);
      device_role_ = p[6];
      Bytes rc{0};
      rc.insert(rc.end(), config_.addr.begin(), config_.addr.end());
      rc.push_back(p[6]);
      event(0x12, rc);
      return true;
    }
    case 0x0411:  // Authentication Requested: the key first
      if (p.size() < 2 || get16(p.data()) != config_.acl_hdl) {
        return false;
      }
      cmd_status(op, 0);
      event(0x17, addr());
      return true;
    case 0x040B: {  // Link Key Request Reply
      if (!addr_is(p)) {
        return false;
      }
      addr_reply();
      const Bytes key(p.begin() + 6, p.end());
      Bytes ac{0};
      ac.insert(ac.end(), hdl.begin(), hdl.end());
      // encrypt reads key_ok_ after it settles. Without a stored key nothing matches, not even an
      // empty key from the host.
      key_ok_ = !link_key_.empty() && key == link_key_;
      if (!key_ok_) {
        ac[0] = 0x05;  // not the key of the pairing: authentication failure
      }
      event(0x06, ac);
      return true;
    }
    case 0x040C:  // Link Key Request Negative Reply: pairing is needed
      if (!addr_is(p)) {
        return false;
      }
      addr_reply();
      event(0x31, addr());  // IO Capability Request
      return true;
    case 0x042B: {  // IO Capability Request Reply
      // Nine bytes are the address, the IO capability, the OOB flag and the authentication
      // requirements.
      if (!addr_is(p) || p.size() != 9) {
        if (addr_is(p)) {
          fault("IO Capability Request Reply of the wrong length");
        }
        return false;
      }
      addr_reply();
      Bytes io = addr();
      io.insert(io.end(), {config_.iocap, 0x00, config_.auth_req});
      event(0x32, io);
      Bytes uc = addr();
      // The number goes out as four bytes, low byte first.
      for (int i = 0; i < 4; i++) {
        uc.push_back(static_cast<uint8_t>(config_.numeric >> (8 * i)));
      }
      event(0x33, uc);
      return true;
    }
    case 0x0434: {  // IO Capability Request Negative Reply
      if (!addr_is(p)) {
        return false;
      }
      addr_reply();
      Bytes spc{0x18};
      // Pairing not allowed. No key is derived, so a pair call in progress finds link_key_ still
      // empty and returns false.
      spc.insert(spc.end(), config_.addr.begin(), config_.addr.end());
      event(0x36, spc);
      return true;
    }
    case 0x042C: {  // User Confirmation Request Reply
      if (!addr_is(p)) {
        return false;
      }
      addr_reply();
      // The events go out in the order Simple Pairing Complete, Link Key Notification,
      // Authentication Complete. Setting link_key_ in between is what tells pair that it
      // succeeded.
      Bytes spc{0x00};
      spc.insert(spc.end(), config_.addr.begin(), config_.addr.end());
      event(0x36, spc);
      link_key_ = derive_key();
      Bytes lk = addr();
      lk.insert(lk.end(), link_key_.begin(), link_key_.end());
      lk.push_back(0x07);  // unauthenticated P-256: the device has no display
      event(0x18, lk);
      Bytes ac{0};
      ac.insert(ac.end(), hdl.begin(), hdl.end());
      event(0x06, ac);
      return true;
    }
    case 0x042D: {  // User Confirmation Request Negative Reply
      if (!addr_is(p)) {
        return false;
      }
      addr_reply();
      // Authentication failure as the status; as with the refused IO capability, no key is set.
      Bytes spc{0x05};
      spc.insert(spc.end(), config_.addr.begin(), config_.addr.end());
      event(0x36, spc);
      return true;
    }
    case 0x0413:  // Set Connection Encryption
      if (p.size() < 3 || get16(p.data()) != config_.acl_hdl) {
        return false;
      }
      cmd_status(op, 0);
      encrypted_ = p[2] != 0;
      event(0x08, {0x00, hdl[0], hdl[1], static_cast<uint8_t>(encrypted_ ? 1 : 0)});
      return true;
    case 0x0406: {  // Disconnect
      if (p.size() < 3) {
        return false;
      }
      const uint16_t h = get16(p.data()) & 0x0FFF;
      // Dropping the voice link leaves the ACL link and its channels alone. The SCO state is
      // cleared before the handler runs, so that a handler asking to disconnect again finds
      // nothing to do.
      if (h == config_.sco_hdl && sco_up_) {
        cmd_status(op, 0);
        sco_down();
        event(0x05, {0x00, static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 0x16});
        if (sco_.disconnected) {
          sco_.disconnected();
        }
        return true;
      }
      if (h != config_.acl_hdl || !connected_) {
        return false;
      }
      cmd_status(op, 0);
      // 0x16 tells the host that it ended the connection itself; disconnect also takes down a
      // voice link and reports the channels closed.
      disconnect(0x16);
      return true;
    }
    case 0x0428:    // Setup Synchronous Connection (the device asks for it)
    case 0x0429: {  // Accept Synchronous Connection Request
      const bool setup = op == 0x0428;
      // Setup has a 2-byte handle where Accept has a 6-byte address; the 15 bytes after it have
      // the same layout. That gives 17 or 21 bytes in all, with the voice setting at offset 12 or
      // 16.
      if (setup ? (p.size() != 17 || get16(p.data()) != config_.acl_hdl) : (!addr_is(p) || p.size() != 21)) {
        if (connected_) {
          fault("synchronous connection command of the wrong length or link");
        }
        return false;
      }
      cmd_status(op, 0);
      const uint16_t voice = get16(&p[setup ? 12 : 16]);
      // The low two bits of the voice setting are the air coding: 0x0063 gives 3, transparent
      // data, while 0x0060 gives 0 and is reported as CVSD, 2.
      sco_air_ = (voice & 0x0003) == 0x0003 ? 0x03 : 0x02;
      Bytes sc{0};
      put16(sc, config_.sco_hdl);
      sc.insert(sc.end(), config_.addr.begin(), config_.addr.end());
      sc.insert(sc.end(), {0x02, 12, 2});  // eSCO, 7.5 ms interval, retransmission window
      // 60 bytes in each direction every 7.5 ms are 64 kbit/s.
      put16(sc, 60);
      put16(sc, 60);
      sc.push_back(sco_air_);
      event(0x2C, sc);
      // The completion event goes first and the handler last: the handler may send audio at once,
      // which needs sco_up_ set and a host that has been told of the handle.
      sco_up(60);
      if (sco_.connected) {
        sco_.connected(config_.sco_hdl, sco_air_, 60);
      }
      return true;
    }
    default:
      return false;
  }
}

bool BrPhoneLink::connect() {
  if (!page_scan_on()) {
    return false;
  }
  // Set before the request goes out, because the Accept and Reject cases look at it while settle_
  // runs.
  pending_accept_ = true;
  Bytes req = addr();
  // The class of device is a 24-bit field, low byte first.
  req.push_back(static_cast<uint8_t>(config_.class_of_device));
  req.push_back(static_cast<uint8_t>(config_.class_of_device >> 8));
  req.push_back(static_cast<uint8_t>(config_.class_of_device >> 16));
  req.push_back(0x01);  // ACL
  event(0x04, req);
  settle_();
  return connected_;
}

bool BrPhoneLink::pair() {
  if (!connected_) {
    return false;
  }
  // Forgetting the old key means that only a new User Confirmation can make this call succeed. An
  // old key that the host still offers cannot match the empty one.
  link_key_.clear();
  // As a controller whose peer starts authentication: the key first, then
  // Secure Simple Pairing when the host has none.
  event(0x17, addr());
  settle_();
  settle_();
  if (link_key_.empty()) {
    return false;
  }
  event(0x08, {0x00, static_cast<uint8_t>(config_.acl_hdl), static_cast<uint8_t>(config_.acl_hdl >> 8), 0x01});
  encrypted_ = true;
  settle_();
  return true;
}

bool BrPhoneLink::encrypt() {
  if (!connected_ || link_key_.empty()) {
    return false;
  }
  // Cleared first, so that a match from an earlier connection does not count when the host gives
  // no answer.
  key_ok_ = false;
  event(0x17, addr());
  settle_();
  if (!key_ok_) {
    // No key, or not the one of the pairing: the phone leaves.
    disconnect(0x05);
    return false;
  }
  // Encryption Change with status 0, the handle and encryption on, as if the phone had started it.
  event(0x08, {0x00, static_cast<uint8_t>(config_.acl_hdl), static_cast<uint8_t>(config_.acl_hdl >> 8), 0x01});
  encrypted_ = true;
  settle_();
  return true;
}

void BrPhoneLink::disconnect(uint8_t reason) {
  if (!connected_) {
    return;
  }
  // The voice link goes before the ACL link that carries it, and each gets its own Disconnection
  // Complete. link_key_ is not touched, so encrypt can use it after a reconnect.
  if (sco_up_) {
    sco_down();
    event(0x05, {0x00, static_cast<uint8_t>(config_.sco_hdl), static_cast<uint8_t>(config_.sco_hdl >> 8), reason});
    if (sco_.disconnected) {
      sco_.disconnected();
    }
  }
  connected_ = false;
  encrypted_ = false;
  event(0x05, {0x00, static_cast<uint8_t>(config_.acl_hdl), static_cast<uint8_t>(config_.acl_hdl >> 8), reason});
  // The map is emptied before any handler runs, so a handler that opens or closes channels cannot
  // disturb the loop. The local copy keeps the channels alive until the host has settled.
  auto chans = std::move(channels_);
  channels_.clear();
  for (auto& [cid, c] : chans) {
    if (c->opened_ && c->handler_.closed) {
      c->handler_.closed(*c);
    }
  }
  settle_();
}

void BrPhoneLink::send_l2cap(uint16_t cid, const Bytes& payload) {
  Bytes b{kH4Acl};
  // The flag value 2 above the handle marks the first packet of an L2CAP frame. Each frame goes
  // out as one ACL packet: a 3-byte payload gives an ACL length of 7 and an L2CAP length of 3.
  put16(b, static_cast<uint16_t>(config_.acl_hdl | (0x2 << 12)));
  put16(b, static_cast<uint16_t>(payload.size() + 4));
  put16(b, static_cast<uint16_t>(payload.size()));
  put16(b, cid);
  b.insert(b.end(), payload.begin(), payload.end());
  model_.send_raw(b);
}

std::vector<BrPhoneLink::Bytes> BrPhoneLink::take_signalling() {
  auto v = std::move(signalling_);
  // A moved-from vector has no specified content; clearing it makes the next call return only
  // newer frames.
  signalling_.clear();
  return v;
}

// Wraps the data in a code, an identifier and a 16-bit length, and sends it on channel 1, the
// signalling channel. A response must repeat the identifier of its request.
void BrPhoneLink::sig(uint8_t code, uint8_t id, const Bytes& data) {
  Bytes c{code, id};
  put16(c, static_cast<uint16_t>(data.size()));
  c.insert(c.end(), data.begin(), data.end());
  send_l2cap(0x0001, c);
}

// Needs remote_ to be known, so it runs only after the connection was accepted by one side or the
// other.
void BrPhoneLink::configure(Channel& c) {
  Bytes d;
  put16(d, c.remote_);
  put16(d, 0);
  // Option type 1, MTU, with a 2-byte value; an MTU of 672 is sent as 01 02 A0 02.
  d.insert(d.end(), {0x01, 0x02});
  put16(d, config_.mtu);
  if (++next_id_ == 0) {
    ++next_id_;
  }
  sig(kCfgReq, next_id_, d);
}

void BrPhoneLink::on_acl(const Bytes& frame) {
  if (frame.size() < 4 || get16(frame.data()) != frame.size() - 4) {
    fault("L2CAP frame whose length disagrees with its packet");
    return;
  }
  const uint16_t cid = get16(&frame[2]);
  const Bytes payload(frame.begin() + 4, frame.end());
  if (cid == 0x0001) {
    // Kept before parsing, so malformed commands can be inspected too.
    signalling_.push_back(payload);
    on_signalling(payload);
    return;
  }
  auto it = channels_.find(cid);
  // Data is accepted only between opened and close: a channel still being configured or already
  // closing counts as not open.
  if (it == channels_.end() || it->second->state_ != Ch::Open) {
    fault("data on a channel the phone has not open");
    return;
  }
  if (payload.size() > config_.mtu) {
    fault("SDU above the phone's MTU");
    return;
  }
  if (it->second->handler_.received) {
    it->second->handler_.received(*it->second, payload);
  }
}

void BrPhoneLink::on_signalling(const Bytes& f) {
  // One frame can hold several commands, and each is handled on its own, so a bad one does not
  // stop those behind it. Only a broken length ends the loop, as the start of the next command is
  // then unknown.
  size_t i = 0;
  while (i < f.size()) {
    // The first test guards the second: with fewer than four bytes left, the unsigned subtraction
    // would wrap to a huge value.
    if (f.size() - i < 4 || get16(&f[i + 2]) > f.size() - i - 4) {
      fault("malformed signalling command from the device");
      return;
    }
    const uint8_t code = f[i];
    const uint8_t id = f[i + 1];
    const uint16_t len = get16(&f[i + 2]);
    const uint8_t* d = &f[i + 4];
    // Moved on before the command is handled, so every break and continue below lands on the next
    // command.
    i += 4 + len;
    if (id == 0) {
      fault("signalling command with id 0");
      continue;
    }
    switch (code) {
      case kConReq: {
        if (len != 4) {
          fault("connection request of the wrong length");
          break;
        }
        const uint16_t psm = get16(d), scid = get16(&d[2]);
        Bytes r;
        auto it = listening_.find(psm);
        if (it == listening_.end()) {
          // Refused: no channel id of ours, the device's id echoed, and result 2, PSM not
          // supported.
          put16(r, 0);
          put16(r, scid);
          put16(r, 0x0002);
          put16(r, 0);
          sig(kConRsp, id, r);
          break;
        }
        const uint16_t cid = next_cid_++;
        // The handler is copied, so the listener stays ready for more channels on the same PSM.
        auto c = std::make_unique<Channel>(*this, psm, cid, false, it->second);
        c->remote_ = scid;
        c->state_ = Ch::Config;
        put16(r, cid);
        put16(r, scid);
        put16(r, 0);
        put16(r, 0);
        sig(kConRsp, id, r);
        // The reference survives the move into the map, since only the pointer moves and not the
        // channel.
        Channel& ref = *c;
        channels_[cid] = std::move(c);
        configure(ref);
        break;
      }
      case kConRsp: {
        if (len != 8) {
          fault("connection response of the wrong length");
          break;
        }
        // The response carries the device's id first and ours second; ours finds the channel.
        auto it = channels_.find(get16(&d[2]));
        if (it == channels_.end() || it->second->state_ != Ch::WaitConRsp) {
          fault("connection response to nothing");
          break;
        }
        const uint16_t result = get16(&d[4]);
        // Pending: the channel goes on waiting for a final response.
        if (result == 0x0001) {
          break;
        }
        if (result != 0) {
          // A refused channel vanishes without a callback, since it never opened.
          channels_.erase(it);
          break;
        }
        it->second->remote_ = get16(d);
        it->second->state_ = Ch::Config;
        configure(*it->second);
        break;
      }
      case kCfgReq: {
        if (len < 4) {
          fault("configuration request of the wrong length");
          break;
        }
        auto it = channels_.find(get16(d));
        if (it == channels_.end()) {
          fault("configuration request for no channel");
          break;
        }
        Channel& c = *it->second;
        // Walks options of type, length and value. The bytes 01 02 A0 02 set the MTU to 672 and
        // move o from 4 to 8.
        for (size_t o = 4; o < len;) {
          if (len - o < 2 || d[o + 1] > len - o - 2) {
            fault("configuration option beyond its command");
            break;
          }
          // The top bit of the type only marks an option as a hint, so it is masked off.
          if ((d[o] & 0x7F) == 0x01 && d[o + 1] == 2) {
            c.peer_mtu_ = get16(&d[o + 2]);
          }
          o += 2 + d[o + 1];
        }
        Bytes r;
        put16(r, c.remote_);
        put16(r, 0);
        put16(r, 0);
        sig(kCfgRsp, id, r);
        c.remote_done_ = true;
        c.maybe_open();
        break;
      }
      case kCfgRsp: {
        if (len < 6) {
          fault("configuration response of the wrong length");
          break;
        }
        auto it = channels_.find(get16(d));
        if (it == channels_.end() || it->second->state_ != Ch::Config) {
          fault("configuration response to nothing");
          break;
        }
        // Nothing is renegotiated: a result other than success closes the channel.
        if (get16(&d[4]) != 0) {
          it->second->close();
          break;
        }
        it->second->local_done_ = true;
        it->second->maybe_open();
        break;
      }
      case kDiscReq: {
        if (len != 4) {
          fault("disconnection request of the wrong length");
          break;
        }
        auto it = channels_.find(get16(d));
        if (it == channels_.end() || it->second->remote_ != get16(&d[2])) {
          fault("disconnection request for no channel");
          break;
        }
        // The response has the same two ids in the same order as the request, so the four bytes
        // are echoed.
        sig(kDiscRsp, id, Bytes(d, d + 4));
        // Taken out of the map before the handler runs, so the handler no longer finds it there;
        // the local pointer keeps it alive for the call.
        std::unique_ptr<Channel> c = std::move(it->second);
        channels_.erase(it);
        if (c->opened_ && c->handler_.closed) {
          c->handler_.closed(*c);
        }
        break;
      }
      case kDiscRsp: {
        // This answers a request of ours, so our own id is the second one here, not the first as
        // in a request from the device.
        auto it = len == 4 ? channels_.find(get16(&d[2])) : channels_.end();
        if (it == channels_.end() || it->second->state_ != Ch::WaitDiscRsp) {
          fault("disconnection response to nothing");
          break;
        }
        std::unique_ptr<Channel> c = std::move(it->second);
        channels_.erase(it);
        if (c->opened_ && c->handler_.closed) {
          c->handler_.closed(*c);
        }
        break;
      }
      case kEchoReq:
        sig(kEchoRsp, id, Bytes(d, d + len));
        break;
      case kInfoReq: {
        Bytes r;
        if (len == 2) {
          r.insert(r.end(), d, d + 2);
        } else {
          put16(r, 0);
        }
        put16(r, 0x0001);  // not supported
        sig(kInfoRsp, id, r);
        break;
      }
      case kCmdReject:
      case kEchoRsp:
      case kInfoRsp:
        break;  // kept in take_signalling for the test
      default:
        fault("unknown signalling command from the device");
        break;
    }
  }
}

// Returns before the channel is usable; the opened handler reports that later. Outgoing and
// incoming channels take their ids from the same counter, so these do not collide.
void BrPhoneLink::open_channel(uint16_t psm, BrChannelHandler handler) {
  const uint16_t cid = next_cid_++;
  channels_[cid] = std::make_unique<Channel>(*this, psm, cid, true, std::move(handler));
  Bytes d;
  put16(d, psm);
  put16(d, cid);
  if (++next_id_ == 0) {
    ++next_id_;
  }
  sig(kConReq, next_id_, d);
}

// A second listen on a PSM replaces the handler for later channels; existing ones keep their copy.
void BrPhoneLink::listen(uint16_t psm, BrChannelHandler handler) { listening_[psm] = std::move(handler); }

void BrPhoneLink::setup_sco(uint8_t air_mode, BrScoHandler handler) {
  // Stored before the request goes out, because the host's acceptance leads to sco_.connected. A
  // refusal calls no handler.
  sco_ = std::move(handler);
  sco_air_ = air_mode;
  // The gateway asks: the device's host accepts (or rejects) the request.
  Bytes req = addr();
  req.push_back(static_cast<uint8_t>(config_.class_of_device));
  req.push_back(static_cast<uint8_t>(config_.class_of_device >> 8));
  req.push_back(static_cast<uint8_t>(config_.class_of_device >> 16));
  req.push_back(0x02);  // eSCO
  event(0x04, req);
}

void BrPhoneLink::send_sco(const std::vector<uint8_t>& packet) {
  if (!sco_up_) {
    fault("SCO data without a synchronous link");
    return;
  }
  model_.send_sco(config_.sco_hdl, packet);
}

void BrPhoneLink::disconnect_sco() {
  if (!sco_up_) {
    return;
  }
  sco_down();
  // 0x13 tells the host that the remote side ended the link, where its own Disconnect command
  // gives 0x16.
  event(0x05, {0x00, static_cast<uint8_t>(config_.sco_hdl), static_cast<uint8_t>(config_.sco_hdl >> 8), 0x13});
  if (sco_.disconnected) {
    sco_.disconnected();
  }
}

uint64_t BrPhoneLink::now_ns() const { return board_.clock().now(); }

void BrPhoneLink::at(uint64_t time_ns, std::function<void()> work) {
  const uint64_t key = ++next_work_;
  // A time already past is moved up to now.
  const Time t = time_ns < board_.clock().now() ? board_.clock().now() : time_ns;
  scheduled_[key] = board_.clock().at(t, [this, key, w = std::move(work)] {
    // Removed before the work runs, so the destructor cancels only callbacks that are still
    // waiting and the work itself may schedule more.
    scheduled_.erase(key);
    w();
  });
}

void BrPhoneLink::sco_up(uint16_t) {
  // The start time is the origin of the interval boundaries. A new epoch makes slot callbacks left
  // from an earlier link do nothing.
  sco_up_ = true;
  sco_queue_.clear();
  sco_start_ns_ = now_ns();
  sco_slot_pending_ = false;
  sco_epoch_++;
}

void BrPhoneLink::sco_down() {
  sco_up_ = false;
  sco_queue_.clear();
  sco_slot_pending_ = false;
  sco_epoch_++;
}

// The next interval boundary after now takes the oldest waiting packet; the
// link schedules nothing while none waits.
void BrPhoneLink::sco_next_slot() {
  // At most one slot callback is outstanding per link; it takes one packet and then schedules the
  // next.
  if (sco_slot_pending_ || sco_queue_.empty()) {
    return;
  }
  sco_slot_pending_ = true;
  // The boundary lies strictly after now: 10 ms after the start the division gives 1, so slot 2 at
  // 15 ms is used. Exactly on a boundary, the following one is used.
  const uint64_t slots = (now_ns() - sco_start_ns_) / kScoIntervalNs + 1;
  const uint64_t epoch = sco_epoch_;
  at(sco_start_ns_ + slots * kScoIntervalNs, [this, epoch] { sco_slot(epoch); });
}

void BrPhoneLink::sco_slot(uint64_t epoch) {
  // A callback from before sco_down or a new sco_up. It must leave the pending flag alone, which
  // by now belongs to the newer link.
  if (epoch != sco_epoch_ || !sco_up_) {
    return;
  }
  sco_slot_pending_ = false;
  if (!sco_queue_.empty()) {
    const Bytes p = std::move(sco_queue_.front());
    sco_queue_.pop_front();
    if (sco_.received) {
      sco_.received(p);
    }
  }
  // The handler may have dropped or replaced the link, so the state is checked again.
  if (epoch == sco_epoch_ && sco_up_) {
    sco_next_slot();
  }
}

// Opens an SDP channel, asks for all attributes of the services with this UUID and joins the
// partial answers. An empty result goes with sdp_error_: the server's own code, or 0xFFFF when the
// channel did not open or an answer was missing or malformed.
BrPhoneLink::Bytes BrPhoneLink::sdp_search_attributes(uint16_t uuid16) {
  sdp_error_ = 0;
  sdp_rx_.clear();
  BrChannel* chan = nullptr;
  BrChannelHandler h;
  // chan follows the channel from opened to closed, so a null after settling means that there is
  // none.
  h.opened = [&chan](BrChannel& c) { chan = &c; };
  h.received = [this](BrChannel&, const Bytes& sdu) { sdp_rx_.push_back(sdu); };
  h.closed = [&chan](BrChannel&) { chan = nullptr; };
  open_channel(0x0001, h);
  settle_();
  if (chan == nullptr) {
    sdp_error_ = 0xFFFF;
    return {};
  }
  Bytes lists;
  // A single zero length byte stands for no continuation state, both in the first request and in
  // the last answer.
  Bytes cont{0};
  // At most 63 requests, so a server that keeps asking for a continuation cannot hold the loop
  // forever.
  for (uint16_t tid = 1; tid < 64; tid++) {
    // A 3-byte sequence with one 16-bit UUID as the search pattern.
    Bytes params = {0x35, 0x03, 0x19};
    putbe16(params, uuid16);
    putbe16(params, 100);  // a small byte count, so that long answers come in parts
    // A sequence with one 32-bit range, attributes 0x0000 to 0xFFFF.
    params.insert(params.end(), {0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF});
    params.insert(params.end(), cont.begin(), cont.end());
    Bytes pdu{0x06};
    putbe16(pdu, tid);
    putbe16(pdu, static_cast<uint16_t>(params.size()));
    pdu.insert(pdu.end(), params.begin(), params.end());
    sdp_rx_.clear();
    chan->send(pdu);
    settle_();
    // Exactly one answer must have come, with our transaction id and a length that covers all
    // behind the 5-byte header.
    if (sdp_rx_.size() != 1 || sdp_rx_[0].size() < 5 || be16(&sdp_rx_[0][1]) != tid ||
        be16(&sdp_rx_[0][3]) != sdp_rx_[0].size() - 5) {
      fault("SDP answer missing or malformed");
      sdp_error_ = 0xFFFF;
      lists.clear();
      break;
    }
    const Bytes& r = sdp_rx_[0];
    if (r[0] == 0x01) {
      sdp_error_ = r.size() >= 7 ? be16(&r[5]) : 0xFFFF;
      lists.clear();
      break;
    }
    const size_t n = r.size() >= 7 ? be16(&r[5]) : 0;
    // The size is 5 header bytes, 2 for the count, n data bytes, 1 for the continuation length and
    // the state itself. With n = 100 and a 2-byte state, r[107] is 2 and the size is 110. Testing
    // the size first keeps r[7 + n] in range.
    if (r[0] != 0x07 || r.size() < 8 + n || r[7 + n] > 16 || r.size() != 8 + n + r[7 + n]) {
      fault("SDP search attribute response malformed");
      sdp_error_ = 0xFFFF;
      lists.clear();
      break;
    }
    lists.insert(lists.end(), r.begin() + 7, r.begin() + 7 + static_cast<long>(n));
    // The length byte stays in front, so the state can go back unchanged in the next request.
    cont.assign(r.begin() + 7 + static_cast<long>(n), r.end());
    if (cont == Bytes{0}) {
      break;
    }
  }
  if (chan != nullptr) {
    chan->close();
    settle_();
  }
  return lists;
}

}  // namespace sim::peers
