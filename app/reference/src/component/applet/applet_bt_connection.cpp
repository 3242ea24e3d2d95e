// BR/EDR connection applet. A link's confirmation waits for the bond data
// provider's answers (ALL, then CONNECTION, then SECURITY), which may come
// inside the load calls or later; one confirmation is rebuilt at a time.
#include "applet_bt_connection.h"

#include <string.h>

#include "applet_util.h"
#include "co_buf.h"
#include "gapc.h"
#include "gapc_bt.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"

namespace {

// Lets incoming BR/EDR links in and hands the host stack whatever bond data is known for the peer.
// bt_connection_req asks the provider for data, cb_bond_data steps from one answer to the next,
// and confirm ends the rebuild whether or not data was found. They share p_env, where a non-NULL
// p_buf_bond_data also serves as the state "a record is being rebuilt". configure has to run
// first, since the other entry points return at once while p_env is NULL. In the other direction,
// a forwarded PAIRED event makes paired store the SECURITY record that a later connection reads.
constexpr uint16_t kComponentId = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_BT_CONNECTION);
// The id is passed with each load and store, so a changed value would no longer match bond records
// kept under the old one.
static_assert(kComponentId == 49);
// cb_bond_data reads this record by byte index, which holds only while it is two bytes without
// padding: level at 0, key flag at 1.
static_assert(sizeof(applet_bt_connection_bond_data_security_t) == 2);
// Forwarded events wanted: PAIRED.
constexpr uint32_t kEventBf = 1u << COMPONENT_EVENT_PAIRED;

struct applet_bt_connection_env_t {
    utils_control_intf_t control_intf;  // first: the event list links through it
    const input_prov_intf_t* p_input_intf;
    const output_prov_intf_t* p_output_intf;
    const bond_data_prov_intf_t* p_bond_data_intf;
    component_cb_event cb_mediator_event;
    co_buf_t* p_buf_bond_data;  // confirmation record being rebuilt, or NULL
    uint8_t role;
};

applet_bt_connection_env_t* p_env;

// Dereferences p_env, so callers check it for NULL before printing.
#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

void output(uint16_t type, const void* p)
{
    if (p_env->p_output_intf != NULL) {
        p_env->p_output_intf->output(kComponentId, type, p);
    }
}

// Serves both CONNECTED and DISCONNECTED, which carry just the link index. The event lives on the
// stack, so a receiver that needs it later has to copy it.
void event(uint16_t type, uint8_t conidx)
{
    if (p_env->cb_mediator_event != NULL) {
        const component_event_connected_t evt = {conidx};
        p_env->cb_mediator_event(type, GAP_ERR_NO_ERROR, &evt);
    }
}

// Clearing the pointer makes a repeated call harmless. cb_bond_data relies on that when it
// releases and then calls confirm, which releases again.
void release_bond_buf()
{
    if (p_env->p_buf_bond_data != NULL) {
        co_buf_release(p_env->p_buf_bond_data);
        p_env->p_buf_bond_data = NULL;
    }
}

// Needs a buffer in p_buf_bond_data; the returned pointer is good only until release_bond_buf.
gapc_bond_data_t* bond_record()
{
    return reinterpret_cast<gapc_bond_data_t*>(co_buf_data(p_env->p_buf_bond_data));
}

void confirm(uint8_t conidx, const gapc_bond_data_t* p_bond_data)
{
    // p_bond_data may point into p_buf_bond_data, so the stack call comes before the release. NULL
    // confirms the link without bond data.
    gapc_bt_connection_cfm(conidx, 0, p_bond_data);
    release_bond_buf();
    const output_type_connected_t out = {conidx};
    output(OUTPUT_TYPE_CONNECTED, &out);
    event(COMPONENT_EVENT_CONNECTED, conidx);
}

// ---- host-stack callbacks -----------------------------------------------------------------

void bt_connection_req(uint8_t conidx, uint32_t /*metainfo*/, uint8_t /*actv_idx*/, bool /*is_initiator*/,
                       const gap_bdaddr_t* p_peer_addr)
{
    if (p_env == NULL || p_peer_addr == NULL) {
        return;
    }
    const uint8_t* a = p_peer_addr->addr;
    PRINT("Connection requested (conidx = %d, %02X:%02X:%02X:%02X:%02X:%02X)", conidx, a[0], a[1], a[2], a[3], a[4],
          a[5]);
    // The peer is added before the load, because an answer given inside that call can already
    // reach utils_set_paired for this conidx.
    utils_add_peer(conidx, reinterpret_cast<const gap_addr_t*>(p_peer_addr->addr), 0, false);
    // With no provider bound no answer would ever come, so the link is confirmed here.
    if (p_env->p_bond_data_intf == NULL) {
        confirm(conidx, NULL);
        return;
    }
    p_env->p_bond_data_intf->load(kComponentId, BOND_DATA_TYPE_ALL, conidx);
}

