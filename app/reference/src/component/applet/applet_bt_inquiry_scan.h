/*
 * Inquiry scan applet (component id 657, dualmode_media_fw and
 * handsfree_fw): makes the device discoverable, with its name (or the
 * caller's data) in the extended inquiry response.
 *
 * Radio task only. Contract: applet_bt_inquiry_scan_mediator_intf.
 *   configure(NULL, NULL)   state, no activity
 *   bind 3                  output provider (OUTPUT_TYPE_INQUIRY_SCAN {1} once
 *                           scanning, {0} once stopped)
 *   control START (applet_bt_inquiry_scan_start_t*, or NULL), STOP
 * One activity at a time: a START while one scans is ignored; a START while
 * the activity is being stopped and deleted is kept and issued once it is
 * gone. A start the host stack refuses is not reported as scanning and
 * its activity is deleted.
 */
#ifndef APPLET_BT_INQUIRY_SCAN_H
#define APPLET_BT_INQUIRY_SCAN_H

#include <stdint.h>

#include "co_buf.h"
#include "component.h"
#include "gapm_bt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* COMPONENT_CONTROL_START parameter. p_params NULL: general, interlaced,
   200 ms every 20 ms, until stopped. p_eir_buf (ready EIR data, the caller
   keeps its reference) wins over p_name; with neither no EIR data. A name
   too long for the response goes in shortened. */
typedef struct {
    const gapm_bt_inquiry_scan_param_t* p_params;
    const char* p_name;
    co_buf_t* p_eir_buf;
} applet_bt_inquiry_scan_start_t;

extern const component_mediator_intf_t applet_bt_inquiry_scan_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_BT_INQUIRY_SCAN_H */
