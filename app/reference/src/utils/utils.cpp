// Peer table, forwarded events and the merged GAP callback tables.
#include "utils.h"

#include <string.h>

namespace {

// Holds the peer records, the event list and the device name. utils_init wipes it as a whole, so
// whatever is stored here must be set again after each start or recovery. No lock guards it.
utils_env_t utils_env;

// The merged tables: zero at reset and never cleared by utils_init.
gapc_connection_req_cb_t merged_con_req;
gapc_security_cb_t merged_sec;
gapc_connection_info_cb_t merged_info;
gapc_le_config_cb_t merged_le_config;
gapm_cb_t merged_gapm;
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
gapc_bt_config_cb_t merged_bt_config;
#endif
// Each table pointer in here stays null until the first registration of its kind. The set and the
// tables it points at are static, so the addresses handed out remain valid.
gapm_callbacks_t merged_callbacks;

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// Per transport: index 0 BR/EDR, 1 LE.
struct transport_info_handlers {
    void (*disconnected)(uint8_t conidx, uint32_t metainfo, uint16_t reason);
    void (*bond_data_updated)(uint8_t conidx, uint32_t metainfo, const gapc_bond_data_updated_t* p_data);
};
// A transport that has registered nothing keeps null handlers, which the dispatchers check for.
// Like the merged tables, it survives utils_init.
transport_info_handlers transport_info[2];
#endif

// The single bounds check of the peer table. With 7 records, conidx 6 gives the last one and 7
// gives null. It does not look at the ADDED bit, so a released record is still returned.
utils_peer_t* peer(uint8_t conidx)
{
    return conidx < UTILS_PEER_NB ? &utils_env.peer[conidx] : nullptr;
}

// Also false for a conidx out of range. A claimed but unpaired LE peer has status 1 | 8 = 9:
// testing PAIRED (2) gives false, testing LOW_ENERGY (8) gives true.
bool peer_has(uint8_t conidx, uint8_t bit)
{
    const utils_peer_t* p_peer = peer(conidx);
    return p_peer != nullptr && (p_peer->status_bf & bit) != 0;
}

// A slot the registered table fills replaces the merged one.
template <typename F>
void merge_slot(F& merged, F registered)
{
    // A null slot means "not mine" and leaves the earlier handler in place, so a registration can
    // replace a handler but never remove one.
    if (registered != nullptr) {
        merged = registered;
    }
}

}  // namespace

