/*
 * GAP manager: the device's configuration and its local procedures.
 *
 * Every asynchronous call returns 0 when the procedure has started (its
 * completion then runs exactly once, later, in the host task, with the
 * metainfo word given) or a gap_err without any completion. Procedures that
 * talk to the controller send their HCI commands through hl_hci; an HCI
 * failure completes them with hl_err_from_hci(status). Several procedures may
 * run at once (their commands queue); gapm_configure refuses a second
 * configuration while one runs (GAP_ERR_BUSY).
 *
 * gapm_configure resets the controller and sets it up for the configured
 * roles, in the order a host brings up its controller:
 *   HCI Reset, Read Local Version Information, Set Event Mask;
 *   LE roles: LE Set Event Mask, LE Read Buffer Size [v2], LE Read Local
 *   Supported Features, LE Write Suggested Default Data Length, and with
 *   privacy LE Set Resolvable Private Address Timeout (renew_dur) and LE Set
 *   Address Resolution Enable;
 *   BR/EDR: Read Buffer Size, Write Class of Device, Write Default Link
 *   Policy Settings, Write Simple Pairing Mode (GAPM_PAIRING_BT_SSP), Write
 *   Secure Connections Host Support (GAPM_PAIRING_SEC_CON), and Write LE Host
 *   Support when LE roles are configured too;
 *   Read BD_ADDR.
 * The first failing command ends it with that status.
 *
 * Features, TX power levels and the configuration block are the
 * controller's vendor commands (hci.h); they keep their values across an HCI
 * Reset.
 */
#ifndef GAPM_H
#define GAPM_H

#include <stdbool.h>
#include <stdint.h>

#include "gap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pairing modes (bit field). */
enum gapm_pairing_mode {
    GAPM_PAIRING_DISABLE = 0x00,
    GAPM_PAIRING_LEGACY = 0x01,
    GAPM_PAIRING_SEC_CON = 0x02,
    GAPM_PAIRING_FORCE_P256_KEY_GEN = 0x04,
    GAPM_PAIRING_BT_SSP = 0x08,
    GAPM_PAIRING_MODE_ALL = 0x0F
};

/* Privacy configuration (bit field). */
enum gapm_priv_cfg {
    GAPM_PRIV_CFG_PRIV_ADDR_BIT = 0x01, /* static random identity address */
    GAPM_PRIV_CFG_PRIV_EN_BIT = 0x04    /* controller privacy (address resolution) */
};

typedef struct {
    uint8_t role;          /* gap_role bits */
    uint8_t pairing_mode;  /* gapm_pairing_mode bits */
    uint8_t privacy_cfg;   /* gapm_priv_cfg bits */
    uint16_t renew_dur;    /* resolvable private address lifetime, s (1..3600; 0: 900) */
    gap_addr_t private_identity;
    gap_sec_key_t irk;
    uint16_t sugg_max_tx_octets; /* 27..251 */
    uint16_t sugg_max_tx_time;   /* us, 328..17040 */
    uint32_t class_of_device;    /* 24 bits */
    uint16_t dflt_link_policy;
} gapm_config_t;

/* Callback tables of the connection layer (gapc.h defines them). */
typedef struct gapc_connection_req_cb gapc_connection_req_cb_t;
typedef struct gapc_security_cb gapc_security_cb_t;
typedef struct gapc_connection_info_cb gapc_connection_info_cb_t;
typedef struct gapc_le_config_cb gapc_le_config_cb_t;
typedef struct gapc_bt_config_cb gapc_bt_config_cb_t;

typedef struct {
    /* The controller reported a hardware error (HCI Hardware Error event);
       metainfo is 0. */
    void (*cb_hw_error)(uint32_t metainfo, uint8_t code);
} gapm_cb_t;

typedef struct {
    const gapc_connection_req_cb_t* p_con_req_cbs;
    const gapc_security_cb_t* p_sec_cbs;
    const gapc_connection_info_cb_t* p_info_cbs;
    const gapc_le_config_cb_t* p_le_config_cbs;
    const gapc_bt_config_cb_t* p_bt_config_cbs;
    const gapm_cb_t* p_gapm_cbs;
} gapm_callbacks_t;

typedef void (*gapm_proc_cmp_cb)(uint32_t metainfo, uint16_t status);
typedef void (*gapm_bdaddr_cb)(uint32_t metainfo, uint16_t status, const gap_addr_t* p_addr);

/* Configures the device (see above); the configuration and the callback
   set (kept by pointer, it must stay valid) replace earlier ones. */
uint16_t gapm_configure(uint32_t metainfo, const gapm_config_t* p_cfg, const gapm_callbacks_t* p_cbs,
                        gapm_proc_cmp_cb res_cb);
