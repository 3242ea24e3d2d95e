/*
 * Carries channels, SDP answers and one synchronous link between the scripted peers and the kit,
 * with the shared Seams object as the kit's side. What a peer sends goes into Seams, and deliver()
 * brings back what the kit produced, round after round until nothing moves. SDP is the exception:
 * it is answered here from the registered records. Time is simulated and moves in run_until(),
 * which runs the scheduled work in time order and delivers after each piece.
 */
#include "br_link_double.h"

#include <algorithm>

namespace bt_fake {

// The peer's end of one channel, stored in chans_ under its cid. After closing it stays there
// marked gone_, so the reference its handler was given is not left dangling by the close.
class BrLinkDouble::Chan : public sim::peers::BrChannel {
 public:
  Chan(BrLinkDouble& d, uint16_t psm, uint16_t cid, sim::peers::BrChannelHandler h)
      : d_(d), psm_(psm), cid_(cid), h_(std::move(h)) {}
  uint16_t psm() const override { return psm_; }
  uint16_t local_cid() const override { return cid_; }
  uint16_t peer_mtu() const override { return 1024; }
  void send(const std::vector<uint8_t>& sdu) override {
    // The answer reaches the received handler before send() returns.
    if (psm_ == L2CAP_PSM_SDP) {
      d_.sdp_answer(*this, sdu);
      return;
    }
    Seams::get().peer_send(d_.conidx_, cid_, sdu);
    d_.deliver();
  }
  void close() override {
    closing_ = true;
    // Seams knows nothing of SDP channels, so closing one just sets the mark; the next deliver()
    // reports it to the handler.
    if (psm_ == L2CAP_PSM_SDP) {
      return;
    }
    Seams::get().peer_close(d_.conidx_, cid_);
    d_.deliver();
  }
  BrLinkDouble& d_;
  uint16_t psm_;
  uint16_t cid_;
  sim::peers::BrChannelHandler h_;
  bool closing_ = false;
  // Set before the closed handler is called, so that it hears of the end once.
  bool gone_ = false;
};

BrLinkDouble::BrLinkDouble(uint8_t conidx) : conidx_(conidx) {}
BrLinkDouble::~BrLinkDouble() = default;

void BrLinkDouble::open_channel(uint16_t psm, sim::peers::BrChannelHandler handler) {
  uint16_t cid = 0;
  if (psm == L2CAP_PSM_SDP) {
    cid = next_local_++;  // the double is the SDP server
  } else {
    auto opened = Seams::get().peer_open(conidx_, psm);
    if (!opened) {
      return;  // refused: the peer's handler hears nothing
    }
    cid = *opened;
  }
  auto ch = std::make_unique<Chan>(*this, psm, cid, std::move(handler));
  Chan& ref = *ch;
  // Stored before opened runs, because that handler may send at once and the reply is looked up in
  // chans_ by cid.
  chans_[cid] = std::move(ch);
  if (ref.h_.opened) {
    ref.h_.opened(ref);
  }
  deliver();
}

void BrLinkDouble::listen(uint16_t psm, sim::peers::BrChannelHandler handler) { listen_[psm] = std::move(handler); }

// ServiceSearchAttributeRequest: every record holding the searched UUID,
// all its attributes, in one answer.
void BrLinkDouble::sdp_answer(Chan& ch, const std::vector<uint8_t>& req) {
  // Accepts a search pattern that starts with a 16-bit UUID: 0x35 opens the sequence, 0x19 marks
  // the UUID and bytes 8 and 9 hold it. Other requests get no answer.
  if (req.size() < 12 || req[0] != 0x06 || req[5] != 0x35 || req[7] != 0x19) {
    return;
  }
  // The type byte is part of the search, so two bytes that merely equal the UUID do not match
  // without 0x19 before them.
  const uint8_t uuid[3] = {0x19, req[8], req[9]};
  std::vector<uint8_t> lists;
  for (const auto& rec : Seams::get().records) {
    if (std::search(rec.begin(), rec.end(), uuid, uuid + 3) != rec.end()) {
      lists.insert(lists.end(), rec.begin(), rec.end());
    }
  }
  std::vector<uint8_t> body = {0x36, static_cast<uint8_t>(lists.size() >> 8), static_cast<uint8_t>(lists.size())};
  body.insert(body.end(), lists.begin(), lists.end());
  std::vector<uint8_t> rsp = {0x07, req[1], req[2]};
  // Counts the two-byte list length, the lists and the continuation byte. Records of 100 bytes
  // give a body of 103 and a plen of 106.
  const size_t plen = 2 + body.size() + 1;
  rsp.insert(rsp.end(), {static_cast<uint8_t>(plen >> 8), static_cast<uint8_t>(plen),
                         static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())});
  rsp.insert(rsp.end(), body.begin(), body.end());
  // An empty continuation state tells the peer that the answer is complete.
  rsp.push_back(0x00);
  if (ch.h_.received) {
    ch.h_.received(ch, rsp);
  }
}

