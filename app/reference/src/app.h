/*
 * The application core of the Bluetooth application: the start hook the
 * host stack calls (app_init), the BR/EDR images' profile id mapping, the
 * controller heartbeat and the radio recovery.
 *
 * Heartbeat: every 5000 ms the core checks that the controller answered the
 * previous Read Local Version Information commands (two unanswered: fault)
 * and that the mailbox of the radio link still reads a sane threshold (not
 * 1..31: fault), then sends the next command. A fault stops the heartbeat
 * and sets the fault flag, which the radio task polls
 * (app_is_heartbeat_fault_detect) and answers with app_recover_rss_request:
 * events dropped, the radio link down and up, the host stack reset and bound
 * again, the profile heap emptied, the shared services cleared, the
 * heartbeat restarted.
 *
 * Everything runs in the radio task; the fault flag is written by the timer
 * callback and read by the radio task loop, both in that task.
 */
#ifndef APP_H
#define APP_H

#include <stdbool.h>
#include <stdint.h>

#include "co_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APP_HEARTBEAT_PERIOD_MS 5000u

extern co_timer_periodic_t app_heartbeat_timer;
/* Heartbeat commands sent and not answered yet. */
extern uint32_t app_heartbeat_timeout_count;
extern volatile bool app_heartbeat_fault_detect;

/* The host stack's start hook (rwip_init calls it once). */
void app_init(void);
bool app_is_heartbeat_fault_detect(void);
/* Nothing while the fault flag is clear; else clears it and recovers. */
void app_recover_rss_request(void);

/* The heartbeat timer's expiry and its command's completion. */
void app_heartbeat_cb_timer(co_timer_periodic_t* p_timer);
void gapm_hci_rd_local_ver_handler(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len);

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
/* The host stack's mapping of a task API id to a profile id: the image's
   BR/EDR profiles, PRF_ID_INVALID for everything else. */
uint8_t prf_id_get(uint8_t api_id);
#endif
/* Fills the host stack's profile interface table with the image's BR/EDR
   profile getters (app_init, before anything else): dualmode_media_fw the
   A2DP sink, AVRCP and HFP hands-free, handsfree_fw HFP hands-free,
   cis_acceptor_fw none. */
void app_add_prf_task_inf(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_H */
