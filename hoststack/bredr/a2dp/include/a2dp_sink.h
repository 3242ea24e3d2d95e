/*
 * A2DP sink over AVDTP: one SBC stream endpoint that a peer source
 * discovers, configures, opens, starts, suspends, closes or aborts, and the
 * media channel whose RTP packets are handed to the application as media
 * payloads (the RTP header parsed apart).
 *
 * The sink is the acceptor of every stream procedure: the source opens the
 * signalling channel (L2CAP PSM 0x0019) and then the media channel on the
 * same PSM. One stream at a time: while the endpoint is configured by one
 * link, another link's SET_CONFIGURATION is refused with SEP_IN_USE.
 *
 * Peer commands are checked here before anything is reported: a command
 * too short or too long for its signal gets BAD_LENGTH, one for an unknown
 * endpoint BAD_ACP_SEID, one the stream's state does not allow BAD_STATE,
 * an unknown signal a General Reject; a refused command changes nothing.
 * A configuration outside the endpoint's capabilities gets the A2DP error
 * of its field (INVALID_* for a value that is not one choice, NOT_SUPPORTED_*
 * for a choice the endpoint lacks). Media packets count only while
 * streaming; a malformed RTP header drops the packet (logged).
 *
 * Stream callbacks per link, in order: configure (the application may refuse
 * with an A2DP/AVDTP error code), configured, opened (the media channel is
 * up), start request (answered by a2dp_sink_stream_start_req_reply, in the
 * call or later), started, media packets, suspended, ..., closed. closed
 * comes once for a stream that was configured, whatever ends it (CLOSE,
 * ABORT, the media or signalling channel going, the link lost).
 *
 * The sink never discovers a peer's endpoints itself: the endpoint
 * information and discovery completion slots are not called.
 *
 * Radio task only. Results are GAP_ERR_* of gap.h. Every callback slot may
 * be NULL (a NULL configure or start request accepts).
 */
#ifndef A2DP_SINK_H
#define A2DP_SINK_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define A2DP_NAME_LEN_MAX 48u

/* Media codec types (A2DP). */
#define A2DP_CODEC_SBC 0x00u
#define A2DP_CODEC_MPEG12 0x01u
#define A2DP_CODEC_MPEG24 0x02u
#define A2DP_CODEC_VENDOR 0xFFu

/* SBC capability bit sets. */
#define A2DP_SBC_FREQ_48000 0x01u
#define A2DP_SBC_FREQ_44100 0x02u
#define A2DP_SBC_FREQ_32000 0x04u
#define A2DP_SBC_FREQ_16000 0x08u
#define A2DP_SBC_MODE_JOINT 0x01u
#define A2DP_SBC_MODE_STEREO 0x02u
#define A2DP_SBC_MODE_DUAL 0x04u
#define A2DP_SBC_MODE_MONO 0x08u
#define A2DP_SBC_BLOCKS_16 0x01u
#define A2DP_SBC_BLOCKS_12 0x02u
#define A2DP_SBC_BLOCKS_8 0x04u
#define A2DP_SBC_BLOCKS_4 0x08u
#define A2DP_SBC_SUBBANDS_8 0x01u
#define A2DP_SBC_SUBBANDS_4 0x02u
#define A2DP_SBC_ALLOC_LOUDNESS 0x01u
#define A2DP_SBC_ALLOC_SNR 0x02u

/* Channel modes of a configured SBC stream (the audio side's numbering). */
#define A2DP_SBC_CHANNEL_MODE_MONO 1u
#define A2DP_SBC_CHANNEL_MODE_DUAL 2u
#define A2DP_SBC_CHANNEL_MODE_STEREO 3u
#define A2DP_SBC_CHANNEL_MODE_JOINT 4u
/* Allocation methods of a configured SBC stream. */
#define A2DP_SBC_ALLOC_METHOD_LOUDNESS 0u
#define A2DP_SBC_ALLOC_METHOD_SNR 1u

/* Procedure ids reported with rejected (the AVDTP signal ids). */
#define A2DP_SIG_DELAY_REPORT 0x0Du

/* Accept value of a2dp_sink_stream_start_req_reply. */
#define A2DP_START_ACCEPT 1u

typedef struct a2dp_sink_cfg {
    const char* p_service_name;  /* up to 48 characters, NULL: none */
    const char* p_provider_name; /* up to 48 characters, NULL: none */
} a2dp_sink_cfg_t;

/* What the SBC endpoint supports: bit sets above, bitpool range 2..250. */
typedef struct a2dp_sbc_capa {
    uint8_t sampling_freq_bf;
    uint8_t channel_mode_bf;
    uint8_t block_length_bf;
    uint8_t subbands_bf;
    uint8_t alloc_method_bf;
    uint8_t min_bitpool;
    uint8_t max_bitpool;
} a2dp_sbc_capa_t;

