// LE connection applet. Everything runs in the radio task, inside the host
// stack's kernel; the bond data provider may answer a load inside the load
// call itself, so the confirmation of a known peer is rebuilt through nested
// callbacks (ALL -> CONNECTION -> SECURITY -> confirm).
#include "applet_le_connection.h"

#include <string.h>

#include "applet_util.h"
#include "co_buf.h"
#include "gapc.h"
#include "gapm_le.h"
#include "input_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"

namespace {

// Ties the host stack's link callbacks to the peer table, the output and bond data providers and
// the mediator. configure allocates the state shared by the callbacks and registers the tables;
// bind supplies the providers afterwards. A link stays unannounced until confirm succeeds.
// Outgoing links come from an activity that is created, started and deleted in steps driven by
// init_proc_cmp and init_stopped. A forwarded PAIRED event writes the security record that a later
// connection reads back, and encryption starting brings the ping timeout and the subrate request.
constexpr uint16_t kComponentId = COMPONENT_TYPE_APPLET | (APPLET_SUBTYPE_LE_CONNECTION << COMPONENT_ID_SUBTYPE_LSB);
static_assert(kComponentId == 33);

// Bits of the forwarded events this applet hears: PAIRED and ENCRYPTION_STARTED.
constexpr uint32_t kEventBf = (1u << COMPONENT_EVENT_PAIRED) | (1u << COMPONENT_EVENT_ENCRYPTION_STARTED);
// forward_event has one case for each of these two bits; a further event needs both a case there
// and its bit here.
static_assert(kEventBf == 0x30);

// Authenticated payload timeout, 10 ms units (10 s).
constexpr uint16_t kPingTimeout = 1000;
// Remote user terminated connection, host-stack coding.
constexpr uint16_t kDisconnectReason = 0xA3;
// CE length accepted for a peer's parameter update, 0.625 ms units.
constexpr uint16_t kCeLenMin = 5;
constexpr uint16_t kCeLenMax = 10;
// Set explicitly after the memset in configure, which would otherwise leave index 0 in the slot.
constexpr uint8_t kNoActivity = 0xFF;

struct applet_le_connection_env_t {
    utils_control_intf_t control_intf;  // first: the forwarded-event list links it
    const output_prov_intf_t* p_output_intf;
    const bond_data_prov_intf_t* p_bond_data_intf;
    component_cb_event cb_mediator_event;
    co_buf_t* p_buf_bond_data;  // confirmation record being rebuilt, or NULL
    uint8_t actv_idx;           // initiating activity, kNoActivity = none
    bool use_subrating;
    gap_bdaddr_t init_peer;     // peer of the initiating being created
};

// NULL until configure has its memory. Callbacks that can arrive without state test it first,
// while the link callbacks registered after the allocation use it directly.
applet_le_connection_env_t* p_env;

#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

void output(uint16_t type, const void* p_param)
{
    if (p_env->p_output_intf != NULL) {
        p_env->p_output_intf->output(kComponentId, type, p_param);
    }
}

void event(uint16_t type, uint8_t conidx)
{
    if (p_env->cb_mediator_event != NULL) {
        // Both payloads are {conidx}.
        const component_event_connected_t evt = {conidx};
        p_env->cb_mediator_event(type, GAP_ERR_NO_ERROR, &evt);
    }
}

// ---- connection -------------------------------------------------------------------------

void cb_peer_features(uint8_t conidx, uint32_t /*metainfo*/, uint16_t status, const gap_le_feats_t* p_features)
{
    if (p_env == NULL || status != GAP_ERR_NO_ERROR || p_features == NULL) {
        return;
    }
    const uint8_t* f = p_features->feats;
    PRINT("Peer features (conidx = %d) - %02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", conidx, f[0], f[1], f[2], f[3],
          f[4], f[5], f[6], f[7]);
}

// Clearing the pointer lets this be called twice and doubles as the signal that no rebuild is in
// progress, which the CONNECTION and SECURITY cases of cb_bond_data test.
void release_bond_buf()
{
    if (p_env->p_buf_bond_data != NULL) {
        co_buf_release(p_env->p_buf_bond_data);
        p_env->p_buf_bond_data = NULL;
    }
}

// Answers the pending connection request and, if the stack accepts the answer, announces the link.
// p_bond_data is NULL for a peer without usable bond data; otherwise it points into
// p_buf_bond_data, so it must not be used after the release below.
void confirm(uint8_t conidx, const gapc_bond_data_t* p_bond_data)
{
    const uint16_t status = gapc_le_connection_cfm(conidx, 0, p_bond_data);
    // Placed after the confirmation, which is given the record, and before the status test, so
    // that the buffer goes back on both outcomes.
    release_bond_buf();
    if (status != GAP_ERR_NO_ERROR) {
        // The link ended while its bond data was looked up (or was never
        // requested): nothing is connected, so nothing is announced.
        PRINT("Connection confirmation refused (conidx = %d, status = 0x%02X)", conidx, status);
        return;
    }
    const output_type_connected_t out = {conidx};
    output(OUTPUT_TYPE_CONNECTED, &out);
    event(COMPONENT_EVENT_CONNECTED, conidx);
    gapc_le_get_peer_features(conidx, GAPC_METAINFO_PEER_FEATURES, cb_peer_features);
}

void le_connection_req(uint8_t conidx, uint32_t /*metainfo*/, uint8_t /*actv_idx*/, uint8_t /*role*/,
                       const gap_bdaddr_t* p_peer_addr, const gapc_le_con_param_t* p_con_params,
                       uint8_t /*clk_accuracy*/)
{
    const uint8_t* a = p_peer_addr->addr;
    PRINT("Connection requested (conidx = %d, %02X:%02X:%02X:%02X:%02X:%02X (%s), interval = %d x 1.25ms)", conidx,
          a[5], a[4], a[3], a[2], a[1], a[0], p_peer_addr->addr_type != 0 ? "Private" : "Public",
          p_con_params->interval);
    // The peer has to be in the table before the load, because the answer may come back at once
    // and the SECURITY case marks this conidx as paired.
    utils_add_peer(conidx, reinterpret_cast<const gap_addr_t*>(p_peer_addr->addr), p_peer_addr->addr_type, true);
    if (p_env->p_bond_data_intf == NULL) {
        confirm(conidx, NULL);
        return;
    }
    // No code may follow that assumes the link is still unconfirmed: the whole chain up to confirm
    // can have run by the time this returns.
    p_env->p_bond_data_intf->load(kComponentId, BOND_DATA_TYPE_ALL, conidx);
}

gapc_bond_data_t* bond_record()
{
    return reinterpret_cast<gapc_bond_data_t*>(co_buf_data(p_env->p_buf_bond_data));
}

// Each type is one step of the rebuild and starts the next by loading it, so the order is fixed
// here and not by the provider. A missing CONNECTION record leaves zeros and the chain continues,
// whereas a missing SECURITY record ends in a confirmation without bond data.
void cb_bond_data(uint16_t /*component_id*/, uint16_t type, uint8_t conidx, bool found, uint16_t length,
                  const void* p_data)
{
    if (p_env == NULL || conidx == GAP_INVALID_CONIDX) {
        return;  // this applet loads per link only
    }
    switch (type) {
    case BOND_DATA_TYPE_ALL:
        if (!found) {
            PRINT("Device is not paired (conidx = %d)", conidx);
            confirm(conidx, NULL);
            return;
        }
        PRINT("Device is paired (conidx = %d)", conidx);
        // One confirmation is rebuilt at a time; a record left by an
        // earlier link is given back first.
        release_bond_buf();
        // Without a buffer the link is still confirmed, but as unpaired, so a shortage of memory
        // costs the bond data and not the connection.
        if (co_buf_alloc(&p_env->p_buf_bond_data, 0, sizeof(gapc_bond_data_t), 0) != CO_BUF_ERR_NO_ERROR) {
            p_env->p_buf_bond_data = NULL;
            confirm(conidx, NULL);
            return;
        }
        // Fields that no record fills have to read as zero, notably when the CONNECTION record is
        // absent or too short.
        memset(bond_record(), 0, sizeof(gapc_bond_data_t));
        p_env->p_bond_data_intf->load(kComponentId, BOND_DATA_TYPE_CONNECTION, conidx);
        break;
    case BOND_DATA_TYPE_CONNECTION:
        // NULL means that the ALL step has not run or that confirm has already ended the rebuild,
        // so there is no record to write into.
        if (p_env->p_buf_bond_data == NULL) {
            return;  // no confirmation being rebuilt
        }
        // A longer record is accepted and its tail ignored; a shorter one is skipped whole, so no
        // field is read from beyond the data.
        if (found && length >= sizeof(gapc_bond_data_updated_t) && p_data != NULL) {
            gapc_bond_data_updated_t upd;
            memcpy(&upd, p_data, sizeof upd);
            gapc_bond_data_t* const r = bond_record();
            r->local_sign_counter = upd.local_sign_counter;
            r->remote_sign_counter = upd.peer_sign_counter;
            r->gatt_start_hdl = upd.gatt_start_hdl;
            r->gatt_end_hdl = upd.gatt_end_hdl;
            r->svc_chg_hdl = upd.svc_chg_hdl;
            r->cli_info = upd.cli_info;
            r->cli_feat = upd.cli_feat;
            r->srv_feat = upd.srv_feat;
            r->pairing_lvl = 0;
            r->enc_key_present = false;
        }
        p_env->p_bond_data_intf->load(kComponentId, BOND_DATA_TYPE_SECURITY, conidx);
        break;
    case BOND_DATA_TYPE_SECURITY: {
        if (p_env->p_buf_bond_data == NULL) {
            return;
        }
        if (!found || length < 2 || p_data == NULL) {
            // Keys unknown: the peer pairs again.
            confirm(conidx, NULL);
            return;
        }
        const uint8_t* const sec = static_cast<const uint8_t*>(p_data);
        gapc_bond_data_t* const r = bond_record();
        // Same layout as the array forward_event stores: {2, 1} reads back as level 2 with the key
        // present.
        r->pairing_lvl = sec[0];
        r->enc_key_present = sec[1] != 0;
        output(OUTPUT_TYPE_PAIRED, NULL);
        // The peer table is updated before confirm, so whoever reacts to COMPONENT_EVENT_CONNECTED
        // already finds the link marked as paired.
        utils_set_paired(conidx, r->pairing_lvl);
        if (r->enc_key_present) {
            utils_set_encryption_key_known(conidx);
        }
        confirm(conidx, r);
        break;
    }
    default:
        break;
    }
}

// ---- host-stack callbacks -----------------------------------------------------------------

void param_update_req(uint8_t conidx, uint32_t /*metainfo*/, const gapc_le_con_param_nego_t* /*p_param*/)
{
    // Requests are accepted whatever their parameters. The event length offered is 5 to 10 units
    // of 0.625 ms, that is 3.125 to 6.25 ms.
    gapc_le_update_params_cfm(conidx, true, kCeLenMin, kCeLenMax);
}

void param_updated(uint8_t conidx, uint32_t /*metainfo*/, const gapc_le_con_param_t* p_param)
{
    PRINT("Connection parameters updated (conidx = %d, interval = %d x 1.25ms)", conidx, p_param->interval);
}

void packet_size_updated(uint8_t conidx, uint32_t /*metainfo*/, uint16_t max_tx_octets, uint16_t /*max_tx_time*/,
                         uint16_t max_rx_octets, uint16_t /*max_rx_time*/)
{
    PRINT("Packet size updated (conidx = %d, max_tx = %d, max_rx = %d)", conidx, max_tx_octets, max_rx_octets);
}

void phy_updated(uint8_t conidx, uint32_t /*metainfo*/, uint8_t tx_phy, uint8_t rx_phy)
{
    PRINT("PHY updated (conidx = %d, tx_phy = %d, rx_phy = %d)", conidx, tx_phy, rx_phy);
}

void subrate_updated(uint8_t conidx, uint32_t /*metainfo*/, const gapc_le_subrate_t* /*p_subrate*/)
{
    PRINT("Subrate updated (conidx = %d)", conidx);
}

void disconnected(uint8_t conidx, uint32_t /*metainfo*/, uint16_t reason)
{
    if (p_env->p_output_intf != NULL) {
        // Codes above LL_ERR_BASE carry the link-layer reason as an offset, so subtracting the
        // base gives the HCI code; for other codes 0 is logged.
        const unsigned hci_reason = reason > LL_ERR_BASE ? reason - LL_ERR_BASE : 0u;
        PRINT("Link #%d disconnection reason: 0x%02X", conidx, hci_reason);
        const output_type_disconnected_t out = {conidx};
        output(OUTPUT_TYPE_DISCONNECTED, &out);
    }
    event(COMPONENT_EVENT_DISCONNECTED, conidx);
    // Comes after the event, so a listener can still look up the peer while handling the
    // disconnection.
    utils_remove_peer(conidx);
}

// The stored size has to match the struct that the CONNECTION case copies back; a shorter record
// would be ignored at the next connection.
void bond_data_updated(uint8_t conidx, uint32_t /*metainfo*/, const gapc_bond_data_updated_t* p_data)
{
    if (p_data != NULL) {
        applet_store_if_paired(p_env->p_bond_data_intf, kComponentId, BOND_DATA_TYPE_CONNECTION, conidx,
                               sizeof(gapc_bond_data_updated_t), p_data);
    }
}

void cb_info(uint8_t, uint32_t, uint8_t, const void*) {}
void cb_get_info_req(uint8_t, uint32_t, uint16_t, uint8_t) {}

void qos_report(uint8_t /*conidx*/, uint32_t /*metainfo*/, const gapc_qos_report_t* p)
{
    PRINT("[Qos]conhdl    : %d", p->conhdl);
    PRINT("[Qos]syncErrCnt: %lu", (unsigned long)p->sync_err_cnt);
    PRINT("[Qos]crcErrCnt : %lu", (unsigned long)p->crc_err_cnt);
    PRINT("[Qos]nakCnt    : %lu", (unsigned long)p->nak_cnt);
    PRINT("[Qos]rxCnt     : %lu", (unsigned long)p->rx_cnt);
    PRINT("[Qos]connEvtCnt: %lu", (unsigned long)p->conn_evt_cnt);
}

const gapc_le_config_cb_t kLeConfigCbs = {param_update_req, param_updated, packet_size_updated, phy_updated,
                                          subrate_updated};

gapc_connection_info_cb_t info_cbs()
{
    gapc_connection_info_cb_t cbs = {};
    cbs.disconnected = disconnected;
    cbs.bond_data_updated = bond_data_updated;
    cbs.cb_info = cb_info;
    cbs.cb_get_info_req = cb_get_info_req;
    cbs.qos_report = qos_report;
    return cbs;
}
const gapc_connection_info_cb_t kInfoCbs = info_cbs();

gapc_connection_req_cb_t con_req_cbs()
{
    gapc_connection_req_cb_t cbs = {};
    cbs.le_connection_req = le_connection_req;
    return cbs;
}
const gapc_connection_req_cb_t kConReqCbs = con_req_cbs();

// ---- initiating ---------------------------------------------------------------------------

void init_params(gapm_le_init_param_t* p, const gap_bdaddr_t* p_peer, bool subrating)
{
    memset(p, 0, sizeof *p);
    p->prop = GAPM_INIT_PROP_1M_BIT;
    p->conn_to = 0;
    p->scan_param_1m.scan_intv = 160;  // 100 ms
    p->scan_param_1m.scan_wd = 80;     // 50 ms
    // All three PHY blocks get the same values although prop names only the 1M PHY, so none is
    // left at zero if prop is extended.
    gapm_le_init_con_param_t* const con[3] = {&p->conn_param_1m, &p->conn_param_2m, &p->conn_param_coded};
    for (gapm_le_init_con_param_t* c : con) {
        // 15 ms with subrating (the subrate factor 8 stretches it later), else 60 ms.
        c->conn_intv_min = c->conn_intv_max = subrating ? 12 : 48;
        c->conn_latency = 0;
        // 100 x 10 ms gives 1 s. With zero latency Bluetooth requires more than twice the
        // interval, which for 60 ms is 120 ms.
        c->supervision_to = 100;
        c->ce_len_min = subrating ? 1 : 5;
        c->ce_len_max = subrating ? 1 : 10;
    }
    p->peer_addr = *p_peer;
}

// Completions of the activity's steps arrive here, told apart by proc_id. Comparing actv_idx with
// the stored index keeps a late completion for another activity from touching the current one.
void init_proc_cmp(uint32_t /*metainfo*/, uint8_t proc_id, uint8_t actv_idx, uint16_t status)
{
    if (p_env == NULL) {
        return;
    }
    switch (proc_id) {
    case GAPM_ACTV_CREATE_LE_INIT:
        // The kit takes the start only once the activity exists.
        if (status == GAP_ERR_NO_ERROR && actv_idx == p_env->actv_idx) {
            gapm_le_init_param_t param;
            init_params(&param, &p_env->init_peer, p_env->use_subrating);
            // On refusal the slot is not freed here: the deletion completes as GAPM_ACTV_DELETE,
            // and that case resets actv_idx.
            if (gapm_le_start_init(actv_idx, GAPM_INIT_TYPE_DIRECT_CONN_EST, &param) != GAP_ERR_NO_ERROR) {
                // Not started: the activity goes, so that a later CONNECT can make one.
                gapm_delete_activity(actv_idx);
            }
        } else if (actv_idx == p_env->actv_idx) {
            p_env->actv_idx = kNoActivity;  // a failed creation frees the slot
        }
        break;
    case GAPM_ACTV_START:
        if (status == GAP_ERR_NO_ERROR) {
            PRINT("Initiating started");
        }
        break;
    case GAPM_ACTV_DELETE:
        if (actv_idx == p_env->actv_idx) {
            p_env->actv_idx = kNoActivity;
        }
        break;
    default:
        break;
    }
}

void init_created(uint32_t, uint8_t, int8_t) {}

// Deletes the activity whatever ended the initiating. The slot is freed at once, so the later
// GAPM_ACTV_DELETE completion no longer matches and changes nothing.
void init_stopped(uint32_t /*metainfo*/, uint8_t actv_idx, uint16_t /*reason*/)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("Initiating stopped");
    gapm_delete_activity(actv_idx);
    p_env->actv_idx = kNoActivity;
}

