// AVRCP controller and target over one AVCTP channel per link. Frames
// from the peer are checked in on_command / on_response before anything is
// reported; our commands wait in a table indexed by their transaction label.
#include "avrcp.h"

#include <string.h>

#include "bt_prf_util.h"
#include "gap.h"
#include "l2cap_bt.h"
#include "prf.h"
#include "sdp_bt.h"
#include "zv_util_stdio.h"

using bt_prf::Reader;

namespace {

// Connection indexes run 0 to 7 and index s_env.link directly. avrcp_add_profile takes at most
// kMaxLinks - 1 simultaneous links, so the table has one slot more than can be configured.
constexpr uint8_t kMaxLinks = 8;
constexpr uint16_t kLocalMtu = 672;
constexpr uint16_t kPid = 0x110E;  // A/V remote control
// The same company id is written byte by byte in vendor_frame (00 19 58) and in the company answer
// of on_vendor_command; the three places have to agree.
constexpr uint32_t kBtSig = 0x001958;
// Bounds the joined attribute data of a fragmented now-playing answer. A single-packet answer is
// parsed straight from the received data and does not count against it.
constexpr uint16_t kReassemblyMax = 512;

// AV/C command types and responses.
enum : uint8_t {
    kCtControl = 0x0,
    kCtStatus = 0x1,
    kCtNotify = 0x3,
    kRspNotImplemented = 0x8,
    kRspAccepted = 0x9,
    kRspRejected = 0xA,
    kRspStable = 0xC,
    kRspChanged = 0xD,
    kRspInterim = 0xF,
};
// The type takes the upper five bits and the id the lower three: (9 << 3) | 0 = 0x48.
constexpr uint8_t kPanel = 0x48;  // subunit type 9, id 0
enum : uint8_t { kOpVendor = 0x00, kOpUnitInfo = 0x30, kOpSubunitInfo = 0x31, kOpPassThrough = 0x7C };

// Vendor-dependent PDU ids.
enum : uint8_t {
    kPduGetCapabilities = 0x10,
    kPduSetPlayerSetting = 0x14,
    kPduGetElementAttributes = 0x20,
    kPduGetPlayStatus = 0x30,
    kPduRegisterNotification = 0x31,
    kPduRequestContinuing = 0x40,
    kPduAbortContinuing = 0x41,
    kPduSetAbsoluteVolume = 0x50,
};
// AVRCP error codes.
enum : uint8_t { kErrInvalidCommand = 0x00, kErrInvalidParameter = 0x01, kErrParameterContent = 0x02 };

// What a waiting command was, so that its answer reaches the right callback. None has to stay the
// first value: links are cleared with memset, and a zeroed Txn must read as a free label.
enum class Kind : uint8_t {
    None,
    Press,
    Release,
    Capabilities,
    Notify,
    PlayStatus,
    Shuffle,
    Repeat,
    Elements,
    Continue,  // RequestContinuingResponse / Abort: part of Elements
};

// One entry per transaction label. Most kinds give the label back at their answer, but Notify
// keeps it from registration until the change arrives, so every enabled event occupies one of the
// sixteen labels meanwhile.
struct Txn {
    Kind kind;
    uint8_t event;
    bool renewal;  // a registration the kit renewed after a change
};

// State of one AVCTP channel. All of it is zeroed when the channel opens and again when it closes,
// so volume, held button, registrations and waiting commands do not carry over to the next
// connection.
struct Link {
    uint16_t cid;  // 0: no AVRCP link
    uint8_t max_fragments;
    uint8_t next_label;
    bool button_held;
    uint8_t held_op;
    uint8_t volume;
    // Set by the peer's RegisterNotification and cleared by the one CHANGED answer it entitles us
    // to. volume_label is meaningful while this is true.
    bool volume_registered;  // the peer's registration waits for a change
    uint8_t volume_label;
    // The label is a four-bit field of the AVCTP header, hence sixteen entries; indexes are masked
    // with 0x0F or come from a nibble.
    Txn txn[16];
    // GetElementAttributes answer being reassembled.
    bool reassembling;
    uint8_t fragments;
    // Stays at or below kReassemblyMax, which keeps the subtraction in the length check of
    // on_elements from going negative.
    uint16_t asm_len;
    uint8_t asm_buf[kReassemblyMax];
};

struct Env {
    bool added;
    uint8_t nb_links;
    avrcp_cb_t cb;
    Link link[kMaxLinks];
};

// Shared by the L2CAP callbacks and the public calls without a lock, which relies on all of them
// running in the radio task.
Env s_env;

// Gives null both for an index out of range and for a slot without a channel, so a non-null result
// means the cid is valid. The public calls turn null into GAP_ERR_NOT_FOUND.
Link* link_of(uint8_t conidx)
{
    return conidx < kMaxLinks && s_env.link[conidx].cid != 0 ? &s_env.link[conidx] : nullptr;
}

uint8_t links_in_use()
{
    uint8_t n = 0;
    for (const Link& l : s_env.link) {
        n = static_cast<uint8_t>(n + (l.cid != 0));
    }
    return n;
}

// Puts the three-byte AVCTP header before an AV/C frame. Frames over 64 bytes are dropped here
// without a log line, so callers keep to that size: echoed answers are cut to 64, commands have at
// most 26 bytes and vendor answers at most 42.
void send_frame(uint8_t conidx, uint8_t label, bool response, const uint8_t* p_frame, uint16_t len)
{
    Link* p_link = link_of(conidx);
    uint8_t pdu[3 + 64];
    if (p_link == nullptr || len > sizeof(pdu) - 3) {
        return;
    }
    // Label in the upper nibble, packet type 0 (single), then the response bit: label 5 gives 0x50
    // for a command and 0x52 for a response.
    pdu[0] = static_cast<uint8_t>((label << 4) | (response ? 0x02 : 0x00));
    bt_prf::put_be16(pdu + 1, kPid);
    memcpy(pdu + 3, p_frame, len);
    const uint16_t status = l2cap_bt_send(conidx, p_link->cid, pdu, static_cast<uint16_t>(3 + len));
    if (status != GAP_ERR_NO_ERROR) {
        zv_util_stdio_printf("avrcp: frame to link %u not sent (0x%x)\n", conidx, status);
    }
}

// A vendor-dependent frame: ctype, panel, opcode, company, pdu, single packet, length, params.
uint16_t vendor_frame(uint8_t* f, uint8_t ctype, uint8_t pdu, const uint8_t* p_params, uint16_t len)
{
    // Nothing here checks the size of f: the caller provides 10 bytes plus len. A notification
    // registration has 5 parameter bytes, so it makes a 15-byte frame, 18 with the AVCTP header.
    f[0] = ctype;
    f[1] = kPanel;
    f[2] = kOpVendor;
    f[3] = 0x00;
    f[4] = 0x19;
    f[5] = 0x58;
    f[6] = pdu;
    f[7] = 0x00;
    bt_prf::put_be16(f + 8, len);
    // Commands without parameters pass a null pointer, which memcpy must not be given even for
    // zero bytes.
    if (len != 0) {
        memcpy(f + 10, p_params, len);
    }
    return static_cast<uint16_t>(10 + len);
}

void send_vendor_rsp(uint8_t conidx, uint8_t label, uint8_t rsp, uint8_t pdu, const uint8_t* p, uint16_t len)
{
    // Room for 32 parameter bytes; the longest answer built in this file is the play status with
    // 9. vendor_frame is evaluated as an argument, so f is filled before send_frame reads it.
    uint8_t f[10 + 32];
    send_frame(conidx, label, true, f, vendor_frame(f, rsp, pdu, p, len));
}

void send_vendor_reject(uint8_t conidx, uint8_t label, uint8_t pdu, uint8_t error)
{
    send_vendor_rsp(conidx, label, kRspRejected, pdu, &error, 1);
}

// Our command on a free label; GAP_ERR_BUSY when all sixteen wait.
uint16_t send_command(uint8_t conidx, Kind kind, uint8_t event, const uint8_t* p_frame, uint16_t len,
                      bool renewal = false)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    // The search starts after the label used last and wraps, so a label just freed is not taken
    // again while others are free. With next_label 15 and label 15 waiting, the second step tries
    // (15 + 1) & 0x0F = 0.
    for (uint8_t i = 0; i < 16; i++) {
        const uint8_t label = static_cast<uint8_t>((p_link->next_label + i) & 0x0F);
        if (p_link->txn[label].kind != Kind::None) {
            continue;
        }
        // The entry is filled before the frame leaves, because on_response drops an answer whose
        // label is marked free.
        p_link->txn[label] = {kind, event, renewal};
        p_link->next_label = static_cast<uint8_t>((label + 1) & 0x0F);
        send_frame(conidx, label, false, p_frame, len);
        return GAP_ERR_NO_ERROR;
    }
    return GAP_ERR_BUSY;
}

