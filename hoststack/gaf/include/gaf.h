/*
 * Generic audio framework: what the audio profiles of the LE layer share
 * (codec identifiers, LTV structures, audio locations, local indexes).
 */
#ifndef GAF_H
#define GAF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GAF_CODEC_ID_LEN 5u
#define GAF_INVALID_LID 0xFFu
/* Coding format of LC3 (assigned numbers); the other four bytes are 0. */
#define GAF_CODEC_TYPE_LC3 0x06u

/* Codec identifier: coding format, company id (LE), vendor codec id (LE). */
typedef struct {
    uint8_t codec_id[GAF_CODEC_ID_LEN];
} gaf_codec_id_t;

/* Length-type-value structures as a whole: len bytes follow. */
typedef struct {
    uint8_t len;
    uint8_t data[];
} gaf_ltv_t;

/* Audio locations (bit field). */
enum gaf_loc_bf {
    GAF_LOC_FRONT_LEFT_BIT = 0x00000001u,
    GAF_LOC_FRONT_RIGHT_BIT = 0x00000002u,
    GAF_LOC_FRONT_CENTER_BIT = 0x00000004u,
    GAF_LOC_LOW_FREQ_EFFECTS_1_BIT = 0x00000008u,
    GAF_LOC_BACK_LEFT_BIT = 0x00000010u,
    GAF_LOC_BACK_RIGHT_BIT = 0x00000020u,
};

/* Directions of a stream seen from this device. */
enum gaf_direction {
    GAF_DIRECTION_SINK = 0,
    GAF_DIRECTION_SRC = 1,
};

#ifdef __cplusplus
}
#endif

#endif /* GAF_H */
