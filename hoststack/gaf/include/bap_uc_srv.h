/*
 * Basic audio profile, unicast server: the audio stream endpoints (ASEs) of
 * the audio stream control service and their state machine, driven by the
 * client's control point operations and answered by the application.
 *
 * ASEs: each connection has nb_ase_chars_sink sink and nb_ase_chars_src
 * source ASE characteristics (ASE ids 1.. in that order; the ASE instance
 * index is the id - 1). An ASE in use is bound to a local index (ase_lid,
 * below nb_ases_cfg) that the application chooses when it confirms the first
 * codec configuration of the ASE.
 *
 * One confirmation per client request: a control point operation names one
 * or more ASEs; each ASE that passes the checks below gets exactly one request
 * callback, and the server waits for exactly one confirmation of each before
 * it answers the client with one control point notification (the response
 * code of every ASE, in the order the client named them) followed by the ASE
 * state notifications of the ASEs that changed. Checks done by the server,
 * each answered with its response code and changing nothing:
 *   unsupported opcode (1), invalid length (2) (whole operation refused),
 *   invalid ASE id (3), invalid state transition (4), invalid ASE direction
 *   (5), an unsupported codec (6, reason codec id), a configuration value out
 *   of range (9, reason the field), an ASE busy with an earlier request
 *   (14).
 * A confirmation with a non-zero status passes that response code (and
 * reason) to the client and leaves the ASE as it was. A confirmation with no
 * request outstanding for that ASE returns GAP_ERR_COMMAND_DISALLOWED.
 *
 * Transitions (ASCS): Config Codec from Idle, Codec Configured or QoS
 * Configured to Codec Configured; Config QoS from Codec or QoS Configured to
 * QoS Configured; Enable from QoS Configured to Enabling; Receiver Start
 * Ready (source ASEs only) from Enabling to Streaming; Disable from Enabling
 * or Streaming to QoS Configured (sink) or Disabling (source); Receiver Stop
 * Ready (source only) from Disabling to QoS Configured; Update Metadata in
 * Enabling or Streaming; Release from any state but Idle and Releasing to
 * Releasing. A sink ASE goes from Enabling to Streaming by itself once its
 * connected isochronous stream (CIS) is established and the application has
 * accepted its data path (dp_update_req). A Releasing ASE becomes Idle (or
 * Codec Configured with its configuration kept) when the application
 * confirms the release in that state (bap_uc_srv_release_cfm with no request
 * outstanding) and its CIS is gone. A lost CIS brings a streaming or enabling
 * ASE back to QoS Configured; a lost connection brings every ASE of it to
 * Idle (ase_state reported for each, data paths stopped first).
 *
 * CISes: a CIS request of the controller is accepted when an ASE of that
 * connection is QoS Configured or further with that CIG and CIS id, else
 * rejected. ISO data paths are set up (HCI LE Setup ISO Data Path, HCI
 * transport) for an accepted dp_update_req and removed when the stream stops.
 *
 * Host task only; callbacks run in the host task.
 */
#ifndef BAP_UC_SRV_H
#define BAP_UC_SRV_H

#include <stdbool.h>
#include <stdint.h>

#include "bap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BAP_UC_SRV_ASES_MAX 8u

/* ASE states (ASCS values). */
enum bap_uc_ase_state {
    BAP_UC_ASE_STATE_IDLE = 0,
    BAP_UC_ASE_STATE_CODEC_CONFIGURED = 1,
    BAP_UC_ASE_STATE_QOS_CONFIGURED = 2,
    BAP_UC_ASE_STATE_ENABLING = 3,
    BAP_UC_ASE_STATE_STREAMING = 4,
    BAP_UC_ASE_STATE_DISABLING = 5,
    BAP_UC_ASE_STATE_RELEASING = 6,
};

/* Control point opcodes. */
enum bap_uc_opcode {
    BAP_UC_OPCODE_CONFIG_CODEC = 1,
    BAP_UC_OPCODE_CONFIG_QOS = 2,
    BAP_UC_OPCODE_ENABLE = 3,
    BAP_UC_OPCODE_RX_START_READY = 4,
    BAP_UC_OPCODE_DISABLE = 5,
    BAP_UC_OPCODE_RX_STOP_READY = 6,
    BAP_UC_OPCODE_UPDATE_METADATA = 7,
    BAP_UC_OPCODE_RELEASE = 8,
};

