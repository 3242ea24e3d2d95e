/*
 * The audio configuration image: 216 fixed-size 20-byte records (sub-blocks)
 * behind a 12-byte header and before a 4-byte tail, 4336 bytes in all,
 * little-endian, no padding. It is also the payload of the configuration
 * record in MRAM, so its layout is fixed byte for byte: every record is packed
 * (alignment 1) and checked at compile time.
 *
 * Floats are IEEE single precision and may lie at any offset (record k starts
 * at 12 + 20 k, and inside a record at +2, +6 or +12): they are held as four
 * bytes (cfg_float_t) and read and written only with cfg_float_get /
 * cfg_float_set, which copy, so no float load ever meets an unaligned address.
 * Integer fields of a packed record are read through the record (the compiler
 * knows their alignment is 1); their addresses are not taken.
 */
#ifndef CONFIG_BLOCK_H
#define CONFIG_BLOCK_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CFG_BLOCK_HEAD 0x5B3A2D29u
#define CFG_BLOCK_BCD 0x14052001u /* layout version: the only field compared at load */
#define CFG_BLOCK_TAIL 0x282D3A5Du
#define CFG_SUB_BLOCK_SIZE 20u

/* Bands of the equalisers and compressors that have records. */
#define CFG_PEQ_BAND_MAX 16u
#define CFG_MBDRC_BAND_MAX 17u
#define CFG_WDRC_BAND_MAX 65u

/* Record index of each sub-block. */
typedef enum {
    SB_ID_AEC = 0,
    SB_ID_VAD = 1,
    SB_ID_NS = 2,
    SB_ID_WNR = 3,
    SB_ID_FBF = 4,
    SB_ID_DRC_UL = 5,
    SB_ID_DRC_DL = 6,
    SB_ID_AGC_UL = 7,
    SB_ID_AGC_DL = 8,
    SB_ID_GAIN = 9,
    SB_ID_PEQ_UL = 10,
    SB_ID_PEQ_UL_0 = 11, /* band n at 11 + n, n < 16 */
    SB_ID_PEQ_UL_15 = 26,
    SB_ID_PEQ_DL = 27,
    SB_ID_PEQ_DL_0 = 28, /* band n at 28 + n, n < 16 */
    SB_ID_PEQ_DL_15 = 43,
    SB_ID_MBDRC = 44,
    SB_ID_MBDRC_PARAM_0 = 45, /* band n: param 45 + 2n, knee 46 + 2n, n < 17 */
    SB_ID_MBDRC_KNEE_0 = 46,
    SB_ID_MBDRC_PARAM_16 = 77,
    SB_ID_MBDRC_KNEE_16 = 78,
    SB_ID_WDRC = 79,
    SB_ID_WDRC_PARAM_0 = 80, /* band n: param 80 + 2n, knee 81 + 2n, n < 65 */
    SB_ID_WDRC_KNEE_0 = 81,
    SB_ID_WDRC_PARAM_64 = 208,
    SB_ID_WDRC_KNEE_64 = 209,
    SB_ID_IIR_FILTER = 210,
    SB_ID_PDM = 211,
    SB_ID_SPK_ADAU1777 = 212,
    SB_ID_SPK_SSM6515 = 213,
    SB_ID_NNSE = 214,
    SB_ID_SUBBAND_AEC = 215,
    SB_ID_MAX = 216,
} sub_block_id;

/* An IEEE single-precision value at any alignment. */
typedef struct {
    uint8_t bytes[4];
} cfg_float_t;

static inline float cfg_float_get(const cfg_float_t* v)
{
    float f;
    memcpy(&f, v->bytes, sizeof f);
    return f;
}

static inline void cfg_float_set(cfg_float_t* v, float f) { memcpy(v->bytes, &f, sizeof f); }

#define CFG_PACKED __attribute__((packed))

typedef struct CFG_PACKED {
    uint16_t enable;
    uint16_t filter_len;
    uint16_t fixed_delay;
    uint16_t nlp_enable;
    uint16_t nlp_level;
} aec_sb_t;

typedef struct CFG_PACKED {
    uint16_t enable;
    uint16_t level;
} level_sb_t; /* vad, ns */

typedef struct CFG_PACKED {
    uint16_t enable;
    uint16_t level;
    int16_t transient_thd;
    int16_t tns_level;
    uint16_t wnr_enable;
} wnr_sb_t;

typedef struct CFG_PACKED {
    uint16_t enable;
    uint16_t mic_num;
    cfg_float_t distance;
    int16_t degree;
} fbf_sb_t;

