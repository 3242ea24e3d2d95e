/*
 * ISO data paths over HCI: the host's output side of an isochronous stream.
 *
 * An application object that begins with data_path_t is attached to a
 * stream's connection handle with hl_isoohci_out_data_path_set. For each
 * complete SDU in HCI ISO data from the controller the host asks the object
 * where to put it (cb_sdu_get: a pointer and the room there, *p_sdu_len),
 * copies the SDU there (cut to that room) and hands it back with cb_sdu_done
 * (length, time stamp in us, the pointer, a hci_iso_pkt_stat_flag). A
 * packet with the status "lost" carries no data and is handed back with
 * length 0. cb_destroy tells the object that the stream is gone (the CIS
 * disconnected or its data path was removed); the object is detached
 * before that call and is the application's to free.
 *
 * Only complete SDUs (one HCI ISO data packet each) are taken; fragments
 * and packets for a handle with no object are dropped and counted.
 * Host task only; every callback runs in the host task.
 */
#ifndef DATA_PATH_H
#define DATA_PATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Packet status flag of HCI ISO data. */
enum hci_iso_pkt_stat_flag {
    HCI_ISO_PKT_STAT_FLAG_VALID = 0,
    HCI_ISO_PKT_STAT_FLAG_INVALID = 1,
    HCI_ISO_PKT_STAT_FLAG_LOST = 2,
};

typedef struct data_path data_path_t;

typedef struct {
    /* The stream starts (intervals and latency in us); 0 accepts. */
    uint8_t (*cb_start)(data_path_t* p_dp, uint32_t sdu_interval, uint32_t trans_latency, uint16_t max_sdu);
    uint8_t* (*cb_sdu_get)(data_path_t* p_dp, uint32_t* p_ref_time, uint16_t* p_sdu_len);
    void (*cb_sdu_done)(data_path_t* p_dp, uint16_t sdu_len, uint32_t ref_time, uint8_t* p_sdu, uint8_t status);
    void (*cb_destroy)(data_path_t* p_dp, uint8_t reason);
    void (*cb_peer_sync)(uint8_t group_id, uint8_t transport_id, uint16_t evt_cnt, uint32_t ref_anchor_pt);
} data_path_itf_t;

struct data_path {
    const data_path_itf_t* p_cb;
};

#define HL_ISOOHCI_STREAMS_MAX 4u

/* Attaches p_dp (non-NULL) to conhdl as its output data path, replacing an
   earlier object without destroying it; NULL detaches. max_sdu: the SDU
   size the stream carries. 0, GAP_ERR_INVALID_PARAM (handle above 0xEFF, a
   handle not an established CIS when attaching) or GAP_ERR_INSUFF_RESOURCES. */
uint16_t hl_isoohci_out_data_path_set(data_path_t* p_dp, uint16_t conhdl, uint16_t max_sdu);

/* Counts of ISO packets taken and dropped since start. */
uint32_t hl_isoohci_rx_count(void);
uint32_t hl_isoohci_drop_count(void);

#ifdef __cplusplus
}
#endif

#endif /* DATA_PATH_H */
