// LE links: the controller's LE connection events, the application's
// confirmation, the LE link procedures over HCI and the token requests of
// the GAP service.
#include <string.h>

#include "gapc_le_link.h"
#include "gapc_le_int.h"
#include "gapm.h"
#include "gapm_le_int.h"
#include "hci.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"
#include "zv_util_stdio.h"

using namespace hs_le;

namespace gapc {
namespace {

// Codes that le_evt switches on in byte 0 of an LE event. A new one takes two changes: a case in
// le_evt and an entry in the list that gapc_le_init registers, since the handler is set per
// subevent.
constexpr uint8_t kSubevtConCmp = 0x01;
constexpr uint8_t kSubevtConUpdCmp = 0x03;
constexpr uint8_t kSubevtRdRemFeatsCmp = 0x04;
constexpr uint8_t kSubevtLtkReq = 0x05;
constexpr uint8_t kSubevtRemConParamReq = 0x06;
constexpr uint8_t kSubevtDataLenChg = 0x07;
constexpr uint8_t kSubevtEnhConCmp = 0x0A;
constexpr uint8_t kSubevtPhyUpdCmp = 0x0C;
constexpr uint8_t kSubevtSubrateChg = 0x23;

// HCI opcodes hold the command group in the upper six bits and the command in the lower ten:
// 0x2016 is group 0x08 (LE controller), command 0x16, while 0x0C7C is group 0x03, command 0x7C.
constexpr uint16_t kWrAuthPayloadTo = 0x0C7C;
constexpr uint16_t kLeRdRemFeats = 0x2016;
constexpr uint16_t kLeEnableEnc = 0x2019;
constexpr uint16_t kLeRemConParamReply = 0x2020;
constexpr uint16_t kLeRemConParamNegReply = 0x2021;
constexpr uint16_t kLePerAdvSetInfoTransfer = 0x205B;
constexpr uint16_t kLeSubrateReq = 0x209F;

constexpr uint8_t kHciErrUnacceptableConParam = 0x3B;

// Takes disconnections whose handle belongs to no link here, see other_disconnected. Null until
// set, and null again after gapc_le_init.
gapc_le_cis_disc_cb g_cis_disc;
// Borrowed pointers, so the observer structures must outlive their use. The slots fill from the
// front and null marks a free one.
const gapc_le_link_observer_t* g_obs[GAPC_LE_OBSERVERS_MAX];

// Puts the link in Requested before the callback runs, because gapc_le_connection_cfm accepts no
// other state and the application may confirm from inside the callback. Without a callback the
// link simply stays in Requested.
void report_connection_req(Link* l)
{
    l->state = LinkState::Requested;
    const gapc_connection_req_cb_t* const req = con_req_cbs();
    if (req != nullptr && req->le_connection_req != nullptr) {
        req->le_connection_req(conidx_of(l), 0, l->actv_idx, l->role, &l->peer, &l->con, l->clk_accuracy);
    }
}

void write_hdr(uint8_t* p, uint16_t conhdl) { (void)put16(p, conhdl); }

// The answer to a peer's write of a GAP characteristic: once, for its token.
uint16_t write_token_cfm(uint8_t conidx, uint16_t token, uint16_t status, TokenKind kind)
{
    // Kind and token must both match, so an answer meant for an earlier request, or for a name
    // instead of an appearance, is turned away without touching the request that is open.
    Link* const l = link_established(conidx);
    if (l == nullptr || l->tok_kind != kind || l->token != token) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // Cleared before the answer goes out: a second confirmation with the same token then finds no
    // open request and gets GAP_ERR_COMMAND_DISALLOWED.
    l->tok_kind = kTokNone;
    att_write_answer(conidx, status);
    return GAP_ERR_NO_ERROR;
}

// ---- events ---------------------------------------------------------------------------

void con_cmp(const uint8_t* p, uint8_t len, bool enhanced)
{
    // The enhanced event carries two extra 6-byte addresses, hence 19 + 12 = 31 bytes. A shorter
    // event is dropped before its fields are read.
    const uint8_t need = enhanced ? 31 : 19;
    if (len < need) {
        return;
    }
    const uint8_t status = p[1];
    const uint8_t role = p[4];
    if (status != 0) {
        // Only an initiating that ended without a link gives a failed
        // connection complete (cancel, time-out).
        (void)gapm_le_init_ended(hl_err_from_hci(status));
        return;
    }
    // A connection handle has 12 bits; the rest of the 16-bit field is reserved and must not take
    // part in the lookup.
    const uint16_t conhdl = get16(&p[2]) & HCI_HANDLE_MASK;
    Link* const l = link_alloc(Transport::Le, conhdl);
    if (l == nullptr) {
        // No room (or a handle already in use): the link is refused at once.
        refuse_link(conhdl, HCI_ERR_REMOTE_USER_TERM_CON);
        // The initiating is over even though its link was refused, so the manager has to hear of
        // it here too. A peripheral link had no initiating to end.
        if (role == GAP_ROLE_LE_CENTRAL_LINK) {
            (void)gapm_le_init_ended(GAP_ERR_INSUFF_RESOURCES);
        }
        return;
    }
    l->role = role;
    l->peer.addr_type = p[5] & 0x01;  // identity types (2, 3) map onto public and random
    memcpy(l->peer.addr, &p[6], GAP_BD_ADDR_LEN);
    // Interval, latency, timeout and clock accuracy have the same layout in both events and differ
    // only in their start: offset 12 in the plain event, offset 24 in the enhanced one.
    const uint8_t* q = &p[12];
    if (enhanced) {
        q += 12;  // local and peer resolvable private addresses
    }
    l->con.interval = get16(&q[0]);
    l->con.latency = get16(&q[2]);
    l->con.sup_to = get16(&q[4]);
    l->clk_accuracy = q[6];
    // 23 is the default ATT MTU on LE, valid until the two sides exchange a larger one.
    l->att_mtu = 23;
    if (role == GAP_ROLE_LE_CENTRAL_LINK) {
        // Ending the initiating yields the activity index, which report_connection_req passes on,
        // so this has to come first.
        l->actv_idx = gapm_le_init_ended(GAP_ERR_NO_ERROR);
        report_connection_req(l);
    } else if (gapm_le_connectable_adv_started()) {
        // The advertising set's termination names the activity; the request
        // waits for it.
        l->state = LinkState::Pending;
    } else {
        report_connection_req(l);
    }
}

// Handles the LE subevents except the advertising set termination. The connection completes are
// taken first because no link exists for their handle yet; the others need an established link, so
// events that arrive before the application's confirmation are dropped.
void le_evt(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    (void)evt_code;
    if (len < 1) {
        return;
    }
    switch (p[0]) {
    case kSubevtConCmp:
        con_cmp(p, len, false);
        return;
    case kSubevtEnhConCmp:
        con_cmp(p, len, true);
        return;
    default:
        break;
    }
    // Four bytes cover the handle in both layouts: bytes 1 and 2 without a status, bytes 2 and 3
    // with one. Each case then checks the length its own fields need.
    if (len < 4) {
        return;
    }
    // The events without a status byte carry the handle right after their
    // subevent code.
    const bool no_status = p[0] == kSubevtLtkReq || p[0] == kSubevtRemConParamReq || p[0] == kSubevtDataLenChg;
    const uint16_t conhdl = get16(no_status ? &p[1] : &p[2]) & HCI_HANDLE_MASK;
    Link* const l = link_of_hdl(conhdl);
    if (l == nullptr || l->state != LinkState::Established) {
        return;
    }
    const uint8_t conidx = conidx_of(l);
    // In the events without a status byte this is the low byte of the handle, so their cases must
    // not use it.
    const uint8_t status = p[1];
    switch (p[0]) {
    case kSubevtConUpdCmp:
        // A failed update leaves the stored parameters alone, as the old ones still apply to the
        // link.
        if (len >= 10 && status == 0) {
            l->con = gapc_le_con_param_t{get16(&p[4]), get16(&p[6]), get16(&p[8])};
            if (le_config_cbs() != nullptr && le_config_cbs()->param_updated != nullptr) {
                le_config_cbs()->param_updated(conidx, 0, &l->con);
            }
        }
        return;
    case kSubevtRdRemFeatsCmp:
        if (len >= 12) {
            gap_le_feats_t f;
            memcpy(f.feats, &p[4], GAP_LE_FEATS_LEN);
            // The feature bytes are handed over only on success; on an error the requester gets
            // the status and a null pointer. The structure lives on this stack frame and is valid
            // just for the call.
            proc_done(conidx, kProcFeatures, hl_err_from_hci(status), status == 0 ? &f : nullptr);
        }
        return;
    case kSubevtLtkReq:
        if (len >= 13) {
            // After the subevent code and handle come the 8-byte random number at offset 3 and the
            // diversifier at offset 11, which makes 13 bytes.
            smp_ltk_request(conidx, get16(&p[11]), &p[3]);
        }
        return;
    case kSubevtRemConParamReq:
        if (len >= 11) {
            const gapc_le_con_param_nego_t prm{get16(&p[3]), get16(&p[5]), get16(&p[7]), get16(&p[9])};
            // With nobody to decide, the request is declined right here. The controller waits for
            // a reply to this event, so leaving it unanswered is no option.
            if (le_config_cbs() == nullptr || le_config_cbs()->param_update_req == nullptr) {
                uint8_t nr[3];
                write_hdr(nr, conhdl);
                nr[2] = kHciErrUnacceptableConParam;
                (void)cmd_send(conidx, kLeRemConParamNegReply, nr, sizeof nr);
                return;
            }
            // Stored before the callback so that the application may call
            // gapc_le_update_params_cfm from within it. The reply is built from param_req, as the
            // confirmation does not repeat the peer's values.
            l->param_req_pending = true;
            l->param_req = prm;
            le_config_cbs()->param_update_req(conidx, 0, &prm);
        }
        return;
    case kSubevtDataLenChg:
        if (len >= 11 && le_config_cbs() != nullptr && le_config_cbs()->packet_size_updated != nullptr) {
            le_config_cbs()->packet_size_updated(conidx, 0, get16(&p[3]), get16(&p[5]), get16(&p[7]), get16(&p[9]));
        }
        return;
    case kSubevtPhyUpdCmp:
        if (len >= 6 && status == 0 && le_config_cbs() != nullptr && le_config_cbs()->phy_updated != nullptr) {
            le_config_cbs()->phy_updated(conidx, 0, p[4], p[5]);
        }
        return;
    case kSubevtSubrateChg:
        if (len >= 14) {
            const bool mine = l->proc[kProcSubrate].busy;
            if (mine) {
                proc_done(conidx, kProcSubrate, hl_err_from_hci(status));
            }
            if (status == 0 && le_config_cbs() != nullptr && le_config_cbs()->subrate_updated != nullptr) {
                const gapc_le_subrate_t s{get16(&p[4]), get16(&p[6]), get16(&p[8]), get16(&p[10])};
                le_config_cbs()->subrate_updated(conidx, 0, &s);
            }
        }
        return;
    default:
        return;
    }
}

// Second half of a peripheral connection: con_cmp parks the link as Pending, and the termination
// of the advertising set supplies the activity index that the connection request has to carry.
void adv_set_terminated(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    (void)evt_code;
    if (len < 6) {
        return;
    }
    const uint8_t status = p[1];
    const uint8_t adv_hdl = p[2];
    const uint16_t conhdl = get16(&p[3]) & HCI_HANDLE_MASK;
    // The manager is told for a failed status as well, since the set has stopped either way; it
    // then gets GAP_INVALID_CONHDL because no connection came of it.
    const uint8_t actv_idx = gapm_le_adv_terminated(adv_hdl, status, status == 0 ? conhdl : GAP_INVALID_CONHDL);
    if (status != 0) {
        return;
    }
    Link* const l = link_of_hdl(conhdl);
    // A link that con_cmp reported straight away is no longer Pending, which keeps it from being
    // reported twice.
    if (l != nullptr && l->state == LinkState::Pending) {
        l->actv_idx = actv_idx;
        report_connection_req(l);
    }
}

// Clears the security and channel state of the link first and tells the observers last, so they
// run after both layers have dropped the connection.
void link_down(uint8_t conidx, uint16_t reason)
{
    (void)reason;
    smp_link_down(conidx);
    l2cap_link_down(conidx);
    for (const gapc_le_link_observer_t* o : g_obs) {
        if (o != nullptr && o->link_down != nullptr) {
            o->link_down(conidx);
        }
    }
}

// Returns whether the disconnection was taken. The handle goes to the callback unchecked, so
// telling its own handles from others is up to the callback.
bool other_disconnected(uint16_t conhdl, uint8_t hci_reason)
{
    if (g_cis_disc == nullptr) {
        return false;
    }
    g_cis_disc(conhdl, hci_reason);
    return true;
}

// Frames on channels other than ATT and SMP are dropped without an answer.
void l2cap_rx(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len)
{
    if (cid == kCidAtt) {
        att_rx(conidx, p, len);
    } else if (cid == kCidSmp) {
        smp_rx(conidx, p, len);
    }
}

uint16_t pairing_answer(uint8_t conidx, bool accept, bool passkey, uint32_t value)
{
    return passkey ? smp_passkey_answer(conidx, accept, value) : smp_numeric_compare_answer(conidx, accept);
}

// Filled by position, so the order must follow the members of TransportOps. gapc_le_init installs
// the table for LE links.
const TransportOps kLeOps = {l2cap_rx, link_down, smp_encryption_changed, other_disconnected, pairing_answer};

}  // namespace

}  // namespace gapc