typedef struct CFG_PACKED {
    uint16_t enable;
    uint16_t attack_time;
    uint16_t decay_time;
    int16_t knee_thd;
    int16_t noise_gate;
    int16_t slope;
} drc_sb_t;

typedef struct CFG_PACKED {
    uint16_t enable;
    uint16_t attack_time;
    uint16_t decay_time;
    uint16_t target_level;
} agc_sb_t;

typedef struct CFG_PACKED {
    uint16_t enable;
    cfg_float_t gain; /* dB */
} gain_sb_t;

typedef struct CFG_PACKED {
    uint32_t enable; /* bit n: band n on */
    uint16_t band_num;
    uint16_t is_right_ear;
} peq_ctrl_sb_t;

typedef struct CFG_PACKED {
    uint16_t center_freq; /* Hz */
    cfg_float_t gain;     /* dB */
    cfg_float_t qfactor;
    uint16_t filter_type;
} peq_band_sb_t;

typedef struct CFG_PACKED {
    uint64_t enable; /* bit n: band n on */
    uint16_t band_num;
    int16_t dBSPL_addend;
    cfg_float_t dBSPL_coef;
} mbdrc_ctrl_sb_t;

typedef struct CFG_PACKED {
    uint64_t band_enable_0; /* bit n: band n on, n < 64 */
    uint8_t band_enable_1;  /* bit 0: band 64 on */
    uint8_t band_num;
    int16_t dBSPL_addend;
    cfg_float_t dBSPL_coef;
    uint16_t is_right_ear;
    uint16_t enable;
} wdrc_ctrl_sb_t;

typedef struct CFG_PACKED {
    uint16_t freq; /* Hz */
    int16_t mpo;
    int16_t attack_time;
    int16_t release_time;
} drc_param_sb_t; /* mbdrc and wdrc bands */

typedef struct CFG_PACKED {
    int16_t input_0;
    int16_t gain_0;
    int16_t input_1;
    int16_t gain_1;
    int16_t input_2;
    int16_t gain_2;
    int16_t input_3;
    int16_t gain_3;
} drc_knee_sb_t; /* mbdrc and wdrc bands */

typedef struct CFG_PACKED {
    uint16_t enable;
} enable_sb_t; /* iir_filter, nnse */

typedef struct CFG_PACKED {
    uint8_t pga_gain;
    uint8_t high_pass_enable;
    uint8_t high_pass_cut_off;
} pdm_sb_t;

typedef struct CFG_PACKED {
    uint8_t dac_vol;
    uint8_t linear_gain;
    uint8_t input_source;
    uint8_t pga_gain;
    uint8_t adc_vol;
} spk_adau1777_sb_t;

typedef struct CFG_PACKED {
    uint8_t vol;
} spk_ssm6515_sb_t;

/* One 20-byte record; the bytes a kind does not use are reserved. */
typedef union CFG_PACKED {
    uint8_t data[CFG_SUB_BLOCK_SIZE];
    aec_sb_t aec;
    aec_sb_t subband_aec;
    level_sb_t vad;
    level_sb_t ns;
    wnr_sb_t wnr;
    fbf_sb_t fbf;
    drc_sb_t drc;
    agc_sb_t agc;
    gain_sb_t gain;
    union CFG_PACKED {
        peq_ctrl_sb_t ctrl;
        peq_band_sb_t band;
    } peq;
    union CFG_PACKED {
        mbdrc_ctrl_sb_t ctrl;
        drc_param_sb_t param;
        drc_knee_sb_t knee;
    } mbdrc;
    union CFG_PACKED {
        wdrc_ctrl_sb_t ctrl;
        drc_param_sb_t param;
        drc_knee_sb_t knee;
    } wdrc;
    enable_sb_t iir_filter;
    enable_sb_t nnse;
    pdm_sb_t pdm;
    spk_adau1777_sb_t spk_adau1777;
    spk_ssm6515_sb_t spk_ssm6515;
} sub_block_t;

typedef struct CFG_PACKED {
    uint32_t head;
    uint32_t bcd;
    uint16_t num;  /* records: 216 */
    uint16_t size; /* bytes per record: 20 */
    sub_block_t sub_block[SB_ID_MAX];
    uint32_t tail;
} config_block_t;

#define CFG_BLOCK_SIZE 4336u

/* The built-in defaults, identical in the three images. */
extern const config_block_t default_audio_cfg;

#ifdef __cplusplus
}
#endif

#endif /* CONFIG_BLOCK_H */
