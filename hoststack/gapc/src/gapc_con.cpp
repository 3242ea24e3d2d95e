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
#include "ke_mem.h"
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
//
// Outgoing: each L2CAP frame is cut into ACL packets of at most the
// controller's packet length for the link's transport and queued in order;
// a packet leaves only while the controller has a free buffer of that
// transport (its total less the packets sent and not yet reported by
// Number Of Completed Packets). Incoming: a frame's start and continuation
// packets are joined per link before the frame goes to the transport.

constexpr uint16_t kL2capHdr = 4;
constexpr uint8_t kPbFirstNonFlush = 0x0;
constexpr uint8_t kPbContinuing = 0x1;
constexpr uint8_t kPbFirstFlush = 0x2;
// The largest incoming ACL packet, and the largest L2CAP frame joined from
// several (the BR/EDR channels' MTUs stay below it).
constexpr uint16_t kAclRxMax = 1021;
constexpr uint16_t kFrameMax = kL2capHdr + 1691;

uint8_t g_acl_rx[kAclRxMax];
co_list_t g_txq;     // co_buf_t ACL packets in order, waiting for a buffer
co_buf_t* g_tx_buf;  // the packet the transport is writing
rwtl_tx_client_t g_tx;
uint32_t g_rx_dropped;

bool uses_le_buffers(const Link* l)
{
    uint16_t len = 0;
    uint16_t nb = 0;
    gapm_get_acl_buffers(true, &len, &nb);
    (void)len;
    return l->transport == Transport::Le && nb != 0;
}

// Free controller buffers of the pool link l sends from.
uint16_t buffers_free(const Link* l)
{
    uint16_t len = 0;
    uint16_t total = 0;
    const bool le_pool = uses_le_buffers(l);
    gapm_get_acl_buffers(le_pool, &len, &total);
    (void)len;
    uint16_t used = 0;
    for (const Link& o : g_links) {
        if (o.state != LinkState::Free && uses_le_buffers(&o) == le_pool) {
            used = (uint16_t)(used + o.acl_in_flight);
        }
    }
    return used < total ? (uint16_t)(total - used) : (uint16_t)0;
}

void buf_release(co_buf_t* b)
{
    const KeIrqMasked masked;
    (void)co_buf_release(b);
}

void tx_next();

void tx_sent(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client, uint16_t status)
{
    (void)p_itf;
    (void)p_client;
    (void)status;
    co_buf_t* const b = g_tx_buf;
    g_tx_buf = nullptr;
    if (b != nullptr) {
        buf_release(b);
    }
    tx_next();
}

void tx_next()
{
    while (g_tx_buf == nullptr) {
        // The first packet whose link has a free buffer: a link waiting for
        // its controller buffers does not hold up the others, and each link's
        // packets keep their order.
        co_buf_t* pick = nullptr;
        Link* pick_link = nullptr;
        for (co_list_hdr_t* h = co_list_pick(&g_txq); h != nullptr; h = h->next) {
            co_buf_t* const b = reinterpret_cast<co_buf_t*>(h);
            Link* const l = link_of_hdl(get16(co_buf_data(b)) & HCI_HANDLE_MASK);
            if (l != nullptr && buffers_free(l) != 0) {
                pick = b;
                pick_link = l;
                break;
            }
        }
        if (pick == nullptr) {
            return;
        }
        (void)co_list_extract(&g_txq, &pick->hdr);
        g_tx = rwtl_tx_client_t{};
        g_tx.cb_sent = tx_sent;
        g_tx.lc = H4TL_TYPE_ACL;
        g_tx.data_len = co_buf_data_len(pick);
        g_tx.p_data = co_buf_data(pick);
        g_tx_buf = pick;
        pick_link->acl_in_flight++;
        if (hl_hci_send(&g_tx) != 0) {
            // The transport refused it (not bound, too long): the packet is
            // lost as it would be on a broken link, and took no buffer.
            zv_util_stdio_printf("l2cap: ACL packet dropped\n");
            pick_link->acl_in_flight--;
            g_tx_buf = nullptr;
            buf_release(pick);
        }
    }
}

// Drops what a link still had queued (its buffers in the controller are
// freed with the link).
void tx_purge(uint16_t conhdl)
{
    co_list_hdr_t* h = co_list_pick(&g_txq);
    while (h != nullptr) {
        co_list_hdr_t* const next = h->next;
        co_buf_t* const b = reinterpret_cast<co_buf_t*>(h);
        if ((get16(co_buf_data(b)) & HCI_HANDLE_MASK) == conhdl) {
            (void)co_list_extract(&g_txq, h);
            buf_release(b);
        }
        h = next;
    }
}

