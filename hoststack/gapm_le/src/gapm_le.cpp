// LE activities of the GAP manager: advertising sets and initiating, each a
// slot of the manager's activity table with one procedure at a time, and
// the resolving list.
#include "gapm_le.h"

#include <string.h>

#include "co_buf.h"
#include "gapm_actv_int.h"
#include "gapm_le_int.h"
#include "hci.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"
#include "ke_event.h"

using namespace hs_le;
using namespace gapm;

namespace {

// Runs LE advertising sets, initiating and the resolving list on top of HCI commands. A public
// call checks its arguments, the activity's procedure and state, then either queues a command or
// defers the result. For activities the answer comes back in actv_cmd_cmp, which moves the state
// and ends the procedure or frees the slot, while list commands finish in list_cmp. An activity's
// index in the manager's table also selects its g_le entry, serves as the advertising handle and
// travels as command metainfo. Connection events enter through gapm_le_adv_terminated and
// gapm_le_init_ended, which can stop an activity without a stop request.
constexpr uint16_t kSetExtAdvParams = 0x2036;
// Opcodes of OGF 8: 8 << 10 is 0x2000, and OCF 0x37 makes 0x2037. actv_cmd_cmp selects its action
// by the activity opcodes, so a new activity command needs a case there too.
constexpr uint16_t kSetExtAdvData = 0x2037;
constexpr uint16_t kSetExtScanRspData = 0x2038;
constexpr uint16_t kSetExtAdvEnable = 0x2039;
constexpr uint16_t kRemoveAdvSet = 0x203C;
constexpr uint16_t kExtCreateCon = 0x2043;
constexpr uint16_t kCreateConCancel = 0x200E;
constexpr uint16_t kAddDevToRal = 0x2027;
constexpr uint16_t kSetPrivacyMode = 0x204E;

// HCI advertising event properties.
constexpr uint16_t kEvtPropLegacy = 0x0010;
// Metainfo of the list commands; activity commands carry their index.
constexpr uint32_t kListMeta = 0x100;

// What an LE activity keeps beside its slot of the manager's table.
struct LeActv {
    // Selects the data length limit in set_data, and at creation the legacy event property and the
    // secondary PHY.
    bool legacy;
    uint8_t own_addr_type;
    uint8_t adv_sid;
    // Copy of the creation parameters, since set_data and any_started need the properties and
    // discovery mode after the caller's structure may be gone. It is zeroed for initiating
    // activities.
    gapm_le_adv_create_param_t adv;
};

// Host copy of one resolving-list entry, holding address and privacy mode but not the keys, which
// go only into the command.
struct RalEntry {
    bool used;
    uint8_t priv_mode;
    gap_bdaddr_t addr;
};

// The one list command under way. Its outcome is kept here and reaches g_ral only when the
// controller accepts it, so a refused command leaves the copy unchanged.
struct ListProc {
    bool busy;
    // True takes a free slot of g_ral on success, false overwrites the slot with the same address.
    bool add;
    uint32_t metainfo;
    gapm_proc_cmp_cb cb;
    RalEntry entry;
};

// Parallel to the manager's activity table. An entry means something only while its slot holds an
// LE activity, and creation overwrites whatever an earlier one left.
LeActv g_le[GAPM_ACTV_NB];
RalEntry g_ral[GAPM_LE_RAL_NB];
ListProc g_list;

LeActv& le(const Actv* a) { return g_le[actv_index(a)]; }

// Guards the shared table: an index may by now belong to an activity of another kind, which has no
// valid g_le entry.
bool is_le(const Actv* a) { return a->kind == ActvKind::LeAdv || a->kind == ActvKind::LeInit; }

// An LE activity of kind at idx, NULL otherwise.
Actv* le_actv(uint8_t idx, ActvKind kind)
{
    Actv* const a = actv_get(idx);
    return a != nullptr && a->kind == kind ? a : nullptr;
}

void actv_cmd_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len);

// Sends one command of activity a; p is its parameters. The caller has set
// a->proc.
uint16_t actv_send(Actv* a, uint16_t opcode, const uint8_t* p, uint8_t len)
{
    // Filled by hl_hci_cmd_send only on success. The parameters must be copied before control
    // returns to the kernel, as the command may leave after that.
    void* dst = nullptr;
    const uint16_t rc = hl_hci_cmd_send(opcode, actv_index(a), len, actv_cmd_cmp, &dst);
    // The length test also keeps memcpy away from the null p that le_stop passes for the cancel
    // command. On failure the procedure stays set, so undoing it is up to the caller.
    if (rc == GAP_ERR_NO_ERROR && len > 0) {
        memcpy(dst, p, len);
    }
    return rc;
}

