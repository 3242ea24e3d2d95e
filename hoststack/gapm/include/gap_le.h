/*
 * Generic Access Profile values of the LE layers (gapm_le, gapc, gaf) beside
 * the shared ones of gap.h: advertising data types, the pairing fields of
 * the security manager, pairing levels and privacy modes.
 */
#ifndef GAP_LE_H
#define GAP_LE_H

#include <stdbool.h>
#include <stdint.h>

#include "gap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GAP_RAND_NB_LEN 8u
#define GAP_INVALID_CONIDX 0xFFu
#define GAP_INVALID_CONHDL 0xFFFFu
#define GAP_INVALID_ACTV_IDX 0xFFu

typedef struct {
    uint8_t nb[GAP_RAND_NB_LEN];
} gap_le_random_nb_t;

/* Host-stack codes beside those of gap.h. */
#define GAP_ERR_ADV_DATA_INVALID 0x4Du
#define GAP_ERR_HCI_BASE LL_ERR_BASE

/* Pairing failure reasons (the SMP reason codes plus 0x60). */
enum gap_smp_err {
    GAP_ERR_SMP_BASE = 0x60,
    GAP_ERR_SMP_PAIRING_NOT_SUPPORTED = 0x65,
    GAP_ERR_SMP_UNSPECIFIED_REASON = 0x68,
    GAP_ERR_SMP_INVALID_PARAMETERS = 0x6A,
};

/* Advertising data types (assigned numbers). */
enum gap_ad_type {
    GAP_AD_TYPE_FLAGS = 0x01,
    GAP_AD_TYPE_SHORTENED_NAME = 0x08,
    GAP_AD_TYPE_COMPLETE_NAME = 0x09,
    GAP_AD_TYPE_SERVICE_16_BIT_DATA = 0x16,
    GAP_AD_TYPE_APPEARANCE = 0x19,
};

/* Input/output capabilities (SMP). */
enum gap_io_cap {
    GAP_IO_CAP_DISPLAY_ONLY = 0,
    GAP_IO_CAP_DISPLAY_YES_NO = 1,
    GAP_IO_CAP_KB_ONLY = 2,
    GAP_IO_CAP_NO_INPUT_NO_OUTPUT = 3,
    GAP_IO_CAP_KB_DISPLAY = 4,
};

/* Authentication requirements (SMP AuthReq bits). */
enum gap_auth {
    GAP_AUTH_NONE = 0,
    GAP_AUTH_BOND = 0x01,
    GAP_AUTH_MITM = 0x04,
    GAP_AUTH_SEC_CON = 0x08,
    GAP_AUTH_KEY_NOTIF = 0x10,
    GAP_AUTH_REQ_SEC_CON_BOND = GAP_AUTH_BOND | GAP_AUTH_MITM | GAP_AUTH_SEC_CON,
};

/* Key distribution bits. */
enum gap_kdist {
    GAP_KDIST_NONE = 0,
    GAP_KDIST_ENCKEY = 0x01,
    GAP_KDIST_IDKEY = 0x02,
    GAP_KDIST_SIGNKEY = 0x04,
    GAP_KDIST_LINKKEY = 0x08,
};

/* Pairing level reached: bit 0 paired, bit 1 secure connections, bit 2
   authenticated (MITM), bit 3 bonded; e.g. 0x0B secure connections Just
   Works with bonding. */
enum gap_pairing_lvl {
    GAP_PAIRING_NO_BOND = 0x00,
    GAP_PAIRING_UNAUTH = 0x01,
    GAP_PAIRING_SEC_CON_BIT = 0x02,
    GAP_PAIRING_AUTH = 0x05,
    GAP_PAIRING_SECURE_CON = 0x07,
    GAP_PAIRING_BOND_PRESENT_BIT = 0x08,
};

/* Privacy mode of a resolving-list entry. */
enum gap_priv_type {
    GAP_PRIV_TYPE_NETWORK = 0,
    GAP_PRIV_TYPE_DEVICE = 1,
};

/* Connection role. */
enum gap_role_le {
    GAP_ROLE_LE_CENTRAL_LINK = 0,
    GAP_ROLE_LE_PERIPHERAL_LINK = 1,
};

/* PHYs */
enum gap_phy {
    GAP_PHY_LE_1MBPS = 1,
    GAP_PHY_LE_2MBPS = 2,
    GAP_PHY_LE_CODED = 3,
};

#ifdef __cplusplus
}
#endif

#endif /* GAP_LE_H */