uint16_t send_vendor_cmd(uint8_t conidx, Kind kind, uint8_t ctype, uint8_t pdu, const uint8_t* p, uint16_t len,
                         uint8_t event = 0, bool renewal = false)
{
    // Room for 16 parameter bytes; the longest command, GetElementAttributes, uses 9. A larger
    // command needs this buffer raised first.
    uint8_t f[10 + 16];
    return send_command(conidx, kind, event, f, vendor_frame(f, ctype, pdu, p, len), renewal);
}

uint16_t pass_through(uint8_t conidx, Kind kind, uint8_t op, bool released)
{
    // Bit 7 of the operation byte marks the release: play is 0x44 when pressed and 0x44 | 0x80 =
    // 0xC4 when released. The last byte is the length of the operation data, which is empty.
    const uint8_t f[5] = {kCtControl, kPanel, kOpPassThrough, static_cast<uint8_t>(op | (released ? 0x80 : 0)), 0};
    return send_command(conidx, kind, 0, f, sizeof(f));
}

uint16_t register_notification(uint8_t conidx, uint8_t event, bool renewal)
{
    // The event id is followed by a four-byte playback interval, left at zero.
    const uint8_t p[5] = {event, 0, 0, 0, 0};
    return send_vendor_cmd(conidx, Kind::Notify, kCtNotify, kPduRegisterNotification, p, sizeof(p), event, renewal);
}

void done(uint8_t conidx, uint8_t op, uint16_t status)
{
    if (s_env.cb.cb_done != nullptr) {
        s_env.cb.cb_done(conidx, op, status);
    }
}

// Decimal text to a number (items the peer sends as text).
uint32_t decimal(const uint8_t* p, uint16_t n)
{
    uint32_t v = 0;
    // Stops at the first character that is not a digit, so "12/20" gives 12, and empty or
    // non-numeric text gives 0.
    for (uint16_t i = 0; i < n && p[i] >= '0' && p[i] <= '9'; i++) {
        v = v * 10u + static_cast<uint32_t>(p[i] - '0');
    }
    return v;
}

