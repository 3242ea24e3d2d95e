/*
 * The contract every component of the Bluetooth application obeys.
 *
 * A component (applet, provider, intermediary) exposes one constant
 * component_mediator_intf_t; the image's mediator configures it, binds
 * providers into it and starts it. Components never call each other by
 * name: only through the provider interfaces handed over by bind and
 * through the forwarded events of utils.h.
 *
 * Rules:
 * - configure allocates the component's state once from the host stack's
 *   profile heap (ke_malloc_user(size, KE_MEM_PROFILE)) and never frees it;
 *   a radio recovery empties that heap and configures every component
 *   again. configure starts nothing.
 * - bind(type, p_intf) keeps the interfaces of the types the component
 *   knows and ignores the others. An input provider (type 2) or bond data
 *   provider (type 4) is asked to registrate(own id, own callback) at once,
 *   inside bind.
 * - control(COMPONENT_CONTROL_START, p) starts the component, which then
 *   reports through its event callback and prints through its bound output
 *   provider (a component without one prints nothing).
 *
 * Everything runs in the radio task, inside the host stack's kernel.
 */
#ifndef COMPONENT_H
#define COMPONENT_H

#include <stdbool.h>
#include <stdint.h>

#include "gap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- component ids: bits 0-3 the type, bits 4-15 the subtype; 0 is the mediator ------- */

#define COMPONENT_ID_TYPE_MASK 15u
#define COMPONENT_ID_SUBTYPE_LSB 4u
#define COMPONENT_ID_SUBTYPE_MASK 0xFFF0u
#define COMPONENT_ID_MEDIATOR 0u
#define COMPONENT_ID(type, subtype) ((uint16_t)((type) | ((subtype) << COMPONENT_ID_SUBTYPE_LSB)))
#define COMPONENT_ID_GET_TYPE(id) ((uint16_t)((id) & COMPONENT_ID_TYPE_MASK))
#define COMPONENT_ID_GET_SUBTYPE(id) ((uint16_t)(((id) & COMPONENT_ID_SUBTYPE_MASK) >> COMPONENT_ID_SUBTYPE_LSB))

enum component_type {
    COMPONENT_TYPE_APPLET = 1,
    COMPONENT_TYPE_INPUT_PROVIDER = 2,
    COMPONENT_TYPE_OUTPUT_PROVIDER = 3,
    COMPONENT_TYPE_BOND_DATA_PROVIDER = 4,
    COMPONENT_TYPE_INTERMEDIARY = 5,
    COMPONENT_TYPE_MEMORY_PROVIDER = 6,
    COMPONENT_TYPE_DATA_PATH_IN_PROVIDER = 7,
    COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER = 8,
    COMPONENT_TYPE_INPUT_PROV_AUDIO = 9,
    COMPONENT_TYPE_OUTPUT_PROV_AUDIO = 10,
    COMPONENT_TYPE_FIRST_AVAILABLE = 11
};

