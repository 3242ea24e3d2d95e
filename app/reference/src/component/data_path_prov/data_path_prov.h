/*
 * Requests to a data path provider (data_path_prov_intf_t, component.h):
 * control(component_id, type, p) with a data_path_prov_type and its record.
 */
#ifndef DATA_PATH_PROV_H
#define DATA_PATH_PROV_H

#include <stdint.h>

#include "bap.h"
#include "gaf.h"

#ifdef __cplusplus
extern "C" {
#endif

enum data_path_prov_type {
    DATA_PATH_CONTROL_OUT_START = 0,     /* data_path_control_out_start_t */
    DATA_PATH_CONTROL_IN_START = 1,      /* data_path_control_in_start_t */
    DATA_PATH_CONTROL_IN_SEND_AUDIO = 2,
    DATA_PATH_CONTROL_STOP = 3,          /* data_path_control_stop_t, NULL: every stream */
};

/* A received stream starts: its ISO connection handle and the codec
   configuration whose frame_octet is its largest SDU. */
typedef struct {
    uint8_t codec_id[GAF_CODEC_ID_LEN];
    uint16_t conhdl;
    const bap_cfg_t* p_bap_cfg;
} data_path_control_out_start_t;

/* A sent stream starts. */
typedef struct {
    uint16_t conhdl;
} data_path_control_in_start_t;

typedef struct {
    uint16_t conhdl;
} data_path_control_stop_t;

/* A frame to send (DATA_PATH_CONTROL_IN_SEND_AUDIO): its sequence number
   and the host stack buffer (co_buf_t) holding it, which the caller
   releases after the call; a provider that keeps it acquires it. */
typedef struct {
    uint16_t seq_num;
    struct co_buf* p_buf;
} data_path_control_in_send_audio_t;

#ifdef __cplusplus
}
#endif

#endif /* DATA_PATH_PROV_H */