void bt_periph_connection_estab(uint8_t /*conidx*/, uint32_t /*metainfo*/, const gap_bdaddr_t* /*p_peer_addr*/) {}

void disconnected(uint8_t conidx, uint32_t /*metainfo*/, uint16_t reason)
{
    if (p_env == NULL) {
        return;
    }
    if (p_env->p_output_intf != NULL) {
        PRINT("Disconnection reason: 0x%02X", reason);
        const output_type_disconnected_t out = {conidx};
        output(OUTPUT_TYPE_DISCONNECTED, &out);
    }
    // Sent with or without an output provider, and before the peer is removed, so a listener can
    // still look up its address while handling the event.
    event(COMPONENT_EVENT_DISCONNECTED, conidx);
    utils_remove_peer(conidx);
}

void cb_info(uint8_t /*conidx*/, uint32_t /*metainfo*/, uint8_t /*info_type*/, const void* /*p_info*/) {}
void cb_get_info_req(uint8_t /*conidx*/, uint32_t /*metainfo*/, uint16_t /*token*/, uint8_t /*info_type*/) {}

// ---- bond data ----------------------------------------------------------------------------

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
            release_bond_buf();
            confirm(conidx, NULL);
            return;
        }
        PRINT("Device is paired (conidx = %d)", conidx);
        // Drops a record left from an earlier rebuild; the allocation below would otherwise
        // overwrite its only pointer.
        release_bond_buf();
        if (co_buf_alloc(&p_env->p_buf_bond_data, 0, sizeof(gapc_bond_data_t), 0) != CO_BUF_ERR_NO_ERROR) {
            // NULL marks that no rebuild is running, so a late CONNECTION or SECURITY answer is
            // ignored. The link is still accepted, only without its bond data.
            p_env->p_buf_bond_data = NULL;
            confirm(conidx, NULL);
            return;
        }
        // Fields that no provider answer fills stay zero, for example when the CONNECTION record
        // is absent or too short.
        memset(bond_record(), 0, sizeof(gapc_bond_data_t));
        // The answer may re-enter this function before load returns, and the nested call may
        // confirm the link and release the buffer. The buffer must therefore be ready before this
        // line and not be touched after it.
        p_env->p_bond_data_intf->load(kComponentId, BOND_DATA_TYPE_CONNECTION, conidx);
        break;
    case BOND_DATA_TYPE_CONNECTION:
        // Without a record being rebuilt the link was confirmed already
        // (or never asked for): there is nothing to fill, nor to confirm.
        if (p_env->p_buf_bond_data == NULL) {
            return;
        }
        // A missing or short record is skipped as a whole, but the chain still goes on to
        // SECURITY, whose answer decides whether bond data is passed on.
        if (found && p_data != NULL && length >= sizeof(gapc_bond_data_updated_t)) {
            gapc_bond_data_updated_t upd;
            // Copying into a local avoids any alignment demand on the provider's pointer.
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
        }
        p_env->p_bond_data_intf->load(kComponentId, BOND_DATA_TYPE_SECURITY, conidx);
        break;
    case BOND_DATA_TYPE_SECURITY: {
        if (p_env->p_buf_bond_data == NULL) {
            return;
        }
        if (!found || p_data == NULL || length < sizeof(applet_bt_connection_bond_data_security_t)) {
            confirm(conidx, NULL);  // keys unknown: the peer pairs again
            return;
        }
        const uint8_t* const sec = static_cast<const uint8_t*>(p_data);
        gapc_bond_data_t* const r = bond_record();
        r->pairing_lvl = sec[0];
        // Any nonzero byte counts as true: a record of bytes {2, 1} gives level 2 with the key
        // present, {2, 0} the same level without it.
        r->enc_key_present = sec[1] != 0;
        output(OUTPUT_TYPE_PAIRED, NULL);
        // The peer's pairing state is set before confirm, so it is in place when the CONNECTED
        // event goes out.
        utils_set_paired(conidx, r->pairing_lvl);
        if (r->enc_key_present) {
            utils_set_encryption_key_known(conidx);
        }
        // confirm releases the buffer behind r, so r must not be used afterwards.
        confirm(conidx, r);
        break;
    }
    default:
        break;
    }
}

// ---- controls -----------------------------------------------------------------------------

void cmp_nothing(uint8_t /*conidx*/, uint32_t /*metainfo*/, uint16_t /*status*/) {}