/* Writes the LE supported features the controller announces. */
uint16_t gapm_update_le_feats(uint32_t metainfo, const gap_le_feats_t* p_feats, gapm_proc_cmp_cb res_cb);
/* Writes the BR/EDR LMP features (page 0) the controller announces. */
uint16_t gapm_bt_update_local_features(uint32_t metainfo, const gap_bt_feats_t* p_feats,
                                       gapm_proc_cmp_cb res_cb);
/* Reads the controller's public address (HCI Read BD_ADDR); the address is
   valid during the callback (NULL on failure). */
uint16_t gapm_get_controller_bdaddr(uint32_t metainfo, gapm_bdaddr_cb res_cb);
/* The device name (copied, at most GAP_MAX_NAME_SIZE bytes); with the
   BR/EDR role configured it is also written to the controller (HCI Write
   Local Name). */
uint16_t gapm_set_name(uint32_t metainfo, uint8_t name_len, const uint8_t* p_name, gapm_proc_cmp_cb res_cb);
uint16_t gapm_set_default_le_tx_pwrlvl(uint32_t metainfo, int8_t tx_pwr_dbm, gapm_proc_cmp_cb res_cb);
uint16_t gapm_set_default_bt_tx_pwrlvl(uint32_t metainfo, int8_t tx_pwr_dbm, gapm_proc_cmp_cb res_cb);
/* HCI Enable Device Under Test Mode. */
uint16_t gapm_bt_enable_device_under_test_mode(uint32_t metainfo, gapm_proc_cmp_cb res_cb);

/* ---- activities ------------------------------------------------------------------------
 * One table of activities for both transports (LE advertising and
 * initiating, gapm_le.h; BR/EDR inquiry scan and page scan, gapm_bt.h). Each
 * kind reports through proc_cmp the procedure ids of its own kind's calls
 * (LE: gapm_actv_proc_id of gapm_le.h; BR/EDR: gapm_bt_actv_proc_id), then
 * stopped whenever a started activity ends. */
#define GAPM_ACTV_NB 6u

typedef struct {
    void (*proc_cmp)(uint32_t metainfo, uint8_t proc_id, uint8_t actv_idx, uint16_t status);
    void (*created)(uint32_t metainfo, uint8_t actv_idx, int8_t tx_pwr);
    void (*stopped)(uint32_t metainfo, uint8_t actv_idx, uint16_t reason);
} gapm_actv_cb_t;

/* Stops a started activity of any kind (proc_cmp of the kind's stop, then
   stopped); deletes a created one (proc_cmp of the kind's delete, the slot
   is then free). GAP_ERR_INVALID_PARAM for an unknown index, GAP_ERR_BUSY
   while a procedure of the activity runs, GAP_ERR_COMMAND_DISALLOWED in
   another state. */
uint16_t gapm_stop_activity(uint8_t actv_idx);
uint16_t gapm_delete_activity(uint8_t actv_idx);

/* State of a slot, for the connection layer and tests. */
enum gapm_actv_state {
    GAPM_ACTV_FREE = 0,
    GAPM_ACTV_CREATING,
    GAPM_ACTV_CREATED,
    GAPM_ACTV_STARTING,
    GAPM_ACTV_STARTED,
    GAPM_ACTV_STOPPING,
    GAPM_ACTV_DELETING,
};
uint8_t gapm_actv_get_state(uint8_t actv_idx);

/* Synchronous settings kept by the host (0 or GAP_ERR_INVALID_PARAM). */
uint16_t gapm_le_set_appearance(uint16_t appearance);
uint16_t gapm_le_configure_security_level(uint8_t sec_req_level);

/* What the manager holds, for the connection layer. */
uint16_t gapm_le_get_appearance(void);
uint8_t gapm_le_get_security_level(void);
/* The device name and its length (0 and a valid empty string before). */
const uint8_t* gapm_get_name(uint8_t* p_len);
/* The configuration in force (NULL before the first successful
   gapm_configure) and the callback set. */
const gapm_config_t* gapm_get_config(void);
const gapm_callbacks_t* gapm_get_callbacks(void);
/* The controller's ACL data buffers for LE (le true) or BR/EDR links as the
   configuration read them (LE Read Buffer Size, Read Buffer Size): the
   longest packet and how many; LE links use the BR/EDR buffers when the
   controller has no LE ones. 0 and 0 before a configuration. */
void gapm_get_acl_buffers(bool le, uint16_t* p_len, uint16_t* p_nb);
/* The synchronous data buffers (Read Buffer Size). */
void gapm_get_sco_buffers(uint8_t* p_len, uint16_t* p_nb);

/* rwip_init and rwip_reset. */
void gapm_init(void);
void gapm_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* GAPM_H */