// Walks the attribute list: a count, then for each entry a 32-bit id, a character set, a 16-bit
// length and the value. Entries read before a cut are still reported; the cut itself is only
// logged.
void report_elements(uint8_t conidx, const uint8_t* p, uint16_t len)
{
    // Indexed by the peer's attribute id, 1 to 7: id 1 is the title, id 4 the track number, id 7
    // the duration. Slot 0 is a filler, as no attribute has id 0.
    static const uint8_t kItem[8] = {0, AVRCP_NP_TITLE, AVRCP_NP_ARTIST, AVRCP_NP_ALBUM, AVRCP_NP_TRACK_NUMBER,
                                     AVRCP_NP_TOTAL_TRACKS, AVRCP_NP_GENRE, AVRCP_NP_DURATION};
    Reader r(p, len);
    const uint8_t count = r.u8();
    for (uint8_t i = 0; i < count && r.ok(); i++) {
        const uint32_t id = r.u32();
        r.u16();  // character set
        const uint16_t vlen = r.u16();
        const uint8_t* v = r.bytes(vlen);
        // The length comes from the peer, so v may be used only after the reader confirms that
        // vlen bytes were there.
        if (!r.ok()) {
            break;
        }
        // Keeps the id inside kItem. The reader already stands behind the value, so an unknown
        // attribute is skipped and the next one is still parsed.
        if (id == 0 || id > 7 || s_env.cb.cb_now_playing_item == nullptr) {
            continue;
        }
        const uint8_t item = kItem[id];
        // These three arrive as decimal text but are passed on as a uint32_t in host byte order: a
        // duration of "215000" becomes the number 215000 with size 4. The pointer refers to a
        // local, so it is gone after the callback.
        if (item == AVRCP_NP_TRACK_NUMBER || item == AVRCP_NP_TOTAL_TRACKS || item == AVRCP_NP_DURATION) {
            const uint32_t n = decimal(v, vlen);
            s_env.cb.cb_now_playing_item(conidx, item, sizeof(n), reinterpret_cast<const uint8_t*>(&n));
        } else {
            s_env.cb.cb_now_playing_item(conidx, item, vlen, v);
        }
    }
    if (!r.ok()) {
        zv_util_stdio_printf("avrcp: element attributes from link %u cut short\n", conidx);
    }
}

// An interim or changed notification's event and value.
void on_notification(uint8_t conidx, Link* p_link, const Txn& t, uint8_t rsp, Reader& r)
{
    const uint8_t event = r.u8();
    // Some events carry no value and leave the frame empty here; they get 0. The value is used
    // below for volume and battery alone, so the other events report just their id.
    const uint8_t value = r.left() != 0 ? r.u8() : 0;
    // The event must be the one registered on this label. On a mismatch the label stays taken and
    // the registration keeps waiting.
    if (!r.ok() || event != t.event) {
        zv_util_stdio_printf("avrcp: notification from link %u does not match its registration\n", conidx);
        return;
    }
    if (rsp == kRspInterim) {
        // A renewed registration also gets an interim answer, but the application was told of the
        // enabled state at the first one.
        if (!t.renewal && s_env.cb.cb_notification_state != nullptr) {
            s_env.cb.cb_notification_state(conidx, event, true);
        }
        return;  // the label waits for the change
    }
    // CHANGED: the registration is spent; report, then renew it.
    for (Txn& slot : p_link->txn) {
        if (&slot == &t) {
            slot.kind = Kind::None;
        }
    }
    if (s_env.cb.cb_event != nullptr) {
        s_env.cb.cb_event(conidx, event);
    }
    if (event == AVRCP_EVENT_VOLUME_CHANGED && s_env.cb.cb_volume_changed != nullptr) {
        // The volume has seven bits; the top one is masked off, so 0xC0 is reported as 64.
        s_env.cb.cb_volume_changed(conidx, value & 0x7F);
    } else if (event == AVRCP_EVENT_BATT_STATUS_CHANGED && s_env.cb.cb_battery_status != nullptr) {
        s_env.cb.cb_battery_status(conidx, value);
    }
    // The callbacks above run application code, so the link is looked up again before a new
    // registration goes out. That registration takes a fresh label.
    if (link_of(conidx) != nullptr) {
        register_notification(conidx, event, true);
    }
}

// Handles one packet of a now-playing answer. Each continuation is asked for with a new command on
// its own label, so the fragments are tied together by the link's reassembling flag and not by the
// label.
void on_elements(uint8_t conidx, Link* p_link, uint8_t pkt_type, const uint8_t* p, uint16_t len)
{
    if (pkt_type == 0) {  // single
        p_link->reassembling = false;
        report_elements(conidx, p, len);
        return;
    }
    // A start packet discards whatever an earlier unfinished answer had collected.
    if (pkt_type == 1) {  // start
        p_link->reassembling = true;
        p_link->fragments = 0;
        p_link->asm_len = 0;
    } else if (!p_link->reassembling) {
        zv_util_stdio_printf("avrcp: continuation without a start from link %u, dropped\n", conidx);
        return;
    }
    p_link->fragments++;
    // Checked before the copy, against the space left: with 400 bytes collected, 112 remain and a
    // fragment of 200 ends the reassembly. The current packet is already counted, so with
    // max_fragments 1 the start packet is kept and the second packet causes the abort.
    if (len > kReassemblyMax - p_link->asm_len || p_link->fragments > p_link->max_fragments) {
        p_link->reassembling = false;
        const uint8_t pdu = kPduGetElementAttributes;
        zv_util_stdio_printf("avrcp: now-playing answer from link %u too long, abandoned\n", conidx);
        // The answer to the abort comes back with the abort's own PDU id, so on_vendor_response
        // frees its label and does not enter on_elements again.
        send_vendor_cmd(conidx, Kind::Continue, kCtControl, kPduAbortContinuing, &pdu, 1);
        return;
    }
    memcpy(p_link->asm_buf + p_link->asm_len, p, len);
    p_link->asm_len = static_cast<uint16_t>(p_link->asm_len + len);
    // The end packet completes the data; a start or middle packet falls through and requests the
    // next fragment.
    if (pkt_type == 3) {  // end
        p_link->reassembling = false;
        report_elements(conidx, p_link->asm_buf, p_link->asm_len);
        return;
    }
    const uint8_t pdu = kPduGetElementAttributes;
    send_vendor_cmd(conidx, Kind::Continue, kCtControl, kPduRequestContinuing, &pdu, 1);
}