void nb_cmp_pkts(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    (void)evt_code;
    if (len < 1 || len < 1u + 4u * p[0]) {
        zv_util_stdio_printf("gapc: malformed Number Of Completed Packets\n");
        return;
    }
    for (uint8_t i = 0; i < p[0]; i++) {
        Link* const l = link_of_hdl(get16(&p[1 + 4 * i]) & HCI_HANDLE_MASK);
        const uint16_t n = get16(&p[3 + 4 * i]);
        if (l == nullptr) {
            continue;  // a link already gone took its buffers with it
        }
        if (n > l->acl_in_flight) {
            zv_util_stdio_printf("gapc: controller completed %u packets of %u sent\n", (unsigned)n,
                                 (unsigned)l->acl_in_flight);
        }
        l->acl_in_flight = n > l->acl_in_flight ? (uint16_t)0 : (uint16_t)(l->acl_in_flight - n);
    }
    tx_next();
}

void rx_reset(Link* l)
{
    if (l->rx_buf != nullptr) {
        ke_free(l->rx_buf);
    }
    l->rx_buf = nullptr;
    l->rx_len = 0;
    l->rx_need = 0;
}

void deliver(Link* l, const uint8_t* frame, uint16_t len)
{
    const TransportOps* const ops = ops_of(l);
    if (ops == nullptr || ops->l2cap_rx == nullptr) {
        g_rx_dropped++;
        return;
    }
    ops->l2cap_rx(conidx_of(l), get16(&frame[2]), &frame[kL2capHdr], (uint16_t)(len - kL2capHdr));
}

rwtl_rx_next_t acl_header(uint8_t type, const uint8_t* p_hdr, uint16_t length)
{
    (void)type;
    (void)p_hdr;
    if (length > sizeof g_acl_rx) {
        zv_util_stdio_printf("gapc: ACL packet of %u bytes dropped\n", (unsigned)length);
        g_rx_dropped++;
        return rwtl_rx_next_t{0, nullptr};
    }
    return rwtl_rx_next_t{length, g_acl_rx};
}

void acl_received(uint8_t type, const uint8_t* p_hdr, uint16_t length, uint8_t* p_data)
{
    (void)type;
    const uint16_t hdl_flags = get16(p_hdr);
    const uint8_t pb = (uint8_t)((hdl_flags >> 12) & 0x3);
    Link* const l = link_of_hdl(hdl_flags & HCI_HANDLE_MASK);
    if (l == nullptr || l->state != LinkState::Established) {
        g_rx_dropped++;
        return;
    }
    if (pb == kPbContinuing) {
        if (l->rx_buf == nullptr) {
            zv_util_stdio_printf("gapc: continuation without a start dropped\n");
            g_rx_dropped++;
            return;
        }
        if (length > l->rx_need - l->rx_len) {
            zv_util_stdio_printf("gapc: ACL frame longer than its header says dropped\n");
            rx_reset(l);
            g_rx_dropped++;
            return;
        }
        memcpy(&l->rx_buf[l->rx_len], p_data, length);
        l->rx_len = (uint16_t)(l->rx_len + length);
        if (l->rx_len == l->rx_need) {
            // The buffer leaves the link before the frame is handled: the
            // handler may end the link.
            uint8_t* const frame = l->rx_buf;
            const uint16_t n = l->rx_len;
            l->rx_buf = nullptr;
            l->rx_len = 0;
            l->rx_need = 0;
            deliver(l, frame, n);
            ke_free(frame);
        }
        return;
    }
    // A start: whatever was being joined is incomplete and goes.
    if (l->rx_buf != nullptr) {
        zv_util_stdio_printf("gapc: incomplete ACL frame dropped\n");
        rx_reset(l);
        g_rx_dropped++;
    }
    // The start holds at least the frame's length field.
    if (length < 2) {
        zv_util_stdio_printf("gapc: ACL start of %u bytes dropped\n", (unsigned)length);
        g_rx_dropped++;
        return;
    }
    const uint32_t need = kL2capHdr + (uint32_t)get16(p_data);
    if (need == length) {
        deliver(l, p_data, length);
        return;
    }
    if (need < length || need > kFrameMax) {
        zv_util_stdio_printf("gapc: ACL frame of %u bytes in %u dropped\n", (unsigned)need, (unsigned)length);
        g_rx_dropped++;
        return;
    }
    l->rx_buf = static_cast<uint8_t*>(ke_malloc_user(need, KE_MEM_KE_MSG));
    if (l->rx_buf == nullptr) {
        zv_util_stdio_printf("gapc: no memory for an ACL frame of %u bytes\n", (unsigned)need);
        g_rx_dropped++;
        return;
    }
    memcpy(l->rx_buf, p_data, length);
    l->rx_len = length;
    l->rx_need = (uint16_t)need;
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
    tx_purge(l->conhdl);
    rx_reset(l);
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

// The state is tested as well as the handle because a cleared entry holds handle 0, which is also
// a valid connection handle. Without that test, handle 0 would match an unused entry.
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

const TransportOps* transport_ops(Transport t) { return g_ops[t == Transport::Le ? 0 : 1]; }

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
    uint16_t max = 0;
    uint16_t nb = 0;
    gapm_get_acl_buffers(uses_le_buffers(l), &max, &nb);
    (void)nb;
    if (max == 0) {
        return GAP_ERR_NOT_READY;  // the controller's buffers are not known yet
    }
    uint8_t hdr[kL2capHdr];
    (void)put16(&hdr[0], len);
    (void)put16(&hdr[2], cid);
    const uint32_t total = kL2capHdr + (uint32_t)len;
    // Every packet of the frame first, so that a frame is queued whole or
    // not at all.
    co_list_t pkts;
    co_list_init(&pkts);
    for (uint32_t at = 0; at < total; at += max) {
        const uint16_t n = (uint16_t)(total - at < max ? total - at : max);
        co_buf_t* b = nullptr;
        uint8_t rc;
        {
            // The message heap is shared with the audio task's buffer releases.
            const KeIrqMasked masked;
            rc = co_buf_alloc(&b, 0, (uint16_t)(HCI_ACL_HDR_LEN + n), 0);
        }
        if (rc != 0) {
            zv_util_stdio_printf("l2cap: no buffer for %u bytes\n", (unsigned)len);
            while (co_list_hdr_t* h = co_list_pop_front(&pkts)) {
                buf_release(reinterpret_cast<co_buf_t*>(h));
            }
            return GAP_ERR_INSUFF_RESOURCES;
        }
        const uint8_t pb = at != 0 ? kPbContinuing
                                   : (l->transport == Transport::Le ? kPbFirstNonFlush : kPbFirstFlush);
        uint8_t* d = co_buf_data(b);
        d = put16(d, (uint16_t)(l->conhdl | (pb << 12)));
        d = put16(d, n);
        for (uint16_t k = 0; k < n; k++) {
            const uint32_t pos = at + k;
            d[k] = pos < kL2capHdr ? hdr[pos] : p[pos - kL2capHdr];
        }
        co_list_push_back(&pkts, &b->hdr);
    }
    while (co_list_hdr_t* h = co_list_pop_front(&pkts)) {
        co_list_push_back(&g_txq, h);
    }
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

// Takes a slot without sending a command. The caller must see to it that proc_done is called
// later; otherwise the slot stays busy until the link goes down.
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
    // Late or repeated completions end here, because the slot is no longer busy after the first.
    // The range test also catches kProcNb, the kind of commands without a slot.
    if (l == nullptr || kind >= kProcNb || !l->proc[kind].busy) {
        return;
    }
    const ProcSlot s = l->proc[kind];
    // Emptied before the callback runs, so the callback can start the same kind of procedure again
    // without getting GAP_ERR_BUSY.
    l->proc[kind] = ProcSlot{};
    if (s.feats_cb != nullptr) {
        s.feats_cb(conidx, s.metainfo, status, p_feats);
    } else if (s.cb != nullptr) {
        s.cb(conidx, s.metainfo, status);
    }
}

