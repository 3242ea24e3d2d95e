/*
 * Cycle accounting per module, and the pipeline latency probe.
 *
 * Ticks are counts of general timer 6 (32768 Hz), read through the HAL. The
 * accounting's global switch is 0 at reset and nothing turns it on, so in the
 * system begin and end do nothing and every module's figure reads 0; the
 * message manager reports these values as they stand.
 *
 * The latency probe keeps one pair of timestamps across a pipeline pass: the
 * audio device source element sets the start, the sink element the end (both
 * under their "printf-latency" property). Time is kept as whole timer ticks
 * since the first read, so it loses no resolution however long the device
 * runs; only a difference of ticks is converted to float seconds.
 *
 * All of it runs in the audio task; no lock.
 */
#ifndef AUST_MCPS_H
#define AUST_MCPS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum mcps_id_e : uint8_t {
    MCPS_SYS = 0,
    MCPS_ASP = 1,
    MCPS_AEC = 2,
    MCPS_AGC = 3,
    MCPS_NS = 4,
    MCPS_PEQ_UL = 5,
    MCPS_PEQ_DL = 6,
    MCPS_DRC_UL = 7,
    MCPS_DRC_DL = 8,
    MCPS_MBDRC = 9,
    MCPS_GAIN = 10,
    MCPS_WDRC = 11,
    MCPS_WNR = 12,
    MCPS_CUSTOM = 13,
    MCPS_NNSE = 14,
    MCPS_LC3_ENC = 15,
    MCPS_LC3_DEC = 16,
    MCPS_SBC_ENC = 17,
    MCPS_SBC_DEC = 18,
    MCPS_MSBC_ENC = 19,
    MCPS_MSBC_DEC = 20,
    MCPS_CVSD_ENC = 21,
    MCPS_CVSD_DEC = 22,
    MCPS_SUBBAND_AEC = 23,
    MCPS_MAX = 24 /* count */
};

/* The general timer whose count the accounting and the probe read, and its
   rate in counts per second. */
#define AUST_MCPS_TIMER 6u
#define AUST_MCPS_TIMER_HZ 32768u

typedef struct mcps_mod {
    const char* name;
    uint16_t enable;
    uint16_t counter;    /* measured calls */
    int32_t start_tick;  /* count at the last begin */
    uint32_t total_tick; /* ticks summed over the measured calls */
    uint32_t mcps;       /* the published figure */
} mcps_mod_t;

typedef struct {
    uint32_t enable; /* global switch */
    uint16_t sys_interval;
    uint16_t algo_interval; /* seconds */
    uint16_t sys_timer_count;
    uint16_t algo_timer_count;
    float mcu_freq;
    mcps_mod_t mcps[MCPS_MAX];
} aust_mcps_t;

/* Seconds throughout. */
typedef struct {
    float start_time; /* since the probe's first read */
    float end_time;
    float total_latency;
    uint32_t count;
    float average_period_latency;
    float worst_lifetime_latency;
    float worst_period_latency;
} aust_latency_t;

/* The one record of each; zero at reset. */
extern aust_mcps_t aust_mcps;
extern aust_latency_t aust_pipe_latency;

/* For module below 24 stores the name and the switch; otherwise nothing. */
void aust_mcps_module_enable(uint32_t module, bool enable, const char* name);

/* With the global switch on, module at most 23 and enabled: begin stores the
   timer count; end adds the ticks since (32-bit wrap-around difference) and
   counts the call. Otherwise nothing. */
void aust_mcps_count_begin(uint32_t module);
void aust_mcps_count_end(uint32_t module);

/* The module's figure; 0 for module 24 and above. */
uint32_t aust_mcps_get_mcps(uint32_t module);

/* The registered name; "undefined" when none or module 24 and above. */
const char* aust_mcps_get_module_name(uint32_t module);

/* Stores the algorithm update interval in seconds (as 16 bits). */
void aust_mcps_set_algo_update_interval(uint32_t seconds);

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
/* start_time = now. */
void aust_set_start_timestamp(void);
#endif

/* end_time = now; the latency d = end - start raises the worst figures when
   larger, adds to the total and counts the pass. */
void aust_set_end_timestamp(void);

#ifdef __cplusplus
}
#endif

#endif /* AUST_MCPS_H */