// Runs when a pairing completes. The level and key flag come from the peer state in utils, and the
// record is stored by peer address, while loads are asked by conidx. Without a provider or a known
// address only the output is made.
void paired(uint8_t conidx)
{
    output(OUTPUT_TYPE_PAIRED, NULL);
    const gap_bdaddr_t* const p_addr = utils_get_addr(conidx);
    if (p_env->p_bond_data_intf != NULL && p_addr != NULL) {
        const applet_bt_connection_bond_data_security_t sec = {utils_get_pairing_level(conidx),
                                                                utils_is_encryption_key_known(conidx)};
        p_env->p_bond_data_intf->store(kComponentId, BOND_DATA_TYPE_SECURITY, p_addr, sizeof sec, &sec);
    }
}

void control(uint16_t type, const void* p_params)
{
    // Each control handled below dereferences its parameter, so NULL is refused here for all of
    // them.
    if (p_env == NULL || p_params == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_DISCONNECT:
        gapc_disconnect(*static_cast<const uint8_t*>(p_params), 0, LL_ERR_REMOTE_USER_TERM_CON, cmp_nothing);
        break;
    case APPLET_BT_CONNECTION_CONTROL_ROLE_SWITCH:
        gapc_bt_switch_role(static_cast<const applet_bt_connection_role_switch_t*>(p_params)->conidx, 0,
                            GAP_BT_ROLE_CENTRAL, cmp_nothing);
        break;
    case COMPONENT_CONTROL_FORWARD_EVENT: {
        const component_control_forward_event_t* const p = static_cast<const component_control_forward_event_t*>(p_params);
        // The forwarded event wraps a parameter pointer of its own, which needs a separate NULL
        // check; it points to the conidx.
        if (p->event == COMPONENT_EVENT_PAIRED && p->p_params != NULL) {
            paired(*static_cast<const uint8_t*>(p->p_params));
        }
        break;
    }
    default:
        break;
    }
}

// ---- component contract ---------------------------------------------------------------------

const gapc_bt_config_cb_t kBtConfigCbs = {};

// Starts from an all-zero table and sets handlers by member name, so the members not named stay
// NULL and their order in the struct does not matter.
gapc_connection_info_cb_t info_cbs()
{
    gapc_connection_info_cb_t cbs = {};
    cbs.disconnected = disconnected;
    cbs.cb_info = cb_info;
    cbs.cb_get_info_req = cb_get_info_req;
    return cbs;
}
const gapc_connection_info_cb_t kInfoCbs = info_cbs();

gapc_connection_req_cb_t con_req_cbs()
{
    gapc_connection_req_cb_t cbs = {};
    cbs.bt_connection_req = bt_connection_req;
    cbs.bt_periph_connection_estab = bt_periph_connection_estab;
    return cbs;
}
const gapc_connection_req_cb_t kConReqCbs = con_req_cbs();

void configure(const void* /*p_cfg*/, component_cb_event cb_event)
{
    p_env = static_cast<applet_bt_connection_env_t*>(
        ke_malloc_user(sizeof(applet_bt_connection_env_t), KE_MEM_PROFILE));
    // After a failed allocation nothing is registered and p_env stays NULL, which turns the other
    // entry points into no-ops.
    if (p_env == NULL) {
        return;
    }
    memset(p_env, 0, sizeof *p_env);
    p_env->cb_mediator_event = cb_event;
    p_env->control_intf.control = control;
    p_env->control_intf.event_bf = kEventBf;
    // The event list keeps hold of control_intf inside p_env, so its handler and event mask are
    // filled in first and the block has to stay allocated.
    utils_register_event(&p_env->control_intf);
    utils_cb_gap_register_bt_config(&kBtConfigCbs);
    utils_cb_gap_register_connection_info(false, &kInfoCbs);
    utils_cb_gap_register_connection_req(&kConReqCbs);
}

void cb_input(uint16_t /*type*/, const void* /*p*/) {}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env == NULL || p_intf == NULL) {
        return;
    }
    if (type == COMPONENT_TYPE_INPUT_PROVIDER) {
        p_env->p_input_intf = static_cast<const input_prov_intf_t*>(p_intf);
        p_env->p_input_intf->registrate(kComponentId, cb_input);
        return;
    }
    // Passes the addresses of the two provider fields so that the helper can fill in the one
    // matching type; cb_bond_data is where the bond data provider's answers arrive.
    applet_bind_providers(type, p_intf, &p_env->p_output_intf, &p_env->p_bond_data_intf, kComponentId, cb_bond_data);
}

}  // namespace

// control is reached in two ways: through this table and, for forwarded events, through the
// control_intf registered in configure.
extern "C" const component_mediator_intf_t applet_bt_connection_mediator_intf = {configure, control, bind};
