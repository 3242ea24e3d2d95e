// Synchronous links beside the BR/EDR ACL links: the peer's requests and
// our set-up as HCI commands, their completions and ends as the owner's
// callbacks, SCO data in and out (without synchronous flow control the
// controller takes packets at the pace the owner sends them; the transport
// writes one at a time, the others wait in order).
#include <string.h>

#include "co_buf.h"
#include "co_list.h"
#include "gapc_bt_int.h"
#include "gapc_int.h"
#include "h4tl.h"
#include "hci.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"
#include "ke_irq.h"
#include "sco_bt.h"
#include "zv_util_stdio.h"

using namespace hs_le;

namespace {

constexpr uint8_t kEvtSyncConCmp = 0x2C;
constexpr uint16_t kSetupSync = 0x0428;
constexpr uint16_t kAcceptSync = 0x0429;
constexpr uint16_t kRejectSync = 0x042A;
constexpr uint16_t kDisconnect = 0x0406;
constexpr uint8_t kScoMax = 2;

struct Sco {
    bool used;
    bool connected;
    uint8_t conidx;
    uint16_t hdl;
};

const sco_bt_cb_t* g_cb;
void* g_ctx;
Sco g_sco[kScoMax];
// The peer's request waiting for the owner's answer.
struct Pending {
    bool used;
    uint8_t conidx;
};
Pending g_pending;

co_list_t g_txq;
co_buf_t* g_tx_buf;
rwtl_tx_client_t g_tx;
uint8_t g_rx[255];

Sco* sco_of(uint16_t hdl)
{
    for (Sco& s : g_sco) {
        if (s.used && s.hdl == hdl) {
            return &s;
        }
    }
    return nullptr;
}

Sco* sco_of_conidx(uint8_t conidx)
{
    for (Sco& s : g_sco) {
        if (s.used && !s.connected && s.conidx == conidx) {
            return &s;
        }
    }
    return nullptr;
}

void cmd_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    // A refused set-up or accept ends the attempt now: no completion event follows.
    if (evt_len == 0 || p_evt[0] == 0 || (opcode != kSetupSync && opcode != kAcceptSync)) {
        return;
    }
    Sco* const s = sco_of_conidx((uint8_t)metainfo);
    if (s == nullptr) {
        return;
    }
    *s = Sco{};
    if (g_cb != nullptr && g_cb->connected != nullptr) {
        g_cb->connected((uint8_t)metainfo, GAP_INVALID_CONHDL, hl_err_from_hci(p_evt[0]), 0, 0, 0, g_ctx);
    }
}

uint16_t send(uint8_t conidx, uint16_t opcode, const uint8_t* p, uint8_t len)
{
    void* dst = nullptr;
    const uint16_t rc = hl_hci_cmd_send(opcode, conidx, len, cmd_cmp, &dst);
    if (rc == GAP_ERR_NO_ERROR) {
        memcpy(dst, p, len);
    }
    return rc;
}

uint8_t* put_params(uint8_t* p, const sco_bt_params_t* prm)
{
    p = put32(p, prm->tx_bandwidth);
    p = put32(p, prm->rx_bandwidth);
    p = put16(p, prm->max_latency);
    p = put16(p, prm->voice_setting);
    p = put8(p, prm->retransmission_effort);
    return put16(p, prm->packet_type);
}

void sync_con_cmp(uint8_t, const uint8_t* p, uint8_t len)
{
    if (len < 17) {
        zv_util_stdio_printf("sco: malformed synchronous connection complete\n");
        return;
    }
    const uint8_t conidx = gapc_bt::conidx_of_addr(&p[3]);
    Sco* const s = conidx != GAP_INVALID_CONIDX ? sco_of_conidx(conidx) : nullptr;
    const uint16_t hdl = get16(&p[1]) & HCI_HANDLE_MASK;
    if (s == nullptr) {
        if (p[0] == 0) {
            // Nobody asked for it: the controller's link goes again.
            uint8_t prm[3];
            (void)put16(prm, hdl);
            prm[2] = HCI_ERR_REMOTE_USER_TERM_CON;
            (void)send(0xFF, kDisconnect, prm, sizeof prm);
        }
        return;
    }
    if (p[0] == 0) {
        s->connected = true;
        s->hdl = hdl;
    } else {
        *s = Sco{};
    }
    if (g_cb != nullptr && g_cb->connected != nullptr) {
        g_cb->connected(conidx, p[0] == 0 ? hdl : (uint16_t)GAP_INVALID_CONHDL, hl_err_from_hci(p[0]), p[16],
                        get16(&p[12]), get16(&p[14]), g_ctx);
    }
}