void on_vendor_response(uint8_t conidx, Link* p_link, uint8_t label, uint8_t rsp, Reader& r)
{
    // A copy, because the table entry is freed below before the callbacks run and one of them may
    // start a new command on the same label.
    Txn t = p_link->txn[label];
    const uint32_t company = (static_cast<uint32_t>(r.u8()) << 16) | r.u16();
    const uint8_t pdu = r.u8();
    const uint8_t pkt_type = r.u8() & 0x03;
    const uint16_t plen = r.u16();
    const uint8_t* p = r.bytes(plen);
    // The declared parameter length has to match the frame exactly, with neither missing nor extra
    // bytes. A frame dropped here leaves its command waiting.
    if (!r.ok() || r.left() != 0 || company != kBtSig) {
        zv_util_stdio_printf("avrcp: malformed response from link %u, dropped\n", conidx);
        return;
    }
    Reader pr(p, plen);
    const bool ok = rsp == kRspStable || rsp == kRspAccepted || rsp == kRspInterim || rsp == kRspChanged;
    const uint16_t status = ok ? 0 : (rsp == kRspRejected && plen == 1 ? static_cast<uint16_t>(p[0]) : static_cast<uint16_t>(GAP_ERR_NOT_SUPPORTED));
    // Everything but a registration is finished by one answer. A registration gets an interim
    // answer first and needs its label for the change that follows.
    if (t.kind != Kind::Notify) {
        p_link->txn[label].kind = Kind::None;
    }
    switch (t.kind) {
    case Kind::Capabilities:
        if (ok && pdu == kPduGetCapabilities) {
            const uint8_t cap = pr.u8();
            const uint8_t count = pr.u8();
            // One byte per event: the parameters 03 02 01 0D announce events 0x01 and 0x0D. The
            // count is the peer's, so ids is read only once the reader has confirmed that many
            // bytes.
            const uint8_t* ids = pr.bytes(count);
            if (!pr.ok() || cap != 0x03) {
                zv_util_stdio_printf("avrcp: malformed event list from link %u\n", conidx);
                done(conidx, AVRCP_OPERATION_GET_EVENT_IDS, GAP_ERR_PROTOCOL_PROBLEM);
                return;
            }
            for (uint8_t i = 0; i < count && s_env.cb.cb_supported_event != nullptr; i++) {
                s_env.cb.cb_supported_event(conidx, ids[i]);
            }
        }
        done(conidx, AVRCP_OPERATION_GET_EVENT_IDS, status);
        return;
    case Kind::Notify:
        if (!ok) {
            p_link->txn[label].kind = Kind::None;
            // A refused first registration is reported as disabled; a refused renewal just frees
            // the label.
            if (!t.renewal && s_env.cb.cb_notification_state != nullptr) {
                s_env.cb.cb_notification_state(conidx, t.event, false);
            }
            return;
        }
        // Passes the table entry and not the copy t, since on_notification identifies the slot by
        // its address.
        on_notification(conidx, p_link, p_link->txn[label], rsp, pr);
        return;
    case Kind::PlayStatus:
        if (ok) {
            const uint32_t length = pr.u32();
            const uint32_t position = pr.u32();
            const uint8_t play = pr.u8();
            // Two 32-bit values and the status byte make exactly 9 bytes; any other length ends
            // the operation with a protocol error and without cb_play_status.
            if (!pr.ok() || pr.left() != 0) {
                zv_util_stdio_printf("avrcp: malformed play status from link %u\n", conidx);
                done(conidx, AVRCP_OPERATION_GET_PLAY_STATUS, GAP_ERR_PROTOCOL_PROBLEM);
                return;
            }
            if (s_env.cb.cb_play_status != nullptr) {
                s_env.cb.cb_play_status(conidx, length, position, play);
            }
        }
        done(conidx, AVRCP_OPERATION_GET_PLAY_STATUS, status);
        return;
    case Kind::Shuffle:
        done(conidx, AVRCP_OPERATION_SET_SHUFFLE_MODE, status);
        return;
    case Kind::Repeat:
        done(conidx, AVRCP_OPERATION_SET_REPEAT_MODE, status);
        return;
    case Kind::Elements:
    case Kind::Continue:
        // A requested fragment carries the PDU id of GetElementAttributes, the same as the first
        // packet, so both kinds share this path. Neither ends in cb_done.
        if (ok && pdu == kPduGetElementAttributes) {
            on_elements(conidx, p_link, pkt_type, p, plen);
        } else if (!ok) {
            p_link->reassembling = false;
        }
        return;
    default:
        return;
    }
}