enum applet_subtype {
    APPLET_SUBTYPE_BATTERY_SERVER = 0,
    APPLET_SUBTYPE_BATTERY_CLIENT,
    APPLET_SUBTYPE_LE_CONNECTION,
    APPLET_SUBTYPE_BT_CONNECTION,
    APPLET_SUBTYPE_CONFIGURATION,
    APPLET_SUBTYPE_SECURITY,
    APPLET_SUBTYPE_LE_ADVERTISING,
    APPLET_SUBTYPE_LE_SCANNING,
    APPLET_SUBTYPE_ALERT_SERVER,
    APPLET_SUBTYPE_ALERT_CLIENT,
    APPLET_SUBTYPE_THERMOMETER_SERVER,
    APPLET_SUBTYPE_THERMOMETER_CLIENT,
    APPLET_SUBTYPE_DEVICE_INFO_SERVER,
    APPLET_SUBTYPE_DEVICE_INFO_CLIENT,
    APPLET_SUBTYPE_BROADCAST_SINK,
    APPLET_SUBTYPE_BROADCAST_SOURCE,
    APPLET_SUBTYPE_AUDIO_MODE_0,
    APPLET_SUBTYPE_AUDIO_CAPABILITIES_SERVER,
    APPLET_SUBTYPE_AUDIO_CAPABILITIES_CLIENT,
    APPLET_SUBTYPE_AUDIO_UNICAST_SERVER,
    APPLET_SUBTYPE_AUDIO_UNICAST_CLIENT,
    APPLET_SUBTYPE_GAF_ADVERTISING,
    APPLET_SUBTYPE_GAF_SCANNING,
    APPLET_SUBTYPE_GAF_CLIENT,
    APPLET_SUBTYPE_VOLUME_RENDERER,
    APPLET_SUBTYPE_VOLUME_CONTROLLER,
    APPLET_SUBTYPE_COMMON_AUDIO_CLIENT,
    APPLET_SUBTYPE_TELEPHONY_MEDIA_CLIENT,
    APPLET_SUBTYPE_MEDIA_SERVER,
    APPLET_SUBTYPE_MEDIA_CLIENT,
    APPLET_SUBTYPE_CALL_SERVER,
    APPLET_SUBTYPE_CALL_CLIENT,
    APPLET_SUBTYPE_HEARING_AID_SERVER,
    APPLET_SUBTYPE_HEARING_AID_CLIENT,
    APPLET_SUBTYPE_COORDINATED_SET_MEMBER,
    APPLET_SUBTYPE_COORDINATED_SET_COORDINATOR,
    APPLET_SUBTYPE_A2DP_SOURCE,
    APPLET_SUBTYPE_A2DP_SINK,
    APPLET_SUBTYPE_HFP_HANDS_FREE,
    APPLET_SUBTYPE_HFP_GATEWAY,
    APPLET_SUBTYPE_BT_INQUIRY,
    APPLET_SUBTYPE_BT_INQUIRY_SCAN,
    APPLET_SUBTYPE_BT_PAGE,
    APPLET_SUBTYPE_BT_PAGE_SCAN,
    APPLET_SUBTYPE_LE_FORWARDING_SERVER,
    APPLET_SUBTYPE_LE_FORWARDING_CLIENT,
    APPLET_SUBTYPE_TIME_SERVER,
    APPLET_SUBTYPE_TIME_CLIENT,
    APPLET_SUBTYPE_BOND_MANAGEMENT_SERVER,
    APPLET_SUBTYPE_BOND_MANAGEMENT_CLIENT,
    APPLET_SUBTYPE_PULSE_OXIMETER_SENSOR,
    APPLET_SUBTYPE_PULSE_OXIMETER_COLLECTOR,
    APPLET_SUBTYPE_MESH_NODE,
    APPLET_SUBTYPE_MESH_LIGHT_BULB,
    APPLET_SUBTYPE_MESH_SWITCH_ON_OFF,
    APPLET_SUBTYPE_COC,
    APPLET_SUBTYPE_BROADCAST_ASSISTANT,
    APPLET_SUBTYPE_BROADCAST_SCAN,
    APPLET_SUBTYPE_BROADCAST_DELEGATOR,
    APPLET_SUBTYPE_PAWR_BROADCASTER,
    APPLET_SUBTYPE_PAWR_OBSERVER,
    APPLET_SUBTYPE_ESL_AP,
    APPLET_SUBTYPE_ESL_TAG,
    APPLET_SUBTYPE_RANGING_REQUESTER,
    APPLET_SUBTYPE_RANGING_RESPONDER,
    APPLET_SUBTYPE_MFI_IAP_ACCESSORY,
    APPLET_SUBTYPE_PBAP_CLIENT,
    APPLET_SUBTYPE_ZVOTA_SERVER,
    APPLET_SUBTYPE_THROUGHPUT_SERVER,
    APPLET_SUBTYPE_ANCS_CLIENT,
    APPLET_SUBTYPE_SPP,
    APPLET_SUBTYPE_NB
};

enum input_prov_subtype {
    INPUT_PROV_SUBTYPE_SIMU_BATTERY_LEVEL = 0,
    INPUT_PROV_SUBTYPE_CONTROL = 10,
    INPUT_PROV_SUBTYPE_NB = 11
};

enum bond_data_prov_subtype {
    BOND_DATA_PROV_SUBTYPE_VOLATILE = 0
};

enum data_path_prov_subtype_out {
    DATA_PATH_PROV_SUBTYPE_OUT_CONTROL = 0
};

/* ---- component-specific bind types (from COMPONENT_TYPE_FIRST_AVAILABLE on) ---------- */

#define APPLET_AUDIO_UNICAST_SERVER_OUTPUT_PROV_AUDIO 11u
#define APPLET_A2DP_SINK_OUTPUT_PROV_AUDIO 11u
#define APPLET_HFP_HANDS_FREE_INPUT_PROV_BATTERY 11u
#define APPLET_HFP_HANDS_FREE_INPUT_PROV_AUDIO 12u
#define APPLET_HFP_HANDS_FREE_OUTPUT_PROV_AUDIO 13u

/* ---- controls and events --------------------------------------------------------------- */

enum component_control_type {
    COMPONENT_CONTROL_START = 0,
    COMPONENT_CONTROL_STOP,
    COMPONENT_CONTROL_RESTART,
    COMPONENT_CONTROL_START_DISCOVERY,
    COMPONENT_CONTROL_SCAN,
    COMPONENT_CONTROL_CONNECT,
    COMPONENT_CONTROL_CANCEL,
    COMPONENT_CONTROL_DISCONNECT,
    COMPONENT_CONTROL_PAIR,
    COMPONENT_CONTROL_SECURITY_REQ,
    COMPONENT_CONTROL_ENCRYPT,
    COMPONENT_CONTROL_FORWARD_EVENT,
    COMPONENT_CONTROL_SET,
    COMPONENT_CONTROL_CONFIGURE,
    COMPONENT_CONTROL_GET_INDEX,
    COMPONENT_CONTROL_PAST,
    COMPONENT_CONTROL_RELEASE,
    COMPONENT_CONTROL_PAUSE,
    COMPONENT_CONTROL_PAWR_SET_SUBEVT_DATA,
    COMPONENT_CONTROL_PAWR_FOLLOW_SUBEVT,
    COMPONENT_CONTROL_PAWR_SET_RESPONSE_DATA,
    COMPONENT_CONTROL_PAWR_CONNECT,
    COMPONENT_CONTROL_PAWR_STOP_SYNCHRONIZABILITY,
    COMPONENT_CONTROL_PAWR_RESTART_SYNCHRONIZABILITY,
    COMPONENT_CONTROL_FIRST = 24
};