void ended(Sco* s, uint16_t reason)
{
    const Sco was = *s;
    *s = Sco{};
    if (was.connected && g_cb != nullptr && g_cb->disconnected != nullptr) {
        g_cb->disconnected(was.conidx, was.hdl, reason, g_ctx);
    }
}

void tx_next();

void tx_sent(rwtl_itf_t*, rwtl_tx_client_t*, uint16_t)
{
    co_buf_t* const b = g_tx_buf;
    g_tx_buf = nullptr;
    if (b != nullptr) {
        const KeIrqMasked masked;
        (void)co_buf_release(b);
    }
    tx_next();
}

void tx_next()
{
    while (g_tx_buf == nullptr && !co_list_is_empty(&g_txq)) {
        co_buf_t* const b = reinterpret_cast<co_buf_t*>(co_list_pop_front(&g_txq));
        g_tx = rwtl_tx_client_t{};
        g_tx.cb_sent = tx_sent;
        g_tx.lc = H4TL_TYPE_SCO;
        g_tx.data_len = co_buf_data_len(b);
        g_tx.p_data = co_buf_data(b);
        g_tx_buf = b;
        if (hl_hci_send(&g_tx) != 0) {
            zv_util_stdio_printf("sco: packet dropped\n");
            g_tx_buf = nullptr;
            const KeIrqMasked masked;
            (void)co_buf_release(b);
        }
    }
}

rwtl_rx_next_t sco_header(uint8_t, const uint8_t*, uint16_t length)
{
    return rwtl_rx_next_t{length, g_rx};
}

void sco_received(uint8_t, const uint8_t* p_hdr, uint16_t length, uint8_t* p_data)
{
    const uint16_t hf = get16(p_hdr);
    const Sco* const s = sco_of(hf & HCI_HANDLE_MASK);
    if (s == nullptr || !s->connected) {
        return;
    }
    if (g_cb != nullptr && g_cb->received != nullptr) {
        g_cb->received(s->conidx, s->hdl, p_data, (uint8_t)length, (uint8_t)((hf >> 12) & 0x3), g_ctx);
    }
}

const hl_hci_data_client_t g_sco_client = {sco_header, sco_received};

}  // namespace

namespace gapc_bt {

bool sco_requested(uint8_t conidx, uint8_t link_type)
{
    if (conidx == GAP_INVALID_CONIDX || g_cb == nullptr || g_cb->requested == nullptr || g_pending.used ||
        sco_of_conidx(conidx) != nullptr) {
        return false;
    }
    g_pending = Pending{true, conidx};
    g_cb->requested(conidx, link_type, g_ctx);
    return true;
}

bool sco_disconnected(uint16_t conhdl, uint8_t hci_reason)
{
    Sco* const s = sco_of(conhdl);
    if (s == nullptr) {
        return false;
    }
    ended(s, hl_err_from_hci(hci_reason));
    return true;
}

void sco_link_down(uint8_t conidx)
{
    if (g_pending.used && g_pending.conidx == conidx) {
        g_pending = Pending{};
    }
    for (Sco& s : g_sco) {
        if (s.used && s.conidx == conidx) {
            ended(&s, GAP_ERR_DISCONNECTED);
        }
    }
}

void sco_init(bool reset)
{
    if (reset) {
        while (co_list_hdr_t* h = co_list_pop_front(&g_txq)) {
            const KeIrqMasked masked;
            (void)co_buf_release(reinterpret_cast<co_buf_t*>(h));
        }
        if (g_tx_buf != nullptr) {
            const KeIrqMasked masked;
            (void)co_buf_release(g_tx_buf);
        }
    }
    g_cb = nullptr;
    g_ctx = nullptr;
    memset(static_cast<void*>(g_sco), 0, sizeof g_sco);
    g_pending = Pending{};
    co_list_init(&g_txq);
    g_tx_buf = nullptr;
    (void)hl_hci_data_client_set(H4TL_TYPE_SCO, &g_sco_client);
    (void)hl_hci_evt_handler_set(kEvtSyncConCmp, sync_con_cmp);
}

}  // namespace gapc_bt

