/*
 * HCI constants the host stack uses, as every Bluetooth controller numbers
 * them: opcodes (OGF << 10 | OCF), event codes, error codes, and the
 * vendor commands of this system's controller.
 */
#ifndef HCI_H
#define HCI_H

#include <stdint.h>

#define HCI_OPCODE(ogf, ocf) ((uint16_t)(((ogf) << 10) | (ocf)))

/* Link policy (OGF 2), controller and baseband (OGF 3). */
#define HCI_WR_DFT_LINK_POL_STG_CMD_OPCODE 0x080Fu
#define HCI_SET_EVT_MASK_CMD_OPCODE 0x0C01u
#define HCI_RESET_CMD_OPCODE 0x0C03u
#define HCI_WR_LOCAL_NAME_CMD_OPCODE 0x0C13u
#define HCI_WR_CLASS_OF_DEV_CMD_OPCODE 0x0C24u
#define HCI_WR_SP_MODE_CMD_OPCODE 0x0C56u
#define HCI_WR_LE_HOST_SUPP_CMD_OPCODE 0x0C6Du
#define HCI_WR_SEC_CON_HOST_SUPP_CMD_OPCODE 0x0C7Au
/* Informational (OGF 4). */
#define HCI_RD_LOCAL_VER_INFO_CMD_OPCODE 0x1001u
#define HCI_RD_LOCAL_SUPP_FEATS_CMD_OPCODE 0x1003u
#define HCI_RD_BUF_SIZE_CMD_OPCODE 0x1005u
#define HCI_RD_BD_ADDR_CMD_OPCODE 0x1009u
/* Testing (OGF 6). */
#define HCI_EN_DUT_MODE_CMD_OPCODE 0x1803u
/* LE controller (OGF 8). */
#define HCI_LE_SET_EVT_MASK_CMD_OPCODE 0x2001u
#define HCI_LE_RD_LOCAL_SUPP_FEATS_CMD_OPCODE 0x2003u
#define HCI_LE_WR_SUGGTED_DFT_DATA_LEN_CMD_OPCODE 0x2024u
#define HCI_LE_SET_ADDR_RESOL_EN_CMD_OPCODE 0x202Du
#define HCI_LE_SET_RSLV_PRIV_ADDR_TO_CMD_OPCODE 0x202Eu
#define HCI_LE_RD_BUF_SIZE_V2_CMD_OPCODE 0x2060u

/* Vendor commands (OGF 0x3F) of this system's controller. */
#define HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE 0xFC80u  /* 240-byte configuration block */
#define HCI_DBG_WR_LE_FEATS_CMD_OPCODE 0xFC90u      /* 8 bytes: LE supported features */
#define HCI_DBG_WR_BT_FEATS_CMD_OPCODE 0xFC91u      /* 8 bytes: LMP features page 0 */
#define HCI_DBG_WR_LE_DFT_TX_PWR_CMD_OPCODE 0xFC92u /* int8: default LE TX power, dBm */
#define HCI_DBG_WR_BT_DFT_TX_PWR_CMD_OPCODE 0xFC93u /* int8: default BR/EDR TX power, dBm */

/* Events. */
#define HCI_DISC_CMP_EVT_CODE 0x05u
#define HCI_CMD_CMP_EVT_CODE 0x0Eu
#define HCI_CMD_STATUS_EVT_CODE 0x0Fu
#define HCI_HW_ERR_EVT_CODE 0x10u
#define HCI_NB_CMP_PKTS_EVT_CODE 0x13u
#define HCI_LE_META_EVT_CODE 0x3Eu
#define HCI_VS_EVT_CODE 0xFFu

/* Error codes. */
#define HCI_ERR_NO_ERROR 0x00u
#define HCI_ERR_UNKNOWN_HCI_COMMAND 0x01u
#define HCI_ERR_HARDWARE_FAILURE 0x03u
#define HCI_ERR_MEMORY_CAPA_EXCEED 0x07u
#define HCI_ERR_COMMAND_DISALLOWED 0x0Cu
#define HCI_ERR_UNSUPPORTED 0x11u
#define HCI_ERR_INVALID_HCI_PARAM 0x12u
#define HCI_ERR_REMOTE_USER_TERM_CON 0x13u
#define HCI_ERR_UNSPECIFIED_ERROR 0x1Fu

/* Packet limits. */
#define HCI_CMD_HDR_LEN 3u
#define HCI_EVT_HDR_LEN 2u
#define HCI_ACL_HDR_LEN 4u
#define HCI_SCO_HDR_LEN 3u
#define HCI_ISO_HDR_LEN 4u
#define HCI_CMD_PARAM_LEN_MAX 255u
#define HCI_EVT_PARAM_LEN_MAX 255u
#define HCI_ISO_DATA_LEN_MASK 0x3FFFu

/* Connection handle field of ACL, SCO and ISO headers (12 bits) and the
   flags above it. */
#define HCI_HANDLE_MASK 0x0FFFu

#endif /* HCI_H */
