/*
 * The acore message: the one binary format of the audio tuning and control
 * protocol. A 10-byte header addresses a device and an object; the body of
 * control and read messages is a 16-bit count followed by sub-blocks, each a
 * 16-bit block id and a 16-bit length (the whole sub-block, its 4 header
 * bytes included).
 *
 * Every multi-byte field is big-endian on the wire, and a message may lie at
 * any address: the record below is packed (alignment 1) and its 16-bit fields
 * are read and written only through acore_msg_rd16 / acore_msg_wr16.
 *
 * Message length: pn_length + 6 bytes. A message that came from outside is
 * checked against the size of the buffer it arrived in before any of these
 * functions walks it (the message manager does that at its edge); from then
 * on pn_length is the bound of every read.
 */
#ifndef ACORE_MSG_HELPER_H
#define ACORE_MSG_HELPER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device ids (pn_rdev, pn_sdev). */
typedef enum {
    MSG_EP_AGENT_DSP = 4,
    MSG_EP_AGENT_MCU = 8,
    MSG_EP_AGENT_PC = 12,
} msg_ep_agent_e;

/* Object ids (pn_robj, pn_sobj). */
typedef enum {
    OBJ_INVALID = 0,
    OBJ_USER = 1,
    OBJ_ACORE_TOOL = 2,
    OBJ_ACORE_CODER_SRC = 3,
    OBJ_ACORE_CODER_SINK = 4,
    OBJ_ACORE_DSP_SRC = 5,
    OBJ_ACORE_DSP_SINK = 6,
    OBJ_ACORE_DSP_GAIN = 7,
    OBJ_ACORE_DSP_AGC = 8,
    OBJ_ACORE_DSP_DRC_UL = 9,
    OBJ_ACORE_DSP_DRC_DL = 10,
    OBJ_ACORE_DSP_PEQ_UL = 11,
    OBJ_ACORE_DSP_PEQ_DL = 12,
    OBJ_ACORE_DSP_AEC = 13,
    OBJ_ACORE_DSP_NS = 14,
    OBJ_ACORE_DSP_ASP = 15,
    OBJ_ACORE_DSP = 16,
    OBJ_ACORE_DSP_MBDRC = 17,
    OBJ_ACORE_DSP_WDRC = 18,
    OBJ_ACORE_DSP_IIR_FILTER = 19,
    OBJ_ACORE_DSP_FBF = 20,
    OBJ_ACORE_DSP_MIXER = 21,
    OBJ_ACORE_DSP_NNSE = 22,
    OBJ_ACORE_DSP_VAD = 23,
    OBJ_ACORE_DSP_WNR = 24,
    OBJ_ACORE_DSP_CUSTOM = 25,
    OBJ_ACORE_DSP_SUBBAND_AEC = 26,
    OBJ_ACORE_MAX = 27,
} acore_obj_id_e;

/* Message ids (msg_id). */
typedef enum {
    ACORE_MSG_ID_CTRL_REQ = 27,     /* count, then the sub-blocks to apply */
    ACORE_MSG_ID_CTRL_RSP = 28,     /* count, then count x {u16 block id, u16 error code} */
    ACORE_MSG_ID_READ_REQ = 29,     /* count, then count x u16 block id */
    ACORE_MSG_ID_READ_RSP = 30,     /* count, then the sub-blocks read */
    ACORE_MSG_ID_SNIFFER_DATA = 56, /* sniffed audio of an algorithm element */
} acore_msg_id_e;

/* Bytes of the header, of the header with the sub-block count, and of a
   sub-block header. */
#define ACORE_MSG_HEADER_SIZE 10u
#define ACORE_MSG_SB_OFFSET 12u
#define ACORE_MSG_SB_HEADER_SIZE 4u
/* pn_length counts the message from pn_robj on. */
#define ACORE_MSG_LENGTH_BIAS 6u

typedef struct __attribute__((packed)) acore_msg {
    /* phonethdr, the link header */
    uint8_t pn_media;     /* 0 in requests built here, echoed in responses */
    uint8_t pn_rdev;      /* receiving device */
    uint8_t pn_sdev;      /* sending device */
    uint8_t pn_res;       /* 0 in requests, echoed in responses */
    uint8_t pn_length[2]; /* big-endian: message bytes - 6 */
    uint8_t pn_robj;      /* receiving object */
    uint8_t pn_sobj;      /* sending object */
    /* message */
    uint8_t trans_id; /* echoed in the response */
    uint8_t msg_id;
    uint8_t user_data[];
} acore_msg_t;

typedef struct __attribute__((packed)) {
    uint8_t block_id[2];  /* big-endian */
    uint8_t block_len[2]; /* big-endian, the 4 header bytes included */
} acore_msg_sb_header_t;

static inline uint16_t acore_msg_rd16(const uint8_t* p) { return (uint16_t)(((uint16_t)p[0] << 8) | p[1]); }

static inline void acore_msg_wr16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

static inline uint32_t acore_msg_rd32(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static inline void acore_msg_wr32(uint8_t* p, uint32_t v)
{
    acore_msg_wr16(p, (uint16_t)(v >> 16));
    acore_msg_wr16(p + 2, (uint16_t)v);
}

/* Whole message length in bytes (pn_length + 6). */
static inline uint32_t acore_msg_total_len(const acore_msg_t* msg)
{
    return (uint32_t)acore_msg_rd16(msg->pn_length) + ACORE_MSG_LENGTH_BIAS;
}

/*
 * Walks the sub-block count at offset 10 and the sub-blocks from offset 12,
 * inside the pn_length + 6 bytes of the message only. Valid when every
 * sub-block is at least 4 bytes long and they fill the message exactly
 * (pn_length + 6 == 12 + the sum of the block lengths; 32-bit sum). A block
 * shorter than 4: level 3 "AcoreHelper: acore_msg_validate_sb block %d length
 * %d less than %d" and false; any other mismatch, a block header or block
 * running past the message included: level 3 "AcoreHelper:
 * acore_msg_validate_sb total_len %d" with the sum and false. A message
 * shorter than 12 bytes is invalid (the same total_len line with sum 0).
 */
bool acore_msg_validate_sb(acore_msg_t* msg);

/* The sub-block after block: block + its block_len. */
uint8_t* acore_msg_get_next_sb(uint8_t* block);

/*
 * Writes a request header: pn_media 0, pn_rdev rcv_dev, pn_sdev send_dev,
 * pn_res 0, pn_length msg_len - 6, the objects, trans_id and msg_id. msg_len
 * is the whole message length, at least 6.
 */
void acore_msg_fill_req_header(acore_msg_t* req, uint8_t rcv_dev, uint8_t send_dev, uint8_t rcv_obj,
                               uint8_t send_obj, uint8_t trans_id, uint8_t msg_id, uint16_t msg_len);

/*
 * Writes the header of a response to req: pn_media and pn_res copied, devices
 * and objects swapped, pn_length msg_len - 6, trans_id copied, msg_id as
 * given. resp may be req itself (the header is turned around in place).
 */
void acore_msg_fill_resp_header(acore_msg_t* resp, uint16_t msg_len, uint8_t msg_id, acore_msg_t* req);

#ifdef __cplusplus
}
#endif

#endif /* ACORE_MSG_HELPER_H */
