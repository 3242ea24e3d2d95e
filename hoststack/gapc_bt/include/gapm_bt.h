/*
 * GAP manager, BR/EDR activities: inquiry scan (discoverable, with the
 * extended inquiry response) and page scan (connectable), each a slot of
 * the manager's one activity table (gapm.h).
 *
 * Creation is immediate: the index is returned and the activity is
 * CREATED, nothing is reported. Start, stop and delete are procedures that
 * end once with proc_cmp(metainfo, proc_id, actv_idx, status) with the
 * BR/EDR ids below (start 0, stop 1, delete 2); a started activity that
 * ends (stop, or its duration ran out) reports stopped(metainfo, actv_idx,
 * reason) after the stop's proc_cmp. gapm_stop_activity and
 * gapm_delete_activity of gapm.h serve these too. The controller has one
 * inquiry scan and one page scan: a second of a kind is
 * GAP_ERR_COMMAND_DISALLOWED at create.
 *
 * Inquiry scan start: Write Inquiry Scan Activity, Write Inquiry Scan Type,
 * Write Current IAC LAP (GIAC; LIAC and GIAC when limited), Write Extended
 * Inquiry Response, Write Scan Enable. Page scan start: Write Page Scan
 * Activity, Write Page Scan Type, Write Scan Enable. Stop: Write Scan Enable
 * without the activity's scan.
 *
 * A peer's connection request while page scan runs is offered to
 * connection_authorize (NULL accepts; false rejects it), then accepted as
 * the page scan's parameters say (try_role_switch: this device asks to
 * become central) and reported through bt_connection_req (gapc.h).
 *
 * Host task only; callbacks run in the host task.
 */
#ifndef GAPM_BT_H
#define GAPM_BT_H

#include <stdbool.h>
#include <stdint.h>

#include "co_buf.h"
#include "gap_le.h"
#include "gapm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Procedures of the BR/EDR activities, as proc_cmp reports them. */
enum gapm_bt_actv_proc_id {
    GAPM_BT_ACTV_START = 0,
    GAPM_BT_ACTV_STOP = 1,
    GAPM_BT_ACTV_DELETE = 2,
};

enum gapm_bt_inquiry_type {
    GAPM_INQUIRY_GENERAL = 0,
    GAPM_INQUIRY_LIMITED = 1,
};

/* Extended inquiry response data: at most this many bytes. */
#define GAPM_BT_EIR_MAX 240u

typedef struct {
    uint8_t type;        /* gapm_bt_inquiry_type */
    bool interlaced;
    uint16_t interval;   /* 0.625 ms slots, 0x0012..0x1000 */
    uint16_t window;     /* 0.625 ms slots, 0x0011..interval */
    uint16_t duration_s; /* 0: until stopped */
} gapm_bt_inquiry_scan_param_t;

typedef struct {
    uint16_t duration_s; /* 0: until stopped */
    bool interlaced;
    uint16_t interval;
    uint16_t window;
    bool try_role_switch;
} gapm_bt_page_scan_param_t;

typedef struct {
    gapm_actv_cb_t hdr;
} gapm_bt_inquiry_scan_cb_actv_t;

typedef struct {
    gapm_actv_cb_t hdr;
    /* A peer pages the device: true accepts. */
    bool (*connection_authorize)(uint32_t metainfo, uint8_t actv_idx, const gap_bdaddr_t* p_peer_addr,
                                 uint32_t class_of_device);
} gapm_bt_page_scan_cb_actv_t;

uint16_t gapm_bt_create_inquiry_scan(uint32_t metainfo, const gapm_bt_inquiry_scan_cb_actv_t* p_cbs,
                                     uint8_t* p_actv_idx);
/* p_eir: the extended inquiry response data (a sequence of EIR structures,
   copied; the caller keeps its reference), or NULL for none. */
uint16_t gapm_bt_start_inquiry_scan(uint8_t actv_idx, const gapm_bt_inquiry_scan_param_t* p_param,
                                    co_buf_t* p_eir);
uint16_t gapm_bt_create_page_scan(uint32_t metainfo, const gapm_bt_page_scan_cb_actv_t* p_cbs,
                                  uint8_t* p_actv_idx);
uint16_t gapm_bt_start_page_scan(uint8_t actv_idx, const gapm_bt_page_scan_param_t* p_param);

/* rwip_init and rwip_reset, after the manager's. */
void gapm_bt_init(void);

#ifdef __cplusplus
}
#endif

#endif /* GAPM_BT_H */
