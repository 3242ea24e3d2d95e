/*
 * Synchronous (SCO/eSCO) links beside a BR/EDR ACL link, for the hands-free
 * profile: the connection layer turns the controller's requests, completions,
 * disconnections and synchronous data into these callbacks, and these calls
 * into HCI commands and SCO data packets (under the controller's SCO buffer
 * credits when it reports synchronous flow control, otherwise at the pace
 * the caller sends).
 * Runs in the radio task. Results are GAP_ERR_* of gap.h.
 */
#ifndef SCO_BT_H
#define SCO_BT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Air modes of a synchronous link. */
#define SCO_BT_AIR_MODE_CVSD 0x02u
#define SCO_BT_AIR_MODE_TRANSPARENT 0x03u

/* Parameters of HCI Setup / Accept Synchronous Connection. */
typedef struct sco_bt_params {
    uint32_t tx_bandwidth;   /* bytes per second, 8000 for 64 kbit/s */
    uint32_t rx_bandwidth;
    uint16_t max_latency;    /* ms, 0xFFFF don't care */
    uint16_t voice_setting;  /* 0x0060 CVSD 16-bit linear, 0x0063 transparent */
    uint8_t retransmission_effort;
    uint16_t packet_type;
} sco_bt_params_t;

typedef struct sco_bt_cb {
    /* The peer asks for a synchronous link on conidx's ACL link (link type 0
     * SCO, 2 eSCO); the owner answers with sco_bt_accept or sco_bt_reject,
     * in the call or later. NULL: rejected. */
    void (*requested)(uint8_t conidx, uint8_t link_type, void* p_ctx);
    /* Synchronous Connection Complete: status 0 and sco_hdl valid, or the
     * failure. rx_len/tx_len are the packet lengths the controller chose. */
    void (*connected)(uint8_t conidx, uint16_t sco_hdl, uint16_t status, uint8_t air_mode, uint16_t rx_len,
                      uint16_t tx_len, void* p_ctx);
    /* A connected synchronous link ended (either side, or its ACL link went). */
    void (*disconnected)(uint8_t conidx, uint16_t sco_hdl, uint16_t reason, void* p_ctx);
    /* Synchronous data from the controller; pkt_status is the packet status
     * flag (0 correct, 1 possibly invalid, 2 no data, 3 partially lost). */
    void (*received)(uint8_t conidx, uint16_t sco_hdl, const uint8_t* p_data, uint8_t len, uint8_t pkt_status,
                     void* p_ctx);
} sco_bt_cb_t;

/* One owner of synchronous links (the hands-free profile). */
void sco_bt_set_callbacks(const sco_bt_cb_t* p_cb, void* p_ctx);
uint16_t sco_bt_accept(uint8_t conidx, const sco_bt_params_t* p_params);
uint16_t sco_bt_reject(uint8_t conidx, uint8_t hci_reason);
/* Asks the controller for a synchronous link to conidx's peer. */
uint16_t sco_bt_setup(uint8_t conidx, const sco_bt_params_t* p_params);
/* Sends one SCO data packet (copied). */
uint16_t sco_bt_send(uint16_t sco_hdl, const uint8_t* p_data, uint8_t len);
uint16_t sco_bt_disconnect(uint16_t sco_hdl, uint8_t hci_reason);

#ifdef __cplusplus
}
#endif

#endif /* SCO_BT_H */
