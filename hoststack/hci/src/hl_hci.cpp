// HCI layer of the host: the command queue with credits, the receivers of
// events and data on the H4 transport, and the event handler tables.
#include "hl_hci.h"

#include <stddef.h>
#include <string.h>

#include "co_list.h"
#include "gap.h"
#include "h4tl.h"
#include "h4tl_int.h"
#include "hci.h"
#include "ke_event.h"
#include "ke_mem.h"
#include "zv_util_stdio.h"

namespace {

constexpr uint8_t kFlagWritten = 0x01;  // the transport is done with the packet
constexpr uint8_t kFlagAnswered = 0x02; // the completion has run
constexpr uint32_t kHandlers = 32;  // per table: the BR/EDR links take most

// One command in one block, from hl_hci_cmd_send until both the transport and the controller are
// done with it. These two ends may come in either order. The flags record which has happened, and
// the block is freed at the second.
struct Cmd {
    // Must stay the first member: list nodes are cast straight back to Cmd, and free_list passes
    // the node's address to ke_free.
    co_list_hdr_t hdr;     // in g_queue or g_sent
    // A node of its own, because the transport links it into its send queue while hdr links the
    // command into g_sent or g_answered.
    rwtl_tx_client_t tx;   // in the transport's queue
    hl_hci_cmd_cb_t cb;
    uint32_t metainfo;
    uint16_t opcode;
    uint8_t flags;
    uint8_t pkt[];         // opcode (LE), parameter length, parameters
};

struct Handler {
    uint8_t code;
    hl_hci_evt_cb_t cb;
};

co_list_t g_queue;     // waiting for a credit
co_list_t g_sent;      // sent, not answered, oldest first
co_list_t g_answered;  // answered before the transport was done with them
// Set outright by the controller's latest command event, not added to; tx_handler takes one for
// each command the transport accepts.
uint8_t g_credits;
uint8_t g_evt[HCI_EVT_PARAM_LEN_MAX];
Handler g_evt_handlers[kHandlers];
Handler g_le_handlers[kHandlers];
// Indexed directly by H4 packet type; hl_hci_data_client_set fills the ACL, SCO and ISO entries
// and refuses other types.
const hl_hci_data_client_t* g_data[H4TL_TYPE_ISO + 1];

Cmd* cmd_of_tx(rwtl_tx_client_t* tx)
{
    return reinterpret_cast<Cmd*>(reinterpret_cast<uint8_t*>(tx) - offsetof(Cmd, tx));
}

// c is in no list here.
void answer(Cmd* c, const uint8_t* p_evt, uint16_t len)
{
    // Set before the callback runs. If the transport still holds tx and pkt, the block is parked
    // in g_answered and cmd_sent frees it later; freeing it here would leave the transport with a
    // dangling record. p_evt is lent for the callback only.
    c->flags |= kFlagAnswered;
    c->cb(c->opcode, c->metainfo, p_evt, len);
    if ((c->flags & kFlagWritten) != 0) {
        ke_free(c);
    } else {
        co_list_push_back(&g_answered, &c->hdr);
    }
}

void cmd_sent(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client, uint16_t status)
{
    (void)p_itf;
    Cmd* const c = cmd_of_tx(p_client);
    c->flags |= kFlagWritten;
    // The controller's answer overtook the write completion: the callback has already run, so all
    // that is left is to free the block, whatever the status.
    if ((c->flags & kFlagAnswered) != 0) {
        (void)co_list_extract(&g_answered, &c->hdr);
        ke_free(c);
        return;
    }
    if (status != 0) {
        // Never reached the controller: its credit comes back and the
        // caller hears of the failure as from the controller.
        (void)co_list_extract(&g_sent, &c->hdr);
        g_credits++;
        ke_event_set(KE_EVENT_HCI_TX);
        const uint8_t st = HCI_ERR_HARDWARE_FAILURE;
        zv_util_stdio_printf("hci: command 0x%04x not written\n", (unsigned)c->opcode);
        // kFlagWritten is already set above, so answer frees c before returning and c must not be
        // touched afterwards.
        answer(c, &st, 1);
    }
}

void tx_handler()
{
    ke_event_clear(KE_EVENT_HCI_TX);
    rwtl_itf_t* const itf = h4tl_itf_get(0);
    // One pass sends as many commands as there are credits. With 2 credits and 3 queued commands,
    // two go to g_sent and the third waits until set_credits raises the event again.
    while (g_credits != 0 && !co_list_is_empty(&g_queue)) {
        Cmd* const c = reinterpret_cast<Cmd*>(co_list_pick(&g_queue));
        const uint16_t rc = itf->cb_send(itf, &c->tx);
        // The command stays at the head of g_queue and no credit is spent. Binding an interface in
        // h4tl sets KE_EVENT_HCI_TX, which brings control back here.
        if (rc == RWTL_ERR_NOT_READY) {
            return;  // sent once the transport is bound
        }
        (void)co_list_pop_front(&g_queue);
        // A refused send gets no cb_sent, so the written flag is set here; otherwise answer would
        // park the block in g_answered for good. The caller hears the failure through its
        // callback, and no credit is used.
        if (rc != RWTL_ERR_NO_ERROR) {
            c->flags |= kFlagWritten;
            const uint8_t st = HCI_ERR_MEMORY_CAPA_EXCEED;
            answer(c, &st, 1);
            continue;
        }
        g_credits--;
        // Not too late for the completion: the transport only records a finished write and calls
        // cmd_sent from a later kernel event, by which time c is in g_sent.
        co_list_push_back(&g_sent, &c->hdr);
    }
}

void complete(uint16_t opcode, const uint8_t* p_evt, uint16_t len)
{
    for (co_list_hdr_t* h = co_list_pick(&g_sent); h != nullptr; h = h->next) {
        Cmd* const c = reinterpret_cast<Cmd*>(h);
        // Events name only the opcode, so of two equal commands in flight the one sent first is
        // answered first.
        if (c->opcode == opcode) {
            (void)co_list_extract(&g_sent, h);
            // The entry was extracted just before, as answer may free it or link it into
            // g_answered; the loop must not go on to h->next after that.
            answer(c, p_evt, len);
            return;
        }
    }
    zv_util_stdio_printf("hci: unexpected completion of opcode 0x%04x\n", (unsigned)opcode);
}

void set_credits(uint8_t n)
{
    g_credits = n;
    if (n != 0 && !co_list_is_empty(&g_queue)) {
        ke_event_set(KE_EVENT_HCI_TX);
    }
}

// code is what the table is searched for, evt_code what the handler is told. For LE events these
// differ: the search uses the subevent code, while the handler gets the meta event code and
// parameters that still begin with the subevent byte.
bool dispatch(const Handler* table, uint8_t code, uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    for (uint32_t i = 0; i < kHandlers; i++) {
        if (table[i].cb != nullptr && table[i].code == code) {
            table[i].cb(evt_code, p, len);
            return true;
        }
    }
    return false;
}

// The credits and the opcode of a Command Complete (from byte 0) or Command
// Status (from byte 1); false when malformed or for opcode 0 (credits only).
bool take_cmd_event(const char* kind, const uint8_t* p, uint8_t len, uint8_t at, uint16_t* p_opcode)
{
    // Three bytes are needed from at: the credit count and a two-byte opcode. That makes at least
    // 3 bytes for Command Complete and 4 for Command Status, whose first byte is the status.
    if (len < at + 3u) {
        zv_util_stdio_printf("hci: malformed command %s, length %u\n", kind, (unsigned)len);
        return false;
    }
    // Done before the opcode is looked at, so an event with opcode 0 still updates the credits.
    // Example for Command Complete: 01 03 0C 00 gives 1 credit and opcode 0x0C03, and the
    // remaining 00 is the status handed to the callback.
    set_credits(p[at]);
    *p_opcode = (uint16_t)(p[at + 1] | (p[at + 2] << 8));
    return *p_opcode != 0;
}

void on_event(uint8_t code, const uint8_t* p, uint8_t len)
{
    switch (code) {
    case HCI_CMD_CMP_EVT_CODE: {
        uint16_t opcode = 0;
        if (!take_cmd_event("complete", p, len, 0, &opcode)) {
            return;
        }
        if (len == 3) {
            // Every answered command carries a status; without one it failed.
            const uint8_t st = HCI_ERR_UNSPECIFIED_ERROR;
            zv_util_stdio_printf("hci: command complete of 0x%04x without status\n", (unsigned)opcode);
            complete(opcode, &st, 1);
            return;
        }
        complete(opcode, p + 3, (uint16_t)(len - 3));
        return;
    }
    case HCI_CMD_STATUS_EVT_CODE: {
        uint16_t opcode = 0;
        if (take_cmd_event("status", p, len, 1, &opcode)) {
            // A Command Status ends the command even when the status is success. The callback gets
            // that single byte, so in both kinds of answer the status comes first.
            complete(opcode, p, 1);
        }
        return;
    }
    case HCI_LE_META_EVT_CODE:
        // With no parameters, p[0] would be a byte left in g_evt by an earlier event.
        if (len == 0) {
            zv_util_stdio_printf("hci: malformed LE meta event\n");
        } else if (!dispatch(g_le_handlers, p[0], code, p, len)) {
            zv_util_stdio_printf("hci: LE event 0x%02x not handled\n", (unsigned)p[0]);
        }
        return;
    default:
        if (!dispatch(g_evt_handlers, code, code, p, len)) {
            zv_util_stdio_printf("hci: event 0x%02x not handled\n", (unsigned)code);
        }
        return;
    }
}

rwtl_rx_next_t evt_rx(rwtl_itf_t* p_itf, uint8_t event, const uint8_t* p_hdr, uint16_t data_len, uint8_t* p_data)
{
    (void)p_itf;
    (void)p_data;
    const uint8_t len = p_hdr[1];
    // Parameters are fetched into g_evt and the event is handled on the RWTL_PAYLOAD call. An
    // event without parameters gets no second call, so it is handled right from the header. g_evt
    // is reused by the next event, so handlers must copy what they keep.
    if (event == RWTL_HEADER && len != 0) {
        return {len, g_evt};
    }
    (void)data_len;
    on_event(p_hdr[0], g_evt, len);
    return {0, nullptr};
}

// Payload length from the packet header, after the two handle bytes: one byte for SCO, two
// little-endian bytes otherwise. For ACL, h[2] = 0x00 and h[3] = 0x01 give 256. For ISO the bits
// outside the mask are not part of the length.
uint16_t data_len_of(uint8_t type, const uint8_t* h)
{
    if (type == H4TL_TYPE_SCO) {
        return h[2];
    }
    const uint16_t len = (uint16_t)(h[2] | (h[3] << 8));
    return type == H4TL_TYPE_ISO ? (uint16_t)(len & HCI_ISO_DATA_LEN_MASK) : len;
}

rwtl_rx_next_t data_rx(uint8_t type, uint8_t event, const uint8_t* p_hdr, uint8_t* p_data)
{
    const uint16_t len = data_len_of(type, p_hdr);
    const hl_hci_data_client_t* const client = g_data[type];
    if (event == RWTL_PAYLOAD) {
        // Looked up afresh on the payload call, since the receiver may have been detached while
        // the payload was being read; the data is then ignored.
        if (client != nullptr) {
            client->cb_received(type, p_hdr, len, p_data);
        }
        return {0, nullptr};
    }
    if (client == nullptr) {
        zv_util_stdio_printf("hci: data type %u dropped, no receiver\n", (unsigned)type);
        // A length with a NULL pointer makes the transport read and drop the payload, which keeps
        // it aligned on the next packet.
        return {len, nullptr};
    }
    const rwtl_rx_next_t next = client->cb_header(type, p_hdr, len);
    // The transport makes no payload call for zero bytes, so the receiver gets both of its calls
    // here, with the pointer it has just returned.
    if (len == 0) {
        client->cb_received(type, p_hdr, 0, next.p_data);
        return {0, nullptr};
    }
    if (next.p_data == nullptr || next.data_len != len) {
        return {len, nullptr};  // the receiver has no room: dropped
    }
    return next;
}

// The transport's callback is not told the packet type, so each data type has a small receiver
// that supplies it.
rwtl_rx_next_t acl_rx(rwtl_itf_t*, uint8_t event, const uint8_t* p_hdr, uint16_t, uint8_t* p_data)
{
    return data_rx(H4TL_TYPE_ACL, event, p_hdr, p_data);
}
rwtl_rx_next_t sco_rx(rwtl_itf_t*, uint8_t event, const uint8_t* p_hdr, uint16_t, uint8_t* p_data)
{
    return data_rx(H4TL_TYPE_SCO, event, p_hdr, p_data);
}
rwtl_rx_next_t iso_rx(rwtl_itf_t*, uint8_t event, const uint8_t* p_hdr, uint16_t, uint8_t* p_data)
{
    return data_rx(H4TL_TYPE_ISO, event, p_hdr, p_data);
}

// The fields left out of these records are zero, so msg_len_max is 0 and the transport uses header
// mode. They are set per type with h4tl_hci_client_set and never linked into a list, which lets
// them be const.
const rwtl_rx_client_t g_evt_client = {{nullptr}, evt_rx, H4TL_TYPE_EVT, HCI_EVT_HDR_LEN, 0, nullptr};
const rwtl_rx_client_t g_acl_client = {{nullptr}, acl_rx, H4TL_TYPE_ACL, HCI_ACL_HDR_LEN, 0, nullptr};
const rwtl_rx_client_t g_sco_client = {{nullptr}, sco_rx, H4TL_TYPE_SCO, HCI_SCO_HDR_LEN, 0, nullptr};
const rwtl_rx_client_t g_iso_client = {{nullptr}, iso_rx, H4TL_TYPE_ISO, HCI_ISO_HDR_LEN, 0, nullptr};

// Sets, replaces or, with a NULL cb, removes the handler of a code. Removing a code that has none
// succeeds.
uint16_t handler_set(Handler* table, uint8_t code, hl_hci_evt_cb_t cb)
{
    Handler* free_slot = nullptr;
    for (uint32_t i = 0; i < kHandlers; i++) {
        if (table[i].cb != nullptr && table[i].code == code) {
            table[i].cb = cb;
            return GAP_ERR_NO_ERROR;
        }
        // The first free slot is only noted, as the code may still sit further on. If slot 0 was
        // freed and the code is in slot 1, slot 1 is updated; taking slot 0 at once would enter
        // the code twice.
        if (table[i].cb == nullptr && free_slot == nullptr) {
            free_slot = &table[i];
        }
    }
    if (cb == nullptr) {
        return GAP_ERR_NO_ERROR;
    }
    if (free_slot == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    free_slot->code = code;
    free_slot->cb = cb;
    return GAP_ERR_NO_ERROR;
}

// Credits and subscriptions as before the first command; the layers above
// subscribe again when they are configured again.
void clear_state()
{
    // The host may send one command before the controller says how many.
    g_credits = 1;
    memset(g_evt_handlers, 0, sizeof g_evt_handlers);
    memset(g_le_handlers, 0, sizeof g_le_handlers);
    memset(g_data, 0, sizeof g_data);
}

void free_list(co_list_t* list)
{
    while (co_list_hdr_t* h = co_list_pop_front(list)) {
        ke_free(h);
    }
}

}  // namespace

extern "C" {

// Queues a command and returns where its parameters go. On success cb is called once, with the
// controller's answer or a one-byte error status, unless hl_hci_reset comes first.
uint16_t hl_hci_cmd_send(uint16_t opcode, uint32_t metainfo, uint16_t length, hl_hci_cmd_cb_t cb,
                         void** pp_params)
{
    if (length > HCI_CMD_PARAM_LEN_MAX || cb == nullptr || pp_params == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    Cmd* const c = static_cast<Cmd*>(ke_malloc_user(sizeof(Cmd) + HCI_CMD_HDR_LEN + length, KE_MEM_KE_MSG));
    if (c == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    c->cb = cb;
    c->metainfo = metainfo;
    c->opcode = opcode;
    c->flags = 0;
    c->pkt[0] = (uint8_t)opcode;
    c->pkt[1] = (uint8_t)(opcode >> 8);
    c->pkt[2] = (uint8_t)length;
    // Parameters the caller leaves unset go out as zeros.
    memset(&c->pkt[HCI_CMD_HDR_LEN], 0, length);
    c->tx.cb_sent = cmd_sent;
    c->tx.lc = H4TL_TYPE_CMD;
    c->tx.data_len = (uint16_t)(HCI_CMD_HDR_LEN + length);
    c->tx.p_data = c->pkt;
    co_list_push_back(&g_queue, &c->hdr);
    // This only schedules tx_handler. The caller fills in the parameters after the return, and
    // must do so before the handler runs in the host task.
    ke_event_set(KE_EVENT_HCI_TX);
    *pp_params = &c->pkt[HCI_CMD_HDR_LEN];
    return GAP_ERR_NO_ERROR;
}

uint32_t hl_hci_cmd_pending(void)
{
    // Commands in g_answered are not counted: their callbacks have run and only the transport
    // still holds them.
    return co_list_size(&g_queue) + co_list_size(&g_sent);
}

uint8_t hl_hci_cmd_credits(void)
{
    return g_credits;
}

uint16_t hl_hci_evt_handler_set(uint8_t evt_code, hl_hci_evt_cb_t cb)
{
    return handler_set(g_evt_handlers, evt_code, cb);
}

uint16_t hl_hci_le_evt_handler_set(uint8_t subevt_code, hl_hci_evt_cb_t cb)
{
    return handler_set(g_le_handlers, subevt_code, cb);
}

uint16_t hl_hci_data_client_set(uint8_t type, const hl_hci_data_client_t* p_client)
{
    if (type != H4TL_TYPE_ACL && type != H4TL_TYPE_SCO && type != H4TL_TYPE_ISO) {
        return GAP_ERR_INVALID_PARAM;
    }
    // data_rx calls both without checking them. A NULL p_client is accepted and detaches the
    // receiver.
    if (p_client != nullptr && (p_client->cb_header == nullptr || p_client->cb_received == nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    g_data[type] = p_client;
    return GAP_ERR_NO_ERROR;
}

// Goes straight to the transport's queue, past g_queue and the command credits. The result and
// cb_sent are the transport's own.
uint16_t hl_hci_send(rwtl_tx_client_t* p_client)
{
    rwtl_itf_t* const itf = h4tl_itf_get(0);
    return itf->cb_send(itf, p_client);
}

void hl_hci_init(void)
{
    h4tl_module_init();
    (void)ke_event_callback_set(KE_EVENT_HCI_TX, tx_handler);
    h4tl_hci_client_set(H4TL_TYPE_EVT, &g_evt_client);
    h4tl_hci_client_set(H4TL_TYPE_ACL, &g_acl_client);
    h4tl_hci_client_set(H4TL_TYPE_SCO, &g_sco_client);
    h4tl_hci_client_set(H4TL_TYPE_ISO, &g_iso_client);
    // The lists are emptied without freeing what they held; hl_hci_reset is the call that frees
    // commands.
    co_list_init(&g_queue);
    co_list_init(&g_sent);
    co_list_init(&g_answered);
    clear_state();
}

void hl_hci_reset(void)
{
    // Pending commands are freed without their callbacks being called. Their tx records may be
    // linked in the transport's send queue, so h4tl_reset, which empties those queues, has to come
    // first.
    free_list(&g_queue);
    free_list(&g_sent);
    free_list(&g_answered);
    clear_state();
    ke_event_clear(KE_EVENT_HCI_TX);
}

}  // extern "C"
