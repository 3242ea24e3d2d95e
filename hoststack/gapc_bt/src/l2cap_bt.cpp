// L2CAP on BR/EDR ACL links: the signalling channel (connection,
// configuration, disconnection, echo, information) and connection-oriented
// channels in basic mode, each handing whole SDUs to the protocol that
// registered its PSM. Every signalling command from a peer is checked
// against its length and the channel's state before it changes anything; a
// request that cannot be taken is refused with Command Reject, a response
// that answers nothing is logged and dropped.
#include <string.h>

#include "gapc_bt_int.h"
#include "gapc_int.h"
#include "hs_le_bytes.h"
#include "l2cap_bt.h"
#include "zv_util_stdio.h"

using namespace hs_le;

namespace {

enum : uint8_t {
    kCmdReject = 0x01,
    kConReq = 0x02,
    kConRsp = 0x03,
    kCfgReq = 0x04,
    kCfgRsp = 0x05,
    kDiscReq = 0x06,
    kDiscRsp = 0x07,
    kEchoReq = 0x08,
    kEchoRsp = 0x09,
    kInfoReq = 0x0A,
    kInfoRsp = 0x0B,
};

constexpr uint16_t kRejNotUnderstood = 0x0000;
constexpr uint16_t kRejMtuExceeded = 0x0001;
constexpr uint16_t kRejInvalidCid = 0x0002;

constexpr uint16_t kConSuccess = 0x0000;
constexpr uint16_t kConPending = 0x0001;
constexpr uint16_t kConPsmNotSupported = 0x0002;
constexpr uint16_t kConNoResources = 0x0004;
constexpr uint16_t kConInvalidScid = 0x0006;
constexpr uint16_t kConScidInUse = 0x0007;

constexpr uint16_t kCfgSuccess = 0x0000;
constexpr uint16_t kCfgUnacceptable = 0x0001;
constexpr uint16_t kCfgUnknownOptions = 0x0003;

constexpr uint8_t kOptMtu = 0x01;
constexpr uint8_t kOptFlushTo = 0x02;
constexpr uint8_t kOptQos = 0x03;
constexpr uint8_t kOptRfc = 0x04;
constexpr uint8_t kOptFcs = 0x05;
constexpr uint8_t kOptHint = 0x80;

constexpr uint16_t kInfoConnlessMtu = 0x0001;
constexpr uint16_t kInfoExtFeatures = 0x0002;
constexpr uint16_t kInfoFixedChannels = 0x0003;

constexpr uint16_t kSigMtu = 672;      // the signalling channel's MTU (BR/EDR minimum 48)
constexpr uint16_t kDefaultMtu = 672;  // a channel's MTU when the peer names none
constexpr uint16_t kMinMtu = 48;
constexpr uint16_t kFirstDynCid = 0x0040;
constexpr uint8_t kPsmMax = 8;
constexpr uint8_t kChanMax = 16;

enum class Ch : uint8_t { Free, WaitConRsp, Config, Open, WaitDiscRsp };

struct Reg {
    uint16_t psm;
    uint16_t mtu;
    const l2cap_bt_chan_cb_t* cb;
    void* ctx;
};

struct Chan {
    Ch state;
    bool initiator;
    bool local_done;   // our Configuration Request was answered with success
    bool remote_done;  // we answered the peer's with success
    uint8_t conidx;
    uint8_t req_id;    // our request this channel waits on (0 none)
    uint16_t local_cid;
    uint16_t remote_cid;
    uint16_t peer_mtu;
    const Reg* reg;
};

Reg g_regs[kPsmMax];
Chan g_ch[kChanMax];
uint8_t g_next_id;

void log(const char* what, uint8_t conidx) { zv_util_stdio_printf("l2cap: %s (conidx %u)\n", what, (unsigned)conidx); }

uint8_t next_id()
{
    g_next_id = (uint8_t)(g_next_id == 0xFF ? 1 : g_next_id + 1);
    return g_next_id;
}

const Reg* reg_of(uint16_t psm)
{
    for (const Reg& r : g_regs) {
        if (r.cb != nullptr && r.psm == psm) {
            return &r;
        }
    }
    return nullptr;
}

Chan* chan_local(uint8_t conidx, uint16_t local_cid)
{
    for (Chan& c : g_ch) {
        if (c.state != Ch::Free && c.conidx == conidx && c.local_cid == local_cid) {
            return &c;
        }
    }
    return nullptr;
}

Chan* chan_remote(uint8_t conidx, uint16_t remote_cid)
{
    for (Chan& c : g_ch) {
        if (c.state != Ch::Free && c.state != Ch::WaitConRsp && c.conidx == conidx && c.remote_cid == remote_cid) {
            return &c;
        }
    }
    return nullptr;
}

Chan* chan_new(uint8_t conidx, const Reg* reg, bool initiator)
{
    // A local id no channel of the link uses.
    for (Chan& c : g_ch) {
        if (c.state != Ch::Free) {
            continue;
        }
        uint16_t cid = kFirstDynCid;
        while (chan_local(conidx, cid) != nullptr) {
            cid++;
        }
        c = Chan{};
        c.state = initiator ? Ch::WaitConRsp : Ch::Config;
        c.initiator = initiator;
        c.conidx = conidx;
        c.local_cid = cid;
        c.peer_mtu = kDefaultMtu;
        c.reg = reg;
        return &c;
    }
    return nullptr;
}

void sig_send(uint8_t conidx, uint8_t code, uint8_t id, const uint8_t* p, uint16_t len)
{
    uint8_t cmd[4 + 64];
    if (len > sizeof cmd - 4) {
        return;
    }
    cmd[0] = code;
    cmd[1] = id;
    (void)put16(&cmd[2], len);
    if (len != 0) {
        memcpy(&cmd[4], p, len);
    }
    (void)gapc::l2cap_send(conidx, gapc::kCidSig, cmd, (uint16_t)(4 + len));
}

void reject(uint8_t conidx, uint8_t id, uint16_t reason, const uint8_t* p_data = nullptr, uint8_t data_len = 0)
{
    uint8_t r[6];
    (void)put16(r, reason);
    if (data_len != 0) {
        memcpy(&r[2], p_data, data_len);
    }
    sig_send(conidx, kCmdReject, id, r, (uint16_t)(2 + data_len));
}

void reject_cid(uint8_t conidx, uint8_t id, uint16_t local_cid, uint16_t remote_cid)
{
    uint8_t d[4];
    (void)put16(d, local_cid);
    (void)put16(&d[2], remote_cid);
    reject(conidx, id, kRejInvalidCid, d, sizeof d);
}

void send_cfg_req(Chan* c)
{
    uint8_t p[8];
    (void)put16(p, c->remote_cid);
    (void)put16(&p[2], 0);  // no continuation
    p[4] = kOptMtu;
    p[5] = 2;
    (void)put16(&p[6], c->reg->mtu);
    c->req_id = next_id();
    sig_send(c->conidx, kCfgReq, c->req_id, p, sizeof p);
}

void chan_free(Chan* c) { *c = Chan{}; }

// Both directions configured: the channel is open.
void maybe_open(Chan* c)
{
    if (c->state != Ch::Config || !c->local_done || !c->remote_done) {
        return;
    }
    c->state = Ch::Open;
    const Reg* const r = c->reg;
    if (r->cb->opened != nullptr) {
        r->cb->opened(c->conidx, c->local_cid, r->psm, c->peer_mtu, c->initiator, r->ctx);
    }
}

// The channel ends: closed for an open one, open_failed for our own
// connect that never opened; nothing for a peer's that never opened.
void chan_end(Chan* c, uint16_t reason)
{
    const Chan was = *c;
    chan_free(c);
    const Reg* const r = was.reg;
    if (was.state == Ch::Open || (was.state == Ch::WaitDiscRsp && was.local_done && was.remote_done)) {
        if (r->cb->closed != nullptr) {
            r->cb->closed(was.conidx, was.local_cid, reason, r->ctx);
        }
    } else if (was.initiator && r->cb->open_failed != nullptr) {
        r->cb->open_failed(was.conidx, r->psm, reason, r->ctx);
    }
}

void disconnect_chan(Chan* c)
{
    const bool was_open = c->state == Ch::Open;
    c->state = Ch::WaitDiscRsp;
    c->local_done = was_open;
    c->remote_done = was_open;
    uint8_t p[4];
    (void)put16(p, c->remote_cid);
    (void)put16(&p[2], c->local_cid);
    c->req_id = next_id();
    sig_send(c->conidx, kDiscReq, c->req_id, p, sizeof p);
}

// ---- requests from the peer --------------------------------------------------------------

void on_con_req(uint8_t conidx, uint8_t id, const uint8_t* p, uint16_t len)
{
    if (len != 4) {
        reject(conidx, id, kRejNotUnderstood);
        return;
    }
    const uint16_t psm = get16(p);
    const uint16_t scid = get16(&p[2]);
    uint8_t rsp[8];
    (void)put16(&rsp[2], scid);
    (void)put16(&rsp[6], 0);
    auto answer = [&](uint16_t dcid, uint16_t result) {
        (void)put16(rsp, dcid);
        (void)put16(&rsp[4], result);
        sig_send(conidx, kConRsp, id, rsp, sizeof rsp);
    };
    const Reg* const r = reg_of(psm);
    if (r == nullptr || (r->cb->accept != nullptr && !r->cb->accept(conidx, psm, r->ctx))) {
        answer(0, kConPsmNotSupported);
        return;
    }
    if (scid < kFirstDynCid) {
        answer(0, kConInvalidScid);
        return;
    }
    if (chan_remote(conidx, scid) != nullptr) {
        answer(0, kConScidInUse);
        return;
    }
    Chan* const c = chan_new(conidx, r, false);
    if (c == nullptr) {
        answer(0, kConNoResources);
        return;
    }
    c->remote_cid = scid;
    answer(c->local_cid, kConSuccess);
    send_cfg_req(c);
}

// Reads the options of a Configuration Request: the peer's MTU, and what
// the response must say. Returns false when the options are malformed.
bool read_options(const uint8_t* p, uint16_t len, uint16_t* p_mtu, uint16_t* p_result, uint8_t* p_out,
                  uint16_t* p_out_len)
{
    uint16_t i = 0;
    *p_result = kCfgSuccess;
    *p_out_len = 0;
    uint8_t unknown[16];
    uint8_t nb_unknown = 0;
    while (i < len) {
        if (len - i < 2 || len - i - 2 < p[i + 1]) {
            return false;
        }
        const uint8_t type = p[i];
        const uint8_t olen = p[i + 1];
        const uint8_t* const v = &p[i + 2];
        switch (type & ~kOptHint) {
        case kOptMtu:
            if (olen != 2) {
                return false;
            }
            *p_mtu = get16(v);
            break;
        case kOptFlushTo:
            if (olen != 2) {
                return false;
            }
            break;
        case kOptQos:
            if (olen != 22) {
                return false;
            }
            break;
        case kOptRfc:
            if (olen != 9) {
                return false;
            }
            if (v[0] != 0x00 && *p_result == kCfgSuccess) {
                // Basic mode only: the response names it.
                *p_result = kCfgUnacceptable;
                uint8_t* const o = &p_out[*p_out_len];
                memset(o, 0, 11);
                o[0] = kOptRfc;
                o[1] = 9;
                *p_out_len = (uint16_t)(*p_out_len + 11);
            }
            break;
        case kOptFcs:
            if (olen != 1) {
                return false;
            }
            break;
        default:
            if ((type & kOptHint) == 0 && nb_unknown < sizeof unknown) {
                unknown[nb_unknown++] = type;
            }
            break;
        }
        i = (uint16_t)(i + 2 + olen);
    }
    if (*p_mtu < kMinMtu && *p_result == kCfgSuccess) {
        *p_result = kCfgUnacceptable;
        uint8_t* const o = &p_out[*p_out_len];
        o[0] = kOptMtu;
        o[1] = 2;
        (void)put16(&o[2], kMinMtu);
        *p_out_len = (uint16_t)(*p_out_len + 4);
    }
    if (nb_unknown != 0) {
        *p_result = kCfgUnknownOptions;
        memcpy(p_out, unknown, nb_unknown);
        *p_out_len = nb_unknown;
    }
    return true;
}

void on_cfg_req(uint8_t conidx, uint8_t id, const uint8_t* p, uint16_t len)
{
    if (len < 4) {
        reject(conidx, id, kRejNotUnderstood);
        return;
    }
    const uint16_t dcid = get16(p);
    const uint16_t flags = get16(&p[2]);
    Chan* const c = chan_local(conidx, dcid);
    if (c == nullptr || (c->state != Ch::Config && c->state != Ch::Open)) {
        reject_cid(conidx, id, dcid, 0);
        return;
    }
    uint16_t mtu = c->peer_mtu;
    uint16_t result = kCfgSuccess;
    uint8_t out[32];
    uint16_t out_len = 0;
    if (!read_options(&p[4], (uint16_t)(len - 4), &mtu, &result, out, &out_len)) {
        reject(conidx, id, kRejNotUnderstood);
        return;
    }
    uint8_t rsp[6 + sizeof out];
    (void)put16(rsp, c->remote_cid);
    (void)put16(&rsp[2], (uint16_t)(flags & 0x0001));
    (void)put16(&rsp[4], result);
    memcpy(&rsp[6], out, out_len);
    sig_send(conidx, kCfgRsp, id, rsp, (uint16_t)(6 + out_len));
    if (result != kCfgSuccess) {
        return;
    }
    c->peer_mtu = mtu;
    if ((flags & 0x0001) == 0) {
        c->remote_done = true;
        maybe_open(c);
    }
}

void on_disc_req(uint8_t conidx, uint8_t id, const uint8_t* p, uint16_t len)
{
    if (len != 4) {
        reject(conidx, id, kRejNotUnderstood);
        return;
    }
    const uint16_t dcid = get16(p);
    const uint16_t scid = get16(&p[2]);
    Chan* const c = chan_local(conidx, dcid);
    if (c == nullptr || c->state == Ch::WaitConRsp || c->remote_cid != scid) {
        reject_cid(conidx, id, dcid, scid);
        return;
    }
    sig_send(conidx, kDiscRsp, id, p, 4);
    chan_end(c, GAP_ERR_NO_ERROR);
}

void on_info_req(uint8_t conidx, uint8_t id, const uint8_t* p, uint16_t len)
{
    if (len != 2) {
        reject(conidx, id, kRejNotUnderstood);
        return;
    }
    const uint16_t type = get16(p);
    uint8_t rsp[12];
    (void)put16(rsp, type);
    uint16_t n = 4;
    switch (type) {
    case kInfoConnlessMtu:
        (void)put16(&rsp[2], 0);
        (void)put16(&rsp[4], kSigMtu);
        n = 6;
        break;
    case kInfoExtFeatures:
        // Fixed channels supported, no other extended feature.
        (void)put16(&rsp[2], 0);
        (void)put16(&rsp[4], 0x0080);
        (void)put16(&rsp[6], 0x0000);
        n = 8;
        break;
    case kInfoFixedChannels:
        // The signalling channel only.
        (void)put16(&rsp[2], 0);
        memset(&rsp[4], 0, 8);
        rsp[4] = 0x02;
        n = 12;
        break;
    default:
        (void)put16(&rsp[2], 0x0001);  // not supported
        break;
    }
    sig_send(conidx, kInfoRsp, id, rsp, n);
}

// ---- responses from the peer ---------------------------------------------------------------

Chan* waiting(uint8_t conidx, uint8_t id)
{
    for (Chan& c : g_ch) {
        if (c.state != Ch::Free && c.conidx == conidx && c.req_id != 0 && c.req_id == id) {
            return &c;
        }
    }
    return nullptr;
}

void on_con_rsp(uint8_t conidx, uint8_t id, const uint8_t* p, uint16_t len)
{
    if (len != 8) {
        log("malformed connection response dropped", conidx);
        return;
    }
    Chan* const c = waiting(conidx, id);
    if (c == nullptr || c->state != Ch::WaitConRsp || get16(&p[2]) != c->local_cid) {
        log("connection response to nothing dropped", conidx);
        return;
    }
    const uint16_t result = get16(&p[4]);
    if (result == kConPending) {
        return;
    }
    c->req_id = 0;
    if (result != kConSuccess || get16(p) < kFirstDynCid) {
        chan_end(c, result != kConSuccess ? result : (uint16_t)GAP_ERR_PROTOCOL_PROBLEM);
        return;
    }
    c->remote_cid = get16(p);
    c->state = Ch::Config;
    send_cfg_req(c);
}

void on_cfg_rsp(uint8_t conidx, uint8_t id, const uint8_t* p, uint16_t len)
{
    if (len < 6) {
        log("malformed configuration response dropped", conidx);
        return;
    }
    Chan* const c = waiting(conidx, id);
    if (c == nullptr || c->state != Ch::Config || get16(p) != c->local_cid) {
        log("configuration response to nothing dropped", conidx);
        return;
    }
    c->req_id = 0;
    if (get16(&p[4]) != kCfgSuccess) {
        // The peer does not take our MTU or mode: the channel cannot be had.
        disconnect_chan(c);
        return;
    }
    c->local_done = true;
    maybe_open(c);
}

void on_disc_rsp(uint8_t conidx, uint8_t id, const uint8_t* p, uint16_t len)
{
    if (len != 4) {
        log("malformed disconnection response dropped", conidx);
        return;
    }
    Chan* const c = waiting(conidx, id);
    if (c == nullptr || c->state != Ch::WaitDiscRsp || get16(&p[2]) != c->local_cid) {
        log("disconnection response to nothing dropped", conidx);
        return;
    }
    chan_end(c, GAP_ERR_NO_ERROR);
}

void on_cmd_reject(uint8_t conidx, uint8_t id, uint16_t len)
{
    Chan* const c = len >= 2 ? waiting(conidx, id) : nullptr;
    if (c == nullptr) {
        log("command reject of nothing dropped", conidx);
        return;
    }
    if (c->state == Ch::WaitDiscRsp) {
        chan_end(c, GAP_ERR_NO_ERROR);
    } else if (c->state == Ch::WaitConRsp) {
        chan_end(c, GAP_ERR_NOT_SUPPORTED);
    } else {
        disconnect_chan(c);
    }
}

void signalling(uint8_t conidx, const uint8_t* p, uint16_t len)
{
    if (len > kSigMtu) {
        uint8_t mtu[2];
        (void)put16(mtu, kSigMtu);
        if (p[1] != 0) {
            reject(conidx, p[1], kRejMtuExceeded, mtu, sizeof mtu);
        }
        return;
    }
    uint16_t i = 0;
    while (i < len) {
        if (len - i < 4) {
            log("truncated signalling command dropped", conidx);
            return;
        }
        const uint8_t code = p[i];
        const uint8_t id = p[i + 1];
        const uint16_t clen = get16(&p[i + 2]);
        if (clen > len - i - 4) {
            // A reject carries the command's id; id 0 is none to answer.
            if (id != 0) {
                reject(conidx, id, kRejNotUnderstood);
            } else {
                log("signalling command with id 0 dropped", conidx);
            }
            return;
        }
        const uint8_t* const d = &p[i + 4];
        if (id == 0) {
            log("signalling command with id 0 dropped", conidx);  // id 0 is never valid
        } else {
            switch (code) {
            case kCmdReject: on_cmd_reject(conidx, id, clen); break;
            case kConReq: on_con_req(conidx, id, d, clen); break;
            case kConRsp: on_con_rsp(conidx, id, d, clen); break;
            case kCfgReq: on_cfg_req(conidx, id, d, clen); break;
            case kCfgRsp: on_cfg_rsp(conidx, id, d, clen); break;
            case kDiscReq: on_disc_req(conidx, id, d, clen); break;
            case kDiscRsp: on_disc_rsp(conidx, id, d, clen); break;
            case kEchoReq:
                if (clen <= 64) {
                    sig_send(conidx, kEchoRsp, id, d, clen);
                } else {
                    reject(conidx, id, kRejNotUnderstood);
                }
                break;
            case kEchoRsp:
            case kInfoRsp:
                log("response to nothing dropped", conidx);
                break;
            case kInfoReq: on_info_req(conidx, id, d, clen); break;
            default: reject(conidx, id, kRejNotUnderstood); break;
            }
        }
        i = (uint16_t)(i + 4 + clen);
    }
}

}  // namespace

