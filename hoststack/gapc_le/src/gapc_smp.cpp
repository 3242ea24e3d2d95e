// Security manager of LE links, this device as responder (peripheral): the
// pairing PDUs in their order, the application's token answers, encryption
// with the agreed key (smp_model.h) and key distribution; encryption of a
// bonded peer's link with the application's stored key.
#include <string.h>

#include "co_timer.h"
#include "gapc_le_link.h"
#include "gapc_le_int.h"
#include "gapm.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"
#include "smp_model.h"

using namespace hs_le;

namespace gapc {
namespace {

// SMP opcodes, the first byte of each PDU. smp_rx dispatches on them; kPairingRsp and kSecurityReq
// are sent by this device and fall into its default case when received.
enum Op : uint8_t {
    kPairingReq = 0x01,
    kPairingRsp = 0x02,
    kPairingConfirm = 0x03,
    kPairingRandom = 0x04,
    kPairingFailed = 0x05,
    kEncInfo = 0x06,
    kCentralId = 0x07,
    kIdInfo = 0x08,
    kIdAddrInfo = 0x09,
    kSignInfo = 0x0A,
    kSecurityReq = 0x0B,
    kPublicKey = 0x0C,
    kDhkeyCheck = 0x0D,
    kKeypressNtf = 0x0E,
};

// Pairing failure reasons (SMP).
constexpr uint8_t kErrPasskeyEntry = 0x01;
constexpr uint8_t kErrAuthReq = 0x03;
constexpr uint8_t kErrNotSupported = 0x05;
constexpr uint8_t kErrKeySize = 0x06;
constexpr uint8_t kErrCmdNotSupported = 0x07;
constexpr uint8_t kErrUnspecified = 0x08;
constexpr uint8_t kErrInvalidParams = 0x0A;
constexpr uint8_t kErrNumericCmp = 0x0C;

constexpr uint16_t kLtkReqReply = 0x201A;
constexpr uint16_t kLtkReqNegReply = 0x201B;

// Usual ways through: legacy goes Phase2 (or WaitTk, then Phase2), WaitEnc, Dist; secure
// connections go Phase2, with WaitNc in between for numeric comparison, WaitEnc, Dist. Idle has to
// stay the first value, because records are cleared with memset.
enum class St : uint8_t {
    Idle,
    WaitAccept,   // pairing_req told, gapc_le_pairing_accept awaited
    Phase2,       // confirm / random / public key exchange
    WaitNc,       // numeric comparison answer awaited
    WaitTk,       // legacy temporary key awaited
    WaitEnc,      // the central starts encryption with the agreed key
    Dist,         // keys exchanged
};

// Pairing state of one connection, indexed by conidx. Received PDUs and the application's answers
// both move it on, and reset, smp_init or smp_link_down clear it.
struct Pairing {
    St st;
    bool sc;
    bool mitm;
    bool bond;
    // The temporary key is settled, either by the application or by Just Works. Until then the
    // responder holds back its confirm.
    bool tk_known;
    bool peer_confirm;      // the initiator's confirm arrived (legacy)
    // Set when the peer's DHKey check arrives while the user's comparison is still open, not when
    // its random value arrives. smp_numeric_compare_answer then sends the check that is owed.
    bool peer_random;
    uint8_t key_size;
    // This and rkd hold what both sides agreed on; the two _left masks are working copies made
    // once encryption is on, and lose a bit with each kind of key handled.
    uint8_t ikd;            // keys the initiator distributes
    uint8_t rkd;            // keys this device distributes
    uint8_t rkd_left;       // of those, still to send
    uint8_t ikd_left;       // keys still to receive
    uint8_t waiting_info;   // GAPC_INFO_* requested of the application, 0xFF none
    // Separate from waiting_info because the key is asked for through ltk_req instead of info_req.
    // Either one being open holds dist_next back.
    bool ltk_asked;
    uint8_t rand_i[16];
    uint8_t rand_r[16];
    uint8_t tk[16];
    uint8_t key[16];
    gapc_pairing_keys_t keys;  // received from the peer
    // Holds the peer's request fields while in WaitAccept, and this device's own values after
    // gapc_le_pairing_accept.
    gapc_pairing_t local;
    bool ltk_req_pending;   // le_encrypt_req told, reply awaited
};

Pairing g_pair[GAPC_LE_CON_NB];
gap_bdaddr_t g_identity;
// State of the xorshift steps in rnd. It must not be zero, since shifts and exclusive-ors of zero
// give zero again.
uint32_t g_rng = 0x2545F491u;

void rnd(uint8_t* p, uint16_t n)
{
    // Values of the modelled exchange only (keys come from the application).
    for (uint16_t i = 0; i < n; i++) {
        g_rng ^= g_rng << 13;
        g_rng ^= g_rng >> 17;
        g_rng ^= g_rng << 5;
        p[i] = (uint8_t)g_rng;
    }
}

void send(uint8_t conidx, const uint8_t* p, uint16_t len) { (void)l2cap_send(conidx, kCidSmp, p, len); }

// For values of up to 16 bytes, the size of the buffer behind the opcode. The 64-byte public key
// is therefore built and sent separately.
void send_key_pdu(uint8_t conidx, uint8_t op, const uint8_t* p, uint16_t len)
{
    uint8_t pdu[1 + 16];
    pdu[0] = op;
    memcpy(&pdu[1], p, len);
    send(conidx, pdu, (uint16_t)(1 + len));
}

// Ends a pairing but keeps ltk_req_pending: the controller's key request is independent of the
// pairing, and losing the flag would make gapc_le_encrypt_req_reply refuse the application's
// answer. waiting_info needs 0xFF explicitly, as zero does not mean none.
void reset(uint8_t conidx)
{
    const bool ltk_req = g_pair[conidx].ltk_req_pending;
    memset(static_cast<void*>(&g_pair[conidx]), 0, sizeof g_pair[conidx]);
    g_pair[conidx].waiting_info = 0xFF;
    g_pair[conidx].ltk_req_pending = ltk_req;
}

// Builds the level as bits: 0x01 is the base, 0x02 secure connections, 0x04 a method with user
// confirmation, plus the bond bit. Secure connections with numeric comparison and no bond give
// 0x07, legacy Just Works without a bond 0x01.
uint8_t level_of(const Pairing& p)
{
    uint8_t lvl = 0x01;
    if (p.sc) {
        lvl |= 0x02;
    }
    if (p.mitm) {
        lvl |= 0x04;
    }
    if (p.bond) {
        lvl |= GAP_PAIRING_BOND_PRESENT_BIT;
    }
    return lvl;
}

// Common end of a failed pairing. tell_peer is false when the peer reported the failure itself,
// was already told, or encryption failed. The reason is added to GAP_ERR_SMP_BASE for the
// application.
void fail(uint8_t conidx, uint8_t reason, bool tell_peer)
{
    if (tell_peer) {
        const uint8_t pdu[2] = {kPairingFailed, reason};
        send(conidx, pdu, sizeof pdu);
    }
    // Reset comes before the callbacks, so the application sees an idle record and may start a new
    // bond from pairing_failed.
    reset(conidx);
    const gapc_security_cb_t* const cb = sec_cbs();
    if (cb != nullptr && cb->pairing_failed != nullptr) {
        cb->pairing_failed(conidx, 0, (uint16_t)(GAP_ERR_SMP_BASE + reason));
    }
    proc_done(conidx, kProcBond, (uint16_t)(GAP_ERR_SMP_BASE + reason));
}

void ask_info(uint8_t conidx, uint8_t info)
{
    // Recorded before the callback, because the provide functions compare against it and may be
    // called from inside info_req.
    g_pair[conidx].waiting_info = info;
    const gapc_security_cb_t* const cb = sec_cbs();
    if (cb != nullptr && cb->info_req != nullptr) {
        cb->info_req(conidx, 0, info);
    }
}

// The responder sends its keys one kind at a time, asking the application
// for each; the pairing ends when both sides are done.
void dist_next(uint8_t conidx)
{
    Pairing& p = g_pair[conidx];
    const gapc_security_cb_t* const cb = sec_cbs();
    // Called after each key sent or received, so it can come in while an answer is still open;
    // asking again then would request the same key twice.
    if (p.st != St::Dist || p.waiting_info != 0xFF || p.ltk_asked) {
        return;
    }
    if ((p.rkd_left & GAP_KDIST_ENCKEY) != 0) {
        // Set ahead of the callback, which may answer at once and re-enter this function through
        // gapc_le_pairing_provide_ltk. The return right after it matters: by then the nested call
        // may have finished the pairing and cleared p.
        p.ltk_asked = true;
        if (cb != nullptr && cb->ltk_req != nullptr) {
            cb->ltk_req(conidx, 0, p.key_size);
        }
        return;
    }
    if ((p.rkd_left & GAP_KDIST_IDKEY) != 0) {
        ask_info(conidx, GAPC_INFO_IRK);
        return;
    }
    if ((p.rkd_left & GAP_KDIST_SIGNKEY) != 0) {
        ask_info(conidx, GAPC_INFO_CSRK);
        return;
    }
    // This device has sent everything, but the peer still owes keys; keys_from_peer calls again
    // when one is complete.
    if (p.ikd_left != 0) {
        return;
    }
    // Done.
    const uint8_t lvl = level_of(p);
    // A copy, because the reset below wipes the record before the callbacks get to see the keys.
    gapc_pairing_keys_t keys = p.keys;
    if (p.sc) {
        // Secure connections distribute no encryption key: the one both
        // sides agreed is the bond's LTK (EDIV and Rand zero), which the
        // application must keep to encrypt a later reconnection.
        keys.ltk = gapc_ltk_t{};
        memcpy(keys.ltk.key.key, p.key, sizeof keys.ltk.key.key);
        keys.ltk.key_size = p.key_size;
        keys.valid_key_bf |= GAP_KDIST_ENCKEY;
    }
    const bool ltk = true;  // the link is encrypted with an agreed or distributed key
    Link* const l = link_get(conidx);
    // The link keeps the level beyond the pairing record; smp_encryption_changed reports it when
    // encryption is next switched on or refreshed.
    l->pairing_lvl = lvl;
    l->ltk_present = ltk;
    reset(conidx);
    // The keys are delivered before the success, so an application that stores the bond in
    // pairing_succeed already has them.
    if (keys.valid_key_bf != 0 && cb != nullptr && cb->key_received != nullptr) {
        gapc_pairing_keys_t k = keys;
        k.pairing_lvl = lvl;
        cb->key_received(conidx, 0, &k);
    }
    if (cb != nullptr && cb->pairing_succeed != nullptr) {
        cb->pairing_succeed(conidx, 0, lvl, ltk, 0);
    }
    proc_done(conidx, kProcBond, GAP_ERR_NO_ERROR);
    const gapc_connection_info_cb_t* const info = info_cbs();
    if ((lvl & GAP_PAIRING_BOND_PRESENT_BIT) != 0 && info != nullptr && info->bond_data_updated != nullptr) {
        gapc_bond_data_updated_t d = {};
        d.gap_start_hdl = 1;
        d.gap_end_hdl = gatt_srv_value_hdl(0, 1);
        info->bond_data_updated(conidx, 0, &d);
    }
}

void phase2_responder_confirm(uint8_t conidx)
{
    uint8_t confirm[16];
    rnd(confirm, sizeof confirm);
    send_key_pdu(conidx, kPairingConfirm, confirm, 16);
}

void pairing_req(uint8_t conidx, const uint8_t* pdu, uint16_t len)
{
    Pairing& p = g_pair[conidx];
    if (len != 7) {
        fail(conidx, kErrInvalidParams, true);
        return;
    }
    // A second request in the middle of a pairing ends the running one on both sides. The record
    // is idle afterwards, so the peer can begin again.
    if (p.st != St::Idle) {
        fail(conidx, kErrUnspecified, true);
        return;
    }
    const gapc_security_cb_t* const cb = sec_cbs();
    // Nobody can accept, so the peer is refused directly. No pairing was opened, hence no call of
    // fail and no completion.
    if (cb == nullptr || cb->pairing_req == nullptr) {
        const uint8_t f[2] = {kPairingFailed, kErrNotSupported};
        send(conidx, f, sizeof f);
        return;
    }
    const uint8_t iocap = pdu[1];
    const uint8_t key_size = pdu[4];
    // SMP allows encryption keys of 7 to 16 bytes; a request outside that range is refused before
    // the application is asked.
    if (iocap > GAP_IO_CAP_KB_DISPLAY || key_size < 7 || key_size > 16) {
        fail(conidx, kErrInvalidParams, true);
        return;
    }
    reset(conidx);
    p.st = St::WaitAccept;
    // Kept until the application answers: the request's fields.
    p.local = gapc_pairing_t{iocap, pdu[2], pdu[3], key_size, pdu[5], pdu[6]};
    cb->pairing_req(conidx, 0, pdu[3]);
}

// Collects the central's keys. Encryption and identity keys come as two PDUs, and the kind counts
// as received with the second, so the first one returns without calling dist_next.
void keys_from_peer(uint8_t conidx, uint8_t op, const uint8_t* v, uint16_t len)
{
    Pairing& p = g_pair[conidx];
    gapc_pairing_keys_t& k = p.keys;
    // Value lengths without the opcode: central identification has 2 + 8 = 10 bytes, the identity
    // address 1 + 6 = 7, and the remaining three carry a 16-byte key.
    const uint16_t need = op == kCentralId ? 10 : op == kIdAddrInfo ? 7 : 16;
    if (p.st != St::Dist || len != need) {
        fail(conidx, kErrInvalidParams, true);
        return;
    }
    switch (op) {
    case kEncInfo:
        memcpy(k.ltk.key.key, v, 16);
        k.ltk.key_size = p.key_size;
        return;
    case kCentralId:
        k.ltk.ediv = get16(v);
        memcpy(k.ltk.randnb.nb, &v[2], 8);
        k.valid_key_bf |= GAP_KDIST_ENCKEY;
        p.ikd_left &= (uint8_t)~GAP_KDIST_ENCKEY;
        break;
    case kIdInfo:
        memcpy(k.irk.key.key, v, 16);
        return;
    case kIdAddrInfo:
        k.irk.identity.addr_type = v[0] & 0x01;
        memcpy(k.irk.identity.addr, &v[1], GAP_BD_ADDR_LEN);
        k.valid_key_bf |= GAP_KDIST_IDKEY;
        p.ikd_left &= (uint8_t)~GAP_KDIST_IDKEY;
        break;
    case kSignInfo:
        memcpy(k.csrk.key, v, 16);
        k.valid_key_bf |= GAP_KDIST_SIGNKEY;
        p.ikd_left &= (uint8_t)~GAP_KDIST_SIGNKEY;
        break;
    default:
        return;
    }
    dist_next(conidx);
}

}  // namespace

void smp_rx(uint8_t conidx, const uint8_t* pdu, uint16_t len)
{
    if (len == 0) {
        return;
    }
    Pairing& p = g_pair[conidx];
    const Link* const l = link_established(conidx);
    if (l->role != GAP_ROLE_LE_PERIPHERAL_LINK) {
        // This device pairs as responder only.
        const uint8_t f[2] = {kPairingFailed, kErrNotSupported};
        send(conidx, f, sizeof f);
        return;
    }
    const uint8_t op = pdu[0];
    switch (op) {
    case kPairingReq:
        pairing_req(conidx, pdu, len);
        return;
    case kPairingFailed: {
        if (p.st != St::Idle) {
            // The peer has already given up, so it is not told again. A PDU without a reason byte
            // is reported as unspecified.
            fail(conidx, len >= 2 ? pdu[1] : kErrUnspecified, false);
        }
        return;
    }
    case kPublicKey:
        // 65 bytes are the opcode and two 32-byte coordinates. A wrong length in the right phase
        // is reported as invalid parameters, a key at the wrong time as unspecified.
        if (p.st != St::Phase2 || !p.sc || len != 65) {
            fail(conidx, len != 65 && p.st == St::Phase2 ? kErrInvalidParams : kErrUnspecified, true);
            return;
        } else {
            uint8_t key[1 + 64];
            key[0] = kPublicKey;
            rnd(&key[1], 64);
            send(conidx, key, sizeof key);
            // Just Works and numeric comparison: the responder commits first.
            rnd(p.rand_r, 16);
            phase2_responder_confirm(conidx);
        }
        return;
    case kPairingConfirm:
        // Legacy only; it may come while the application still looks for the
        // temporary key.
        if ((p.st != St::Phase2 && p.st != St::WaitTk) || p.sc || len != 17) {
            fail(conidx, len != 17 ? kErrInvalidParams : kErrUnspecified, true);
            return;
        }
        // Remembered in case the temporary key is not there yet; gapc_le_pairing_provide_tk looks
        // at it and sends the confirm that is left out here.
        p.peer_confirm = true;
        if (p.tk_known) {
            rnd(p.rand_r, 16);
            phase2_responder_confirm(conidx);
        }
        return;
    case kPairingRandom:
        // In legacy pairing the random value is accepted only after the initiator's confirm and
        // with a settled temporary key, as the key computed below takes both random values and
        // that key as input.
        if (p.st != St::Phase2 || len != 17 || (!p.sc && (!p.peer_confirm || !p.tk_known))) {
            fail(conidx, len != 17 ? kErrInvalidParams : kErrUnspecified, true);
            return;
        }
        memcpy(p.rand_i, &pdu[1], 16);
        send_key_pdu(conidx, kPairingRandom, p.rand_r, 16);
        smp_model_key(p.rand_i, p.rand_r, p.sc ? nullptr : p.tk, p.key);
        if (p.sc && p.mitm) {
            // The state changes before the callback, so that the application can answer from
            // inside numeric_compare_req. Just Works with secure connections stays in Phase2 and
            // goes on with the DHKey check.
            p.st = St::WaitNc;
            const gapc_security_cb_t* const cb = sec_cbs();
            if (cb != nullptr && cb->numeric_compare_req != nullptr) {
                // Six digits from the exchanged values.
                const uint32_t v = get32(p.key) % 1000000u;
                cb->numeric_compare_req(conidx, 0, v);
            }
        } else if (!p.sc) {
            p.st = St::WaitEnc;
        }
        return;
    case kDhkeyCheck:
        if (!p.sc || (p.st != St::Phase2 && p.st != St::WaitNc) || len != 17) {
            fail(conidx, len != 17 ? kErrInvalidParams : kErrUnspecified, true);
            return;
        }
        if (p.st == St::WaitNc) {
            // The check waits for the user's comparison.
            p.peer_random = true;
            return;
        } else {
            uint8_t chk[16];
            rnd(chk, 16);
            send_key_pdu(conidx, kDhkeyCheck, chk, 16);
            p.st = St::WaitEnc;
        }
        return;
    case kEncInfo:
    case kCentralId:
    case kIdInfo:
    case kIdAddrInfo:
    case kSignInfo:
        keys_from_peer(conidx, op, &pdu[1], (uint16_t)(len - 1));
        return;
    case kKeypressNtf: {
        const gapc_security_cb_t* const cb = sec_cbs();
        if (len == 2 && cb != nullptr && cb->key_pressed != nullptr) {
            cb->key_pressed(conidx, 0, pdu[1]);
        }
        return;
    }
    default: {
        const uint8_t f[2] = {kPairingFailed, kErrCmdNotSupported};
        // The failure is sent even when no pairing runs. That is why fail is told not to send it a
        // second time.
        send(conidx, f, sizeof f);
        if (p.st != St::Idle) {
            fail(conidx, kErrCmdNotSupported, false);
        }
        return;
    }
    }
}

// During a pairing the agreed key is returned at once and the application is not asked. Otherwise
// the diversifier and random number go to the application, which looks up the stored key and
// answers with gapc_le_encrypt_req_reply.
void smp_ltk_request(uint8_t conidx, uint16_t ediv, const uint8_t* p_rand)
{
    Pairing& p = g_pair[conidx];
    const Link* const l = link_established(conidx);
    uint8_t prm[18];
    (void)put16(prm, l->conhdl);
    void* dst = nullptr;
    if (p.st == St::WaitEnc) {
        memcpy(&prm[2], p.key, 16);
        // On success hl_hci_cmd_send provides the parameter buffer through dst, and the parameters
        // are copied in afterwards. The completion needs no handling, as the result shows up as an
        // encryption change.
        if (hl_hci_cmd_send(kLtkReqReply, conidx, sizeof prm, [](uint16_t, uint32_t, const uint8_t*, uint16_t) {},
                            &dst) == 0) {
            memcpy(dst, prm, sizeof prm);
        }
        return;
    }
    const gapc_security_cb_t* const cb = sec_cbs();
    // A request that meets one still open is declined too, because a single flag can track only
    // one answer of the application.
    if (cb == nullptr || cb->le_encrypt_req == nullptr || p.ltk_req_pending) {
        if (hl_hci_cmd_send(kLtkReqNegReply, conidx, 2, [](uint16_t, uint32_t, const uint8_t*, uint16_t) {},
                            &dst) == 0) {
            memcpy(dst, prm, 2);
        }
        return;
    }
    gap_le_random_nb_t r;
    memcpy(r.nb, p_rand, GAP_RAND_NB_LEN);
    // Set before the callback, so an application that finds the key immediately can reply from
    // within it.
    p.ltk_req_pending = true;
    cb->le_encrypt_req(conidx, 0, ediv, &r);
}

// Outcome of every encryption attempt reported for the link. In WaitEnc it moves the pairing on to
// key distribution; otherwise it is the encryption of an already known peer, or a refresh, and
// just informs the application.
void smp_encryption_changed(uint8_t conidx, uint8_t hci_status, bool enabled)
{
    Pairing& p = g_pair[conidx];
    Link* const l = link_established(conidx);
    const gapc_security_cb_t* const cb = sec_cbs();
    if (hci_status != 0) {
        if (p.st != St::Idle) {
            fail(conidx, kErrUnspecified, false);
        }
        proc_done(conidx, kProcEncrypt, hl_err_from_hci(hci_status));
        return;
    }
    if (p.st == St::WaitEnc) {
        l->key_size = p.key_size;
        p.st = St::Dist;
        // Secure connections agree the LTK: no encryption key travels.
        p.rkd_left = p.sc ? (uint8_t)(p.rkd & ~GAP_KDIST_ENCKEY) : p.rkd;
        p.ikd_left = p.sc ? (uint8_t)(p.ikd & ~GAP_KDIST_ENCKEY) : p.ikd;
        // No PDU handled here carries a link key. Left in ikd_left, the bit would never be cleared
        // and the pairing would not reach its end.
        p.rkd_left &= (uint8_t)~GAP_KDIST_LINKKEY;
        p.ikd_left &= (uint8_t)~GAP_KDIST_LINKKEY;
        if (cb != nullptr && cb->auth_info != nullptr) {
            cb->auth_info(conidx, 0, level_of(p), enabled, p.key_size);
        }
        // With no keys to exchange this already completes the pairing, so pairing_succeed can come
        // before the encryption procedure is reported done.
        dist_next(conidx);
        proc_done(conidx, kProcEncrypt, GAP_ERR_NO_ERROR);
        return;
    }
    // Neither a pairing nor gapc_le_encrypt_req_reply gave a size, as on a central link that
    // started encryption itself; the full 16 bytes are assumed.
    if (l->key_size == 0) {
        l->key_size = 16;
    }
    if (cb != nullptr && cb->auth_info != nullptr) {
        cb->auth_info(conidx, 0, l->pairing_lvl, enabled, l->key_size);
    }
    proc_done(conidx, kProcEncrypt, GAP_ERR_NO_ERROR);
}

void smp_init()
{
    for (uint8_t c = 0; c < GAPC_LE_CON_NB; c++) {
        memset(static_cast<void*>(&g_pair[c]), 0, sizeof g_pair[c]);
        g_pair[c].waiting_info = 0xFF;
    }
}

// Unlike reset this also drops an open key request, since the handle it would be answered for is
// gone. The application gets no pairing_failed from here.
void smp_link_down(uint8_t conidx)
{
    memset(static_cast<void*>(&g_pair[conidx]), 0, sizeof g_pair[conidx]);
    g_pair[conidx].waiting_info = 0xFF;
}

}  // namespace gapc

