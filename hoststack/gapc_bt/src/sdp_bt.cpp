// The SDP server on L2CAP PSM 0x0001: service search, service attribute
// and service search attribute requests over the records the profiles add,
// answers cut to the client's byte count and the channel's MTU with a
// continuation state. Every request is parsed against its own lengths
// before it is answered; a malformed one gets an Error Response with the
// protocol's code.
#include <string.h>

#include "gapc.h"
#include "gapc_bt_int.h"
#include "l2cap_bt.h"
#include "sdp_bt.h"
#include "zv_util_stdio.h"

namespace {

// SDP's numbers are big-endian.
uint16_t get16be(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }
uint32_t get32be(const uint8_t* p) { return ((uint32_t)get16be(p) << 16) | get16be(&p[2]); }
uint8_t* put16be(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
    return p + 2;
}
uint8_t* put32be(uint8_t* p, uint32_t v) { return put16be(put16be(p, (uint16_t)(v >> 16)), (uint16_t)v); }

enum : uint8_t {
    kErrorRsp = 0x01,
    kSearchReq = 0x02,
    kSearchRsp = 0x03,
    kAttrReq = 0x04,
    kAttrRsp = 0x05,
    kSearchAttrReq = 0x06,
    kSearchAttrRsp = 0x07,
};

constexpr uint16_t kErrInvalidHandle = 0x0002;
constexpr uint16_t kErrInvalidSyntax = 0x0003;
constexpr uint16_t kErrInvalidPduSize = 0x0004;
constexpr uint16_t kErrInvalidContinuation = 0x0005;
constexpr uint16_t kErrInsufficientResources = 0x0006;

constexpr uint16_t kMtu = 672;
constexpr uint8_t kRecordsMax = 8;
constexpr uint16_t kStoreMax = 1536;
constexpr uint16_t kAnswerMax = 1600;
constexpr uint32_t kFirstHandle = 0x00010000;
constexpr uint8_t kPatternMax = 12;

// Data element types.
constexpr uint8_t kDeUint = 1;
constexpr uint8_t kDeUuid = 3;
constexpr uint8_t kDeSeq = 6;
constexpr uint8_t kDeAlt = 7;

struct Record {
    uint32_t handle;
    uint16_t at;   // in g_store: the record as one sequence of (id, value) pairs
    uint16_t len;
};

Record g_rec[kRecordsMax];
uint8_t g_nb_rec;
uint8_t g_store[kStoreMax];
uint16_t g_store_used;
uint8_t g_answer[kAnswerMax];

struct De {
    uint8_t type;
    uint32_t hdr;  // header bytes (descriptor and length field)
    uint32_t len;  // data bytes
};

// One data element at p within len bytes; false when it does not fit or
// its size descriptor is not one its type allows.
bool de_read(const uint8_t* p, uint32_t len, De* d)
{
    if (len < 1) {
        return false;
    }
    d->type = p[0] >> 3;
    const uint8_t size = p[0] & 0x07;
    if (d->type == 0) {
        if (size != 0) {
            return false;
        }
        d->hdr = 1;
        d->len = 0;
        return true;
    }
    if (size <= 4) {
        if (d->type == kDeSeq || d->type == kDeAlt || d->type == 4 || d->type == 8) {
            return false;  // sequences, texts and URLs carry a length
        }
        d->hdr = 1;
        d->len = 1u << size;
        if (d->type == kDeUuid && size != 1 && size != 2 && size != 4) {
            return false;
        }
    } else {
        const uint32_t n = size == 5 ? 1 : (size == 6 ? 2 : 4);
        if (len < 1 + n) {
            return false;
        }
        d->hdr = 1 + n;
        d->len = size == 5 ? p[1] : (size == 6 ? (uint32_t)get16be(&p[1]) : (uint32_t)get32be(&p[1]));
        if (d->type == kDeUint || d->type == 2 || d->type == kDeUuid || d->type == 5) {
            return false;
        }
    }
    return d->len <= len - d->hdr;
}

// Whether p..len is one well-formed element (and sequences inside it), at
// most depth levels deep.
bool de_valid(const uint8_t* p, uint32_t len, uint32_t* p_used, int depth)
{
    De d;
    if (depth > 8 || !de_read(p, len, &d)) {
        return false;
    }
    if (d.type == kDeSeq || d.type == kDeAlt) {
        uint32_t i = 0;
        while (i < d.len) {
            uint32_t n = 0;
            if (!de_valid(&p[d.hdr + i], d.len - i, &n, depth + 1)) {
                return false;
            }
            i += n;
        }
    }
    *p_used = d.hdr + d.len;
    return true;
}

// A UUID element as 128 bits (the base UUID for the short forms).
void uuid128(const uint8_t* v, uint32_t n, uint8_t* out)
{
    static const uint8_t kBase[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                      0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    memcpy(out, kBase, 16);
    if (n == 2) {
        out[2] = v[0];
        out[3] = v[1];
    } else if (n == 4) {
        memcpy(out, v, 4);
    } else {
        memcpy(out, v, 16);
    }
}

// Whether the (valid) element holds the UUID anywhere.
bool holds_uuid(const uint8_t* p, uint32_t len, const uint8_t* uuid)
{
    De d;
    if (!de_read(p, len, &d)) {
        return false;
    }
    if (d.type == kDeUuid) {
        uint8_t u[16];
        uuid128(&p[d.hdr], d.len, u);
        return memcmp(u, uuid, 16) == 0;
    }
    if (d.type == kDeSeq || d.type == kDeAlt) {
        uint32_t i = 0;
        while (i < d.len) {
            uint32_t n = 0;
            (void)de_valid(&p[d.hdr + i], d.len - i, &n, 0);
            if (holds_uuid(&p[d.hdr + i], d.len - i, uuid)) {
                return true;
            }
            i += n;
        }
    }
    return false;
}

// The UUIDs of a ServiceSearchPattern.
struct Pattern {
    uint8_t nb;
    uint8_t uuid[kPatternMax][16];
};

// Reads a sequence of UUIDs; the bytes it took, 0 when malformed.
uint32_t read_pattern(const uint8_t* p, uint32_t len, Pattern* pat)
{
    De seq;
    if (!de_read(p, len, &seq) || seq.type != kDeSeq) {
        return 0;
    }
    pat->nb = 0;
    uint32_t i = 0;
    while (i < seq.len) {
        De u;
        if (!de_read(&p[seq.hdr + i], seq.len - i, &u) || u.type != kDeUuid || pat->nb == kPatternMax) {
            return 0;
        }
        uuid128(&p[seq.hdr + i + u.hdr], u.len, pat->uuid[pat->nb++]);
        i += u.hdr + u.len;
    }
    return pat->nb == 0 ? 0 : seq.hdr + seq.len;
}

// An AttributeIDList: ids (16-bit) and ranges (32-bit) as [lo, hi].
struct IdList {
    uint8_t nb;
    uint16_t lo[16];
    uint16_t hi[16];
};

uint32_t read_ids(const uint8_t* p, uint32_t len, IdList* ids)
{
    De seq;
    if (!de_read(p, len, &seq) || seq.type != kDeSeq) {
        return 0;
    }
    ids->nb = 0;
    uint32_t i = 0;
    while (i < seq.len) {
        const uint8_t* const e = &p[seq.hdr + i];
        De d;
        if (!de_read(e, seq.len - i, &d) || d.type != kDeUint || (d.len != 2 && d.len != 4) || ids->nb == 16) {
            return 0;
        }
        if (d.len == 2) {
            ids->lo[ids->nb] = ids->hi[ids->nb] = get16be(&e[1]);
        } else {
            ids->lo[ids->nb] = get16be(&e[1]);
            ids->hi[ids->nb] = get16be(&e[3]);
            if (ids->lo[ids->nb] > ids->hi[ids->nb]) {
                return 0;
            }
        }
        ids->nb++;
        i += d.hdr + d.len;
    }
    return ids->nb == 0 ? 0 : seq.hdr + seq.len;
}

bool matches(const Record& r, const Pattern& pat)
{
    for (uint8_t k = 0; k < pat.nb; k++) {
        if (!holds_uuid(&g_store[r.at], r.len, pat.uuid[k])) {
            return false;
        }
    }
    return true;
}

bool wanted(const IdList& ids, uint16_t id)
{
    for (uint8_t k = 0; k < ids.nb; k++) {
        if (id >= ids.lo[k] && id <= ids.hi[k]) {
            return true;
        }
    }
    return false;
}

// Writes a sequence header for len bytes (always the 16-bit form when it
// does not fit 8 bits).
uint32_t seq_hdr(uint8_t* p, uint32_t len)
{
    if (len <= 0xFF) {
        p[0] = (kDeSeq << 3) | 5;
        p[1] = (uint8_t)len;
        return 2;
    }
    p[0] = (kDeSeq << 3) | 6;
    (void)put16be(&p[1], (uint16_t)len);
    return 3;
}

// The record's wanted attributes as one sequence at out; its length, or
// -1 when it does not fit max. Two passes over the stored pairs (ascending
// ids): the length, then the bytes.
int32_t attr_list(const Record& r, const IdList& ids, uint8_t* out, uint32_t max)
{
    De seq;
    (void)de_read(&g_store[r.at], r.len, &seq);
    const uint8_t* const pairs = &g_store[r.at + seq.hdr];
    uint32_t n = 0;
    for (int pass = 0; pass < 2; pass++) {
        uint32_t at = 0;
        if (pass == 1) {
            uint8_t hdr[3];
            const uint32_t h = seq_hdr(hdr, n);
            if (h + n > max) {
                return -1;
            }
            memcpy(out, hdr, h);
            at = h;
        }
        uint32_t i = 0;
        while (i < seq.len) {
            const uint16_t id = get16be(&pairs[i + 1]);
            uint32_t vlen = 0;
            (void)de_valid(&pairs[i + 3], seq.len - i - 3, &vlen, 0);
            if (wanted(ids, id)) {
                if (pass == 0) {
                    n += 3 + vlen;
                } else {
                    memcpy(&out[at], &pairs[i], 3 + vlen);
                    at += 3 + vlen;
                }
            }
            i += 3 + vlen;
        }
        if (pass == 1) {
            return (int32_t)at;
        }
    }
    return -1;
}

void send_pdu(uint8_t conidx, uint16_t cid, uint8_t pdu_id, uint16_t tid, const uint8_t* p, uint16_t len)
{
    static uint8_t pdu[kMtu];
    if (5u + len > sizeof pdu) {
        return;
    }
    pdu[0] = pdu_id;
    (void)put16be(&pdu[1], tid);
    (void)put16be(&pdu[3], len);
    memcpy(&pdu[5], p, len);
    (void)l2cap_bt_send(conidx, cid, pdu, (uint16_t)(5 + len));
}

void error(uint8_t conidx, uint16_t cid, uint16_t tid, uint16_t code)
{
    uint8_t e[2];
    (void)put16be(e, code);
    send_pdu(conidx, cid, kErrorRsp, tid, e, sizeof e);
}

// Reads a ContinuationState at the end of the parameters: its offset into
// the answer (0 for none); false when malformed.
bool read_cont(const uint8_t* p, uint32_t len, uint32_t* p_offset)
{
    if (len < 1 || p[0] > 16 || len != 1u + p[0]) {
        return false;
    }
    if (p[0] == 0) {
        *p_offset = 0;
        return true;
    }
    if (p[0] != 2) {
        return false;  // not a state this server gave out
    }
    *p_offset = get16be(&p[1]);
    return *p_offset != 0;
}

// Sends the part of an answer of total bytes from offset: at most room
// bytes, then the continuation state.
void send_part(uint8_t conidx, uint16_t cid, uint8_t rsp, uint16_t tid, const uint8_t* answer, uint32_t total,
               uint32_t offset, uint32_t room)
{
    const uint32_t n = total - offset < room ? total - offset : room;
    static uint8_t out[kMtu];
    (void)put16be(out, (uint16_t)n);
    memcpy(&out[2], &answer[offset], n);
    uint32_t k = 2 + n;
    if (offset + n < total) {
        out[k++] = 2;
        (void)put16be(&out[k], (uint16_t)(offset + n));
        k += 2;
    } else {
        out[k++] = 0;
    }
    send_pdu(conidx, cid, rsp, tid, out, (uint16_t)k);
}

// Room for answer bytes in one response on a channel whose peer takes
// peer_mtu: the PDU header, the byte count and the largest continuation.
uint32_t room_of(uint16_t peer_mtu, uint32_t max_bytes)
{
    const uint32_t mtu = peer_mtu < kMtu ? peer_mtu : kMtu;
    const uint32_t room = mtu > 5 + 2 + 3 ? mtu - 5 - 2 - 3 : 0;
    return room < max_bytes ? room : max_bytes;
}

uint16_t g_peer_mtu[GAPC_CON_NB];

void request(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len)
{
    if (len < 5) {
        zv_util_stdio_printf("sdp: PDU of %u bytes dropped\n", (unsigned)len);
        return;
    }
    const uint8_t pdu_id = p[0];
    const uint16_t tid = get16be(&p[1]);
    const uint16_t plen = get16be(&p[3]);
    if (plen != len - 5) {
        error(conidx, cid, tid, kErrInvalidPduSize);
        return;
    }
    const uint8_t* const q = &p[5];
    const uint16_t mtu = conidx < GAPC_CON_NB ? g_peer_mtu[conidx] : kMtu;
    switch (pdu_id) {
    case kSearchReq: {
        Pattern pat;
        const uint32_t n = read_pattern(q, plen, &pat);
        uint32_t off = 0;
        if (n == 0 || plen < n + 2 || !read_cont(&q[n + 2], plen - n - 2, &off)) {
            error(conidx, cid, tid, kErrInvalidSyntax);
            return;
        }
        const uint16_t max = get16be(&q[n]);
        if (max == 0) {
            error(conidx, cid, tid, kErrInvalidSyntax);
            return;
        }
        uint32_t handles[kRecordsMax];
        uint32_t total = 0;
        for (uint8_t r = 0; r < g_nb_rec && total < max; r++) {
            if (matches(g_rec[r], pat)) {
                handles[total++] = g_rec[r].handle;
            }
        }
        if (off > total) {
            error(conidx, cid, tid, kErrInvalidContinuation);
            return;
        }
        const uint32_t room = (room_of(mtu, 0xFFFF) - 2) / 4;
        const uint32_t cur = total - off < room ? total - off : room;
        static uint8_t out[kMtu];
        (void)put16be(out, (uint16_t)total);
        (void)put16be(&out[2], (uint16_t)cur);
        uint32_t k = 4;
        for (uint32_t h = 0; h < cur; h++) {
            k = (uint32_t)(put32be(&out[k], handles[off + h]) - out);
        }
        if (off + cur < total) {
            out[k++] = 2;
            (void)put16be(&out[k], (uint16_t)(off + cur));
            k += 2;
        } else {
            out[k++] = 0;
        }
        send_pdu(conidx, cid, kSearchRsp, tid, out, (uint16_t)k);
        return;
    }
    case kAttrReq: {
        IdList ids;
        if (plen < 6) {
            error(conidx, cid, tid, kErrInvalidSyntax);
            return;
        }
        const uint32_t handle = get32be(q);
        const uint16_t max = get16be(&q[4]);
        const uint32_t n = read_ids(&q[6], plen - 6u, &ids);
        uint32_t off = 0;
        if (max < 7 || n == 0 || !read_cont(&q[6 + n], plen - 6u - n, &off)) {
            error(conidx, cid, tid, kErrInvalidSyntax);
            return;
        }
        const Record* rec = nullptr;
        for (uint8_t r = 0; r < g_nb_rec; r++) {
            rec = g_rec[r].handle == handle ? &g_rec[r] : rec;
        }
        if (rec == nullptr) {
            error(conidx, cid, tid, kErrInvalidHandle);
            return;
        }
        const int32_t total = attr_list(*rec, ids, g_answer, sizeof g_answer);
        if (total < 0) {
            error(conidx, cid, tid, kErrInsufficientResources);
            return;
        }
        if (off >= (uint32_t)total && off != 0) {
            error(conidx, cid, tid, kErrInvalidContinuation);
            return;
        }
        send_part(conidx, cid, kAttrRsp, tid, g_answer, (uint32_t)total, off, room_of(mtu, max));
        return;
    }
    case kSearchAttrReq: {
        Pattern pat;
        IdList ids;
        const uint32_t n = read_pattern(q, plen, &pat);
        if (n == 0 || plen < n + 2) {
            error(conidx, cid, tid, kErrInvalidSyntax);
            return;
        }
        const uint16_t max = get16be(&q[n]);
        const uint32_t m = read_ids(&q[n + 2], plen - n - 2, &ids);
        uint32_t off = 0;
        if (max < 7 || m == 0 || !read_cont(&q[n + 2 + m], plen - n - 2 - m, &off)) {
            error(conidx, cid, tid, kErrInvalidSyntax);
            return;
        }
        // Every matching record's list inside one outer sequence.
        uint32_t body = 3;
        for (uint8_t r = 0; r < g_nb_rec; r++) {
            if (!matches(g_rec[r], pat)) {
                continue;
            }
            const int32_t k = attr_list(g_rec[r], ids, &g_answer[body], sizeof g_answer - body);
            if (k < 0) {
                error(conidx, cid, tid, kErrInsufficientResources);
                return;
            }
            body += (uint32_t)k;
        }
        uint8_t hdr[3];
        const uint32_t h = seq_hdr(hdr, body - 3);
        memmove(&g_answer[h], &g_answer[3], body - 3);
        memcpy(g_answer, hdr, h);
        const uint32_t total = h + body - 3;
        if (off >= total && off != 0) {
            error(conidx, cid, tid, kErrInvalidContinuation);
            return;
        }
        send_part(conidx, cid, kSearchAttrRsp, tid, g_answer, total, off, room_of(mtu, max));
        return;
    }
    default:
        error(conidx, cid, tid, kErrInvalidSyntax);
        return;
    }
}

void opened(uint8_t conidx, uint16_t cid, uint16_t psm, uint16_t peer_mtu, bool initiator, void* p_ctx)
{
    (void)cid;
    (void)psm;
    (void)initiator;
    (void)p_ctx;
    if (conidx < GAPC_CON_NB) {
        g_peer_mtu[conidx] = peer_mtu;
    }
}

void received(uint8_t conidx, uint16_t cid, const uint8_t* p_data, uint16_t len, void* p_ctx)
{
    (void)p_ctx;
    request(conidx, cid, p_data, len);
}

const l2cap_bt_chan_cb_t kSdpCbs = {nullptr, opened, nullptr, received, nullptr};

}  // namespace

namespace gapc_bt {

void sdp_init()
{
    memset(static_cast<void*>(g_rec), 0, sizeof g_rec);
    g_nb_rec = 0;
    g_store_used = 0;
    (void)l2cap_bt_register(L2CAP_PSM_SDP, kMtu, &kSdpCbs, nullptr);
}

}  // namespace gapc_bt

extern "C" {

uint16_t sdp_bt_add_record(const uint8_t* p_attrs, uint16_t len, uint32_t* p_handle)
{
    if (p_attrs == nullptr || p_handle == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    uint32_t used = 0;
    De seq;
    if (!de_valid(p_attrs, len, &used, 0) || used != len || !de_read(p_attrs, len, &seq) || seq.type != kDeSeq) {
        return GAP_ERR_INVALID_PARAM;
    }
    // (id, value) pairs with ids ascending, above the record handle's.
    uint32_t i = 0;
    int32_t last = 0;
    while (i < seq.len) {
        const uint8_t* const e = &p_attrs[seq.hdr + i];
        if (seq.len - i < 3 || e[0] != ((kDeUint << 3) | 1)) {
            return GAP_ERR_INVALID_PARAM;
        }
        const uint16_t id = get16be(&e[1]);
        if ((int32_t)id <= last || seq.len - i - 3 == 0) {
            return GAP_ERR_INVALID_PARAM;
        }
        uint32_t vlen = 0;
        (void)de_valid(&e[3], seq.len - i - 3, &vlen, 0);
        last = id;
        i += 3 + vlen;
    }
    // The stored record: attribute 0 (its handle) first, then the pairs.
    const uint32_t body = 8 + seq.len;
    const uint32_t need = (body <= 0xFF ? 2 : 3) + body;
    if (g_nb_rec == kRecordsMax || g_store_used + need > kStoreMax) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    const uint32_t handle = kFirstHandle + g_nb_rec;
    uint8_t* const out = &g_store[g_store_used];
    uint32_t k = seq_hdr(out, body);
    out[k++] = (kDeUint << 3) | 1;
    k = (uint32_t)(put16be(&out[k], 0x0000) - out);
    out[k++] = (kDeUint << 3) | 2;
    k = (uint32_t)(put32be(&out[k], handle) - out);
    memcpy(&out[k], &p_attrs[seq.hdr], seq.len);
    g_rec[g_nb_rec] = Record{handle, g_store_used, (uint16_t)need};
    g_nb_rec++;
    g_store_used = (uint16_t)(g_store_used + need);
    *p_handle = handle;
    return GAP_ERR_NO_ERROR;
}

}  // extern "C"