namespace gapc_bt {

void l2cap_rx(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len)
{
    if (cid == gapc::kCidSig) {
        signalling(conidx, p, len);
        return;
    }
    Chan* const c = cid >= kFirstDynCid ? chan_local(conidx, cid) : nullptr;
    if (c == nullptr || c->state != Ch::Open) {
        log("frame for no open channel dropped", conidx);
        return;
    }
    if (len > c->reg->mtu) {
        log("frame above the channel's MTU dropped", conidx);
        return;
    }
    if (c->reg->cb->received != nullptr) {
        c->reg->cb->received(conidx, cid, p, len, c->reg->ctx);
    }
}

// The link whose channels are being ended, GAP_INVALID_CONIDX for none: a
// profile that ends another channel from a closed callback (the media
// channel after its signalling channel) sends nothing on the link that is
// gone; that channel ends in this same loop.
uint8_t g_link_going_down = GAP_INVALID_CONIDX;

void l2cap_link_down(uint8_t conidx)
{
    g_link_going_down = conidx;
    for (Chan& c : g_ch) {
        if (c.state != Ch::Free && c.conidx == conidx) {
            chan_end(&c, GAP_ERR_DISCONNECTED);
        }
    }
    g_link_going_down = GAP_INVALID_CONIDX;
}

void l2cap_init()
{
    memset(static_cast<void*>(g_regs), 0, sizeof g_regs);
    memset(static_cast<void*>(g_ch), 0, sizeof g_ch);
    g_next_id = 0;
}

}  // namespace gapc_bt