const gapm_le_init_cb_actv_t kInitCbs = {{init_proc_cmp, init_created, init_stopped}};

// Only creates the activity. The peer and the subrating choice must be in p_env first, because
// init_proc_cmp reads them when the creation completes, after this function's parameter may be
// gone.
void connect(const applet_le_connection_connect_t* p)
{
    p_env->use_subrating = p->use_subrating;
    p_env->init_peer = p->addr;
    uint8_t actv_idx = kNoActivity;
    if (gapm_le_create_init(0, GAPM_STATIC_ADDR, &kInitCbs, &actv_idx) == GAP_ERR_NO_ERROR) {
        p_env->actv_idx = actv_idx;
    }
}

void disconnect(uint8_t conidx)
{
    gapc_disconnect(conidx, GAPC_METAINFO_DISCONNECT, kDisconnectReason, NULL);
}

void update_subrate(uint8_t conidx)
{
    if (!p_env->use_subrating) {
        return;
    }
    // A factor of 8 on the 15 ms interval chosen in init_params makes 8 x 15 = 120 ms.
    const gapc_le_subrate_req_t req = {8, 8, 1, 3, 100};
    gapc_le_update_subrate(conidx, GAPC_METAINFO_UPDATE_SUBRATING, &req, NULL);
}

void forward_event(const component_control_forward_event_t* p_fwd)
{
    if (p_fwd->p_params == NULL) {
        return;
    }
    switch (p_fwd->event) {
    case COMPONENT_EVENT_PAIRED: {
        const component_event_paired_t* const p = static_cast<const component_event_paired_t*>(p_fwd->p_params);
        output(OUTPUT_TYPE_PAIRED, NULL);
        // Records are stored per address and not per conidx, so without an address nothing is
        // stored.
        const gap_bdaddr_t* const p_addr = utils_get_addr(p->conidx);
        if (p_env->p_bond_data_intf != NULL && p_addr != NULL) {
            // Both bytes come from the peer table, so the level and the key flag must be set there
            // before the event is forwarded, as pairing_succeed in the security applet does.
            const uint8_t sec[2] = {utils_get_pairing_level(p->conidx),
                                    (uint8_t)(utils_is_encryption_key_known(p->conidx) ? 1 : 0)};
            p_env->p_bond_data_intf->store(kComponentId, BOND_DATA_TYPE_SECURITY, p_addr, sizeof sec, sec);
        }
        update_subrate(p->conidx);
        break;
    }
    case COMPONENT_EVENT_ENCRYPTION_STARTED: {
        const uint8_t conidx = static_cast<const component_event_encryption_started_t*>(p_fwd->p_params)->conidx;
        // The timeout watches for packets with a valid MIC, which exist only on an encrypted link,
        // hence the wait for this event.
        gapc_set_ping_to(conidx, GAPC_METAINFO_LE_PING, kPingTimeout, NULL);
        update_subrate(conidx);
        break;
    }
    default:
        break;
    }
}

