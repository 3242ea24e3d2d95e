/*
 * The command channel input provider (component id 162, cis_acceptor_fw):
 * the bridge between a host (a test tool or an application processor) on
 * logical channel 0x11 of the host stack's transport and the components of
 * the Bluetooth application.
 *
 * Wire format, both directions: {type u8, payload length u16 little-endian,
 * payload}. From the host the type is a command id (input_prov_control_
 * command_id, payload: up to six blank-separated words of text) or 0xFF (a
 * binary audio frame: sequence number u16 little-endian, then the audio
 * bytes); to the host it is an event id (input_prov_control_event_id,
 * payload: text without a terminating zero, or audio bytes).
 *
 * As an input provider it turns commands into inputs (input_prov_type) for
 * the components registered with it, in registration order; as an output
 * provider placed in front of the console it turns connection, audio and
 * broadcast reports into events and hands every report on unchanged.
 *
 * The command channel is outside input. The provider therefore:
 * - holds each word in a field of its own width (19 characters, the
 *   broadcast id 6, the sync value 8, the broadcast key 32) and refuses a
 *   command any of whose words does not fit, logging it; nothing is cut;
 * - refuses a "-n" name longer than its 19-character field, DISCONNECT
 *   without a digit, a "-p" broadcast code longer than 16 characters and a
 *   "-k" key of other than 32 digits, each with a log line (a character
 *   that is not a hex digit adds nothing to its byte, as in addresses);
 * - drops a complete message shorter than its header says and a binary
 *   frame shorter than its sequence number;
 * - prints the received text bounded by its length and never prints a
 *   broadcast code (the text of BROADCAST is printed up to the code);
 * - refuses registrations beyond nb_bound_components, and a NULL
 *   configuration (it then has no state and does nothing).
 * The application name is cut to 39 characters. The controller's address
 * is taken as its reporter (the configuration applet) gives it: the six
 * address bytes (gap_addr_t).
 *
 * Events leave only once a message from the host has named the transport
 * interface; they are sent one at a time in order, the next once the
 * transport reports the previous one sent. A send the transport refuses is
 * dropped, so it cannot hold the later ones back.
 *
 * Configured once per host stack start. The configure of a radio recovery
 * releases the buffers the lost state still held (a message half received,
 * events queued or in flight): the recovery empties the profile heap the
 * state lives in, not the heap of the buffers.
 *
 * Radio task only: the transport's callbacks and every component call run
 * inside the host stack's kernel.
 */
#ifndef INPUT_PROV_CONTROL_H
#define INPUT_PROV_CONTROL_H

#include <stdint.h>

#include "co_buf.h"
#include "co_list.h"
#include "component.h"
#include "gap.h"
#include "input_prov.h"
#include "rwtl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INPUT_PROV_CONTROL_ID COMPONENT_ID(COMPONENT_TYPE_INPUT_PROVIDER, INPUT_PROV_SUBTYPE_CONTROL)
/* The logical channel and its header {type, length u16}. */
#define INPUT_PROV_CONTROL_LC 0x11u
#define INPUT_PROV_CONTROL_HEADER_LEN 3u
/* Type of a binary audio frame from the host. */
#define INPUT_PROV_CONTROL_TYPE_AUDIO 0xFFu
#define INPUT_PROV_CONTROL_NAME_LEN 40u
/* Longest word of a command (its field holds one byte more), and the
   fields that differ: the broadcast id and sync value of LISTEN, the key of
   BROADCAST configure -k, the code of -p. */
#define INPUT_PROV_CONTROL_WORD_LEN_MAX 19u
#define INPUT_PROV_CONTROL_BCAST_ID_LEN_MAX 6u
#define INPUT_PROV_CONTROL_SYNC_BF_LEN_MAX 8u
#define INPUT_PROV_CONTROL_BCAST_KEY_LEN 32u
#define INPUT_PROV_CONTROL_BCAST_CODE_LEN 16u
#define INPUT_PROV_CONTROL_NB_WORDS 6u

