/*
 * L2CAP connection-oriented channels on BR/EDR ACL links (basic mode): the
 * seam between the kit's connection layer and its BR/EDR protocols (SDP,
 * RFCOMM, AVDTP, AVCTP). The connection layer speaks the signalling channel
 * (connect, configure, disconnect, information), fragments outgoing SDUs to
 * the controller's ACL packet length under its buffer credits and reassembles
 * incoming fragments; a protocol above sees whole SDUs only.
 *
 * Every call and callback runs in the radio task. Results are GAP_ERR_* of
 * gap.h (0 on success).
 */
#ifndef L2CAP_BT_H
#define L2CAP_BT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Protocol/service multiplexers the BR/EDR protocols use. */
#define L2CAP_PSM_SDP 0x0001u
#define L2CAP_PSM_RFCOMM 0x0003u
#define L2CAP_PSM_AVCTP 0x0017u
#define L2CAP_PSM_AVDTP 0x0019u
#define L2CAP_PSM_AVCTP_BROWSING 0x001Bu

/* What a protocol is told about its channels. Any slot may be NULL. */
typedef struct l2cap_bt_chan_cb {
    /* A peer asks for a channel on a registered PSM: true accepts (NULL accepts). */
    bool (*accept)(uint8_t conidx, uint16_t psm, void* p_ctx);
    /* The channel is open, configured both ways. cid is the local channel id;
     * peer_mtu the largest SDU the peer takes; initiator true when we asked. */
    void (*opened)(uint8_t conidx, uint16_t cid, uint16_t psm, uint16_t peer_mtu, bool initiator, void* p_ctx);
    /* An l2cap_bt_connect that did not open: the L2CAP result, or a GAP_ERR_*. */
    void (*open_failed)(uint8_t conidx, uint16_t psm, uint16_t status, void* p_ctx);
    /* One whole SDU; the data is valid only during the call. */
    void (*received)(uint8_t conidx, uint16_t cid, const uint8_t* p_data, uint16_t len, void* p_ctx);
    /* An opened channel closed, by either side or by the loss of its link;
     * reported once per opened channel. */
    void (*closed)(uint8_t conidx, uint16_t cid, uint16_t reason, void* p_ctx);
} l2cap_bt_chan_cb_t;

/* Registers the protocol of psm: incoming requests for it are offered to
 * p_cb->accept and outgoing connects report through p_cb. local_mtu is the
 * largest SDU we take. One registration per PSM (GAP_ERR_BUSY otherwise). */
uint16_t l2cap_bt_register(uint16_t psm, uint16_t local_mtu, const l2cap_bt_chan_cb_t* p_cb, void* p_ctx);

/* Asks the peer of conidx for a channel on a registered psm; *p_cid gets the
 * local id it will have. The outcome comes through opened or open_failed. */
uint16_t l2cap_bt_connect(uint8_t conidx, uint16_t psm, uint16_t* p_cid);

/* Sends one SDU on an open channel (copied: the caller keeps its buffer).
 * GAP_ERR_INVALID_PARAM over the peer's MTU or on no such channel,
 * GAP_ERR_INSUFF_RESOURCES when the kit has no memory for it. */
uint16_t l2cap_bt_send(uint8_t conidx, uint16_t cid, const uint8_t* p_data, uint16_t len);

/* Closes an open channel; closed follows when the peer answers (or the link goes). */
uint16_t l2cap_bt_disconnect(uint8_t conidx, uint16_t cid);

#ifdef __cplusplus
}
#endif

#endif /* L2CAP_BT_H */
