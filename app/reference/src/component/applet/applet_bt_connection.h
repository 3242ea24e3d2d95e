/*
 * BR/EDR connection applet (component id 49, dualmode_media_fw and
 * handsfree_fw): accepts every incoming BR/EDR link, restoring a bonded
 * peer's pairing level and key flag from the bond data provider before
 * confirming it, reports connections and disconnections, and keeps the
 * pairing result of a completed pairing.
 *
 * Radio task only. Contract: applet_bt_connection_mediator_intf.
 *   configure(NULL, cb_event)   state; BR/EDR GAP handlers registered
 *   bind 2 (inputs ignored), 3 output provider, 4 bond data provider
 *   control DISCONNECT (uint8_t* conidx), APPLET_BT_CONNECTION_CONTROL_ROLE_SWITCH
 *           (applet_bt_connection_role_switch_t*), FORWARD_EVENT of PAIRED
 * Events to the configurer (status 0): COMPONENT_EVENT_CONNECTED and
 * COMPONENT_EVENT_DISCONNECTED, each {conidx}.
 * Bond records under id 49 (applet_bond_data.h): SECURITY
 * {pairing level, encryption key known} (written here), CONNECTION (read).
 */
#ifndef APPLET_BT_CONNECTION_H
#define APPLET_BT_CONNECTION_H

#include <stdbool.h>
#include <stdint.h>

#include "applet_bond_data.h"
#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

enum applet_bt_connection_control_type {
    APPLET_BT_CONNECTION_CONTROL_ROLE_SWITCH = COMPONENT_CONTROL_FIRST,
};

typedef struct {
    uint8_t conidx;
} applet_bt_connection_role_switch_t;

/* The SECURITY record. */
typedef struct {
    uint8_t pairing_level;
    bool enc_key_present;
} applet_bt_connection_bond_data_security_t;

extern const component_mediator_intf_t applet_bt_connection_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_BT_CONNECTION_H */
