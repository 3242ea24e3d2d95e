// Generic audio advertising: one extended connectable advertising activity
// per set, carrying the unicast server's announcement.
#include "gaf_adv.h"

#include <string.h>

#include "bap_capa_srv.h"
#include "gap_le.h"
#include "gapm_le.h"
#include "gapm_le_int.h"
#include "hs_le_bytes.h"

using namespace hs_le;

namespace {

constexpr uint16_t kUuidAscs = 0x184E;
constexpr uint8_t kAdSolicit16 = 0x14;
constexpr uint8_t kAnnGeneral = 0x00;
constexpr uint8_t kAnnTargeted = 0x01;

// A first start goes None, Creating, Starting, Started. A later one goes from Created straight to
// Starting, because the activity is kept for reuse after a stop. Restarting is a start requested
// while Started: the activity is stopped first and then given the new data. gaf_adv_start accepts
// None, Created and Started, and answers busy in the other states.
enum class St : uint8_t { None, Creating, Created, Starting, Started, Stopping, Restarting };

struct Set {
    St st;
    // Filled in by the stack callbacks once the activity exists, so it must not be used while st
    // is None.
    uint8_t actv_idx;
    uint8_t cfg_bf;
    uint8_t adv_sid;
    uint16_t duration;
    uint16_t len;
    // The payload is kept here because a create or a stop has to complete before proc_cmp can hand
    // it to the stack.
    uint8_t data[GAPM_LE_EXT_ADV_DATA_MAX];
};

struct Env {
    bool configured;
    uint8_t nb_sets;
    // Only the pointer is stored, so the caller's structure must stay valid for as long as sets
    // can raise events.
    const gaf_adv_cb_t* cb;
    Set set[GAF_ADV_SETS_MAX];
};

Env g;

uint8_t set_of_actv(uint8_t actv_idx)
{
    for (uint8_t s = 0; s < g.nb_sets; s++) {
        if (g.set[s].st != St::None && g.set[s].actv_idx == actv_idx) {
            return s;
        }
    }
    return 0xFF;
}

void report(uint8_t cmd, uint16_t status, uint8_t s)
{
    if (g.cb->cb_cmp_evt != nullptr) {
        g.cb->cb_cmp_evt(cmd, status, s);
    }
}

// In Creating there is no usable activity, so the set returns to None and the next start creates
// one. From any later step it falls back to Created, and the next start reuses the activity.
void start_failed(uint8_t s, uint16_t status)
{
    Set& set = g.set[s];
    set.st = set.st == St::Creating ? St::None : St::Created;
    report(GAF_ADV_CMD_TYPE_START, status, s);
}

// Runs from completion callbacks, where no caller is waiting for a return code, so an immediate
// refusal is reported as a failed start.
void send_data(uint8_t s)
{
    Set& set = g.set[s];
    const uint16_t rc = gapm_le_set_adv_data_raw(set.actv_idx, set.len, set.data);
    if (rc != GAP_ERR_NO_ERROR) {
        start_failed(s, rc);
    }
}

// Advances a start by one step per completion: creation leads to setting the data, and the data to
// starting. Success is reported only when the start itself completes. metainfo is the set index
// that gaf_adv_start gave at creation.
void proc_cmp(uint32_t metainfo, uint8_t proc_id, uint8_t actv_idx, uint16_t status)
{
    const uint8_t s = (uint8_t)metainfo;
    if (s >= g.nb_sets) {
        return;
    }
    Set& set = g.set[s];
    if (proc_id == GAPM_ACTV_CREATE_LE_ADV) {
        if (status != GAP_ERR_NO_ERROR) {
            start_failed(s, status);
            return;
        }
        set.actv_idx = actv_idx;
        send_data(s);
        return;
    }
    if (proc_id == GAPM_ACTV_SET_ADV_DATA) {
        if (status != GAP_ERR_NO_ERROR) {
            start_failed(s, status);
            return;
        }
        const gapm_le_adv_param_t prm = {set.duration, 0, 0};
        const uint16_t rc = gapm_le_start_adv(actv_idx, &prm);
        if (rc != GAP_ERR_NO_ERROR) {
            start_failed(s, rc);
        }
        return;
    }
    if (proc_id == GAPM_ACTV_START) {
        set.st = status == GAP_ERR_NO_ERROR ? St::Started : St::Created;
        report(GAF_ADV_CMD_TYPE_START, status, s);
        return;
    }
    if (proc_id == GAPM_ACTV_STOP) {
        if (set.st == St::Restarting) {
            set.st = St::Starting;
            if (status == GAP_ERR_NO_ERROR) {
                send_data(s);
            } else {
                // The stop was refused, so the set counts as still advertising. The error is
                // reported against the start command, since that is what the application
                // requested.
                set.st = St::Started;
                report(GAF_ADV_CMD_TYPE_START, status, s);
            }
            return;
        }
        set.st = status == GAP_ERR_NO_ERROR ? St::Created : St::Started;
        report(GAF_ADV_CMD_TYPE_STOP, status, s);
    }
}

// Leaving Creating here matters to start_failed: from now on a failure keeps the activity instead
// of forgetting it.
void created(uint32_t metainfo, uint8_t actv_idx, int8_t tx_pwr)
{
    (void)tx_pwr;
    const uint8_t s = (uint8_t)metainfo;
    if (s < g.nb_sets) {
        g.set[s].actv_idx = actv_idx;
        g.set[s].st = St::Starting;
    }
}

void stopped(uint32_t metainfo, uint8_t actv_idx, uint16_t reason)
{
    (void)actv_idx;
    const uint8_t s = (uint8_t)metainfo;
    if (s >= g.nb_sets) {
        return;
    }
    // A requested stop of a restart is not an end of the set.
    if (g.set[s].st == St::Restarting || g.set[s].st == St::Starting) {
        return;
    }
    // After gaf_adv_stop the state is Stopping and proc_cmp settles it. An end not requested here
    // finds Started and has no stop completion to wait for, so it is settled now.
    if (g.set[s].st == St::Started) {
        g.set[s].st = St::Created;
    }
    if (g.cb->cb_stopped != nullptr) {
        g.cb->cb_stopped(s, reason);
    }
}

const gapm_le_adv_cb_actv_t kCbs = {{proc_cmp, created, stopped}, nullptr};

}  // namespace