void on_response(uint8_t conidx, Link* p_link, uint8_t label, bool ipid, Reader& r)
{
    const Txn t = p_link->txn[label];
    if (t.kind == Kind::None) {
        zv_util_stdio_printf("avrcp: response on free label %u from link %u, dropped\n", label, conidx);
        return;
    }
    const uint8_t rsp = r.u8() & 0x0F;
    r.u8();  // subunit
    const uint8_t opcode = r.u8();
    if (ipid || !r.ok()) {
        // The peer does not take our profile id, or sent a bare header.
        p_link->txn[label].kind = Kind::None;
        zv_util_stdio_printf("avrcp: command refused by link %u\n", conidx);
        return;
    }
    if (opcode == kOpPassThrough) {
        // The kind is compared so that a stray pass-through answer cannot free the label of a
        // waiting vendor command.
        if (t.kind == Kind::Press || t.kind == Kind::Release) {
            p_link->txn[label].kind = Kind::None;
            if (rsp != kRspAccepted) {
                zv_util_stdio_printf("avrcp: pass-through refused by link %u (0x%x)\n", conidx, rsp);
            }
        }
        return;
    }
    if (opcode != kOpVendor) {
        zv_util_stdio_printf("avrcp: response opcode 0x%02x from link %u, dropped\n", opcode, conidx);
        return;
    }
    on_vendor_response(conidx, p_link, label, rsp, r);
}

void on_vendor_command(uint8_t conidx, Link* p_link, uint8_t label, uint8_t ctype, const uint8_t* p_frame,
                       uint16_t flen, Reader& r)
{
    const uint32_t company = (static_cast<uint32_t>(r.u8()) << 16) | r.u16();
    const uint8_t pdu = r.u8();
    const uint8_t pkt_type = r.u8() & 0x03;
    const uint16_t plen = r.u16();
    if (!r.ok() || company != kBtSig) {
        // Same size as the frame limit of send_frame, so the echo is cut to what can be sent. The
        // command goes back unchanged except for its first byte, now the response code.
        uint8_t f[64];
        const uint16_t n = flen < sizeof(f) ? flen : static_cast<uint16_t>(sizeof(f));
        memcpy(f, p_frame, n);
        f[0] = kRspNotImplemented;
        send_frame(conidx, label, true, f, n);
        return;
    }
    const uint8_t* p = r.bytes(plen);
    // Past this point plen is exactly the number of bytes at p, so the cases below need only
    // compare plen before indexing. Fragmented commands are refused here too.
    if (!r.ok() || r.left() != 0 || pkt_type != 0) {
        send_vendor_reject(conidx, label, pdu, kErrParameterContent);
        return;
    }
    switch (pdu) {
    case kPduGetCapabilities: {
        if (ctype != kCtStatus || plen != 1) {
            send_vendor_reject(conidx, label, pdu, kErrParameterContent);
            return;
        }
        // 0x02 asks for the company ids (one entry of three bytes), 0x03 for the events.
        if (p[0] == 0x02) {
            const uint8_t rsp[5] = {0x02, 1, 0x00, 0x19, 0x58};
            send_vendor_rsp(conidx, label, kRspStable, pdu, rsp, sizeof(rsp));
        } else if (p[0] == 0x03) {
            // The one event offered is also the one the registration case accepts; a further event
            // has to be added in both places.
            const uint8_t rsp[3] = {0x03, 1, AVRCP_EVENT_VOLUME_CHANGED};
            send_vendor_rsp(conidx, label, kRspStable, pdu, rsp, sizeof(rsp));
        } else {
            send_vendor_reject(conidx, label, pdu, kErrInvalidParameter);
        }
        return;
    }
    case kPduRegisterNotification: {
        if (ctype != kCtNotify || plen != 5) {
            send_vendor_reject(conidx, label, pdu, kErrParameterContent);
            return;
        }
        if (p[0] != AVRCP_EVENT_VOLUME_CHANGED) {
            send_vendor_reject(conidx, label, pdu, kErrInvalidParameter);
            return;
        }
        // The later CHANGED answer must go out on the label of this command, so it is kept. A
        // second registration replaces the first one's label. The interim answer gives the current
        // volume, 0 on a new link until either side sets it.
        p_link->volume_registered = true;
        p_link->volume_label = label;
        const uint8_t rsp[2] = {AVRCP_EVENT_VOLUME_CHANGED, p_link->volume};
        send_vendor_rsp(conidx, label, kRspInterim, pdu, rsp, sizeof(rsp));
        return;
    }
    case kPduSetAbsoluteVolume: {
        if (ctype != kCtControl || plen != 1) {
            send_vendor_reject(conidx, label, pdu, kErrParameterContent);
            return;
        }
        p_link->volume = p[0] & 0x7F;
        // The answer goes out before the callback, so a volume change the application sends from
        // inside it follows the acceptance on the wire. A waiting registration is left untouched
        // by this command.
        send_vendor_rsp(conidx, label, kRspAccepted, pdu, &p_link->volume, 1);
        if (s_env.cb.cb_volume_set != nullptr) {
            s_env.cb.cb_volume_set(conidx, p_link->volume);
        }
        return;
    }
    case kPduGetPlayStatus: {
        uint32_t length = 0, position = 0;
        uint8_t status = 0;
        if (ctype != kCtStatus || plen != 0) {
            send_vendor_reject(conidx, label, pdu, kErrParameterContent);
            return;
        }
        // The frame is checked before the application is asked. Without a callback, or when it
        // returns false, the peer gets a rejection instead of the zeros set above.
        if (s_env.cb.cb_play_status_req == nullptr || !s_env.cb.cb_play_status_req(conidx, &length, &position, &status)) {
            send_vendor_reject(conidx, label, pdu, kErrInvalidCommand);
            return;
        }
        uint8_t rsp[9];
        bt_prf::put_be32(rsp, length);
        bt_prf::put_be32(rsp + 4, position);
        rsp[8] = status;
        send_vendor_rsp(conidx, label, kRspStable, pdu, rsp, sizeof(rsp));
        return;
    }
    case kPduRequestContinuing:
    case kPduAbortContinuing:
        // We never fragment: nothing continues.
        send_vendor_reject(conidx, label, pdu, kErrInvalidParameter);
        return;
    default:
        send_vendor_reject(conidx, label, pdu, kErrInvalidCommand);
        return;
    }
}

