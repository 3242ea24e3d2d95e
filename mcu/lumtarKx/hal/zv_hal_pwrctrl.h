/*
 * Power control: the application core's power domains, the memories, the
 * CPU performance mode, the one-time low-power start-up, and the radio
 * subsystem (boot, power-off, wake-up, its sleep notices).
 *
 * Every change that alters the regulator load is reported to the power-state
 * manager (zv_hal_vornmgr.h) before a load is added and after it is removed.
 * Register read-modify-writes run with interrupts masked. Domain waits are a
 * few microseconds; zv_hal_pwrctrl_rss_bootup can block for up to 10 ms plus
 * 600 ms and runs in a task. Results are zv_hal_result_e values unless stated.
 */
#ifndef ZV_HAL_PWRCTRL_H
#define ZV_HAL_PWRCTRL_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_pwrctrl_regs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZV_HAL_PWRCTRL_PERIPH_IOM0 = 0,
    ZV_HAL_PWRCTRL_PERIPH_IOM1 = 1,
    ZV_HAL_PWRCTRL_PERIPH_IOM2 = 2,
    ZV_HAL_PWRCTRL_PERIPH_IOM3 = 3,
    ZV_HAL_PWRCTRL_PERIPH_IOM4 = 4,
    ZV_HAL_PWRCTRL_PERIPH_IOM5 = 5,
    ZV_HAL_PWRCTRL_PERIPH_I3CPHY = 6,
    ZV_HAL_PWRCTRL_PERIPH_UART0 = 7,
    ZV_HAL_PWRCTRL_PERIPH_UART1 = 8,
    ZV_HAL_PWRCTRL_PERIPH_ADC = 9,
    ZV_HAL_PWRCTRL_PERIPH_MSPI0 = 10,
    ZV_HAL_PWRCTRL_PERIPH_MSPI1 = 11,
    ZV_HAL_PWRCTRL_PERIPH_MSPI2 = 12,
    ZV_HAL_PWRCTRL_PERIPH_GFX = 13,
    ZV_HAL_PWRCTRL_PERIPH_DISP = 14,
    ZV_HAL_PWRCTRL_PERIPH_DISPPHY = 15,
    ZV_HAL_PWRCTRL_PERIPH_CRYPTO = 16,
    ZV_HAL_PWRCTRL_PERIPH_SDIO0 = 17,
    ZV_HAL_PWRCTRL_PERIPH_SDIO1 = 18,
    ZV_HAL_PWRCTRL_PERIPH_USB = 19,
    ZV_HAL_PWRCTRL_PERIPH_USBPHY = 20,
    ZV_HAL_PWRCTRL_PERIPH_DEBUG = 21,
    ZV_HAL_PWRCTRL_PERIPH_OTP = 22,
    ZV_HAL_PWRCTRL_PERIPH_IOSFD0 = 23,
    ZV_HAL_PWRCTRL_PERIPH_IOSFD1 = 24,
    ZV_HAL_PWRCTRL_PERIPH_I3C = 25,
    ZV_HAL_PWRCTRL_PERIPH_NETAOL = 26, /* the radio subsystem */
    ZV_HAL_PWRCTRL_PERIPH_PDM0 = 27,
    ZV_HAL_PWRCTRL_PERIPH_I2S0 = 28,
    ZV_HAL_PWRCTRL_PERIPH_MAX = 29
} zv_hal_pwrctrl_periph_e;

/* One row of the peripheral power table. */
struct zu_pwr_s {
    uint32_t ui32PwrEnRegAddr;
    uint32_t ui32PeriphEnable;   /* enable bit */
    uint32_t ui32PwrStatReqAddr;
    uint32_t ui32PeriphStatus;   /* status bits; shared by a group for some domains */
};
extern const struct zu_pwr_s zv_hal_pwrctrl_peripheral_control[ZV_HAL_PWRCTRL_PERIPH_MAX];

typedef enum {
    ZV_HAL_PWRCTRL_SRAM_NONE = 0,
    ZV_HAL_PWRCTRL_SRAM_1M = 1,
    ZV_HAL_PWRCTRL_SRAM_0P75M = 2,
    ZV_HAL_PWRCTRL_SRAM_1P75M = 3
} zv_hal_pwrctrl_sram_select_e;

typedef struct {
    zv_hal_pwrctrl_sram_select_e eSRAMCfg;
    zv_hal_pwrctrl_sram_select_e eActiveWithMCU;
    zv_hal_pwrctrl_sram_select_e eActiveWithGFX;
    zv_hal_pwrctrl_sram_select_e eActiveWithDISP;
    zv_hal_pwrctrl_sram_select_e eSRAMRetain;
} zv_hal_pwrctrl_sram_memcfg_t;