// ---- component contract ---------------------------------------------------------------------

void cb_input(uint16_t type, const void* p)
{
    if (p_env != NULL && type == INPUT_TYPE_DISCONNECT && p != NULL) {
        disconnect(static_cast<const input_prov_type_disconnect_t*>(p)->conidx);
    }
}

// CANCEL is the one request that works without a parameter; the others are dropped when p_params
// is NULL.
void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_CONNECT:
        if (p_params != NULL) {
            connect(static_cast<const applet_le_connection_connect_t*>(p_params));
        }
        break;
    case COMPONENT_CONTROL_CANCEL:
        PRINT("Initiating stop");
        gapm_stop_activity(p_env->actv_idx);
        break;
    case COMPONENT_CONTROL_DISCONNECT:
        if (p_params != NULL) {
            disconnect(*static_cast<const uint8_t*>(p_params));
        }
        break;
    case COMPONENT_CONTROL_FORWARD_EVENT:
        if (p_params != NULL) {
            forward_event(static_cast<const component_control_forward_event_t*>(p_params));
        }
        break;
    case COMPONENT_CONTROL_PAST:
        if (p_params != NULL) {
            const applet_le_connection_past_t* const p = static_cast<const applet_le_connection_past_t*>(p_params);
            PRINT("PAST required (conidx = %d)", p->conidx);
            gapc_le_start_past(p->conidx, GAPC_METAINFO_PAST, p->actv_idx, p->service_data, NULL);
        }
        break;
    default:
        break;
    }
}

