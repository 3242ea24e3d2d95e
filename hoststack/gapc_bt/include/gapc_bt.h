/*
 * GAP connection layer, BR/EDR links: what the application answers and asks
 * on a BR/EDR link (the tables and shared calls are gapc.h's: the link's
 * conidx comes from the one index space, gapc_disconnect ends it, the
 * disconnection is reported through disconnected).
 *
 * A peer that pages the device while page scan runs (gapm_bt.h) is accepted
 * and, once the link is up, reported once through bt_connection_req; the
 * application answers with gapc_bt_connection_cfm (bond data or NULL), after
 * which the link is established.
 *
 * Secure Simple Pairing as the controller runs it, with the host's part as
 * token requests of the security table (gapc.h): IO Capability Request ->
 * info_req(GAPC_INFO_BT_IOCAP), answered by gapc_bt_pairing_provide_iocap;
 * IO Capability Response -> peer_iocap; User Confirmation Request (numeric
 * comparison, or Just Works) -> numeric_compare_req, answered by
 * gapc_pairing_numeric_compare_rsp; User Passkey Request ->
 * info_req(GAPC_INFO_BT_PASSKEY), answered by gapc_pairing_provide_passkey;
 * User Passkey Notification -> display_passkey; PIN Code Request (legacy) ->
 * info_req(GAPC_INFO_BT_PIN_CODE), answered by
 * gapc_bt_pairing_provide_pin_code. Link Key Notification -> key_received
 * (the link key, GAP_KDIST_LINKKEY) then pairing_succeed; a failed Simple
 * Pairing Complete -> pairing_failed. Link Key Request (a bonded peer, or
 * our own authentication) -> bt_encrypt_req, answered by
 * gapc_bt_encrypt_req_reply with the stored key or not found. Encryption
 * Change -> auth_info. Without a security table every request is refused
 * towards the controller.
 *
 * Host task only; callbacks run in the host task.
 */
#ifndef GAPC_BT_H
#define GAPC_BT_H

#include <stdbool.h>
#include <stdint.h>

#include "gapc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Authentication requirement bits of gapc_bt_pairing_provide_iocap (the
   HCI coding: MITM bit 0, general bonding bit 2). */
enum gap_bt_auth {
    GAP_BT_AUTH_NONE = 0x00,
    GAP_BT_AUTH_MITM_BIT = 0x01,
    GAP_BT_AUTH_BOND_BIT = 0x04,
};

/* Link roles. */
enum gap_bt_role {
    GAP_BT_ROLE_CENTRAL = 0,
    GAP_BT_ROLE_PERIPHERAL = 1,
};

/* Answers bt_connection_req (GAP_ERR_COMMAND_DISALLOWED with none
   outstanding); p_data (copied) restores a bonded peer's pairing level and
   key flag. */
uint16_t gapc_bt_connection_cfm(uint8_t conidx, uint32_t metainfo, const gapc_bond_data_t* p_data);

/* HCI Switch Role towards role (gap_bt_role); cb once with the Role Change
   status. */
uint16_t gapc_bt_switch_role(uint8_t conidx, uint32_t metainfo, uint8_t role, gapc_proc_cmp_cb cb GAPC_CB_OPT);

/* The link must be authenticated and encrypted (level 1 or more): HCI
   Authentication Requested, then Set Connection Encryption; nothing when it
   is encrypted already or level is 0. The outcome comes through auth_info
   (or pairing_failed when the pairing it needed failed). */
uint16_t gapc_bt_set_required_security_level(uint8_t conidx, uint8_t level);

/* Answers info_req(GAPC_INFO_BT_IOCAP): IO capability (gap_io_cap),
   authentication requirements (gap_bt_auth bits) and OOB data (NULL: none;
   OOB pairing is not supported, so both must be NULL). ikey_dist and
   rkey_dist name the LE keys a pairing over BR/EDR would derive; this kit
   derives none from a BR/EDR pairing, so they are not used. A refusal
   answers IO Capability Request Negative Reply (pairing not allowed). */
uint16_t gapc_bt_pairing_provide_iocap(uint8_t conidx, bool accept, uint8_t iocap, uint8_t auth_req_bf,
                                       uint8_t ikey_dist, uint8_t rkey_dist, const void* p_oob_192,
                                       const void* p_oob_256);
/* Answers info_req(GAPC_INFO_BT_PIN_CODE): 1..16 bytes. */
uint16_t gapc_bt_pairing_provide_pin_code(uint8_t conidx, bool accept, uint8_t pin_len, const uint8_t* p_pin);
/* Answers bt_encrypt_req: the stored link key, or not found. */
uint16_t gapc_bt_encrypt_req_reply(uint8_t conidx, bool found, const gap_sec_key_t* p_link_key);

#ifdef __cplusplus
}
#endif

#endif /* GAPC_BT_H */
