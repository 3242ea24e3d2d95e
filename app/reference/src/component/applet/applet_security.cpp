// Security applet, LE links and, in the BR/EDR images, BR/EDR links. Radio
// task only. One pairing is handled at a
// time: its keys collect in bond_data until it succeeds (stored) or fails
// (dropped), and bond_data starts empty for the next one.
#include "applet_security.h"

#include <string.h>

#include "applet_util.h"
#include "gapm.h"
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "gapc_bt.h"
#endif
#include "gapm_le.h"
#include "hl_hci.h"
#include "input_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"

namespace {

constexpr uint16_t kComponentId = COMPONENT_TYPE_APPLET | (APPLET_SUBTYPE_SECURITY << COMPONENT_ID_SUBTYPE_LSB);
// The id is part of the key of each stored bond record, so the assertion pins it: with another
// value, records already in storage would no longer be found under this component.
static_assert(kComponentId == 81);
// Passed to store and load, and checked again in cb_bond_data, which ignores answers of another
// type. A changed record layout under the same type would be read with the new layout if the
// length still suffices.
constexpr uint16_t kRecordType = 0;
// Stands in the place of a conidx in a load request to mean every stored peer. cb_bond_data tests
// for it before using the value as a link index.
constexpr uint8_t kAllPeers = 0xFF;
// An HCI opcode holds the group in its upper six bits and the command in its lower ten: (0x08 <<
// 10) | 0x18 = 0x2018.
constexpr uint16_t kHciLeRand = 0x2018;
constexpr uint8_t kLeRandBytes = 8;

// What the random bytes being fetched are for.
enum class RandFor : uint8_t { None, Irk, Ltk };
// LTK, EDIV and Rand of a legacy pairing: 16 + 2 + 8 bytes.
constexpr uint8_t kLtkRandBytes = GAP_KEY_LEN + 2 + GAP_RAND_NB_LEN;

// State shared by the host-stack callbacks, the bond data callback and the component contract. It
// holds one pairing, one pending resolving-list entry and one random fetch at a time, none of them
// kept per link, so starting another replaces what was there.
struct applet_security_env_t {
    component_cb_event cb_mediator_event;
    const input_prov_intf_t* p_input_intf;
    const output_prov_intf_t* p_output_intf;
    const bond_data_prov_intf_t* p_bond_data_intf;
    gapc_pairing_t cfg;
    // Filled by set_ral and handed to the host stack by applet_security_try_add_pending_ral; valid
    // for adding only while ral_add_pending is set.
    gapm_le_list_ral_entry_t ral_info;
    bool ral_add_pending;
    uint8_t sec_req_level;
    applet_security_bond_data_t bond_data;
    // Bits of applet_security_status_bf. The encryption request bit decides how cb_bond_data uses
    // a loaded record: as the answer to a peer's request when set, for an encryption started here
    // when clear.
    uint8_t status_bf;
    // Random bytes being fetched from the controller for one key.
    RandFor rand_for;
    uint8_t rand_conidx;
    uint8_t rand_need;
    uint8_t rand_have;
    uint32_t rand_seq;  // metainfo of the current fetch; older completions are dropped
    // Must hold the largest request, the 26 bytes of kLtkRandBytes. Copies into it are cut to
    // rand_need, so that value must not exceed the size of this buffer.
    uint8_t rand_buf[32];
    gap_bdaddr_t ral_added;  // entry whose privacy mode follows its addition
};

// NULL until configure has allocated it. Callbacks of commands and loads check it, while the
// security callbacks use it directly because they are registered only after the allocation
// succeeded.
applet_security_env_t* p_env;

// Reads p_env without a check, so it may be used only once the state exists. The arguments are
// evaluated only when an output provider is bound and must therefore have no side effects.
#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

// Callers pass payloads from their own stack, so p_params is valid only during the call and a
// receiver that needs it later has to copy it.
void event(uint16_t type, uint16_t status, const void* p_params)
{
    if (p_env->cb_mediator_event != NULL) {
        p_env->cb_mediator_event(type, status, p_params);
    }
}

void encryption_started(uint8_t conidx, uint16_t status)
{
    const component_event_encryption_started_t evt = {conidx};
    event(COMPONENT_EVENT_ENCRYPTION_STARTED, status, &evt);
}

// Must come last in the handling of a finished pairing, since it clears the bond data that the
// store, the resolving-list entry and the events are made from. The encryption request bit is left
// alone: it belongs to a load, not to the pairing.
void end_pairing()
{
    p_env->status_bf &= (uint8_t)~(STATUS_BF_PAIRING_BIT | STATUS_BF_LTK_GENERATED_BIT);
    memset(&p_env->bond_data, 0, sizeof p_env->bond_data);
    // A key still being generated belongs to the pairing that ended.
    p_env->rand_for = RandFor::None;
    // Completions still on their way carry the old number and are dropped by cb_le_rand, so they
    // cannot put bytes into the next pairing's key.
    p_env->rand_seq++;
}

// There is a single slot: a second call before the entry is taken replaces the first. The event
// goes out after the entry and its flag are complete, so its receiver can call
// applet_security_try_add_pending_ral from within the event.
void set_ral(const gap_bdaddr_t* p_identity, const gap_sec_key_t* p_peer_irk, const gap_sec_key_t* p_local_irk)
{
    p_env->ral_info.addr = *p_identity;
    p_env->ral_info.peer_irk = *p_peer_irk;
    p_env->ral_info.local_irk = *p_local_irk;
    p_env->ral_add_pending = true;
    event(APPLET_SECURITY_EVENT_RAL_PENDING, GAP_ERR_NO_ERROR, NULL);
}

const char* addr_kind(const gap_bdaddr_t* p) { return p->addr_type != 0 ? "Private" : "Public"; }

// ---- keys from the controller's random number generator ---------------------------------

void provide_generated(uint8_t conidx, RandFor what, const uint8_t* p)
{
    // The IRK is kept in the bond data as well as sent, because pairing_succeed needs it for both
    // the stored record and the resolving-list entry.
    if (what == RandFor::Irk) {
        memcpy(p_env->bond_data.local_irk.key, p, GAP_KEY_LEN);
        PRINT("    IRK generated");
        gapc_le_pairing_provide_irk(conidx, &p_env->bond_data.local_irk);
        return;
    }
    gapc_ltk_t ltk;
    memcpy(ltk.key.key, p, GAP_KEY_LEN);
    // Layout of the 26 bytes: 0 to 15 the key, 16 and 17 the EDIV with its low byte first, 18 to
    // 25 the Rand. Bytes 0x34, 0x12 at 16 and 17 give EDIV 0x1234.
    ltk.ediv = (uint16_t)(p[GAP_KEY_LEN] | (p[GAP_KEY_LEN + 1] << 8));
    memcpy(ltk.randnb.nb, p + GAP_KEY_LEN + 2, GAP_RAND_NB_LEN);
    ltk.key_size = GAP_KEY_LEN;
    gapc_le_pairing_provide_ltk(conidx, &ltk);
    // Ours, apart from the one the peer distributes: a later encryption
    // request of the peer names this one.
    p_env->bond_data.local_ltk = ltk;
    // Set here so that the record counts as having an LTK even when the peer distributes none;
    // cb_bond_data and pairing_succeed look only at this bit. The level is a starting value that
    // key_received overwrites when keys of the peer arrive afterwards.
    p_env->bond_data.keys.valid_key_bf |= GAP_KDIST_ENCKEY;
    p_env->bond_data.keys.pairing_lvl = GAP_PAIRING_UNAUTH;
    p_env->status_bf |= STATUS_BF_LTK_GENERATED_BIT;
}

// Runs once per LE Rand command of a fetch and collects the bytes until rand_need is reached. The
// commands of one fetch share one metainfo, so their results are simply appended in the order they
// complete.
void cb_le_rand(uint16_t /*opcode*/, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    if (p_env == NULL || metainfo != p_env->rand_seq || p_env->rand_for == RandFor::None) {
        return;  // a fetch of a pairing that has ended
    }
    // The event starts with the status byte, followed by eight random bytes, so at least nine
    // bytes are needed before the copy may read it.
    if (p_evt == NULL || evt_len < 1u + kLeRandBytes || p_evt[0] != 0) {
        // Without random bytes no key is made: the pairing is left to time out.
        PRINT("Random number generation failed (conidx = %d)", p_env->rand_conidx);
        p_env->rand_for = RandFor::None;
        p_env->rand_seq++;
        return;
    }
    // The last command usually brings more than is needed: for 26 bytes, 24 are there after three
    // completions and the fourth contributes 26 - 24 = 2 of its eight.
    const uint8_t n = (uint8_t)(p_env->rand_need - p_env->rand_have < kLeRandBytes ? p_env->rand_need - p_env->rand_have
                                                                                  : kLeRandBytes);
    memcpy(&p_env->rand_buf[p_env->rand_have], &p_evt[1], n);
    p_env->rand_have = (uint8_t)(p_env->rand_have + n);
    if (p_env->rand_have < p_env->rand_need) {
        return;
    }
    // The fetch is closed before the key is handed over, so no further completion can match it
    // while provide_generated runs. The purpose is saved first because closing the fetch clears
    // it.
    const RandFor what = p_env->rand_for;
    p_env->rand_for = RandFor::None;
    p_env->rand_seq++;
    provide_generated(p_env->rand_conidx, what, p_env->rand_buf);
    memset(p_env->rand_buf, 0, sizeof p_env->rand_buf);
}

// Starts a fetch and returns; the key reaches the host stack from cb_le_rand. A fetch still
// running is abandoned, because the new number makes its completions stale. The state is set
// before the first command so that a completion finds it ready.
void generate(uint8_t conidx, RandFor what, uint8_t bytes)
{
    p_env->rand_seq++;
    p_env->rand_for = what;
    p_env->rand_conidx = conidx;
    p_env->rand_need = bytes;
    p_env->rand_have = 0;
    // One command per started block of eight bytes: 16 bytes take two commands, 26 take four (got
    // = 0, 8, 16, 24).
    for (uint8_t got = 0; got < bytes; got = (uint8_t)(got + kLeRandBytes)) {
        void* p_params = NULL;
        if (hl_hci_cmd_send(kHciLeRand, p_env->rand_seq, 0, cb_le_rand, &p_params) != GAP_ERR_NO_ERROR) {
            PRINT("Random number generation failed (conidx = %d)", conidx);
            p_env->rand_for = RandFor::None;
            // Commands sent before the failing one will still complete; the new number makes
            // cb_le_rand ignore them.
            p_env->rand_seq++;
            return;
        }
    }
}

// ---- host-stack security callbacks ------------------------------------------------------------

bool is_bt_link(uint8_t conidx)
{
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    (void)conidx;
    return false;
#else
    return !utils_is_low_energy(conidx);
#endif
}

// The LTK a peer's encryption request names: ours from a legacy pairing,
// else the bond's (agreed) one.
const gapc_ltk_t* requested_ltk(const applet_security_bond_data_t* p_rec)
{
    // After a legacy pairing in which both sides distributed a key, this yields local_ltk while
    // own_ltk yields keys.ltk. With secure connections local_ltk has key size 0 and both yield the
    // agreed key in keys.ltk.
    return p_rec->local_ltk.key_size != 0 ? &p_rec->local_ltk : &p_rec->keys.ltk;
}

// The LTK this device encrypts with: the peer's, else ours.
const gapc_ltk_t* own_ltk(const applet_security_bond_data_t* p_rec)
{
    return p_rec->keys.ltk.key_size != 0 ? &p_rec->keys.ltk : &p_rec->local_ltk;
}

void pairing_req(uint8_t conidx, uint32_t /*metainfo*/, uint8_t auth_level)
{
    PRINT("Pairing request (conidx = %d, auth_level = %d)", conidx, auth_level);
    // The required level is applied before the request is accepted, in the same order as for a
    // pairing started by COMPONENT_CONTROL_PAIR, so both directions use the same level and
    // parameters.
    gapm_le_configure_security_level(p_env->sec_req_level);
    gapc_le_pairing_accept(conidx, true, &p_env->cfg, 0);
    p_env->status_bf |= STATUS_BF_PAIRING_BIT;
}

// The displayed passkey as the 128-bit little-endian TK of legacy pairing.
gap_sec_key_t passkey_tk()
{
    gap_sec_key_t tk = {};
    const uint32_t v = APPLET_SECURITY_LE_DISPLAY_PASSKEY;
    // Low byte first, the rest of the 16 bytes staying zero. The passkey 999999 is 0x0F423F and
    // gives 3F 42 0F 00; six digits never reach the fourth byte.
    tk.key[0] = (uint8_t)v;
    tk.key[1] = (uint8_t)(v >> 8);
    tk.key[2] = (uint8_t)(v >> 16);
    tk.key[3] = (uint8_t)(v >> 24);
    return tk;
}

void info_req(uint8_t conidx, uint32_t /*metainfo*/, uint8_t exp_info)
{
    PRINT("Information requested (conidx = %d, exp_info = %d)", conidx, exp_info);
    switch (exp_info) {
    case GAPC_INFO_IRK:
        // The one case answered later: the reply goes out from provide_generated once both random
        // blocks are in.
        generate(conidx, RandFor::Irk, GAP_KEY_LEN);
        break;
    case GAPC_INFO_TK_DISPLAYED: {
        const gap_sec_key_t tk = passkey_tk();
        gapc_le_pairing_provide_tk(conidx, true, &tk);
        break;
    }
    case GAPC_INFO_PASSKEY_DISPLAYED:
        gapc_pairing_provide_passkey(conidx, true, APPLET_SECURITY_LE_DISPLAY_PASSKEY);
        break;
    // This device has no out-of-band data and no keyboard: the request is
    // refused at once rather than left to time out.
    case GAPC_INFO_TK_OOB:
    case GAPC_INFO_TK_ENTERED:
        gapc_le_pairing_provide_tk(conidx, false, NULL);
        break;
    case GAPC_INFO_PASSKEY_ENTERED:
        gapc_pairing_provide_passkey(conidx, false, 0);
        break;
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    case GAPC_INFO_BT_IOCAP:
        gapc_bt_pairing_provide_iocap(conidx, true, GAP_IO_CAP_NO_INPUT_NO_OUTPUT, GAP_BT_AUTH_BOND_BIT, 3, 3, NULL,
                                      NULL);
        break;
    case GAPC_INFO_BT_PIN_CODE: {
        static const char kPin[] = APPLET_SECURITY_BT_PIN_CODE;
        // sizeof counts the terminating zero, hence the - 1. The length given to the host stack
        // below is a fixed 6, so a build setting of another length has to stop the compilation.
        static_assert(sizeof kPin - 1 == 6, "the PIN code setting has six digits");
        gapc_bt_pairing_provide_pin_code(conidx, true, 6, reinterpret_cast<const uint8_t*>(kPin));
        break;
    }
    case GAPC_INFO_BT_PASSKEY:
        gapc_pairing_provide_passkey(conidx, true, APPLET_SECURITY_BT_PASSKEY);
        break;
#endif
    default:
        break;  // a CSRK (never distributed by this device) or OOB data (never announced)
    }
}

void ltk_req(uint8_t conidx, uint32_t /*metainfo*/, uint8_t key_size)
{
    PRINT("LTK request (conidx = %d, key_size = %d)", conidx, key_size);
    // Fetches the key, EDIV and Rand in one go; provide_generated splits them and replies.
    generate(conidx, RandFor::Ltk, kLtkRandBytes);
}

void key_received(uint8_t conidx, uint32_t /*metainfo*/, const gapc_pairing_keys_t* p_keys)
{
    PRINT("Key received (conidx = %d, valid_key_bf = 0x%02X)", conidx, p_keys->valid_key_bf);
    // Keys are added to what is already collected, and the bits are ORed in, so keys may come in
    // several calls and a locally generated LTK stays noted.
    gapc_pairing_keys_t* const k = &p_env->bond_data.keys;
    k->pairing_lvl = p_keys->pairing_lvl;
    if ((p_keys->valid_key_bf & GAP_KDIST_ENCKEY) != 0) {
        k->ltk = p_keys->ltk;
        k->valid_key_bf |= GAP_KDIST_ENCKEY;
    }
    if ((p_keys->valid_key_bf & GAP_KDIST_IDKEY) != 0) {
        k->irk = p_keys->irk;
        k->valid_key_bf |= GAP_KDIST_IDKEY;
        // The identity is recorded for the link at once, before the pairing has succeeded, so from
        // here on the link can be known by its identity address.
        utils_set_identity(conidx, &p_keys->irk.identity);
    }
    if ((p_keys->valid_key_bf & GAP_KDIST_SIGNKEY) != 0) {
        k->csrk = p_keys->csrk;
        k->valid_key_bf |= GAP_KDIST_SIGNKEY;
    }
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    if ((p_keys->valid_key_bf & GAP_KDIST_LINKKEY) != 0) {
        k->link_key = p_keys->link_key;
        k->valid_key_bf |= GAP_KDIST_LINKKEY;
    }
#endif
}

// Stores the collected keys, marks the link, prepares the resolving-list entry and announces the
// result, in that order, so a receiver of the paired event finds the record handed to the provider
// and the link already marked.
void pairing_succeed(uint8_t conidx, uint32_t /*metainfo*/, uint8_t pairing_level, bool /*enc_key_present*/,
                     uint8_t /*key_type*/)
{
    applet_security_bond_data_t* const b = &p_env->bond_data;
    const bool has_identity = (b->keys.valid_key_bf & GAP_KDIST_IDKEY) != 0;
    PRINT("Pairing succeed (conidx = %d, level = %d)", conidx, pairing_level);
    if (has_identity) {
        const uint8_t* a = b->keys.irk.identity.addr;
        PRINT("Identity - %02X:%02X:%02X:%02X:%02X:%02X (%s)", a[5], a[4], a[3], a[2], a[1], a[0],
              addr_kind(&b->keys.irk.identity));
    }
    if (p_env->p_bond_data_intf != NULL) {
        // The identity address is preferred because a private address changes and would not find
        // the record again. Without an identity the link's current address is the key; if that is
        // unknown too, nothing is stored but the pairing is still announced.
        const gap_bdaddr_t* const p_owner = has_identity ? &b->keys.irk.identity : utils_get_addr(conidx);
        if (p_owner != NULL) {
            PRINT("Pairing succeed store (identity, valid_key_bf=0x%02X)", b->keys.valid_key_bf);
            p_env->p_bond_data_intf->store(kComponentId, kRecordType, p_owner, sizeof *b, b);
        }
    }
    utils_set_paired(conidx, b->keys.pairing_lvl);
    // Either kind of key is enough: the LTK for an LE link or the link key for a BR/EDR one.
    if ((b->keys.valid_key_bf & (GAP_KDIST_ENCKEY | GAP_KDIST_LINKKEY)) != 0) {
        utils_set_encryption_key_known(conidx);
    }
    if (has_identity) {
        // Needs the peer's identity and IRK, so a peer that distributed none gets no entry. The
        // local IRK is all zero when none was generated in this pairing.
        set_ral(&b->keys.irk.identity, &b->keys.irk.key, &b->local_irk);
    }
    const component_event_paired_t evt = {conidx, pairing_level};
    event(COMPONENT_EVENT_PAIRED, GAP_ERR_NO_ERROR, &evt);
    end_pairing();
}

// Nothing is stored: end_pairing drops whatever keys had arrived. The event goes out with a
// failing status, by which its receiver must tell the reason byte from a pairing level.
void pairing_failed(uint8_t conidx, uint32_t /*metainfo*/, uint16_t reason)
{
    PRINT("Pairing failed (conidx = %d, reason = %d)", conidx, reason);
    const component_event_paired_t evt = {conidx, (uint8_t)reason};
    event(COMPONENT_EVENT_PAIRED, GAP_ERR_UNEXPECTED, &evt);
    end_pairing();
}

void le_encrypt_req(uint8_t conidx, uint32_t /*metainfo*/, uint16_t /*ediv*/, const gap_le_random_nb_t* /*p_rand*/)
{
    PRINT("LE encryption request (conidx = %d)", conidx);
    if (p_env->p_bond_data_intf == NULL) {
        // No keys can be known: the peer is told so and pairs again.
        gapc_le_encrypt_req_reply(conidx, false, NULL, 0);
        return;
    }
    // Set before the load, since the provider may answer from within the call and cb_bond_data
    // would otherwise take the record for an encryption started by this device. The reply to the
    // peer is sent there.
    p_env->status_bf |= STATUS_BF_ENCRYPT_REQ_BIT;
    p_env->p_bond_data_intf->load(kComponentId, kRecordType, conidx);
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
void bt_encrypt_req(uint8_t conidx, uint32_t /*metainfo*/)
{
    PRINT("BT encryption request (conidx = %d)", conidx);
    if (p_env->p_bond_data_intf == NULL) {
        gapc_bt_encrypt_req_reply(conidx, false, NULL);  // the peer pairs again
        return;
    }
    // The same path as for LE; cb_bond_data recognises the link as BR/EDR and replies with the
    // link key instead of an LTK.
    p_env->status_bf |= STATUS_BF_ENCRYPT_REQ_BIT;
    p_env->p_bond_data_intf->load(kComponentId, kRecordType, conidx);
}

void peer_iocap(uint8_t conidx, uint32_t /*metainfo*/, uint8_t iocap, uint8_t auth_req_bf, bool oob_present)
{
    PRINT("Peer IO capabilities (conidx = %d, iocap = %d, auth_req_bf = %d, oob_present = %d)", conidx, iocap,
          auth_req_bf, oob_present ? 1 : 0);
}

void display_passkey(uint8_t conidx, uint32_t /*metainfo*/, uint32_t passkey)
{
    PRINT("Display passkey (conidx = %d, passkey = %d)", conidx, (int)passkey);
}
#endif

void auth_info(uint8_t conidx, uint32_t /*metainfo*/, uint8_t sec_lvl, bool encrypted, uint8_t /*key_size*/)
{
    PRINT("Authentication info (conidx = %d, sec_lvl = %d, encrypted = %d)", conidx, sec_lvl, encrypted ? 1 : 0);
    // A BR/EDR link's encryption is announced by its own applets.
    if (encrypted && !is_bt_link(conidx)) {
        encryption_started(conidx, GAP_ERR_NO_ERROR);
    }
}

void auth_req(uint8_t conidx, uint32_t /*metainfo*/, uint8_t auth_level)
{
    PRINT("Authentication request (conidx = %d, auth_level = %d)", conidx, auth_level);
}

void numeric_compare_req(uint8_t conidx, uint32_t /*metainfo*/, uint32_t value)
{
    PRINT("Numeric comparison request (conidx = %d, value = %d)", conidx, (int)value);
    gapc_pairing_numeric_compare_rsp(conidx, true);
}

void key_pressed(uint8_t conidx, uint32_t /*metainfo*/, uint8_t notification_type)
{
    PRINT("Key pressed (conidx = %d, notification_type = %d", conidx, notification_type);
}

gapc_security_cb_t security_cbs()
{
    // Zeroed first, so a callback that is not assigned below is NULL.
    gapc_security_cb_t cbs = {};
    cbs.le_encrypt_req = le_encrypt_req;
    cbs.auth_info = auth_info;
    cbs.pairing_succeed = pairing_succeed;
    cbs.pairing_failed = pairing_failed;
    cbs.info_req = info_req;
    cbs.auth_req = auth_req;
    cbs.pairing_req = pairing_req;
    cbs.numeric_compare_req = numeric_compare_req;
    cbs.key_pressed = key_pressed;
    cbs.ltk_req = ltk_req;
    cbs.key_received = key_received;
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    cbs.bt_encrypt_req = bt_encrypt_req;
    cbs.peer_iocap = peer_iocap;
    cbs.display_passkey = display_passkey;
#endif
    return cbs;
}
const gapc_security_cb_t kSecurityCbs = security_cbs();

// ---- bond data ----------------------------------------------------------------------------

void cb_local_encrypt(uint8_t conidx, uint32_t /*metainfo*/, uint16_t status)
{
    if (p_env != NULL && status != GAP_ERR_NO_ERROR) {
        encryption_started(conidx, status);
    }
}

// Receives the records of three kinds of load: all peers after the bind, a peer's encryption
// request, and a local COMPONENT_CONTROL_ENCRYPT. The conidx tells the first from the others, and
// the encryption request bit tells those two apart.
void cb_bond_data(uint16_t /*component_id*/, uint16_t type, uint8_t conidx, bool found, uint16_t length,
                  const void* p_data)
{
    if (p_env == NULL || type != kRecordType) {
        return;
    }
    // Only a whole record is taken.
    applet_security_bond_data_t rec;
    // A record shorter than the current structure counts as not found, so enlarging
    // applet_security_bond_data_t makes older records unusable and their peers have to pair again.
    // Extra bytes at the end of a longer one are ignored.
    found = found && p_data != NULL && length >= sizeof rec;
    if (found) {
        memcpy(&rec, p_data, sizeof rec);
    }
    // Only prepares a resolving-list entry, and returns without touching the encryption request
    // bit, so a peer's request that is waiting for its own record is not disturbed.
    if (conidx == kAllPeers) {
        if (found && (rec.keys.valid_key_bf & GAP_KDIST_IDKEY) != 0) {
            set_ral(&rec.keys.irk.identity, &rec.keys.irk.key, &rec.local_irk);
        }
        return;
    }
    const bool encrypt_req = (p_env->status_bf & STATUS_BF_ENCRYPT_REQ_BIT) != 0;
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    if (is_bt_link(conidx)) {
        const bool has_link_key = found && (rec.keys.valid_key_bf & GAP_KDIST_LINKKEY) != 0;
        if (encrypt_req) {
            // Without a link key the refusal is still sent, so the request does not stay
            // unanswered.
            gapc_bt_encrypt_req_reply(conidx, has_link_key, has_link_key ? &rec.keys.link_key : NULL);
        }
        p_env->status_bf &= (uint8_t)~STATUS_BF_ENCRYPT_REQ_BIT;
        memset(&rec, 0, sizeof rec);
        return;
    }
#endif
    const bool has_ltk = found && (rec.keys.valid_key_bf & GAP_KDIST_ENCKEY) != 0;
    if (encrypt_req) {
        // The peer asked: the stored LTK, whatever EDIV and Rand it sent.
        const gapc_ltk_t* const p_ltk = requested_ltk(&rec);
        gapc_le_encrypt_req_reply(conidx, has_ltk, has_ltk ? &p_ltk->key : NULL, has_ltk ? p_ltk->key_size : 0);
    } else if (has_ltk) {
        // A failure can show up in two ways: at once in the returned status, reported below, or
        // later in cb_local_encrypt. Either one ends in the same event.
        const uint16_t status = gapc_le_encrypt(conidx, 0, own_ltk(&rec), cb_local_encrypt);
        if (status != GAP_ERR_NO_ERROR) {
            encryption_started(conidx, status);
        }
    } else {
        encryption_started(conidx, GAP_ERR_COMMAND_DISALLOWED);
    }
    p_env->status_bf &= (uint8_t)~STATUS_BF_ENCRYPT_REQ_BIT;
    memset(&rec, 0, sizeof rec);
}

// ---- component contract ---------------------------------------------------------------------

void cb_input(uint16_t /*type*/, const void* /*p*/) {}

// Each command's parameter starts with the conidx byte, so a NULL parameter leaves nothing to act
// on and the command is dropped.
void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL || p_params == NULL) {
        return;
    }
    const uint8_t conidx = *static_cast<const uint8_t*>(p_params);
    switch (type) {
    case COMPONENT_CONTROL_PAIR:
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
        if (is_bt_link(conidx)) {
            // On BR/EDR no pairing is started directly: the required level is raised on the link,
            // and the resulting requests arrive through info_req and the other callbacks.
            gapc_bt_set_required_security_level(conidx, 1);
            p_env->status_bf |= STATUS_BF_PAIRING_BIT;
            break;
        }
#endif
        gapm_le_configure_security_level(p_env->sec_req_level);
        gapc_le_bond(conidx, &p_env->cfg, 0, NULL);
        p_env->status_bf |= STATUS_BF_PAIRING_BIT;
        break;
    case COMPONENT_CONTROL_SECURITY_REQ:
        gapc_le_request_security(conidx, GAP_AUTH_REQ_SEC_CON_BOND);
        break;
    case COMPONENT_CONTROL_ENCRYPT:
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
        if (is_bt_link(conidx)) {
            gapc_bt_set_required_security_level(conidx, 1);
            break;
        }
#endif
        // Makes cb_bond_data treat the coming record as one for a local encryption. It has to be
        // cleared before the load, which may be answered from within the call.
        p_env->status_bf &= (uint8_t)~STATUS_BF_ENCRYPT_REQ_BIT;
        if (p_env->p_bond_data_intf == NULL) {
            encryption_started(conidx, GAP_ERR_COMMAND_DISALLOWED);
            break;
        }
        p_env->p_bond_data_intf->load(kComponentId, kRecordType, conidx);
        break;
    default:
        break;
    }
}

