// The activity table of the GAP manager, shared by the LE and BR/EDR
// activities, and the stop and delete calls that serve them all.
#include <stddef.h>
#include <string.h>

#include "gapm_actv_int.h"

namespace gapm {
namespace {

Actv g_actv[GAPM_ACTV_NB];

void deferred_job(ke_defer_t* job)
{
    Actv* const a = reinterpret_cast<Actv*>(reinterpret_cast<uint8_t*>(job) - offsetof(Actv, job));
    if (a->deferred != nullptr) {
        a->deferred(a);
    }
}

// The activity for a new procedure that needs it in state: no other
// procedure running.
uint16_t actv_ready(uint8_t actv_idx, uint8_t state, Actv** pp)
{
    Actv* const a = actv_get(actv_idx);
    if (a == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (a->proc != kActvNoProc) {
        return GAP_ERR_BUSY;
    }
    if (a->state != state) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    *pp = a;
    return GAP_ERR_NO_ERROR;
}

}  // namespace

Actv* actv_get(uint8_t idx)
{
    return idx < GAPM_ACTV_NB && g_actv[idx].state != GAPM_ACTV_FREE ? &g_actv[idx] : nullptr;
}

uint8_t actv_index(const Actv* a) { return (uint8_t)(a - g_actv); }

Actv* actv_new(ActvKind kind, const ActvOps* p_ops, uint32_t metainfo, const gapm_actv_cb_t* p_cb)
{
    for (Actv& a : g_actv) {
        if (a.state == GAPM_ACTV_FREE) {
            memset(static_cast<void*>(&a), 0, sizeof a);
            a.state = GAPM_ACTV_CREATING;
            a.kind = kind;
            a.proc = kActvNoProc;
            a.metainfo = metainfo;
            a.p_cb = p_cb;
            a.p_ops = p_ops;
            return &a;
        }
    }
    return nullptr;
}

void actv_proc_end(Actv* a, uint16_t status)
{
    const uint8_t proc = a->proc;
    const uint8_t idx = actv_index(a);
    const uint32_t metainfo = a->metainfo;
    const gapm_actv_cb_t* const cb = a->p_cb;
    a->proc = kActvNoProc;
    if (cb->proc_cmp != nullptr) {
        cb->proc_cmp(metainfo, proc, idx, status);
    }
}

void actv_free(Actv* a)
{
    ke_defer_cancel(&a->job);
    memset(static_cast<void*>(a), 0, sizeof *a);
}

void actv_free_report(Actv* a, uint8_t proc, uint16_t status)
{
    const gapm_actv_cb_t* const cb = a->p_cb;
    const uint32_t meta = a->metainfo;
    const uint8_t idx = actv_index(a);
    actv_free(a);
    if (cb->proc_cmp != nullptr) {
        cb->proc_cmp(meta, proc, idx, status);
    }
}

void actv_report_stopped(Actv* a, uint16_t reason)
{
    if (a->p_cb->stopped != nullptr) {
        a->p_cb->stopped(a->metainfo, actv_index(a), reason);
    }
}

void actv_defer(Actv* a, void (*fn)(Actv* a))
{
    a->deferred = fn;
    ke_defer(&a->job, deferred_job);
}

void actv_reset()
{
    for (Actv& a : g_actv) {
        if (a.state != GAPM_ACTV_FREE) {
            ke_defer_cancel(&a.job);
        }
        memset(static_cast<void*>(&a), 0, sizeof a);
    }
}

}  // namespace gapm

using namespace gapm;

extern "C" {

uint16_t gapm_stop_activity(uint8_t actv_idx)
{
    Actv* a = nullptr;
    const uint16_t chk = actv_ready(actv_idx, GAPM_ACTV_STARTED, &a);
    if (chk != GAP_ERR_NO_ERROR) {
        return chk;
    }
    return actv_begin(a, a->p_ops->proc_stop, GAPM_ACTV_STOPPING, [a] { return a->p_ops->stop(a); });
}

uint16_t gapm_delete_activity(uint8_t actv_idx)
{
    Actv* a = nullptr;
    const uint16_t chk = actv_ready(actv_idx, GAPM_ACTV_CREATED, &a);
    if (chk != GAP_ERR_NO_ERROR) {
        return chk;
    }
    return actv_begin(a, a->p_ops->proc_delete, GAPM_ACTV_DELETING, [a] { return a->p_ops->del(a); });
}

uint8_t gapm_actv_get_state(uint8_t actv_idx)
{
    return actv_idx < GAPM_ACTV_NB ? g_actv[actv_idx].state : (uint8_t)GAPM_ACTV_FREE;
}

}  // extern "C"
