// BR/EDR activities of the GAP manager: inquiry scan and page scan, each a
// slot of the manager's activity table whose start is a short chain of
// HCI commands and whose stop takes its scan out of the scan enable.
#include <string.h>

#include <initializer_list>

#include "co_timer.h"
#include "gapc_bt_int.h"
#include "gapm_actv_int.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"

using namespace hs_le;
using namespace gapm;

namespace {

constexpr uint16_t kWrScanEn = 0x0C1A;
constexpr uint16_t kWrPageScanAct = 0x0C1C;
constexpr uint16_t kWrInqScanAct = 0x0C1E;
constexpr uint16_t kWrCurIacLap = 0x0C3A;
constexpr uint16_t kWrInqScanType = 0x0C43;
constexpr uint16_t kWrPageScanType = 0x0C47;
constexpr uint16_t kWrEir = 0x0C52;
constexpr uint8_t kScanInquiry = 0x01;
constexpr uint8_t kScanPage = 0x02;
constexpr uint32_t kGiac = 0x9E8B33;
constexpr uint32_t kLiac = 0x9E8B00;
constexpr uint8_t kStepsMax = 5;

struct Step {
    uint16_t opcode;
    uint8_t len;
};

// What a BR/EDR activity keeps beside its slot.
struct BtActv {
    gapm_bt_inquiry_scan_param_t inq;
    gapm_bt_page_scan_param_t page;
    Step steps[kStepsMax];
    uint8_t nb_steps;
    uint8_t step;
    co_timer_t duration;
};

BtActv g_bt[GAPM_ACTV_NB];
uint8_t g_eir[1 + GAPM_BT_EIR_MAX];  // FEC required, then the data (one inquiry scan at a time)
uint8_t g_eir_len;

BtActv& bt(const Actv* a) { return g_bt[actv_index(a)]; }

bool is_bt(const Actv* a) { return a->kind == ActvKind::BtInquiryScan || a->kind == ActvKind::BtPageScan; }

Actv* find(ActvKind kind)
{
    for (uint8_t i = 0; i < GAPM_ACTV_NB; i++) {
        Actv* const a = actv_get(i);
        if (a != nullptr && a->kind == kind) {
            return a;
        }
    }
    return nullptr;
}

// The scans the controller should run: those of activities starting or
// started, not the one stopping.
uint8_t scan_enable()
{
    uint8_t en = 0;
    for (uint8_t i = 0; i < GAPM_ACTV_NB; i++) {
        const Actv* const a = actv_get(i);
        if (a == nullptr || !is_bt(a) || (a->state != GAPM_ACTV_STARTING && a->state != GAPM_ACTV_STARTED)) {
            continue;
        }
        en |= a->kind == ActvKind::BtInquiryScan ? kScanInquiry : kScanPage;
    }
    return en;
}

void fill(const Actv* a, uint16_t opcode, uint8_t* p)
{
    const BtActv& b = bt(a);
    switch (opcode) {
    case kWrInqScanAct:
        p = put16(p, b.inq.interval);
        (void)put16(p, b.inq.window);
        return;
    case kWrPageScanAct:
        p = put16(p, b.page.interval);
        (void)put16(p, b.page.window);
        return;
    case kWrInqScanType:
        p[0] = b.inq.interlaced ? 1 : 0;
        return;
    case kWrPageScanType:
        p[0] = b.page.interlaced ? 1 : 0;
        return;
    case kWrCurIacLap:
        if (b.inq.type == GAPM_INQUIRY_LIMITED) {
            p[0] = 2;
            p = put24(p + 1, kLiac);
            (void)put24(p, kGiac);
        } else {
            p[0] = 1;
            (void)put24(p + 1, kGiac);
        }
        return;
    case kWrEir:
        memcpy(p, g_eir, sizeof g_eir);
        return;
    case kWrScanEn:
        p[0] = scan_enable();
        return;
    default:
        return;
    }
}

void step_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len);

uint16_t send_step(Actv* a)
{
    const Step& s = bt(a).steps[bt(a).step];
    void* dst = nullptr;
    const uint16_t rc = hl_hci_cmd_send(s.opcode, actv_index(a), s.len, step_cmp, &dst);
    if (rc == GAP_ERR_NO_ERROR) {
        fill(a, s.opcode, static_cast<uint8_t*>(dst));
    }
    return rc;
}

