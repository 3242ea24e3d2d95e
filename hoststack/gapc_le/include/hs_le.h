/*
 * Start of the host stack's LE layers (LE manager activities and resolving
 * list, LE links, security manager, GATT server), called by rwip_init after
 * the GAP manager and the connection layer's shared parts, and again by
 * rwip_reset: every LE state is forgotten without callbacks and the
 * layers' HCI handlers are installed.
 */
#ifndef HS_LE_H
#define HS_LE_H

#ifdef __cplusplus
extern "C" {
#endif

void hs_le_init(void);

#ifdef __cplusplus
}
#endif

#endif /* HS_LE_H */
