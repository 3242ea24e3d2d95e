/*
 * Plays the peer's half of the link by feeding HCI events, ACL and SCO packets into the controller
 * model and reading back what the host produced. Outgoing frames mostly go through acl, which lets
 * the host run and then polls; poll hands the host's packets to on_sig, to the channel with that
 * cid or to the SCO handler. A channel's callbacks run from inside poll. The cursors seen_ and
 * seen_cmds_ mark how far the controller's logs have been read, so an entry is handled once.
 */
#include "bt_fixture_link.h"

namespace zv_test {

namespace {
const uint8_t kPeer[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

// The peer's endpoint of one channel, held in chans_ under scid_ from the connection request until
// it is refused or closed. It is destroyed soon after the closed callback returns, so a handler
// must not keep the reference.
class BtFixtureLink::Chan : public sim::peers::BrChannel {
 public:
  Chan(BtFixtureLink& l, uint16_t psm, uint16_t scid, sim::peers::BrChannelHandler h)
      : l_(l), psm_(psm), scid_(scid), h_(std::move(h)) {}
  uint16_t psm() const override { return psm_; }
  uint16_t local_cid() const override { return scid_; }
  uint16_t peer_mtu() const override { return mtu_; }
  void send(const std::vector<uint8_t>& sdu) override {
    if (open_) {
      l_.acl(dcid_, sdu);
    }
  }
  void close() override {
    if (!open_) {
      return;
    }
    // Only asks for the close: open_ stays true and the closed callback waits until on_sig sees
    // the response (0x07).
    std::vector<uint8_t> c = {0x06, 0, 4, 0};
    put16(c, dcid_);
    put16(c, scid_);
    l_.send_sig(c);
  }
  BtFixtureLink& l_;
  uint16_t psm_;
  uint16_t scid_;
  uint16_t dcid_ = 0;
  // 672 is L2CAP's default, kept when the host's configuration carries no MTU option.
  uint16_t mtu_ = 672;
  // Set once the host's request has been answered, our_cfg_ once the host accepts ours; poll opens
  // the channel when both are set.
  bool host_cfg_ = false;
  bool our_cfg_ = false;
  bool open_ = false;
  sim::peers::BrChannelHandler h_;
};

BtFixtureLink::BtFixtureLink(sim::HciControllerModel& ctrl, uint16_t acl_hdl, std::function<void(uint32_t)> run_for,
                             std::function<uint64_t()> now)
    : ctrl_(ctrl), hdl_(acl_hdl), run_for_(std::move(run_for)), now_(std::move(now)) {
  // Starts at the end of both logs, so traffic from before this object existed is not replayed.
  seen_ = ctrl_.data_received().size();
  seen_cmds_ = ctrl_.commands().size();
}

BtFixtureLink::~BtFixtureLink() = default;

void BtFixtureLink::acl(uint16_t cid, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> d;
  put16(d, static_cast<uint16_t>(payload.size()));
  put16(d, cid);
  d.insert(d.end(), payload.begin(), payload.end());
  // The 0x2000 flag marks the first packet of an L2CAP frame: handle 0x0081 goes out as 0x2081.
  ctrl_.send_acl(static_cast<uint16_t>(hdl_ | 0x2000), d);
  run_for_(1);
  poll();
}

void BtFixtureLink::send_sig(const std::vector<uint8_t>& cmd) {
  std::vector<uint8_t> c = cmd;
  // Identifiers run from 1 to 255 and wrap to 1, as 0 is not valid in L2CAP signalling.
  sig_id_ = static_cast<uint8_t>(sig_id_ == 0xFF ? 1 : sig_id_ + 1);
  c[1] = sig_id_;
  acl(0x0001, c);
}

void BtFixtureLink::open_channel(uint16_t psm, sim::peers::BrChannelHandler handler) {
  const uint16_t scid = next_scid_++;
  // In the table before the request goes out: send_sig polls, so the host's response may be
  // handled before it returns.
  chans_[scid] = std::make_unique<Chan>(*this, psm, scid, std::move(handler));
  std::vector<uint8_t> c = {0x02, 0, 4, 0};
  put16(c, psm);
  put16(c, scid);
  send_sig(c);
}

void BtFixtureLink::listen(uint16_t, sim::peers::BrChannelHandler) {}

// The host's signalling to the peer.
void BtFixtureLink::on_sig(const uint8_t* p, size_t n) {
  // One frame can carry several commands, each with a 4-byte header: a response with 8 data bytes
  // advances by 12. A command cut short ends the walk.
  while (n >= 4) {
    const uint8_t code = p[0];
    const uint8_t id = p[1];
    const uint16_t len = le16(p + 2);
    if (n < 4u + len) {
      return;
    }
    const uint8_t* d = p + 4;
    if (code == 0x03 && len >= 8) {  // connection response
      const uint16_t dcid = le16(d), scid = le16(d + 2), result = le16(d + 4);
      auto it = chans_.find(scid);
      // Result 1 means pending, so the channel stays for a later response; other nonzero results
      // drop it without calling its handler.
      if (it != chans_.end() && result == 0) {
        it->second->dcid_ = dcid;
        std::vector<uint8_t> c = {0x04, 0, 8, 0};
        put16(c, dcid);
        put16(c, 0);
        c.insert(c.end(), {0x01, 0x02, 0x00, 0x04});  // our MTU 1024
        send_sig(c);
      } else if (it != chans_.end() && result != 1) {
        chans_.erase(it);  // refused
      }
    } else if (code == 0x04 && len >= 4) {  // the host's configuration
      auto it = chans_.find(le16(d));
      if (it != chans_.end()) {
        Chan& ch = *it->second;
        // Each option is type, length and value: 01 02 A0 02 sets mtu_ to 0x02A0 = 672 and moves o
        // by 4.
        for (size_t o = 4; o + 2 <= len; o += 2u + d[o + 1]) {
          if (d[o] == 0x01 && d[o + 1] == 2) {
            ch.mtu_ = le16(d + o + 2);
          }
        }
        // Not sent through send_sig, which would replace the identifier with a new one. The cid in
        // it is the host's endpoint, as the host sent the request.
        std::vector<uint8_t> r = {0x05, id, 6, 0};
        put16(r, ch.dcid_);
        put16(r, 0);
        put16(r, 0);
        std::vector<uint8_t> pkt = r;  // a response keeps the request's id
        std::vector<uint8_t> d2;
        put16(d2, static_cast<uint16_t>(pkt.size()));
        put16(d2, 0x0001);
        d2.insert(d2.end(), pkt.begin(), pkt.end());
        ctrl_.send_acl(static_cast<uint16_t>(hdl_ | 0x2000), d2);
        run_for_(1);
        ch.host_cfg_ = true;
      }
    } else if (code == 0x05 && len >= 6) {  // the answer to ours
      for (auto& [cid, ch] : chans_) {
        // Its source cid is the receiver's endpoint: ours.
        if (ch->scid_ == le16(d) && le16(d + 4) == 0) {
          ch->our_cfg_ = true;
        }
      }
    } else if (code == 0x06 && len >= 4) {  // the host closes
      const uint16_t ours = le16(d), theirs = le16(d + 2);
      std::vector<uint8_t> r = {0x07, id, 4, 0};
      put16(r, ours);
      put16(r, theirs);
      std::vector<uint8_t> d2;
      put16(d2, static_cast<uint16_t>(r.size()));
      put16(d2, 0x0001);
      d2.insert(d2.end(), r.begin(), r.end());
      ctrl_.send_acl(static_cast<uint16_t>(hdl_ | 0x2000), d2);
      run_for_(1);
      auto it = chans_.find(ours);
      if (it != chans_.end()) {
        // Taken out of the table before the callback, which may open channels and so change
        // chans_; the local pointer keeps the object alive meanwhile.
        auto ch = std::move(it->second);
        chans_.erase(it);
        if (ch->open_ && ch->h_.closed) {
          ch->h_.closed(*ch);
        }
      }
    } else if (code == 0x07 && len >= 4) {  // our close answered
      auto it = chans_.find(le16(d + 2));
      if (it != chans_.end()) {
        auto ch = std::move(it->second);
        chans_.erase(it);
        if (ch->open_ && ch->h_.closed) {
          ch->h_.closed(*ch);
        }
      }
    }
    p += 4u + len;
    n -= 4u + len;
  }
}

void BtFixtureLink::poll() {
  // Handlers send from inside the loop below, and acl polls again. The nested call returns here,
  // and the outer loop picks up what arrived because it reads the size anew each time.
  if (polling_) {
    return;
  }
  polling_ = true;
  for (int round = 0; round < 100; round++) {
    bool any = false;
    const auto& all = ctrl_.data_received();
    while (seen_ < all.size()) {
      // A copy, because handling it can run the host, which appends to the log.
      const std::vector<uint8_t> pkt = all[seen_++];
      any = true;
      if (pkt.size() >= 4 && pkt[0] == 3) {  // SCO data
        host_sco.emplace_back(now_(), pkt.size() - 4);
        if (sco_up_ && sco_.received) {
          sco_.received(std::vector<uint8_t>(pkt.begin() + 4, pkt.end()));
        }
        continue;
      }
      // The 9 bytes are the packet type, the ACL header and the L2CAP header. Continuation
      // fragments are skipped, so a host frame has to fit one ACL packet.
      if (pkt.size() < 9 || pkt[0] != 2 || (pkt[2] & 0x30) == 0x10) {
        continue;
      }
      const uint16_t cid = le16(&pkt[7]);
      if (cid == 0x0001) {
        on_sig(pkt.data() + 9, pkt.size() - 9);
        continue;
      }
      auto it = chans_.find(cid);
      if (it != chans_.end() && it->second->open_ && it->second->h_.received) {
        it->second->h_.received(*it->second, std::vector<uint8_t>(pkt.begin() + 9, pkt.end()));
      }
    }
    // Channels both sides configured are open now.
    for (auto& [cid, ch] : chans_) {
      if (!ch->open_ && ch->host_cfg_ && ch->our_cfg_) {
        ch->open_ = true;
        any = true;
        if (ch->h_.opened) {
          ch->h_.opened(*ch);
        }
        break;  // the handler may have changed the table
      }
    }
    // The host ends the synchronous link: the controller completes it.
    const auto& cmds = ctrl_.commands();
    while (seen_cmds_ < cmds.size()) {
      const auto& c = cmds[seen_cmds_++];
      // 0x0406 is HCI Disconnect. Testing sco_up_ keeps a link that disconnect_sco already ended
      // from getting a second completion event.
      if (c.opcode == 0x0406 && c.params.size() >= 2 && le16(c.params.data()) == sco_hdl_ && sco_up_) {
        any = true;
        sco_up_ = false;
        std::vector<uint8_t> ev = {0x00};
        put16(ev, sco_hdl_);
        ev.push_back(0x16);
        ctrl_.send_event(0x05, ev);
        run_for_(1);
        if (sco_.disconnected) {
          sco_.disconnected();
        }
      }
    }
    if (!any) {
      break;
    }
  }
  polling_ = false;
}

void BtFixtureLink::setup_sco(uint8_t air_mode, sim::peers::BrScoHandler handler) {
  sco_ = std::move(handler);
  std::vector<uint8_t> req(kPeer, kPeer + 6);
  req.insert(req.end(), {0x04, 0x02, 0x5A, 0x02});  // eSCO
  // Only commands after this point count as the host's answer; without an Accept Synchronous
  // Connection (0x0429) within the 2 ms, connected is not called.
  const size_t before = ctrl_.commands().size();
  ctrl_.send_event(0x04, req);
  run_for_(2);
  bool accepted = false;
  for (size_t i = before; i < ctrl_.commands().size(); i++) {
    accepted = accepted || ctrl_.commands()[i].opcode == 0x0429;
  }
  poll();
  if (!accepted) {
    return;
  }
  std::vector<uint8_t> cmp = {0x00};
  put16(cmp, sco_hdl_);
  cmp.insert(cmp.end(), kPeer, kPeer + 6);
  cmp.insert(cmp.end(), {0x02, 0x0C, 0x02});
  put16(cmp, 60);
  put16(cmp, 60);
  cmp.push_back(air_mode);
  ctrl_.send_event(0x2C, cmp);
  run_for_(1);
  sco_up_ = true;
  if (sco_.connected) {
    sco_.connected(sco_hdl_, air_mode, 60);
  }
  poll();
}

void BtFixtureLink::send_sco(const std::vector<uint8_t>& packet) {
  if (!sco_up_) {
    return;
  }
  ctrl_.send_sco(sco_hdl_, packet);
}

void BtFixtureLink::disconnect_sco() {
  if (!sco_up_) {
    return;
  }
  sco_up_ = false;
  std::vector<uint8_t> ev = {0x00};
  put16(ev, sco_hdl_);
  ev.push_back(0x13);
  ctrl_.send_event(0x05, ev);
  run_for_(1);
  if (sco_.disconnected) {
    sco_.disconnected();
  }
  poll();
}

void BtFixtureLink::run_until(uint64_t t) {
  poll();
  while (!work_.empty() && work_.begin()->first <= t) {
    const uint64_t due = work_.begin()->first;
    if (due > now_()) {
      // Rounds up to whole milliseconds: with 1,500,000 ns left the host runs for 2 ms, not 1.
      run_for_(static_cast<uint32_t>((due - now_() + 999999) / 1000000));
      poll();
      continue;  // what the host sent meanwhile may have added earlier work
    }
    // Removed before it runs, because the work may call at and add entries.
    auto w = std::move(work_.begin()->second);
    work_.erase(work_.begin());
    w();
    poll();
  }
  if (t > now_()) {
    run_for_(static_cast<uint32_t>((t - now_() + 999999) / 1000000));
  }
  poll();
}

}  // namespace zv_test