void ended(Actv* a, uint16_t status)
{
    const bool stop = a->proc == GAPM_BT_ACTV_STOP;
    if (a->proc == GAPM_BT_ACTV_START) {
        a->state = status == GAP_ERR_NO_ERROR ? GAPM_ACTV_STARTED : GAPM_ACTV_CREATED;
        const uint16_t dur = a->kind == ActvKind::BtInquiryScan ? bt(a).inq.duration_s : bt(a).page.duration_s;
        if (status == GAP_ERR_NO_ERROR && dur != 0) {
            (void)co_timer_start(&bt(a).duration, (uint32_t)dur * 1000u);
        }
    } else {
        a->state = status == GAP_ERR_NO_ERROR ? GAPM_ACTV_CREATED : GAPM_ACTV_STARTED;
    }
    actv_proc_end(a, status);
    if (stop && status == GAP_ERR_NO_ERROR) {
        actv_report_stopped(a, GAP_ERR_NO_ERROR);
    }
}

void step_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    (void)opcode;
    Actv* const a = actv_get((uint8_t)metainfo);
    if (a == nullptr || !is_bt(a) || a->proc == kActvNoProc) {
        return;
    }
    const uint16_t status = evt_len > 0 ? hl_err_from_hci(p_evt[0]) : (uint16_t)GAP_ERR_UNEXPECTED;
    BtActv& b = bt(a);
    if (status != GAP_ERR_NO_ERROR || ++b.step == b.nb_steps) {
        ended(a, status);
        return;
    }
    const uint16_t rc = send_step(a);
    if (rc != GAP_ERR_NO_ERROR) {
        ended(a, rc);
    }
}

uint16_t run_steps(Actv* a, std::initializer_list<Step> steps)
{
    BtActv& b = bt(a);
    b.nb_steps = 0;
    for (const Step& s : steps) {
        b.steps[b.nb_steps++] = s;
    }
    b.step = 0;
    return send_step(a);
}

// Duration over: the activity stops as if asked to, with its reason.
void duration_over(co_timer_t* t)
{
    for (uint8_t i = 0; i < GAPM_ACTV_NB; i++) {
        Actv* const a = actv_get(i);
        if (a != nullptr && is_bt(a) && &bt(a).duration == t) {
            if (a->state == GAPM_ACTV_STARTED && a->proc == kActvNoProc) {
                (void)gapm_stop_activity(i);
            }
            return;
        }
    }
}

uint16_t bt_stop(Actv* a)
{
    co_timer_stop(&bt(a).duration);
    return run_steps(a, {{kWrScanEn, 1}});
}

void deleted(Actv* a) { actv_free_report(a, GAPM_BT_ACTV_DELETE, GAP_ERR_NO_ERROR); }

uint16_t bt_delete(Actv* a)
{
    actv_defer(a, deleted);
    return GAP_ERR_NO_ERROR;
}

const ActvOps kBtOps = {GAPM_BT_ACTV_STOP, GAPM_BT_ACTV_DELETE, bt_stop, bt_delete};

