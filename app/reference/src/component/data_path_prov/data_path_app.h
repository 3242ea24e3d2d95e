/*
 * The bridge from the ISO data path to the audio side in cis_acceptor_fw:
 * the streams seen, the start and stop flags the radio task polls, SDU
 * delivery to the LE Audio device and the buffer references it gives back.
 *
 * Every function runs in the radio task except data_path_app_rx_buf_free,
 * which the audio task calls when the device gives a packet back. SDU
 * buffers are host-stack co_buf buffers: the audio side holds a reference of
 * its own from delivery until data_path_app_rx_buf_free.
 */
#ifndef DATA_PATH_APP_H
#define DATA_PATH_APP_H

#include <stdbool.h>
#include <stdint.h>

#include "co_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DATA_PATH_APP_PATH_NB 4u
/* SDUs handled between two periodic statistics reports. */
#define PLC_REPORT_INTERVAL 1000u

typedef struct {
    uint16_t conhdl; /* 0: free entry */
    bool starting;   /* the stream is streaming */
} path_info_t;

typedef struct {
    path_info_t path[DATA_PATH_APP_PATH_NB];
    bool started;     /* at least one stream is streaming */
    bool is_starting; /* streaming began; the radio task clears it once it acted */
    bool is_stopping; /* streaming ended; the radio task clears it once it acted */
    uint32_t plc_report_counter;
} data_path_app_env_t;

void data_path_app_start_callback(uint16_t conhdl);
void data_path_app_stop_callback(uint16_t conhdl);
/* One SDU of conhdl with its hci_iso_pkt_stat_flag; priv: its buffer (the
   audio side takes a reference of its own), or NULL. */
void data_path_app_rx_callback(uint8_t* p_sdu, uint16_t length, uint8_t status, void* priv, uint16_t conhdl);
/* The audio side gives its reference back (the packet-free callback). */
void data_path_app_rx_buf_free(const co_buf_t* buf);

bool data_path_app_is_starting(void);
bool data_path_app_is_stopping(void);
void data_path_app_starting_state_set(bool state);
void data_path_app_stopping_state_set(bool state);

/* Radio recovery: every streaming entry stopped, then everything cleared. */
void data_path_app_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* DATA_PATH_APP_H */