using namespace gapc;

namespace {

// Gate for the application's answers: it gives the record only if the link is established and the
// pairing is in the expected state, so a late or repeated answer changes nothing.
Pairing* pairing_in(uint8_t conidx, St st)
{
    if (link_established(conidx) == nullptr || g_pair[conidx].st != st) {
        return nullptr;
    }
    return &g_pair[conidx];
}

}  // namespace

extern "C" {

// Sends the request without looking at role or pairing state; the callers do that. The central
// decides whether it pairs or encrypts with a key it already has.
void gapc_smp_security_request(uint8_t conidx, uint8_t auth)
{
    const uint8_t pdu[2] = {kSecurityReq, auth};
    send(conidx, pdu, sizeof pdu);
}

// Copies the address. It goes out with the identity key in gapc_le_pairing_provide_irk, so it has
// to be set before a pairing gets that far.
void gapc_le_set_identity(const gap_bdaddr_t* p_addr)
{
    if (p_addr != nullptr) {
        g_identity = *p_addr;
    }
}

// Combines the peer's stored request with the application's answer, then either refuses or sends
// the pairing response. Invalid arguments leave the state at WaitAccept for another try. A refusal
// on security grounds still returns no error, because the answer was taken; the result arrives
// through pairing_failed.
uint16_t gapc_le_pairing_accept(uint8_t conidx, bool accept, const gapc_pairing_t* p_pairing, uint8_t sec_req_level)
{
    Pairing* const p = pairing_in(conidx, St::WaitAccept);
    if (p == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (!accept) {
        fail(conidx, kErrNotSupported, true);
        return GAP_ERR_NO_ERROR;
    }
    if (p_pairing == nullptr || p_pairing->key_size < 7 || p_pairing->key_size > 16 ||
        p_pairing->iocap > GAP_IO_CAP_KB_DISPLAY) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Copied first, as the next assignment to local overwrites the peer's values.
    const gapc_pairing_t peer = p->local;
    const gapc_pairing_t& loc = *p_pairing;
    p->local = loc;
    p->sc = (peer.auth & GAP_AUTH_SEC_CON) != 0 && (loc.auth & GAP_AUTH_SEC_CON) != 0;
    p->bond = (peer.auth & GAP_AUTH_BOND) != 0 && (loc.auth & GAP_AUTH_BOND) != 0;
    // A method with user confirmation needs I/O on both sides; of the full
    // choice by both sides' I/O capabilities only this is kept: either side
    // without input and output means Just Works.
    const bool wants_mitm = ((peer.auth | loc.auth) & GAP_AUTH_MITM) != 0;
    const bool io = peer.iocap != GAP_IO_CAP_NO_INPUT_NO_OUTPUT && loc.iocap != GAP_IO_CAP_NO_INPUT_NO_OUTPUT;
    // If one side wants protection but either lacks input and output, this is false and the
    // pairing continues as Just Works, unless the level check below demands more.
    p->mitm = wants_mitm && io;
    // The smaller of both limits counts: 16 from the peer and 10 from the application give a
    // 10-byte key size.
    p->key_size = peer.key_size < loc.key_size ? peer.key_size : loc.key_size;
    // A key is distributed only if both sides named it. The response carries these reduced masks,
    // so the peer works with the same set.
    p->ikd = peer.ikey_dist & loc.ikey_dist;
    p->rkd = peer.rkey_dist & loc.rkey_dist;
    // The device's configured level holds unless the answer asks for more.
    const uint8_t dev_level = gapm_le_get_security_level();
    if (dev_level > sec_req_level) {
        sec_req_level = dev_level;
    }
    // The levels build on each other: from GAP_SEC1_AUTH_PAIR_ENC user confirmation is required,
    // and from GAP_SEC1_SEC_CON_PAIR_ENC secure connections as well.
    if ((sec_req_level >= GAP_SEC1_AUTH_PAIR_ENC && !p->mitm) || (sec_req_level >= GAP_SEC1_SEC_CON_PAIR_ENC && !p->sc)) {
        fail(conidx, kErrAuthReq, true);
        return GAP_ERR_NO_ERROR;
    }
    if (p->key_size < 7) {
        fail(conidx, kErrKeySize, true);
        return GAP_ERR_NO_ERROR;
    }
    const uint8_t rsp[7] = {kPairingRsp, loc.iocap, loc.oob, loc.auth, loc.key_size, p->ikd, p->rkd};
    send(conidx, rsp, sizeof rsp);
    p->st = St::Phase2;
    if (!p->sc) {
        if (p->mitm) {
            // This device shows the key; the user types it on the peer.
            p->st = St::WaitTk;
            // Asked after the state is WaitTk, since the application may provide the key from
            // within the callback.
            ask_info(conidx, GAPC_INFO_TK_DISPLAYED);
        } else {
            p->tk_known = true;  // Just Works: TK 0
        }
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t gapc_le_pairing_provide_tk(uint8_t conidx, bool accept, const gap_sec_key_t* p_tk)
{
    Pairing* const p = pairing_in(conidx, St::WaitTk);
    if (p == nullptr || p->waiting_info != GAPC_INFO_TK_DISPLAYED) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (accept && p_tk == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    p->waiting_info = 0xFF;
    if (!accept) {
        fail(conidx, kErrPasskeyEntry, true);
        return GAP_ERR_NO_ERROR;
    }
    memcpy(p->tk, p_tk->key, 16);
    p->tk_known = true;
    p->st = St::Phase2;
    // The initiator's confirm came while the key was awaited, so the responder's is sent now.
    // Otherwise smp_rx sends it when that confirm arrives.
    if (p->peer_confirm) {
        rnd(p->rand_r, 16);
        phase2_responder_confirm(conidx);
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t smp_passkey_answer(uint8_t conidx, bool accept, uint32_t passkey)
{
    // The range applies to a refusal as well, so declining needs a value within six digits too.
    if (passkey > 999999u) {
        return GAP_ERR_INVALID_PARAM;
    }
    // The passkey becomes a 16-byte temporary key with the low byte first and the rest zero:
    // 123456 is 0x0001E240 and gives 40 E2 01 00 in front.
    gap_sec_key_t tk = {};
    (void)put32(tk.key, passkey);
    Pairing* const p = link_established(conidx) != nullptr ? &g_pair[conidx] : nullptr;
    if (p == nullptr || (p->waiting_info != GAPC_INFO_PASSKEY_DISPLAYED && p->waiting_info != GAPC_INFO_TK_DISPLAYED)) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // gapc_le_pairing_provide_tk accepts this one value only, so both kinds of request are brought
    // to it. The state check there still applies.
    p->waiting_info = GAPC_INFO_TK_DISPLAYED;
    return gapc_le_pairing_provide_tk(conidx, accept, &tk);
}

uint16_t smp_numeric_compare_answer(uint8_t conidx, bool accept)
{
    Pairing* const p = pairing_in(conidx, St::WaitNc);
    if (p == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (!accept) {
        fail(conidx, kErrNumericCmp, true);
        return GAP_ERR_NO_ERROR;
    }
    // Two orders are possible. If the peer's check is already here, this device answers it now and
    // waits for encryption; if not, Phase2 lets smp_rx answer it on arrival.
    p->st = St::Phase2;
    if (p->peer_random) {
        uint8_t chk[16];
        rnd(chk, 16);
        send_key_pdu(conidx, kDhkeyCheck, chk, 16);
        p->st = St::WaitEnc;
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t gapc_le_pairing_provide_ltk(uint8_t conidx, const gapc_ltk_t* p_ltk)
{
    Pairing* const p = pairing_in(conidx, St::Dist);
    if (p == nullptr || !p->ltk_asked) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (p_ltk == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Both the flag and the bit must be cleared before dist_next runs: the flag would block it,
    // and the bit would make it ask for the same key again.
    p->ltk_asked = false;
    p->rkd_left &= (uint8_t)~GAP_KDIST_ENCKEY;
    send_key_pdu(conidx, kEncInfo, p_ltk->key.key, 16);
    uint8_t id[10];
    (void)put16(id, p_ltk->ediv);
    memcpy(&id[2], p_ltk->randnb.nb, 8);
    send_key_pdu(conidx, kCentralId, id, sizeof id);
    dist_next(conidx);
    return GAP_ERR_NO_ERROR;
}

uint16_t gapc_le_pairing_provide_irk(uint8_t conidx, const gap_sec_key_t* p_irk)
{
    Pairing* const p = pairing_in(conidx, St::Dist);
    if (p == nullptr || p->waiting_info != GAPC_INFO_IRK) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (p_irk == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Cleared before dist_next, which does nothing while a request is open. The key and the
    // address that belongs to it go out as a pair, the key first.
    p->waiting_info = 0xFF;
    p->rkd_left &= (uint8_t)~GAP_KDIST_IDKEY;
    send_key_pdu(conidx, kIdInfo, p_irk->key, 16);
    uint8_t addr[7];
    addr[0] = g_identity.addr_type;
    memcpy(&addr[1], g_identity.addr, GAP_BD_ADDR_LEN);
    send_key_pdu(conidx, kIdAddrInfo, addr, sizeof addr);
    dist_next(conidx);
    return GAP_ERR_NO_ERROR;
}

uint16_t gapc_le_pairing_provide_csrk(uint8_t conidx, const gap_sec_key_t* p_csrk)
{
    Pairing* const p = pairing_in(conidx, St::Dist);
    if (p == nullptr || p->waiting_info != GAPC_INFO_CSRK) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (p_csrk == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    // The last kind this device sends. The dist_next below then ends the pairing if the peer owes
    // nothing more.
    p->waiting_info = 0xFF;
    p->rkd_left &= (uint8_t)~GAP_KDIST_SIGNKEY;
    send_key_pdu(conidx, kSignInfo, p_csrk->key, 16);
    dist_next(conidx);
    return GAP_ERR_NO_ERROR;
}

uint16_t gapc_le_encrypt_req_reply(uint8_t conidx, bool found, const gap_sec_key_t* p_ltk, uint8_t key_size)
{
    Link* const l = link_established(conidx);
    if (l == nullptr || !g_pair[conidx].ltk_req_pending) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // A bad key or size is refused with the request still open, so the application can answer
    // again or report the key as not found.
    if (found && (p_ltk == nullptr || key_size < 7 || key_size > 16)) {
        return GAP_ERR_INVALID_PARAM;
    }
    g_pair[conidx].ltk_req_pending = false;
    uint8_t prm[18];
    (void)put16(prm, l->conhdl);
    void* dst = nullptr;
    if (!found) {
        const uint16_t rc =
            hl_hci_cmd_send(kLtkReqNegReply, conidx, 2, [](uint16_t, uint32_t, const uint8_t*, uint16_t) {}, &dst);
        if (rc == 0) {
            memcpy(dst, prm, 2);
        }
        return rc;
    }
    memcpy(&prm[2], p_ltk->key, 16);
    // Kept for smp_encryption_changed, which reports this size once the controller has switched
    // encryption on.
    l->key_size = key_size;
    const uint16_t rc = hl_hci_cmd_send(kLtkReqReply, conidx, sizeof prm,
                                        [](uint16_t, uint32_t, const uint8_t*, uint16_t) {}, &dst);
    if (rc == 0) {
        memcpy(dst, prm, sizeof prm);
    }
    return rc;
}

uint16_t gapc_le_request_security(uint8_t conidx, uint8_t auth)
{
    const Link* const l = link_established(conidx);
    if (l == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (l->role != GAP_ROLE_LE_PERIPHERAL_LINK) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    gapc_smp_security_request(conidx, auth);
    return GAP_ERR_NO_ERROR;
}

// Opens the bond procedure and prompts the central. Only the auth field is used here; the other
// pairing values are given later in gapc_le_pairing_accept. The procedure completes from dist_next
// on success or from fail.
uint16_t gapc_le_bond(uint8_t conidx, const gapc_pairing_t* p_pairing, uint32_t metainfo, gapc_proc_cmp_cb cb)
{
    const Link* const l = link_established(conidx);
    if (l == nullptr || p_pairing == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (l->role != GAP_ROLE_LE_PERIPHERAL_LINK) {
        return GAP_ERR_NOT_SUPPORTED;  // pairing as initiator is not built
    }
    // A running pairing would complete the new procedure with its own result, so bonding has to
    // wait until the record is idle.
    if (g_pair[conidx].st != St::Idle) {
        return GAP_ERR_BUSY;
    }
    const uint16_t rc = proc_begin(conidx, kProcBond, metainfo, cb);
    if (rc == GAP_ERR_NO_ERROR) {
        // The central answers a security request with its pairing request.
        gapc_smp_security_request(conidx, p_pairing->auth);
    }
    return rc;
}

}  // extern "C"
