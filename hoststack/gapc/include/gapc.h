/*
 * GAP connection layer: what the application hears about a link, LE or
 * BR/EDR, and what it answers (the BR/EDR calls are in gapc_bt.h).
 *
 * Everything here runs in the radio task (the host stack's kernel); every
 * callback is called there and may call back into this layer.
 *
 * Contract of a link (conidx below GAPC_CON_NB, one index space for both
 * transports):
 * - A peer's connection is reported once through le_connection_req. Until the
 *   application answers it with gapc_le_connection_cfm, the link is
 *   "requested": no other callback is made for it and every procedure on it is
 *   refused with GAP_ERR_COMMAND_DISALLOWED (a disconnection still ends it and
 *   is reported through disconnected).
 * - A token request (name, appearance, pairing information, LTK, encryption
 *   request, numeric comparison, pairing request) is answered once by its
 *   confirm, reply or provide call; a second answer, or an answer with no
 *   request outstanding, returns GAP_ERR_COMMAND_DISALLOWED and changes
 *   nothing. Tokens of get and set requests are checked.
 * - Procedures (disconnect, peer features, ping timeout, subrate, PAST,
 *   encrypt, bond) return a status at once (0 = started) and, when started,
 *   complete exactly once through cb(conidx, metainfo, status) (the feature
 *   read adds the features). A procedure of a kind already running on the link
 *   is refused with GAP_ERR_BUSY. A link that ends completes its running
 *   procedures with GAP_ERR_DISCONNECTED before disconnected is reported.
 */
#ifndef GAPC_H
#define GAPC_H

#include <stdbool.h>
#include <stdint.h>

#include "gap_le.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Links the host stack is configured for, LE and BR/EDR together (the peer
   table's size): one connection index space for both transports. */
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#define GAPC_CON_NB 5
#else
#define GAPC_CON_NB 7
#endif
/* What the LE layers index by conidx is sized for every link. */
#define GAPC_LE_CON_NB GAPC_CON_NB

/* ---- types ---------------------------------------------------------------------------- */

/* Pairing parameters (SMP pairing request/response fields). ikey_dist: keys
   the initiator distributes; rkey_dist: keys the responder distributes. */
typedef struct gapc_pairing {
    uint8_t iocap;
    uint8_t oob;
    uint8_t auth;
    uint8_t key_size;
    uint8_t ikey_dist;
    uint8_t rkey_dist;
} gapc_pairing_t;

typedef struct gapc_ltk {
    gap_sec_key_t key;
    uint16_t ediv;
    gap_le_random_nb_t randnb;
    uint8_t key_size;
} gapc_ltk_t;

typedef struct gapc_irk {
    gap_sec_key_t key;
    gap_bdaddr_t identity;
} gapc_irk_t;

/* Keys received from the peer during a pairing (valid_key_bf: gap_kdist bits). */
typedef struct gapc_pairing_keys {
    uint8_t valid_key_bf;
    uint8_t pairing_lvl;
    gapc_irk_t irk;
    gapc_ltk_t ltk;
    gap_sec_key_t csrk;
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    gap_sec_key_t link_key;
#endif
} gapc_pairing_keys_t;

/* Bond data of a link as the host stack reports it when it changes. */
typedef struct gapc_bond_data_updated {
    uint32_t local_sign_counter;
    uint32_t peer_sign_counter;
    uint16_t gatt_start_hdl;
    uint16_t gatt_end_hdl;
    uint16_t svc_chg_hdl;
    uint8_t cli_info;
    uint8_t cli_feat;
    uint8_t srv_feat;
    uint16_t gap_start_hdl;
    uint16_t gap_end_hdl;
    uint16_t key_material_hdl;
} gapc_bond_data_updated_t;

/* Bond data given back with a connection confirmation. */
typedef struct gapc_bond_data {
    gap_sec_key_t local_csrk;
    uint32_t local_sign_counter;
    gap_sec_key_t remote_csrk;
    uint32_t remote_sign_counter;
    uint8_t pairing_lvl;
    uint8_t cli_info;
    bool enc_key_present;
    uint8_t cli_feat;
    uint16_t gatt_start_hdl;
    uint16_t gatt_end_hdl;
    uint16_t svc_chg_hdl;
    uint8_t srv_feat;
    uint16_t gap_start_hdl;
    uint16_t gap_end_hdl;
    uint16_t key_material_hdl;
} gapc_bond_data_t;

/* Connection parameters: interval in 1.25 ms, latency in events, supervision
   timeout in 10 ms. */
typedef struct gapc_le_con_param {
    uint16_t interval;
    uint16_t latency;
    uint16_t sup_to;
} gapc_le_con_param_t;

