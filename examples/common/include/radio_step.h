/*
 * The image's step of each radio task pass, between the host stack's kernel
 * pass and the sleep check: in cis_acceptor_fw the LE Audio data path's
 * start and stop and the heartbeat fault's recovery, in the others the
 * heartbeat fault's recovery, after the image's audio table has ended its
 * stream.
 */
#ifndef APP_RADIO_STEP_H
#define APP_RADIO_STEP_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void radio_task_image_step(void);

/* True while a stopped stream's packet-free callback waits for the audio
   task to handle the stop: the loop then looks again each tick. */
bool radio_task_step_waits(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_RADIO_STEP_H */
