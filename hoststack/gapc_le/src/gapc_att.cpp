// The ATT bearer of each LE link (its L2CAP fixed channel) and the GATT
// server's attribute table with the GAP service.
#include <string.h>

#include "co_buf.h"
#include "co_list.h"
#include "co_timer.h"
#include "gapc_le_link.h"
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

// ---- GATT attribute table ----------------------------------------------------------------

constexpr uint16_t kUuidPrimary = 0x2800;
constexpr uint16_t kUuidChar = 0x2803;
constexpr uint16_t kUuidCcc = 0x2902;
constexpr uint16_t kUuidGapSvc = 0x1800;
constexpr uint16_t kUuidDevName = 0x2A00;
constexpr uint16_t kUuidAppearance = 0x2A01;

// The kind decides how read_value and handle_write treat a row: Service, CharDecl and Ccc are
// answered from this table, while a Value goes to the handlers of its service.
enum class AttKind : uint8_t { Service, CharDecl, Value, Ccc };

// One row of the table. srv indexes g_srv and chr indexes that service's p_chars; a Service row
// has no characteristic and carries chr 0xFF. For a Value row, type is the UUID of the
// characteristic itself.
struct Att {
    uint16_t type;
    AttKind kind;
    uint8_t srv;
    uint8_t chr;
};

// Descriptors are referenced, not copied, so a registered descriptor, its characteristic list and
// its ops must stay valid until gatt_srv_init empties the table.
const gatt_srv_desc_t* g_srv[GATT_SRV_NB_MAX];
// First and last handle of each service, both inclusive. The GAP service takes handles 1 to 5
// (service, then declaration and value for name and for appearance), so the next service added
// starts at 6.
uint16_t g_srv_start[GATT_SRV_NB_MAX];
uint16_t g_srv_end[GATT_SRV_NB_MAX];
Att g_att[GATT_SRV_ATTS_MAX];  // handle h is g_att[h - 1]
// Rows in use, which is also the highest valid handle since handles start at 1.
uint16_t g_nb_att;
uint8_t g_nb_srv;
// CCC values per link and attribute (0 for attributes that are no CCC).
uint16_t g_ccc[GAPC_LE_CON_NB][GATT_SRV_ATTS_MAX];

// Not for Service rows: their chr of 0xFF is no index into p_chars.
const gatt_char_desc_t& char_of(const Att& a) { return g_srv[a.srv]->p_chars[a.chr]; }

// Handle 0 and handles past the last row give nullptr, which callers turn into an invalid handle
// error.
const Att* att_at(uint16_t hdl) { return hdl >= 1 && hdl <= g_nb_att ? &g_att[hdl - 1] : nullptr; }

// Searches the rows of one service, so srv must be below g_nb_srv; the callers check that first. 0
// is never a valid handle and stands for "none", for example when asking for the Ccc row of a
// characteristic that does not notify.
uint16_t hdl_of(uint8_t srv, uint8_t chr, AttKind kind)
{
    for (uint16_t h = g_srv_start[srv]; h <= g_srv_end[srv]; h++) {
        const Att& a = g_att[h - 1];
        if (a.chr == chr && a.kind == kind) {
            return h;
        }
    }
    return 0;
}

// The GAP service: name and appearance go to the application as token
// requests.
const gatt_char_desc_t kGapChars[] = {
    {kUuidDevName, GATT_PROP_READ | GATT_PROP_WRITE},
    {kUuidAppearance, GATT_PROP_READ | GATT_PROP_WRITE},
};

// Read handler of the GAP service. With an application callback it records in the link which kind
// of answer is due, passes a new token on and returns GATT_READ_PENDING; the response is built
// later by att_read_answer. Without a callback the answer is complete on return.
uint8_t gap_read(uint8_t conidx, uint8_t chr, uint16_t offset, uint8_t* p_out, uint16_t max, uint16_t* p_len)
{
    (void)p_out;
    (void)max;
    (void)p_len;
    Link* const l = link_established(conidx);
    const gapc_connection_info_cb_t* const cb = info_cbs();
    l->token++;
    // The application gets the offset of a name read with the request, so the bytes it answers
    // with are expected to start there.
    l->att_req_offset = offset;
    if (chr == 0 && cb != nullptr && cb->name_get != nullptr) {
        l->tok_kind = kTokName;
        cb->name_get(conidx, 0, l->token, offset, (uint16_t)(l->att_mtu - 1));
        return GATT_READ_PENDING;
    }
    if (chr == 1 && cb != nullptr && cb->appearance_get != nullptr) {
        // The appearance callback has no offset parameter, so a read from further in is refused
        // here instead of being passed on.
        if (offset > 0) {
            return ATT_ERR_INVALID_OFFSET;
        }
        l->tok_kind = kTokAppearance;
        cb->appearance_get(conidx, 0, l->token);
        return GATT_READ_PENDING;
    }
    // Without the application's handler the manager's values answer.
    uint8_t len = 0;
    const uint8_t* p = chr == 0 ? gapm_get_name(&len) : nullptr;
    uint8_t app[2];
    if (chr == 1) {
        (void)put16(app, gapm_le_get_appearance());
        p = app;
        len = 2;
    }
    return gatt_srv_read_part(p, len, offset, p_out, max, p_len);
}

