// Page scan applet: the inquiry scan applet's activity handling, without
// response data, and every paging peer let in.
#include "applet_bt_page_scan.h"

#include <string.h>

#include "applet_util.h"
#include "ke_mem.h"
#include "output_prov.h"

namespace {

// Keeps at most one page scan activity, so that peers can connect, and reports when scanning
// begins and ends. control creates and starts the activity through start_now, while the stack's
// callbacks proc_cmp and stopped carry it on to deletion. The state is in p_env: actv_idx tells
// whether an activity exists, stopping that it is on its way out, and start_pending that another
// start follows its deletion. configure must come first, as control, bind and the callbacks do
// nothing without p_env.
constexpr uint16_t kComponentId = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_BT_PAGE_SCAN);
static_assert(kComponentId == 689);
constexpr uint8_t kNoActivity = 0xFF;

struct applet_bt_page_scan_env_t {
    const output_prov_intf_t* p_output_intf;
    uint8_t actv_idx;
    bool stopping;  // stop asked, stopped or refused, its deletion not yet complete
    // Set only while stopping is true; pending_params has meaning only while this is set.
    bool start_pending;
    gapm_bt_page_scan_param_t pending_params;
};

applet_bt_page_scan_env_t* p_env;

void output_scanning(uint8_t on)
{
    if (p_env->p_output_intf != NULL) {
        p_env->p_output_intf->output(kComponentId, OUTPUT_TYPE_PAGE_SCAN, &on);
    }
}

void delete_activity()
{
    p_env->stopping = true;
    // A refused deletion brings no completion, so the state is reset here; otherwise stopping
    // would stay set and later STARTs would only be queued.
    if (gapm_delete_activity(p_env->actv_idx) != GAP_ERR_NO_ERROR) {
        p_env->actv_idx = kNoActivity;
        p_env->stopping = false;
    }
}

void proc_cmp(uint32_t metainfo, uint8_t proc_id, uint8_t actv_idx, uint16_t status);
void stopped(uint32_t metainfo, uint8_t actv_idx, uint16_t reason);

bool connection_authorize(uint32_t /*metainfo*/, uint8_t /*actv_idx*/, const gap_bdaddr_t* /*p_peer_addr*/,
                          uint32_t /*class_of_device*/)
{
    return true;
}

const gapm_bt_page_scan_cb_actv_t kCbs = {{proc_cmp, NULL, stopped}, connection_authorize};

void start_now(const gapm_bt_page_scan_param_t* p_params)
{
    if (gapm_bt_create_page_scan(0, &kCbs, &p_env->actv_idx) != GAP_ERR_NO_ERROR) {
        // Restores the free marker whatever the failed create left in actv_idx, so that a later
        // START is let through.
        p_env->actv_idx = kNoActivity;
        return;
    }
    if (gapm_bt_start_page_scan(p_env->actv_idx, p_params) != GAP_ERR_NO_ERROR) {
        // The activity exists although its start was refused; it has to be deleted or it would
        // block every later START.
        delete_activity();
    }
}

void proc_cmp(uint32_t /*metainfo*/, uint8_t proc_id, uint8_t /*actv_idx*/, uint16_t status)
{
    if (p_env == NULL) {
        return;
    }
    switch (proc_id) {
    case GAPM_BT_ACTV_START:
        if (status == GAP_ERR_NO_ERROR) {
            output_scanning(1);
        } else {
            delete_activity();
        }
        break;
    case GAPM_BT_ACTV_DELETE:
        // The old index is cleared before start_now, which writes the new activity's index into
        // the same field.
        p_env->actv_idx = kNoActivity;
        p_env->stopping = false;
        if (p_env->start_pending) {
            p_env->start_pending = false;
            const gapm_bt_page_scan_param_t params = p_env->pending_params;
            start_now(&params);
        }
        break;
    default:
        break;
    }
}

void stopped(uint32_t /*metainfo*/, uint8_t /*actv_idx*/, uint16_t /*reason*/)
{
    if (p_env == NULL) {
        return;
    }
    output_scanning(0);
    // Stopping alone does not free the activity; the deletion asked for here ends in proc_cmp,
    // where a kept START is issued.
    delete_activity();
}

void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_START: {
        if (p_env->actv_idx != kNoActivity && !p_env->stopping) {
            break;
        }
        // Counted in Bluetooth slots of 0.625 ms: 0x0140 is 320 slots or 200 ms, 0x0020 is 32
        // slots or 20 ms.
        gapm_bt_page_scan_param_t params = {0, true, 0x0140, 0x0020, true};
        if (p_params != NULL) {
            params = *static_cast<const gapm_bt_page_scan_param_t*>(p_params);
        }
        if (p_env->stopping) {
            p_env->start_pending = true;  // issued once the old activity is deleted
            // A later START overwrites an earlier one: after STOP, START with A and START with B,
            // only B is issued.
            p_env->pending_params = params;
        } else {
            start_now(&params);
        }
        break;
    }
    case COMPONENT_CONTROL_STOP:
        if (p_env->stopping) {
            // Cancels the kept START, so START, STOP, START, STOP ends with no scan.
            p_env->start_pending = false;
        } else if (p_env->actv_idx != kNoActivity &&
                   gapm_stop_activity(p_env->actv_idx) == GAP_ERR_NO_ERROR) {
            // Set only when the stack accepts the stop; after a refusal the activity still counts
            // as running and STOP can be sent again.
            p_env->stopping = true;
        }
        break;
    default:
        break;
    }
}

void configure(const void* /*p_cfg*/, component_cb_event /*cb_event*/)
{
    p_env = static_cast<applet_bt_page_scan_env_t*>(ke_malloc_user(sizeof(applet_bt_page_scan_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;
    }
    memset(p_env, 0, sizeof *p_env);
    // The zero left by memset would read as an existing activity with index 0 and make START be
    // ignored.
    p_env->actv_idx = kNoActivity;
}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env != NULL && type == COMPONENT_TYPE_OUTPUT_PROVIDER) {
        // NULL is accepted and turns the reports off, since output_scanning checks the pointer at
        // each use.
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

}  // namespace

extern "C" const component_mediator_intf_t applet_bt_page_scan_mediator_intf = {configure, control, bind};