typedef struct gapc_le_con_param_nego {
    uint16_t interval_min;
    uint16_t interval_max;
    uint16_t latency;
    uint16_t sup_to;
} gapc_le_con_param_nego_t;

typedef struct gapc_le_subrate_req {
    uint16_t subrate_min;
    uint16_t subrate_max;
    uint16_t max_latency;
    uint16_t continuation_number;
    uint16_t supervision_to_10ms;
} gapc_le_subrate_req_t;

typedef struct gapc_le_subrate {
    uint16_t subrate_factor;
    uint16_t latency;
    uint16_t continuation_number;
    uint16_t sup_to;
} gapc_le_subrate_t;

/* Link quality counts reported by the controller. */
typedef struct gapc_qos_report {
    uint16_t conhdl;
    uint32_t sync_err_cnt;
    uint32_t crc_err_cnt;
    uint32_t nak_cnt;
    uint32_t rx_cnt;
    uint32_t conn_evt_cnt;
} gapc_qos_report_t;

/* What an information request asks for (info_req's exp_info). */
enum gapc_info {
    GAPC_INFO_IRK = 0,
    GAPC_INFO_CSRK = 1,
    GAPC_INFO_TK_OOB = 2,
    GAPC_INFO_TK_DISPLAYED = 3,
    GAPC_INFO_TK_ENTERED = 4,
    GAPC_INFO_PASSKEY_DISPLAYED = 5,
    GAPC_INFO_PASSKEY_ENTERED = 6,
    GAPC_INFO_OOB = 7,
    GAPC_INFO_BT_OOB = 8,
    GAPC_INFO_BT_IOCAP = 9,
    GAPC_INFO_BT_PIN_CODE = 10,
    GAPC_INFO_BT_PASSKEY = 11,
};

/* Completion of a procedure. */
typedef void (*gapc_proc_cmp_cb)(uint8_t conidx, uint32_t metainfo, uint16_t status);
typedef void (*gapc_le_get_feats_cmp_cb)(uint8_t conidx, uint32_t metainfo, uint16_t status,
                                         const gap_le_feats_t* p_features);

/* ---- callback tables (handed over with gapm_configure) ------------------------------- */

typedef struct gapc_connection_req_cb {
    void (*le_connection_req)(uint8_t conidx, uint32_t metainfo, uint8_t actv_idx, uint8_t role,
                              const gap_bdaddr_t* p_peer_addr, const gapc_le_con_param_t* p_con_params,
                              uint8_t clk_accuracy);
    /* A BR/EDR link came up through the page scan activity actv_idx
       (is_initiator false) and waits for gapc_bt_connection_cfm. */
    void (*bt_connection_req)(uint8_t conidx, uint32_t metainfo, uint8_t actv_idx, bool is_initiator,
                              const gap_bdaddr_t* p_peer_addr);
    void (*bt_periph_connection_estab)(uint8_t conidx, uint32_t metainfo, const gap_bdaddr_t* p_peer_addr);
} gapc_connection_req_cb_t;

typedef struct gapc_security_cb {
    void (*le_encrypt_req)(uint8_t conidx, uint32_t metainfo, uint16_t ediv, const gap_le_random_nb_t* p_rand);
    void (*bt_encrypt_req)(uint8_t conidx, uint32_t metainfo);
    void (*auth_info)(uint8_t conidx, uint32_t metainfo, uint8_t sec_lvl, bool encrypted, uint8_t key_size);
    void (*pairing_succeed)(uint8_t conidx, uint32_t metainfo, uint8_t pairing_level, bool enc_key_present,
                            uint8_t key_type);
    void (*pairing_failed)(uint8_t conidx, uint32_t metainfo, uint16_t reason);
    void (*info_req)(uint8_t conidx, uint32_t metainfo, uint8_t exp_info);
    void (*auth_req)(uint8_t conidx, uint32_t metainfo, uint8_t auth_level);
    void (*pairing_req)(uint8_t conidx, uint32_t metainfo, uint8_t auth_level);
    void (*peer_iocap)(uint8_t conidx, uint32_t metainfo, uint8_t iocap, uint8_t auth_req_bf, bool oob_present);
    void (*numeric_compare_req)(uint8_t conidx, uint32_t metainfo, uint32_t value);
    void (*display_passkey)(uint8_t conidx, uint32_t metainfo, uint32_t passkey);
    void (*key_pressed)(uint8_t conidx, uint32_t metainfo, uint8_t notification_type);
    void (*ltk_req)(uint8_t conidx, uint32_t metainfo, uint8_t key_size);
    void (*key_received)(uint8_t conidx, uint32_t metainfo, const gapc_pairing_keys_t* p_keys);
    void (*repeated_attempt)(uint8_t conidx, uint32_t metainfo);
} gapc_security_cb_t;

