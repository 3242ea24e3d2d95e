/*
 * The dualmode_media_fw mediator: the composition root of the A2DP sink,
 * AVRCP, HFP hands-free and LE application. Its start configures every
 * component in one fixed order, binds the providers and starts the
 * configuration applet; once the controller is configured the audio
 * profiles and both intermediaries follow. The buttons belong to the A2DP
 * sink while a phone is connected and no call is up, and to the hands-free
 * applet from an incoming or started call until it ends.
 *
 * Called by the application start and by every radio recovery; keeps no
 * state of its own. Radio task only.
 */
#ifndef MEDIATOR_BTDM_H
#define MEDIATOR_BTDM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void mediator_btdm_start(void);
void mediator_btdm_cb_event_configuration(uint16_t type, uint16_t status, const void* p_params);
/* The hands-free applet's events. */
void mediator_btdm_cb_event(uint16_t type, uint16_t status, const void* p_params);
/* The BR/EDR peripheral intermediary's connection events. */
void mediator_btdm_cb_event_connection(uint16_t type, uint16_t status, const void* p_params);

#ifdef __cplusplus
}
#endif

#endif /* MEDIATOR_BTDM_H */