uint16_t create(ActvKind kind, uint32_t metainfo, const gapm_actv_cb_t* p_cb, uint8_t* p_actv_idx)
{
    if (p_cb == nullptr || p_actv_idx == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (find(kind) != nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    Actv* const a = actv_new(kind, &kBtOps, metainfo, p_cb);
    if (a == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    memset(static_cast<void*>(&bt(a)), 0, sizeof(BtActv));
    co_timer_config(&bt(a).duration, duration_over);
    a->state = GAPM_ACTV_CREATED;
    *p_actv_idx = actv_index(a);
    return GAP_ERR_NO_ERROR;
}

bool scan_valid(uint16_t interval, uint16_t window)
{
    return interval >= 0x0012 && interval <= 0x1000 && window >= 0x0011 && window <= interval;
}

// Whether data is a sequence of whole EIR structures (a zero length byte
// ends the significant part).
bool eir_valid(const uint8_t* p, uint16_t len)
{
    uint16_t i = 0;
    while (i < len) {
        const uint8_t l = p[i];
        if (l == 0) {
            return true;
        }
        if (i + 1u + l > len) {
            return false;
        }
        i = (uint16_t)(i + 1u + l);
    }
    return true;
}

Actv* ready_to_start(uint8_t actv_idx, ActvKind kind, uint16_t* p_rc)
{
    Actv* const a = actv_get(actv_idx);
    if (a == nullptr || a->kind != kind) {
        *p_rc = GAP_ERR_INVALID_PARAM;
        return nullptr;
    }
    if (a->proc != kActvNoProc) {
        *p_rc = GAP_ERR_BUSY;
        return nullptr;
    }
    if (a->state != GAPM_ACTV_CREATED) {
        *p_rc = GAP_ERR_COMMAND_DISALLOWED;
        return nullptr;
    }
    *p_rc = GAP_ERR_NO_ERROR;
    return a;
}

uint16_t start(Actv* a, std::initializer_list<Step> steps)
{
    return actv_begin(a, GAPM_BT_ACTV_START, GAPM_ACTV_STARTING, [&] { return run_steps(a, steps); });
}

}  // namespace

namespace gapc_bt {

uint8_t page_scan_actv(const gapm_bt_page_scan_cb_actv_t** pp_cbs, uint32_t* p_metainfo, bool* p_try_role_switch)
{
    Actv* const a = find(ActvKind::BtPageScan);
    if (a == nullptr || a->state != GAPM_ACTV_STARTED) {
        return GAP_INVALID_ACTV_IDX;
    }
    *pp_cbs = reinterpret_cast<const gapm_bt_page_scan_cb_actv_t*>(a->p_cb);
    *p_metainfo = a->metainfo;
    *p_try_role_switch = bt(a).page.try_role_switch;
    return actv_index(a);
}

}  // namespace gapc_bt

extern "C" {

uint16_t gapm_bt_create_inquiry_scan(uint32_t metainfo, const gapm_bt_inquiry_scan_cb_actv_t* p_cbs,
                                     uint8_t* p_actv_idx)
{
    return create(ActvKind::BtInquiryScan, metainfo, p_cbs != nullptr ? &p_cbs->hdr : nullptr, p_actv_idx);
}

uint16_t gapm_bt_create_page_scan(uint32_t metainfo, const gapm_bt_page_scan_cb_actv_t* p_cbs, uint8_t* p_actv_idx)
{
    return create(ActvKind::BtPageScan, metainfo, p_cbs != nullptr ? &p_cbs->hdr : nullptr, p_actv_idx);
}

uint16_t gapm_bt_start_inquiry_scan(uint8_t actv_idx, const gapm_bt_inquiry_scan_param_t* p_param, co_buf_t* p_eir)
{
    uint16_t rc = GAP_ERR_NO_ERROR;
    Actv* const a = ready_to_start(actv_idx, ActvKind::BtInquiryScan, &rc);
    if (a == nullptr) {
        return rc;
    }
    const uint16_t eir_len = p_eir != nullptr ? co_buf_data_len(p_eir) : 0;
    if (p_param == nullptr || p_param->type > GAPM_INQUIRY_LIMITED || !scan_valid(p_param->interval, p_param->window) ||
        eir_len > GAPM_BT_EIR_MAX || (eir_len != 0 && !eir_valid(co_buf_data(p_eir), eir_len))) {
        return GAP_ERR_INVALID_PARAM;
    }
    bt(a).inq = *p_param;
    memset(g_eir, 0, sizeof g_eir);
    g_eir[0] = 1;  // FEC required
    if (eir_len != 0) {
        memcpy(&g_eir[1], co_buf_data(p_eir), eir_len);
    }
    g_eir_len = (uint8_t)eir_len;
    const uint8_t nb_lap = p_param->type == GAPM_INQUIRY_LIMITED ? 2 : 1;
    return start(a, {{kWrInqScanAct, 4},
                     {kWrInqScanType, 1},
                     {kWrCurIacLap, (uint8_t)(1 + 3 * nb_lap)},
                     {kWrEir, (uint8_t)sizeof g_eir},
                     {kWrScanEn, 1}});
}

uint16_t gapm_bt_start_page_scan(uint8_t actv_idx, const gapm_bt_page_scan_param_t* p_param)
{
    uint16_t rc = GAP_ERR_NO_ERROR;
    Actv* const a = ready_to_start(actv_idx, ActvKind::BtPageScan, &rc);
    if (a == nullptr) {
        return rc;
    }
    if (p_param == nullptr || !scan_valid(p_param->interval, p_param->window)) {
        return GAP_ERR_INVALID_PARAM;
    }
    bt(a).page = *p_param;
    return start(a, {{kWrPageScanAct, 4}, {kWrPageScanType, 1}, {kWrScanEn, 1}});
}

void gapm_bt_init(void)
{
    // The timers went with co_timer_reset.
    memset(static_cast<void*>(g_bt), 0, sizeof g_bt);
    memset(g_eir, 0, sizeof g_eir);
    g_eir_len = 0;
}

}  // extern "C"
