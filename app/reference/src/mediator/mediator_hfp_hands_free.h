/*
 * The handsfree_fw mediator: the composition root of the HFP hands-free
 * application. Its start configures every component in one fixed order,
 * binds the providers and starts the configuration applet; once the
 * controller is configured the hands-free applet, the BR/EDR peripheral
 * intermediary and the simulated battery level follow. The buttons serve
 * the hands-free applet from an incoming or started call until it ends.
 *
 * Called by the application start and by every radio recovery; keeps no
 * state of its own. Radio task only.
 */
#ifndef MEDIATOR_HFP_HANDS_FREE_H
#define MEDIATOR_HFP_HANDS_FREE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void mediator_hfp_hands_free_start(void);
void mediator_hfp_hands_free_cb_event_configuration(uint16_t type, uint16_t status, const void* p_params);
/* The hands-free applet's events. */
void mediator_hfp_hands_free_cb_event(uint16_t type, uint16_t status, const void* p_params);

#ifdef __cplusplus
}
#endif

#endif /* MEDIATOR_HFP_HANDS_FREE_H */