extern "C" {

uint16_t l2cap_bt_register(uint16_t psm, uint16_t local_mtu, const l2cap_bt_chan_cb_t* p_cb, void* p_ctx)
{
    // A PSM is odd with the least significant bit of its upper octet 0.
    if (p_cb == nullptr || (psm & 0x0101u) != 0x0001u || local_mtu < kMinMtu) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (reg_of(psm) != nullptr) {
        return GAP_ERR_BUSY;
    }
    for (Reg& r : g_regs) {
        if (r.cb == nullptr) {
            r = Reg{psm, local_mtu, p_cb, p_ctx};
            return GAP_ERR_NO_ERROR;
        }
    }
    return GAP_ERR_INSUFF_RESOURCES;
}

uint16_t l2cap_bt_connect(uint8_t conidx, uint16_t psm, uint16_t* p_cid)
{
    const Reg* const r = reg_of(psm);
    const gapc::Link* const l = gapc::link_established(conidx);
    if (r == nullptr || p_cid == nullptr || l == nullptr || l->transport != gapc::Transport::Bt) {
        return GAP_ERR_INVALID_PARAM;
    }
    Chan* const c = chan_new(conidx, r, true);
    if (c == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    uint8_t p[4];
    (void)put16(p, psm);
    (void)put16(&p[2], c->local_cid);
    c->req_id = next_id();
    *p_cid = c->local_cid;
    sig_send(conidx, kConReq, c->req_id, p, sizeof p);
    return GAP_ERR_NO_ERROR;
}

uint16_t l2cap_bt_send(uint8_t conidx, uint16_t cid, const uint8_t* p_data, uint16_t len)
{
    const Chan* const c = chan_local(conidx, cid);
    if (c == nullptr || c->state != Ch::Open || len > c->peer_mtu || (len != 0 && p_data == nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    return gapc::l2cap_send(conidx, c->remote_cid, p_data, len);
}

uint16_t l2cap_bt_disconnect(uint8_t conidx, uint16_t cid)
{
    Chan* const c = chan_local(conidx, cid);
    if (c == nullptr || c->state == Ch::WaitConRsp || c->state == Ch::WaitDiscRsp) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (conidx == gapc_bt::g_link_going_down) {
        return GAP_ERR_NO_ERROR;  // ended with the link, closed follows
    }
    disconnect_chan(c);
    return GAP_ERR_NO_ERROR;
}

}  // extern "C"
