/*
 * Inputs that input providers deliver to the components registered with
 * them (input_prov_cb_input), and the controls a component sends back to its
 * provider (input_prov_intf_t.control).
 */
#ifndef INPUT_PROV_H
#define INPUT_PROV_H

#include <stdint.h>

#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the numbers that identify inputs and controls, and the records that carry the data of some
   of them. An input travels from a provider to its registered components under one of the first
   numbers, and a control goes the other way under one of the second. The two ranges both start at
   0, so a number has meaning only together with its direction. */
enum input_prov_type {
    INPUT_TYPE_CONNECT = 0,
    INPUT_TYPE_DISCONNECT = 1,
    INPUT_TYPE_CONNECT_CANCEL = 2,
    INPUT_TYPE_INCREASE = 3,
    INPUT_TYPE_DECREASE = 4,
    INPUT_TYPE_START = 5,
    INPUT_TYPE_CLEAR_BOND_DATA = 6,
    INPUT_TYPE_BATTERY_LEVEL = 7,
    INPUT_TYPE_ALERT_LEVEL = 8,
    INPUT_TYPE_TEMPERATURE = 9,
    INPUT_TYPE_TEMPERATURE_TYPE = 10,
    INPUT_TYPE_TEMPERATURE_UNIT = 11,
    INPUT_TYPE_MEASUREMENT_INTERVAL = 12,
    INPUT_TYPE_PLAY = 13,
    INPUT_TYPE_PAUSE = 14,
    INPUT_TYPE_STOP = 15,
    INPUT_TYPE_NEXT = 16,
    INPUT_TYPE_PREVIOUS = 17,
    INPUT_TYPE_ACCEPT_CALL = 18,
    INPUT_TYPE_TERMINATE_CALL = 19,
    INPUT_TYPE_BEARER_TECHNOLOGY = 20,
    INPUT_TYPE_SIGNAL_STRENGTH = 21,
    INPUT_TYPE_BEARER_PROVIDER_NAME = 22,
    INPUT_TYPE_INCOMING_CALL = 23,
    INPUT_TYPE_OUTGOING_CALL = 24,
    INPUT_TYPE_CALL_ANSWERED = 25,
    INPUT_TYPE_REMOTE_ALERT = 26,
    INPUT_TYPE_MUTE = 27,
    INPUT_TYPE_UNMUTE = 28,
    INPUT_TYPE_AUDIO_DATA = 29,
    INPUT_TYPE_TIME = 30,
    INPUT_TYPE_PULSE_RATE = 31,
    INPUT_TYPE_SPO2 = 32,
    INPUT_TYPE_DELETE_BOND_DATA = 33,
    INPUT_TYPE_ON = 34,
    INPUT_TYPE_OFF = 35,
    INPUT_TYPE_SCAN = 36,
    INPUT_TYPE_GET_BROADCAST_SOURCE_INFO = 37,
    INPUT_TYPE_START_SCAN_SOURCE = 38,
    INPUT_TYPE_BROADCAST_CODE = 39,
    INPUT_TYPE_CODEC_CONFIGURATION = 40,
    INPUT_TYPE_SYNCHRONIZE_SOURCE = 41,
    INPUT_TYPE_SYNCHRONIZE_STOP = 42,
    INPUT_TYPE_SYNCHRONIZE_PAUSE = 43,
    INPUT_TYPE_PAWR_CONNECT = 44,
    INPUT_TYPE_PAWR_PAST = 45,
    INPUT_TYPE_PAWR_STOP = 46,
    INPUT_TYPE_AUDIO_CAP_CONFIGURATION = 47,
    INPUT_TYPE_ADV_START = 48,
    INPUT_TYPE_BUTTON_PRESS = 49,
    INPUT_TYPE_BUTTON_LONG_PRESS = 50,
    /* One past the last input above, which is 50. An input added at 51 has to move this value up,
       or the two would share a number. */
    INPUT_TYPE_FIRST_AVAILABLE = 51,
};

/* Values are written out, so reordering the lines changes no number. */
enum input_prov_control_type {
    INPUT_CONTROL_GET = 0,
    INPUT_CONTROL_SET_INTERVAL = 1,
    INPUT_CONTROL_START_AUDIO = 2,
    INPUT_CONTROL_STOP_AUDIO = 3,
    INPUT_CONTROL_STOP = 4,
    INPUT_CONTROL_SET = 5,
    /* One past the last control, 5, in the same way as INPUT_TYPE_FIRST_AVAILABLE. */
    INPUT_CONTROL_FIRST = 6
};

