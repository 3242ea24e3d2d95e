/*
 * Basic audio profile: codec capabilities, codec configurations, QoS and
 * contexts as the capabilities and unicast servers take and report them.
 * Values are those of the published audio capabilities and audio stream
 * control services and of the LC3 codec-specific LTVs.
 */
#ifndef BAP_H
#define BAP_H

#include <stdint.h>

#include "gaf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sampling frequency codes (codec-specific configuration type 0x01). */
enum bap_sampling_freq {
    BAP_SAMPLING_FREQ_UNKNOWN = 0,
    BAP_SAMPLING_FREQ_8000HZ = 1,
    BAP_SAMPLING_FREQ_11025HZ = 2,
    BAP_SAMPLING_FREQ_16000HZ = 3,
    BAP_SAMPLING_FREQ_22050HZ = 4,
    BAP_SAMPLING_FREQ_24000HZ = 5,
    BAP_SAMPLING_FREQ_32000HZ = 6,
    BAP_SAMPLING_FREQ_44100HZ = 7,
    BAP_SAMPLING_FREQ_48000HZ = 8,
    BAP_SAMPLING_FREQ_88200HZ = 9,
    BAP_SAMPLING_FREQ_96000HZ = 10,
    BAP_SAMPLING_FREQ_176400HZ = 11,
    BAP_SAMPLING_FREQ_192000HZ = 12,
    BAP_SAMPLING_FREQ_384000HZ = 13,
    BAP_SAMPLING_FREQ_MAX = 13,
};

/* Supported sampling frequencies: bit (code - 1). */
enum bap_sampling_freq_bf {
    BAP_SAMPLING_FREQ_8000HZ_BIT = 0x0001,
    BAP_SAMPLING_FREQ_11025HZ_BIT = 0x0002,
    BAP_SAMPLING_FREQ_16000HZ_BIT = 0x0004,
    BAP_SAMPLING_FREQ_22050HZ_BIT = 0x0008,
    BAP_SAMPLING_FREQ_24000HZ_BIT = 0x0010,
    BAP_SAMPLING_FREQ_32000HZ_BIT = 0x0020,
    BAP_SAMPLING_FREQ_44100HZ_BIT = 0x0040,
    BAP_SAMPLING_FREQ_48000HZ_BIT = 0x0080,
};

/* Frame duration codes (codec-specific configuration type 0x02). */
enum bap_frame_dur {
    BAP_FRAME_DUR_7_5MS = 0,
    BAP_FRAME_DUR_10MS = 1,
    BAP_FRAME_DUR_MAX = 1,
};

enum bap_frame_dur_bf {
    BAP_FRAME_DUR_7_5MS_BIT = 0x01,
    BAP_FRAME_DUR_10MS_BIT = 0x02,
    BAP_FRAME_DUR_7_5MS_PREF_BIT = 0x10,
    BAP_FRAME_DUR_10MS_PREF_BIT = 0x20,
};

/* Context types (bit field). */
enum bap_context_type_bf {
    BAP_CONTEXT_TYPE_UNSPECIFIED_BIT = 0x0001,
    BAP_CONTEXT_TYPE_CONVERSATIONAL_BIT = 0x0002,
    BAP_CONTEXT_TYPE_MEDIA_BIT = 0x0004,
    BAP_CONTEXT_TYPE_GAME_BIT = 0x0008,
    BAP_CONTEXT_TYPE_INSTRUCTIONAL_BIT = 0x0010,
    BAP_CONTEXT_TYPE_VOICE_ASSISTANTS_BIT = 0x0020,
    BAP_CONTEXT_TYPE_LIVE_BIT = 0x0040,
    BAP_CONTEXT_TYPE_SOUND_EFFECTS_BIT = 0x0080,
    BAP_CONTEXT_TYPE_NOTIFICATIONS_BIT = 0x0100,
    BAP_CONTEXT_TYPE_RINGTONE_BIT = 0x0200,
    BAP_CONTEXT_TYPE_ALERTS_BIT = 0x0400,
    BAP_CONTEXT_TYPE_EMERGENCY_ALARM_BIT = 0x0800,
};

/* Codec capabilities of one PAC record (LC3 codec-specific capabilities). */
typedef struct {
    uint16_t sampling_freq_bf; /* bap_sampling_freq_bf */
    uint8_t frame_dur_bf;      /* bap_frame_dur_bf */
    uint8_t chan_cnt_bf;       /* bit n: n + 1 channels */
    uint16_t frame_octet_min;
    uint16_t frame_octet_max;
    uint8_t max_frames_sdu;
} bap_capa_param_t;

typedef struct {
    bap_capa_param_t param;
    gaf_ltv_t add_capa; /* further capability LTVs */
} bap_capa_t;

typedef struct {
    uint16_t context_bf; /* preferred audio contexts */
} bap_capa_metadata_param_t;

typedef struct {
    bap_capa_metadata_param_t param;
    gaf_ltv_t add_metadata;
} bap_capa_metadata_t;

/* Codec configuration of an ASE (LC3 codec-specific configuration). */
typedef struct {
    uint32_t location_bf;  /* gaf_loc_bf, 0 = mono without location */
    uint16_t frame_octet;  /* octets per codec frame */
    uint8_t sampling_freq; /* bap_sampling_freq */
    uint8_t frame_dur;     /* bap_frame_dur */
    uint8_t frames_sdu;    /* codec frame blocks per SDU */
} bap_cfg_param_t;

typedef struct {
    bap_cfg_param_t param;
    gaf_ltv_t add_cfg; /* LTVs the structure above does not hold */
} bap_cfg_t;

typedef struct {
    uint16_t context_bf; /* streaming audio contexts */
} bap_cfg_metadata_param_t;

typedef struct {
    bap_cfg_metadata_param_t param;
    gaf_ltv_t add_metadata;
} bap_cfg_metadata_t;

/* The server's QoS preferences, reported with the codec configured state. */
typedef struct {
    uint32_t pres_delay_min_us;
    uint32_t pres_delay_max_us;
    uint32_t pref_pres_delay_min_us;
    uint32_t pref_pres_delay_max_us;
    uint16_t trans_latency_max_ms;
    uint8_t framing;  /* 0 unframed supported, 1 unframed not supported */
    uint8_t phy_bf;   /* bit 0 1M, bit 1 2M, bit 2 coded */
    uint8_t retx_nb;
} bap_qos_req_t;

/* The QoS configuration written by the client. */
typedef struct {
    uint8_t framing;
    uint8_t phy;
    uint8_t retx_nb;
    uint16_t max_sdu_size;
    uint16_t trans_latency_max_ms;
    uint32_t pres_delay_us;
    uint32_t sdu_intv_us;
} bap_qos_cfg_t;

#ifdef __cplusplus
}
#endif

#endif /* BAP_H */
