// BR/EDR links: the controller's connection request and completion, the
// application's confirmation, role switch, and Secure Simple Pairing with
// link keys and encryption as token requests of the security table.
#include <string.h>

#include "gapc_bt.h"
#include "gapc_bt_int.h"
#include "gapc_int.h"
#include "hci.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"
#include "zv_util_stdio.h"

using namespace hs_le;
using namespace gapc;

namespace {

// HCI event codes as the Bluetooth specification numbers them. links_init installs one handler for
// each, and config_evt and sec_evt switch on the same values.
constexpr uint8_t kEvtConCmp = 0x03;
constexpr uint8_t kEvtConReq = 0x04;
constexpr uint8_t kEvtAuthCmp = 0x06;
constexpr uint8_t kEvtRoleChg = 0x12;
constexpr uint8_t kEvtPinReq = 0x16;
constexpr uint8_t kEvtLinkKeyReq = 0x17;
constexpr uint8_t kEvtLinkKeyNotif = 0x18;
constexpr uint8_t kEvtIoCapReq = 0x31;
constexpr uint8_t kEvtIoCapRsp = 0x32;
constexpr uint8_t kEvtUserConfReq = 0x33;
constexpr uint8_t kEvtUserPasskeyReq = 0x34;
constexpr uint8_t kEvtSspCmp = 0x36;
constexpr uint8_t kEvtUserPasskeyNotif = 0x3B;
constexpr uint8_t kEvtQosSetupCmp = 0x0D;
constexpr uint8_t kEvtModeChg = 0x14;
constexpr uint8_t kEvtPktTypeChg = 0x1D;
constexpr uint8_t kEvtSniffSubrating = 0x2E;

// HCI opcodes, with the command group above bit 10 and the command number below it: 0x0409 is
// group 1, command 0x09, while the role switch, 0x080B, is group 2, command 0x0B.
constexpr uint16_t kAcceptConReq = 0x0409;
constexpr uint16_t kRejectConReq = 0x040A;
constexpr uint16_t kLinkKeyReply = 0x040B;
constexpr uint16_t kLinkKeyNegReply = 0x040C;
constexpr uint16_t kPinReply = 0x040D;
constexpr uint16_t kPinNegReply = 0x040E;
constexpr uint16_t kAuthReq = 0x0411;
constexpr uint16_t kSetConEnc = 0x0413;
constexpr uint16_t kIoCapReply = 0x042B;
constexpr uint16_t kUserConfReply = 0x042C;
constexpr uint16_t kUserConfNegReply = 0x042D;
constexpr uint16_t kUserPasskeyReply = 0x042E;
constexpr uint16_t kUserPasskeyNegReply = 0x042F;
constexpr uint16_t kIoCapNegReply = 0x0434;
constexpr uint16_t kSwitchRole = 0x080B;

// HCI error codes sent as the one-byte reason of a refusal: 0x0D for a synchronous link, 0x0F for
// an ACL link and 0x18 for a pairing.
constexpr uint8_t kHciErrRejectedLimited = 0x0D;
constexpr uint8_t kHciErrRejectedBdAddr = 0x0F;
constexpr uint8_t kHciErrPairingNotAllowed = 0x18;
constexpr uint8_t kLinkAcl = 0x01;

// What each BR/EDR link's pairing waits for from the application.
enum class Wait : uint8_t { None, IoCap, Confirm, Passkey, Pin, LinkKey };

// Pairing and encryption state kept beside the shared link table, under the same conidx. The two
// pending flags follow one another: auth_cmp clears auth_pending before it sets enc_pending, and
// no new authentication starts while either is set.
struct BtLink {
    Wait wait;
    bool auth_pending;  // our Authentication Requested runs
    bool enc_pending;   // then Set Connection Encryption
    bool paired_now;    // a pairing ran on this link since it came up
};

BtLink g_bt[GAPC_CON_NB];

// The accepted request whose Connection Complete is to come.
struct Accepted {
    // There is one slot, so while it is taken con_req rejects any further ACL request. con_cmp
    // frees it when the completion for this address arrives, whatever its status.
    bool used;
    uint8_t addr[GAP_BD_ADDR_LEN];
    uint8_t actv_idx;
};
Accepted g_accepted;

// Finds a link by peer address, since the pairing events carry no connection handle. Links in any
// state but Free are searched, and the transport is checked because an LE link may hold the same
// six address bytes.
Link* link_of_addr(const uint8_t* p_addr)
{
    for (uint8_t c = 0; c < GAPC_CON_NB; c++) {
        Link* const l = link_get(c);
        if (l != nullptr && l->transport == Transport::Bt && memcmp(l->peer.addr, p_addr, GAP_BD_ADDR_LEN) == 0) {
            return l;
        }
    }
    return nullptr;
}

// Guards the entry points that take a conidx: an index with no link, or with a link of another
// transport, gives NULL, so g_bt is indexed only for a BR/EDR link that exists.
Link* bt_link(uint8_t conidx)
{
    Link* const l = link_get(conidx);
    return l != nullptr && l->transport == Transport::Bt ? l : nullptr;
}

// The longest tail: the PIN Code Request Reply's length and 16-byte PIN.
constexpr uint8_t kMaxAddrCmdTail = 17;

// Builds a command whose parameters start with the peer address, followed by an optional tail.
// These commands name the peer by address, and accepting or rejecting a connection happens before
// the link has a conidx.
uint16_t send_addr_cmd(uint16_t opcode, const uint8_t* p_addr, const uint8_t* p_tail = nullptr, uint8_t tail = 0)
{
    uint8_t prm[GAP_BD_ADDR_LEN + kMaxAddrCmdTail];
    // The buffer holds 6 address bytes and 17 tail bytes, so a longer tail is refused before
    // anything is copied.
    if (tail > kMaxAddrCmdTail) {
        return GAP_ERR_INVALID_PARAM;
    }
    memcpy(prm, p_addr, GAP_BD_ADDR_LEN);
    if (tail != 0) {
        memcpy(&prm[GAP_BD_ADDR_LEN], p_tail, tail);
    }
    return cmd_send(0, opcode, prm, (uint8_t)(GAP_BD_ADDR_LEN + tail));
}

// Decides on a peer's connection request. The 10 bytes are the address (0 to 5), the class of
// device (6 to 8) and the link type (9). An ACL request that passes is noted in g_accepted so that
// con_cmp can tie the new link to its page scan activity.
void con_req(uint8_t, const uint8_t* p, uint8_t len)
{
    if (len < 10) {
        return;
    }
    const uint8_t* const addr = p;
    // The class of device comes low byte first: bytes 0C 02 5A give 0x5A020C.
    const uint32_t cod = (uint32_t)(p[6] | (p[7] << 8) | (p[8] << 16));
    if (p[9] != kLinkAcl) {
        // Synchronous links are the SCO owner's, on a link we have.
        if (!gapc_bt::sco_requested(gapc_bt::conidx_of_addr(addr), p[9])) {
            const uint8_t reason = kHciErrRejectedLimited;
            (void)send_addr_cmd(kRejectConReq, addr, &reason, 1);
        }
        return;
    }
    const gapm_bt_page_scan_cb_actv_t* cbs = nullptr;
    uint32_t meta = 0;
    bool role_switch = false;
    const uint8_t actv = gapc_bt::page_scan_actv(&cbs, &meta, &role_switch);
    gap_bdaddr_t peer{};
    memcpy(peer.addr, addr, GAP_BD_ADDR_LEN);
    // The order of the tests matters: cbs is only followed once a page scan activity is known to
    // run, and the application is not asked about a peer that would be turned away because another
    // accepted request is still open.
    const bool ok = actv != GAP_INVALID_ACTV_IDX && !g_accepted.used &&
                    (cbs->connection_authorize == nullptr || cbs->connection_authorize(meta, actv, &peer, cod));
    if (!ok) {
        const uint8_t reason = kHciErrRejectedBdAddr;
        (void)send_addr_cmd(kRejectConReq, addr, &reason, 1);
        return;
    }
    // Recorded before the accept command goes out, so the slot is already filled when the
    // Connection Complete event is handled.
    g_accepted = Accepted{true, {}, actv};
    memcpy(g_accepted.addr, addr, GAP_BD_ADDR_LEN);
    const uint8_t role = role_switch ? GAP_BT_ROLE_CENTRAL : GAP_BT_ROLE_PERIPHERAL;
    (void)send_addr_cmd(kAcceptConReq, addr, &role, 1);
}

// Turns a Connection Complete event into a link. The 11 bytes are status (0), handle (1 and 2),
// address (3 to 8), link type (9) and encryption (10). Other link types are ignored here.
void con_cmp(uint8_t, const uint8_t* p, uint8_t len)
{
    if (len < 11 || p[9] != kLinkAcl) {
        return;
    }
    // A completion for another address leaves the slot alone, and its link carries
    // GAP_INVALID_ACTV_IDX as it belongs to no page scan.
    const bool mine = g_accepted.used && memcmp(g_accepted.addr, &p[3], GAP_BD_ADDR_LEN) == 0;
    const uint8_t actv = mine ? g_accepted.actv_idx : (uint8_t)GAP_INVALID_ACTV_IDX;
    // The slot is freed before the status is looked at. If a failed connection kept it, con_req
    // would reject every later ACL request.
    if (mine) {
        g_accepted.used = false;
    }
    if (p[0] != 0) {
        return;
    }
    // The upper bits of the 16-bit field are not part of the handle, so they are masked off before
    // it is stored or compared.
    const uint16_t conhdl = get16(&p[1]) & HCI_HANDLE_MASK;
    Link* const l = link_alloc(Transport::Bt, conhdl);
    // With no free entry in the link table the controller still has a live connection, so it is
    // told to end it.
    if (l == nullptr) {
        refuse_link(conhdl, HCI_ERR_REMOTE_USER_TERM_CON);
        return;
    }
    memcpy(l->peer.addr, &p[3], GAP_BD_ADDR_LEN);
    l->peer.addr_type = GAP_ADDR_PUBLIC;
    l->role = GAP_BT_ROLE_PERIPHERAL;
    l->actv_idx = actv;
    l->encrypted = p[10] != 0;
    // Requested holds back pairing events and configuration reports until gapc_bt_connection_cfm
    // moves the link to Established. The state and the cleared g_bt entry are set before the
    // callback, so the application may confirm from inside it.
    l->state = LinkState::Requested;
    g_bt[conidx_of(l)] = BtLink{};
    const gapc_connection_req_cb_t* const req = con_req_cbs();
    if (req != nullptr && req->bt_connection_req != nullptr) {
        req->bt_connection_req(conidx_of(l), 0, actv, false, &l->peer);
    }
}

// Handles Role Change: status (0), address (1 to 6), new role (7). The stored role changes only on
// success, but the procedure begun by gapc_bt_switch_role ends either way, with the status
// translated to a GAP error.
void role_chg(uint8_t, const uint8_t* p, uint8_t len)
{
    if (len < 8) {
        return;
    }
    Link* const l = link_of_addr(&p[1]);
    if (l == nullptr) {
        return;
    }
    const uint8_t conidx = conidx_of(l);
    if (p[0] == 0) {
        l->role = p[7];
    }
    proc_done(conidx, kProcRoleSwitch, hl_err_from_hci(p[0]));
    const gapc_bt_config_cb_t* const cfg = bt_config_cbs();
    // The configuration callback hears of successful changes on a confirmed link only; a failure
    // is visible through the procedure's completion alone.
    if (p[0] == 0 && l->state == LinkState::Established && cfg != nullptr && cfg->cb_role_changed != nullptr) {
        cfg->cb_role_changed(conidx, 0, l->role);
    }
}

// The link's configuration as the controller reports its changes, to the
// BR/EDR configuration table.
void config_evt(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    // Each starts with the status and the connection handle.
    if (len < 3 || p[0] != 0) {
        return;
    }
    // The handle is looked up in the table shared by both transports, so the link's transport has
    // to be checked as well.
    Link* const l = link_of_hdl(get16(&p[1]) & HCI_HANDLE_MASK);
    const gapc_bt_config_cb_t* const cfg = bt_config_cbs();
    if (l == nullptr || l->transport != Transport::Bt || l->state != LinkState::Established || cfg == nullptr) {
        return;
    }
    const uint8_t conidx = conidx_of(l);
    // Reads four bytes, low byte first. The top byte is widened to unsigned before the shift so
    // that a value with bit 31 set does not overflow a signed int.
    auto u32 = [&](int i) { return (uint32_t)(p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | ((uint32_t)p[i + 3] << 24)); };
    switch (evt_code) {
    case kEvtModeChg:
        if (len >= 6 && cfg->cb_mode_changed != nullptr) {
            cfg->cb_mode_changed(conidx, 0, p[3], get16(&p[4]));
        }
        return;
    case kEvtPktTypeChg:
        if (len >= 5 && cfg->cb_packet_type_changed != nullptr) {
            cfg->cb_packet_type_changed(conidx, 0, get16(&p[3]));
        }
        return;
    case kEvtQosSetupCmp:
        // Status, handle, a flags byte that is skipped, the service type and four 32-bit values: 3
        // + 1 + 1 + 16 = 21 bytes. The length is checked per event because the common test covers
        // only the first three.
        if (len >= 21 && cfg->cb_qos_setup != nullptr) {
            cfg->cb_qos_setup(conidx, 0, p[4], u32(5), u32(9), u32(13), u32(17));
        }
        return;
    case kEvtSniffSubrating:
        if (len >= 11 && cfg->cb_sniff_subrating != nullptr) {
            cfg->cb_sniff_subrating(conidx, 0, get16(&p[3]), get16(&p[5]), get16(&p[7]), get16(&p[9]));
        }
        return;
    default:
        return;
    }
}

// A pairing event of an established BR/EDR link, by address.
Link* pairing_link(const uint8_t* p, uint8_t len, uint8_t need)
{
    if (len < need) {
        return nullptr;
    }
    Link* const l = link_of_addr(p);
    return l != nullptr && l->state == LinkState::Established ? l : nullptr;
}

// Common end of a failed pairing or authentication. Clearing auth_pending here makes auth_cmp
// ignore an Authentication Complete that follows a failed Simple Pairing Complete, so one failure
// is not reported twice.
void pairing_failed(uint8_t conidx, uint16_t reason)
{
    g_bt[conidx].auth_pending = false;
    g_bt[conidx].enc_pending = false;
    const gapc_security_cb_t* const sec = sec_cbs();
    if (sec != nullptr && sec->pairing_failed != nullptr) {
        sec->pairing_failed(conidx, 0, reason);
    }
}

// Maps the controller's pairing events to the security table. For a request that needs an answer,
// the link's wait is set before the callback runs, so the application may answer from within it.
// If the callback is missing, the negative reply is sent at once so that the controller is not
// left waiting.
void sec_evt(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    const gapc_security_cb_t* const sec = sec_cbs();
    switch (evt_code) {
    case kEvtIoCapReq: {
        Link* const l = pairing_link(p, len, 6);
        if (l == nullptr) {
            return;
        }
        const uint8_t conidx = conidx_of(l);
        if (sec == nullptr || sec->info_req == nullptr) {
            const uint8_t reason = kHciErrPairingNotAllowed;
            (void)send_addr_cmd(kIoCapNegReply, p, &reason, 1);
            return;
        }
        g_bt[conidx].wait = Wait::IoCap;
        g_bt[conidx].paired_now = true;
        sec->info_req(conidx, 0, GAPC_INFO_BT_IOCAP);
        return;
    }
    case kEvtIoCapRsp: {
        Link* const l = pairing_link(p, len, 9);
        if (l != nullptr && sec != nullptr && sec->peer_iocap != nullptr) {
            // The event's order is IO capability (6), OOB flag (7), authentication requirements
            // (8), while the callback takes the OOB flag last.
            sec->peer_iocap(conidx_of(l), 0, p[6], p[8], p[7] != 0);
        }
        return;
    }
    case kEvtUserConfReq: {
        Link* const l = pairing_link(p, len, 10);
        if (l == nullptr) {
            return;
        }
        if (sec == nullptr || sec->numeric_compare_req == nullptr) {
            (void)send_addr_cmd(kUserConfNegReply, p);
            return;
        }
        g_bt[conidx_of(l)].wait = Wait::Confirm;
        // The value to compare is a 32-bit number sent low byte first: bytes 40 E2 01 00 are
        // 123456.
        sec->numeric_compare_req(conidx_of(l), 0, (uint32_t)(p[6] | (p[7] << 8) | (p[8] << 16) | (p[9] << 24)));
        return;
    }
    case kEvtUserPasskeyReq: {
        Link* const l = pairing_link(p, len, 6);
        if (l == nullptr) {
            return;
        }
        if (sec == nullptr || sec->info_req == nullptr) {
            (void)send_addr_cmd(kUserPasskeyNegReply, p);
            return;
        }
        g_bt[conidx_of(l)].wait = Wait::Passkey;
        sec->info_req(conidx_of(l), 0, GAPC_INFO_BT_PASSKEY);
        return;
    }
    case kEvtUserPasskeyNotif: {
        Link* const l = pairing_link(p, len, 10);
        if (l != nullptr && sec != nullptr && sec->display_passkey != nullptr) {
            sec->display_passkey(conidx_of(l), 0, (uint32_t)(p[6] | (p[7] << 8) | (p[8] << 16) | (p[9] << 24)));
        }
        return;
    }
    case kEvtPinReq: {
        Link* const l = pairing_link(p, len, 6);
        if (l == nullptr) {
            return;
        }
        if (sec == nullptr || sec->info_req == nullptr) {
            (void)send_addr_cmd(kPinNegReply, p);
            return;
        }
        g_bt[conidx_of(l)].wait = Wait::Pin;
        g_bt[conidx_of(l)].paired_now = true;
        sec->info_req(conidx_of(l), 0, GAPC_INFO_BT_PIN_CODE);
        return;
    }
    case kEvtLinkKeyReq: {
        Link* const l = pairing_link(p, len, 6);
        if (l == nullptr) {
            return;
        }
        if (sec == nullptr || sec->bt_encrypt_req == nullptr) {
            (void)send_addr_cmd(kLinkKeyNegReply, p);
            return;
        }
        g_bt[conidx_of(l)].wait = Wait::LinkKey;
        sec->bt_encrypt_req(conidx_of(l), 0);
        return;
    }
    case kEvtSspCmp: {
        // This event puts the status before the address, so the address is looked up from byte 1
        // with one byte less. For an empty event the length passed is 0, which gives NULL before
        // p[0] is read.
        Link* const l = pairing_link(&p[1], len >= 1 ? (uint8_t)(len - 1) : 0, 6);
        if (l != nullptr && p[0] != 0) {
            // The failed pairing takes its open question with it: an answer arriving later finds
            // no wait and is disallowed instead of being sent to the controller.
            g_bt[conidx_of(l)].wait = Wait::None;
            pairing_failed(conidx_of(l), hl_err_from_hci(p[0]));
        }
        return;
    }
    case kEvtLinkKeyNotif: {
        // Address (0 to 5), the 16-byte key (6 to 21) and the key type (22) make 23 bytes.
        Link* const l = pairing_link(p, len, 23);
        if (l == nullptr) {
            return;
        }
        const uint8_t conidx = conidx_of(l);
        const uint8_t key_type = p[22];
        // Pairing level: paired and bonded, with secure connections for the
        // P-256 keys and authenticated for the MITM-protected ones.
        uint8_t lvl = GAP_PAIRING_UNAUTH | 0x08;
        // Key type 0x07 gains only the secure connections bit, 0x05 only the authenticated one,
        // and 0x08 passes both tests and gains both.
        if (key_type == 0x07 || key_type == 0x08) {
            lvl |= GAP_PAIRING_SEC_CON_BIT;
        }
        if (key_type == 0x05 || key_type == 0x08) {
            lvl |= 0x04;
        }
        // Kept on the link even without a security table, because encryption_changed reports this
        // level later.
        l->pairing_lvl = lvl;
        l->ltk_present = true;
        if (sec != nullptr && sec->key_received != nullptr) {
            // The key structure lives on this stack frame, so the application has to copy the key
            // during the callback.
            gapc_pairing_keys_t keys{};
            keys.valid_key_bf = GAP_KDIST_LINKKEY;
            keys.pairing_lvl = lvl;
            memcpy(keys.link_key.key, &p[6], GAP_KEY_LEN);
            sec->key_received(conidx, 0, &keys);
        }
        if (sec != nullptr && sec->pairing_succeed != nullptr) {
            sec->pairing_succeed(conidx, 0, lvl, true, key_type);
        }
        return;
    }
    default:
        return;
    }
}

// Second step of gapc_bt_set_required_security_level: once the authentication it asked for
// succeeds, encryption is switched on. A completion with no request of ours outstanding is
// ignored.
void auth_cmp(uint8_t, const uint8_t* p, uint8_t len)
{
    if (len < 3) {
        return;
    }
    Link* const l = link_of_hdl(get16(&p[1]) & HCI_HANDLE_MASK);
    if (l == nullptr || l->transport != Transport::Bt) {
        return;
    }
    BtLink& b = g_bt[conidx_of(l)];
    if (!b.auth_pending) {
        return;
    }
    b.auth_pending = false;
    if (p[0] != 0) {
        pairing_failed(conidx_of(l), hl_err_from_hci(p[0]));
        return;
    }
    uint8_t prm[3];
    (void)put16(prm, l->conhdl);
    // 1 turns encryption on. The flag is raised only if the command was taken, since otherwise no
    // event would come to clear it and later security requests would be held back.
    prm[2] = 1;
    b.enc_pending = cmd_send(conidx_of(l), kSetConEnc, prm, sizeof prm) == GAP_ERR_NO_ERROR;
}

// Last step of the security sequence, reached through kBtOps. The link counts as encrypted for the
// report only when the status is 0 and encryption is on, so a failure and a switch-off both report
// false.
void encryption_changed(uint8_t conidx, uint8_t hci_status, bool enabled)
{
    g_bt[conidx].enc_pending = false;
    const Link* const l = link_get(conidx);
    const gapc_security_cb_t* const sec = sec_cbs();
    if (l != nullptr && sec != nullptr && sec->auth_info != nullptr) {
        sec->auth_info(conidx, 0, l->pairing_lvl, hci_status == 0 && enabled, 16);
    }
}

// Clears the pairing state so that the next link given this conidx does not inherit an open wait
// or pending flag, then lets the synchronous and L2CAP layers drop what they hold for the link.
void link_down(uint8_t conidx, uint16_t reason)
{
    (void)reason;
    g_bt[conidx] = BtLink{};
    gapc_bt::sco_link_down(conidx);
    gapc_bt::l2cap_link_down(conidx);
}

// Serves the shared numeric comparison and passkey answers for BR/EDR links. The answer must match
// what the link waits for, so a passkey is refused while a comparison is open and the other way
// round.
uint16_t pairing_answer(uint8_t conidx, bool accept, bool passkey, uint32_t value)
{
    Link* const l = bt_link(conidx);
    BtLink* const b = l != nullptr ? &g_bt[conidx] : nullptr;
    if (b == nullptr || b->wait != (passkey ? Wait::Passkey : Wait::Confirm)) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // A passkey has at most six digits. The check comes before the wait is cleared, so after an
    // out-of-range value the application can still answer again.
    if (passkey && accept && value > 999999u) {
        return GAP_ERR_INVALID_PARAM;
    }
    b->wait = Wait::None;
    if (passkey) {
        // The passkey goes out as 32 bits, low byte first: 999999 is 0x000F423F and becomes 3F 42
        // 0F 00.
        uint8_t v[4];
        (void)put16(v, (uint16_t)value);
        (void)put16(&v[2], (uint16_t)(value >> 16));
        return accept ? send_addr_cmd(kUserPasskeyReply, l->peer.addr, v, 4)
                      : send_addr_cmd(kUserPasskeyNegReply, l->peer.addr);
    }
    return send_addr_cmd(accept ? kUserConfReply : kUserConfNegReply, l->peer.addr);
}

// The entries through which the shared connection layer reaches this transport. They are matched
// by position, so their order must follow the members of TransportOps.
const TransportOps kBtOps = {gapc_bt::l2cap_rx, link_down, encryption_changed, gapc_bt::sco_disconnected,
                             pairing_answer};

// Takes the request the application answers: the link and its wait.
Link* answering(uint8_t conidx, Wait w)
{
    Link* const l = bt_link(conidx);
    if (l == nullptr || g_bt[conidx].wait != w) {
        return nullptr;
    }
    g_bt[conidx].wait = Wait::None;
    return l;
}

}  // namespace

