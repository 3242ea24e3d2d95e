/*
 * The LE audio glue of cis_acceptor_fw: the application audio table that the
 * mediator binds into the audio output provider, and the translation of an
 * ASE's codec configuration into the LE audio configuration record that the
 * LE Audio device builds its graph from.
 *
 * Every call runs in the radio task, from the audio unicast server's outputs.
 * The record accumulates direction bits until they are deleted; a second
 * direction must carry the same configuration as the first, or it is refused
 * ("QoS on two directions are not the same!!") and the record stays as it is.
 */
#ifndef APP_LE_AUDIO_CONFIG_H
#define APP_LE_AUDIO_CONFIG_H

#include <stdint.h>

#include "audio_le.h"
#include "bap.h"
#include "output_prov_audio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The image's application audio table: only config and config_delete. */
extern const output_prov_audio_itf_t app_unicast_server_output_prov_intf;

/* The table's config entry: cfg is the ASE's bap_cfg_t (NULL: nothing);
   dir is output_prov_audio_dir (non-zero: downlink). */
void app_output_prov_config(uint16_t component_id, uint8_t codec_id, uint32_t dir, const void* cfg);

/* Builds the LE record for the direction bit audio_dir from cfg and stores
   it with the direction added (cfg NULL: nothing). */
void app_le_audio_config_set(uint32_t audio_dir, const bap_cfg_param_t* cfg);
/* Deletes the direction bits of dir (its low 8 bits). */
void app_le_audio_config_delete(uint32_t dir);

#ifdef __cplusplus
}
#endif

#endif /* APP_LE_AUDIO_CONFIG_H */