// Write handler of the GAP service. Both characteristics need an application callback to accept
// the value; the write then stays pending until att_write_answer sends the response or the error.
// Without a callback the write is refused, since there is no fallback store as there is for reads.
uint8_t gap_write(uint8_t conidx, uint8_t chr, const uint8_t* p, uint16_t len, bool with_rsp)
{
    Link* const l = link_established(conidx);
    const gapc_connection_info_cb_t* const cb = info_cbs();
    if (!with_rsp) {
        return ATT_ERR_WRITE_NOT_PERMITTED;
    }
    if (chr == 1) {
        // Checked before get16 reads two bytes from p.
        if (len != 2) {
            return ATT_ERR_INVALID_ATTRIBUTE_VAL_LEN;
        }
        if (cb == nullptr || cb->appearance_set == nullptr) {
            return ATT_ERR_WRITE_NOT_PERMITTED;
        }
        l->token++;
        l->tok_kind = kTokSetAppearance;
        cb->appearance_set(conidx, 0, l->token, get16(p));
        return GATT_READ_PENDING;
    }
    if (cb == nullptr || cb->name_set == nullptr) {
        return ATT_ERR_WRITE_NOT_PERMITTED;
    }
    l->token++;
    l->tok_kind = kTokSetName;
    cb->name_set(conidx, 0, l->token, len, p);
    return GATT_READ_PENDING;
}

// No ccc_written, as neither GAP characteristic notifies, and no write_done; handle_write tests
// both for null before calling.
const gatt_srv_ops_t kGapOps = {gap_read, gap_write, nullptr, nullptr};
const gatt_srv_desc_t kGapSvc = {kUuidGapSvc, 2, kGapChars, &kGapOps};

// ---- ATT ---------------------------------------------------------------------------------

constexpr uint8_t kOpErrRsp = 0x01;
constexpr uint8_t kOpMtuReq = 0x02;
constexpr uint8_t kOpMtuRsp = 0x03;
constexpr uint8_t kOpFindInfoReq = 0x04;
constexpr uint8_t kOpFindInfoRsp = 0x05;
constexpr uint8_t kOpReadByTypeReq = 0x08;
constexpr uint8_t kOpReadByTypeRsp = 0x09;
constexpr uint8_t kOpReadReq = 0x0A;
constexpr uint8_t kOpReadRsp = 0x0B;
constexpr uint8_t kOpReadBlobReq = 0x0C;
constexpr uint8_t kOpReadBlobRsp = 0x0D;
constexpr uint8_t kOpReadByGroupReq = 0x10;
constexpr uint8_t kOpReadByGroupRsp = 0x11;
constexpr uint8_t kOpWriteReq = 0x12;
constexpr uint8_t kOpWriteRsp = 0x13;
constexpr uint8_t kOpNtf = 0x1B;
constexpr uint8_t kOpCfm = 0x1E;
// The write request opcode with the command bit 0x40 set, which is how att_rx recognises that no
// answer is due.
constexpr uint8_t kOpWriteCmd = 0x52;
const uint8_t kWriteRsp[1] = {kOpWriteRsp};

// An answer the message heap had no buffer for waits here, one per link,
// and is sent again every kAttRetryMs until a buffer is free: the client
// sends nothing else before it, and without it it would wait for its
// transaction time-out and give the link up.
constexpr uint32_t kAttRetryMs = 5;
uint8_t g_held[GAPC_LE_CON_NB][GATT_SRV_MTU];
// 0 means that nothing is held for the link.
uint16_t g_held_len[GAPC_LE_CON_NB];
// One timer serves all links; held_retry goes over every slot when it fires.
co_timer_t g_held_timer;

// Sends each held answer once more. Only GAP_ERR_INSUFF_RESOURCES keeps an answer for another
// round; any other result, success or failure, frees the slot, so an answer for a link that cannot
// take it is not repeated forever.
void held_retry(co_timer_t* p_timer)
{
    bool left = false;
    for (uint8_t c = 0; c < GAPC_LE_CON_NB; c++) {
        if (g_held_len[c] == 0) {
            continue;
        }
        const uint16_t rc = l2cap_send(c, kCidAtt, g_held[c], g_held_len[c]);
        if (rc == GAP_ERR_INSUFF_RESOURCES) {
            left = true;
        } else {
            g_held_len[c] = 0;
        }
    }
    if (left) {
        (void)co_timer_start(p_timer, kAttRetryMs);
    }
}