extern const zv_hal_pwrctrl_sram_memcfg_t g_DefaultSRAMCfg; /* {1P75M, NONE, NONE, NONE, 1P75M} */

typedef enum { ZV_HAL_PWRCTRL_ROM_ALWAYS_ON = 0, ZV_HAL_PWRCTRL_ROM_AUTO = 1 } zv_hal_pwrctrl_rom_select_e;
extern zv_hal_pwrctrl_rom_select_e g_eCurROMPwrMode; /* ALWAYS_ON until the low-power start-up */

typedef enum {
    ZV_HAL_PWRCTRL_MCU_MODE_LOW_POWER = 1,
    ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1 = 2,
    ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2 = 3
} zv_hal_pwrctrl_mcu_mode_e;
extern zv_hal_pwrctrl_mcu_mode_e g_eCurMcuPwrMode;

typedef enum { ZV_HAL_PWRCTRL_RLP_ON = 0, ZV_HAL_PWRCTRL_RLP_OFF = 3 } zv_hal_pwrctrl_rlp_e;
typedef enum {
    ZV_HAL_PWRCTRL_ELP_ON = 0,
    ZV_HAL_PWRCTRL_ELP_ON_CLK_OFF = 1,
    ZV_HAL_PWRCTRL_ELP_RET = 2,
    ZV_HAL_PWRCTRL_ELP_OFF = 3
} zv_hal_pwrctrl_elp_e;
typedef enum {
    ZV_HAL_PWRCTRL_CLP_ON = 0,
    ZV_HAL_PWRCTRL_CLP_ON_CLK_OFF = 1,
    ZV_HAL_PWRCTRL_CLP_RET = 2,
    ZV_HAL_PWRCTRL_CLP_OFF = 3
} zv_hal_pwrctrl_clp_e;

typedef struct {
    zv_hal_pwrctrl_rlp_e eRlpConfig;
    zv_hal_pwrctrl_elp_e eElpConfig;
    zv_hal_pwrctrl_clp_e eClpConfig;
} zv_hal_pwrctrl_pwrmodctl_cpdlp_t;

/* The core's power-mode control: RLP bits 9:8, ELP bits 5:4, CLP bits 1:0. */
#define ZV_HAL_PWRCTRL_CPDLPSTATE 0xE001E300u

typedef struct {
    float fLowThresh;  /* degrees Celsius */
    float fHighThresh;
} zv_hal_pwrctrl_temp_thresh_t;

typedef enum {
    ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT = 0,
    ZV_HAL_PWRCTRL_CONTROL_CRYPTO_POWERDOWN = 1,
    ZV_HAL_PWRCTRL_CONTROL_XTAL_PWDN_DEEPSLEEP = 2,
    ZV_HAL_PWRCTRL_CONTROL_DIS_PERIPHS_ALL = 3
} zv_hal_pwrctrl_control_e;

/* INFO1 words the start-up caches when INFO1 lives in OTP. */
typedef struct {
    uint32_t ui32INFO1GlobalValid; /* 0x1F01600D once filled */
    uint32_t ui32SBLVer0;
    uint32_t ui32SBLVer1;
    uint32_t ui32MAINPTR;
    uint32_t ui32SBLOTA;
    uint32_t ui32SOCID0;
    uint32_t ui32SOCID1;
    uint32_t ui32SOCID2;
    uint32_t ui32SOCID3;
    uint32_t ui32SOCID4;
    uint32_t ui32SOCID5;
    uint32_t ui32SOCID6;
    uint32_t ui32SOCID7;
    uint32_t ui32TEMP_CAL_ATE;
    uint32_t ui32TEMP_CAL_MEASURED;
    uint32_t ui32TEMP_CAL_ADC_OFFSET;
    uint32_t ui32ADC_GAIN_ERR;
    uint32_t ui32ADC_OFFSET_ERR;
    uint32_t ui32AudioAdcCal[12]; /* left unfilled in this system */
} zv_hal_pwrctrl_info1_regs_t;

#define ZV_HAL_PWRCTRL_INFO1_VALID 0x1F01600Du

extern zv_hal_pwrctrl_info1_regs_t g_sINFO1regs;
/* Raw trim version (current INFO1 word 580) for the power-state manager's
   strategy choice; 0xFFFFFFFF until the start-up read it, 0 when the read
   failed. */
extern uint32_t g_ui32TrimVer;
/* Reset values of the regulator trims the power-state manager overwrites. */
extern uint32_t g_orig_TVRGCVREFTRIM;
extern uint32_t g_orig_TVRGFVREFTRIM;
extern uint32_t g_orig_CORELDOTEMPCOTRIM;
extern uint32_t g_orig_CORELDOACTIVETRIM;
extern bool g_bOrigTrimsStored;