extern "C" {

uint16_t gaf_adv_configure(const gaf_adv_cfg_t* p_cfg, const gaf_adv_cb_t* p_cb)
{
    // The configuration holds until gaf_adv_init clears it; a second call changes nothing.
    if (g.configured) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (p_cfg == nullptr || p_cb == nullptr || p_cfg->nb_sets == 0 || p_cfg->nb_sets > GAF_ADV_SETS_MAX) {
        return GAP_ERR_INVALID_PARAM;
    }
    g.configured = true;
    g.nb_sets = p_cfg->nb_sets;
    g.cb = p_cb;
    return GAP_ERR_NO_ERROR;
}

uint16_t gaf_adv_start(uint8_t set_lid, uint8_t cfg_bf, uint16_t duration, uint8_t adv_sid, uint16_t adv_data_len,
                       const uint8_t* p_data, const gaf_ltv_t* p_metadata)
{
    if (!g.configured || set_lid >= g.nb_sets || adv_sid > 15 || (adv_data_len > 0 && p_data == nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    const uint8_t disc = cfg_bf & GAF_ADV_CFG_DISC_MODE_MASK;
    const bool general = (cfg_bf & GAF_ADV_CFG_GENERAL_ANNOUNCEMENT_BIT) != 0;
    const bool targeted = (cfg_bf & GAF_ADV_CFG_TARGETED_ANNOUNCEMENT_BIT) != 0;
    // The equality rejects both announcement bits set as well as neither, so exactly one type is
    // chosen.
    if (disc == 0 || disc > GAPM_ADV_MODE_LIM_DISC || general == targeted) {
        return GAP_ERR_INVALID_PARAM;
    }
    Set& set = g.set[set_lid];
    if (set.st == St::Creating || set.st == St::Starting || set.st == St::Stopping || set.st == St::Restarting) {
        return GAP_ERR_BUSY;
    }
    // Announcement: ASCS service data with the available contexts and the
    // metadata; then the solicitation and the application's structures.
    uint16_t sink = 0;
    uint16_t src = 0;
    // Contexts are read once per start and not for a particular connection; a later change reaches
    // the air only with another start.
    bap_capa_srv_get_context(BAP_CAPA_CONTEXT_TYPE_AVA, GAP_INVALID_CONIDX, &sink, &src);
    const uint8_t md_len = p_metadata != nullptr ? p_metadata->len : 0;
    const bool solicit = (cfg_bf & GAF_ADV_CFG_SOLICITATION_REQ_BIT) != 0;
    // The fixed 10 bytes are length, type, UUID (2), announcement type, sink (2), source (2) and
    // metadata length. With 4 bytes of metadata, solicitation and 20 application bytes, total is
    // 10 + 4 + 4 + 20 = 38.
    const uint16_t total = (uint16_t)(10u + md_len + (solicit ? 4u : 0u) + adv_data_len);
    if (total + 3u > GAPM_LE_EXT_ADV_DATA_MAX) {
        return GAP_ERR_ADV_DATA_INVALID;
    }
    uint8_t* q = set.data;
    // The length byte does not count itself, hence 9 rather than 10.
    q = put8(q, (uint8_t)(9 + md_len));
    q = put8(q, GAP_AD_TYPE_SERVICE_16_BIT_DATA);
    q = put16(q, kUuidAscs);
    q = put8(q, general ? kAnnGeneral : kAnnTargeted);
    q = put16(q, sink);
    q = put16(q, src);
    q = put8(q, md_len);
    if (md_len > 0) {
        memcpy(q, p_metadata->data, md_len);
        q += md_len;
    }
    if (solicit) {
        q = put16(put8(put8(q, 3), kAdSolicit16), kUuidAscs);
    }
    // The application's bytes are copied as they are, so they must already be formatted as
    // advertising structures. They come last, so q is not advanced.
    if (adv_data_len > 0) {
        memcpy(q, p_data, adv_data_len);
    }
    set.len = total;
    set.cfg_bf = cfg_bf;
    set.adv_sid = adv_sid;
    set.duration = duration;
    if (set.st == St::Started) {
        // Only the stop is requested here; proc_cmp sends the new payload when it completes. If
        // the request is refused, the set remains Started.
        const uint16_t rc = gapm_stop_activity(set.actv_idx);
        if (rc == GAP_ERR_NO_ERROR) {
            set.st = St::Restarting;
        }
        return rc;
    }
    if (set.st == St::Created) {
        set.st = St::Starting;
        // Called directly rather than through send_data, so that a refusal reaches the caller as
        // the return value and not also as a completion event.
        const uint16_t rc = gapm_le_set_adv_data_raw(set.actv_idx, set.len, set.data);
        if (rc != GAP_ERR_NO_ERROR) {
            set.st = St::Created;
        }
        return rc;
    }
    const gapm_le_adv_create_param_t prm = {
        GAPM_ADV_PROP_CONNECTABLE_BIT, disc, 0, 0, {{0}, 0}, {160, 160, GAPM_ADV_ALL_CHNLS_EN, GAP_PHY_LE_1MBPS, 0}};
    set.st = St::Creating;
    const uint16_t rc = gapm_le_create_adv_ext_conn(set_lid, GAPM_STATIC_ADDR, adv_sid, &prm, &kCbs);
    if (rc != GAP_ERR_NO_ERROR) {
        set.st = St::None;
    }
    return rc;
}

uint16_t gaf_adv_stop(uint8_t set_lid)
{
    if (!g.configured || set_lid >= g.nb_sets) {
        return GAP_ERR_INVALID_PARAM;
    }
    Set& set = g.set[set_lid];
    if (set.st != St::Started) {
        // Nothing is advertising in Created or None, so there is nothing to stop; the remaining
        // states have a procedure under way, and the caller can retry later.
        return set.st == St::Created || set.st == St::None ? (uint16_t)GAP_ERR_COMMAND_DISALLOWED
                                                          : (uint16_t)GAP_ERR_BUSY;
    }
    const uint16_t rc = gapm_stop_activity(set.actv_idx);
    if (rc == GAP_ERR_NO_ERROR) {
        set.st = St::Stopping;
    }
    return rc;
}

void gaf_adv_init(void)
{
    // Zero is also St::None, so every set starts without an activity and the module is
    // unconfigured.
    memset(static_cast<void*>(&g), 0, sizeof g);
    (void)set_of_actv;
}

}  // extern "C"
