/*
 * Implements the L2CAP, SDP and SCO functions the profiles call, with all state in one Seams
 * object. The C functions at the end record what was asked, while the Seams methods play the peer
 * by calling the callbacks registered for a PSM. Connects and disconnects are only queued:
 * answer_connect and flush complete them, so a test chooses when the profile hears the outcome. A
 * PSM has to be registered before a channel on it can open.
 */
#include "bt_seam_fake.h"

#include <cstring>

#include "gap.h"

namespace bt_fake {

Seams& Seams::get() {
  static Seams s;
  return s;
}

// Drops registrations, channels and logs without calling any callback, so a profile has to
// register again; cids restart at 0x0040.
void Seams::reset() { *this = Seams(); }

std::optional<uint16_t> Seams::peer_open(uint8_t conidx, uint16_t psm, uint16_t peer_mtu) {
  auto it = regs.find(psm);
  if (it == regs.end()) {
    return std::nullopt;
  }
  const Reg reg = it->second;
  if (reg.cb->accept != nullptr && !reg.cb->accept(conidx, psm, reg.ctx)) {
    return std::nullopt;
  }
  const uint16_t cid = next_cid++;
  // Entered before opened runs, so that the profile can already send on the cid from that
  // callback.
  open_[cid] = {conidx, cid, psm};
  if (reg.cb->opened != nullptr) {
    reg.cb->opened(conidx, cid, psm, peer_mtu, false, reg.ctx);
  }
  return cid;
}

void Seams::peer_send(uint8_t conidx, uint16_t cid, const Bytes& sdu) {
  auto it = open_.find(cid);
  if (it == open_.end() || it->second.conidx != conidx) {
    return;
  }
  const Reg reg = regs[it->second.psm];
  // The data lives only during the call, as on the real layer.
  Bytes copy = sdu;
  if (reg.cb->received != nullptr) {
    reg.cb->received(conidx, cid, copy.data(), static_cast<uint16_t>(copy.size()), reg.ctx);
  }
  std::fill(copy.begin(), copy.end(), 0xEE);
}

void Seams::peer_close(uint8_t conidx, uint16_t cid) {
  auto it = open_.find(cid);
  if (it == open_.end() || it->second.conidx != conidx) {
    return;
  }
  const Reg reg = regs[it->second.psm];
  // Erased before the callback, in which a send on this cid already fails with
  // GAP_ERR_INVALID_PARAM.
  open_.erase(it);
  if (reg.cb->closed != nullptr) {
    reg.cb->closed(conidx, cid, 0x13, reg.ctx);
  }
}

void Seams::link_lost(uint8_t conidx) {
  // Collected first, because peer_close erases from open_ and would invalidate the iteration.
  std::vector<uint16_t> cids;
  for (auto& [cid, ch] : open_) {
    if (ch.conidx == conidx) {
      cids.push_back(cid);
    }
  }
  for (uint16_t cid : cids) {
    peer_close(conidx, cid);
  }
  std::erase_if(pending_disconnects, [&](auto& p) { return p.first == conidx; });
}

void Seams::flush() {
  // Moved out, so a disconnect requested from a closed callback waits for the next flush. A cid
  // queued twice is closed once, as peer_close ignores an unknown one.
  auto pend = std::move(pending_disconnects);
  pending_disconnects.clear();
  for (auto [conidx, cid] : pend) {
    peer_close(conidx, cid);
  }
}

bool Seams::answer_connect(uint8_t conidx, uint16_t psm, bool ok) {
  for (auto it = pending_connects.begin(); it != pending_connects.end(); ++it) {
    if (it->first != conidx || it->second != psm) {
      continue;
    }
    pending_connects.erase(it);
    const Reg reg = regs[psm];
    if (!ok) {
      if (reg.cb->open_failed != nullptr) {
        reg.cb->open_failed(conidx, psm, 0x0002, reg.ctx);
      }
      return true;
    }
    const uint16_t cid = next_cid++;
    open_[cid] = {conidx, cid, psm};
    if (reg.cb->opened != nullptr) {
      reg.cb->opened(conidx, cid, psm, 1024, true, reg.ctx);
    }
    return true;
  }
  return false;
}

std::optional<uint16_t> Seams::channel(uint8_t conidx, uint16_t psm, int nth) const {
  for (auto& [cid, ch] : open_) {
    // nth drops only on a match, since && stops earlier otherwise: with matching cids 0x0040 and
    // 0x0042, nth = 1 passes the first and returns 0x0042.
    if (ch.conidx == conidx && ch.psm == psm && nth-- == 0) {
      return cid;
    }
  }
  return std::nullopt;
}

namespace {

// A data element's total length at p (header and content), 0 when malformed.
size_t element_len(const uint8_t* p, size_t left) {
  if (left == 0) {
    return 0;
  }
  const uint8_t type = p[0] >> 3;
  const uint8_t size = p[0] & 7;
  size_t hdr = 1, content = 0;
  if (type == 0) {
    content = 0;
  } else if (size < 5) {
    // Sizes 0 to 4 mean 1, 2, 4, 8 or 16 bytes: header 0x09 (type 1, size 1) has 2, so the element
    // is 3 long.
    content = size_t{1} << size;
  } else {
    // Sizes 5 to 7 put the length in the next 1, 2 or 4 bytes: 35 03 gives 2 + 3 = 5.
    const size_t n = size_t{1} << (size - 5);
    if (left < 1 + n) {
      return 0;
    }
    hdr += n;
    for (size_t i = 0; i < n; i++) {
      content = (content << 8) | p[1 + i];
    }
  }
  return hdr + content <= left ? hdr + content : 0;
}

}  // namespace

}  // namespace bt_fake

