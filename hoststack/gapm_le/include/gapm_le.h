/*
 * GAP manager, LE activities and lists: legacy advertising, initiating, the
 * resolving list and its privacy mode.
 *
 * An activity is a slot of the manager's one activity table (actv_idx
 * below GAPM_ACTV_NB, shared with the BR/EDR activities) with its own state:
 *
 *   create --> CREATED --start--> STARTED --stop / connection--> CREATED
 *                 |  ^                |
 *                 |  +--set data------+ (advertising: in CREATED or STARTED)
 *                 +--delete--> (slot free)
 *
 * Every call returns 0 when its procedure has started, or a gap_err and then
 * nothing is reported: GAP_ERR_INVALID_PARAM for an unknown index or bad
 * parameters, GAP_ERR_ADV_DATA_INVALID for advertising data that is not a
 * sequence of AD structures or does not fit, GAP_ERR_COMMAND_DISALLOWED for a
 * call the activity's state does not allow, GAP_ERR_BUSY while another
 * procedure of the same activity runs, GAP_ERR_INSUFF_RESOURCES when every
 * slot is taken. A started procedure ends exactly once with
 * proc_cmp(metainfo, proc_id, actv_idx, status), status 0 or the error (an
 * HCI failure as hl_err_from_hci); the metainfo is the one given at create.
 * Creation reports created(metainfo, actv_idx, tx_pwr) before its proc_cmp;
 * a failed creation frees the slot. Whenever a started activity ends (stop,
 * a connection on a connectable advertising set, an initiating that
 * connected or timed out) stopped(metainfo, actv_idx, reason) follows, reason
 * 0 or the error; a requested stop reports proc_cmp(GAPM_ACTV_STOP) first.
 *
 * Advertising goes to the controller as an extended advertising set with
 * legacy PDUs (HCI LE Set Extended Advertising Parameters / Data / Scan
 * Response Data / Enable, LE Remove Advertising Set); general and limited
 * discoverable sets get the flags AD structure in front of their data, so
 * their data holds at most GAPM_LE_ADV_DATA_MAX - 3 bytes. Initiating is LE
 * Extended Create Connection (cancelled by LE Create Connection Cancel); the
 * connection it makes is reported through le_connection_req (gapc.h) with
 * the activity's index.
 *
 * Host task only; callbacks run in the host task.
 */
#ifndef GAPM_LE_H
#define GAPM_LE_H

#include <stdbool.h>
#include <stdint.h>

#include "co_buf.h"
#include "gap_le.h"
#include "gapm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Legacy advertising and scan response PDUs carry at most 31 data bytes. */
#define GAPM_LE_ADV_DATA_MAX 31u
#define GAPM_LE_RAL_NB 4u

/* Procedures reported through proc_cmp. */
enum gapm_actv_proc_id {
    GAPM_ACTV_CREATE_LE_ADV = 0,
    GAPM_ACTV_CREATE_LE_INIT = 1,
    GAPM_ACTV_SET_ADV_DATA = 2,
    GAPM_ACTV_SET_SCAN_RSP_DATA = 3,
    GAPM_ACTV_START = 4,
    GAPM_ACTV_STOP = 5,
    GAPM_ACTV_DELETE = 6,
};

/* Metainfo values of the list procedures (the caller's choice of metainfo;
   these name the two procedures). */
enum gapm_le_list_proc {
    GAPM_LE_LIST_ADD = 0x40,
    GAPM_LE_LIST_SET_PRIVACY_MODE = 0x41,
};

/* Own address types. */
enum gapm_own_addr {
    GAPM_STATIC_ADDR = 0,
    GAPM_GEN_RSLV_ADDR = 1,
    GAPM_GEN_NON_RSLV_ADDR = 2,
};

/* Advertising properties (legacy PDUs). */
enum gapm_le_adv_prop {
    GAPM_ADV_PROP_CONNECTABLE_BIT = 0x01,
    GAPM_ADV_PROP_SCANNABLE_BIT = 0x02,
    GAPM_ADV_PROP_DIRECTED_BIT = 0x04,
    GAPM_ADV_PROP_HDC_BIT = 0x08,
    GAPM_ADV_PROP_NON_CONN_NON_SCAN_MASK = 0x00,
    GAPM_ADV_PROP_NON_CONN_SCAN_MASK = 0x02,
    GAPM_ADV_PROP_UNDIR_CONN_MASK = 0x03,
    GAPM_ADV_PROP_DIR_CONN_MASK = 0x05,
};

/* Discoverable modes. */
enum gapm_le_adv_disc_mode {
    GAPM_ADV_MODE_NON_DISC = 0,
    GAPM_ADV_MODE_GEN_DISC = 1,
    GAPM_ADV_MODE_LIM_DISC = 2,
    GAPM_ADV_MODE_BEACON = 3,
};

/* Advertising channel map bits: 37, 38, 39. */
#define GAPM_ADV_ALL_CHNLS_EN 0x07u

typedef struct {
    uint32_t adv_intv_min; /* 0.625 ms, 0x20..0xFFFFFF */
    uint32_t adv_intv_max;
    uint8_t ch_map;
    uint8_t phy; /* GAP_PHY_LE_1MBPS for legacy PDUs */
    uint8_t phy_options;
} gapm_le_adv_prim_cfg_t;

