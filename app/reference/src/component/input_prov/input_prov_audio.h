/*
 * The audio input provider (dualmode_media_fw, handsfree_fw): the
 * microphone side of a call. Its one consumer (the hands-free applet)
 * starts and stops the image's microphone path through it and is paced by
 * it: after START_AUDIO and after every GET (one frame slot taken) the
 * consumer gets INPUT_TYPE_AUDIO_DATA, its cue for the next frame.
 *
 * The microphone path is the image's application table
 * (input_prov_audio_itf_t), bound as COMPONENT_TYPE_INPUT_PROV_AUDIO; an
 * entry the table leaves NULL is skipped. Without a registered consumer
 * the controls do nothing.
 *
 * The state is static and outlives a radio recovery; the consumer
 * registers again as it is bound again. Radio task only.
 */
#ifndef INPUT_PROV_AUDIO_H
#define INPUT_PROV_AUDIO_H

#include <stdint.h>

#include "component.h"
#include "input_prov.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The image's microphone path (NULL entries: not handled). start gets the
   consumer's start record (NULL from this provider); packet fills one
   frame of size bytes. */
typedef struct {
    void (*start)(const void* p_param);
    void (*packet)(uint16_t size, uint8_t* p_data, uint16_t seq_number);
    void (*end)(void);
} input_prov_audio_itf_t;

typedef struct {
    input_prov_cb_input cb_input;
    uint16_t frame_length;
    uint16_t seq_number;
} input_prov_audio_env_t;

void input_prov_audio_registrate(uint16_t component_id, input_prov_cb_input cb_input);
void input_prov_audio_control(uint16_t component_id, uint8_t type, const void* p_params);

extern const input_prov_intf_t input_prov_audio_intf;
extern const component_mediator_intf_t input_prov_audio_mediator_intf;

/* The provider's state, for tests. */
extern input_prov_audio_env_t input_prov_audio_env;

#ifdef __cplusplus
}
#endif

#endif /* INPUT_PROV_AUDIO_H */