enum input_prov_control_command_id {
    INPUT_PROV_CONTROL_SCAN = 0,
    INPUT_PROV_CONTROL_CONNECT = 1,
    INPUT_PROV_CONTROL_DISCONNECT = 2,
    INPUT_PROV_CONTROL_CANCEL = 3,
    INPUT_PROV_CONTROL_MUSIC_PLAY = 4,
    INPUT_PROV_CONTROL_MUSIC_PAUSE = 5,
    INPUT_PROV_CONTROL_MUSIC_STOP = 6,
    INPUT_PROV_CONTROL_MUSIC_NEXT = 7,
    INPUT_PROV_CONTROL_MUSIC_PREV = 8,
    INPUT_PROV_CONTROL_VOL_INC = 9,
    INPUT_PROV_CONTROL_VOL_DEC = 10,
    INPUT_PROV_CONTROL_ALERT = 11,
    INPUT_PROV_CONTROL_GET_APP = 12,
    INPUT_PROV_CONTROL_AUDIO = 13,
    INPUT_PROV_CONTROL_SCAN_SOURCE = 14,
    INPUT_PROV_CONTROL_GET_STREAMS = 15,
    INPUT_PROV_CONTROL_LISTEN = 16,
    INPUT_PROV_CONTROL_BROADCAST = 17,
    INPUT_PROV_CONTROL_MUTE = 18,
    INPUT_PROV_CONTROL_UNMUTE = 19,
    INPUT_PROV_CONTROL_CALL = 20,
    INPUT_PROV_CONTROL_ON = 21,
    INPUT_PROV_CONTROL_OFF = 22,
    INPUT_PROV_CONTROL_TAG = 23,
    INPUT_PROV_CONTROL_AP = 24,
    INPUT_PROV_CONTROL_GET_ADDRESS = 25,
    INPUT_PROV_CONTROL_REMOVE = 26,
    INPUT_PROV_CONTROL_ENABLE = 27,
    INPUT_PROV_CONTROL_EXIT = 28,
    INPUT_PROV_CONTROL_NB_COMMANDS = 29
};

enum input_prov_control_event_id {
    EVENT_SCAN = 0,
    EVENT_CONNECT = 1,
    EVENT_DISCONNECT = 2,
    EVENT_AUDIO_START_IN = 3,
    EVENT_AUDIO_START_OUT = 4,
    EVENT_AUDIO_STOP = 5,
    EVENT_GET_APP = 6,
    EVENT_AUDIO_DATA = 7,
    EVENT_SCAN_SOURCE = 8,
    EVENT_GET_STREAMS = 9,
    EVENT_ADDRESS = 10
};

/* status_bf */
#define INPUT_PROV_CONTROL_STATUS_STARTED 0x01u
#define INPUT_PROV_CONTROL_STATUS_FILTER_NAME 0x04u
#define INPUT_PROV_CONTROL_STATUS_FILTER_ADDR 0x08u
#define INPUT_PROV_CONTROL_STATUS_AUDIO_ACTIVE 0x10u

typedef struct {
    uint8_t nb_bound_components;              /* how many consumers may register */
    char app_name[INPUT_PROV_CONTROL_NAME_LEN]; /* returned by GET_APP */
} input_prov_control_cfg_t;

typedef struct {
    input_prov_cb_input cb_input;
    uint16_t component_id;
} input_prov_component_t;

typedef struct {
    const output_prov_intf_t* p_output_intf;
    const data_path_prov_intf_t* p_data_path_intf;
    rwtl_itf_t* p_tx_itf;      /* NULL until a message has been received */
    rwtl_tx_client_t tx_client; /* the send in flight */
    co_buf_t* p_buf_in;        /* the message being received */
    co_list_t queue_out;       /* events, oldest first; the head is in flight */
    uint8_t status_bf;
    char app_name[INPUT_PROV_CONTROL_NAME_LEN];
    gap_bdaddr_t bd_addr;      /* the controller's, as last reported */
    union {
        char device_name[INPUT_PROV_CONTROL_NAME_LEN];
        gap_bdaddr_t addr;
    } scan_filter;
    uint8_t nb_components_max;
    uint8_t nb_components;
    input_prov_component_t components[]; /* nb_components_max entries */
} input_prov_control_env_t;

/* The component contract: configure(p_cfg = input_prov_control_cfg_t,
   cb_event unused), control(START, STOP, SCAN with input_prov_type_
   connect_t), bind(3: the next output provider, 7: the data path provider
   that takes host audio frames). */
void input_prov_control_mediator_configure(const void* p_cfg, component_cb_event cb_event);
void input_prov_control_mediator_control(uint16_t type, const void* p);
void input_prov_control_mediator_bind(uint8_t type, const void* p_intf);

/* The input interface: registrate appends a consumer (refused beyond the
   configured bound); control takes INPUT_CONTROL_START_AUDIO
   (input_prov_control_start_audio_t) and INPUT_CONTROL_STOP_AUDIO. */
void input_prov_control_registrate(uint16_t component_id, input_prov_cb_input cb_input);
void input_prov_control_control(uint16_t component_id, uint8_t type, const void* p);

/* The output interface: reports become events, then go on to the bound
   output provider unchanged. */
void input_prov_control_output(uint16_t component_id, uint16_t type, const void* p_params);

/* The transport's receive callback of logical channel 0x11. */
rwtl_rx_next_t input_prov_control_h4_msg_received(rwtl_itf_t* p_itf, uint8_t event, const uint8_t* p_hdr,
                                                  uint16_t data_len, uint8_t* p_data);

extern rwtl_rx_client_t input_prov_control_h4_rx_client;
extern const component_mediator_intf_t input_prov_control_mediator_intf;
extern const input_prov_intf_t input_prov_control_input_intf;
extern const output_prov_intf_t input_prov_control_output_intf;

#ifdef __cplusplus
}
#endif

#endif /* INPUT_PROV_CONTROL_H */