void BrLinkDouble::deliver() {
  if (delivering_) {
    return;  // the outer loop takes what this call would
  }
  delivering_ = true;
  auto& f = Seams::get();
  // The bound ends an exchange in which both sides keep answering each other, which would
  // otherwise hang the test.
  for (int round = 0; round < 1000; round++) {
    bool any = false;
    if (pump) {
      pump();
    }
    for (auto& sdu : f.take()) {
      any = true;
      auto it = chans_.find(sdu.cid);
      if (it != chans_.end() && !it->second->gone_ && it->second->h_.received) {
        it->second->h_.received(*it->second, sdu.data);
      }
    }
    // Taken out of the seam first, since a handler may make the kit send more; those packets wait
    // for the next round.
    auto sco = std::move(f.sco_sent);
    f.sco_sent.clear();
    for (auto& p : sco) {
      any = true;
      kit_sco.emplace_back(now_, p.size());
      if (sco_up_ && sco_.received) {
        sco_.received(p);
      }
    }
    if (!f.pending_disconnects.empty()) {
      any = true;
      f.flush();
    }
    // A copy is walked because answering a connect can change the pending list. Requests for a PSM
    // without a listener are left pending.
    auto pend = f.pending_connects;
    for (auto [c, psm] : pend) {
      if (c == conidx_ && listen_.count(psm) != 0) {
        any = true;
        // Read before answer_connect(), as this is the cid the accepted channel is taken to have.
        const uint16_t cid = f.next_cid;
        f.answer_connect(c, psm, true);
        auto ch = std::make_unique<Chan>(*this, psm, cid, listen_[psm]);
        Chan& ref = *ch;
        chans_[cid] = std::move(ch);
        if (ref.h_.opened) {
          ref.h_.opened(ref);
        }
      }
    }
    for (auto& [cid, ch] : chans_) {
      // A close is noticed by the cid no longer being open in Seams, whichever side caused it.
      if (!ch->gone_ && ch->psm_ != L2CAP_PSM_SDP && !f.is_open(cid)) {
        ch->gone_ = true;
        any = true;
        if (ch->h_.closed) {
          ch->h_.closed(*ch);
        }
      }
      if (!ch->gone_ && ch->psm_ == L2CAP_PSM_SDP && ch->closing_) {
        ch->gone_ = true;
        if (ch->h_.closed) {
          ch->h_.closed(*ch);
        }
      }
    }
    for (const auto& call : f.sco_calls) {
      if (call.kind == ScoCall::Disconnect && sco_up_) {
        any = true;
        // Cleared before the callbacks, so a second disconnect request in the list is not reported
        // again. The reason 0x16 means ended by the local host.
        sco_up_ = false;
        if (f.sco_cb != nullptr) {
          f.sco_cb->disconnected(conidx_, sco_handle, 0x16, f.sco_ctx);
        }
        if (sco_.disconnected) {
          sco_.disconnected();
        }
      }
    }
    f.sco_calls.erase(std::remove_if(f.sco_calls.begin(), f.sco_calls.end(),
                                     [](const ScoCall& c) { return c.kind == ScoCall::Disconnect; }),
                      f.sco_calls.end());
    if (!any) {
      break;
    }
  }
  delivering_ = false;
}

void BrLinkDouble::setup_sco(uint8_t air_mode, sim::peers::BrScoHandler handler) {
  auto& f = Seams::get();
  sco_ = std::move(handler);
  if (f.sco_cb == nullptr) {
    return;
  }
  // Old calls are dropped so that only an accept made inside requested() counts. Without one the
  // link stays down and neither side is told.
  f.sco_calls.clear();
  f.sco_cb->requested(conidx_, 2, f.sco_ctx);
  const bool accepted = std::any_of(f.sco_calls.begin(), f.sco_calls.end(),
                                    [](const ScoCall& c) { return c.kind == ScoCall::Accept; });
  f.sco_calls.clear();
  if (!accepted) {
    return;
  }
  // Up before the callbacks run, because packets and disconnect requests are ignored while it is
  // false.
  sco_up_ = true;
  f.sco_cb->connected(conidx_, sco_handle, 0, air_mode, sco_len, sco_len, f.sco_ctx);
  if (sco_.connected) {
    sco_.connected(sco_handle, air_mode, sco_len);
  }
  deliver();
}

void BrLinkDouble::send_sco(const std::vector<uint8_t>& packet) {
  auto& f = Seams::get();
  if (!sco_up_ || f.sco_cb == nullptr) {
    return;
  }
  f.sco_cb->received(conidx_, sco_handle, packet.data(), static_cast<uint8_t>(packet.size()), 0, f.sco_ctx);
  // The kit's reply goes out at the same simulated time, which keeps its packets at the gateway's
  // pace.
  deliver();
}

void BrLinkDouble::disconnect_sco() {
  auto& f = Seams::get();
  if (!sco_up_) {
    return;
  }
  sco_up_ = false;
  if (f.sco_cb != nullptr) {
    // 0x13 is the reason for an end by the remote user.
    f.sco_cb->disconnected(conidx_, sco_handle, 0x13, f.sco_ctx);
  }
  if (sco_.disconnected) {
    sco_.disconnected();
  }
  deliver();
}

void BrLinkDouble::run_until(uint64_t t) {
  deliver();  // what the kit sent before now goes first
  while (!work_.empty() && work_.begin()->first <= t) {
    auto it = work_.begin();
    // Work that is already overdue runs at the present time; the clock does not go back.
    now_ = std::max(now_, it->first);
    auto w = std::move(it->second);
    // Removed before it runs, so the work may schedule more, and that too runs in this call if due
    // by t. With t at 20 ms and a 7.5 ms repeat from 0, the step at 15 ms runs and the one at 22.5
    // ms waits.
    work_.erase(it);
    w();
    deliver();
  }
  now_ = std::max(now_, t);
  deliver();
}

void BrLinkDouble::lose_link() {
  auto& f = Seams::get();
  // The synchronous link ends first, with 0x08 for a connection timeout. The channels follow:
  // link_lost() acts on Seams and deliver() then tells the handlers of those no longer open.
  if (sco_up_) {
    sco_up_ = false;
    if (f.sco_cb != nullptr) {
      f.sco_cb->disconnected(conidx_, sco_handle, 0x08, f.sco_ctx);
    }
    if (sco_.disconnected) {
      sco_.disconnected();
    }
  }
  f.link_lost(conidx_);
  deliver();
}

}  // namespace bt_fake
