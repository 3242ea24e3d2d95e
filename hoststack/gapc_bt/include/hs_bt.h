/*
 * Start of the host stack's BR/EDR layers (scan activities, BR/EDR links
 * and their pairing, L2CAP channels, the SDP server, synchronous links),
 * called by rwip_init (reset false) after the GAP manager and the
 * connection layer's shared parts, and again by rwip_reset (true: buffers
 * still queued are freed): every BR/EDR state, PSM registration, channel,
 * SDP record and the SCO owner are forgotten without callbacks and the
 * layers' HCI handlers are installed.
 */
#ifndef HS_BT_H
#define HS_BT_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void hs_bt_init(bool reset);

#ifdef __cplusplus
}
#endif

#endif /* HS_BT_H */
