/*
 * Page scan applet (component id 689, dualmode_media_fw and handsfree_fw):
 * makes the device connectable and authorises every connection.
 *
 * Radio task only. Contract: applet_bt_page_scan_mediator_intf.
 *   configure(NULL, NULL)   state, no activity
 *   bind 3                  output provider (OUTPUT_TYPE_PAGE_SCAN {1} once
 *                           scanning, {0} once stopped)
 *   control START (gapm_bt_page_scan_param_t*, or NULL: interlaced, 200 ms
 *           every 20 ms, until stopped, try role switch), STOP
 * Starts, stops and refusals as the inquiry scan applet's.
 */
#ifndef APPLET_BT_PAGE_SCAN_H
#define APPLET_BT_PAGE_SCAN_H

#include "component.h"
#include "gapm_bt.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const component_mediator_intf_t applet_bt_page_scan_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_BT_PAGE_SCAN_H */