namespace gapc_bt {

// Lets the other BR/EDR sources turn an event's address into a conidx. GAP_INVALID_CONIDX means
// there is no such link.
uint8_t conidx_of_addr(const uint8_t* p_addr)
{
    const Link* const l = link_of_addr(p_addr);
    return l != nullptr ? conidx_of(l) : (uint8_t)GAP_INVALID_CONIDX;
}

// Forgets all pairing state and any accepted request, then registers the transport and the event
// handlers. It reports nothing to the application.
void links_init()
{
    memset(static_cast<void*>(g_bt), 0, sizeof g_bt);
    g_accepted = Accepted{};
    transport_set(Transport::Bt, &kBtOps);
    (void)hl_hci_evt_handler_set(kEvtConReq, con_req);
    (void)hl_hci_evt_handler_set(kEvtConCmp, con_cmp);
    (void)hl_hci_evt_handler_set(kEvtRoleChg, role_chg);
    (void)hl_hci_evt_handler_set(kEvtAuthCmp, auth_cmp);
    const uint8_t cfg[] = {kEvtQosSetupCmp, kEvtModeChg, kEvtPktTypeChg, kEvtSniffSubrating};
    for (uint8_t e : cfg) {
        (void)hl_hci_evt_handler_set(e, config_evt);
    }
    // An event handled in sec_evt has to be listed here as well, or its case is never reached.
    const uint8_t sec[] = {kEvtIoCapReq,       kEvtIoCapRsp, kEvtUserConfReq, kEvtUserPasskeyReq,
                           kEvtUserPasskeyNotif, kEvtPinReq, kEvtLinkKeyReq,  kEvtSspCmp,
                           kEvtLinkKeyNotif};
    for (uint8_t e : sec) {
        (void)hl_hci_evt_handler_set(e, sec_evt);
    }
}

}  // namespace gapc_bt

