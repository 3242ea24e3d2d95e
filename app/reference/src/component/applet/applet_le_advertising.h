/*
 * LE advertising applet (component id 97, dualmode_media_fw): connectable
 * legacy advertising. A discovery activity advertises the given data (or the
 * device name) until stopped; a paired peer's disconnection adds a
 * reconnection activity aimed at that peer, deleted again once it stops. The
 * discovery activity is never deleted.
 *
 * Radio task only. Contract: applet_le_advertising_mediator_intf.
 *   configure(NULL, cb_event)   state zeroed, no activity
 *   bind 3                      output provider
 *   control START (applet_le_advertising_start_t* or NULL), STOP,
 *           RESTART (gap_bdaddr_t* of the peer, or NULL: data refresh)
 * Events to the configurer: COMPONENT_EVENT_ADV_STOPED (status 0, no
 * payload) after each stopped activity.
 */
#ifndef APPLET_LE_ADVERTISING_H
#define APPLET_LE_ADVERTISING_H

#include <stdbool.h>
#include <stdint.h>

#include "component.h"
#include "gapm_le.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kind of an activity, its metainfo. */
enum applet_le_advertising_type {
    TYPE_DISCOVERY = 0,
    TYPE_RECONNECTION = 1,
};

enum applet_le_advertising_status_bf {
    STATUS_DISCOVERY_ADV_STARTED_BIT = 1,
    STATUS_RECONNECTION_ADV_STARTED_BIT = 2,
};

/* COMPONENT_CONTROL_START parameter; lengths of 0 leave the data out. */
typedef struct {
    uint16_t adv_data_len;
    uint16_t scan_rsp_data_len;
    const uint8_t* p_adv_data;
    const uint8_t* p_scan_rsp_data;
    const gapm_le_adv_create_param_t* p_create_params; /* NULL: connectable, 500 ms, all channels */
    uint8_t own_addr_type;                             /* gapm_own_addr */
} applet_le_advertising_start_t;

extern const component_mediator_intf_t applet_le_advertising_mediator_intf;

/* true while the discovery or the reconnection activity is started. */
bool applet_le_advertising_is_active(void);

#ifdef __cplusplus
}
#endif

#endif /* APPLET_LE_ADVERTISING_H */
