/*
 * Logical channels of the H4 transport: packets whose first byte (the
 * logical channel, lc) is not one of the HCI packet types are given to the
 * receive client subscribed for that lc, and clients send packets of their
 * own lc through the interface that delivered a message to them.
 *
 * Receive, header mode (the default): after the lc byte the transport reads
 * header_len bytes and calls cb_received(p_itf, RWTL_HEADER, header, 0,
 * NULL). The answer says what to read next: {n, p} reads n bytes into p and
 * calls again with RWTL_PAYLOAD (p and n given back); {0, any} ends the
 * message; {n, NULL} reads and drops n bytes; {RWTL_LEN_UNKNOWN, NULL} drops
 * the message without knowing its length, so the transport resynchronises on
 * the following bytes (logged).
 *
 * Complete mode, for a client whose record names its room (msg_len_max not
 * 0) and where its header keeps the payload length (len_size bytes,
 * little-endian, at len_offset): the transport reads the header, takes the
 * length from it, gathers the payload in a buffer of its own over as many
 * link reads as it takes, and calls cb_received(p_itf, RWTL_COMPLETE_MSG,
 * header, length, payload) once, the header and payload valid for that call
 * only; the answer is not used. A payload longer than the room is read and
 * dropped, logged, and the client hears nothing of it.
 *
 * Send: the client fills a rwtl_tx_client_t (its lc and the bytes after the
 * lc) and hands it to p_itf->cb_send; the record and the bytes stay the
 * client's and must stay valid until cb_sent, which comes from the host task
 * once the packet has been written (status 0) or refused (non-zero). Sends
 * leave in the order given, one at a time.
 *
 * Everything here runs in the host task.
 */
#ifndef RWTL_H
#define RWTL_H

#include <stdint.h>

#include "co_list.h"

#ifdef __cplusplus
extern "C" {
#endif

enum rwtl_rx_event {
    RWTL_HEADER = 0,
    RWTL_PAYLOAD = 1,
    RWTL_COMPLETE_MSG = 2
};

#define RWTL_LEN_UNKNOWN 0xFFFFu
#define RWTL_HEADER_LEN_MAX 16u

enum rwtl_err {
    RWTL_ERR_NO_ERROR = 0,
    RWTL_ERR_INVALID_PARAM = 1, /* NULL, an HCI packet type, header too long */
    RWTL_ERR_ALREADY_EXISTS = 2, /* the client or its lc is subscribed already */
    RWTL_ERR_NOT_READY = 3,      /* interface not bound */
    RWTL_ERR_TOO_LONG = 4        /* the packet exceeds the transport's limit */
};

typedef struct rwtl_itf rwtl_itf_t;
typedef struct rwtl_tx_client rwtl_tx_client_t;

typedef struct {
    uint16_t data_len;
    uint8_t* p_data;
} rwtl_rx_next_t;

typedef rwtl_rx_next_t (*rwtl_rx_cb_t)(rwtl_itf_t* p_itf, uint8_t event, const uint8_t* p_hdr, uint16_t data_len,
                                       uint8_t* p_data);
typedef void (*rwtl_tx_cb_t)(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client, uint16_t status);

typedef struct {
    co_list_hdr_t hdr;
    rwtl_rx_cb_t cb_received;
    uint8_t lc;
    uint8_t header_len;  /* at most RWTL_HEADER_LEN_MAX */
    uint8_t sync_len;    /* 0: no sync pattern (the only form supported) */
    const uint8_t* p_sync;
    /* Complete mode (0: header mode, the fields below unused): the largest
       payload the client takes whole; lc, header and payload must fit the
       largest packet the transport reads (RWTL_ERR_TOO_LONG otherwise). */
    uint16_t msg_len_max;
    uint8_t len_offset;  /* where the payload length sits in the header */
    uint8_t len_size;    /* 1 or 2 bytes, within header_len */
} rwtl_rx_client_t;

struct rwtl_tx_client {
    co_list_hdr_t hdr;
    rwtl_tx_cb_t cb_sent;
    uint8_t lc;
    uint16_t data_len;
    const uint8_t* p_data;
};

struct rwtl_itf {
    /* Queues one packet; 0 when accepted (cb_sent follows), else an rwtl_err
       and no callback. */
    uint16_t (*cb_send)(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client);
};

/* Subscribes a receive client on every transport (the record is kept; one
   client per lc). rwip_reset forgets all clients. */
uint16_t rwtl_rx_client_subscribe(rwtl_rx_client_t* p_client);

#ifdef __cplusplus
}
#endif

#endif /* RWTL_H */
