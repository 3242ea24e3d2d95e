/*
 * Power-state manager: keeps the buck converter's settings matched to the
 * load on the application core.
 *
 * Every part of the library that changes the load reports it as a stimulus;
 * the manager decides whether the regulator trims change now and whether the
 * buck converter must stay active through the next deep sleep. At start-up
 * zv_hal_vornmgr_init picks one of two strategies (trim version 1 or 2) from
 * the chip revision and the INFO1 trim version, or none; every later call is
 * forwarded through the table g_sVornMgr, whose empty slots make the call a
 * no-op returning 0. Trim version 2 owns TIMER15: it wakes the application
 * core shortly before the radio core ends an announced sleep.
 *
 * Updates run with interrupts masked from the status snapshot to the last
 * register write; the timer service runs from IRQ 124 or from the sleep
 * sequence. Results: 0; 1 missing INFO1 trims; 3 a sleep announcement while
 * a mailbox message awaits its answer; 6 a missing argument, an unknown
 * stimulus or a temperature out of range; 7 INFO1 in OTP with OTP off.
 */
#ifndef ZV_HAL_VORNMGR_H
#define ZV_HAL_VORNMGR_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZV_HAL_VORNMGR_STIM_CPU_STATE = 0, /* pArgs -> zv_hal_vornmgr_cpu_state_e (one byte) */
    ZV_HAL_VORNMGR_STIM_GPU_STATE = 1, /* pArgs -> zv_hal_vornmgr_gpu_state_e (one byte) */
    ZV_HAL_VORNMGR_STIM_TEMP = 2,      /* pArgs -> zv_hal_vornmgr_tempco_param_t (in/out) */
    ZV_HAL_VORNMGR_STIM_DEVPWR = 3,    /* on: pArgs -> uint32_t status mask */
    ZV_HAL_VORNMGR_STIM_AUDSSPWR = 4,  /* on: pArgs -> uint32_t status mask */
    ZV_HAL_VORNMGR_STIM_MEMPWR = 5,    /* pArgs -> uint32_t memory status word */
    ZV_HAL_VORNMGR_STIM_SSRAMPWR = 6,  /* on: pArgs not NULL */
    ZV_HAL_VORNMGR_STIM_INIT_STATE = 7,
    ZV_HAL_VORNMGR_STIM_SYSPLL = 8,    /* bOn: PLL powered */
    ZV_HAL_VORNMGR_STIM_CM4_SLEEP = 9  /* on: pArgs -> uint32_t ms (0xFFFFFFFF open-ended) */
} zv_hal_vornmgr_stimulus_e;

typedef enum {
    ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_LP = 0,
    ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_HP1 = 1,
    ZV_HAL_VORNMGR_CPUSTATE_ACTIVE_HP2 = 2,
    ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEP = 3,
    ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEPER = 4,
    ZV_HAL_VORNMGR_CPUSTATE_SLEEP_ARM = 5,
    ZV_HAL_VORNMGR_CPUSTATE_SLEEP_AMB = 6
} zv_hal_vornmgr_cpu_state_e;

typedef enum { ZV_HAL_VORNMGR_GPUSTATE_OFF = 0, ZV_HAL_VORNMGR_GPUSTATE_ACTIVE = 1 } zv_hal_vornmgr_gpu_state_e;

typedef enum {
    ZV_HAL_VORNMGR_TEMPCO_RANGE_LOW = 0,
    ZV_HAL_VORNMGR_TEMPCO_RANGE_HIGH = 1,
    ZV_HAL_VORNMGR_TEMPCO_OUT_OF_RANGE = 2
} zv_hal_vornmgr_tempco_range_e;

typedef struct {
    float fTemperature; /* in, degrees Celsius */
    float fRangeLower;  /* out: edges of the band that holds fTemperature */
    float fRangeHigher;
} zv_hal_vornmgr_tempco_param_t;

/* The snapshot each update takes. */
typedef struct {
    uint32_t ui32DevPwrSt;
    uint32_t ui32AudSSPwrSt;
    uint32_t ui32MemPwrSt;
    uint32_t ui32SsramPwrSt;
    uint8_t eTempRange; /* zv_hal_vornmgr_tempco_range_e */
    uint8_t eCpuState;  /* zv_hal_vornmgr_cpu_state_e */
    uint8_t eGpuState;  /* zv_hal_vornmgr_gpu_state_e */
} zv_hal_vornmgr_power_status_t;

