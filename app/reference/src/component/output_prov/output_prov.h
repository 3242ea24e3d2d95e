/*
 * Output kinds (output_prov_type) that components report to their bound
 * output provider, the payload records of those kinds, and the formatted
 * print every component uses for its log lines.
 *
 * Kinds 0 to 65 are the same in all images; from 66 the numbering differs
 * (cis_acceptor_fw has the two broadcast kinds the BR/EDR images lack), so
 * code shared between images uses the names, never the numbers.
 */
#ifndef OUTPUT_PROV_H
#define OUTPUT_PROV_H

#include <stdint.h>

#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

enum output_prov_type {
    OUTPUT_TYPE_STRING = 0,
    OUTPUT_TYPE_DEVICE_NAME = 1,
    OUTPUT_TYPE_MEDIATOR_NAME = 2,
    OUTPUT_TYPE_CONTROLLER_BD_ADDR = 3,
    OUTPUT_TYPE_ADV_REPORT_BD_ADDR = 4,
    OUTPUT_TYPE_BATTERY_LEVEL = 5,
    OUTPUT_TYPE_DEVICE_DISCOVERED = 6,
    OUTPUT_TYPE_CONNECTED = 7,
    OUTPUT_TYPE_DISCONNECTED = 8,
    OUTPUT_TYPE_PAIRED = 9,
    OUTPUT_TYPE_ADVERTISING = 10,
    OUTPUT_TYPE_SCANNING = 11,
    OUTPUT_TYPE_PIN_CODE = 12,
    OUTPUT_TYPE_ALERT = 13,
    OUTPUT_TYPE_TEMPERATURE = 14,
    OUTPUT_TYPE_TEMPERATURE_TYPE = 15,
    OUTPUT_TYPE_TEMPERATURE_UNIT = 16,
    OUTPUT_TYPE_VALID_RANGE = 17,
    OUTPUT_TYPE_MEASUREMENT_INTERVAL = 18,
    OUTPUT_TYPE_MANUFACTURER_NAME = 19,
    OUTPUT_TYPE_MODEL_NUMBER = 20,
    OUTPUT_TYPE_SERIAL_NUMBER = 21,
    OUTPUT_TYPE_HW_REVISION = 22,
    OUTPUT_TYPE_FW_REVISION = 23,
    OUTPUT_TYPE_SW_REVISION = 24,
    OUTPUT_TYPE_SYSTEM_ID = 25,
    OUTPUT_TYPE_IEEE = 26,
    OUTPUT_TYPE_PNP_ID = 27,
    OUTPUT_TYPE_VOLUME = 28,
    OUTPUT_TYPE_MICROPHONE_VOLUME = 29,
    OUTPUT_TYPE_AUDIO_STATE = 30,
    OUTPUT_TYPE_BASS = 31,
    OUTPUT_TYPE_TREBLE = 32,
    OUTPUT_TYPE_SENSITIVITY = 33,
    OUTPUT_TYPE_PRESET = 34,
    OUTPUT_TYPE_MUTE = 35,
    OUTPUT_TYPE_VOLUME_OFFSET = 36,
    OUTPUT_TYPE_PAC_RECORD = 37,
    OUTPUT_TYPE_AUDIO_CONTEXT = 38,
    OUTPUT_TYPE_AUDIO_LOCATION = 39,
    OUTPUT_TYPE_BEARER_PROVIDER_NAME = 40,
    OUTPUT_TYPE_BEARER_TECHNOLOGY = 41,
    OUTPUT_TYPE_BEARER_SIGNAL_STRENGTH = 42,
    OUTPUT_TYPE_INCOMING_CALL = 43,
    OUTPUT_TYPE_OUTGOING_CALL = 44,
    OUTPUT_TYPE_CALL_STATE = 45,
    OUTPUT_TYPE_MEDIA_STATE = 46,
    OUTPUT_TYPE_TRACK_TITLE = 47,
    OUTPUT_TYPE_PLAYER_NAME = 48,
    OUTPUT_TYPE_TRACK_PLAYBACK = 49,
    OUTPUT_TYPE_INQUIRY = 50,
    OUTPUT_TYPE_INQUIRY_SCAN = 51,
    OUTPUT_TYPE_PAGE = 52,
    OUTPUT_TYPE_PAGE_SCAN = 53,
    OUTPUT_TYPE_CALLING_IDENTIFICATION = 54,
    OUTPUT_TYPE_RING_ALERT = 55,
    OUTPUT_TYPE_AUDIO_CONFIG = 56,
    OUTPUT_TYPE_AUDIO_CONFIG_DELETE = 57,
    OUTPUT_TYPE_AUDIO_START = 58,
    OUTPUT_TYPE_AUDIO_STOP = 59,
    OUTPUT_TYPE_AUDIO_DATA = 60,
    OUTPUT_TYPE_AUDIO_BUFFER = 61,
    OUTPUT_TYPE_PULSE_RATE = 62,
    OUTPUT_TYPE_SPO2 = 63,
    OUTPUT_TYPE_TIME = 64,
    /* A pulse oximeter measurement kind that no component here reports. */
    OUTPUT_TYPE_PLX_MEASUREMENT = 65,
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    OUTPUT_TYPE_BROADCAST_SOURCE = 66,
    OUTPUT_TYPE_BROADCAST_STREAM = 67,
    OUTPUT_TYPE_ATTENTION = 68,
    OUTPUT_TYPE_ON_OFF = 69,
    OUTPUT_TYPE_LIGHT_LIGHTNESS = 70,
    OUTPUT_TYPE_AUDIO_QOS = 71,
    OUTPUT_TYPE_ZVOTA_HEADER = 72,
    OUTPUT_TYPE_ZVOTA_DATA_TRANSFER = 73,
    OUTPUT_TYPE_ZVOTA_UPDATE_FLAG = 74,
    OUTPUT_TYPE_ZVOTA_CMPLT = 75,
    OUTPUT_TYPE_THROUGHPUT_SEND_NOTIFY = 76,
    OUTPUT_TYPE_THROUGHPUT_RCV_DATA = 77,
#else
    OUTPUT_TYPE_ATTENTION = 66,
    OUTPUT_TYPE_ON_OFF = 67,
    OUTPUT_TYPE_LIGHT_LIGHTNESS = 68,
    OUTPUT_TYPE_AUDIO_QOS = 69,
    OUTPUT_TYPE_ZVOTA_HEADER = 70,
    OUTPUT_TYPE_ZVOTA_DATA_TRANSFER = 71,
    OUTPUT_TYPE_ZVOTA_UPDATE_FLAG = 72,
    OUTPUT_TYPE_ZVOTA_CMPLT = 73,
    OUTPUT_TYPE_THROUGHPUT_SEND_NOTIFY = 74,
    OUTPUT_TYPE_THROUGHPUT_RCV_DATA = 75,
#endif
};

