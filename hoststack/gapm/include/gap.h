/*
 * GAP types and status codes shared by the host stack's layers.
 *
 * Status codes (uint16_t, 0 = success): the host's own errors from 0x40;
 * errors the controller reported are 0x90 plus the HCI error code
 * (hl_err_from_hci), e.g. LL_ERR_REMOTE_USER_TERM_CON 0xA3.
 */
#ifndef GAP_H
#define GAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GAP_BD_ADDR_LEN 6u
#define GAP_KEY_LEN 16u
#define GAP_LE_FEATS_LEN 8u
#define GAP_BT_FEATS_LEN 8u
#define GAP_MAX_NAME_SIZE 248u

typedef struct {
    uint8_t addr[GAP_BD_ADDR_LEN]; /* least significant byte first */
} gap_addr_t;

typedef struct {
    uint8_t addr[GAP_BD_ADDR_LEN];
    uint8_t addr_type; /* GAP_ADDR_PUBLIC or GAP_ADDR_RAND */
} gap_bdaddr_t;

typedef struct {
    uint8_t key[GAP_KEY_LEN];
} gap_sec_key_t;

typedef struct {
    uint8_t feats[GAP_LE_FEATS_LEN];
} gap_le_feats_t;

typedef struct {
    uint8_t feats[GAP_BT_FEATS_LEN];
} gap_bt_feats_t;

enum gap_addr_type {
    GAP_ADDR_PUBLIC = 0,
    GAP_ADDR_RAND = 1
};

/* Roles (bit field). */
enum gap_role {
    GAP_ROLE_NONE = 0x00,
    GAP_ROLE_LE_OBSERVER = 0x01,
    GAP_ROLE_LE_BROADCASTER = 0x02,
    GAP_ROLE_LE_CENTRAL = 0x05,    /* observer + initiator */
    GAP_ROLE_LE_PERIPHERAL = 0x0A, /* broadcaster + acceptor */
    GAP_ROLE_LE_ALL = 0x0F,
    GAP_ROLE_BT_CLASSIC = 0x10
};

/* LE security levels a link must reach. */
enum gap_sec_level {
    GAP_NO_SEC = 0,
    GAP_SEC1_NOAUTH_PAIR_ENC = 1,
    GAP_SEC1_AUTH_PAIR_ENC = 2,
    GAP_SEC1_SEC_CON_PAIR_ENC = 3
};

enum gap_err {
    GAP_ERR_NO_ERROR = 0x00,
    GAP_ERR_INVALID_PARAM = 0x40,
    GAP_ERR_PROTOCOL_PROBLEM = 0x41,
    GAP_ERR_NOT_SUPPORTED = 0x42,
    GAP_ERR_COMMAND_DISALLOWED = 0x43,
    GAP_ERR_CANCELED = 0x44,
    GAP_ERR_TIMEOUT = 0x45,
    GAP_ERR_DISCONNECTED = 0x46,
    GAP_ERR_NOT_FOUND = 0x47,
    GAP_ERR_INSUFF_RESOURCES = 0x48,
    GAP_ERR_BUSY = 0x4A,
    GAP_ERR_NOT_READY = 0x4B,
    GAP_ERR_UNEXPECTED = 0x4C
};

#define LL_ERR_BASE 0x90u
#define LL_ERR_UNKNOWN_HCI_COMMAND 0x91u
#define LL_ERR_HARDWARE_FAILURE 0x93u
#define LL_ERR_COMMAND_DISALLOWED 0x9Cu
#define LL_ERR_UNSUPPORTED 0xA1u
#define LL_ERR_INVALID_HCI_PARAM 0xA2u
#define LL_ERR_REMOTE_USER_TERM_CON 0xA3u

/* The host status of an HCI status: 0 stays 0. */
static inline uint16_t hl_err_from_hci(uint8_t hci_status)
{
    return hci_status == 0 ? (uint16_t)0 : (uint16_t)(LL_ERR_BASE + hci_status);
}

#ifdef __cplusplus
}
#endif

#endif /* GAP_H */
