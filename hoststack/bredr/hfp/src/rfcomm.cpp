// RFCOMM responder: the multiplexer a gateway opens, its control channel
// (parameter negotiation, modem status, port and line status, test,
// flow control), one DLC with credit-based flow control. Every frame is
// checked (address, length, FCS) in on_frame before anything reads it.
#include "rfcomm.h"

#include <string.h>

#include "gap.h"
#include "l2cap_bt.h"
#include "zv_util_stdio.h"

namespace rfcomm {
namespace {

constexpr uint8_t kMaxLinks = 8;
constexpr uint16_t kLocalMtu = 256;
constexpr uint16_t kMaxInfo = 127;  // our N1: one length byte
constexpr uint8_t kInitialCredits = 7;
constexpr uint8_t kQueueLen = 8;

enum : uint8_t { kSabm = 0x2F, kUa = 0x63, kDm = 0x0F, kDisc = 0x43, kUih = 0xEF, kPf = 0x10 };
// Multiplexer control types (the type field's 6 bits).
enum : uint8_t { kMccPn = 0x20, kMccMsc = 0x38, kMccRpn = 0x24, kMccRls = 0x14, kMccTest = 0x08, kMccFcOn = 0x28,
                 kMccFcOff = 0x18, kMccNsc = 0x04 };

struct Queued {
    uint8_t len;
    uint8_t data[kMaxInfo];
};

struct Session {
    uint16_t cid;
    bool mux_up;
    bool dlc_open;
    bool cfc;  // credit-based flow control agreed
    uint8_t dlci;
    uint16_t n1;
    uint8_t tx_credits;
    uint8_t rx_credits;
    bool msc_sent;
    uint8_t q_head;
    uint8_t q_count;
    Queued q[kQueueLen];
};

struct Env {
    Callbacks cb;
    uint8_t server_channel;
    uint8_t nb_links;
    Session s[kMaxLinks];
};

Env s_env;

constexpr uint8_t crc_step(uint8_t crc)
{
    for (int i = 0; i < 8; i++) {
        crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0xE0) : static_cast<uint8_t>(crc >> 1);
    }
    return crc;
}

struct CrcTable {
    uint8_t t[256];
    constexpr CrcTable() : t()
    {
        for (int i = 0; i < 256; i++) {
            t[i] = crc_step(static_cast<uint8_t>(i));
        }
    }
};
constexpr CrcTable kCrc;

uint8_t crc_of(const uint8_t* p, uint16_t n)
{
    uint8_t crc = 0xFF;
    for (uint16_t i = 0; i < n; i++) {
        crc = kCrc.t[crc ^ p[i]];
    }
    return crc;
}

Session* session_of(uint8_t conidx) { return conidx < kMaxLinks && s_env.s[conidx].cid != 0 ? &s_env.s[conidx] : nullptr; }

// One frame to the peer. cr is the address's C/R bit; credits 0xFF: none.
void send_frame(uint8_t conidx, uint8_t dlci, bool cr, uint8_t ctrl, const uint8_t* p_info, uint16_t len,
                int credits = -1)
{
    Session* p = session_of(conidx);
    if (p == nullptr || len > kMaxInfo) {
        return;
    }
    uint8_t f[4 + kMaxInfo + 1];
    uint16_t n = 0;
    f[n++] = static_cast<uint8_t>((dlci << 2) | (cr ? 0x02 : 0x00) | 0x01);
    f[n++] = static_cast<uint8_t>(credits >= 0 ? (ctrl | kPf) : ctrl);
    f[n++] = static_cast<uint8_t>((len << 1) | 0x01);
    if (credits >= 0) {
        f[n++] = static_cast<uint8_t>(credits);
    }
    if (len != 0) {
        memcpy(f + n, p_info, len);
        n = static_cast<uint16_t>(n + len);
    }
    // UIH frames check the address and control only; the others the length too.
    const uint8_t covered = (ctrl & ~kPf) == kUih ? 2 : 3;
    f[n++] = fcs(f, covered);
    const uint16_t status = l2cap_bt_send(conidx, p->cid, f, n);
    if (status != GAP_ERR_NO_ERROR) {
        zv_util_stdio_printf("rfcomm: frame to link %u not sent (0x%x)\n", conidx, status);
    }
}

// Our responses carry C/R 1 (we are the responder), our commands and UIH 0.
void respond(uint8_t conidx, uint8_t dlci, uint8_t ctrl) { send_frame(conidx, dlci, true, ctrl | kPf, nullptr, 0); }

void send_mcc(uint8_t conidx, uint8_t type, bool command, const uint8_t* p_val, uint8_t len)
{
    uint8_t m[2 + 8];
    m[0] = static_cast<uint8_t>((type << 2) | (command ? 0x02 : 0x00) | 0x01);
    m[1] = static_cast<uint8_t>((len << 1) | 0x01);
    memcpy(m + 2, p_val, len);
    send_frame(conidx, 0, false, kUih, m, static_cast<uint16_t>(2 + len));
}

void flush_queue(uint8_t conidx, Session* p)
{
    while (p->q_count != 0 && (!p->cfc || p->tx_credits != 0)) {
        Queued& q = p->q[p->q_head];
        if (p->cfc) {
            p->tx_credits--;
        }
        send_frame(conidx, p->dlci, false, kUih, q.data, q.len);
        p->q_head = static_cast<uint8_t>((p->q_head + 1) % kQueueLen);
        p->q_count--;
    }
}

void give_credits(uint8_t conidx, Session* p)
{
    if (!p->cfc || p->rx_credits > 2) {
        return;
    }
    const uint8_t more = static_cast<uint8_t>(kInitialCredits - p->rx_credits);
    p->rx_credits = kInitialCredits;
    send_frame(conidx, p->dlci, false, kUih, nullptr, 0, more);
}

void close_dlc(uint8_t conidx, Session* p)
{
    if (!p->dlc_open) {
        return;
    }
    p->dlc_open = false;
    p->q_count = 0;
    p->msc_sent = false;
    if (s_env.cb.closed != nullptr) {
        s_env.cb.closed(conidx);
    }
}

void on_mcc(uint8_t conidx, Session* p, const uint8_t* m, uint16_t n)
{
    if (n < 2 || (m[0] & 0x01) == 0 || (m[1] & 0x01) == 0) {
        zv_util_stdio_printf("rfcomm: control message cut or with a long length from link %u, dropped\n", conidx);
        return;
    }
    const uint8_t type = m[0] >> 2;
    const bool command = (m[0] & 0x02) != 0;
    const uint8_t len = m[1] >> 1;
    if (len != n - 2) {
        zv_util_stdio_printf("rfcomm: control message length %u of %u bytes from link %u, dropped\n", len, n, conidx);
        return;
    }
    const uint8_t* v = m + 2;
    if (!command) {
        if (type == kMccNsc) {
            zv_util_stdio_printf("rfcomm: link %u does not take control type 0x%02x\n", conidx, len != 0 ? v[0] : 0);
        }
        return;  // our MSC's answer, or another response: nothing waits on it
    }
    switch (type) {
    case kMccPn: {
        if (len != 8) {
            break;
        }
        uint8_t r[8];
        memcpy(r, v, 8);
        const uint8_t dlci = v[0] & 0x3F;
        if (p->dlc_open && dlci == p->dlci) {
            // Parameters of an open DLC stay as agreed.
            r[1] = p->cfc ? 0xE0 : 0x00;
            r[4] = static_cast<uint8_t>(p->n1);
            r[5] = static_cast<uint8_t>(p->n1 >> 8);
            r[7] = 0;
        } else {
            uint16_t n1 = static_cast<uint16_t>(v[4] | (v[5] << 8));
            if (n1 == 0 || n1 > kMaxInfo) {
                n1 = kMaxInfo;
            }
            const bool cfc = (v[1] >> 4) == 0x0F;
            if (dlci == p->dlci || !p->dlc_open) {
                p->dlci = dlci;
                p->n1 = n1;
                p->cfc = cfc;
                p->tx_credits = cfc ? static_cast<uint8_t>(v[7] & 0x07) : 0;
                p->rx_credits = cfc ? kInitialCredits : 0;
            }
            r[1] = cfc ? 0xE0 : 0x00;
            r[4] = static_cast<uint8_t>(n1);
            r[5] = static_cast<uint8_t>(n1 >> 8);
            r[6] = 0;
            r[7] = cfc ? kInitialCredits : 0;
        }
        send_mcc(conidx, kMccPn, false, r, 8);
        return;
    }
    case kMccMsc: {
        if (len < 2 || len > 3) {
            break;
        }
        send_mcc(conidx, kMccMsc, false, v, len);
        const uint8_t dlci = v[0] >> 2;
        if (p->dlc_open && dlci == p->dlci && !p->msc_sent) {
            p->msc_sent = true;
            const uint8_t ours[2] = {static_cast<uint8_t>((p->dlci << 2) | 0x03), 0x8D};
            send_mcc(conidx, kMccMsc, true, ours, 2);
        }
        return;
    }
    case kMccRpn: {
        if (len == 1) {
            // The port's settings: 9600 baud, 8 data bits, no flow control.
            const uint8_t r[8] = {v[0], 0x03, 0x03, 0x00, 0x11, 0x13, 0x00, 0x00};
            send_mcc(conidx, kMccRpn, false, r, 8);
            return;
        }
        if (len != 8) {
            break;
        }
        send_mcc(conidx, kMccRpn, false, v, 8);
        return;
    }
    case kMccRls:
        if (len != 2) {
            break;
        }
        send_mcc(conidx, kMccRls, false, v, 2);
        return;
    case kMccTest:
        if (len > 8) {
            zv_util_stdio_printf("rfcomm: test of %u bytes from link %u not echoed\n", len, conidx);
            return;
        }
        send_mcc(conidx, kMccTest, false, v, len);
        return;
    case kMccFcOn:
    case kMccFcOff:
        if (len != 0) {
            break;
        }
        send_mcc(conidx, type, false, nullptr, 0);
        return;
    default: {
        const uint8_t t = m[0];
        send_mcc(conidx, kMccNsc, false, &t, 1);
        return;
    }
    }
    zv_util_stdio_printf("rfcomm: control type 0x%02x of length %u from link %u, dropped\n", type, len, conidx);
}

void on_frame(uint8_t conidx, Session* p, const uint8_t* f, uint16_t n)
{
    if (n < 4 || (f[0] & 0x01) == 0) {
        zv_util_stdio_printf("rfcomm: frame of %u bytes from link %u, dropped\n", n, conidx);
        return;
    }
    const uint8_t dlci = f[0] >> 2;
    const uint8_t ctrl = static_cast<uint8_t>(f[1] & ~kPf);
    const bool pf = (f[1] & kPf) != 0;
    uint16_t hdr = 3;
    uint16_t len = f[2] >> 1;
    if ((f[2] & 0x01) == 0) {
        hdr = 4;
        len = static_cast<uint16_t>(len | (f[3] << 7));
    }
    const bool credit_byte = ctrl == kUih && pf && dlci != 0 && p->dlc_open && dlci == p->dlci && p->cfc;
    const uint16_t want = static_cast<uint16_t>(hdr + (credit_byte ? 1 : 0) + len + 1);
    if (n != want) {
        zv_util_stdio_printf("rfcomm: frame length %u in %u bytes from link %u, dropped\n", len, n, conidx);
        return;
    }
    const uint16_t covered = ctrl == kUih ? 2 : hdr;
    if (kCrc.t[crc_of(f, covered) ^ f[n - 1]] != 0xCF) {
        zv_util_stdio_printf("rfcomm: bad FCS from link %u, dropped\n", conidx);
        return;
    }
    const uint8_t* info = f + hdr + (credit_byte ? 1 : 0);
    switch (ctrl) {
    case kSabm:
        if (dlci == 0) {
            p->mux_up = true;
            respond(conidx, 0, kUa);
        } else if (p->mux_up && !p->dlc_open && dlci == static_cast<uint8_t>(s_env.server_channel << 1)) {
            if (p->dlci != dlci) {
                // No parameter negotiation: the defaults, without credits.
                p->dlci = dlci;
                p->n1 = kMaxInfo;
                p->cfc = false;
            }
            p->dlc_open = true;
            respond(conidx, dlci, kUa);
            if (s_env.cb.opened != nullptr) {
                s_env.cb.opened(conidx);
            }
        } else {
            respond(conidx, dlci, kDm);
        }
        return;
    case kDisc:
        if (dlci == 0) {
            respond(conidx, 0, kUa);
            p->mux_up = false;
            close_dlc(conidx, p);
        } else if (p->dlc_open && dlci == p->dlci) {
            respond(conidx, dlci, kUa);
            close_dlc(conidx, p);
        } else {
            respond(conidx, dlci, kDm);
        }
        return;
    case kUa:
    case kDm:
        zv_util_stdio_printf("rfcomm: response 0x%02x on DLCI %u from link %u, nothing waits\n", ctrl, dlci, conidx);
        return;
    case kUih:
        if (dlci == 0) {
            if (p->mux_up) {
                on_mcc(conidx, p, info, len);
            }
            return;
        }
        if (!p->dlc_open || dlci != p->dlci) {
            respond(conidx, dlci, kDm);
            return;
        }
        if (credit_byte) {
            const uint16_t sum = static_cast<uint16_t>(p->tx_credits + f[hdr]);
            p->tx_credits = sum > 255 ? 255 : static_cast<uint8_t>(sum);
            flush_queue(conidx, p);
        }
        if (len == 0) {
            return;
        }
        if (len > p->n1) {
            zv_util_stdio_printf("rfcomm: %u bytes over the frame size from link %u, dropped\n", len, conidx);
            return;
        }
        if (p->cfc) {
            if (p->rx_credits == 0) {
                zv_util_stdio_printf("rfcomm: data without credit from link %u, dropped\n", conidx);
                return;
            }
            p->rx_credits--;
        }
        if (s_env.cb.received != nullptr) {
            s_env.cb.received(conidx, info, len);
        }
        // The callback may have closed the DLC.
        if (session_of(conidx) == p && p->dlc_open) {
            give_credits(conidx, p);
        }
        return;
    default:
        zv_util_stdio_printf("rfcomm: frame type 0x%02x from link %u, dropped\n", ctrl, conidx);
        return;
    }
}

bool l2c_accept(uint8_t conidx, uint16_t, void*)
{
    if (conidx >= kMaxLinks || s_env.s[conidx].cid != 0) {
        return false;
    }
    uint8_t used = 0;
    for (const Session& s : s_env.s) {
        used = static_cast<uint8_t>(used + (s.cid != 0));
    }
    return used < s_env.nb_links;
}

void l2c_opened(uint8_t conidx, uint16_t cid, uint16_t, uint16_t, bool, void*)
{
    if (conidx >= kMaxLinks || s_env.s[conidx].cid != 0) {
        if (conidx < kMaxLinks) {
            l2cap_bt_disconnect(conidx, cid);
        }
        return;
    }
    memset(&s_env.s[conidx], 0, sizeof(Session));
    s_env.s[conidx].cid = cid;
}

void l2c_received(uint8_t conidx, uint16_t cid, const uint8_t* p_data, uint16_t len, void*)
{
    Session* p = session_of(conidx);
    if (p != nullptr && p->cid == cid) {
        on_frame(conidx, p, p_data, len);
    }
}

void l2c_closed(uint8_t conidx, uint16_t cid, uint16_t, void*)
{
    Session* p = session_of(conidx);
    if (p == nullptr || p->cid != cid) {
        return;
    }
    const bool was_open = p->dlc_open;
    memset(p, 0, sizeof(*p));
    if (was_open && s_env.cb.closed != nullptr) {
        s_env.cb.closed(conidx);
    }
}

const l2cap_bt_chan_cb_t kL2capCbs = {l2c_accept, l2c_opened, nullptr, l2c_received, l2c_closed};

}  // namespace

uint8_t fcs(const uint8_t* p, uint16_t n) { return static_cast<uint8_t>(0xFF - crc_of(p, n)); }

uint16_t init(const Callbacks* p_cb, uint8_t server_channel, uint8_t nb_links)
{
    reset();
    s_env.cb = *p_cb;
    s_env.server_channel = server_channel;
    s_env.nb_links = nb_links;
    return l2cap_bt_register(L2CAP_PSM_RFCOMM, kLocalMtu, &kL2capCbs, nullptr);
}

void reset() { memset(&s_env, 0, sizeof(s_env)); }

uint16_t send(uint8_t conidx, const uint8_t* p_data, uint16_t len)
{
    Session* p = session_of(conidx);
    if (p == nullptr || !p->dlc_open) {
        return GAP_ERR_NOT_FOUND;
    }
    if (len > p->n1 || len > kMaxInfo) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (p->q_count == kQueueLen) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    Queued& q = p->q[(p->q_head + p->q_count) % kQueueLen];
    q.len = static_cast<uint8_t>(len);
    memcpy(q.data, p_data, len);
    p->q_count++;
    flush_queue(conidx, p);
    return GAP_ERR_NO_ERROR;
}

}  // namespace rfcomm
