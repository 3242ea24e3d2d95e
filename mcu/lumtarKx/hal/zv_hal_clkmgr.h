/*
 * Clock manager: arbitration of the application core's seven clock sources
 * among named users, and the configuration of the three tunable ones.
 *
 * A driver holds a source by (clock, user) while it needs it: the first
 * holder starts the source, later holders only add themselves, the last
 * release stops it. Holds are bits of a 64-bit set per source, changed only
 * with interrupts masked. User PRESTART stands for clocks running from
 * start-up: it may take a hold only on a source nobody holds, and the first
 * real holder takes its place. Users PLLVCO .. CPU are the library's own.
 *
 * The 48 MHz crystal (XTAL_HS) belongs to the radio core: starting, stopping
 * and trimming it is a mailbox request answered asynchronously; the caller
 * waits up to 9 ms (900 steps of 10 us) and pumps the mailbox handler itself,
 * so the wait also completes where the mailbox interrupt cannot run. Waits
 * (HFRC settling, radio answers, PLL lock) run with interrupts enabled;
 * stopping the PLL and the off-handshake run outside critical sections.
 *
 * Callers: task-level drivers, start-up code and the sleep path. Results
 * are zv_hal_result_e values: 6 unknown clock or user, 7 a board clock the
 * board lacks or the mailbox not up, 1 an unconfigured HFRC or PLL output, 3
 * configuration while the PLL is in use, 5 an out-of-range frequency, 4 a
 * radio answer or PLL lock that did not come. A refusal changes no hold.
 */
#ifndef ZV_HAL_CLKMGR_H
#define ZV_HAL_CLKMGR_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_clkgen.h"
#include "zv_hal_syspll.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZV_HAL_CLKMGR_CLK_ID_LFRC = 0,
    ZV_HAL_CLKMGR_CLK_ID_XTAL_LS = 1, /* 32768 Hz crystal */
    ZV_HAL_CLKMGR_CLK_ID_XTAL_HS = 2, /* 48 MHz radio crystal */
    ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK = 3,
    ZV_HAL_CLKMGR_CLK_ID_HFRC = 4,
    ZV_HAL_CLKMGR_CLK_ID_PLLVCO = 5,
    ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV = 6,
    ZV_HAL_CLKMGR_CLK_ID_MAX = 7
} zv_hal_clkmgr_clock_id_e;