typedef struct {
    uint16_t prop;     /* gapm_le_adv_prop */
    uint8_t disc_mode; /* gapm_le_adv_disc_mode */
    int8_t tx_pwr;     /* dBm, the most the set may use */
    uint8_t filter_pol;
    gap_bdaddr_t peer_addr; /* directed advertising only */
    gapm_le_adv_prim_cfg_t prim_cfg;
} gapm_le_adv_create_param_t;

typedef struct {
    uint16_t duration;      /* 10 ms, 0 = until stopped */
    uint8_t max_adv_evt;    /* 0 = no limit */
    uint8_t per_adv_info_bf;
} gapm_le_adv_param_t;

typedef struct {
    gapm_actv_cb_t hdr;
    /* A new resolvable or non-resolvable address (NULL: not reported). */
    void (*addr_updated)(uint32_t metainfo, uint8_t actv_idx, const gap_addr_t* p_addr);
} gapm_le_adv_cb_actv_t;

/* Initiating. */
enum gapm_le_init_type {
    GAPM_INIT_TYPE_DIRECT_CONN_EST = 0,
};

enum gapm_le_init_prop {
    GAPM_INIT_PROP_1M_BIT = 0x01,
    GAPM_INIT_PROP_2M_BIT = 0x02,
    GAPM_INIT_PROP_CODED_BIT = 0x04,
};

typedef struct {
    uint16_t scan_intv; /* 0.625 ms */
    uint16_t scan_wd;
} gapm_le_scan_wd_param_t;

typedef struct {
    uint16_t conn_intv_min; /* 1.25 ms */
    uint16_t conn_intv_max;
    uint16_t conn_latency;
    uint16_t supervision_to; /* 10 ms */
    uint16_t ce_len_min;     /* 0.625 ms */
    uint16_t ce_len_max;
} gapm_le_init_con_param_t;

typedef struct {
    uint8_t prop;     /* gapm_le_init_prop: PHYs that initiate (scan and connection parameters) */
    uint16_t conn_to; /* 10 ms, 0 = until cancelled */
    gapm_le_scan_wd_param_t scan_param_1m;
    gapm_le_scan_wd_param_t scan_param_coded;
    gapm_le_init_con_param_t conn_param_1m;
    gapm_le_init_con_param_t conn_param_2m;
    gapm_le_init_con_param_t conn_param_coded;
    gap_bdaddr_t peer_addr;
} gapm_le_init_param_t;

typedef struct {
    gapm_actv_cb_t hdr;
} gapm_le_init_cb_actv_t;

/* Resolving list entry: peer identity, peer IRK, local IRK. */
typedef struct {
    gap_bdaddr_t addr;
    gap_sec_key_t peer_irk;
    gap_sec_key_t local_irk;
} gapm_le_list_ral_entry_t;

/* ---- activities ----------------------------------------------------------------------- */

uint16_t gapm_le_create_adv_legacy(uint32_t metainfo, uint8_t own_addr_type,
                                   const gapm_le_adv_create_param_t* p_param,
                                   const gapm_le_adv_cb_actv_t* p_cbs);
/* Advertising / scan response data: the buffer's data, copied before the
   call returns (the caller keeps its reference). */
uint16_t gapm_le_set_adv_data(uint8_t actv_idx, co_buf_t* p_buf);
uint16_t gapm_le_set_scan_response_data(uint8_t actv_idx, co_buf_t* p_buf);
uint16_t gapm_le_start_adv(uint8_t actv_idx, const gapm_le_adv_param_t* p_param);

/* The index is known at once (*p_actv_idx); created and proc_cmp follow. */
uint16_t gapm_le_create_init(uint32_t metainfo, uint8_t own_addr_type, const gapm_le_init_cb_actv_t* p_cbs,
                             uint8_t* p_actv_idx);
uint16_t gapm_le_start_init(uint8_t actv_idx, uint8_t type, const gapm_le_init_param_t* p_param);

/* gapm_stop_activity, gapm_delete_activity and gapm_actv_get_state
   (gapm.h) serve these activities as every other. */

/* ---- resolving list (complete through cb, which may be NULL) ------------------------- */

#ifdef __cplusplus
#define GAPM_LE_CB_OPT = nullptr
#else
#define GAPM_LE_CB_OPT
#endif

/* HCI LE Add Device To Resolving List; an identity already listed is
   GAP_ERR_INVALID_PARAM, a full list GAP_ERR_INSUFF_RESOURCES. */
uint16_t gapm_le_list_add_ral(uint32_t metainfo, const gapm_le_list_ral_entry_t* p_entry,
                              gapm_proc_cmp_cb cb GAPM_LE_CB_OPT);
/* HCI LE Set Privacy Mode of a listed identity (gap_priv_type). */
uint16_t gapm_le_list_set_privacy_mode(uint32_t metainfo, const gap_bdaddr_t* p_addr, uint8_t priv_mode,
                                       gapm_proc_cmp_cb cb GAPM_LE_CB_OPT);
/* Entries held, and whether an identity is listed with device privacy. */
uint8_t gapm_le_list_ral_size(void);
bool gapm_le_list_ral_has(const gap_bdaddr_t* p_addr, uint8_t* p_priv_mode);

/* rwip_init and rwip_reset, after the manager's: every list entry
   forgotten without callbacks. */
void gapm_le_init(void);

#ifdef __cplusplus
}
#endif

#endif /* GAPM_LE_H */
