// The connection layer's shared parts: one link table and connection-index
// allocator for LE and BR/EDR links, the link procedures over HCI, the one
// Disconnection Complete path, the encryption events, and the ACL path that
// carries every link's L2CAP frames.
#include <string.h>

#include "co_buf.h"
#include "co_list.h"
#include "gapc_int.h"
#include "gapm.h"
#include "h4tl.h"
#include "hci.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"
#include "ke_irq.h"
#include "zv_util_stdio.h"

using namespace hs_le;

namespace gapc {
namespace {

constexpr uint8_t kEvtEncChg = 0x08;
constexpr uint8_t kEvtKeyRefreshCmp = 0x30;
constexpr uint16_t kDisconnect = 0x0406;
// Commands whose Command Complete ends their procedure (the others end
// with an event of their own): Write Authenticated Payload Timeout, LE
// Periodic Advertising Set Info Transfer.
constexpr uint16_t kEndsAtComplete[] = {0x0C7C, 0x205B};
// Metainfo of commands that belong to no procedure slot.
constexpr uint32_t kNoSlot = 0xFFFFu;

Link g_links[GAPC_CON_NB];
const TransportOps* g_ops[2];
const gapc_connection_req_cb_t* g_con_req;
const gapc_security_cb_t* g_sec;
const gapc_connection_info_cb_t* g_info;
const gapc_le_config_cb_t* g_le_cfg;
const gapc_bt_config_cb_t* g_bt_cfg;
bool g_cbs_direct;

const TransportOps* ops_of(const Link* l) { return g_ops[l->transport == Transport::Le ? 0 : 1]; }

void pick_callbacks()
{
    // The tables of the manager's configuration, unless set directly.
    if (g_cbs_direct) {
        return;
    }
    const gapm_callbacks_t* const cbs = gapm_get_callbacks();
    if (cbs != nullptr) {
        g_con_req = cbs->p_con_req_cbs;
        g_sec = cbs->p_sec_cbs;
        g_info = cbs->p_info_cbs;
        g_le_cfg = cbs->p_le_config_cbs;
        g_bt_cfg = cbs->p_bt_config_cbs;
    }
}

void proc_cmd_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    if (metainfo == kNoSlot) {
        return;
    }
    const uint8_t conidx = (uint8_t)metainfo;
    const Proc kind = (Proc)(metainfo >> 8);
    const uint16_t status = evt_len > 0 ? hl_err_from_hci(p_evt[0]) : (uint16_t)GAP_ERR_UNEXPECTED;
    bool ends = false;
    for (uint16_t op : kEndsAtComplete) {
        ends = ends || op == opcode;
    }
    if (ends || status != GAP_ERR_NO_ERROR) {
        proc_done(conidx, kind, status);
    }
}

uint16_t send_cmd(uint32_t metainfo, uint16_t opcode, const uint8_t* p, uint8_t len)
{
    void* dst = nullptr;
    const uint16_t rc = hl_hci_cmd_send(opcode, metainfo, len, proc_cmd_cmp, &dst);
    if (rc == GAP_ERR_NO_ERROR && len > 0) {
        memcpy(dst, p, len);
    }
    return rc;
}

// ---- ACL path ---------------------------------------------------------------------------

constexpr uint16_t kL2capHdr = 4;
constexpr uint8_t kPbFirstNonFlush = 0x0;
constexpr uint8_t kPbContinuing = 0x1;
constexpr uint16_t kAclRxMax = 4 + 1021;

uint8_t g_acl_rx[kAclRxMax];
co_list_t g_txq;  // co_buf_t packets, the head in flight
rwtl_tx_client_t g_tx;
bool g_tx_busy;
uint32_t g_rx_dropped;

void tx_next();

void tx_sent(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client, uint16_t status)
{
    (void)p_itf;
    (void)p_client;
    (void)status;
    co_buf_t* const b = reinterpret_cast<co_buf_t*>(co_list_pop_front(&g_txq));
    g_tx_busy = false;
    if (b != nullptr) {
        const KeIrqMasked masked;
        (void)co_buf_release(b);
    }
    tx_next();
}

void tx_next()
{
    while (!g_tx_busy && !co_list_is_empty(&g_txq)) {
        co_buf_t* const b = reinterpret_cast<co_buf_t*>(g_txq.first);
        g_tx = rwtl_tx_client_t{};
        g_tx.cb_sent = tx_sent;
        g_tx.lc = H4TL_TYPE_ACL;
        g_tx.data_len = co_buf_data_len(b);
        g_tx.p_data = co_buf_data(b);
        g_tx_busy = true;
        if (hl_hci_send(&g_tx) != 0) {
            // The transport refused it (not bound, too long): the packet is
            // lost as it would be on a broken link.
            zv_util_stdio_printf("l2cap: ACL packet dropped\n");
            g_tx_busy = false;
            const KeIrqMasked masked;
            (void)co_buf_release(reinterpret_cast<co_buf_t*>(co_list_pop_front(&g_txq)));
        }
    }
}

rwtl_rx_next_t acl_header(uint8_t type, const uint8_t* p_hdr, uint16_t length)
{
    (void)type;
    (void)p_hdr;
    if (length > sizeof g_acl_rx) {
        g_rx_dropped++;
        return rwtl_rx_next_t{0, nullptr};
    }
    return rwtl_rx_next_t{length, g_acl_rx};
}

void acl_received(uint8_t type, const uint8_t* p_hdr, uint16_t length, uint8_t* p_data)
{
    (void)type;
    const uint16_t hdl_flags = get16(p_hdr);
    const uint16_t conhdl = hdl_flags & HCI_HANDLE_MASK;
    const uint8_t pb = (uint8_t)((hdl_flags >> 12) & 0x3);
    Link* const l = link_of_hdl(conhdl);
    // Only whole L2CAP frames in one packet.
    if (l == nullptr || l->state != LinkState::Established || pb == kPbContinuing || length < kL2capHdr ||
        get16(p_data) != length - kL2capHdr) {
        g_rx_dropped++;
        return;
    }
    const TransportOps* const ops = ops_of(l);
    if (ops == nullptr || ops->l2cap_rx == nullptr) {
        g_rx_dropped++;
        return;
    }
    ops->l2cap_rx(conidx_of(l), get16(&p_data[2]), &p_data[kL2capHdr], (uint16_t)(length - kL2capHdr));
}

const hl_hci_data_client_t g_acl_client = {acl_header, acl_received};

// ---- events -----------------------------------------------------------------------------

void link_free(Link* l, uint16_t reason)
{
    const uint8_t conidx = conidx_of(l);
    const bool reported = l->state == LinkState::Requested || l->state == LinkState::Established;
    // Procedures end before the application hears of the disconnection, so
    // nothing of the link is left when it does.
    for (uint8_t k = 0; k < kProcNb; k++) {
        if (k != kProcDisconnect && l->proc[k].busy) {
            proc_done(conidx, (Proc)k, GAP_ERR_DISCONNECTED);
        }
    }
    const TransportOps* const ops = ops_of(l);
    if (ops != nullptr && ops->link_down != nullptr) {
        ops->link_down(conidx, reason);
    }
    const ProcSlot disc = l->proc[kProcDisconnect];
    memset(static_cast<void*>(l), 0, sizeof *l);
    if (disc.busy && disc.cb != nullptr) {
        disc.cb(conidx, disc.metainfo, GAP_ERR_NO_ERROR);
    }
    if (reported && g_info != nullptr && g_info->disconnected != nullptr) {
        g_info->disconnected(conidx, 0, reason);
    }
}

void disc_cmp(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    (void)evt_code;
    if (len < 4 || p[0] != 0) {
        return;
    }
    const uint16_t conhdl = get16(&p[1]) & HCI_HANDLE_MASK;
    Link* const l = link_of_hdl(conhdl);
    if (l != nullptr) {
        link_free(l, hl_err_from_hci(p[3]));
        return;
    }
    for (const TransportOps* ops : g_ops) {
        if (ops != nullptr && ops->other_disconnected != nullptr && ops->other_disconnected(conhdl, p[3])) {
            return;
        }
    }
}

void enc_chg(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    if (len < 3) {
        return;
    }
    Link* const l = link_of_hdl(get16(&p[1]) & HCI_HANDLE_MASK);
    if (l == nullptr || l->state != LinkState::Established) {
        return;
    }
    const bool enabled = evt_code == kEvtKeyRefreshCmp ? p[0] == 0 : (len >= 4 && p[3] != 0);
    if (p[0] == 0) {
        l->encrypted = enabled;
    }
    const TransportOps* const ops = ops_of(l);
    if (ops != nullptr && ops->encryption_changed != nullptr) {
        ops->encryption_changed(conidx_of(l), p[0], enabled);
    }
}

}  // namespace