typedef enum {
    ZV_HAL_CLKMGR_USER_ID_IOSFD0 = 0,
    ZV_HAL_CLKMGR_USER_ID_IOSFD1 = 1,
    ZV_HAL_CLKMGR_USER_ID_IOM0 = 2,
    ZV_HAL_CLKMGR_USER_ID_IOM1 = 3,
    ZV_HAL_CLKMGR_USER_ID_IOM2 = 4,
    ZV_HAL_CLKMGR_USER_ID_IOM3 = 5,
    ZV_HAL_CLKMGR_USER_ID_IOM4 = 6,
    ZV_HAL_CLKMGR_USER_ID_IOM5 = 7,
    ZV_HAL_CLKMGR_USER_ID_UART0 = 8,
    ZV_HAL_CLKMGR_USER_ID_UART1 = 9,
    ZV_HAL_CLKMGR_USER_ID_ADC = 10,
    ZV_HAL_CLKMGR_USER_ID_MSPI0 = 11,
    ZV_HAL_CLKMGR_USER_ID_MSPI1 = 12,
    ZV_HAL_CLKMGR_USER_ID_MSPI2 = 13,
    ZV_HAL_CLKMGR_USER_ID_GFX = 14,
    ZV_HAL_CLKMGR_USER_ID_DC = 15,
    ZV_HAL_CLKMGR_USER_ID_DSI = 16,
    ZV_HAL_CLKMGR_USER_ID_CRYPTO = 17,
    ZV_HAL_CLKMGR_USER_ID_SDIO0 = 18,
    ZV_HAL_CLKMGR_USER_ID_SDIO1 = 19,
    ZV_HAL_CLKMGR_USER_ID_USB = 20,
    ZV_HAL_CLKMGR_USER_ID_OTP = 21,
    ZV_HAL_CLKMGR_USER_ID_PDM0 = 22,
    ZV_HAL_CLKMGR_USER_ID_I2S0 = 23,
    ZV_HAL_CLKMGR_USER_ID_I3C = 24,
    ZV_HAL_CLKMGR_USER_ID_WDT = 25,
    ZV_HAL_CLKMGR_USER_ID_RTC = 26,
    ZV_HAL_CLKMGR_USER_ID_TIMER0 = 27,
    ZV_HAL_CLKMGR_USER_ID_TIMER1 = 28,
    ZV_HAL_CLKMGR_USER_ID_TIMER2 = 29,
    ZV_HAL_CLKMGR_USER_ID_TIMER3 = 30,
    ZV_HAL_CLKMGR_USER_ID_TIMER4 = 31,
    ZV_HAL_CLKMGR_USER_ID_TIMER5 = 32,
    ZV_HAL_CLKMGR_USER_ID_TIMER6 = 33,
    ZV_HAL_CLKMGR_USER_ID_TIMER7 = 34,
    ZV_HAL_CLKMGR_USER_ID_TIMER8 = 35,
    ZV_HAL_CLKMGR_USER_ID_TIMER9 = 36,
    ZV_HAL_CLKMGR_USER_ID_TIMER10 = 37,
    ZV_HAL_CLKMGR_USER_ID_TIMER11 = 38,
    ZV_HAL_CLKMGR_USER_ID_TIMER12 = 39,
    ZV_HAL_CLKMGR_USER_ID_TIMER13 = 40,
    ZV_HAL_CLKMGR_USER_ID_TIMER14 = 41,
    ZV_HAL_CLKMGR_USER_ID_TIMER15 = 42,
    ZV_HAL_CLKMGR_USER_ID_STIMER = 43,
    ZV_HAL_CLKMGR_USER_ID_CLKOUT = 44,
    ZV_HAL_CLKMGR_USER_ID_MCLK = 45,
    ZV_HAL_CLKMGR_USER_ID_PLLVCO = 46,
    ZV_HAL_CLKMGR_USER_ID_PLLVCO_REL = 47,
    ZV_HAL_CLKMGR_USER_ID_PLLPOSTDIV = 48,
    ZV_HAL_CLKMGR_USER_ID_PLLPOSTDIV_REL = 49,
    ZV_HAL_CLKMGR_USER_ID_SYSPLL = 50,
    ZV_HAL_CLKMGR_USER_ID_SYSPLL_REL = 51,
    ZV_HAL_CLKMGR_USER_ID_CPU = 52,
    ZV_HAL_CLKMGR_USER_ID_PRESTART = 53,
    ZV_HAL_CLKMGR_USER_ID_RESV0 = 54,
    ZV_HAL_CLKMGR_USER_ID_MAX = 55
} zv_hal_clkmgr_user_id_e;

typedef enum { ZV_HAL_CLKMGR_XTAL_HS_MODE_XTAL = 0, ZV_HAL_CLKMGR_XTAL_HS_MODE_EXT = 1 } zv_hal_clkmgr_xtal_hs_mode_e;
typedef enum { ZV_HAL_CLKMGR_XTAL_LS_MODE_XTAL = 0, ZV_HAL_CLKMGR_XTAL_LS_MODE_EXT = 1 } zv_hal_clkmgr_xtal_ls_mode_e;

/* The board's clocks; a frequency of 0 means the board lacks that clock. */
typedef struct {
    struct {
        zv_hal_clkmgr_xtal_hs_mode_e eXtalHsMode;
        uint32_t ui32XtalHsFreq;
    } sXtalHs;
    struct {
        zv_hal_clkmgr_xtal_ls_mode_e eXtalLsMode;
        uint32_t ui32XtalLsFreq;
    } sXtalLs;
    uint32_t ui32ExtRefClkFreq;
} zv_hal_clkmgr_board_info_t;

/* Settings of a tunable source: the HFRC adjustment word or the PLL settings. */
typedef union {
    zv_hal_clkgen_hfrcadj_t hfrc;
    zv_hal_syspll_config_t syspll;
} zv_hal_clkmgr_clkcfg_t;

/* PLL reference order for generated settings (entries: zv_hal_syspll_frefsel_e). */
typedef union {
    struct {
        uint8_t high;
        uint8_t mid;
        uint8_t low;
    };
    uint8_t prio[3];
} zv_hal_clkmgr_syspll_fref_priority_t;

/* The radio crystal's trim, stored and forwarded to the radio core. */
typedef struct {
    uint32_t ui32XOFreqTrim; /* bits 7:0 */
    uint32_t ui32XOConfig;   /* bits 25:0 */
    uint32_t ui32RadioTune;  /* bits 19:0 */
} zv_hal_clkmgr_rfxtal_config_t;

