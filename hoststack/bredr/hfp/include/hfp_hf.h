/*
 * HFP hands-free unit over RFCOMM (server channel 1 on L2CAP PSM 0x0003),
 * with its voice on a synchronous link (sco_bt.h).
 *
 * The audio gateway opens the RFCOMM session and the DLC; the unit then
 * runs the service level connection (AT+BRSF, AT+BAC when both sides
 * negotiate codecs, AT+CIND=?, AT+CIND?, AT+CMER, AT+CHLD=? with three-way
 * calling on both sides, AT+BIND with HF indicators on both sides) and
 * reports HFP_HF_INFO_SERVICE_LEVEL 1. Afterwards it follows the gateway's
 * indicators (+CIEV), RING, +CLIP, +VGS/+VGM and codec selection (+BCS,
 * answered with AT+BCS, or AT+BAC for a codec it lacks), accepts the
 * gateway's synchronous link with the parameters of the selected codec
 * and reports HFP_HF_INFO_AUDIO with it.
 *
 * AT lines from the gateway are checked here: a line longer than the
 * unit's buffer, an unknown or malformed result, or a result that does not
 * fit the state (an indicator before the SLC, a codec the unit did not
 * offer) is logged and changes nothing; an ERROR ends the SLC set-up
 * (service level 0). One command at a time waits for its OK or ERROR.
 *
 * Uplink voice: hfp_hf_send_audio_packet_req asks for one packet; the
 * unit asks cb_prepare_audio_packet for it from the stack's own loop, never
 * inside the request, one packet for each packet the gateway sent (the
 * synchronous link's pace), and sends it on the link.
 *
 * Radio task only. Results are GAP_ERR_* of gap.h (GAP_ERR_NOT_FOUND: no
 * SLC on conidx). Every callback slot may be NULL.
 */
#ifndef HFP_HF_H
#define HFP_HF_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HFP_HF_NAME_LEN_MAX 48u
#define HFP_HF_RFCOMM_CHANNEL 1u

/* Features of hfp_hf_cfg_t (bits 0-11 are the unit's AT+BRSF bits). */
#define HFP_HF_FEAT_EC_NR 0x00000001u
#define HFP_HF_FEAT_THREE_WAY 0x00000002u
#define HFP_HF_FEAT_CLI 0x00000004u
#define HFP_HF_FEAT_VOICE_RECOGNITION 0x00000008u
#define HFP_HF_FEAT_REMOTE_VOLUME 0x00000010u
#define HFP_HF_FEAT_ENHANCED_CALL_STATUS 0x00000020u
#define HFP_HF_FEAT_ENHANCED_CALL_CONTROL 0x00000040u
#define HFP_HF_FEAT_CODEC_NEGOTIATION 0x00000080u
#define HFP_HF_FEAT_HF_INDICATORS 0x00000100u
#define HFP_HF_FEAT_ESCO_S4 0x00000200u
/* The host codes CVSD (the synchronous link carries its bits transparently). */
#define HFP_HF_FEAT_CVSD_BY_HOST 0x10000000u

/* Codec ids (AT+BAC / +BCS). */
#define HFP_HF_CODEC_CVSD 1u
#define HFP_HF_CODEC_MSBC 2u
#define HFP_HF_CODEC_LC3_SWB 3u
#define HFP_HF_CODECS_MAX 3u

/* Indications of cb_state_changed (info id, then its values). */
#define HFP_HF_INFO_SERVICE 0u
#define HFP_HF_INFO_CALL 1u          /* 0 no call, 1 call */
#define HFP_HF_INFO_CALL_SETUP 2u    /* 0 none, 1 incoming, 2 outgoing, 3 alerting */
#define HFP_HF_INFO_CALL_HELD 3u
#define HFP_HF_INFO_SIGNAL 4u
#define HFP_HF_INFO_ROAM 5u
#define HFP_HF_INFO_BATTERY 6u
#define HFP_HF_INFO_SERVICE_LEVEL 7u /* 1 established, 0 ended */
#define HFP_HF_INFO_AUDIO 8u         /* HFP_HF_AUDIO_* */
#define HFP_HF_INFO_RING 9u
#define HFP_HF_INFO_SPEAKER_VOLUME 10u
#define HFP_HF_INFO_MICROPHONE_VOLUME 11u
#define HFP_HF_AUDIO_NONE 0u
#define HFP_HF_AUDIO_CVSD 1u
#define HFP_HF_AUDIO_MSBC 2u
#define HFP_HF_AUDIO_LC3 3u

/* Procedures of cb_cmp_evt. */
#define HFP_HF_PROC_ID_SETUP_AUDIO_DATA_PATH 0u
#define HFP_HF_PROC_ID_REMOVE_AUDIO_DATA_PATH 1u

/* Data path directions. */
#define HFP_HF_DP_SETUP_SEND 0u
#define HFP_HF_DP_SETUP_RECEIVE 1u
#define HFP_HF_DP_REMOVE_SEND 1u
#define HFP_HF_DP_REMOVE_RECEIVE 2u
/* The one data path the unit has: voice through HCI and the callbacks. */
#define HFP_HF_DP_ID_HCI 0u

