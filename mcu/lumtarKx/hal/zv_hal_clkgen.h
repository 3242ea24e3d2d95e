/*
 * Clock generator: the two registers the clock manager needs. HFADJ locks
 * the HFRC to the 32768 Hz crystal (the adjustment word below, enable bit 0);
 * FRCHFRC (bit 0 of MISC) keeps the HFRC running.
 */
#ifndef ZV_HAL_CLKGEN_H
#define ZV_HAL_CLKGEN_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_CLKGEN_HFADJ 0x40004020u
#define ZV_HAL_CLKGEN_HFADJ_EN_Msk 1u
#define ZV_HAL_CLKGEN_MISC 0x40004044u
#define ZV_HAL_CLKGEN_MISC_FRCHFRC_Msk 1u

typedef enum {
    ZV_HAL_CLKGEN_HFRCADJ_RPT_4_SEC = 0,
    ZV_HAL_CLKGEN_HFRCADJ_RPT_16_SEC = 1,
    ZV_HAL_CLKGEN_HFRCADJ_RPT_32_SEC = 2,
    ZV_HAL_CLKGEN_HFRCADJ_RPT_64_SEC = 3,
    ZV_HAL_CLKGEN_HFRCADJ_RPT_128_SEC = 4,
    ZV_HAL_CLKGEN_HFRCADJ_RPT_256_SEC = 5,
    ZV_HAL_CLKGEN_HFRCADJ_RPT_512_SEC = 6,
    ZV_HAL_CLKGEN_HFRCADJ_RPT_1024_SEC = 7
} zv_hal_clkgen_hfrcadj_repeat_e;

typedef enum {
    ZV_HAL_CLKGEN_HFRCAJD_XTWARMUP_1SEC = 0,
    ZV_HAL_CLKGEN_HFRCAJD_XTWARMUP_2SEC = 1
} zv_hal_clkgen_hfrcadj_warmup_e;

typedef enum {
    ZV_HAL_CLKGEN_HFRCADJ_ATTACK_SPEED_1 = 0,
    ZV_HAL_CLKGEN_HFRCADJ_ATTACK_SPEED_1_IN_2 = 1,
    ZV_HAL_CLKGEN_HFRCADJ_ATTACK_SPEED_1_IN_4 = 2,
    ZV_HAL_CLKGEN_HFRCADJ_ATTACK_SPEED_1_IN_8 = 3,
    ZV_HAL_CLKGEN_HFRCADJ_ATTACK_SPEED_1_IN_16 = 4,
    ZV_HAL_CLKGEN_HFRCADJ_ATTACK_SPEED_1_IN_32 = 5
} zv_hal_clkgen_hfrcadj_speed_e;

/* The HFRC adjustment word in the layout of HFADJ; bit 0 (enable) is set
   only when the word is applied. */
typedef union {
    uint32_t ui32;
    struct {
        uint32_t bEnable : 1;
        uint32_t eRepeat : 3;        /* zv_hal_clkgen_hfrcadj_repeat_e */
        uint32_t resv4 : 4;
        uint32_t ui32TargetVal : 12; /* HFRC cycles per reference cycle */
        uint32_t eWarmup : 1;        /* zv_hal_clkgen_hfrcadj_warmup_e */
        uint32_t eSpeed : 3;         /* zv_hal_clkgen_hfrcadj_speed_e */
        uint32_t eMaxDelta : 5;
        uint32_t resv29 : 3;
    } s;
} zv_hal_clkgen_hfrcadj_t;

/* Stores ui32TargetFrequency / ui32RefFreq (0 for a reference of 0); 0. */
uint32_t zv_hal_clkgen_hfrcadj_target_calculate(uint32_t ui32RefFreq, uint32_t ui32TargetFrequency,
                                                uint32_t* pui32AdjTarget);
/* FRCHFRC set or cleared; 0. */
uint32_t zv_hal_clkgen_private_hfrc_force_on(bool bForceOn);
/* HFADJ = ui32RegVal | 1; 0. */
uint32_t zv_hal_clkgen_private_hfadj_apply(uint32_t ui32RegVal);
/* Clears the HFADJ enable bit; 0. */
uint32_t zv_hal_clkgen_private_hfadj_disable(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_CLKGEN_H */
