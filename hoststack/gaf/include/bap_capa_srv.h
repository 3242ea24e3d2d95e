/*
 * Basic audio profile, capabilities server: the published audio
 * capabilities service (PAC records per PAC characteristic, audio locations,
 * supported and available audio contexts) and each client's notification
 * configuration.
 *
 * Configure once, then set the records (pac_lid below nb_pacs of the
 * direction: sink PACs first, then source PACs; record ids from 1, unique).
 * Contexts and records may change while clients are connected: a client
 * that enabled notifications of that characteristic is notified.
 * Host task only; callbacks run in the host task.
 */
#ifndef BAP_CAPA_SRV_H
#define BAP_CAPA_SRV_H

#include <stdbool.h>
#include <stdint.h>

#include "bap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BAP_CAPA_SRV_PACS_MAX 4u      /* PAC characteristics, both directions */
#define BAP_CAPA_SRV_RECORDS_MAX 8u   /* records, all PACs */

/* Characteristics whose notifications are configured (cfg_bf, cli_cfg_bf). */
enum bap_capa_srv_cfg_bf {
    BAP_CAPA_SRV_CFG_PAC_NTF_BIT = 0x01,
    BAP_CAPA_SRV_CFG_LOC_NTF_BIT = 0x02,
    BAP_CAPA_SRV_CFG_SUPP_CONTEXT_NTF_BIT = 0x04,
    BAP_CAPA_SRV_CFG_LOC_WR_BIT = 0x08,
};

/* Client configuration bits (cli_cfg_bf of cb_bond_data). */
enum bap_capa_srv_cli_cfg_bf {
    BAP_CAPA_SRV_CLI_LOC_SINK_BIT = 0x01,
    BAP_CAPA_SRV_CLI_LOC_SRC_BIT = 0x02,
    BAP_CAPA_SRV_CLI_CONTEXT_AVA_BIT = 0x04,
    BAP_CAPA_SRV_CLI_CONTEXT_SUPP_BIT = 0x08,
};

enum bap_capa_context_type {
    BAP_CAPA_CONTEXT_TYPE_SUPP = 0,
    BAP_CAPA_CONTEXT_TYPE_AVA = 1,
};

typedef struct {
    uint8_t nb_pacs_sink;
    uint8_t nb_pacs_src;
    uint8_t cfg_bf; /* bap_capa_srv_cfg_bf */
    uint16_t pref_mtu;
    uint16_t shdl;
    uint32_t location_bf_sink;
    uint32_t location_bf_src;
    uint16_t supp_context_bf_sink;
    uint16_t supp_context_bf_src;
} bap_capa_srv_cfg_t;

typedef struct {
    /* A client's notification configuration changed (cli_cfg_bf:
       bap_capa_srv_cli_cfg_bf; pac_cli_cfg_bf bit n: PAC n). */
    void (*cb_bond_data)(uint8_t conidx, uint8_t cli_cfg_bf, uint16_t pac_cli_cfg_bf);
    /* A client wrote an audio location (only with BAP_CAPA_SRV_CFG_LOC_WR_BIT;
       otherwise the write is refused as not permitted and nothing is called). */
    void (*cb_location_req)(uint8_t conidx, uint16_t token, uint8_t direction, uint32_t location_bf);
} bap_capa_srv_cb_t;

/* GAP_ERR_INVALID_PARAM: no callbacks, no PAC at all, more than
   BAP_CAPA_SRV_PACS_MAX PACs, a direction with PACs and no location or no
   supported context; GAP_ERR_COMMAND_DISALLOWED: configured already. */
uint16_t bap_capa_srv_configure(const bap_capa_srv_cb_t* p_cb, const bap_capa_srv_cfg_t* p_cfg);

/* Adds or replaces (same record id) a record of PAC pac_lid; p_capa and
   p_metadata (may be NULL) are copied. GAP_ERR_INVALID_PARAM for an unknown
   PAC, record id 0 or one held by another PAC, a NULL codec id or
   capabilities, or capabilities with no sampling frequency, frame duration
   or an empty octet range; GAP_ERR_INSUFF_RESOURCES when full. */
uint16_t bap_capa_srv_set_record(uint8_t pac_lid, uint8_t record_id, const gaf_codec_id_t* p_codec_id,
                                 const bap_capa_t* p_capa, const bap_capa_metadata_t* p_metadata);
/* Removes a record (GAP_ERR_NOT_FOUND when unknown). */
uint16_t bap_capa_srv_remove_record(uint8_t record_id);

/* Supported (must stay within what the configuration allowed for a direction
   with PACs) or available contexts (within the supported ones), for one
   connection or all (GAP_INVALID_CONIDX). */
uint16_t bap_capa_srv_set_context(uint8_t context_type, uint8_t conidx, uint16_t context_bf_sink,
                                  uint16_t context_bf_src);

/* A bonded client's notification configuration, restored at reconnection;
   evt_cfg_bf (bap_capa_srv_cli_cfg_bf) and pac_evt_cfg_bf: characteristics
   that changed while it was away, notified at once when configured.
   ava_context_bf_sink/src: its own available contexts (0: the device's). */
uint16_t bap_capa_srv_restore_bond_data(uint8_t conidx, uint8_t cli_cfg_bf, uint16_t pac_cli_cfg_bf,
                                        uint8_t evt_cfg_bf, uint16_t pac_evt_cfg_bf, uint16_t ava_context_bf_sink,
                                        uint16_t ava_context_bf_src);

/* What is published, for the advertising and tests. */
uint8_t bap_capa_srv_get_nb_records(uint8_t pac_lid);
void bap_capa_srv_get_context(uint8_t context_type, uint8_t conidx, uint16_t* p_sink, uint16_t* p_src);

#ifdef __cplusplus
}
#endif

#endif /* BAP_CAPA_SRV_H */
