/*
 * Start of the host stack's LE layers (LE manager activities, links,
 * security manager, GATT server, generic audio, ISO data paths), called by
 * rwip_init after the GAP manager and again by rwip_reset: every LE state is
 * forgotten without callbacks and the layers' HCI handlers are installed.
 * The audio servers must be configured again afterwards.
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