extern "C" {

// Moves the link from Requested to Established, which is what lets pairing events through. A
// second confirmation finds the state changed and is disallowed.
uint16_t gapc_bt_connection_cfm(uint8_t conidx, uint32_t metainfo, const gapc_bond_data_t* p_data)
{
    (void)metainfo;
    Link* const l = bt_link(conidx);
    if (l == nullptr || l->state != LinkState::Requested) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    l->state = LinkState::Established;
    // The restored level is what auth_info reports once the link is encrypted with the stored key,
    // as no new pairing runs to set it.
    if (p_data != nullptr) {
        l->pairing_lvl = p_data->pairing_lvl;
        l->ltk_present = p_data->enc_key_present;
    }
    return GAP_ERR_NO_ERROR;
}

// The command names the peer by address, and proc_start keeps the callback until role_chg ends the
// procedure.
uint16_t gapc_bt_switch_role(uint8_t conidx, uint32_t metainfo, uint8_t role, gapc_proc_cmp_cb cb)
{
    const Link* const l = bt_link(conidx);
    if (l == nullptr || role > GAP_BT_ROLE_PERIPHERAL) {
        return GAP_ERR_INVALID_PARAM;
    }
    uint8_t prm[GAP_BD_ADDR_LEN + 1];
    memcpy(prm, l->peer.addr, GAP_BD_ADDR_LEN);
    prm[GAP_BD_ADDR_LEN] = role;
    return proc_start(conidx, kProcRoleSwitch, metainfo, cb, kSwitchRole, prm, sizeof prm);
}

// Starts authentication; auth_cmp and encryption_changed carry it on. Meanwhile the controller may
// ask for the link key, which reaches the application through bt_encrypt_req.
uint16_t gapc_bt_set_required_security_level(uint8_t conidx, uint8_t level)
{
    Link* const l = bt_link(conidx);
    if (l == nullptr || l->state != LinkState::Established) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    BtLink& b = g_bt[conidx];
    // Success is returned without a new command. On an encrypted link, or with level 0, no
    // callback follows; with a sequence already running, its outcome serves this call too.
    if (level == 0 || l->encrypted || b.auth_pending || b.enc_pending) {
        return GAP_ERR_NO_ERROR;
    }
    uint8_t prm[2];
    (void)put16(prm, l->conhdl);
    const uint16_t rc = cmd_send(conidx, kAuthReq, prm, sizeof prm);
    // Set only when the command was accepted. Otherwise the flag would stay up with no completion
    // to clear it, and every later call would return early.
    b.auth_pending = rc == GAP_ERR_NO_ERROR;
    return rc;
}

uint16_t gapc_bt_pairing_provide_iocap(uint8_t conidx, bool accept, uint8_t iocap, uint8_t auth_req_bf,
                                       uint8_t ikey_dist, uint8_t rkey_dist, const void* p_oob_192,
                                       const void* p_oob_256)
{
    (void)ikey_dist;
    (void)rkey_dist;
    // The arguments matter only when accepting. The mask leaves the MITM and bonding bits: 0x05
    // passes, 0x02 is refused.
    if (accept && (iocap > GAP_IO_CAP_NO_INPUT_NO_OUTPUT || (auth_req_bf & ~0x05u) != 0 || p_oob_192 != nullptr ||
                   p_oob_256 != nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    Link* const l = answering(conidx, Wait::IoCap);
    if (l == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (!accept) {
        const uint8_t reason = kHciErrPairingNotAllowed;
        return send_addr_cmd(kIoCapNegReply, l->peer.addr, &reason, 1);
    }
    // The middle byte is the OOB flag, 0 because OOB data was ruled out above.
    const uint8_t tail[3] = {iocap, 0, auth_req_bf};
    return send_addr_cmd(kIoCapReply, l->peer.addr, tail, sizeof tail);
}

uint16_t gapc_bt_pairing_provide_pin_code(uint8_t conidx, bool accept, uint8_t pin_len, const uint8_t* p_pin)
{
    if (accept && (pin_len == 0 || pin_len > 16 || p_pin == nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    Link* const l = answering(conidx, Wait::Pin);
    if (l == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (!accept) {
        return send_addr_cmd(kPinNegReply, l->peer.addr);
    }
    // The reply has a fixed size, so a short PIN is padded with zeros: a 4-byte PIN gives the
    // length 4, 4 PIN bytes and 12 zeros, 17 in all.
    uint8_t tail[17] = {};
    tail[0] = pin_len;
    memcpy(&tail[1], p_pin, pin_len);
    return send_addr_cmd(kPinReply, l->peer.addr, tail, sizeof tail);
}

// A key reported as not found gets the negative reply, after which the controller can go on to
// pair afresh. A stored key is sent as its 16 bytes after the address.
uint16_t gapc_bt_encrypt_req_reply(uint8_t conidx, bool found, const gap_sec_key_t* p_link_key)
{
    if (found && p_link_key == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    Link* const l = answering(conidx, Wait::LinkKey);
    if (l == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (!found) {
        return send_addr_cmd(kLinkKeyNegReply, l->peer.addr);
    }
    return send_addr_cmd(kLinkKeyReply, l->peer.addr, p_link_key->key, GAP_KEY_LEN);
}

}  // extern "C"