// State comes first and registration last: the link callbacks use p_env without testing it, and
// control_intf has to be complete before the event list links it. From then on the block must not
// be freed or moved.
void configure(const void* /*p_cfg*/, component_cb_event cb_event)
{
    p_env = static_cast<applet_le_connection_env_t*>(ke_malloc_user(sizeof(applet_le_connection_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;  // the profile heap is sized for every component; nothing is registered without state
    }
    memset(p_env, 0, sizeof *p_env);
    p_env->cb_mediator_event = cb_event;
    p_env->actv_idx = kNoActivity;
    p_env->control_intf.control = control;
    p_env->control_intf.event_bf = kEventBf;
    utils_register_event(&p_env->control_intf);
    utils_cb_gap_register_le_config(&kLeConfigCbs);
    utils_cb_gap_register_connection_info(true, &kInfoCbs);
    utils_cb_gap_register_connection_req(&kConReqCbs);
}

// The input provider is only given cb_input and is not kept. For the others, applet_bind_providers
// receives the addresses of the two provider pointers, which are NULL until then.
void bind(uint8_t type, const void* p_intf)
{
    if (p_env == NULL || p_intf == NULL) {
        return;
    }
    if (type == COMPONENT_TYPE_INPUT_PROVIDER) {
        static_cast<const input_prov_intf_t*>(p_intf)->registrate(kComponentId, cb_input);
        return;
    }
    applet_bind_providers(type, p_intf, &p_env->p_output_intf, &p_env->p_bond_data_intf, kComponentId, cb_bond_data);
}

}  // namespace

extern "C" const component_mediator_intf_t applet_le_connection_mediator_intf = {configure, control, bind};