extern "C" {

void sco_bt_set_callbacks(const sco_bt_cb_t* p_cb, void* p_ctx)
{
    g_cb = p_cb;
    g_ctx = p_ctx;
}

uint16_t sco_bt_accept(uint8_t conidx, const sco_bt_params_t* p_params)
{
    const gapc::Link* const l = gapc::link_get(conidx);
    if (p_params == nullptr || l == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (!g_pending.used || g_pending.conidx != conidx) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    Sco* slot = nullptr;
    for (Sco& s : g_sco) {
        slot = slot == nullptr && !s.used ? &s : slot;
    }
    if (slot == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    uint8_t prm[21];
    memcpy(prm, l->peer.addr, GAP_BD_ADDR_LEN);
    (void)put_params(&prm[6], p_params);
    const uint16_t rc = send(conidx, kAcceptSync, prm, sizeof prm);
    if (rc == GAP_ERR_NO_ERROR) {
        g_pending = Pending{};
        *slot = Sco{true, false, conidx, GAP_INVALID_CONHDL};
    }
    return rc;
}

uint16_t sco_bt_reject(uint8_t conidx, uint8_t hci_reason)
{
    const gapc::Link* const l = gapc::link_get(conidx);
    if (l == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (!g_pending.used || g_pending.conidx != conidx) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    uint8_t prm[7];
    memcpy(prm, l->peer.addr, GAP_BD_ADDR_LEN);
    prm[6] = hci_reason;
    g_pending = Pending{};
    return send(conidx, kRejectSync, prm, sizeof prm);
}

uint16_t sco_bt_setup(uint8_t conidx, const sco_bt_params_t* p_params)
{
    const gapc::Link* const l = gapc::link_established(conidx);
    if (p_params == nullptr || l == nullptr || l->transport != gapc::Transport::Bt) {
        return GAP_ERR_INVALID_PARAM;
    }
    Sco* slot = nullptr;
    for (Sco& s : g_sco) {
        slot = slot == nullptr && !s.used ? &s : slot;
    }
    if (slot == nullptr || sco_of_conidx(conidx) != nullptr) {
        return GAP_ERR_BUSY;
    }
    uint8_t prm[17];
    (void)put16(prm, l->conhdl);
    (void)put_params(&prm[2], p_params);
    const uint16_t rc = send(conidx, kSetupSync, prm, sizeof prm);
    if (rc == GAP_ERR_NO_ERROR) {
        *slot = Sco{true, false, conidx, GAP_INVALID_CONHDL};
    }
    return rc;
}

uint16_t sco_bt_send(uint16_t sco_hdl, const uint8_t* p_data, uint8_t len)
{
    const Sco* const s = sco_of(sco_hdl);
    if (s == nullptr || !s->connected || (len != 0 && p_data == nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    co_buf_t* b = nullptr;
    uint8_t rc;
    {
        const KeIrqMasked masked;
        rc = co_buf_alloc(&b, 0, (uint16_t)(HCI_SCO_HDR_LEN + len), 0);
    }
    if (rc != 0) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    uint8_t* const d = co_buf_data(b);
    (void)put16(d, sco_hdl);
    d[2] = len;
    memcpy(&d[3], p_data, len);
    co_list_push_back(&g_txq, &b->hdr);
    tx_next();
    return GAP_ERR_NO_ERROR;
}

uint16_t sco_bt_disconnect(uint16_t sco_hdl, uint8_t hci_reason)
{
    const Sco* const s = sco_of(sco_hdl);
    if (s == nullptr || !s->connected) {
        return GAP_ERR_INVALID_PARAM;
    }
    uint8_t prm[3];
    (void)put16(prm, sco_hdl);
    prm[2] = hci_reason;
    return send(s->conidx, kDisconnect, prm, sizeof prm);
}

}  // extern "C"