typedef enum {
    ZV_HAL_CLKMGR_DISABLE_HFADJ_ON_FULL_RELEASE = 0, /* const bool* */
    ZV_HAL_CLKMGR_CONFIGURE_RFXTAL = 1,              /* const zv_hal_clkmgr_rfxtal_config_t*, or NULL */
    ZV_HAL_CLKMGR_SYPLL_FREF_PRIORITY_SET = 2,       /* const zv_hal_clkmgr_syspll_fref_priority_t* */
    ZV_HAL_CLKMGR_RELEASE_PRESTART_CLK = 3,
    ZV_HAL_CLKMGR_RESUME_PRESTART_CLK = 4,
    ZV_HAL_CLKMGR_SYSPLL_EMPHASIS_SET = 5 /* const zv_hal_syspll_emphasis_mode_e* */
} zv_hal_clkmgr_control_e;

#define ZV_HAL_CLKMGR_XTAL_HS_FREQ_DEFAULT 48000000u
#define ZV_HAL_CLKMGR_XTAL_LS_FREQ_DEFAULT 32768u
#define ZV_HAL_CLKMGR_HFRC_LOCKED_FREQ 48000000u
#define ZV_HAL_CLKMGR_PLLVCO_MIN 60000000u
#define ZV_HAL_CLKMGR_PLLVCO_MAX 250000000u
#define ZV_HAL_CLKMGR_PLLPOSTDIV_MAX 100000000u
/* The external reference input pin. */
#define ZV_HAL_CLKMGR_EXTREF_PIN 15u

/* Registers the three radio-crystal answer handlers with the mailbox; 0. */
uint32_t zv_hal_clkmgr_initialize(void);

/* NULL -> 6; copies the board description. */
uint32_t zv_hal_clkmgr_board_info_set(zv_hal_clkmgr_board_info_t* psBoardInfo);

/* Takes a hold on eClockId for eUserId (see the hold rules above). */
uint32_t zv_hal_clkmgr_clock_request(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId);

/* Drops the hold; releasing a source the user does not hold does nothing
   (for XTAL_HS it joins an off-handshake in progress). */
uint32_t zv_hal_clkmgr_clock_release(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId);

/* Releases the user from every source it holds, sources 0 to 6; 0. */
uint32_t zv_hal_clkmgr_clock_release_all(zv_hal_clkmgr_user_id_e eUserId);

/* Number of holders of the source. */
uint32_t zv_hal_clkmgr_clock_status_get(zv_hal_clkmgr_clock_id_e eClockId, uint32_t* pui32UserCount);

/* Target of HFRC (0 free-running or 48 MHz crystal-locked), PLLVCO (0 or
   60..250 MHz) or PLLPOSTDIV (0 or up to 100 MHz); other clocks -> 7.
   psClockConfig NULL lets the manager generate the settings. */
uint32_t zv_hal_clkmgr_clock_config(zv_hal_clkmgr_clock_id_e eClockId, uint32_t ui32RequestedClk,
                                    zv_hal_clkmgr_clkcfg_t* psClockConfig);

/* The configured frequency (and settings, when psClockConfig is not NULL)
   of HFRC, PLLVCO or PLLPOSTDIV (linked where called: dualmode_media_fw). */
uint32_t zv_hal_clkmgr_clock_config_get(zv_hal_clkmgr_clock_id_e eClockId, uint32_t* pui32RequestedClk,
                                        zv_hal_clkmgr_clkcfg_t* psClockConfig);

/* Any other request -> 6. */
uint32_t zv_hal_clkmgr_control(zv_hal_clkmgr_control_e eControl, const void* pConfig);

/* Answer handlers of 0xA86B, 0xA86D and 0xA86F (mailbox interrupt context). */
void zv_hal_clkmgr_mbox_rfxtal_enable_resp_handler(void* pArgs);
void zv_hal_clkmgr_mbox_rfxtal_disable_resp_handler(void* pArgs);
void zv_hal_clkmgr_mbox_rfxtal_config_resp_handler(void* pArgs);

/* Library-internal entry points (power control, system control). */
uint32_t zv_hal_clkmgr_private_rfxtal_config_send(void);
uint32_t zv_hal_clkmgr_private_deepsleep_enter(void);
uint32_t zv_hal_clkmgr_private_deepsleep_exit(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_CLKMGR_H */