// Answers by the AV/C opcode. A case that finds its frame unacceptable breaks out of the switch
// and ends in the NOT IMPLEMENTED echo at the bottom; the handled cases return.
void on_command(uint8_t conidx, Link* p_link, uint8_t label, const uint8_t* p_frame, uint16_t flen)
{
    Reader r(p_frame, flen);
    const uint8_t ctype = r.u8() & 0x0F;
    const uint8_t subunit = r.u8();
    const uint8_t opcode = r.u8();
    if (!r.ok()) {
        zv_util_stdio_printf("avrcp: frame of %u bytes from link %u, dropped\n", flen, conidx);
        return;
    }
    // Working copy for the answer, which repeats the command with the response code in byte 0. n
    // is the length to echo, at most 64.
    uint8_t f[64];
    const uint16_t n = flen < sizeof(f) ? flen : static_cast<uint16_t>(sizeof(f));
    memcpy(f, p_frame, n);
    switch (opcode) {
    case kOpUnitInfo:
    case kOpSubunitInfo:
        // Three header bytes and five operand bytes; the answer overwrites f[3] to f[7]. The
        // subunit is not compared here, since unit info is addressed to the unit and not to the
        // panel.
        if (ctype != kCtStatus || flen != 8) {
            break;
        }
        f[0] = kRspStable;
        if (opcode == kOpUnitInfo) {
            const uint8_t info[5] = {0x07, kPanel, 0xFF, 0xFF, 0xFF};
            memcpy(f + 3, info, sizeof(info));
        } else {
            const uint8_t info[5] = {0x07, kPanel, 0xFF, 0xFF, 0xFF};
            memcpy(f + 3, info, sizeof(info));
        }
        send_frame(conidx, label, true, f, 8);
        return;
    case kOpPassThrough: {
        const uint8_t op = r.u8();
        const uint8_t dlen = r.u8();
        r.bytes(dlen);
        // The operation data must fill the rest of the frame exactly. Otherwise no button is
        // reported.
        if (ctype != kCtControl || subunit != kPanel || !r.ok() || r.left() != 0) {
            break;
        }
        f[0] = kRspAccepted;
        // The acceptance precedes the callbacks, so commands they send come after it.
        send_frame(conidx, label, true, f, n);
        const bool released = (op & 0x80) != 0;
        // Bit 7 tells release from press and is removed for the application: 0xC4 is reported as a
        // release of 0x44. Presses and releases are passed on as they come, without pairing them.
        if (released && s_env.cb.cb_button_released != nullptr) {
            s_env.cb.cb_button_released(conidx, op & 0x7F);
        } else if (!released && s_env.cb.cb_button_pressed != nullptr) {
            s_env.cb.cb_button_pressed(conidx, op & 0x7F);
        }
        return;
    }
    case kOpVendor:
        if (subunit != kPanel) {
            break;
        }
        // r already stands behind the opcode, at the company id. The whole frame goes along as
        // well, for the echo to a foreign company.
        on_vendor_command(conidx, p_link, label, ctype, p_frame, flen, r);
        return;
    default:
        break;
    }
    f[0] = kRspNotImplemented;
    send_frame(conidx, label, true, f, n);
}

void on_avctp(uint8_t conidx, Link* p_link, const uint8_t* p_data, uint16_t len)
{
    if (len < 3) {
        zv_util_stdio_printf("avrcp: AVCTP packet of %u bytes from link %u, dropped\n", len, conidx);
        return;
    }
    // For example 0x52 is label 5, single packet, response; 0x50 is a command on the same label.
    const uint8_t label = p_data[0] >> 4;
    const uint8_t pkt_type = (p_data[0] >> 2) & 0x03;
    const bool response = (p_data[0] & 0x02) != 0;
    const bool ipid = (p_data[0] & 0x01) != 0;
    if (pkt_type != 0) {
        zv_util_stdio_printf("avrcp: fragmented AVCTP packet from link %u, dropped\n", conidx);
        return;
    }
    const uint16_t pid = bt_prf::be16(p_data + 1);
    if (!response && pid != kPid) {
        // Invalid profile id: the header alone goes back.
        uint8_t rsp[3] = {static_cast<uint8_t>((label << 4) | 0x03), p_data[1], p_data[2]};
        // Sent directly because send_frame would write our own profile id, while this answer has
        // to return the peer's. 0x03 sets the response and invalid-PID bits: label 5 gives 0x53.
        l2cap_bt_send(conidx, p_link->cid, rsp, sizeof(rsp));
        return;
    }
    Reader r(p_data + 3, static_cast<uint16_t>(len - 3));
    if (response) {
        // A response with a foreign profile id is treated like an invalid-PID answer: the waiting
        // command's label is freed.
        on_response(conidx, p_link, label, ipid || pid != kPid, r);
    } else {
        on_command(conidx, p_link, label, p_data + 3, static_cast<uint16_t>(len - 3));
    }
}

