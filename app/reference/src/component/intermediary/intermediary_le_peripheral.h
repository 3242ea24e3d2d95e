/*
 * LE peripheral intermediary: the bundle of an LE peripheral's applets. It
 * configures the advertising applet, the LE connection applet and the
 * security applet, starts advertising when started, turns the connection
 * and security events into forwarded events, restarts advertising after a
 * disconnection (aimed at a paired peer), and stops advertising around the
 * addition of a resolving-list entry, which the controller refuses while
 * advertising.
 *
 * Radio task only. Contract: intermediary_le_peripheral_mediator_intf.
 *   configure(intermediary_le_peripheral_cfg_t*, cb)   cb is not kept
 *   control START (intermediary_le_peripheral_start_t* or NULL)
 *   no bind
 * Events go to the cfg's callbacks (each may be NULL), after the
 * intermediary's own handling.
 */
#ifndef INTERMEDIARY_LE_PERIPHERAL_H
#define INTERMEDIARY_LE_PERIPHERAL_H

#include <stdbool.h>
#include <stdint.h>

#include "applet_security.h"
#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const component_mediator_intf_t* p_intf_advertising;
    const applet_security_mediator_cfg_t* p_security_cfg; /* NULL: the image's defaults */
    component_cb_event cb_event_connection;
    component_cb_event cb_event_security;
    component_cb_event cb_event_advertising;
    bool (*cb_is_advertising_active)(void);
} intermediary_le_peripheral_cfg_t;

/* COMPONENT_CONTROL_START parameter: handed to the advertising applet. */
typedef struct {
    const void* p_params_advertising;
} intermediary_le_peripheral_start_t;

extern const component_mediator_intf_t intermediary_le_peripheral_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* INTERMEDIARY_LE_PERIPHERAL_H */