/* ---- payload records ------------------------------------------------------------------- */

typedef struct {
    uint8_t conidx;
    uint8_t level;
} output_type_battery_level_t;

typedef struct {
    uint8_t conidx;
    uint8_t volume;
} output_type_volume_t;

typedef struct {
    uint8_t conidx;
    uint8_t gain;
} output_type_microphone_volume_t;

typedef struct {
    uint8_t conidx;
    uint8_t mute;
} output_type_mute_t;

typedef struct {
    uint8_t conidx;
    uint16_t intv_s;
} output_type_measurement_interval_t;

enum output_type_alert_type {
    OUTPUT_TYPE_ALERT_IMMEDIATE = 0,
    OUTPUT_TYPE_ALERT_LINK_LOSS = 1
};

typedef struct {
    uint8_t type;
    uint8_t level;
} output_type_alert_t;

typedef struct {
    uint8_t conidx;
    uint32_t temperature; /* hundredths of a degree */
} output_type_temperature_t;

typedef struct {
    uint8_t conidx;
    uint8_t type;
} output_type_temperature_type_t;

typedef struct {
    uint8_t phone_number_type;
    const char* p_phone_number;
} output_type_calling_identification_t;

typedef struct {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t min;
    uint8_t sec;
} component_time_t;

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
typedef struct {
    uint8_t adv_id[8];
    uint8_t bcast_id[3];
    uint16_t name_length;
    const char* p_name;
} output_type_broadcast_source_t;

/* OUTPUT_TYPE_BROADCAST_STREAM: one stream of a broadcast source; p_cfg
   points to its codec configuration (bap_cfg_t), valid during the call. */
typedef struct {
    uint8_t stream_pos;
    const void* p_cfg;
} output_type_broadcast_stream_t;
#endif

typedef struct {
    uint8_t conidx;
} output_type_connected_t;

typedef struct {
    uint8_t conidx;
} output_type_disconnected_t;

/* ---- formatted print ------------------------------------------------------------------- */

/* Size of the line output_prov_print_debug formats (with its zero). */
#define OUTPUT_PROV_PRINT_DEBUG_SIZE 120u

/* Formats with the vsnprintf rules into a 120-byte buffer on the stack
   (longer text is cut to 119 characters) and reports it as
   output(component_id, OUTPUT_TYPE_STRING, text). output is the output
   operation of the caller's bound provider: the caller checks that one is
   bound. The text needs no line end. */
void output_prov_print_debug(void (*output)(uint16_t component_id, uint16_t type, const void* p_param),
                             uint16_t component_id, const char* p_format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif /* OUTPUT_PROV_H */
