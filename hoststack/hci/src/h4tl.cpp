// H4 transport: one reader and one writer per external interface, shared by
// the transport layers bound to it. Read and write completions may come from
// another task with interrupts masked (the link's receive task serves the
// first read of a packet); they only record the result and set a kernel
// event, and the reader and writer advance in the host task.
#include "h4tl.h"

#include <string.h>

#include "h4tl_int.h"
#include "hci.h"
#include "ke_event.h"
#include "zv_util_stdio.h"

namespace {

// Largest H4 packet of the radio link, type byte included.
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
constexpr uint32_t kMaxPacket = 688;
#else
constexpr uint32_t kMaxPacket = 1040;
#endif
constexpr uint32_t kScratch = 64;  // dropped bytes are read in pieces this large
constexpr uint8_t kLastHciType = H4TL_TYPE_ISO;

enum class Rx : uint8_t { Type, Header, Payload, Gather, Discard };

struct Port;

struct Tl {
    rwtl_itf_t itf;  // first member: the interface handed out is the layer
    Port* port;
    co_list_t txq;   // sends waiting, oldest first
};

struct Port {
    const rwip_eif_api* eif;
    uint8_t gen;     // tags completions; a rebind makes older ones stale
    // reader
    Rx st;
    volatile bool rx_done;
    volatile uint8_t rx_status;
    uint8_t type;
    uint8_t hdr[RWTL_HEADER_LEN_MAX];
    const rwtl_rx_client_t* client;
    uint16_t len;
    uint8_t* dst;
    uint32_t discard_left;
    bool out_of_sync;
    uint32_t skipped;
    // writer
    Tl* tx_tl;                  // layer of the packet in flight, or NULL
    rwtl_tx_client_t* tx_client;
    volatile bool tx_done;
    volatile uint8_t tx_status;
    uint8_t tx_buf[kMaxPacket];
    uint8_t scratch[kScratch];
    // The payload of a complete-mode message, gathered before its client
    // hears of it.
    uint8_t gather[kMaxPacket];
};

uint16_t tl_send(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client);

Port g_ports[H4TL_NB_TL];
Tl g_tl[H4TL_NB_TL] = {{{tl_send}, nullptr, {nullptr, nullptr}}, {{tl_send}, nullptr, {nullptr, nullptr}}};
co_list_t g_clients;
const rwtl_rx_client_t* g_hci_clients[kLastHciType + 1];

void* tag_of(const Port& p)
{
    const uintptr_t idx = (uintptr_t)(&p - g_ports);
    return reinterpret_cast<void*>(idx | ((uintptr_t)p.gen << 8) | 0x10000u);
}

Port* port_of_tag(void* dummy)
{
    const uintptr_t t = reinterpret_cast<uintptr_t>(dummy);
    const uintptr_t idx = t & 0xFFu;
    if ((t & 0x10000u) == 0 || idx >= H4TL_NB_TL) {
        return nullptr;
    }
    Port& p = g_ports[idx];
    return p.eif != nullptr && p.gen == (uint8_t)(t >> 8) ? &p : nullptr;
}

void rx_cb(void* dummy, uint8_t status)
{
    Port* const p = port_of_tag(dummy);
    if (p == nullptr) {
        return;  // a read of an earlier binding
    }
    p->rx_status = status;
    p->rx_done = true;
    ke_event_set(KE_EVENT_H4TL_RX);
}

void tx_cb(void* dummy, uint8_t status)
{
    Port* const p = port_of_tag(dummy);
    if (p == nullptr) {
        return;
    }
    p->tx_status = status;
    p->tx_done = true;
    ke_event_set(KE_EVENT_H4TL_TX);
}

void read(Port& p, uint8_t* buf, uint32_t size)
{
    p.rx_done = false;
    p.eif->read(buf, size, rx_cb, tag_of(p));
}

void read_type(Port& p)
{
    p.st = Rx::Type;
    p.client = nullptr;
    read(p, &p.type, 1);
}

const rwtl_rx_client_t* client_of(uint8_t type)
{
    if (type >= 1 && type <= kLastHciType) {
        return g_hci_clients[type];
    }
    for (co_list_hdr_t* h = co_list_pick(&g_clients); h != nullptr; h = h->next) {
        const rwtl_rx_client_t* const c = reinterpret_cast<const rwtl_rx_client_t*>(h);
        if (c->lc == type) {
            return c;
        }
    }
    return nullptr;
}

// The layer a message on port p is given to: HCI on layer 0; logical
// channels on layer 1 when it shares this interface, else layer 0.
rwtl_itf_t* itf_for(const Port& p, uint8_t type)
{
    if (type > kLastHciType && g_tl[1].port == &p) {
        return &g_tl[1].itf;
    }
    return g_tl[0].port == &p ? &g_tl[0].itf : &g_tl[1].itf;
}

void discard_piece(Port& p)
{
    const uint32_t n = p.discard_left < kScratch ? p.discard_left : kScratch;
    read(p, p.scratch, n);
}

void next_step(Port& p, rwtl_rx_next_t next)
{
    if (next.data_len == 0) {
        read_type(p);
    } else if (next.p_data == nullptr && next.data_len == RWTL_LEN_UNKNOWN) {
        zv_util_stdio_printf("h4tl: lc 0x%02x message dropped, resynchronising\n", (unsigned)p.type);
        p.out_of_sync = true;
        p.skipped = 0;
        read_type(p);
    } else if (next.p_data == nullptr) {
        p.st = Rx::Discard;
        p.discard_left = next.data_len;
        discard_piece(p);
    } else {
        p.st = Rx::Payload;
        p.len = next.data_len;
        p.dst = next.p_data;
        read(p, p.dst, p.len);
    }
}

void deliver_complete(Port& p)
{
    (void)p.client->cb_received(itf_for(p, p.type), RWTL_COMPLETE_MSG, p.hdr, p.len, p.gather);
    read_type(p);
}

// A complete-mode client's message: its length from the header, then the
// payload into the transport's own buffer, or dropped when the client has
// no room for it.
void gather_start(Port& p)
{
    const rwtl_rx_client_t& c = *p.client;
    uint16_t len = p.hdr[c.len_offset];
    if (c.len_size == 2) {
        len = (uint16_t)(len | (p.hdr[c.len_offset + 1] << 8));
    }
    if (len > c.msg_len_max) {
        zv_util_stdio_printf("h4tl: lc 0x%02x message of %u bytes dropped, the client takes %u at most\n",
                             (unsigned)p.type, (unsigned)len, (unsigned)c.msg_len_max);
        p.st = Rx::Discard;
        p.discard_left = len;
        discard_piece(p);
        return;
    }
    p.len = len;
    if (len == 0) {
        deliver_complete(p);
        return;
    }
    p.st = Rx::Gather;
    read(p, p.gather, len);
}

void header_done(Port& p)
{
    if (p.client->msg_len_max != 0) {
        gather_start(p);
        return;
    }
    next_step(p, p.client->cb_received(itf_for(p, p.type), RWTL_HEADER, p.hdr, 0, nullptr));
}

void rx_step(Port& p)
{
    if (p.rx_status != 0) {
        zv_util_stdio_printf("h4tl: read error, resynchronising\n");
        read_type(p);
        return;
    }
    switch (p.st) {
    case Rx::Type:
        p.client = client_of(p.type);
        if (p.client == nullptr) {
            if (!p.out_of_sync) {
                zv_util_stdio_printf("h4tl: unknown packet type 0x%02x, resynchronising\n", (unsigned)p.type);
                p.out_of_sync = true;
                p.skipped = 0;
            }
            p.skipped++;
            read_type(p);
            return;
        }
        if (p.out_of_sync) {
            zv_util_stdio_printf("h4tl: in sync again after %u bytes\n", (unsigned)p.skipped);
            p.out_of_sync = false;
        }
        p.st = Rx::Header;
        if (p.client->header_len == 0) {
            header_done(p);
        } else {
            read(p, p.hdr, p.client->header_len);
        }
        return;
    case Rx::Header:
        header_done(p);
        return;
    case Rx::Payload:
        next_step(p, p.client->cb_received(itf_for(p, p.type), RWTL_PAYLOAD, p.hdr, p.len, p.dst));
        return;
    case Rx::Gather:
        deliver_complete(p);
        return;
    case Rx::Discard: {
        const uint32_t n = p.discard_left < kScratch ? p.discard_left : kScratch;
        p.discard_left -= n;
        if (p.discard_left != 0) {
            discard_piece(p);
        } else {
            read_type(p);
        }
        return;
    }
    }
}

void rx_handler()
{
    ke_event_clear(KE_EVENT_H4TL_RX);
    for (Port& p : g_ports) {
        // A read served at once completes inside read(): the loop goes on
        // until a read has to wait for the next packet.
        while (p.eif != nullptr && p.rx_done) {
            p.rx_done = false;
            rx_step(p);
        }
    }
}

void start_write(Port& p)
{
    if (p.tx_client != nullptr) {
        return;
    }
    for (Tl& tl : g_tl) {
        if (tl.port != &p || co_list_is_empty(&tl.txq)) {
            continue;
        }
        rwtl_tx_client_t* const c = reinterpret_cast<rwtl_tx_client_t*>(co_list_pick(&tl.txq));
        p.tx_buf[0] = c->lc;
        if (c->data_len != 0) {
            memcpy(&p.tx_buf[1], c->p_data, c->data_len);
        }
        p.tx_tl = &tl;
        p.tx_client = c;
        p.tx_done = false;
        p.eif->write(p.tx_buf, 1u + c->data_len, tx_cb, tag_of(p));
        return;
    }
}

void tx_handler()
{
    ke_event_clear(KE_EVENT_H4TL_TX);
    for (Port& p : g_ports) {
        if (p.eif == nullptr || !p.tx_done || p.tx_client == nullptr) {
            continue;
        }
        p.tx_done = false;
        Tl* const tl = p.tx_tl;
        rwtl_tx_client_t* const c = p.tx_client;
        (void)co_list_pop_front(&tl->txq);
        p.tx_tl = nullptr;
        p.tx_client = nullptr;
        const uint8_t status = p.tx_status;
        if (c->cb_sent != nullptr) {
            c->cb_sent(&tl->itf, c, status);
        }
        start_write(p);
    }
}

uint16_t tl_send(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client)
{
    Tl* const tl = reinterpret_cast<Tl*>(p_itf);
    if (p_client == nullptr || (p_client->data_len != 0 && p_client->p_data == nullptr)) {
        return RWTL_ERR_INVALID_PARAM;
    }
    if (tl->port == nullptr) {
        return RWTL_ERR_NOT_READY;
    }
    if (1u + p_client->data_len > kMaxPacket) {
        return RWTL_ERR_TOO_LONG;
    }
    if (co_list_find(&tl->txq, &p_client->hdr)) {
        return RWTL_ERR_ALREADY_EXISTS;
    }
    co_list_push_back(&tl->txq, &p_client->hdr);
    start_write(*tl->port);
    return RWTL_ERR_NO_ERROR;
}

void unbind(Tl& tl)
{
    Port* const p = tl.port;
    co_list_init(&tl.txq);
    tl.port = nullptr;
    if (p == nullptr) {
        return;
    }
    if (p->tx_tl == &tl) {
        // Its packet is still being written; the completion finds no owner.
        p->tx_tl = nullptr;
        p->tx_client = nullptr;
        p->gen++;
    }
    if (g_tl[0].port != p && g_tl[1].port != p) {
        p->eif = nullptr;
        p->gen++;
    }
}

void bind(Tl& tl, const rwip_eif_api* eif)
{
    unbind(tl);
    if (eif == nullptr) {
        return;
    }
    Port* port = nullptr;
    for (Port& p : g_ports) {
        if (p.eif == eif) {
            port = &p;
        }
    }
    if (port == nullptr) {
        for (Port& p : g_ports) {
            if (p.eif == nullptr && port == nullptr) {
                port = &p;
            }
        }
        const uint8_t gen = (uint8_t)(port->gen + 1);
        memset(static_cast<void*>(port), 0, sizeof *port);
        port->gen = gen;
        port->eif = eif;
        tl.port = port;
        read_type(*port);
    }
    tl.port = port;
    // Commands may have waited for the transport.
    ke_event_set(KE_EVENT_HCI_TX);
}

}  // namespace

