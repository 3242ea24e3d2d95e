/*
 * Packet-loss statistics of the received LE Audio streams: every SDU the
 * data path hands on is counted as valid, invalid or lost; invalid and lost
 * ones are frames the decoder has to conceal (PLC). Radio task only.
 */
#ifndef PLC_STATS_H
#define PLC_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t total_frames;
    uint32_t plc_frames; /* invalid + lost: concealed by the decoder */
    uint32_t invalid_packets;
    uint32_t lost_packets;
    uint32_t consecutive_plc;
    uint32_t max_consecutive_plc;
} plc_stats_t;

extern plc_stats_t g_plc_stats;

/* Zeroes the counters and says so. */
void plc_stats_init(void);
/* One SDU of a hci_iso_pkt_stat_flag status (length is not counted). */
void plc_stats_update(uint8_t status, uint16_t length);
/* Zeroes the counters silently. */
void plc_stats_reset(void);
/* The report, one print per line. */
void plc_stats_print(void);

#ifdef __cplusplus
}
#endif

#endif /* PLC_STATS_H */