/* Control point response codes. */
enum bap_uc_cp_rsp_code {
    BAP_UC_CP_RSP_CODE_SUCCESS = 0x00,
    BAP_UC_CP_RSP_CODE_UNSUPPORTED_OPCODE = 0x01,
    BAP_UC_CP_RSP_CODE_INVALID_LENGTH = 0x02,
    BAP_UC_CP_RSP_CODE_INVALID_ASE_ID = 0x03,
    BAP_UC_CP_RSP_CODE_INVALID_TRANSITION = 0x04,
    BAP_UC_CP_RSP_CODE_INVALID_ASE_DIRECTION = 0x05,
    BAP_UC_CP_RSP_CODE_UNSUPPORTED_AUDIO_CAPA = 0x06,
    BAP_UC_CP_RSP_CODE_UNSUPPORTED_CFG_PARAM = 0x07,
    BAP_UC_CP_RSP_CODE_REJECTED_CFG_PARAM = 0x08,
    BAP_UC_CP_RSP_CODE_INVALID_CFG_PARAM = 0x09,
    BAP_UC_CP_RSP_CODE_UNSUPPORTED_METADATA = 0x0A,
    BAP_UC_CP_RSP_CODE_REJECTED_METADATA = 0x0B,
    BAP_UC_CP_RSP_CODE_INVALID_METADATA = 0x0C,
    BAP_UC_CP_RSP_CODE_INSUFFICIENT_RESOURCES = 0x0D,
    BAP_UC_CP_RSP_CODE_UNSPECIFIED_ERROR = 0x0E,
};

/* Control point reasons. */
enum bap_uc_cp_reason {
    BAP_UC_CP_REASON_NONE = 0x00,
    BAP_UC_CP_REASON_CODEC_ID = 0x01,
    BAP_UC_CP_REASON_CODEC_SPEC_CFG = 0x02,
    BAP_UC_CP_REASON_SDU_INTERVAL = 0x03,
    BAP_UC_CP_REASON_FRAMING = 0x04,
    BAP_UC_CP_REASON_PHY = 0x05,
    BAP_UC_CP_REASON_MAX_SDU_SIZE = 0x06,
    BAP_UC_CP_REASON_RETX_NB = 0x07,
    BAP_UC_CP_REASON_MAX_TRANS_LATENCY = 0x08,
    BAP_UC_CP_REASON_PRES_DELAY = 0x09,
    BAP_UC_CP_REASON_INVALID_ASE_CIS_MAPPING = 0x0A,
};

/* Target latencies of Config Codec. */
enum bap_uc_tgt_latency {
    BAP_UC_TGT_LATENCY_LOWER = 1,
    BAP_UC_TGT_LATENCY_BALANCED = 2,
    BAP_UC_TGT_LATENCY_RELIABLE = 3,
};

typedef struct {
    uint8_t nb_ase_chars_sink; /* per connection */
    uint8_t nb_ase_chars_src;
    uint8_t nb_ases_cfg;       /* ASEs in use at once, all connections (at most BAP_UC_SRV_ASES_MAX) */
    uint8_t cfg_bf;
    uint16_t pref_mtu;
    uint16_t shdl;             /* 0: first free handle */
} bap_uc_srv_cfg_t;

