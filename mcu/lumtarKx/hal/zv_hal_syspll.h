/*
 * System PLL: multiplies a reference (HFRC / 4 = 48 MHz, the 48 MHz radio
 * crystal, or the external reference) into a VCO output and, through two post
 * dividers, a post-divider output. Only the clock manager calls it.
 *
 *   VCO = reference / ui8RefDiv x (ui16FBDivInt + ui32FBDivFrac / 2^24)
 *   post-divider output = VCO / (ui8PostDiv1 x ui8PostDiv2)
 *
 * Driver life cycle (handle rules of zv_hal_status.h, magic 0x504C30, one
 * instance): initialise (supplies on, outputs gated) -> configure (any number
 * of times while disabled) -> enable (reported to the power-state manager as
 * a load, then switched on) -> lock wait -> disable -> deinitialise (supplies
 * off). Every refusal leaves the hardware untouched; a lock time-out leaves
 * the PLL switched on for the caller to take down.
 *
 * The settings generators compute in IEEE single precision (the build keeps
 * contraction and fast-math off) and fill only the fields they name.
 * Generator results: 0; 5 for frequencies the dividers cannot reach (and a
 * reference below 10 MHz where a 10 MHz phase-detector frequency is needed);
 * 1 when no divider combination exists; 6 for NULL or when the best
 * combination misses the request by more than 100 Hz.
 */
#ifndef ZV_HAL_SYSPLL_H
#define ZV_HAL_SYSPLL_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MCU control block registers of the PLL. */
#define ZV_HAL_SYSPLL_PLLCTL0 0x4000ACD8u
#define ZV_HAL_SYSPLL_PLLCTL0_FOUTVCOPD_Msk (1u << 0)
#define ZV_HAL_SYSPLL_PLLCTL0_FOUTPOSTDIVPD_Msk (1u << 1)
#define ZV_HAL_SYSPLL_PLLCTL0_FOUT4PHASEPD_Msk (1u << 2)
#define ZV_HAL_SYSPLL_PLLCTL0_DSMPD_Msk (1u << 3)
#define ZV_HAL_SYSPLL_PLLCTL0_DACPD_Msk (1u << 4)
#define ZV_HAL_SYSPLL_PLLCTL0_FREFSEL_Pos 5u
#define ZV_HAL_SYSPLL_PLLCTL0_FREFSEL_Msk (0x3u << 5)
#define ZV_HAL_SYSPLL_PLLCTL0_VCOSELECT_Msk (1u << 9)
#define ZV_HAL_SYSPLL_PLLCTL0_SYSPLLPDB_Msk (1u << 29)
#define ZV_HAL_SYSPLL_PLLCTL0_VDDHPDN_Msk (1u << 30)
#define ZV_HAL_SYSPLL_PLLCTL0_VDDFPDN_Msk (1u << 31)
#define ZV_HAL_SYSPLL_PLLDIV0 0x4000ACDCu /* FRAC bits 23:0 */
#define ZV_HAL_SYSPLL_PLLDIV1 0x4000ACE0u
#define ZV_HAL_SYSPLL_PLLDIV1_REFDIV_Pos 0u
#define ZV_HAL_SYSPLL_PLLDIV1_POSTDIV2_Pos 8u
#define ZV_HAL_SYSPLL_PLLDIV1_POSTDIV1_Pos 12u
#define ZV_HAL_SYSPLL_PLLDIV1_FBDIV_Pos 16u
#define ZV_HAL_SYSPLL_PLLSTAT 0x4000ACE4u
#define ZV_HAL_SYSPLL_PLLSTAT_LOCK_Msk 1u
/* Clock generator: gates of the two outputs. */
#define ZV_HAL_CLKGEN_CLKCTRL 0x40004120u
#define ZV_HAL_CLKGEN_CLKCTRL_PLLDIVEN_Msk (1u << 9)
#define ZV_HAL_CLKGEN_CLKCTRL_PLLVCOEN_Msk (1u << 10)

typedef enum {
    ZV_HAL_SYSPLL_FREFSEL_HFRC192DIV4 = 0,
    ZV_HAL_SYSPLL_FREFSEL_EXTREFCLK = 1,
    ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz = 2
} zv_hal_syspll_frefsel_e;

typedef enum { ZV_HAL_SYSPLL_VCOSEL_VCOLO = 0, ZV_HAL_SYSPLL_VCOSEL_VCOHI = 1 } zv_hal_syspll_vcosel_e;