/* One configured SBC stream, in natural units. */
typedef struct a2dp_sbc_cfg_info {
    uint32_t sampling_frequency; /* Hz */
    uint8_t channel_mode;        /* A2DP_SBC_CHANNEL_MODE_* */
    uint8_t num_channels;        /* 1 mono, else 2 */
    uint8_t block_length;        /* 4, 8, 12 or 16 */
    uint8_t subbands;            /* 4 or 8 */
    uint8_t alloc_method;        /* A2DP_SBC_ALLOC_METHOD_* */
    uint8_t min_bitpool;
    uint8_t max_bitpool;
} a2dp_sbc_cfg_info_t;

#define A2DP_CODEC_INFO_LEN_MAX 16u

/* A stream's codec configuration: sbc for SBC, else the codec information
   element as the peer sent it. */
typedef union a2dp_codec_cfg_info {
    a2dp_sbc_cfg_info_t sbc;
    struct {
        uint8_t length;
        uint8_t info[A2DP_CODEC_INFO_LEN_MAX];
    } raw;
} a2dp_codec_cfg_info_t;

/* The RTP header of a media packet. */
typedef struct a2dp_media_header {
    uint8_t payload_type;
    bool marker;
    uint16_t seq_num;
    uint32_t timestamp;
    uint32_t ssrc;
} a2dp_media_header_t;

typedef struct a2dp_sink_cb {
    /* The stream's media channel is open. */
    void (*cb_stream_opened)(uint8_t conidx, uint8_t local_seid, uint8_t remote_seid);
    /* Not called (the sink does not discover). */
    void (*cb_endpoint_info)(uint8_t conidx, uint8_t remote_seid, uint8_t media_type, uint8_t codec, bool in_use);
    void (*cb_discovery_done)(uint8_t conidx, uint16_t status);
    /* A configuration that passed the endpoint's checks: 0 accepts, else the
       A2DP/AVDTP error code the peer gets. */
    uint8_t (*cb_stream_configure)(uint8_t conidx, uint8_t seid, uint8_t media_codec,
                                   const a2dp_codec_cfg_info_t* p_cfg);
    void (*cb_stream_configured)(uint8_t conidx, uint8_t seid, uint8_t media_codec,
                                 const a2dp_codec_cfg_info_t* p_cfg, bool reconfigure);
    void (*cb_stream_start_req)(uint8_t conidx, uint8_t seid);
    void (*cb_stream_started)(uint8_t conidx, uint8_t seid);
    void (*cb_stream_suspended)(uint8_t conidx, uint8_t seid);
    void (*cb_stream_closed)(uint8_t conidx, uint8_t seid);
    /* One media payload (after the RTP header); valid only during the call. */
    void (*cb_media_packet)(uint8_t conidx, uint8_t seid, const a2dp_media_header_t* p_hdr, uint16_t length,
                            const uint8_t* p_data);
    /* The peer refused one of our commands (signal id, its error code). */
    void (*cb_cmd_rejected)(uint8_t conidx, uint8_t signal_id, uint8_t error_code);
} a2dp_sink_cb_t;

/* Adds the sink: its SDP record and the AVDTP PSM. nb_links is the number
   of links served at once (1..7). Once per start of the stack
   (GAP_ERR_COMMAND_DISALLOWED when already added); a name over 48
   characters is GAP_ERR_INVALID_PARAM. */
uint16_t a2dp_sink_add_profile(const a2dp_sink_cfg_t* p_cfg, uint8_t nb_links, const a2dp_sink_cb_t* p_cb);

/* Adds the SBC stream endpoint (one only: GAP_ERR_INSUFF_RESOURCES after
   it); *p_seid gets its id. GAP_ERR_INVALID_PARAM for an empty bit set or a
   bitpool range outside 2..250. */
uint16_t a2dp_sink_add_sbc_stream_endpoint(const a2dp_sbc_capa_t* p_capa, uint8_t* p_seid);

/* Answers the pending start request of conidx: A2DP_START_ACCEPT accepts,
   anything else refuses it (BAD_STATE to the peer).
   GAP_ERR_COMMAND_DISALLOWED when no start request is pending. */
uint16_t a2dp_sink_stream_start_req_reply(uint8_t conidx, uint8_t accept);

/* Sends a delay report (in 1/10 ms) for conidx's stream: configured,
   opened or streaming, with delay reporting configured by the peer
   (GAP_ERR_NOT_SUPPORTED otherwise); GAP_ERR_BUSY while the stream's last
   report waits for its answer (a report never answered ends with its
   stream). */
uint16_t a2dp_sink_send_delay_report(uint8_t conidx, uint16_t delay);

/* The profile's record for the application's profile table. */
const struct prf_task_cbs* a2dp_sink_prf_itf_get(void);

#ifdef __cplusplus
}
#endif

#endif /* A2DP_SINK_H */