// Completion of the activity commands, for both Command Complete and Command Status. The activity
// is looked up again by index because no pointer is kept across the wait.
void actv_cmd_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    Actv* const a = actv_get((uint8_t)metainfo);
    if (a == nullptr || !is_le(a) || evt_len == 0) {
        return;
    }
    const uint16_t status = hl_err_from_hci(p_evt[0]);
    switch (opcode) {
    case kSetExtAdvParams:
        if (status != GAP_ERR_NO_ERROR) {
            // The set never came into being, so the slot is released together with the failure
            // report instead of returning to a usable state.
            actv_free_report(a, GAPM_ACTV_CREATE_LE_ADV, status);
            return;
        }
        // The state is set before the created callback runs, but the procedure ends only after it.
        // A start or data call made from inside that callback therefore still meets the creation
        // procedure and gets GAP_ERR_BUSY.
        a->state = GAPM_ACTV_CREATED;
        if (a->p_cb->created != nullptr) {
            // The byte after the status is the transmit power the controller selected, a signed
            // value in dBm: 0xF4 is reported as -12. When the event carries the status alone, 0 is
            // reported.
            a->p_cb->created(a->metainfo, actv_index(a), evt_len > 1 ? (int8_t)p_evt[1] : 0);
        }
        actv_proc_end(a, status);
        return;
    case kSetExtAdvData:
    case kSetExtScanRspData:
        actv_proc_end(a, status);
        return;
    case kSetExtAdvEnable:
        // Enable and disable share one opcode, so the running procedure tells which of them was
        // answered. A failed start falls back to CREATED and can be tried again.
        if (a->proc == GAPM_ACTV_START) {
            a->state = status == GAP_ERR_NO_ERROR ? GAPM_ACTV_STARTED : GAPM_ACTV_CREATED;
            actv_proc_end(a, status);
            return;
        }
        // Stop: the set may have ended by itself meanwhile (then stopped was
        // reported already and the state is CREATED).
        if (a->state == GAPM_ACTV_STOPPING) {
            // A refused disable leaves the set advertising, hence the return to STARTED. On
            // success the procedure ends first and the stopped report follows, the same order as
            // in gapm_le_init_ended.
            a->state = status == GAP_ERR_NO_ERROR ? GAPM_ACTV_CREATED : GAPM_ACTV_STARTED;
            actv_proc_end(a, status);
            if (status == GAP_ERR_NO_ERROR) {
                actv_report_stopped(a, GAP_ERR_NO_ERROR);
            }
        } else {
            // The set ended before the disable was answered. Whatever status the controller gives,
            // the requested result is reached, so the stop succeeds and stopped is not reported a
            // second time.
            actv_proc_end(a, GAP_ERR_NO_ERROR);
        }
        return;
    case kRemoveAdvSet: {
        if (status != GAP_ERR_NO_ERROR) {
            // The controller still holds the set, so the activity stays usable and the deletion
            // can be requested again.
            a->state = GAPM_ACTV_CREATED;
            actv_proc_end(a, status);
            return;
        }
        actv_free_report(a, GAPM_ACTV_DELETE, GAP_ERR_NO_ERROR);
        return;
    }
    case kExtCreateCon:
        // Command Status: initiating runs (or not).
        a->state = status == GAP_ERR_NO_ERROR ? GAPM_ACTV_STARTED : GAPM_ACTV_CREATED;
        actv_proc_end(a, status);
        return;
    case kCreateConCancel:
        // The connection complete event (status unknown connection id) ends
        // the initiating; a refused cancel means it connected meanwhile.
        if (status != GAP_ERR_NO_ERROR) {
            // An accepted cancel leaves the stop procedure open. gapm_le_init_ended finds the
            // activity in STOPPING, ends the procedure and reports it stopped.
            actv_proc_end(a, status);
        }
        return;
    default:
        return;
    }
}