enum component_event_type {
    COMPONENT_EVENT_STARTED = 0,
    COMPONENT_EVENT_STOPPED,
    COMPONENT_EVENT_CONNECTED,
    COMPONENT_EVENT_DISCONNECTED,
    COMPONENT_EVENT_PAIRED,
    COMPONENT_EVENT_ENCRYPTION_STARTED,
    COMPONENT_EVENT_DEVICE_FOUND,
    COMPONENT_EVENT_SERVICE_DISCOVERED,
    COMPONENT_EVENT_SERVICE_CONTENT_DISCOVERED,
    COMPONENT_EVENT_RSI_UPDATED,
    COMPONENT_EVENT_CALL_ACCEPTED,
    COMPONENT_EVENT_CALL_TERMINATED,
    COMPONENT_EVENT_PAWR_DATA_REQUEST,
    COMPONENT_EVENT_PAWR_RESPONSE,
    COMPONENT_EVENT_PAWR_SYNC_ESTABLISHED,
    COMPONENT_EVENT_PAWR_REPORT,
    COMPONENT_EVENT_PAWR_SYNC_STOPPED,
    COMPONENT_EVENT_FIRST = 17
};

/* Events of the advertising applets. */
enum {
    COMPONENT_EVENT_ADV_STARTED = COMPONENT_EVENT_FIRST,
    COMPONENT_EVENT_ADV_STOPED = COMPONENT_EVENT_FIRST + 1
};

typedef struct {
    uint8_t conidx;
} component_event_connected_t;

typedef struct {
    uint8_t conidx;
} component_event_disconnected_t;

typedef struct {
    uint8_t conidx;
    uint8_t pairing_level;
} component_event_paired_t;

typedef struct {
    uint8_t conidx;
} component_event_encryption_started_t;

/* Payload of COMPONENT_CONTROL_FORWARD_EVENT: a component event and the
   payload that came with it. */
typedef struct {
    uint8_t event;
    const void* p_params;
} component_control_forward_event_t;

typedef struct {
    uint16_t src_context_bf;
    uint16_t sink_context_bf;
} component_control_set_context_t;

/* ---- the contract ---------------------------------------------------------------------- */

/* type: a component_event_type or a component's own event from 17; status: a
   host-stack status (0 = success). */
typedef void (*component_cb_event)(uint16_t type, uint16_t status, const void* p_params);

typedef void (*component_intf_configure)(const void* p_cfg, component_cb_event cb_event);
typedef void (*component_intf_control)(uint16_t type, const void* p_params);
typedef void (*component_intf_bind)(uint8_t type, const void* p_intf);

/* NULL slot: the component has no such operation. */
typedef struct {
    component_intf_configure configure;
    component_intf_control control;
    component_intf_bind bind;
} component_mediator_intf_t;

/* ---- provider interfaces --------------------------------------------------------------- */

/* type: an output_prov_type (output_prov.h). */
typedef struct {
    void (*output)(uint16_t component_id, uint16_t type, const void* p_param);
} output_prov_intf_t;

/* type: an input_prov_type (input_prov.h). */
typedef void (*input_prov_cb_input)(uint16_t type, const void* p);

typedef struct {
    void (*registrate)(uint16_t component_id, input_prov_cb_input cb);
    void (*control)(uint16_t component_id, uint8_t type, const void* p);
} input_prov_intf_t;

/* The answer to a bond data load; p_data is valid during the call only. */
typedef void (*bond_data_prov_cb_data)(uint16_t component_id, uint16_t type, uint8_t conidx, bool found,
                                       uint16_t length, const void* p_data);

typedef struct {
    void (*registrate)(uint16_t component_id, bond_data_prov_cb_data cb);
    void (*load)(uint16_t component_id, uint16_t type, uint8_t conidx);
    void (*store)(uint16_t component_id, uint16_t type, const gap_bdaddr_t* identity, uint16_t length,
                  const void* p_data);
} bond_data_prov_intf_t;

/* Does the peer exist at all; record types below are the consumer's own. */
#define BOND_DATA_TYPE_ALL 255u

typedef struct {
    void (*control)(uint16_t component_id, uint16_t type, const void* p);
} data_path_prov_intf_t;

#ifdef __cplusplus
}
#endif

#endif /* COMPONENT_H */