bool l2c_accept(uint8_t conidx, uint16_t, void*)
{
    // One channel per link and nb_links in total. nb_links is 0 until avrcp_add_profile has
    // finished, so no channel is accepted before that.
    return conidx < kMaxLinks && s_env.link[conidx].cid == 0 && links_in_use() < s_env.nb_links;
}

void l2c_opened(uint8_t conidx, uint16_t cid, uint16_t, uint16_t, bool, void*)
{
    if (conidx >= kMaxLinks || s_env.link[conidx].cid != 0) {
        if (conidx < kMaxLinks) {
            // A second channel on a link that has one is closed again and the first stays. When
            // its close is reported, l2c_closed ignores it because the cid differs.
            l2cap_bt_disconnect(conidx, cid);
        }
        return;
    }
    Link& l = s_env.link[conidx];
    memset(&l, 0, sizeof(l));
    l.cid = cid;
    // Not zero like the rest, as a limit of 0 would abandon even a start packet. The link is fully
    // set up before cb_established, so the application may send commands from that callback.
    l.max_fragments = 1;
    if (s_env.cb.cb_established != nullptr) {
        s_env.cb.cb_established(conidx);
    }
}

void l2c_received(uint8_t conidx, uint16_t cid, const uint8_t* p_data, uint16_t len, void*)
{
    Link* p_link = link_of(conidx);
    if (p_link != nullptr && p_link->cid == cid) {
        on_avctp(conidx, p_link, p_data, len);
    }
}

void l2c_closed(uint8_t conidx, uint16_t cid, uint16_t, void*)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr || p_link->cid != cid) {
        return;
    }
    // Cleared before the callback, so calls made from cb_terminated get GAP_ERR_NOT_FOUND.
    // Commands still waiting end here without a cb_done.
    memset(p_link, 0, sizeof(*p_link));
    if (s_env.cb.cb_terminated != nullptr) {
        s_env.cb.cb_terminated(conidx);
    }
}

const l2cap_bt_chan_cb_t kL2capCbs = {l2c_accept, l2c_opened, nullptr, l2c_received, l2c_closed};

// Builds one SDP service record; every seq_open needs its seq_close for the nesting to hold. The
// writer is asked for overflow once, after the last element and before the record is registered.
uint16_t add_record(uint16_t svc_class, uint16_t svc_class2, uint8_t category, const char* p_name,
                    const char* p_provider)
{
    using namespace bt_prf;
    uint8_t rec[180];
    SdpWriter w(rec, sizeof(rec));
    w.seq_open();
    w.attr(kAttrServiceClassIdList);
    w.seq_open();
    w.uuid16(svc_class);
    // The controller record lists two service classes; the target passes 0 and gets one.
    if (svc_class2 != 0) {
        w.uuid16(svc_class2);
    }
    w.seq_close();
    w.attr(kAttrProtocolDescriptorList);
    w.seq_open();
    w.seq_open();
    w.uuid16(kUuidL2cap);
    w.u16(L2CAP_PSM_AVCTP);
    w.seq_close();
    w.seq_open();
    w.uuid16(0x0017);  // AVCTP
    w.u16(0x0103);
    w.seq_close();
    w.seq_close();
    sdp_public_browse_group(w);
    sdp_language_base(w);
    sdp_profile_descriptor(w, 0x110E, 0x0104);
    if (p_name != nullptr) {
        w.attr(kAttrServiceName);
        w.text(p_name);
    }
    if (p_provider != nullptr) {
        w.attr(kAttrProviderName);
        w.text(p_provider);
    }
    w.attr(kAttrSupportedFeatures);
    // The category is a bit index: 0 gives 0x0001, 1 gives 0x0002, and the highest allowed, 3,
    // gives 0x0008.
    w.u16(static_cast<uint16_t>(1u << category));
    w.seq_close();
    if (w.overflow()) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    uint32_t handle = 0;
    return sdp_bt_add_record(rec, w.len(), &handle);
}

// Zero is the idle state of everything here: no link, every label free, no callback and nothing
// added, so the profile can be added again after it.
void avrcp_reset(void) { memset(&s_env, 0, sizeof(s_env)); }

const prf_task_cbs kItf = {PRF_ID_AVRCP, avrcp_reset};

}  // namespace