typedef enum { ZV_HAL_SYSPLL_FMODE_FRACTION = 0, ZV_HAL_SYSPLL_FMODE_INTEGER = 1 } zv_hal_syspll_fraction_mode_e;

typedef enum {
    ZV_HAL_SYSPLL_FAVOR_POWER = 0,
    ZV_HAL_SYSPLL_FAVOR_LOCK_SPEED = 1
} zv_hal_syspll_emphasis_mode_e;

typedef struct {
    uint8_t eFref;         /* zv_hal_syspll_frefsel_e */
    uint8_t eVCOSel;       /* zv_hal_syspll_vcosel_e */
    uint8_t eFractionMode; /* zv_hal_syspll_fraction_mode_e */
    uint8_t ui8RefDiv;     /* 1..63 */
    uint8_t ui8PostDiv1;   /* 1..7 */
    uint8_t ui8PostDiv2;   /* 1..7, not above ui8PostDiv1 */
    uint16_t ui16FBDivInt;
    uint32_t ui32FBDivFrac; /* 24 bits, units of 1/16777216 */
    bool bVCOOutEnable;
    bool bPostDivOutEnable;
} zv_hal_syspll_config_t;

typedef struct {
    zv_hal_handle_prefix_t prefix;
    uint32_t ui32Module;
} zv_hal_syspll_state_t;

/* Entry n (required division ratio 1..49): PD1 << 4 | PD2, the smallest
   product PD1 x PD2 >= n with PD1 >= PD2. Entry 0 is 0. */
extern const uint8_t zv_hal_syspll_postdiv_to_divider_table[50];
/* Cost weights per MHz of VCO (A) and of phase-detector frequency (B),
   indexed (VCOHI ? 2 : 0) + (fraction mode ? 1 : 0). */
extern const uint32_t ZV_HAL_SYSPLL_CFG_PTS_A[4];
extern const uint32_t ZV_HAL_SYSPLL_CFG_PTS_B[4];

/* Lock speed favoured over power by the generator (zv_hal_syspll_emphasis_set). */
extern bool g_bSysPllFavorLockSpeed;

/* Module other than 0 -> 5, NULL -> 6, initialised -> 7. */
uint32_t zv_hal_syspll_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t zv_hal_syspll_deinitialize(void* pHandle);
uint32_t zv_hal_syspll_enable(void* pHandle);
uint32_t zv_hal_syspll_disable(void* pHandle);
/* Enabled -> 7; a divider out of range -> 6 (nothing written). */
uint32_t zv_hal_syspll_configure(void* pHandle, zv_hal_syspll_config_t* psConfig);
/* Not switched on -> 7; 4 when LOCK does not read 1 within
   (REFDIV x K + 11) / 12 us, K = 1875 in the high VCO band, else 1000. */
uint32_t zv_hal_syspll_lock_wait(void* pHandle);
/* Stores 0 or 1, ignores other values; 0. */
uint32_t zv_hal_syspll_emphasis_set(zv_hal_syspll_emphasis_mode_e eEmphasis);

/* VCO settings (eVCOSel, eFractionMode, ui8RefDiv, ui16FBDivInt,
   ui32FBDivFrac) for a reference and a VCO in MHz (VCO 60..960). */
uint32_t zv_hal_syspll_config_generate(zv_hal_syspll_config_t* pConfig, float fRefClkMHz, float fVCOClkMHz);
/* The above and both post dividers for a post-divider output, with the VCO
   at least ui32MinFVco_Hz. */
uint32_t zv_hal_syspll_config_generate_minFVCO(zv_hal_syspll_config_t* pConfig, uint32_t ui32RefClk_Hz,
                                               uint32_t ui32FoutPostDiv_Hz, uint32_t ui32MinFVco_Hz);
/* The cheaper of a low-band and a high-band solution; everything but eFref
   and the two enables. */
uint32_t zv_hal_syspll_config_generate_with_postdiv(zv_hal_syspll_config_t* pConfig, uint32_t ui32RefClk_Hz,
                                                    uint32_t ui32FoutPostDiv_Hz);
/* Only the post dividers, for a fixed VCO, within ui32PPM of the request. */
uint32_t zv_hal_syspll_config_generate_postdiv(zv_hal_syspll_config_t* pConfig, uint32_t ui32VCO_Hz,
                                               uint32_t ui32PostDiv_Hz, uint32_t ui32PPM);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_SYSPLL_H */
