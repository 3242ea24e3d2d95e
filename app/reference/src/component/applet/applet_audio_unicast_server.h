/*
 * Audio unicast server applet (component id 305, cis_acceptor_fw): the
 * application side of the host stack's unicast server. It answers each
 * client request on an audio stream endpoint (ASE), keeps each ASE's codec
 * configuration and metadata, tells the audio output provider the codec
 * configuration and QoS, hands the received and sent audio streams to the
 * data path providers when the host stack asks for a data path, and keeps
 * the clients' notification configuration in the bond data provider.
 *
 * ASE table: nb_connection x (nb_ases_sink + nb_ases_src) entries indexed by
 * the ASE local index: the sink ASEs of connection 0, 1, ..., then the source
 * ASEs of connection 0, 1, ....
 *
 * Radio task only. Contract: applet_audio_unicast_server_mediator_intf.
 *   configure(cfg, cb_event ignored)
 *   bind 3 console, 4 bond data provider, 7 data path in, 8 data path out,
 *   APPLET_AUDIO_UNICAST_SERVER_OUTPUT_PROV_AUDIO (11, component.h) the
 *   audio output provider
 *   control FORWARD_EVENT (CONNECTED: a paired client's configuration
 *   restored), RELEASE (conidx byte: the streaming ASEs of every other
 *   connection released)
 */
#ifndef APPLET_AUDIO_UNICAST_SERVER_H
#define APPLET_AUDIO_UNICAST_SERVER_H

#include <stdint.h>

#include "bap.h"
#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint8_t nb_ases_sink; /* per connection */
    uint8_t nb_ases_src;
    uint8_t nb_connection;
} applet_audio_unicast_server_cfg_t;

/* Bond record, component 305, record type 0. */
typedef struct {
    uint8_t cli_cfg_bf;
    uint16_t ase_cli_cfg_bf;
} applet_audio_unicast_server_bond_data_t;

/* One ASE of the table. */
typedef struct {
    bap_cfg_t* p_codec_cfg;         /* copy, profile heap; NULL when none */
    bap_cfg_metadata_t* p_metadata; /* copy, profile heap; NULL when none */
    uint8_t ase_state;              /* bap_uc_ase_state */
    uint8_t conidx;
} applet_audio_unicast_server_ase_t;

extern const component_mediator_intf_t applet_audio_unicast_server_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_AUDIO_UNICAST_SERVER_H */