typedef struct {
    uint32_t (*pfnVornmgrInit)(void);
    uint32_t (*pfnVornmgrPSUpdate)(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs);
    uint32_t (*pfnVornMgrDefaultRst)(void);
    uint32_t (*pfnVornMgrSimobuckInitBfrEnable)(void);
    uint32_t (*pfnVornMgrSimobuckInitAftEnable)(void);
    void (*pfnTimerIntService)(void);
} zv_hal_vornmgr_state_t;

/* INFO1 trims of trim version 2 (only the first two words are used). */
typedef struct {
    uint32_t ui32VornMgrINFO1GlobalValid; /* 0x1F01600D once loaded */
    uint32_t sPowerState0Trims;           /* VDDCRXCOMPTRIMMINUS 4:0, VDDFRXCOMPTRIMMINUS 9:5 */
    uint32_t sScmCntrCtrl2;
    uint32_t sScmLpThreshVdds;
    uint32_t sScmLpThreshVddf;
    uint32_t sScmLpThreshVddc;
    uint32_t sScmLpThreshVddclv;
    uint32_t sScmLpThreshVddrf;
    uint32_t sScmLpHystCnt;
    uint32_t sScmActThresh1;
    uint32_t sScmActThresh2;
    uint32_t sScmActThresh3;
} zv_hal_vornmgr_info1_regs_t;

#define ZV_HAL_VORNMGR_INFO1_VALID 0x1F01600Du
/* Current INFO1 word with the power-state-0 trims. */
#define ZV_HAL_VORNMGR_INFO1_TRIM_WORD 660u
/* TIMER15 interrupt line and its exception number in ICSR.VECTPENDING. */
#define ZV_HAL_VORNMGR_TIMER15_IRQn 124
#define ZV_HAL_VORNMGR_TIMER15_VECTOR 140u

extern zv_hal_vornmgr_state_t g_sVornMgr;
extern zv_hal_vornmgr_info1_regs_t g_sVornMgrINFO1regs;
extern bool g_bIsTrimver1;
extern bool g_bIsTrimver1OrNewer;
extern bool g_bIsTrimver2OrNewer;
/* Keep the buck converter active through the coming deep sleep. */
extern bool g_bFrcBuckAct;
/* Holders of the 48 MHz crystal, refreshed when a deep sleep is reported. */
extern uint32_t g_ui32HfxtalUserCount;
/* The radio core is asleep. */
extern bool g_bCm4Sleep;
/* A host-to-radio mailbox message awaits its answer (written by system control). */
extern bool g_bIpcPending;
/* Trim version 2: power state 0 (light), 1 (heavy) or 2 (medium) load. */
extern uint32_t g_ui32CurPowerStateStatic;

/* Selects the strategy from CHIPREV and g_ui32TrimVer and runs its init. */
uint32_t zv_hal_vornmgr_init(void);
uint32_t zv_hal_vornmgr_power_state_update(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs);
uint32_t zv_hal_vornmgr_simobuck_init_bfr_enable(void);
uint32_t zv_hal_vornmgr_simobuck_init_aft_enable(void);
/* TIMER15 expiry: the radio core counts as awake again; the timer stops. */
void zv_hal_vornmgr_internal_timer_interrupt_service(void);
uint32_t zv_hal_vornmgr_default_reset(void);

/* The two strategies (reached through g_sVornMgr). */
uint32_t zv_hal_vornmgr_trimver_1_init(void);
uint32_t zv_hal_vornmgr_trimver_1_power_state_update(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs);
uint32_t zv_hal_vornmgr_trimver_1_default_reset(void);
uint32_t zv_hal_vornmgr_trimver_2_init(void);
uint32_t zv_hal_vornmgr_trimver_2_power_state_update(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs);
uint32_t zv_hal_vornmgr_trimver_2_default_reset(void);
uint32_t zv_hal_vornmgr_trimver_2_simobuck_init_aft_enable(void);
void zv_hal_vornmgr_trimver_2_internal_timer_interrupt_service(void);

/* TIMER15 (trim version 2). A duration becomes ms x 32768 / 1000 crystal
   counts, capped at the largest compare value. */
void zv_hal_vornmgr_timer_init(void);
void zv_hal_vornmgr_timer_start(uint32_t ui32TimerDelayInMs);
void zv_hal_vornmgr_timer_restart(uint32_t ui32TimerDelayInMs);
void zv_hal_vornmgr_timer_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_VORNMGR_H */