/* ---- domains ----------------------------------------------------------------------- */
/* Index above 28 -> 6; already on -> 0; CRYPTO needs OTP powered (else 1);
   a stimulus error before any register change; 4 when the status does not
   follow within 5 us (CRYPTO: its ready bit within 100 us). */
uint32_t zv_hal_pwrctrl_periph_enable(zv_hal_pwrctrl_periph_e ePeripheral);
/* Index above 28 -> 6; already off -> 0; a domain whose status group still
   has a powered member returns 0 without waiting or reporting; otherwise the
   status wait (4) or the stimulus result. */
uint32_t zv_hal_pwrctrl_periph_disable(zv_hal_pwrctrl_periph_e ePeripheral);
/* *bEnabled: any status bit of the domain reads 1. NULL or index above 28 -> 6. */
uint32_t zv_hal_pwrctrl_periph_enabled(zv_hal_pwrctrl_periph_e ePeripheral, bool* bEnabled);

/*
 * CPU performance mode (linked where called: dualmode_media_fw). Mode outside
 * 1..3 -> 6; the buck converter not active or the part without the mode -> 7;
 * HP2 without a PLL VCO of at least 192 MHz configured -> 1; 4 when the
 * request is not acknowledged within 20 us; 1 when the granted mode differs.
 * A failed switch writes the previous request back, reports the previous CPU
 * state and drops a PLLVCO hold it took for user CPU.
 */
uint32_t zv_hal_pwrctrl_mcu_mode_select(zv_hal_pwrctrl_mcu_mode_e ePowerMode);

/* Boot ROM power around a ROM call; nothing in ROM_ALWAYS_ON mode; 4 when
   the status does not follow within 10000 reads. */
uint32_t zv_hal_pwrctrl_rom_enable(void);
uint32_t zv_hal_pwrctrl_rom_disable(void);

/* Shared SRAM power and retention. NULL -> 6. */
uint32_t zv_hal_pwrctrl_sram_config(zv_hal_pwrctrl_sram_memcfg_t* psConfig);

/* ---- radio subsystem ----------------------------------------------------------------- */
/* Radio up with the mailbox not NOT_READY -> 3; power-up errors; 4 when the
   core does not wake or never signals IPCINIT (600 ms); else the mailbox
   init's error or the radio-crystal trim send's result. */
uint32_t zv_hal_pwrctrl_rss_bootup(void);
uint32_t zv_hal_pwrctrl_rss_pwroff(void);
/* Wake request: 0 or 4 (10000 tries of 1 us). */
uint32_t zv_hal_pwrctrl_cm4_wakeup_req(void);
/* Mailbox handler of RSS_SLEEP_DURATION_NTF (0xA872), interrupt context. */
void zv_hal_pwrctrl_rss_sleep_ntf_handler(void* pArgs);

/* ---- start-up ---------------------------------------------------------------------- */
/* Runs once; the power-state manager init's result. */
uint32_t zv_hal_pwrctrl_mcu_and_vornmgr_init(void);
/* The board start-up's low-power initialisation; 0. */
uint32_t zv_hal_pwrctrl_low_power_init(void);

/* ---- other controls -------------------------------------------------------------------- */
uint32_t zv_hal_pwrctrl_control(zv_hal_pwrctrl_control_e eControl, void* pArgs);
/* Reports the temperature; the band that holds it comes back in
   psTempThresh (0/0 and result 1 on a refusal). NULL -> 6. */
uint32_t zv_hal_pwrctrl_temp_update(float fCurTemp, zv_hal_pwrctrl_temp_thresh_t* psTempThresh);
/* RLP_OFF while a cache is on -> 1 (CPDLPSTATE unchanged). */
uint32_t zv_hal_pwrctrl_pwrmodctl_cpdlp_config(zv_hal_pwrctrl_pwrmodctl_cpdlp_t sCpdlpConfig);
uint32_t zv_hal_pwrctrl_pwrmodctl_cpdlp_get(zv_hal_pwrctrl_pwrmodctl_cpdlp_t* psCpdlpConfig);
/* SIMOBUCKOVER of the MCU control VRCTRL register. */
void buck_ldo_update_override(bool bEnable);

/* Library-internal: the power-state manager's CPU state of a performance mode
   (a MCUPERFREQ request value). */
static inline uint8_t zv_hal_pwrctrl_private_mode_cpu_state(uint32_t ui32Mode)
{
    switch (ui32Mode) {
    case ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1:
        return 1u; /* ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_HP1 */
    case ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE2:
        return 2u; /* ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_HP2 */
    default:
        return 0u; /* ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_LP */
    }
}

/* System PLL supplies (PLLCTL0 bits 31, 30: powered down while set); 0. */
uint32_t zv_hal_pwrctrl_syspll_enable(void);
uint32_t zv_hal_pwrctrl_syspll_disable(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_PWRCTRL_H */