// Finishes the procedures that need no HCI command: creating and deleting an initiating activity,
// which has no object in the controller. It gives the same callbacks in the same order as
// actv_cmd_cmp does for advertising.
void actv_deferred(Actv* a)
{
    if (a->proc == GAPM_ACTV_CREATE_LE_INIT) {
        a->state = GAPM_ACTV_CREATED;
        if (a->p_cb->created != nullptr) {
            a->p_cb->created(a->metainfo, actv_index(a), 0);
        }
        actv_proc_end(a, GAP_ERR_NO_ERROR);
    } else if (a->proc == GAPM_ACTV_DELETE) {
        actv_free_report(a, GAPM_ACTV_DELETE, GAP_ERR_NO_ERROR);
    }
}

// Advertising stops with an enable command whose first byte is 0, for one set given by its handle;
// duration and event limit are 0. Initiating stops with the cancel command, which has no
// parameters.
uint16_t le_stop(Actv* a)
{
    if (a->kind == ActvKind::LeAdv) {
        const uint8_t prm[6] = {0, 1, actv_index(a), 0, 0, 0};
        return actv_send(a, kSetExtAdvEnable, prm, sizeof prm);
    }
    return actv_send(a, kCreateConCancel, nullptr, 0);
}

// An advertising set must also be removed in the controller, so its slot is freed only when that
// command completes.
uint16_t le_delete(Actv* a)
{
    if (a->kind == ActvKind::LeInit) {
        actv_defer(a, actv_deferred);
        return GAP_ERR_NO_ERROR;
    }
    const uint8_t prm[1] = {actv_index(a)};
    return actv_send(a, kRemoveAdvSet, prm, sizeof prm);
}

// Both LE kinds share this table, which is why le_stop and le_delete branch on the kind
// themselves.
const ActvOps kLeOps = {GAPM_ACTV_STOP, GAPM_ACTV_DELETE, le_stop, le_delete};

// Checks the parameters before a slot is taken, so a rejected creation has nothing to undo.
uint16_t check_adv_param(const gapm_le_adv_create_param_t* p, bool legacy)
{
    const gapm_le_adv_prim_cfg_t& c = p->prim_cfg;
    // Intervals count 0.625 ms, so the minimum 0x20 is 20 ms. The maximum must fit the 24-bit
    // field of the command. A range of 0x30 to 0x20 is refused because its ends are reversed.
    if (c.adv_intv_min < 0x20 || c.adv_intv_max < c.adv_intv_min || c.adv_intv_max > 0xFFFFFF) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (c.ch_map == 0 || c.ch_map > GAPM_ADV_ALL_CHNLS_EN || p->disc_mode > GAPM_ADV_MODE_BEACON) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (legacy) {
        // Legacy PDUs exist for these property sets only, on LE 1M.
        const uint16_t prop = p->prop;
        const bool ok = prop == GAPM_ADV_PROP_NON_CONN_NON_SCAN_MASK || prop == GAPM_ADV_PROP_NON_CONN_SCAN_MASK ||
                        prop == GAPM_ADV_PROP_UNDIR_CONN_MASK || prop == GAPM_ADV_PROP_DIR_CONN_MASK ||
                        prop == (GAPM_ADV_PROP_DIR_CONN_MASK | GAPM_ADV_PROP_HDC_BIT);
        if (!ok || c.phy != GAP_PHY_LE_1MBPS) {
            return GAP_ERR_INVALID_PARAM;
        }
    }
    return GAP_ERR_NO_ERROR;
}