using namespace gapc;

extern "C" {

void gapc_le_cis_disc_cb_set(gapc_le_cis_disc_cb cb) { g_cis_disc = cb; }

// Adding the same structure again succeeds without using a second slot: as slots fill from the
// front and are not released singly, the search meets the existing entry before a free one. Call
// it after gapc_le_init, which empties the table.
uint16_t gapc_le_link_observer_add(const gapc_le_link_observer_t* p_obs)
{
    if (p_obs == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    for (const gapc_le_link_observer_t*& o : g_obs) {
        if (o == nullptr || o == p_obs) {
            o = p_obs;
            return GAP_ERR_NO_ERROR;
        }
    }
    return GAP_ERR_INSUFF_RESOURCES;
}

void gapc_le_set_callbacks(const gapc_connection_req_cb_t* p_con_req, const gapc_security_cb_t* p_sec,
                           const gapc_connection_info_cb_t* p_info, const gapc_le_config_cb_t* p_le_config)
{
    callbacks_set(p_con_req, p_sec, p_info, p_le_config);
}

// Turns a reported connection into a usable one. It works once per link, as the state must be
// Requested; a Pending link cannot be confirmed before its request was told.
uint16_t gapc_le_connection_cfm(uint8_t conidx, uint32_t metainfo, const gapc_bond_data_t* p_data)
{
    (void)metainfo;
    Link* const l = link_get(conidx);
    if (l == nullptr || l->state != LinkState::Requested) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // Set before ATT and the observers are started, because lookups through link_established, and
    // so the calls they make from link_up, depend on this state.
    l->state = LinkState::Established;
    // Bond data is optional; without it the level and key flag of the link stay as they were.
    if (p_data != nullptr) {
        l->pairing_lvl = p_data->pairing_lvl;
        l->ltk_present = p_data->enc_key_present;
    }
    att_link_up(conidx);
    for (const gapc_le_link_observer_t* o : g_obs) {
        if (o != nullptr && o->link_up != nullptr) {
            o->link_up(conidx);
        }
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t gapc_le_get_peer_features(uint8_t conidx, uint32_t metainfo, gapc_le_get_feats_cmp_cb cb)
{
    uint8_t prm[2];
    write_hdr(prm, gapc_get_conhdl(conidx));
    // The result carries data, so the typed callback goes in the last argument and the plain
    // completion slot stays null. The procedure ends in le_evt with the remote features event.
    return proc_start(conidx, kProcFeatures, metainfo, nullptr, kLeRdRemFeats, prm, sizeof prm, cb);
}

uint16_t gapc_set_ping_to(uint8_t conidx, uint32_t metainfo, uint16_t timeout, gapc_proc_cmp_cb cb)
{
    if (timeout == 0) {
        return GAP_ERR_INVALID_PARAM;
    }
    uint8_t prm[4];
    write_hdr(prm, gapc_get_conhdl(conidx));
    (void)put16(&prm[2], timeout);
    return proc_start(conidx, kProcPing, metainfo, cb, kWrAuthPayloadTo, prm, sizeof prm);
}

uint16_t gapc_le_update_subrate(uint8_t conidx, uint32_t metainfo, const gapc_le_subrate_req_t* p_param,
                                gapc_proc_cmp_cb cb)
{
    // Rejects a zero minimum and a reversed range before a procedure is opened: 4 to 2 fails, 4 to
    // 4 passes.
    if (p_param == nullptr || p_param->subrate_min == 0 || p_param->subrate_max < p_param->subrate_min) {
        return GAP_ERR_INVALID_PARAM;
    }
    uint8_t prm[12];
    uint8_t* p = prm;
    p = put16(p, gapc_get_conhdl(conidx));
    p = put16(p, p_param->subrate_min);
    p = put16(p, p_param->subrate_max);
    p = put16(p, p_param->max_latency);
    p = put16(p, p_param->continuation_number);
    (void)put16(p, p_param->supervision_to_10ms);
    return proc_start(conidx, kProcSubrate, metainfo, cb, kLeSubrateReq, prm, sizeof prm);
}

uint16_t gapc_le_start_past(uint8_t conidx, uint32_t metainfo, uint8_t actv_idx, uint16_t service_data,
                            gapc_proc_cmp_cb cb)
{
    // The activity index is also sent as the advertising handle in the last byte of the command,
    // so it must name an activity that exists.
    if (gapm_actv_get_state(actv_idx) == GAPM_ACTV_FREE) {
        return GAP_ERR_INVALID_PARAM;
    }
    uint8_t prm[5];
    uint8_t* p = prm;
    p = put16(p, gapc_get_conhdl(conidx));
    p = put16(p, service_data);
    (void)put8(p, actv_idx);
    return proc_start(conidx, kProcPast, metainfo, cb, kLePerAdvSetInfoTransfer, prm, sizeof prm);
}

// On a central link the command carries handle, random number, diversifier and key, 2 + 8 + 2 + 16
// = 28 bytes. On both roles the procedure is completed by smp_encryption_changed.
uint16_t gapc_le_encrypt(uint8_t conidx, uint32_t metainfo, const gapc_ltk_t* p_ltk, gapc_proc_cmp_cb cb)
{
    Link* const l = link_get(conidx);
    if (p_ltk == nullptr || l == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (l->role != GAP_ROLE_LE_CENTRAL_LINK) {
        // Only the central starts encryption; a peripheral asks for it.
        const uint16_t rc = proc_start(conidx, kProcEncrypt, metainfo, cb, 0, nullptr, 0);
        // The procedure is opened without an HCI command, and the security request leaves only
        // once that worked; a refused start sends nothing to the peer.
        if (rc == GAP_ERR_NO_ERROR) {
            gapc_smp_security_request(conidx, GAP_AUTH_BOND);
        }
        return rc;
    }
    uint8_t prm[28];
    uint8_t* p = prm;
    p = put16(p, l->conhdl);
    memcpy(p, p_ltk->randnb.nb, GAP_RAND_NB_LEN);
    p += GAP_RAND_NB_LEN;
    p = put16(p, p_ltk->ediv);
    memcpy(p, p_ltk->key.key, GAP_KEY_LEN);
    return proc_start(conidx, kProcEncrypt, metainfo, cb, kLeEnableEnc, prm, sizeof prm);
}

uint16_t gapc_le_get_name_cfm(uint8_t conidx, uint16_t token, uint16_t status, uint16_t complete_length,
                              uint8_t length, const uint8_t* p_name)
{
    (void)complete_length;
    Link* const l = link_established(conidx);
    if (l == nullptr || l->tok_kind != kTokName || l->token != token) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // Checked while the token is still open, so after this error the application can answer again.
    if (status == GAP_ERR_NO_ERROR && length > 0 && p_name == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    l->tok_kind = kTokNone;
    // A long name is read in parts: the offset of the read picks the part.
    const uint16_t off = l->att_req_offset;
    if (status != GAP_ERR_NO_ERROR) {
        att_read_answer(conidx, status, nullptr, 0);
    } else if (off > length) {
        att_read_answer(conidx, ATT_ERR_INVALID_OFFSET, nullptr, 0);
    } else {
        // With a 30-byte name and a read at offset 22 the last 8 bytes go out. An offset of
        // exactly 30 gives an empty, successful answer, which tells the peer that the name has
        // ended.
        att_read_answer(conidx, GAP_ERR_NO_ERROR, p_name + off, (uint16_t)(length - off));
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t gapc_le_get_appearance_cfm(uint8_t conidx, uint16_t token, uint16_t status, uint16_t appearance)
{
    Link* const l = link_established(conidx);
    if (l == nullptr || l->tok_kind != kTokAppearance || l->token != token) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    l->tok_kind = kTokNone;
    uint8_t v[2];
    (void)put16(v, appearance);
    att_read_answer(conidx, status, v, status == GAP_ERR_NO_ERROR ? 2 : 0);
    return GAP_ERR_NO_ERROR;
}

uint16_t gapc_le_set_appearance_cfm(uint8_t conidx, uint16_t token, uint16_t status)
{
    return write_token_cfm(conidx, token, status, kTokSetAppearance);
}

uint16_t gapc_le_set_name_cfm(uint8_t conidx, uint16_t token, uint16_t status)
{
    return write_token_cfm(conidx, token, status, kTokSetName);
}

uint16_t gapc_le_update_params_cfm(uint8_t conidx, bool accept, uint16_t ce_len_min, uint16_t ce_len_max)
{
    Link* const l = link_established(conidx);
    if (l == nullptr || !l->param_req_pending) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // The request stays pending after this error, so the application can repeat its answer with a
    // valid range.
    if (accept && ce_len_max < ce_len_min) {
        return GAP_ERR_INVALID_PARAM;
    }
    // One answer per request: the flag drops before either reply is sent.
    l->param_req_pending = false;
    if (!accept) {
        uint8_t nr[3];
        write_hdr(nr, l->conhdl);
        nr[2] = kHciErrUnacceptableConParam;
        return cmd_send(conidx, kLeRemConParamNegReply, nr, sizeof nr);
    }
    uint8_t prm[14];
    uint8_t* p = prm;
    p = put16(p, l->conhdl);
    p = put16(p, l->param_req.interval_min);
    p = put16(p, l->param_req.interval_max);
    p = put16(p, l->param_req.latency);
    p = put16(p, l->param_req.sup_to);
    p = put16(p, ce_len_min);
    (void)put16(p, ce_len_max);
    return cmd_send(conidx, kLeRemConParamReply, prm, sizeof prm);
}

// Resets the callbacks and observers and registers the event handlers, so it has to run before
// observers or the CIS callback are set.
void gapc_le_init(void)
{
    g_cis_disc = nullptr;
    memset(static_cast<void*>(g_obs), 0, sizeof g_obs);
    const uint8_t subevts[] = {kSubevtConCmp,        kSubevtConUpdCmp, kSubevtRdRemFeatsCmp, kSubevtLtkReq,
                               kSubevtRemConParamReq, kSubevtDataLenChg, kSubevtEnhConCmp,    kSubevtPhyUpdCmp,
                               kSubevtSubrateChg};
    for (uint8_t s : subevts) {
        (void)hl_hci_le_evt_handler_set(s, le_evt);
    }
    // The link layer takes the set's termination: it needs the connection
    // and hands the activity's part to the manager.
    (void)hl_hci_le_evt_handler_set(0x12, adv_set_terminated);
    transport_set(Transport::Le, &kLeOps);

    att_init();
    smp_init();
}

}  // extern "C"
