/*
 * Start of the host stack's BR/EDR layers (scan activities, BR/EDR links
 * and their pairing), called by rwip_init after the GAP manager and the
 * connection layer's shared parts, and again by rwip_reset: every BR/EDR
 * state is forgotten without callbacks and the layers' HCI handlers are
 * installed.
 */
#ifndef HS_BT_H
#define HS_BT_H

#ifdef __cplusplus
extern "C" {
#endif

void hs_bt_init(void);

#ifdef __cplusplus
}
#endif

#endif /* HS_BT_H */
