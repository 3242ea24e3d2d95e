/*
 * BR/EDR peripheral intermediary (dualmode_media_fw, handsfree_fw): bundles
 * the BR/EDR connection, security, inquiry scan and page scan applets. It
 * makes the device discoverable and connectable at its start and again
 * after every disconnection, stops being discoverable once a peer is
 * connected, and forwards a successful pairing (utils_forward_event).
 *
 * Radio task only. Contract: intermediary_bt_peripheral_mediator_intf (no
 * bind).
 *   configure(intermediary_bt_peripheral_cfg_t*, ignored)  configures the four
 *   control START                                          both scans
 * The applets' events reach the configured callbacks after the
 * intermediary acted on them. In dualmode_media_fw the LE peripheral
 * intermediary configures the security applet after this one, and so
 * hears its events instead.
 */
#ifndef INTERMEDIARY_BT_PERIPHERAL_H
#define INTERMEDIARY_BT_PERIPHERAL_H

#include "co_buf.h"
#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    component_cb_event cb_event_connection; /* each may be NULL */
    component_cb_event cb_event_security;
    const char* p_name;  /* the name in the inquiry response, or NULL */
    co_buf_t* p_eir_buf; /* ready inquiry response data (wins over p_name), or NULL */
} intermediary_bt_peripheral_cfg_t;

extern const component_mediator_intf_t intermediary_bt_peripheral_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* INTERMEDIARY_BT_PERIPHERAL_H */