// Takes a slot, records the parameters and queues the command that defines the set. Success here
// means only that the command was queued; the created callback or a failure report follows from
// actv_cmd_cmp.
uint16_t create_adv(uint32_t metainfo, uint8_t own_addr_type, uint8_t adv_sid, bool legacy,
                    const gapm_le_adv_create_param_t* p_param, const gapm_le_adv_cb_actv_t* p_cbs)
{
    if (p_param == nullptr || p_cbs == nullptr || own_addr_type > GAPM_GEN_NON_RSLV_ADDR || adv_sid > 15) {
        return GAP_ERR_INVALID_PARAM;
    }
    const uint16_t rc = check_adv_param(p_param, legacy);
    if (rc != GAP_ERR_NO_ERROR) {
        return rc;
    }
    Actv* const a = actv_new(ActvKind::LeAdv, &kLeOps, metainfo, &p_cbs->hdr);
    if (a == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    // Must be written before the command is sent, and whole, because the slot may hold values of
    // an earlier activity.
    le(a) = LeActv{legacy, own_addr_type, adv_sid, *p_param};
    a->proc = GAPM_ACTV_CREATE_LE_ADV;

    // The layout is fixed by HCI and adds up to 25 bytes: handle 1, properties 2, intervals 3 + 3,
    // channel map 1, own address type 1, peer 1 + 6, then seven single bytes. Any field added or
    // dropped shifts all that follow.
    uint8_t prm[25];
    uint8_t* p = prm;
    p = put8(p, actv_index(a));
    p = put16(p, (uint16_t)(p_param->prop | (legacy ? kEvtPropLegacy : 0)));
    p = put24(p, p_param->prim_cfg.adv_intv_min);
    p = put24(p, p_param->prim_cfg.adv_intv_max);
    p = put8(p, p_param->prim_cfg.ch_map);
    // In HCI numbering 0 is the public and 1 the random device address; every type other than
    // GAPM_STATIC_ADDR is sent as random.
    p = put8(p, own_addr_type == GAPM_STATIC_ADDR ? 0 : 1);
    p = put8(p, p_param->peer_addr.addr_type);
    memcpy(p, p_param->peer_addr.addr, GAP_BD_ADDR_LEN);
    p += GAP_BD_ADDR_LEN;
    p = put8(p, p_param->filter_pol);
    p = put8(p, (uint8_t)p_param->tx_pwr);
    p = put8(p, p_param->prim_cfg.phy);
    p = put8(p, 0);                           // secondary max skip
    // Legacy sets have LE 1M here. Extended sets use the primary PHY for the secondary channel as
    // well.
    p = put8(p, legacy ? (uint8_t)GAP_PHY_LE_1MBPS : p_param->prim_cfg.phy);
    p = put8(p, adv_sid);
    (void)put8(p, 0);                         // no scan request notifications
    const uint16_t st = actv_send(a, kSetExtAdvParams, prm, sizeof prm);
    if (st != GAP_ERR_NO_ERROR) {
        // The command never left, so the slot is released without a callback; the caller learns of
        // the failure from the return code alone.
        actv_free(a);
    }
    return st;
}

// Whether data is a sequence of whole AD structures (a zero length byte ends
// the significant part; what follows it is padding and is not checked).
bool ad_valid(const uint8_t* p, uint16_t len)
{
    uint16_t i = 0;
    while (i < len) {
        const uint8_t l = p[i];
        if (l == 0) {
            return true;
        }
        if (i + 1u + l > len) {
            return false;
        }
        i = (uint16_t)(i + 1u + l);
    }
    return true;
}

// Common path of advertising and scan response data. The data is copied into the command before
// the return, so the caller keeps its buffer. It works in CREATED and STARTED, so data can change
// while the set advertises.
uint16_t set_data(uint8_t actv_idx, uint16_t len, const uint8_t* p_data, bool scan_rsp)
{
    Actv* const a = le_actv(actv_idx, ActvKind::LeAdv);
    if (a == nullptr || (len > 0 && p_data == nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (a->state != GAPM_ACTV_CREATED && a->state != GAPM_ACTV_STARTED) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // Only a set created as scannable answers scan requests, so the others take no response data.
    if (scan_rsp && (le(a).adv.prop & GAPM_ADV_PROP_SCANNABLE_BIT) == 0) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (a->proc != kActvNoProc) {
        return GAP_ERR_BUSY;
    }
    // Discoverable sets carry the flags structure first: LE general or
    // limited discoverable, BR/EDR not supported.
    uint8_t flags[3] = {2, GAP_AD_TYPE_FLAGS, 0};
    uint8_t nflags = 0;
    if (!scan_rsp && (le(a).adv.disc_mode == GAPM_ADV_MODE_GEN_DISC || le(a).adv.disc_mode == GAPM_ADV_MODE_LIM_DISC)) {
        // Bit 2 (0x04) says BR/EDR is not supported; with general discoverable 0x02 that makes
        // 0x06, with limited discoverable 0x01 it makes 0x05.
        flags[2] = le(a).adv.disc_mode == GAPM_ADV_MODE_GEN_DISC ? 0x06 : 0x05;
        nflags = sizeof flags;
    }
    const uint16_t max = le(a).legacy ? GAPM_LE_ADV_DATA_MAX : GAPM_LE_EXT_ADV_DATA_MAX;
    // The flags count against the limit: a discoverable extended set leaves the caller 251 - 3 =
    // 248 bytes. The length is tested first, so ad_valid walks only data that fits the command.
    if (len + nflags > max || !ad_valid(p_data, len)) {
        return GAP_ERR_ADV_DATA_INVALID;
    }
    // Four header bytes and 251 of data make 255, the longest parameter block an HCI command can
    // carry and the most that the uint8_t length below can express.
    uint8_t prm[4 + GAPM_LE_EXT_ADV_DATA_MAX];
    prm[0] = actv_idx;
    prm[1] = 0x03;  // complete data
    prm[2] = 0x01;  // the controller should not fragment
    prm[3] = (uint8_t)(len + nflags);
    memcpy(&prm[4], flags, nflags);
    if (len > 0) {
        memcpy(&prm[4 + nflags], p_data, len);
    }
    // Set before sending, as actv_send expects, and cleared again if the command could not be
    // queued; otherwise the activity would stay busy with no completion to end it.
    a->proc = scan_rsp ? GAPM_ACTV_SET_SCAN_RSP_DATA : GAPM_ACTV_SET_ADV_DATA;
    const uint16_t rc = actv_send(a, scan_rsp ? kSetExtScanRspData : kSetExtAdvData, prm, (uint8_t)(4 + len + nflags));
    if (rc != GAP_ERR_NO_ERROR) {
        a->proc = kActvNoProc;
    }
    return rc;
}

uint16_t set_data_buf(uint8_t actv_idx, co_buf_t* p_buf, bool scan_rsp)
{
    if (p_buf == nullptr) {
        // No buffer means empty data. A discoverable set still sends its three flag bytes, so
        // advertising data then has a length of 3 rather than 0.
        return set_data(actv_idx, 0, nullptr, scan_rsp);
    }
    return set_data(actv_idx, co_buf_data_len(p_buf), co_buf_data(p_buf), scan_rsp);
}

// Counts STARTING and STOPPING as started, since the controller may already or still be running
// the activity while the command is unanswered.
bool any_started(ActvKind kind, bool connectable_only)
{
    for (uint8_t i = 0; i < GAPM_ACTV_NB; i++) {
        const Actv* const a = actv_get(i);
        if (a == nullptr || a->kind != kind) {
            continue;
        }
        if (a->state != GAPM_ACTV_STARTED && a->state != GAPM_ACTV_STARTING && a->state != GAPM_ACTV_STOPPING) {
            continue;
        }
        if (!connectable_only || (le(a).adv.prop & GAPM_ADV_PROP_CONNECTABLE_BIT) != 0) {
            return true;
        }
    }
    return false;
}

// Completion of both list commands. An event without a status byte counts as GAP_ERR_UNEXPECTED,
// so the procedure is still released and its caller told.
void list_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    (void)opcode;
    (void)metainfo;
    const uint16_t status = evt_len > 0 ? hl_err_from_hci(p_evt[0]) : (uint16_t)GAP_ERR_UNEXPECTED;
    if (!g_list.busy) {
        return;
    }
    if (status == GAP_ERR_NO_ERROR) {
        for (RalEntry& e : g_ral) {
            // Adding takes the first unused slot: with slots 0 and 1 in use the entry lands in
            // slot 2. gapm_le_list_add_ral has made sure that one is free. A mode change replaces
            // the entry with the same address type and address.
            if (g_list.add ? !e.used : (e.used && memcmp(&e.addr, &g_list.entry.addr, sizeof e.addr) == 0)) {
                e = g_list.entry;
                break;
            }
        }
    }
    // Callback and metainfo are saved and g_list cleared before the call, so the callback can
    // start the next list command without getting GAP_ERR_BUSY.
    const gapm_proc_cmp_cb cb = g_list.cb;
    const uint32_t meta = g_list.metainfo;
    g_list = ListProc{};
    if (cb != nullptr) {
        cb(meta, status);
    }
}

// The comparison includes the address type, so the same six bytes as public and as random address
// are two different entries.
RalEntry* ral_find(const gap_bdaddr_t* p_addr)
{
    for (RalEntry& e : g_ral) {
        if (e.used && memcmp(&e.addr, p_addr, sizeof e.addr) == 0) {
            return &e;
        }
    }
    return nullptr;
}

// Sends a list command under kListMeta, which lies above any 8-bit activity index. The caller
// fills g_list only after success, which is in time because the completion runs later in the host
// task.
uint16_t list_send(uint16_t opcode, const uint8_t* p, uint8_t len)
{
    void* dst = nullptr;
    const uint16_t rc = hl_hci_cmd_send(opcode, kListMeta, len, list_cmp, &dst);
    if (rc == GAP_ERR_NO_ERROR) {
        memcpy(dst, p, len);
    }
    return rc;
}

}  // namespace

// The handle is used directly as activity index, as creation chose it so. During a stop this moves
// the state out of STOPPING, which is how the later disable completion knows that stopped was
// already reported.
uint8_t gapm_le_adv_terminated(uint8_t adv_hdl, uint8_t hci_status, uint16_t conhdl)
{
    (void)conhdl;
    Actv* const a = le_actv(adv_hdl, ActvKind::LeAdv);
    if (a == nullptr ||
        (a->state != GAPM_ACTV_STARTED && a->state != GAPM_ACTV_STOPPING)) {
        return GAP_INVALID_ACTV_IDX;
    }
    a->state = GAPM_ACTV_CREATED;
    actv_report_stopped(a, hl_err_from_hci(hci_status));
    return adv_hdl;
}

// Looks through the table because the event names no activity. The first match is the only one,
// since gapm_le_create_init refuses a second initiating activity.
uint8_t gapm_le_init_ended(uint16_t status)
{
    for (uint8_t i = 0; i < GAPM_ACTV_NB; i++) {
        Actv* const a = le_actv(i, ActvKind::LeInit);
        if (a == nullptr || (a->state != GAPM_ACTV_STARTED && a->state != GAPM_ACTV_STOPPING)) {
            continue;
        }
        // Read before the state changes, as it tells a requested stop from an attempt that ended
        // by itself. In a requested stop the caller's status is replaced by success, because the
        // cancelled attempt is what was asked for.
        const bool requested = a->state == GAPM_ACTV_STOPPING;
        a->state = GAPM_ACTV_CREATED;
        if (requested) {
            actv_proc_end(a, GAP_ERR_NO_ERROR);
            actv_report_stopped(a, GAP_ERR_NO_ERROR);
        } else {
            actv_report_stopped(a, status);
        }
        return i;
    }
    return GAP_INVALID_ACTV_IDX;
}

bool gapm_le_connectable_adv_started(void) { return any_started(ActvKind::LeAdv, true); }

uint16_t gapm_le_create_adv_legacy(uint32_t metainfo, uint8_t own_addr_type, const gapm_le_adv_create_param_t* p_param,
                                   const gapm_le_adv_cb_actv_t* p_cbs)
{
    // Legacy PDUs carry no advertising set identifier, so 0 is passed.
    return create_adv(metainfo, own_addr_type, 0, true, p_param, p_cbs);
}

uint16_t gapm_le_create_adv_ext_conn(uint32_t metainfo, uint8_t own_addr_type, uint8_t adv_sid,
                                     const gapm_le_adv_create_param_t* p_param, const gapm_le_adv_cb_actv_t* p_cbs)
{
    // Tested here because the properties are read before create_adv makes its own null check.
    // Equality rather than a bit test also keeps out scannable and directed sets.
    if (p_param == nullptr || p_param->prop != GAPM_ADV_PROP_CONNECTABLE_BIT) {
        return GAP_ERR_INVALID_PARAM;
    }
    return create_adv(metainfo, own_addr_type, adv_sid, false, p_param, p_cbs);
}

uint16_t gapm_le_set_adv_data(uint8_t actv_idx, co_buf_t* p_buf) { return set_data_buf(actv_idx, p_buf, false); }

uint16_t gapm_le_set_adv_data_raw(uint8_t actv_idx, uint16_t len, const uint8_t* p_data)
{
    return set_data(actv_idx, len, p_data, false);
}

uint16_t gapm_le_set_scan_response_data(uint8_t actv_idx, co_buf_t* p_buf)
{
    return set_data_buf(actv_idx, p_buf, true);
}

uint16_t gapm_le_start_adv(uint8_t actv_idx, const gapm_le_adv_param_t* p_param)
{
    Actv* const a = le_actv(actv_idx, ActvKind::LeAdv);
    if (a == nullptr || p_param == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    // The procedure is tested before the state, so a call during creation gets GAP_ERR_BUSY, and
    // GAP_ERR_COMMAND_DISALLOWED is left for an idle activity in the wrong state.
    if (a->proc != kActvNoProc) {
        return GAP_ERR_BUSY;
    }
    if (a->state != GAPM_ACTV_CREATED) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    uint8_t prm[6];
    uint8_t* p = prm;
    p = put8(p, 1);  // enable
    p = put8(p, 1);  // one set
    p = put8(p, actv_idx);
    // In HCI the duration counts 10 ms, so 100 is one second; 0 for the duration or the event
    // limit means no limit.
    p = put16(p, p_param->duration);
    (void)put8(p, p_param->max_adv_evt);
    return actv_begin(a, GAPM_ACTV_START, GAPM_ACTV_STARTING,
                      [&] { return actv_send(a, kSetExtAdvEnable, prm, sizeof prm); });
}

uint16_t gapm_le_create_init(uint32_t metainfo, uint8_t own_addr_type, const gapm_le_init_cb_actv_t* p_cbs,
                             uint8_t* p_actv_idx)
{
    if (p_cbs == nullptr || p_actv_idx == nullptr || own_addr_type > GAPM_GEN_NON_RSLV_ADDR) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Done before a slot is taken, so the search cannot meet the new activity itself. An activity
    // that exists but is not started also blocks a second one.
    for (uint8_t i = 0; i < GAPM_ACTV_NB; i++) {
        if (le_actv(i, ActvKind::LeInit) != nullptr) {
            return GAP_ERR_COMMAND_DISALLOWED;  // the controller initiates one connection at a time
        }
    }
    Actv* const a = actv_new(ActvKind::LeInit, &kLeOps, metainfo, &p_cbs->hdr);
    if (a == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    le(a) = LeActv{false, own_addr_type, 0, {}};
    a->proc = GAPM_ACTV_CREATE_LE_INIT;
    *p_actv_idx = actv_index(a);
    // The index is handed out before this, so the caller knows it by the time the deferred created
    // callback comes.
    actv_defer(a, actv_deferred);
    return GAP_ERR_NO_ERROR;
}

uint16_t gapm_le_start_init(uint8_t actv_idx, uint8_t type, const gapm_le_init_param_t* p_param)
{
    Actv* const a = le_actv(actv_idx, ActvKind::LeInit);
    if (a == nullptr || p_param == nullptr || type != GAPM_INIT_TYPE_DIRECT_CONN_EST) {
        return GAP_ERR_INVALID_PARAM;
    }
    const uint8_t phys = p_param->prop & (GAPM_INIT_PROP_1M_BIT | GAPM_INIT_PROP_2M_BIT | GAPM_INIT_PROP_CODED_BIT);
    // Refuses both an empty PHY selection and any property bit outside the three PHY bits.
    if (phys == 0 || phys != p_param->prop) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (a->proc != kActvNoProc) {
        return GAP_ERR_BUSY;
    }
    if (a->state != GAPM_ACTV_CREATED) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // Ten fixed bytes and 16 for each selected PHY, at most 58.
    uint8_t prm[10 + 3 * 16];
    uint8_t* p = prm;
    p = put8(p, 0);  // connect to the given peer
    p = put8(p, le(a).own_addr_type == GAPM_STATIC_ADDR ? 0 : 1);
    p = put8(p, p_param->peer_addr.addr_type);
    memcpy(p, p_param->peer_addr.addr, GAP_BD_ADDR_LEN);
    p += GAP_BD_ADDR_LEN;
    p = put8(p, phys);
    const gapm_le_init_con_param_t* const con[3] = {&p_param->conn_param_1m, &p_param->conn_param_2m,
                                                    &p_param->conn_param_coded};
    // The 2M PHY is not scanned on, so its scan fields are those of 1M.
    const gapm_le_scan_wd_param_t* const scan[3] = {&p_param->scan_param_1m, &p_param->scan_param_1m,
                                                    &p_param->scan_param_coded};
    for (int i = 0; i < 3; i++) {
        // HCI expects parameter blocks only for the selected PHYs, in ascending bit order. With
        // phys 0x05 the passes 0 and 2 write, giving 10 + 2 * 16 = 42 bytes, and p - prm becomes
        // the command length.
        if ((phys & (1u << i)) == 0) {
            continue;
        }
        p = put16(p, scan[i]->scan_intv);
        p = put16(p, scan[i]->scan_wd);
        p = put16(p, con[i]->conn_intv_min);
        p = put16(p, con[i]->conn_intv_max);
        p = put16(p, con[i]->conn_latency);
        p = put16(p, con[i]->supervision_to);
        p = put16(p, con[i]->ce_len_min);
        p = put16(p, con[i]->ce_len_max);
    }
    return actv_begin(a, GAPM_ACTV_START, GAPM_ACTV_STARTING,
                      [&] { return actv_send(a, kExtCreateCon, prm, (uint8_t)(p - prm)); });
}

// Validates, queues the command and leaves the new entry in g_list; gapm_le_list_ral_has finds it
// only after the controller has accepted it. An address already listed is an invalid parameter,
// not a silent success.
uint16_t gapm_le_list_add_ral(uint32_t metainfo, const gapm_le_list_ral_entry_t* p_entry, gapm_proc_cmp_cb cb)
{
    if (p_entry == nullptr || p_entry->addr.addr_type > GAP_ADDR_RAND) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (g_list.busy) {
        return GAP_ERR_BUSY;
    }
    // The controller refuses resolving-list changes while it advertises or
    // initiates with address resolution in use.
    if (any_started(ActvKind::LeAdv, false) || any_started(ActvKind::LeInit, false)) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (ral_find(&p_entry->addr) != nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (gapm_le_list_ral_size() == GAPM_LE_RAL_NB) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    uint8_t prm[1 + GAP_BD_ADDR_LEN + 2 * GAP_KEY_LEN];
    prm[0] = p_entry->addr.addr_type;
    memcpy(&prm[1], p_entry->addr.addr, GAP_BD_ADDR_LEN);
    // HCI takes the peer's key before the local one. Swapped keys would be accepted but would
    // resolve nothing.
    memcpy(&prm[1 + GAP_BD_ADDR_LEN], p_entry->peer_irk.key, GAP_KEY_LEN);
    memcpy(&prm[1 + GAP_BD_ADDR_LEN + GAP_KEY_LEN], p_entry->local_irk.key, GAP_KEY_LEN);
    const uint16_t rc = list_send(kAddDevToRal, prm, sizeof prm);
    if (rc == GAP_ERR_NO_ERROR) {
        // A controller starts a new entry in network privacy mode, so the host copy starts with
        // the same value.
        g_list = ListProc{true, true, metainfo, cb, RalEntry{true, GAP_PRIV_TYPE_NETWORK, p_entry->addr}};
    }
    return rc;
}

// Changes the mode of an address already in the list. The pending entry is a complete replacement
// for the old one, and g_ral keeps the former mode until the command succeeds.
uint16_t gapm_le_list_set_privacy_mode(uint32_t metainfo, const gap_bdaddr_t* p_addr, uint8_t priv_mode,
                                       gapm_proc_cmp_cb cb)
{
    if (p_addr == nullptr || priv_mode > GAP_PRIV_TYPE_DEVICE) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (g_list.busy) {
        return GAP_ERR_BUSY;
    }
    if (ral_find(p_addr) == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    if (any_started(ActvKind::LeAdv, false) || any_started(ActvKind::LeInit, false)) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    uint8_t prm[2 + GAP_BD_ADDR_LEN];
    prm[0] = p_addr->addr_type;
    memcpy(&prm[1], p_addr->addr, GAP_BD_ADDR_LEN);
    prm[1 + GAP_BD_ADDR_LEN] = priv_mode;
    const uint16_t rc = list_send(kSetPrivacyMode, prm, sizeof prm);
    if (rc == GAP_ERR_NO_ERROR) {
        g_list = ListProc{true, false, metainfo, cb, RalEntry{true, priv_mode, *p_addr}};
    }
    return rc;
}

uint8_t gapm_le_list_ral_size(void)
{
    uint8_t n = 0;
    for (const RalEntry& e : g_ral) {
        n = (uint8_t)(n + (e.used ? 1 : 0));
    }
    return n;
}

// Answers from the host copy without asking the controller. The mode is written only when the
// address is found, so the caller's variable otherwise keeps its value.
bool gapm_le_list_ral_has(const gap_bdaddr_t* p_addr, uint8_t* p_priv_mode)
{
    const RalEntry* const e = p_addr != nullptr ? ral_find(p_addr) : nullptr;
    if (e != nullptr && p_priv_mode != nullptr) {
        *p_priv_mode = e->priv_mode;
    }
    return e != nullptr;
}

// Clears only what this layer keeps. A list command still pending is forgotten without a callback,
// and should its completion arrive later, list_cmp finds busy false and ignores it.
void gapm_le_init(void)
{
    memset(static_cast<void*>(g_le), 0, sizeof g_le);
    memset(static_cast<void*>(g_ral), 0, sizeof g_ral);
    g_list = ListProc{};
}