extern "C" {

uint16_t avrcp_add_profile(const avrcp_cfg_t* p_cfg, uint8_t nb_links, const avrcp_cb_t* p_cb)
{
    using bt_prf::name_fits;
    if (s_env.added) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // The null test comes first because the later terms read through p_cfg.
    if (p_cfg == nullptr || nb_links == 0 || nb_links > kMaxLinks - 1 || p_cfg->ct_category > 3 ||
        p_cfg->tg_category > 3 || !name_fits(p_cfg->p_ct_service_name, AVRCP_NAME_LEN_MAX) ||
        !name_fits(p_cfg->p_ct_provider_name, AVRCP_NAME_LEN_MAX) ||
        !name_fits(p_cfg->p_tg_service_name, AVRCP_NAME_LEN_MAX) ||
        !name_fits(p_cfg->p_tg_provider_name, AVRCP_NAME_LEN_MAX)) {
        return GAP_ERR_INVALID_PARAM;
    }
    avrcp_reset();
    uint16_t status = l2cap_bt_register(L2CAP_PSM_AVCTP, kLocalMtu, &kL2capCbs, nullptr);
    if (status == GAP_ERR_NO_ERROR) {
        // Controller: A/V remote control with its controller class.
        status = add_record(0x110E, 0x110F, p_cfg->ct_category, p_cfg->p_ct_service_name, p_cfg->p_ct_provider_name);
    }
    if (status == GAP_ERR_NO_ERROR) {
        status = add_record(0x110C, 0, p_cfg->tg_category, p_cfg->p_tg_service_name, p_cfg->p_tg_provider_name);
    }
    if (status != GAP_ERR_NO_ERROR) {
        return status;
    }
    s_env.added = true;
    s_env.nb_links = nb_links;
    if (p_cb != nullptr) {
        // The callback table is copied, so the caller's need not outlive the call. Without one
        // every slot stays null, which each call site tests for.
        s_env.cb = *p_cb;
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t avrcp_set_max_num_fragments(uint8_t conidx, uint8_t nb_fragments)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    if (nb_fragments == 0) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Belongs to the open link and returns to 1 with each new connection, so it has to be set
    // after cb_established.
    p_link->max_fragments = nb_fragments;
    return GAP_ERR_NO_ERROR;
}

uint16_t avrcp_get_supported_events(uint8_t conidx)
{
    const uint8_t cap = 0x03;
    return send_vendor_cmd(conidx, Kind::Capabilities, kCtStatus, kPduGetCapabilities, &cap, 1);
}

uint16_t avrcp_enable_notifications(uint8_t conidx, uint8_t event_id)
{
    // The valid ids are 0x01 to 0x0D, a wider range than the events avrcp.h names; whether the
    // peer supports one shows in cb_notification_state.
    if (event_id == 0 || event_id > 0x0D) {
        return GAP_ERR_INVALID_PARAM;
    }
    return register_notification(conidx, event_id, false);
}

uint16_t avrcp_get_play_status(uint8_t conidx)
{
    return send_vendor_cmd(conidx, Kind::PlayStatus, kCtStatus, kPduGetPlayStatus, nullptr, 0);
}

uint16_t avrcp_set_shuffle_mode(uint8_t conidx, uint8_t mode)
{
    // One setting, attribute 0x03 (shuffle), and its value. mode is not checked here; the peer
    // judges it and its answer arrives through cb_done.
    const uint8_t p[3] = {1, 0x03, mode};
    return send_vendor_cmd(conidx, Kind::Shuffle, kCtControl, kPduSetPlayerSetting, p, sizeof(p));
}

uint16_t avrcp_set_repeat_mode(uint8_t conidx, uint8_t mode)
{
    const uint8_t p[3] = {1, 0x02, mode};
    return send_vendor_cmd(conidx, Kind::Repeat, kCtControl, kPduSetPlayerSetting, p, sizeof(p));
}

uint16_t avrcp_get_now_playing_info(uint8_t conidx)
{
    // Eight bytes of identifier and an attribute count; a count of zero asks for all of them.
    const uint8_t p[9] = {0};  // the playing track, every attribute
    return send_vendor_cmd(conidx, Kind::Elements, kCtStatus, kPduGetElementAttributes, p, sizeof(p));
}

uint16_t avrcp_press_button(uint8_t conidx, uint8_t op_id)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    if (p_link->button_held) {
        return GAP_ERR_BUSY;
    }
    // Bit 7 is reserved for the release flag, so an id that contains it would go out as a release.
    if (op_id > 0x7E) {
        return GAP_ERR_INVALID_PARAM;
    }
    const uint16_t status = pass_through(conidx, Kind::Press, op_id, false);
    // Remembered only when the command got a label, so after GAP_ERR_BUSY the press can simply be
    // repeated. held_op lets the release name the same operation.
    if (status == GAP_ERR_NO_ERROR) {
        p_link->button_held = true;
        p_link->held_op = op_id;
    }
    return status;
}

uint16_t avrcp_release_button(uint8_t conidx)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    if (!p_link->button_held) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    const uint16_t status = pass_through(conidx, Kind::Release, p_link->held_op, true);
    // If no label was free the button still counts as held, and the release can be tried again.
    if (status == GAP_ERR_NO_ERROR) {
        p_link->button_held = false;
    }
    return status;
}

uint16_t avrcp_send_volume_changed(uint8_t conidx, uint8_t volume)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    if (volume > 0x7F) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Stored even when nobody has registered, because the next registration's interim answer
    // reports it.
    p_link->volume = volume;
    if (p_link->volume_registered) {
        // One registration pays for one change. Further calls only store the volume until the peer
        // registers again.
        p_link->volume_registered = false;
        const uint8_t rsp[2] = {AVRCP_EVENT_VOLUME_CHANGED, volume};
        send_vendor_rsp(conidx, p_link->volume_label, kRspChanged, kPduRegisterNotification, rsp, sizeof(rsp));
    }
    return GAP_ERR_NO_ERROR;
}

// Press and release in one go, each on its own label. It is refused while a button is held, so its
// release does not fall inside that press, and button_held itself stays untouched.
static uint16_t tap(uint8_t conidx, uint8_t op)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    if (p_link->button_held) {
        return GAP_ERR_BUSY;
    }
    const uint16_t status = pass_through(conidx, Kind::Press, op, false);
    return status == GAP_ERR_NO_ERROR ? pass_through(conidx, Kind::Release, op, true) : status;
}

uint16_t avrcp_play_forward(uint8_t conidx) { return tap(conidx, AVRCP_OP_FORWARD); }

uint16_t avrcp_play_backward(uint8_t conidx) { return tap(conidx, AVRCP_OP_BACKWARD); }

const struct prf_task_cbs* avrcp_prf_itf_get(void) { return &kItf; }

}  // extern "C"