void h4tl_hci_client_set(uint8_t type, const rwtl_rx_client_t* p_client)
{
    if (type >= 1 && type <= kLastHciType) {
        g_hci_clients[type] = p_client;
    }
}

void h4tl_module_init(void)
{
    (void)ke_event_callback_set(KE_EVENT_H4TL_RX, rx_handler);
    (void)ke_event_callback_set(KE_EVENT_H4TL_TX, tx_handler);
}

extern "C" {

void h4tl_init(const struct rwip_eif_api* p_eif)
{
    bind(g_tl[0], p_eif);
}

void h4tl_second_tl_init(const struct rwip_eif_api* p_eif)
{
    bind(g_tl[1], p_eif);
}

rwtl_itf_t* h4tl_itf_get(uint8_t idx)
{
    return idx < H4TL_NB_TL ? &g_tl[idx].itf : nullptr;
}

void h4tl_reset(void)
{
    unbind(g_tl[0]);
    unbind(g_tl[1]);
    co_list_init(&g_clients);
}

uint16_t rwtl_rx_client_subscribe(rwtl_rx_client_t* p_client)
{
    if (p_client == nullptr || p_client->cb_received == nullptr || p_client->lc <= kLastHciType ||
        p_client->header_len > RWTL_HEADER_LEN_MAX || p_client->sync_len != 0) {
        return RWTL_ERR_INVALID_PARAM;
    }
    if (p_client->msg_len_max != 0) {
        if ((p_client->len_size != 1 && p_client->len_size != 2) ||
            (uint32_t)p_client->len_offset + p_client->len_size > p_client->header_len) {
            return RWTL_ERR_INVALID_PARAM;
        }
        if (1u + p_client->header_len + p_client->msg_len_max > kMaxPacket) {
            return RWTL_ERR_TOO_LONG;
        }
    }
    if (co_list_find(&g_clients, &p_client->hdr) || client_of(p_client->lc) != nullptr) {
        return RWTL_ERR_ALREADY_EXISTS;
    }
    co_list_push_back(&g_clients, &p_client->hdr);
    return RWTL_ERR_NO_ERROR;
}

}  // extern "C"