// The image's pairing parameters when the configurer gives none.
constexpr applet_security_mediator_cfg_t kDefaultCfg = {
    GAP_SEC1_NOAUTH_PAIR_ENC,
    {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, GAP_KEY_LEN,
     GAP_KDIST_ENCKEY | GAP_KDIST_IDKEY | GAP_KDIST_LINKKEY, GAP_KDIST_ENCKEY | GAP_KDIST_IDKEY | GAP_KDIST_LINKKEY}};

void configure(const void* p_cfg, component_cb_event cb_event)
{
    p_env = static_cast<applet_security_env_t*>(ke_malloc_user(sizeof(applet_security_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;  // the profile heap is sized for every component; nothing is registered without state
    }
    memset(p_env, 0, sizeof *p_env);
    p_env->cb_mediator_event = cb_event;
    // The structure is only read here and its values are copied into the state, so the
    // configurer's cfg need not outlive the call.
    const applet_security_mediator_cfg_t* const c =
        p_cfg != NULL ? static_cast<const applet_security_mediator_cfg_t*>(p_cfg) : &kDefaultCfg;
    p_env->sec_req_level = c->sec_req_level;
    p_env->cfg = c->pairing_cfg;
    // Last, once the state is complete, because the security callbacks use p_env without checking
    // it. The table is static, so its address stays valid.
    utils_cb_gap_register_security(&kSecurityCbs);
}

// Must follow configure; without state or interface the call does nothing. applet_bind_providers
// also returns true for an output provider, hence the second test of the type before the load. It
// has registered cb_bond_data by then, so the answers to that load have a receiver.
void bind(uint8_t type, const void* p_intf)
{
    if (p_env == NULL || p_intf == NULL) {
        return;
    }
    if (type == COMPONENT_TYPE_INPUT_PROVIDER) {
        p_env->p_input_intf = static_cast<const input_prov_intf_t*>(p_intf);
        p_env->p_input_intf->registrate(kComponentId, cb_input);
    } else if (applet_bind_providers(type, p_intf, &p_env->p_output_intf, &p_env->p_bond_data_intf, kComponentId,
                                     cb_bond_data) &&
               type == COMPONENT_TYPE_BOND_DATA_PROVIDER) {
        // Every stored peer's record, for its resolving-list entry.
        p_env->p_bond_data_intf->load(kComponentId, kRecordType, kAllPeers);
    }
}

}  // namespace

namespace {

// The kit runs one list procedure at a time: the privacy mode is set once
// the entry is in.
void cb_ral_added(uint32_t /*metainfo*/, uint16_t status)
{
    // If the addition failed there is no entry to set a mode for, and the chain ends here.
    if (p_env != NULL && status == GAP_ERR_NO_ERROR) {
        gapm_le_list_set_privacy_mode(GAPM_LE_LIST_SET_PRIVACY_MODE, &p_env->ral_added, GAP_PRIV_TYPE_DEVICE, NULL);
    }
}

}  // namespace

// Does nothing before configure or with no entry pending, so it can be called whenever the host
// stack is free for a list procedure.
extern "C" void applet_security_try_add_pending_ral(void)
{
    if (p_env == NULL || !p_env->ral_add_pending) {
        return;
    }
    // Cleared before the add, so an entry that set_ral prepares afterwards is marked pending again
    // and not lost.
    p_env->ral_add_pending = false;
    // A copy of its own, because set_ral may refill ral_info with another peer before cb_ral_added
    // runs; the privacy mode would then go to the wrong address.
    p_env->ral_added = p_env->ral_info.addr;
    gapm_le_list_add_ral(GAPM_LE_LIST_ADD, &p_env->ral_info, cb_ral_added);
}

// Initialised by position: the functions must stand in the order of the members of
// component_mediator_intf_t.
extern "C" const component_mediator_intf_t applet_security_mediator_intf = {configure, control, bind};
