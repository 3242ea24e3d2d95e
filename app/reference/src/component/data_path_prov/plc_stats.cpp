// Packet-loss statistics of the received LE Audio streams.
#include "plc_stats.h"

#include <string.h>

#include "data_path.h"
#include "zv_util_stdio.h"

extern "C" {

// Keeps one set of loss counters for all streams together and prints them as a report.
// data_path_app zeroes them at each stream start, updates them for each SDU it accepts, and prints
// them at a stop and after every 1000 SDUs.
plc_stats_t g_plc_stats;

void plc_stats_reset(void)
{
    memset(&g_plc_stats, 0, sizeof g_plc_stats);
}

void plc_stats_init(void)
{
    plc_stats_reset();
    zv_util_stdio_printf("PLC Stats: initialized\n");
}

// A valid SDU ends the current run of losses. An undefined status raises only the total and leaves
// the run as it was.
void plc_stats_update(uint8_t status, uint16_t length)
{
    (void)length;
    plc_stats_t& s = g_plc_stats;
    s.total_frames++;
    if (status == HCI_ISO_PKT_STAT_FLAG_VALID) {
        s.consecutive_plc = 0;
        return;
    }
    if (status == HCI_ISO_PKT_STAT_FLAG_INVALID) {
        s.plc_frames++;
        s.invalid_packets++;
        s.consecutive_plc++;
    } else if (status == HCI_ISO_PKT_STAT_FLAG_LOST) {
        s.plc_frames++;
        s.lost_packets++;
        s.consecutive_plc++;
    }
    // Keeps the longest run, which outlasts the reset of consecutive_plc by a valid SDU.
    if (s.max_consecutive_plc < s.consecutive_plc) {
        s.max_consecutive_plc = s.consecutive_plc;
    }
}

void plc_stats_print(void)
{
    const plc_stats_t& s = g_plc_stats;
    // The zero test avoids dividing by zero before the first SDU. For example, 5 concealed of 200
    // gives 2.50%.
    const float percentage =
        s.total_frames == 0u ? 0.0f : (float)s.plc_frames / (float)s.total_frames * 100.0f;
    zv_util_stdio_printf("\n=== PLC Statistics ===\n");
    zv_util_stdio_printf("Total Frames: %lu\n", (unsigned long)s.total_frames);
    zv_util_stdio_printf("PLC Frames: %lu\n", (unsigned long)s.plc_frames);
    zv_util_stdio_printf("Invalid Packets: %lu\n", (unsigned long)s.invalid_packets);
    zv_util_stdio_printf("Lost Packets: %lu\n", (unsigned long)s.lost_packets);
    zv_util_stdio_printf("Current Consecutive PLC: %lu\n", (unsigned long)s.consecutive_plc);
    zv_util_stdio_printf("Max Consecutive PLC: %lu\n", (unsigned long)s.max_consecutive_plc);
    zv_util_stdio_printf("PLC Percentage: %.2f%%\n", (double)percentage);
    zv_util_stdio_printf("=====================\n\n");
}

}  // extern "C"