typedef struct {
    uint8_t conidx;
    uint8_t delete_policy;
} input_prov_delete_bond_data_t;

/* The address is stored in the record but the name only by pointer, so the text must stay valid
   for as long as the record is used. name_length is one byte and can express at most 255. */
typedef struct {
    gap_bdaddr_t addr;
    const char* p_name;
    uint8_t name_length;
} input_prov_type_connect_t;

typedef struct {
    uint8_t conidx;
} input_prov_type_disconnect_t;

/* INPUT_TYPE_SCAN: action INPUT_PROV_SCAN_START or _STOP; the filter is
   the provider's own (p_addr and p_name NULL from the command channel). */
enum input_prov_scan_action {
    INPUT_PROV_SCAN_START = 1,
    INPUT_PROV_SCAN_STOP = 2
};

typedef struct {
    uint8_t action;
    const gap_bdaddr_t* p_addr;
    const char* p_name;
    uint8_t name_length;
} input_prov_type_scan_t;

/* INPUT_TYPE_PLAY, _PAUSE, _STOP, _NEXT, _PREVIOUS of a media player. */
typedef struct {
    uint8_t conidx;
    uint8_t media_lid;
} input_prov_audio_control_t;

/* INPUT_TYPE_CODEC_CONFIGURATION: context the audio context bit (1
   conversational, 2 media, 9 live), p_cfg the configuration's name as text
   (valid during the call). */
typedef struct {
    uint16_t context;
    const char* p_cfg;
} input_prov_codec_configuration_t;

/* A periodic advertising train: advertiser address, its type and SID. */
typedef struct {
    uint8_t addr[GAP_BD_ADDR_LEN];
    uint8_t addr_type;
    uint8_t adv_sid;
} input_prov_adv_id_t;

/* INPUT_TYPE_GET_BROADCAST_SOURCE_INFO */
typedef struct {
    input_prov_adv_id_t adv_id;
} input_prov_get_broadcast_source_info_t;

/* INPUT_TYPE_SYNCHRONIZE_SOURCE: sync_bf the streams to synchronise to. */
typedef struct {
    input_prov_adv_id_t adv_id;
    uint8_t bcast_id[3];
    uint32_t sync_bf;
} input_prov_synchronize_source_t;

/* INPUT_TYPE_BROADCAST_CODE */
#define INPUT_PROV_BROADCAST_CODE_LEN 16u
typedef struct {
    uint8_t code[INPUT_PROV_BROADCAST_CODE_LEN];
} input_prov_broadcast_code_t;

/* INPUT_TYPE_ACCEPT_CALL, INPUT_TYPE_TERMINATE_CALL */
typedef struct {
    uint8_t conidx;
    uint8_t bearer_lid;
    uint8_t call_id;
} input_prov_call_control_t;

/* A call's caller as the call control profile gives it. */
typedef struct {
    const char* p_uri;
    const char* p_friendly_name;
} input_prov_call_info_ccp_t;

#define INPUT_PROV_CALL_INFO_CCP 0x02u
/* INPUT_TYPE_INCOMING_CALL: info_type_bf says which info is given. */
typedef struct {
    uint8_t info_type_bf;
    input_prov_call_info_ccp_t info_ccp;
} input_prov_incoming_call_t;

/* INPUT_TYPE_OUTGOING_CALL */
typedef struct {
    const char* p_uri;
    const char* p_friendly_name;
} input_prov_outgoing_call_t;

/* INPUT_TYPE_CALL_ANSWERED */
typedef struct {
    uint8_t bearer_lid;
} input_prov_call_answered_t;

/* INPUT_CONTROL_START_AUDIO (and the command channel's INPUT_TYPE_PLAY at
   its start): codec_id the HCI codec id, coding format first. */
typedef struct {
    uint8_t codec_id[5];
    uint32_t frame_dur_us;
    uint16_t frame_length;
    uint8_t sampling_freq;
} input_prov_control_start_audio_t;

#ifdef __cplusplus
}
#endif

#endif /* INPUT_PROV_H */