typedef struct gapc_connection_info_cb {
    void (*disconnected)(uint8_t conidx, uint32_t metainfo, uint16_t reason);
    void (*bond_data_updated)(uint8_t conidx, uint32_t metainfo, const gapc_bond_data_updated_t* p_data);
    void (*auth_payload_timeout)(uint8_t conidx, uint32_t metainfo);
    void (*no_more_att_bearer)(uint8_t conidx, uint32_t metainfo);
    void (*name_get)(uint8_t conidx, uint32_t metainfo, uint16_t token, uint16_t offset, uint16_t max_length);
    void (*appearance_get)(uint8_t conidx, uint32_t metainfo, uint16_t token);
    void (*slave_pref_param_get)(uint8_t conidx, uint32_t metainfo, uint16_t token);
    void (*name_set)(uint8_t conidx, uint32_t metainfo, uint16_t token, uint16_t length, const uint8_t* p_name);
    void (*appearance_set)(uint8_t conidx, uint32_t metainfo, uint16_t token, uint16_t appearance);
    void (*cb_info)(uint8_t conidx, uint32_t metainfo, uint8_t info_type, const void* p_info);
    void (*cb_get_info_req)(uint8_t conidx, uint32_t metainfo, uint16_t token, uint8_t info_type);
    void (*qos_report)(uint8_t conidx, uint32_t metainfo, const gapc_qos_report_t* p_report);
} gapc_connection_info_cb_t;

typedef struct gapc_le_config_cb {
    void (*param_update_req)(uint8_t conidx, uint32_t metainfo, const gapc_le_con_param_nego_t* p_param);
    void (*param_updated)(uint8_t conidx, uint32_t metainfo, const gapc_le_con_param_t* p_param);
    void (*packet_size_updated)(uint8_t conidx, uint32_t metainfo, uint16_t max_tx_octets, uint16_t max_tx_time,
                                uint16_t max_rx_octets, uint16_t max_rx_time);
    void (*phy_updated)(uint8_t conidx, uint32_t metainfo, uint8_t tx_phy, uint8_t rx_phy);
    void (*subrate_updated)(uint8_t conidx, uint32_t metainfo, const gapc_le_subrate_t* p_subrate);
} gapc_le_config_cb_t;

/* How a BR/EDR link's configuration changed (any slot may be NULL). */
typedef struct gapc_bt_config_cb {
    /* The ACL packet types in use (HCI packet type bits). */
    void (*cb_packet_type_changed)(uint8_t conidx, uint32_t metainfo, uint16_t packet_type);
    /* Role Change: 0 central, 1 peripheral. */
    void (*cb_role_changed)(uint8_t conidx, uint32_t metainfo, uint8_t role);
    /* Mode Change: 0 active, 2 sniff; interval in 0.625 ms slots. */
    void (*cb_mode_changed)(uint8_t conidx, uint32_t metainfo, uint8_t mode, uint16_t interval);
    /* QoS Setup Complete: service type, token rate (bytes/s), peak bandwidth, latency and delay
       variation (us). */
    void (*cb_qos_setup)(uint8_t conidx, uint32_t metainfo, uint8_t service_type, uint32_t token_rate,
                         uint32_t peak_bandwidth, uint32_t latency, uint32_t delay_variation);
    /* Sniff Subrating: maximum transmit and receive latencies, minimum remote and local time-outs
       (0.625 ms slots). */
    void (*cb_sniff_subrating)(uint8_t conidx, uint32_t metainfo, uint16_t max_tx_latency, uint16_t max_rx_latency,
                               uint16_t min_remote_timeout, uint16_t min_local_timeout);
} gapc_bt_config_cb_t;

/* Installs the LE tables directly (tests); without this call the layer takes
   the tables of the callback set given to gapm_configure, at the first
   connection. Slots left NULL are not called: a request whose handler is
   missing is refused towards the peer or answered by the manager's values. */
void gapc_le_set_callbacks(const gapc_connection_req_cb_t* p_con_req, const gapc_security_cb_t* p_sec,
                           const gapc_connection_info_cb_t* p_info, const gapc_le_config_cb_t* p_le_config);

/* ---- connection ----------------------------------------------------------------------- */

/* Answers le_connection_req. p_data (copied) restores a bonded peer's data,
   NULL for none. GAP_ERR_COMMAND_DISALLOWED when no request is outstanding. */
uint16_t gapc_le_connection_cfm(uint8_t conidx, uint32_t metainfo, const gapc_bond_data_t* p_data);

