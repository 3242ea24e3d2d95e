/*
 * The INFO1 information space: trim and calibration words of the chip, in
 * OTP (704 words at 0x42006000) or in MRAM (1536 words at 0x42002000).
 * INFO1SELOTP (bit 3 of SHADOWVALID) tells which of the two is the chip's
 * current INFO1. OTP words are readable only while the OTP domain is powered.
 */
#ifndef ZV_HAL_INFO_H
#define ZV_HAL_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_INFO_MRAM_INFO1_BASE 0x42002000u
#define ZV_HAL_INFO_MRAM_INFO1_WORDS 1536u
#define ZV_HAL_INFO_OTP_INFO1_BASE 0x42006000u
#define ZV_HAL_INFO_OTP_INFO1_WORDS 704u

typedef enum {
    ZV_HAL_INFO_INFOSPACE_CURRENT_INFO0 = 0,
    ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1 = 1,
    ZV_HAL_INFO_INFOSPACE_OTP_INFO0 = 2,
    ZV_HAL_INFO_INFOSPACE_OTP_INFO1 = 3,
    ZV_HAL_INFO_INFOSPACE_MRAM_INFO0 = 4,
    ZV_HAL_INFO_INFOSPACE_MRAM_INFO1 = 5
} zv_hal_info_infospace_e;

/*
 * Copies ui32NumWords words from word ui32wordOffset of an INFO1 space to
 * pui32Dst, in order. Only CURRENT_INFO1, OTP_INFO1 and MRAM_INFO1 are
 * accepted and pui32Dst must not be NULL (else 6); the range must lie in the
 * space (else 5, checked without overflow); OTP needs its domain powered
 * (else 9). CURRENT_INFO1 in MRAM keeps the OTP word numbering: its words
 * 512 and above lie 640 words higher in MRAM INFO1.
 */
uint32_t zv_hal_info1_read(zv_hal_info_infospace_e eInfoSpace, uint32_t ui32wordOffset, uint32_t ui32NumWords,
                           uint32_t* pui32Dst);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_INFO_H */
