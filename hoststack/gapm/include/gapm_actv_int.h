// Inside the GAP manager: the one activity table of both transports. Each
// kind of activity (LE advertising and initiating, BR/EDR inquiry scan and
// page scan) keeps its own parameters beside the table and reports the
// procedure ids of its own kind's calls; stop and delete are the same call
// for every kind and reach the kind through its operations.
#pragma once

#include <stdint.h>

#include "gapm.h"
#include "ke_event.h"

namespace gapm {

enum class ActvKind : uint8_t { LeAdv, LeInit, BtInquiryScan, BtPageScan };

struct Actv;

struct ActvOps {
    uint8_t proc_stop;    // the procedure id reported for a stop
    uint8_t proc_delete;  // ... and for a delete
    // Sends what stops (deletes) the activity, which is in state STOPPING
    // (DELETING) with its procedure set; returns 0 or the error, after
    // which the table puts the activity back as it was.
    uint16_t (*stop)(Actv* a);
    uint16_t (*del)(Actv* a);
};

struct Actv {
    uint8_t state;  // gapm_actv_state
    ActvKind kind;
    uint8_t proc;   // procedure in progress, kActvNoProc when none
    uint32_t metainfo;
    const gapm_actv_cb_t* p_cb;
    const ActvOps* p_ops;
    ke_defer_t job;  // completions that need no controller
    void (*deferred)(Actv* a);
};

constexpr uint8_t kActvNoProc = 0xFF;

// An existing activity (any state but FREE), NULL otherwise.
Actv* actv_get(uint8_t idx);
uint8_t actv_index(const Actv* a);
// A free slot taken for kind, in state CREATING with no procedure; NULL
// when every slot is taken.
Actv* actv_new(ActvKind kind, const ActvOps* p_ops, uint32_t metainfo, const gapm_actv_cb_t* p_cb);
// Ends the running procedure; the activity is in its new state before the
// owner hears of it, so the callback may start the next procedure.
void actv_proc_end(Actv* a, uint16_t status);
// The procedure id p reported once with status, after the slot is freed
// (a failed creation, a deletion).
void actv_free_report(Actv* a, uint8_t proc, uint16_t status);
void actv_free(Actv* a);
void actv_report_stopped(Actv* a, uint16_t reason);
// Runs fn(a) from the kernel, later.
void actv_defer(Actv* a, void (*fn)(Actv* a));
// Begins procedure proc on a, which idles in its present state: a goes to
// state and send() issues what the procedure needs; when send fails the
// activity is put back as it was, with no procedure, and the error returned.
template <typename Send>
uint16_t actv_begin(Actv* a, uint8_t proc, uint8_t state, Send send)
{
    const uint8_t before = a->state;
    a->proc = proc;
    a->state = state;
    const uint16_t rc = send();
    if (rc != GAP_ERR_NO_ERROR) {
        a->proc = kActvNoProc;
        a->state = before;
    }
    return rc;
}
// rwip_init and rwip_reset: every activity forgotten without callbacks.
void actv_reset();

}  // namespace gapm