Link* link_get(uint8_t conidx)
{
    return conidx < GAPC_CON_NB && g_links[conidx].state != LinkState::Free ? &g_links[conidx] : nullptr;
}

Link* link_established(uint8_t conidx)
{
    Link* const l = link_get(conidx);
    return l != nullptr && l->state == LinkState::Established ? l : nullptr;
}

Link* link_of_hdl(uint16_t conhdl)
{
    for (Link& l : g_links) {
        if (l.state != LinkState::Free && l.conhdl == conhdl) {
            return &l;
        }
    }
    return nullptr;
}

uint8_t conidx_of(const Link* l) { return (uint8_t)(l - g_links); }

Link* link_alloc(Transport t, uint16_t conhdl)
{
    if (link_of_hdl(conhdl) != nullptr) {
        return nullptr;
    }
    for (Link& l : g_links) {
        if (l.state == LinkState::Free) {
            memset(static_cast<void*>(&l), 0, sizeof l);
            l.state = LinkState::Pending;
            l.transport = t;
            l.conhdl = conhdl;
            l.actv_idx = GAP_INVALID_ACTV_IDX;
            pick_callbacks();
            return &l;
        }
    }
    return nullptr;
}

void refuse_link(uint16_t conhdl, uint8_t hci_reason)
{
    zv_util_stdio_printf("gapc: no room for connection 0x%x\n", conhdl);
    uint8_t prm[3];
    (void)put16(prm, conhdl);
    prm[2] = hci_reason;
    (void)send_cmd(kNoSlot, kDisconnect, prm, sizeof prm);
}