// Every response and error goes out through here. If the buffers are exhausted the PDU is copied
// into the link's slot, so callers may pass a stack buffer. A newly held PDU replaces what was in
// the slot, which is why att_rx drops requests while the slot is in use.
void att_send(uint8_t conidx, const uint8_t* p, uint16_t len)
{
    if (l2cap_send(conidx, kCidAtt, p, len) != GAP_ERR_INSUFF_RESOURCES || len > GATT_SRV_MTU) {
        return;
    }
    memcpy(g_held[conidx], p, len);
    g_held_len[conidx] = len;
    // The timer may already run for another link; that round then covers this one too.
    if (!co_timer_is_armed(&g_held_timer)) {
        (void)co_timer_start(&g_held_timer, kAttRetryMs);
    }
}

// Builds an error response: opcode, the request's opcode, the handle in little-endian order, the
// error. A read of unknown handle 0x0030 gives 01 0A 30 00 01. Handle 0 is used when the request
// was too malformed to take one from.
void att_error(uint8_t conidx, uint8_t req, uint16_t hdl, uint8_t err)
{
    uint8_t pdu[5] = {kOpErrRsp, req, 0, 0, err};
    (void)put16(&pdu[2], hdl);
    att_send(conidx, pdu, sizeof pdu);
}

// Index 0 is the GAP service, which gatt_srv_init adds first; its name and appearance are readable
// before pairing. For the other services, reading or writing values and writing a CCC need an
// encrypted link, while discovery does not.
bool srv_needs_enc(uint8_t srv) { return srv != 0; }

// Common read path of handle_read and handle_read_by_type. Table rows write up to 5 bytes without
// looking at max, which holds because the MTU is at least 23 and callers pass at least MTU - 4, so
// 19. The result may be GATT_READ_PENDING, and then *p_len means nothing yet.
uint8_t read_value(uint8_t conidx, uint16_t hdl, uint16_t offset, uint8_t* p_out, uint16_t max, uint16_t* p_len)
{
    const Att* const a = att_at(hdl);
    if (a == nullptr) {
        return ATT_ERR_INVALID_HANDLE;
    }
    switch (a->kind) {
    case AttKind::Service: {
        if (offset > 0) {
            return ATT_ERR_INVALID_OFFSET;
        }
        (void)put16(p_out, g_srv[a->srv]->uuid);
        *p_len = 2;
        return ATT_ERR_NO_ERROR;
    }
    case AttKind::CharDecl: {
        if (offset > 0) {
            return ATT_ERR_INVALID_OFFSET;
        }
        // Declaration value: properties, value handle, UUID. The value handle is hdl + 1 because
        // gatt_srv_add places the value right after its declaration. For the appearance at handle
        // 4 this is 0A 05 00 01 2A.
        p_out[0] = char_of(*a).prop & (GATT_PROP_READ | GATT_PROP_WRITE_NO_RSP | GATT_PROP_WRITE | GATT_PROP_NOTIFY);
        (void)put16(&p_out[1], (uint16_t)(hdl + 1));
        (void)put16(&p_out[3], char_of(*a).uuid);
        *p_len = 5;
        return ATT_ERR_NO_ERROR;
    }
    case AttKind::Ccc:
        if (offset > 0) {
            return ATT_ERR_INVALID_OFFSET;
        }
        (void)put16(p_out, g_ccc[conidx][hdl - 1]);
        *p_len = 2;
        return ATT_ERR_NO_ERROR;
    case AttKind::Value:
    default:
        break;
    }
    // Permission comes before encryption, so a client is not told to encrypt for a value it could
    // not read even then.
    if ((char_of(*a).prop & GATT_PROP_READ) == 0) {
        return ATT_ERR_READ_NOT_PERMITTED;
    }
    if (srv_needs_enc(a->srv) && !gapc_is_encrypted(conidx)) {
        return ATT_ERR_INSUFF_ENC;
    }
    return g_srv[a->srv]->p_ops->read(conidx, a->chr, offset, p_out, max, p_len);
}