/* True while the link exists and has been confirmed. */
bool gapc_is_established(uint8_t conidx);
/* Connection handle of a link, GAP_INVALID_CONHDL when none. */
uint16_t gapc_get_conhdl(uint8_t conidx);
/* conidx of a connection handle, GAP_INVALID_CONIDX when none. */
uint8_t gapc_get_conidx(uint16_t conhdl);
/* The peer's address as it connected, NULL when there is no link. */
const gap_bdaddr_t* gapc_get_bdaddr(uint8_t conidx);
/* True while the link is encrypted. */
bool gapc_is_encrypted(uint8_t conidx);

/* ---- procedures (complete through cb, which may be NULL) ----------------------------- */

/* In C++ the completion may be left out (callers that ignore it). */
#ifdef __cplusplus
#define GAPC_CB_OPT = nullptr
#else
#define GAPC_CB_OPT
#endif

/* reason: host-stack coding (HCI reason + GAP_ERR_HCI_BASE). */
uint16_t gapc_disconnect(uint8_t conidx, uint32_t metainfo, uint16_t reason, gapc_proc_cmp_cb cb GAPC_CB_OPT);
uint16_t gapc_le_get_peer_features(uint8_t conidx, uint32_t metainfo, gapc_le_get_feats_cmp_cb cb GAPC_CB_OPT);
/* timeout: authenticated payload timeout in 10 ms. */
uint16_t gapc_set_ping_to(uint8_t conidx, uint32_t metainfo, uint16_t timeout, gapc_proc_cmp_cb cb GAPC_CB_OPT);
uint16_t gapc_le_update_subrate(uint8_t conidx, uint32_t metainfo, const gapc_le_subrate_req_t* p_param,
                                gapc_proc_cmp_cb cb GAPC_CB_OPT);
uint16_t gapc_le_start_past(uint8_t conidx, uint32_t metainfo, uint8_t actv_idx, uint16_t service_data,
                            gapc_proc_cmp_cb cb GAPC_CB_OPT);
/* Local encryption with a stored LTK (this device as central). */
uint16_t gapc_le_encrypt(uint8_t conidx, uint32_t metainfo, const gapc_ltk_t* p_ltk,
                         gapc_proc_cmp_cb cb GAPC_CB_OPT);
/* Local pairing request; success or failure comes through pairing_succeed /
   pairing_failed as well as cb. */
uint16_t gapc_le_bond(uint8_t conidx, const gapc_pairing_t* p_pairing, uint32_t metainfo,
                      gapc_proc_cmp_cb cb GAPC_CB_OPT);
/* Peripheral's security request to the central (auth: gap_auth bits). */
uint16_t gapc_le_request_security(uint8_t conidx, uint8_t auth);

/* ---- token answers -------------------------------------------------------------------- */

uint16_t gapc_le_get_name_cfm(uint8_t conidx, uint16_t token, uint16_t status, uint16_t complete_length,
                              uint8_t length, const uint8_t* p_name);
uint16_t gapc_le_get_appearance_cfm(uint8_t conidx, uint16_t token, uint16_t status, uint16_t appearance);
uint16_t gapc_le_set_appearance_cfm(uint8_t conidx, uint16_t token, uint16_t status);
uint16_t gapc_le_set_name_cfm(uint8_t conidx, uint16_t token, uint16_t status);
uint16_t gapc_le_update_params_cfm(uint8_t conidx, bool accept, uint16_t ce_len_min, uint16_t ce_len_max);

/* Pairing: answers pairing_req. sec_req_level: the least gap_sec_req the
   pairing must reach, 0 for the device's configured level. */
uint16_t gapc_le_pairing_accept(uint8_t conidx, bool accept, const gapc_pairing_t* p_pairing, uint8_t sec_req_level);
uint16_t gapc_le_pairing_provide_irk(uint8_t conidx, const gap_sec_key_t* p_irk);
uint16_t gapc_le_pairing_provide_csrk(uint8_t conidx, const gap_sec_key_t* p_csrk);
uint16_t gapc_le_pairing_provide_tk(uint8_t conidx, bool accept, const gap_sec_key_t* p_tk);
uint16_t gapc_pairing_provide_passkey(uint8_t conidx, bool accept, uint32_t passkey);
uint16_t gapc_le_pairing_provide_ltk(uint8_t conidx, const gapc_ltk_t* p_ltk);
uint16_t gapc_pairing_numeric_compare_rsp(uint8_t conidx, bool accept);
/* Answers le_encrypt_req: found with the LTK and its size, or not found. */
uint16_t gapc_le_encrypt_req_reply(uint8_t conidx, bool found, const gap_sec_key_t* p_ltk, uint8_t key_size);

#ifdef __cplusplus
}
#endif

#endif /* GAPC_H */
