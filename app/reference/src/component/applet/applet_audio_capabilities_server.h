/*
 * Audio capabilities server applet (component id 273, cis_acceptor_fw): the
 * published audio capabilities (LC3 PAC records per direction, audio
 * locations, supported and available contexts) through the host stack's
 * capabilities server, and each paired client's notification configuration
 * kept in the bond data provider.
 *
 * Radio task only. Contract: applet_audio_capabilities_server_mediator_intf.
 *   configure(cfg, cb_event ignored)   records built, service configured
 *   bind 3/4                           output provider, bond data provider
 *   control SET (component_control_set_context_t: available contexts of
 *   every connection), CONFIGURE (a new configuration record: the records
 *   are built and published again), FORWARD_EVENT (CONNECTED: a paired
 *   client's configuration restored)
 */
#ifndef APPLET_AUDIO_CAPABILITIES_SERVER_H
#define APPLET_AUDIO_CAPABILITIES_SERVER_H

#include <stdint.h>

#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t location_bf_sink; /* gaf_loc_bf; 0: no sink records */
    uint32_t location_bf_src;  /* 0: no source records */
    uint16_t supp_context_bf_sink;
    uint16_t supp_context_bf_src;
    uint8_t nb_frames_per_sdu_max;
    uint8_t channel_cnt_bf;
} applet_audio_capabilities_server_cfg_t;

/* Bond record, component 273, record type 0. */
typedef struct {
    uint8_t cli_cfg_bf;
    uint8_t pac_cli_cfg_bf;
} applet_audio_capabilities_server_bond_data_t;

extern const component_mediator_intf_t applet_audio_capabilities_server_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_AUDIO_CAPABILITIES_SERVER_H */