void transport_set(Transport t, const TransportOps* p_ops) { g_ops[t == Transport::Le ? 0 : 1] = p_ops; }

const gapc_connection_req_cb_t* con_req_cbs() { return g_con_req; }
const gapc_connection_info_cb_t* info_cbs() { return g_info; }
const gapc_security_cb_t* sec_cbs() { return g_sec; }
const gapc_le_config_cb_t* le_config_cbs() { return g_le_cfg; }
const gapc_bt_config_cb_t* bt_config_cbs() { return g_bt_cfg; }

void callbacks_set(const gapc_connection_req_cb_t* p_con_req, const gapc_security_cb_t* p_sec,
                   const gapc_connection_info_cb_t* p_info, const gapc_le_config_cb_t* p_le_config)
{
    g_con_req = p_con_req;
    g_sec = p_sec;
    g_info = p_info;
    g_le_cfg = p_le_config;
    g_cbs_direct = p_con_req != nullptr || p_sec != nullptr || p_info != nullptr || p_le_config != nullptr;
}

uint16_t l2cap_send(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len)
{
    const Link* const l = link_established(conidx);
    if (l == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    co_buf_t* b = nullptr;
    const uint16_t total = (uint16_t)(HCI_ACL_HDR_LEN + kL2capHdr + len);
    uint8_t rc;
    {
        // The message heap is shared with the audio task's buffer releases.
        const KeIrqMasked masked;
        rc = co_buf_alloc(&b, 0, total, 0);
    }
    if (rc != 0) {
        zv_util_stdio_printf("l2cap: no buffer for %u bytes\n", (unsigned)len);
        return GAP_ERR_INSUFF_RESOURCES;
    }
    uint8_t* d = co_buf_data(b);
    d = put16(d, (uint16_t)(l->conhdl | (kPbFirstNonFlush << 12)));
    d = put16(d, (uint16_t)(kL2capHdr + len));
    d = put16(d, len);
    d = put16(d, cid);
    memcpy(d, p, len);
    co_list_push_back(&g_txq, &b->hdr);
    tx_next();
    return GAP_ERR_NO_ERROR;
}

uint16_t proc_start(uint8_t conidx, Proc kind, uint32_t metainfo, gapc_proc_cmp_cb cb, uint16_t opcode,
                    const uint8_t* p, uint8_t len, gapc_le_get_feats_cmp_cb feats_cb)
{
    Link* const l = link_get(conidx);
    if (l == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (l->state != LinkState::Established) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (l->proc[kind].busy) {
        return GAP_ERR_BUSY;
    }
    const uint16_t rc =
        opcode != 0 ? send_cmd((uint32_t)(conidx | (kind << 8)), opcode, p, len) : (uint16_t)GAP_ERR_NO_ERROR;
    if (rc == GAP_ERR_NO_ERROR) {
        l->proc[kind] = ProcSlot{true, metainfo, cb, feats_cb};
    }
    return rc;
}

uint16_t cmd_send(uint8_t conidx, uint16_t opcode, const uint8_t* p, uint8_t len)
{
    (void)conidx;
    return send_cmd(kNoSlot, opcode, p, len);
}

uint16_t proc_begin(uint8_t conidx, Proc kind, uint32_t metainfo, gapc_proc_cmp_cb cb)
{
    return proc_start(conidx, kind, metainfo, cb, 0, nullptr, 0);
}

bool proc_busy(uint8_t conidx, Proc kind)
{
    const Link* const l = link_get(conidx);
    return l != nullptr && kind < kProcNb && l->proc[kind].busy;
}

void proc_done(uint8_t conidx, Proc kind, uint16_t status, const gap_le_feats_t* p_feats)
{
    Link* const l = link_get(conidx);
    if (l == nullptr || kind >= kProcNb || !l->proc[kind].busy) {
        return;
    }
    const ProcSlot s = l->proc[kind];
    l->proc[kind] = ProcSlot{};
    if (s.feats_cb != nullptr) {
        s.feats_cb(conidx, s.metainfo, status, p_feats);
    } else if (s.cb != nullptr) {
        s.cb(conidx, s.metainfo, status);
    }
}

void core_init()
{
    memset(static_cast<void*>(g_links), 0, sizeof g_links);
    memset(static_cast<void*>(g_ops), 0, sizeof g_ops);
    // Callback tables set directly stay (as the application's own do).
    // Buffers of a reset stack went with its heap.
    co_list_init(&g_txq);
    g_tx_busy = false;
    g_rx_dropped = 0;
    (void)hl_hci_data_client_set(H4TL_TYPE_ACL, &g_acl_client);
    (void)hl_hci_evt_handler_set(HCI_DISC_CMP_EVT_CODE, disc_cmp);
    (void)hl_hci_evt_handler_set(kEvtEncChg, enc_chg);
    (void)hl_hci_evt_handler_set(kEvtKeyRefreshCmp, enc_chg);
}

}  // namespace gapc

using namespace gapc;

extern "C" {

bool gapc_is_established(uint8_t conidx) { return link_established(conidx) != nullptr; }

uint16_t gapc_get_conhdl(uint8_t conidx)
{
    const Link* const l = link_get(conidx);
    return l != nullptr ? l->conhdl : (uint16_t)GAP_INVALID_CONHDL;
}

uint8_t gapc_get_conidx(uint16_t conhdl)
{
    const Link* const l = link_of_hdl(conhdl);
    return l != nullptr ? conidx_of(l) : (uint8_t)GAP_INVALID_CONIDX;
}

const gap_bdaddr_t* gapc_get_bdaddr(uint8_t conidx)
{
    const Link* const l = link_get(conidx);
    return l != nullptr ? &l->peer : nullptr;
}

bool gapc_is_encrypted(uint8_t conidx)
{
    const Link* const l = link_get(conidx);
    return l != nullptr && l->encrypted;
}

uint16_t gapc_disconnect(uint8_t conidx, uint32_t metainfo, uint16_t reason, gapc_proc_cmp_cb cb)
{
    // Host-stack coding back to the HCI reason (0x13 remote user terminated
    // when the caller gives none of the HCI range).
    const uint8_t hci = reason > GAP_ERR_HCI_BASE ? (uint8_t)(reason - GAP_ERR_HCI_BASE) : HCI_ERR_REMOTE_USER_TERM_CON;
    uint8_t prm[3];
    (void)put16(prm, gapc_get_conhdl(conidx));
    prm[2] = hci;
    Link* const l = link_get(conidx);
    if (l != nullptr && l->state != LinkState::Established && !l->proc[kProcDisconnect].busy) {
        // A link not yet confirmed may be refused by disconnecting it.
        const uint16_t rc = send_cmd((uint32_t)(conidx | (kProcDisconnect << 8)), kDisconnect, prm, sizeof prm);
        if (rc == GAP_ERR_NO_ERROR) {
            l->proc[kProcDisconnect] = ProcSlot{true, metainfo, cb, nullptr};
        }
        return rc;
    }
    return proc_start(conidx, kProcDisconnect, metainfo, cb, kDisconnect, prm, sizeof prm);
}

}  // extern "C"