typedef struct hfp_hf_cfg {
    uint32_t features;
    const char* p_service_name; /* up to 48 characters, NULL: none */
    uint8_t nb_codecs;
    uint8_t codecs[HFP_HF_CODECS_MAX]; /* in order of preference, CVSD first */
    bool wide_band_speech;
} hfp_hf_cfg_t;

/* An outgoing call (25 bytes). */
#define HFP_HF_CALL_NUMBER 0u   /* ATD<number>; */
#define HFP_HF_CALL_MEMORY 1u   /* ATD><location>; */
#define HFP_HF_CALL_REDIAL 2u   /* AT+BLDN */
#define HFP_HF_NUMBER_LEN_MAX 24u
typedef struct hfp_hf_outgoing_call {
    uint8_t type;
    char number[HFP_HF_NUMBER_LEN_MAX]; /* NUL-terminated unless all 24 are used */
} hfp_hf_outgoing_call_t;

typedef struct hfp_hf_cb {
    void (*cb_state_changed)(uint8_t conidx, uint8_t info_id, uint8_t value);
    /* +CLIP: the number (not terminated) and its type. */
    void (*cb_caller_id)(uint8_t conidx, uint8_t number_type, uint8_t length, const char* p_number);
    void (*cb_voice_recognition)(uint8_t conidx, bool active); /* not called: no voice recognition */
    void (*cb_voice_tag)(uint8_t conidx, uint8_t length, const char* p_number); /* not called */
    /* One received voice packet; valid only during the call. */
    void (*cb_audio_packet_recv)(uint8_t conidx, uint16_t size, const uint8_t* p_data);
    /* Fill *p_size (the link's packet size) bytes of p_data: true when filled. */
    bool (*cb_prepare_audio_packet)(uint8_t conidx, uint8_t* p_data, uint16_t* p_size);
    void (*cb_cmp_evt)(uint8_t conidx, uint8_t proc_id, uint16_t status);
} hfp_hf_cb_t;

/* Adds the unit: its SDP record, RFCOMM and the synchronous links.
   nb_links 1..7. Once per start of the stack (GAP_ERR_COMMAND_DISALLOWED);
   a name over 48 characters, no codec or CVSD not first is
   GAP_ERR_INVALID_PARAM. */
uint16_t hfp_hf_add_profile(const hfp_hf_cfg_t* p_cfg, uint8_t nb_links, const hfp_hf_cb_t* p_cb);

/* Volumes (0-15) reported to a gateway once its SLC is up. */
uint16_t hfp_hf_set_default_microphone_volume(uint8_t volume);
uint16_t hfp_hf_set_default_speaker_volume(uint8_t volume);
/* AT+VGM / AT+VGS on conidx's SLC. */
uint16_t hfp_hf_set_microphone_volume(uint8_t conidx, uint8_t volume);
uint16_t hfp_hf_set_speaker_volume(uint8_t conidx, uint8_t volume);

uint16_t hfp_hf_answer_call(uint8_t conidx);  /* ATA */
uint16_t hfp_hf_reject_call(uint8_t conidx);  /* AT+CHUP */
uint16_t hfp_hf_hang_up_call(uint8_t conidx); /* AT+CHUP */
/* Dials: a number of dialling characters only (0-9 * # + A-D), a memory
   location of digits, or the last number; GAP_ERR_INVALID_PARAM else. */
uint16_t hfp_hf_initiate_outgoing_call(uint8_t conidx, const hfp_hf_outgoing_call_t* p_call);
/* AT+CLIP=<enable>. */
uint16_t hfp_hf_enable_calling_line_notification(uint8_t conidx, uint8_t enable);
/* The battery level (0-100) to every SLC whose gateway enabled the
   battery indicator (AT+BIEV=2,<level>); kept for later SLCs. */
uint16_t hfp_hf_send_battery_level(uint8_t level);

/* Asks for one uplink packet (see above). GAP_ERR_COMMAND_DISALLOWED
   without a synchronous link. */
uint16_t hfp_hf_send_audio_packet_req(uint8_t conidx);
/* Data paths: only HFP_HF_DP_ID_HCI exists (GAP_ERR_NOT_SUPPORTED for any
   other id); the completion comes through cb_cmp_evt, never in the call. */
uint16_t hfp_hf_setup_audio_data_path(uint8_t conidx, uint8_t direction, uint8_t dp_id, const uint8_t* p_codec_id,
                                      uint32_t controller_delay_us, uint8_t codec_cfg_len,
                                      const uint8_t* p_codec_cfg);
uint16_t hfp_hf_remove_audio_data_path(uint8_t conidx, uint8_t direction_bf);
/* The synchronous link's packet size; 0 without one. */
uint16_t hfp_hf_get_audio_tx_size(void);

/* The profile's record for the application's profile table. */
const struct prf_task_cbs* hfp_hf_prf_itf_get(void);

#ifdef __cplusplus
}
#endif

#endif /* HFP_HF_H */
