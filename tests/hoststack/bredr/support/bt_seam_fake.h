// A fake of the connection layer's seams (l2cap_bt.h, sdp_bt.h, sco_bt.h)
// for the profiles' unit tests: it plays the peer's side of the channels
// (open, send, close, lose the link) and keeps what the profile sent, its
// registrations, records and synchronous-link calls. A disconnect the
// profile asks for completes on flush(), as the real layer answers later.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "l2cap_bt.h"
#include "sco_bt.h"
#include "sdp_bt.h"

namespace bt_fake {

using Bytes = std::vector<uint8_t>;

struct Sdu {
  uint8_t conidx;
  uint16_t cid;
  Bytes data;
};

struct Channel {
  uint8_t conidx;
  uint16_t cid;
  uint16_t psm;
};

struct ScoCall {
  enum Kind { Accept, Reject, Setup, Disconnect } kind;
  uint8_t conidx;
  uint16_t handle;
  sco_bt_params_t params;
  uint8_t reason;
};

class Seams {
 public:
  static Seams& get();
  void reset();

  // Peer side of L2CAP.
  std::optional<uint16_t> peer_open(uint8_t conidx, uint16_t psm, uint16_t peer_mtu = 1024);
  void peer_send(uint8_t conidx, uint16_t cid, const Bytes& sdu);
  void peer_close(uint8_t conidx, uint16_t cid);
  // The link goes: every open channel of it is closed.
  void link_lost(uint8_t conidx);
  // Completes the disconnects and connects the profile asked for.
  void flush();
  // Answers the profile's pending connect of psm on conidx (opened or open_failed).
  bool answer_connect(uint8_t conidx, uint16_t psm, bool ok);

  // What the profile sent, in order; take() empties it.
  std::vector<Sdu> sent;
  std::vector<Sdu> take() {
    auto v = std::move(sent);
    sent.clear();
    return v;
  }
  // Channel ids of one psm's open channels on conidx.
  std::optional<uint16_t> channel(uint8_t conidx, uint16_t psm, int nth = 0) const;
  bool is_open(uint16_t cid) const { return open_.count(cid) != 0; }
  size_t open_count() const { return open_.size(); }
  std::vector<Bytes> records;
  std::vector<uint16_t> disconnect_requests;
  int send_failures = 0;  // the next n sends fail with GAP_ERR_INSUFF_RESOURCES

  // Synchronous links.
  const sco_bt_cb_t* sco_cb = nullptr;
  void* sco_ctx = nullptr;
  std::vector<ScoCall> sco_calls;
  std::vector<Bytes> sco_sent;

  // Internal: the seams' implementation.
  struct Reg {
    uint16_t mtu;
    const l2cap_bt_chan_cb_t* cb;
    void* ctx;
  };
  std::map<uint16_t, Reg> regs;
  std::map<uint16_t, Channel> open_;
  std::vector<std::pair<uint8_t, uint16_t>> pending_connects;  // conidx, psm
  std::vector<std::pair<uint8_t, uint16_t>> pending_disconnects;  // conidx, cid
  std::map<uint16_t, uint16_t> cid_of_connect_;
  uint16_t next_cid = 0x0040;
};

}  // namespace bt_fake
