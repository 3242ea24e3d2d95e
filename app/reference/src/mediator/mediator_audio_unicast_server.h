/*
 * The mediator of cis_acceptor_fw: the composition root of its Bluetooth
 * application (an LE Audio unicast server).
 *
 * mediator_audio_unicast_server_start, called by app_init and again by every
 * radio recovery (after the profile heap, which holds every component's
 * state, was emptied): configures every component, binds the providers to
 * their consumers, announces the application's name and starts the
 * configuration applet. When that applet reports COMPONENT_EVENT_STARTED
 * (whatever its status) the LE peripheral intermediary is started, which
 * starts the GAF announcements.
 *
 * Radio task only; the mediator keeps no state of its own.
 */
#ifndef MEDIATOR_AUDIO_UNICAST_SERVER_H
#define MEDIATOR_AUDIO_UNICAST_SERVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void mediator_audio_unicast_server_start(void);
/* The configuration applet's event callback. */
void mediator_audio_unicast_server_cb_event_configuration(uint16_t type, uint16_t status, const void* p_params);

#ifdef __cplusplus
}
#endif

#endif /* MEDIATOR_AUDIO_UNICAST_SERVER_H */