using bt_fake::Seams;

extern "C" {

uint16_t l2cap_bt_register(uint16_t psm, uint16_t local_mtu, const l2cap_bt_chan_cb_t* p_cb, void* p_ctx) {
  auto& s = Seams::get();
  if (s.regs.count(psm) != 0) {
    return GAP_ERR_BUSY;
  }
  s.regs[psm] = {local_mtu, p_cb, p_ctx};
  return GAP_ERR_NO_ERROR;
}

uint16_t l2cap_bt_connect(uint8_t conidx, uint16_t psm, uint16_t* p_cid) {
  auto& s = Seams::get();
  if (s.regs.count(psm) == 0) {
    return GAP_ERR_INVALID_PARAM;
  }
  s.pending_connects.push_back({conidx, psm});
  if (p_cid != nullptr) {
    *p_cid = s.next_cid;
  }
  return GAP_ERR_NO_ERROR;
}

uint16_t l2cap_bt_send(uint8_t conidx, uint16_t cid, const uint8_t* p_data, uint16_t len) {
  auto& s = Seams::get();
  auto it = s.open_.find(cid);
  if (it == s.open_.end() || it->second.conidx != conidx) {
    return GAP_ERR_INVALID_PARAM;
  }
  // Tested after the channel check, so a send on an unknown cid does not use up a failure.
  if (s.send_failures > 0) {
    s.send_failures--;
    return GAP_ERR_INSUFF_RESOURCES;
  }
  s.sent.push_back({conidx, cid, bt_fake::Bytes(p_data, p_data + len)});
  return GAP_ERR_NO_ERROR;
}

uint16_t l2cap_bt_disconnect(uint8_t conidx, uint16_t cid) {
  auto& s = Seams::get();
  auto it = s.open_.find(cid);
  if (it == s.open_.end() || it->second.conidx != conidx) {
    return GAP_ERR_INVALID_PARAM;
  }
  // This log survives flush; the channel itself stays open until then.
  s.disconnect_requests.push_back(cid);
  s.pending_disconnects.push_back({conidx, cid});
  return GAP_ERR_NO_ERROR;
}

uint16_t sdp_bt_add_record(const uint8_t* p_attrs, uint16_t len, uint32_t* p_handle) {
  auto& s = Seams::get();
  // One data element sequence of (uint16 id, value) pairs.
  if (len < 2 || (p_attrs[0] >> 3) != 6 || bt_fake::element_len(p_attrs, len) != len) {
    return GAP_ERR_INVALID_PARAM;
  }
  const uint8_t size = p_attrs[0] & 7;
  // Skips the sequence's own header: with 0x35 the attributes start at 2, with 0x36 at 3 and with
  // 0x37 at 5.
  size_t pos = size == 5 ? 2 : size == 6 ? 3 : 5;
  while (pos < len) {
    if (p_attrs[pos] != 0x09 || len - pos < 3) {
      return GAP_ERR_INVALID_PARAM;
    }
    pos += 3;
    // An id with nothing after it also gets 0 here, so it is refused.
    const size_t n = bt_fake::element_len(p_attrs + pos, len - pos);
    if (n == 0) {
      return GAP_ERR_INVALID_PARAM;
    }
    pos += n;
  }
  // Handles count up from 0x00010000 by position: the second record gets 0x00010001.
  s.records.emplace_back(p_attrs, p_attrs + len);
  if (p_handle != nullptr) {
    *p_handle = 0x00010000u + static_cast<uint32_t>(s.records.size() - 1);
  }
  return GAP_ERR_NO_ERROR;
}

void sco_bt_set_callbacks(const sco_bt_cb_t* p_cb, void* p_ctx) {
  auto& s = Seams::get();
  s.sco_cb = p_cb;
  s.sco_ctx = p_ctx;
}

uint16_t sco_bt_accept(uint8_t conidx, const sco_bt_params_t* p_params) {
  // The parameters are copied and no callback is called; a test reports the link's progress
  // through sco_cb itself.
  Seams::get().sco_calls.push_back({bt_fake::ScoCall::Accept, conidx, 0, *p_params, 0});
  return GAP_ERR_NO_ERROR;
}

uint16_t sco_bt_reject(uint8_t conidx, uint8_t hci_reason) {
  Seams::get().sco_calls.push_back({bt_fake::ScoCall::Reject, conidx, 0, {}, hci_reason});
  return GAP_ERR_NO_ERROR;
}

uint16_t sco_bt_setup(uint8_t conidx, const sco_bt_params_t* p_params) {
  Seams::get().sco_calls.push_back({bt_fake::ScoCall::Setup, conidx, 0, *p_params, 0});
  return GAP_ERR_NO_ERROR;
}

uint16_t sco_bt_send(uint16_t sco_hdl, const uint8_t* p_data, uint8_t len) {
  (void)sco_hdl;
  Seams::get().sco_sent.emplace_back(p_data, p_data + len);
  return GAP_ERR_NO_ERROR;
}

uint16_t sco_bt_disconnect(uint16_t sco_hdl, uint8_t hci_reason) {
  Seams::get().sco_calls.push_back({bt_fake::ScoCall::Disconnect, 0, sco_hdl, {}, hci_reason});
  return GAP_ERR_NO_ERROR;
}

}  // extern "C"