// Serves read and read blob, which differ in the offset field and the response opcode. The lengths
// 3 and 5 include the opcode byte.
void handle_read(uint8_t conidx, uint8_t op, const uint8_t* p, uint16_t len)
{
    Link* const l = link_established(conidx);
    const bool blob = op == kOpReadBlobReq;
    if (len != (blob ? 5 : 3)) {
        att_error(conidx, op, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    const uint16_t hdl = get16(&p[1]);
    const uint16_t offset = blob ? get16(&p[3]) : 0;
    uint8_t rsp[GATT_SRV_MTU];
    uint16_t n = 0;
    // Recorded before the handler runs: an application that answers from inside its callback
    // reaches att_read_answer before read_value returns, and that function drops answers for which
    // no request is noted.
    l->att_req_op = op;
    l->att_req_hdl = hdl;
    // One byte of the MTU goes to the opcode, leaving 22 bytes at MTU 23 and 246 at 247, which
    // just fills rsp.
    const uint8_t st = read_value(conidx, hdl, offset, &rsp[1], (uint16_t)(l->att_mtu - 1), &n);
    if (st == GATT_READ_PENDING) {
        return;
    }
    // Answered at once, so the link must be open for the next request; a pending read leaves this
    // set and att_read_answer clears it.
    l->att_req_op = 0;
    if (st != ATT_ERR_NO_ERROR) {
        att_error(conidx, op, hdl, st);
        return;
    }
    rsp[0] = blob ? kOpReadBlobRsp : kOpReadRsp;
    att_send(conidx, rsp, (uint16_t)(1 + n));
}

// Handle range checks shared by the discovery requests.
bool range_ok(uint8_t conidx, uint8_t op, uint16_t start, uint16_t end)
{
    // The end handle may lie beyond the table, 0xFFFF being usual in discovery; the handlers stop
    // at the last row themselves.
    if (start == 0 || start > end) {
        att_error(conidx, op, start, ATT_ERR_INVALID_HANDLE);
        return false;
    }
    return true;
}

// Primary service discovery. Length 7 is the opcode, two handles and a 16-bit group type. The
// client asks again from behind the last end handle it got, until the attribute not found error
// tells it there is no more.
void handle_read_by_group(uint8_t conidx, const uint8_t* p, uint16_t len)
{
    const Link* const l = link_established(conidx);
    if (len != 7) {
        att_error(conidx, kOpReadByGroupReq, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    const uint16_t start = get16(&p[1]);
    const uint16_t end = get16(&p[3]);
    if (!range_ok(conidx, kOpReadByGroupReq, start, end)) {
        return;
    }
    if (get16(&p[5]) != kUuidPrimary) {
        att_error(conidx, kOpReadByGroupReq, start, 0x10);  // unsupported group type
        return;
    }
    uint8_t rsp[GATT_SRV_MTU];
    uint16_t n = 2;
    rsp[0] = kOpReadByGroupRsp;
    // Size of one entry: start handle, end handle and UUID, 2 bytes each.
    rsp[1] = 6;
    for (uint8_t s = 0; s < g_nb_srv; s++) {
        // A service counts when its start handle is in the range. At MTU 23 three entries fit (2 +
        // 3 * 6 = 20, a fourth would need 26); the rest is left for the next request.
        if (g_srv_start[s] < start || g_srv_start[s] > end || n + 6 > l->att_mtu) {
            continue;
        }
        (void)put16(&rsp[n], g_srv_start[s]);
        (void)put16(&rsp[n + 2], g_srv_end[s]);
        (void)put16(&rsp[n + 4], g_srv[s]->uuid);
        n = (uint16_t)(n + 6);
    }
    if (n == 2) {
        att_error(conidx, kOpReadByGroupReq, start, ATT_ERR_ATTRIBUTE_NOT_FOUND);
        return;
    }
    att_send(conidx, rsp, n);
}

// Characteristic discovery, and reading values by UUID. ATT requires all entries of one response
// to have the same length, so the list ends at the first value of another length and the client
// continues from there.
void handle_read_by_type(uint8_t conidx, const uint8_t* p, uint16_t len)
{
    const Link* const l = link_established(conidx);
    if (len != 7) {
        att_error(conidx, kOpReadByTypeReq, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    const uint16_t start = get16(&p[1]);
    const uint16_t end = get16(&p[3]);
    const uint16_t type = get16(&p[5]);
    if (!range_ok(conidx, kOpReadByTypeReq, start, end)) {
        return;
    }
    uint8_t rsp[GATT_SRV_MTU];
    uint16_t n = 2;
    rsp[0] = kOpReadByTypeRsp;
    rsp[1] = 0;
    // The bound on g_nb_att also ends the loop when end is 0xFFFF, where h would otherwise wrap to
    // 0.
    for (uint16_t h = start; h <= end && h <= g_nb_att; h++) {
        const Att& a = g_att[h - 1];
        // Characteristic declarations, or values of that UUID that need no
        // answer from the application.
        const bool decl = type == kUuidChar && a.kind == AttKind::CharDecl;
        const bool val = type != kUuidChar && a.kind == AttKind::Value && char_of(a).uuid == type;
        if (!decl && !val) {
            continue;
        }
        uint8_t v[GATT_SRV_MTU];
        uint16_t vlen = 0;
        // A value the application answers later can only be the first of
        // the response: it is then the whole response.
        Link* const lk = link_established(conidx);
        const bool first = n == 2;
        if (first) {
            // Noted before read_value for the same reason as in handle_read; the handle is kept
            // because att_read_answer has to put it into the entry.
            lk->att_req_op = kOpReadByTypeReq;
            lk->att_req_hdl = h;
            lk->att_req_offset = 0;
        }
        // The MTU less 2 bytes of response header and 2 bytes of entry handle.
        const uint8_t st = read_value(conidx, h, 0, v, (uint16_t)(l->att_mtu - 4), &vlen);
        if (st == GATT_READ_PENDING && first) {
            return;
        }
        if (first) {
            lk->att_req_op = 0;
        }
        if (st == GATT_READ_PENDING) {
            lk->tok_kind = kTokNone;  // not asked after all: the response ends before it
            break;
        }
        // An error on the first match is the answer to the whole request, with the handle it
        // occurred at. On a later match the entries gathered so far are sent instead.
        if (st != ATT_ERR_NO_ERROR && first) {
            att_error(conidx, kOpReadByTypeReq, h, st);
            return;
        }
        // rsp[1] is 0 until the first entry fixes the length. Declarations make entries of 5 + 2 =
        // 7 bytes, so MTU 23 takes exactly three: the third brings 16 + 7 = 23, which still
        // passes.
        if (st != ATT_ERR_NO_ERROR || (rsp[1] != 0 && rsp[1] != vlen + 2) || n + 2 + vlen > l->att_mtu) {
            break;
        }
        rsp[1] = (uint8_t)(vlen + 2);
        (void)put16(&rsp[n], h);
        memcpy(&rsp[n + 2], v, vlen);
        n = (uint16_t)(n + 2 + vlen);
    }
    if (n == 2) {
        att_error(conidx, kOpReadByTypeReq, start, ATT_ERR_ATTRIBUTE_NOT_FOUND);
        return;
    }
    att_send(conidx, rsp, n);
}

// Descriptor discovery: lists handle and type of every row in the range, whatever its kind and
// without asking any handler.
void handle_find_info(uint8_t conidx, const uint8_t* p, uint16_t len)
{
    const Link* const l = link_established(conidx);
    if (len != 5) {
        att_error(conidx, kOpFindInfoReq, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    const uint16_t start = get16(&p[1]);
    const uint16_t end = get16(&p[3]);
    if (!range_ok(conidx, kOpFindInfoReq, start, end)) {
        return;
    }
    uint8_t rsp[GATT_SRV_MTU];
    uint16_t n = 2;
    rsp[0] = kOpFindInfoRsp;
    rsp[1] = 1;  // 16-bit UUIDs
    // Entries are 4 bytes, so MTU 23 takes five of them (2 + 5 * 4 = 22).
    for (uint16_t h = start; h <= end && h <= g_nb_att && n + 4 <= l->att_mtu; h++) {
        const Att& a = g_att[h - 1];
        (void)put16(&rsp[n], h);
        (void)put16(&rsp[n + 2], a.kind == AttKind::Value ? char_of(a).uuid : a.type);
        n = (uint16_t)(n + 4);
    }
    if (n == 2) {
        att_error(conidx, kOpFindInfoReq, start, ATT_ERR_ATTRIBUTE_NOT_FOUND);
        return;
    }
    att_send(conidx, rsp, n);
}

// Serves write request and write command. The checks collect an error in st, which is sent at the
// end for a request only: a command that fails is dropped silently, as ATT has no answer to it.
void handle_write(uint8_t conidx, uint8_t op, const uint8_t* p, uint16_t len)
{
    Link* const l = link_established(conidx);
    const bool with_rsp = op == kOpWriteReq;
    if (len < 3) {
        if (with_rsp) {
            att_error(conidx, op, 0, ATT_ERR_INVALID_PDU);
        }
        return;
    }
    const uint16_t hdl = get16(&p[1]);
    const uint8_t* const v = &p[3];
    // May be 0: an empty value is passed on, and the write handler decides whether it is
    // acceptable.
    const uint16_t vlen = (uint16_t)(len - 3);
    const Att* const a = att_at(hdl);
    uint8_t st = ATT_ERR_NO_ERROR;
    if (a == nullptr) {
        st = ATT_ERR_INVALID_HANDLE;
    } else if (a->kind == AttKind::Ccc) {
        if (!with_rsp) {
            st = ATT_ERR_WRITE_NOT_PERMITTED;
        } else if (vlen != 2) {
            st = ATT_ERR_INVALID_ATTRIBUTE_VAL_LEN;
        } else if (srv_needs_enc(a->srv) && !gapc_is_encrypted(conidx)) {
            st = ATT_ERR_INSUFF_ENC;
        } else {
            // Only the notification bit is kept, so a client writing 0x0003 reads back 0x0001.
            g_ccc[conidx][hdl - 1] = get16(v) & 0x0001;
            // The response goes to att_send before ccc_written runs, so a handler that notifies at
            // once does so after the write was answered.
            att_send(conidx, kWriteRsp, 1);
            if (g_srv[a->srv]->p_ops->ccc_written != nullptr) {
                g_srv[a->srv]->p_ops->ccc_written(conidx, a->chr, g_ccc[conidx][hdl - 1]);
            }
            return;
        }
    } else if (a->kind != AttKind::Value ||
               (char_of(*a).prop & (with_rsp ? GATT_PROP_WRITE : GATT_PROP_WRITE_NO_RSP)) == 0) {
        st = ATT_ERR_WRITE_NOT_PERMITTED;
    } else if (srv_needs_enc(a->srv) && !gapc_is_encrypted(conidx)) {
        st = ATT_ERR_INSUFF_ENC;
    } else {
        // A command must leave these fields alone: att_rx lets commands through while a request is
        // pending, and overwriting them would lose that request.
        if (with_rsp) {
            l->att_req_op = op;
            l->att_req_hdl = hdl;
        }
        st = g_srv[a->srv]->p_ops->write(conidx, a->chr, v, vlen, with_rsp);
        // att_write_answer completes the request later; write_done is not called for a write that
        // ends that way.
        if (st == GATT_READ_PENDING) {
            return;
        }
        if (with_rsp) {
            l->att_req_op = 0;
        }
        if (st == ATT_ERR_NO_ERROR) {
            if (with_rsp) {
                att_send(conidx, kWriteRsp, 1);
            }
            // Runs after a successful write command too, where no response precedes it.
            if (g_srv[a->srv]->p_ops->write_done != nullptr) {
                g_srv[a->srv]->p_ops->write_done(conidx, a->chr);
            }
            return;
        }
    }
    if (with_rsp) {
        att_error(conidx, op, hdl, st);
    }
}

}  // namespace

// ---- L2CAP interface ---------------------------------------------------------------------


void l2cap_link_down(uint8_t conidx)
{
    // Subscriptions end with the link; what a bonded peer should keep has to be put back with
    // gatt_srv_ccc_set on its next link.
    memset(g_ccc[conidx], 0, sizeof g_ccc[conidx]);
    // Otherwise held_retry could send the old answer to the next peer given the same index.
    g_held_len[conidx] = 0;
}

// ---- ATT interface -----------------------------------------------------------------------

void att_rx(uint8_t conidx, const uint8_t* p, uint16_t len)
{
    // Precondition: conidx has an established link.
    Link* const l = link_established(conidx);
    if (len == 0) {
        return;
    }
    const uint8_t op = p[0];
    // Commands pass both checks below, as they neither wait for an answer nor use the held slot.
    const bool is_cmd = (op & 0x40) != 0;
    if (!is_cmd && g_held_len[conidx] != 0) {
        // The last answer has not left yet: the client may not ask again.
        return;
    }
    if (!is_cmd && l->att_req_op != 0 && op != kOpMtuReq) {
        // ATT allows one request at a time; a second before the answer is a
        // protocol error of the client, dropped.
        return;
    }
    switch (op) {
    case kOpMtuReq:
        if (len != 3) {
            att_error(conidx, op, 0, ATT_ERR_INVALID_PDU);
            return;
        } else {
            const uint16_t cli = get16(&p[1]);
            uint8_t rsp[3] = {kOpMtuRsp, 0, 0};
            (void)put16(&rsp[1], GATT_SRV_MTU);
            att_send(conidx, rsp, sizeof rsp);
            // The smaller of both offers, but not below the LE minimum: a client offering 512 gets
            // 247, 100 gives 100, 10 gives 23. The upper limit is what keeps the response buffers
            // of GATT_SRV_MTU bytes large enough everywhere.
            const uint16_t mtu = cli < GATT_SRV_MTU ? cli : GATT_SRV_MTU;
            l->att_mtu = mtu < 23 ? 23 : mtu;
        }
        return;
    case kOpFindInfoReq:
        handle_find_info(conidx, p, len);
        return;
    case kOpReadByTypeReq:
        handle_read_by_type(conidx, p, len);
        return;
    case kOpReadReq:
    case kOpReadBlobReq:
        handle_read(conidx, op, p, len);
        return;
    case kOpReadByGroupReq:
        handle_read_by_group(conidx, p, len);
        return;
    case kOpWriteReq:
    case kOpWriteCmd:
        handle_write(conidx, op, p, len);
        return;
    // An unsupported request such as 0x16 (prepare write) gets an error, so its client does not
    // wait for a time-out; an unknown command or an odd opcode is ignored.
    default:
        // Requests have even opcodes without the command bit; the one even
        // PDU that is no request is the client's confirmation of an
        // indication, which gets no answer.
        if (!is_cmd && op != kOpCfm && (op & 0x01) == 0) {
            att_error(conidx, op, 0, ATT_ERR_REQUEST_NOT_SUPPORTED);
        }
        return;
    }
}

// Completes a read that returned GATT_READ_PENDING. It does nothing if the link is gone or no read
// is outstanding, so a late or second answer is dropped. p holds the value from the requested
// offset on, as no offset is applied here, and whatever exceeds the MTU is cut.
void att_read_answer(uint8_t conidx, uint16_t status, const uint8_t* p, uint16_t len)
{
    Link* const l = link_established(conidx);
    if (l == nullptr || (l->att_req_op != kOpReadReq && l->att_req_op != kOpReadBlobReq &&
                         l->att_req_op != kOpReadByTypeReq)) {
        return;
    }
    if (l->att_req_op == kOpReadByTypeReq && status == 0) {
        l->att_req_op = 0;
        uint8_t rsp[GATT_SRV_MTU];
        // The single entry follows 4 bytes of header and handle: 19 bytes at MTU 23. The entry
        // length n + 2 is at most 245 and fits its byte.
        const uint16_t n = len < l->att_mtu - 4 ? len : (uint16_t)(l->att_mtu - 4);
        rsp[0] = kOpReadByTypeRsp;
        rsp[1] = (uint8_t)(n + 2);
        (void)put16(&rsp[2], l->att_req_hdl);
        memcpy(&rsp[4], p, n);
        att_send(conidx, rsp, (uint16_t)(4 + n));
        return;
    }
    // Copied before the field is cleared, since the response opcode and the error response still
    // depend on it.
    const uint8_t op = l->att_req_op;
    l->att_req_op = 0;
    if (status != 0) {
        // Codes below 0x100 are taken as ATT errors and sent as they are; a larger status does not
        // fit the one-byte field and becomes ATT_ERR_UNLIKELY_ERR.
        att_error(conidx, op, l->att_req_hdl, status < 0x100 ? (uint8_t)status : (uint8_t)ATT_ERR_UNLIKELY_ERR);
        return;
    }
    uint8_t rsp[GATT_SRV_MTU];
    // At MTU 23 a longer value is cut to 22 bytes; the client fetches the rest with a read blob
    // from offset 22.
    const uint16_t n = len < l->att_mtu - 1 ? len : (uint16_t)(l->att_mtu - 1);
    rsp[0] = op == kOpReadBlobReq ? kOpReadBlobRsp : kOpReadRsp;
    memcpy(&rsp[1], p, n);
    att_send(conidx, rsp, (uint16_t)(1 + n));
}

// Completes a write request left pending by its handler, with the same status mapping as
// att_read_answer. An answer is ignored when the outstanding request is not a write.
void att_write_answer(uint8_t conidx, uint16_t status)
{
    Link* const l = link_established(conidx);
    if (l == nullptr || l->att_req_op != kOpWriteReq) {
        return;
    }
    l->att_req_op = 0;
    if (status != 0) {
        att_error(conidx, kOpWriteReq, l->att_req_hdl, status < 0x100 ? (uint8_t)status : (uint8_t)ATT_ERR_UNLIKELY_ERR);
        return;
    }
    att_send(conidx, kWriteRsp, 1);
}

void att_init()
{
    memset(g_ccc, 0, sizeof g_ccc);
    // With all lengths 0, a retry still due would find nothing to send and would not start the
    // timer again.
    memset(g_held_len, 0, sizeof g_held_len);
    co_timer_config(&g_held_timer, held_retry);
    gatt_srv_init();
}

// Starts the bearer of a new link from the ATT defaults. Stored CCC values must be restored after
// this call, as it clears them.
void att_link_up(uint8_t conidx)
{
    Link* const l = link_established(conidx);
    l->att_mtu = 23;
    l->att_req_op = 0;
    g_held_len[conidx] = 0;
    memset(g_ccc[conidx], 0, sizeof g_ccc[conidx]);
}

}  // namespace gapc

using namespace gapc;

extern "C" {

// Appends a service to the table. Its size is computed before anything is written, so a service is
// added whole or not at all. Ids are given out in order of registration and, like the handles,
// stay valid until gatt_srv_init.
uint16_t gatt_srv_add(const gatt_srv_desc_t* p_desc, uint8_t* p_srv_id)
{
    if (p_desc == nullptr || p_srv_id == nullptr || p_desc->p_ops == nullptr || p_desc->p_ops->read == nullptr ||
        p_desc->p_ops->write == nullptr || (p_desc->nb_chars > 0 && p_desc->p_chars == nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    uint16_t need = 1;
    for (uint8_t c = 0; c < p_desc->nb_chars; c++) {
        // Declaration and value, plus a CCC when notifying: three characteristics, one of them
        // notifying, need 1 + 3 * 2 + 1 = 8 rows.
        need = (uint16_t)(need + 2 + ((p_desc->p_chars[c].prop & GATT_PROP_NOTIFY) != 0 ? 1 : 0));
    }
    if (g_nb_srv == GATT_SRV_NB_MAX || g_nb_att + need > GATT_SRV_ATTS_MAX) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    const uint8_t s = g_nb_srv++;
    g_srv[s] = p_desc;
    g_srv_start[s] = (uint16_t)(g_nb_att + 1);
    g_att[g_nb_att++] = Att{kUuidPrimary, AttKind::Service, s, 0xFF};
    for (uint8_t c = 0; c < p_desc->nb_chars; c++) {
        // Keep this order: read_value reports the value handle as the declaration's handle plus
        // one.
        g_att[g_nb_att++] = Att{kUuidChar, AttKind::CharDecl, s, c};
        g_att[g_nb_att++] = Att{p_desc->p_chars[c].uuid, AttKind::Value, s, c};
        if ((p_desc->p_chars[c].prop & GATT_PROP_NOTIFY) != 0) {
            g_att[g_nb_att++] = Att{kUuidCcc, AttKind::Ccc, s, c};
        }
    }
    // Count and highest handle are the same number, so this is the service's last handle.
    g_srv_end[s] = g_nb_att;
    *p_srv_id = s;
    return GAP_ERR_NO_ERROR;
}

uint16_t gatt_srv_value_hdl(uint8_t srv_id, uint8_t char_idx)
{
    return srv_id < g_nb_srv ? hdl_of(srv_id, char_idx, AttKind::Value) : 0;
}

// Unknown links, services and characteristics, and those without a CCC, read as 0, the same as
// notifications disabled.
uint16_t gatt_srv_ccc_get(uint8_t conidx, uint8_t srv_id, uint8_t char_idx)
{
    if (conidx >= GAPC_LE_CON_NB || srv_id >= g_nb_srv) {
        return 0;
    }
    const uint16_t h = hdl_of(srv_id, char_idx, AttKind::Ccc);
    return h != 0 ? g_ccc[conidx][h - 1] : 0;
}

// Stores the value without calling ccc_written, unlike a write by the client; what has no CCC is
// ignored.
void gatt_srv_ccc_set(uint8_t conidx, uint8_t srv_id, uint8_t char_idx, uint16_t value)
{
    if (conidx >= GAPC_LE_CON_NB || srv_id >= g_nb_srv) {
        return;
    }
    const uint16_t h = hdl_of(srv_id, char_idx, AttKind::Ccc);
    if (h != 0) {
        g_ccc[conidx][h - 1] = value & 0x0001;
    }
}

uint16_t gatt_srv_notify(uint8_t conidx, uint8_t srv_id, uint8_t char_idx, const uint8_t* p, uint16_t len)
{
    const Link* const l = link_established(conidx);
    if (l == nullptr || srv_id >= g_nb_srv) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Also ends the call for an unknown characteristic or one without a CCC, so the handle looked
    // up below is a valid one.
    if ((gatt_srv_ccc_get(conidx, srv_id, char_idx) & 0x0001) == 0) {
        return GAP_ERR_NO_ERROR;
    }
    uint8_t pdu[GATT_SRV_MTU];
    // Opcode and handle take 3 bytes, leaving 20 at MTU 23; the remainder is not sent in a further
    // notification.
    const uint16_t n = len < l->att_mtu - 3 ? len : (uint16_t)(l->att_mtu - 3);
    pdu[0] = kOpNtf;
    (void)put16(&pdu[1], gatt_srv_value_hdl(srv_id, char_idx));
    memcpy(&pdu[3], p, n);
    // Sent directly, not through att_send: without a free buffer the notification is not held, and
    // the caller gets the error and may try again.
    return l2cap_send(conidx, kCidAtt, pdu, (uint16_t)(3 + n));
}

void gatt_srv_read_answer(uint8_t conidx, uint8_t att_err, const uint8_t* p, uint16_t len)
{
    att_read_answer(conidx, att_err, p, len);
}

uint8_t gatt_srv_read_part(const uint8_t* p_value, uint16_t len, uint16_t offset, uint8_t* p_out, uint16_t max,
                           uint16_t* p_len)
{
    // An offset equal to the length is valid and gives an empty part. A 30-byte value read with
    // max 22 gives 22 bytes at offset 0, 8 at 22, none at 30 and the error at 31.
    if (offset > len) {
        return ATT_ERR_INVALID_OFFSET;
    }
    const uint16_t n = (uint16_t)((len - offset) < max ? (len - offset) : max);
    memcpy(p_out, p_value + offset, n);
    *p_len = n;
    return ATT_ERR_NO_ERROR;
}

uint16_t gatt_srv_mtu(uint8_t conidx)
{
    const Link* const l = link_established(conidx);
    // Without a link, the ATT default for LE.
    return l != nullptr ? l->att_mtu : 23;
}

// Empties the table, which makes earlier service ids and handles invalid, and registers the GAP
// service at once. It has to come first, because srv_needs_enc exempts index 0 from encryption.
void gatt_srv_init(void)
{
    g_nb_srv = 0;
    g_nb_att = 0;
    memset(g_att, 0, sizeof g_att);
    uint8_t id = 0;
    (void)gatt_srv_add(&kGapSvc, &id);
}

}  // extern "C"