typedef struct {
    /* Notification configuration of a client changed (bit 0: control point;
       ase_cli_cfg_bf bit n: ASE id n + 1). */
    void (*cb_bond_data)(uint8_t conidx, uint8_t cli_cfg_bf, uint16_t ase_cli_cfg_bf);
    /* An ASE changed state; p_qos_cfg is the QoS configuration in
       QoS Configured and later states, else NULL. */
    void (*cb_ase_state)(uint8_t ase_lid, uint8_t conidx, uint8_t state, const bap_qos_cfg_t* p_qos_cfg);
    /* A CIS of a connection was established (conhdl) or lost (0xFFFF);
       ASE local indexes of the two directions or GAF_INVALID_LID. */
    void (*cb_cis_state)(uint8_t stream_lid, uint8_t conidx, uint8_t ase_lid_sink, uint8_t ase_lid_src,
                         uint8_t cig_id, uint8_t cis_id, uint16_t conhdl);
    /* Requests, each confirmed once. ase_lid is GAF_INVALID_LID for an ASE
       not yet bound. The configuration is valid during the call. */
    void (*cb_configure_codec_req)(uint8_t conidx, uint8_t ase_instance_idx, uint8_t ase_lid, uint8_t tgt_latency,
                                   uint8_t tgt_phy, const gaf_codec_id_t* p_codec_id, const bap_cfg_t* p_cfg);
    void (*cb_configure_qos_req)(uint8_t ase_lid, uint8_t stream_lid, const bap_qos_cfg_t* p_qos_cfg);
    void (*cb_enable_req)(uint8_t ase_lid, const bap_cfg_metadata_t* p_metadata);
    void (*cb_update_metadata_req)(uint8_t ase_lid, const bap_cfg_metadata_t* p_metadata);
    void (*cb_release_req)(uint8_t ase_lid);
    /* Start or stop of the ASE's ISO data path. */
    void (*cb_dp_update_req)(uint8_t ase_lid, bool start);
} bap_uc_srv_cb_t;

/* GAP_ERR_INVALID_PARAM for missing callbacks, no ASE characteristic, more
   than BAP_UC_SRV_ASES_MAX ASEs or more than 15 characteristics per
   direction; GAP_ERR_COMMAND_DISALLOWED when configured already. */
uint16_t bap_uc_srv_configure(const bap_uc_srv_cb_t* p_cb, const bap_uc_srv_cfg_t* p_cfg);

/* Confirmations. status: a bap_uc_cp_rsp_code. p_qos_req and p_cfg are
   copied (required on success). dp_id: data path id (0: HCI); ctl_delay_us:
   controller delay the application adds, both informative. */
uint16_t bap_uc_srv_configure_codec_cfm(uint8_t conidx, uint8_t status, uint8_t reason, uint8_t ase_lid,
                                        const bap_qos_req_t* p_qos_req, const bap_cfg_t* p_cfg, uint8_t dp_id,
                                        uint32_t ctl_delay_us);
uint16_t bap_uc_srv_configure_qos_cfm(uint8_t ase_lid, uint8_t status, uint8_t reason);
uint16_t bap_uc_srv_enable_cfm(uint8_t ase_lid, uint8_t status, uint8_t reason, const bap_cfg_metadata_t* p_metadata);
uint16_t bap_uc_srv_update_metadata_cfm(uint8_t ase_lid, uint8_t status, uint8_t reason,
                                        const bap_cfg_metadata_t* p_metadata);
/* Answers cb_release_req; or, with no request outstanding and the ASE in
   Releasing, lets it end releasing: idle true to Idle, false to Codec
   Configured with its configuration kept. */
uint16_t bap_uc_srv_release_cfm(uint8_t ase_lid, uint8_t status, uint8_t reason, bool idle);
uint16_t bap_uc_srv_dp_update_cfm(uint8_t ase_lid, bool accept);

/* Server-initiated release of an ASE not Idle or Releasing (notified to the
   client); idle true ends it at once, false waits for
   bap_uc_srv_release_cfm in Releasing. */
uint16_t bap_uc_srv_release(uint8_t ase_lid, bool idle);

/* Notification configuration of a bonded client, restored at its
   reconnection; evt_cfg_bf: ASEs (bit n: ASE id n + 1) to notify at once. */
uint16_t bap_uc_srv_restore_bond_data(uint8_t conidx, uint8_t cli_cfg_bf, uint16_t ase_cli_cfg_bf,
                                      uint16_t evt_cfg_bf);

/* State of an ASE local index (BAP_UC_ASE_STATE_IDLE when unbound), its
   connection and ASE id (GAP_INVALID_CONIDX / 0 when unbound). */
uint8_t bap_uc_srv_get_state(uint8_t ase_lid);
uint8_t bap_uc_srv_get_conidx(uint8_t ase_lid);
uint8_t bap_uc_srv_get_ase_id(uint8_t ase_lid);

#ifdef __cplusplus
}
#endif

#endif /* BAP_UC_SRV_H */