extern "C" {

// Has to run before the components register their events and before the name is set, since it
// drops both. The registered records belong to their components and are not touched.
void utils_init(void)
{
    memset(&utils_env, 0, sizeof utils_env);
    // Set up after the memset, which covers the list as well.
    co_list_init(&utils_env.list_control);
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    utils_audio_init();
#endif
}

void utils_add_peer(uint8_t conidx, const gap_addr_t* p_addr, uint8_t addr_type, bool is_low_energy)
{
    utils_peer_t* p_peer = peer(conidx);
    if (p_peer == nullptr || p_addr == nullptr) {
        return;
    }
    // The host stack reuses conidx values; without this, the paired and key bits and the level of
    // an earlier connection would pass to the new peer.
    memset(p_peer, 0, sizeof *p_peer);
    memcpy(p_peer->addr.addr, p_addr->addr, GAP_BD_ADDR_LEN);
    p_peer->addr.addr_type = addr_type;
    p_peer->status_bf = APP_PEER_STATUS_ADDED_BIT;
    if (is_low_energy) {
        p_peer->status_bf |= APP_PEER_STATUS_LOW_ENERGY_BIT;
    }
}

// After this the link no longer counts as LE, and the dispatchers below would take it for BR/EDR.
// An LE link's event must therefore be dispatched before its record is released.
void utils_remove_peer(uint8_t conidx)
{
    if (utils_peer_t* p_peer = peer(conidx)) {
        p_peer->status_bf = 0;
    }
}

// Replaces address and type together and leaves the status bits alone, so utils_get_addr still
// answers null for a record that was not claimed.
void utils_set_identity(uint8_t conidx, const gap_bdaddr_t* p_addr)
{
    utils_peer_t* p_peer = peer(conidx);
    if (p_peer != nullptr && p_addr != nullptr) {
        p_peer->addr = *p_addr;
    }
}

// Belongs after utils_add_peer for the same connection, because claiming the record wipes both the
// level and the bit.
void utils_set_paired(uint8_t conidx, uint8_t pairing_level)
{
    if (utils_peer_t* p_peer = peer(conidx)) {
        p_peer->pairing_level = pairing_level;
        p_peer->status_bf |= APP_PEER_STATUS_PAIRED_BIT;
    }
}

void utils_set_encryption_key_known(uint8_t conidx)
{
    if (utils_peer_t* p_peer = peer(conidx)) {
        p_peer->status_bf |= APP_PEER_STATUS_ENCRYPTION_KEY_BIT;
    }
}

bool utils_is_paired(uint8_t conidx)
{
    return peer_has(conidx, APP_PEER_STATUS_PAIRED_BIT);
}

bool utils_is_encryption_key_known(uint8_t conidx)
{
    return peer_has(conidx, APP_PEER_STATUS_ENCRYPTION_KEY_BIT);
}

bool utils_is_low_energy(uint8_t conidx)
{
    return peer_has(conidx, APP_PEER_STATUS_LOW_ENERGY_BIT);
}

// A 0 can mean no record or a stored level of 0; utils_is_paired tells whether the level belongs
// to a current bond.
uint8_t utils_get_pairing_level(uint8_t conidx)
{
    const utils_peer_t* p_peer = peer(conidx);
    return p_peer != nullptr ? p_peer->pairing_level : 0;
}

const gap_bdaddr_t* utils_get_addr(uint8_t conidx)
{
    // The direct index is in range because peer_has is true only for a valid conidx. The result
    // points into the table, so its contents change when the record is claimed again or given an
    // identity.
    return peer_has(conidx, APP_PEER_STATUS_ADDED_BIT) ? &utils_env.peer[conidx].addr : nullptr;
}

void utils_set_device_name(const char* p_name)
{
    // The text is not copied, so it must outlive its use here.
    utils_env.p_device_name = p_name;
}

const char* utils_get_device_name(void)
{
    return utils_env.p_device_name;
}

void utils_register_event(utils_control_intf_t* p)
{
    if (p != nullptr) {
        // Links the caller's own record into the list without allocating, so the record must stay
        // in place for as long as the list holds it.
        co_list_push_back(&utils_env.list_control, &p->hdr);
    }
}

void utils_forward_event(uint8_t event, const void* p_params)
{
    // event_bf has 32 bits, and shifting 1u by 32 or more is undefined in C++.
    if (event >= 32u) {
        return;
    }
    // Lives on the stack for this pass only; a receiver that needs the event later has to copy it.
    const component_control_forward_event_t forward_event = {event, p_params};
    // The next link is read after the control call returns, so a receiver must not unlink its own
    // record meanwhile. One appended during the pass is still reached in it.
    for (co_list_hdr_t* p_hdr = co_list_pick(&utils_env.list_control); p_hdr != nullptr; p_hdr = p_hdr->next) {
        // The header is the record's first member.
        const utils_control_intf_t* p_intf = reinterpret_cast<const utils_control_intf_t*>(p_hdr);
        // Event 5, for example, tests mask 0x20.
        if ((p_intf->event_bf & (1u << event)) != 0 && p_intf->control != nullptr) {
            p_intf->control(COMPONENT_CONTROL_FORWARD_EVENT, &forward_event);
        }
    }
}

void utils_cb_gap_register_connection_req(const gapc_connection_req_cb_t* p_cbs)
{
    if (p_cbs == nullptr) {
        return;
    }
    merge_slot(merged_con_req.le_connection_req, p_cbs->le_connection_req);
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    merge_slot(merged_con_req.bt_connection_req, p_cbs->bt_connection_req);
    merge_slot(merged_con_req.bt_periph_connection_estab, p_cbs->bt_periph_connection_estab);
#endif
    merged_callbacks.p_con_req_cbs = &merged_con_req;
}

// Merging slot by slot lets several applets share the table: if one fills only pairing_req and
// another only ltk_req, both handlers end up in it. A slot reaches the merged table only through
// its own line here, so a new one needs a line too.
void utils_cb_gap_register_security(const gapc_security_cb_t* p_cbs)
{
    if (p_cbs == nullptr) {
        return;
    }
    merge_slot(merged_sec.le_encrypt_req, p_cbs->le_encrypt_req);
    merge_slot(merged_sec.auth_info, p_cbs->auth_info);
    merge_slot(merged_sec.pairing_succeed, p_cbs->pairing_succeed);
    merge_slot(merged_sec.pairing_failed, p_cbs->pairing_failed);
    merge_slot(merged_sec.info_req, p_cbs->info_req);
    merge_slot(merged_sec.auth_req, p_cbs->auth_req);
    merge_slot(merged_sec.pairing_req, p_cbs->pairing_req);
    merge_slot(merged_sec.numeric_compare_req, p_cbs->numeric_compare_req);
    merge_slot(merged_sec.key_pressed, p_cbs->key_pressed);
    merge_slot(merged_sec.ltk_req, p_cbs->ltk_req);
    merge_slot(merged_sec.key_received, p_cbs->key_received);
    merge_slot(merged_sec.repeated_attempt, p_cbs->repeated_attempt);
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    merge_slot(merged_sec.bt_encrypt_req, p_cbs->bt_encrypt_req);
    merge_slot(merged_sec.peer_iocap, p_cbs->peer_iocap);
    merge_slot(merged_sec.display_passkey, p_cbs->display_passkey);
#endif
    merged_callbacks.p_sec_cbs = &merged_sec;
}

void utils_cb_gap_register_le_config(const gapc_le_config_cb_t* p_cbs)
{
    if (p_cbs == nullptr) {
        return;
    }
    merge_slot(merged_le_config.param_update_req, p_cbs->param_update_req);
    merge_slot(merged_le_config.param_updated, p_cbs->param_updated);
    merge_slot(merged_le_config.packet_size_updated, p_cbs->packet_size_updated);
    merge_slot(merged_le_config.phy_updated, p_cbs->phy_updated);
    merge_slot(merged_le_config.subrate_updated, p_cbs->subrate_updated);
    merged_callbacks.p_le_config_cbs = &merged_le_config;
}

// Carries the hardware error slot alone; other members of the table given are not looked at.
void utils_cb_gap_register_gapm_config(const gapm_cb_t* p_cbs)
{
    if (p_cbs == nullptr) {
        return;
    }
    merge_slot(merged_gapm.cb_hw_error, p_cbs->cb_hw_error);
    merged_callbacks.p_gapm_cbs = &merged_gapm;
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
void utils_cb_gap_register_bt_config(const gapc_bt_config_cb_t* p_cbs)
{
    if (p_cbs == nullptr) {
        return;
    }
    merge_slot(merged_bt_config.cb_packet_type_changed, p_cbs->cb_packet_type_changed);
    merge_slot(merged_bt_config.cb_role_changed, p_cbs->cb_role_changed);
    merge_slot(merged_bt_config.cb_mode_changed, p_cbs->cb_mode_changed);
    merge_slot(merged_bt_config.cb_qos_setup, p_cbs->cb_qos_setup);
    merge_slot(merged_bt_config.cb_sniff_subrating, p_cbs->cb_sniff_subrating);
    merged_callbacks.p_bt_config_cbs = &merged_bt_config;
}
#endif

void utils_cb_gap_register_connection_info(bool is_low_energy, const gapc_connection_info_cb_t* p_cbs)
{
    if (p_cbs == nullptr) {
        return;
    }
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    (void)is_low_energy;
    merge_slot(merged_info.disconnected, p_cbs->disconnected);
    merge_slot(merged_info.bond_data_updated, p_cbs->bond_data_updated);
#else
    transport_info_handlers& handlers = transport_info[is_low_energy ? 1 : 0];
    // The handler goes to its transport's entry and the dispatcher takes the merged slot, so an LE
    // and a BR/EDR registration do not overwrite each other. The slot stays null until one of them
    // registers.
    if (p_cbs->disconnected != nullptr) {
        handlers.disconnected = p_cbs->disconnected;
        merged_info.disconnected = utils_cb_gap_cb_disconnected;
    }
    if (p_cbs->bond_data_updated != nullptr) {
        handlers.bond_data_updated = p_cbs->bond_data_updated;
        merged_info.bond_data_updated = utils_cb_gap_cb_bond_data_updated;
    }
#endif
    // From here on the slots are common to both transports: a later registration replaces the
    // earlier one whatever is_low_energy says.
    merge_slot(merged_info.auth_payload_timeout, p_cbs->auth_payload_timeout);
    merge_slot(merged_info.no_more_att_bearer, p_cbs->no_more_att_bearer);
    merge_slot(merged_info.name_get, p_cbs->name_get);
    merge_slot(merged_info.appearance_get, p_cbs->appearance_get);
    merge_slot(merged_info.slave_pref_param_get, p_cbs->slave_pref_param_get);
    merge_slot(merged_info.name_set, p_cbs->name_set);
    merge_slot(merged_info.appearance_set, p_cbs->appearance_set);
    merge_slot(merged_info.cb_info, p_cbs->cb_info);
    merge_slot(merged_info.cb_get_info_req, p_cbs->cb_get_info_req);
    merge_slot(merged_info.qos_report, p_cbs->qos_report);
    merged_callbacks.p_info_cbs = &merged_info;
}

// Returns the live set, not a snapshot: later registrations show through the same pointer.
const gapm_callbacks_t* utils_cb_gap_get(void)
{
    return &merged_callbacks;
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
void utils_cb_gap_cb_disconnected(uint8_t conidx, uint32_t metainfo, uint16_t reason)
{
    // The transport comes from the peer record, so the record must still be claimed. An unknown or
    // released conidx counts as not LE and selects entry 0, BR/EDR.
    const transport_info_handlers& handlers = transport_info[utils_is_low_energy(conidx) ? 1 : 0];
    if (handlers.disconnected != nullptr) {
        handlers.disconnected(conidx, metainfo, reason);
    }
}

void utils_cb_gap_cb_bond_data_updated(uint8_t conidx, uint32_t metainfo, const gapc_bond_data_updated_t* p_data)
{
    // Picks the transport the same way as the disconnected dispatcher, so an LE peer must be added
    // before its first bond update. Without a handler for that transport the update is dropped.
    const transport_info_handlers& handlers = transport_info[utils_is_low_energy(conidx) ? 1 : 0];
    if (handlers.bond_data_updated != nullptr) {
        handlers.bond_data_updated(conidx, metainfo, p_data);
    }
}
#endif

}  // extern "C"