void core_init(bool reset)
{
    if (reset) {
        // A reset keeps the heaps: what the ACL path held goes back.
        for (Link& l : g_links) {
            rx_reset(&l);
        }
        while (co_list_hdr_t* h = co_list_pop_front(&g_txq)) {
            buf_release(reinterpret_cast<co_buf_t*>(h));
        }
        if (g_tx_buf != nullptr) {
            buf_release(g_tx_buf);
        }
    }
    memset(static_cast<void*>(g_links), 0, sizeof g_links);
    memset(static_cast<void*>(g_ops), 0, sizeof g_ops);
    // Callback tables set directly stay (as the application's own do).
    co_list_init(&g_txq);
    g_tx_buf = nullptr;
    g_rx_dropped = 0;
    (void)hl_hci_data_client_set(H4TL_TYPE_ACL, &g_acl_client);
    (void)hl_hci_evt_handler_set(HCI_NB_CMP_PKTS_EVT_CODE, nb_cmp_pkts);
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
    // Points into the link entry, which is zeroed at disconnection and may then serve another
    // peer. Copy the address if it is needed for longer.
    return l != nullptr ? &l->peer : nullptr;
}

bool gapc_is_encrypted(uint8_t conidx)
{
    const Link* const l = link_get(conidx);
    return l != nullptr && l->encrypted;
}

// The pairing answers of both transports: each link's transport takes its own.
uint16_t gapc_pairing_numeric_compare_rsp(uint8_t conidx, bool accept)
{
    const Link* const l = link_get(conidx);
    const TransportOps* const ops = l != nullptr ? ops_of(l) : nullptr;
    if (ops == nullptr || ops->pairing_answer == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    return ops->pairing_answer(conidx, accept, false, 0);
}

uint16_t gapc_pairing_provide_passkey(uint8_t conidx, bool accept, uint32_t passkey)
{
    const Link* const l = link_get(conidx);
    const TransportOps* const ops = l != nullptr ? ops_of(l) : nullptr;
    if (ops == nullptr || ops->pairing_answer == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    return ops->pairing_answer(conidx, accept, true, passkey);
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
