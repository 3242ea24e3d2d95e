/*
 * Shared services of the Bluetooth application, radio task only:
 *
 * - the peer table: what the application knows of each connection (address,
 *   LE or BR/EDR, paired, pairing level, encryption key known), indexed by
 *   the host stack's conidx, and the device name;
 * - the forwarded events: components register which component events they
 *   want (utils_control_intf_t.event_bf), and the intermediaries fan events
 *   out to them through their control operation;
 * - the merged GAP callback tables: each applet registers a partial table
 *   in its configure (or START), and the single merged set goes to
 *   gapm_configure;
 * - cis_acceptor_fw: the local LE Audio configuration record.
 *
 * utils_init clears the peer table, the event list and the name (start and
 * radio recovery); the merged tables are not cleared, the recovery registers
 * the same handlers again.
 *
 * A conidx at or above UTILS_PEER_NB (the connections the host stack is
 * configured for) matches no record: setters ignore it, queries answer
 * false, 0 or NULL.
 */
#ifndef UTILS_H
#define UTILS_H

#include <stdbool.h>
#include <stdint.h>

#include "co_list.h"
#include "component.h"
#include "gap.h"
#include "gapc.h"
#include "gapm.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#define UTILS_PEER_NB 5u
#else
#define UTILS_PEER_NB 7u
#endif

enum utils_peer_status_bf {
    APP_PEER_STATUS_ADDED_BIT = 1,
    APP_PEER_STATUS_PAIRED_BIT = 2,
    APP_PEER_STATUS_ENCRYPTION_KEY_BIT = 4,
    APP_PEER_STATUS_LOW_ENERGY_BIT = 8
};

typedef struct {
    gap_bdaddr_t addr;
    uint8_t status_bf;     /* utils_peer_status_bf */
    uint8_t pairing_level; /* the host stack's pairing level of the bond */
} utils_peer_t;

/* Embedded as the first member of a registering component's state. */
typedef struct {
    co_list_hdr_t hdr;
    component_intf_control control;
    uint32_t event_bf; /* bit n: wants component_event_type n */
} utils_control_intf_t;

typedef struct {
    co_list_t list_control;
    utils_peer_t peer[UTILS_PEER_NB];
    const char* p_device_name; /* not owned */
} utils_env_t;

/* ---- peer table ------------------------------------------------------------------------ */

void utils_init(void);
/* Claims the record: the address and type, ADDED, LOW_ENERGY when
   is_low_energy; whatever the record held before is cleared. */
void utils_add_peer(uint8_t conidx, const gap_addr_t* p_addr, uint8_t addr_type, bool is_low_energy);
/* Releases the record: no status bit; address and level stay until the
   next utils_add_peer. */
void utils_remove_peer(uint8_t conidx);
void utils_set_identity(uint8_t conidx, const gap_bdaddr_t* p_addr);
void utils_set_paired(uint8_t conidx, uint8_t pairing_level);
void utils_set_encryption_key_known(uint8_t conidx);
bool utils_is_paired(uint8_t conidx);
bool utils_is_encryption_key_known(uint8_t conidx);
bool utils_is_low_energy(uint8_t conidx);
uint8_t utils_get_pairing_level(uint8_t conidx);
/* The peer's address while its record is claimed, else NULL. */
const gap_bdaddr_t* utils_get_addr(uint8_t conidx);
/* The device name (kept by pointer). */
void utils_set_device_name(const char* p_name);
const char* utils_get_device_name(void);

/* ---- forwarded events ------------------------------------------------------------------ */

/* Appends p to the event list (once, in the component's configure). */
void utils_register_event(utils_control_intf_t* p);
/* Calls control(COMPONENT_CONTROL_FORWARD_EVENT, {event, p_params}) of
   every registration whose event_bf holds event, in registration order;
   events 32 and above reach nobody. */
void utils_forward_event(uint8_t event, const void* p_params);

/* ---- merged callback tables ------------------------------------------------------------ */

/* Each copies the non-NULL slots of the table into the merged one (a later
   registration of a slot replaces the earlier) and points the merged set at
   it. */
void utils_cb_gap_register_connection_req(const gapc_connection_req_cb_t* p_cbs);
void utils_cb_gap_register_security(const gapc_security_cb_t* p_cbs);
void utils_cb_gap_register_le_config(const gapc_le_config_cb_t* p_cbs);
void utils_cb_gap_register_gapm_config(const gapm_cb_t* p_cbs);
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
/* The BR/EDR link configuration table (BR/EDR images). */
void utils_cb_gap_register_bt_config(const gapc_bt_config_cb_t* p_cbs);
#endif
/* In the BR/EDR images the disconnected and bond_data_updated handlers are
   kept per transport (is_low_energy) and the merged table holds dispatchers
   that pick the handler of the link's transport. */
void utils_cb_gap_register_connection_info(bool is_low_energy, const gapc_connection_info_cb_t* p_cbs);
/* The merged set, for gapm_configure. */
const gapm_callbacks_t* utils_cb_gap_get(void);

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
/* The dispatchers of the per-transport handlers. */
void utils_cb_gap_cb_disconnected(uint8_t conidx, uint32_t metainfo, uint16_t reason);
void utils_cb_gap_cb_bond_data_updated(uint8_t conidx, uint32_t metainfo, const gapc_bond_data_updated_t* p_data);
#endif

/* ---- local LE Audio configuration (cis_acceptor_fw) ------------------------------------ */

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
typedef struct {
    uint8_t nb_ases_sink; /* sink audio stream endpoints per connection */
    uint8_t nb_ases_src;  /* source audio stream endpoints per connection */
} utils_audio_le_cfg_t;

/* Zeroes the record (utils_init calls it). */
void utils_audio_init(void);
utils_audio_le_cfg_t* utils_audio_le_get_cfg_local(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* UTILS_H */
