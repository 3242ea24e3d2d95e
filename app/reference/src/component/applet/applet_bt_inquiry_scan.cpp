// Inquiry scan applet. The activity goes none -> created and started ->
// stopped -> deleted; a START that comes while it is on its way out waits
// for the deletion, so that a disconnection's restart is never lost.
#include "applet_bt_inquiry_scan.h"

#include <string.h>

#include "applet_util.h"
#include "ke_mem.h"
#include "output_prov.h"

namespace {

constexpr uint16_t kComponentId = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_BT_INQUIRY_SCAN);
static_assert(kComponentId == 657);
constexpr uint8_t kNoActivity = 0xFF;
constexpr uint8_t kEirTypeShortenedName = 0x08;
constexpr uint8_t kEirTypeCompleteName = 0x09;
// Name bytes that fit one EIR structure in the response (length and type
// bytes beside them).
constexpr size_t kNameMax = GAPM_BT_EIR_MAX - 2;

struct applet_bt_inquiry_scan_env_t {
    const output_prov_intf_t* p_output_intf;
    uint8_t actv_idx;
    bool stopping;  // stopped or refused, its deletion not yet complete
    // A START kept until the deletion completes.
    bool start_pending;
    gapm_bt_inquiry_scan_param_t pending_params;
    co_buf_t* p_pending_eir;
};

applet_bt_inquiry_scan_env_t* p_env;

void output_scanning(uint8_t on)
{
    if (p_env->p_output_intf != NULL) {
        p_env->p_output_intf->output(kComponentId, OUTPUT_TYPE_INQUIRY_SCAN, &on);
    }
}

void drop_pending()
{
    if (p_env->p_pending_eir != NULL) {
        co_buf_release(p_env->p_pending_eir);
        p_env->p_pending_eir = NULL;
    }
    p_env->start_pending = false;
}

void delete_activity()
{
    p_env->stopping = true;
    if (gapm_delete_activity(p_env->actv_idx) != GAP_ERR_NO_ERROR) {
        // Nothing left to wait for: the slot is free again.
        p_env->actv_idx = kNoActivity;
        p_env->stopping = false;
    }
}

void proc_cmp(uint32_t /*metainfo*/, uint8_t proc_id, uint8_t /*actv_idx*/, uint16_t status);
void stopped(uint32_t /*metainfo*/, uint8_t /*actv_idx*/, uint16_t /*reason*/);

const gapm_bt_inquiry_scan_cb_actv_t kCbs = {{proc_cmp, NULL, stopped}};

// EIR data of one complete (or, cut to fit, shortened) local name.
co_buf_t* name_eir(const char* p_name)
{
    size_t n = strlen(p_name);
    const uint8_t type = n > kNameMax ? kEirTypeShortenedName : kEirTypeCompleteName;
    if (n > kNameMax) {
        n = kNameMax;
    }
    co_buf_t* p_buf = NULL;
    if (co_buf_alloc(&p_buf, 0, (uint16_t)(n + 2), 0) != CO_BUF_ERR_NO_ERROR) {
        return NULL;  // discoverable without a name then
    }
    uint8_t* const p = co_buf_data(p_buf);
    p[0] = (uint8_t)(n + 1);
    p[1] = type;
    memcpy(&p[2], p_name, n);
    return p_buf;
}

void start_now(const gapm_bt_inquiry_scan_param_t* p_params, co_buf_t* p_eir)
{
    if (gapm_bt_create_inquiry_scan(0, &kCbs, &p_env->actv_idx) != GAP_ERR_NO_ERROR) {
        p_env->actv_idx = kNoActivity;
        return;
    }
    if (gapm_bt_start_inquiry_scan(p_env->actv_idx, p_params, p_eir) != GAP_ERR_NO_ERROR) {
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
        p_env->actv_idx = kNoActivity;
        p_env->stopping = false;
        if (p_env->start_pending) {
            const gapm_bt_inquiry_scan_param_t params = p_env->pending_params;
            co_buf_t* const p_eir = p_env->p_pending_eir;
            p_env->p_pending_eir = NULL;
            p_env->start_pending = false;
            start_now(&params, p_eir);
            if (p_eir != NULL) {
                co_buf_release(p_eir);
            }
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
    delete_activity();
}

void start(const applet_bt_inquiry_scan_start_t* p)
{
    co_buf_t* p_eir = NULL;
    if (p != NULL && p->p_eir_buf != NULL) {
        co_buf_acquire(p->p_eir_buf);
        p_eir = p->p_eir_buf;
    } else if (p != NULL && p->p_name != NULL) {
        p_eir = name_eir(p->p_name);
    }
    gapm_bt_inquiry_scan_param_t params = {GAPM_INQUIRY_GENERAL, true, 0x0140, 0x0020, 0};
    if (p != NULL && p->p_params != NULL) {
        params = *p->p_params;
    }
    if (p_env->stopping) {
        // Issued once the activity on its way out is deleted; a later START
        // replaces an earlier one.
        drop_pending();
        p_env->start_pending = true;
        p_env->pending_params = params;
        p_env->p_pending_eir = p_eir;
        return;
    }
    start_now(&params, p_eir);
    if (p_eir != NULL) {
        co_buf_release(p_eir);
    }
}

void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_START:
        if (p_env->actv_idx == kNoActivity || p_env->stopping) {
            start(static_cast<const applet_bt_inquiry_scan_start_t*>(p_params));
        }
        break;
    case COMPONENT_CONTROL_STOP:
        if (p_env->stopping) {
            drop_pending();  // the last word is a stop
        } else if (p_env->actv_idx != kNoActivity &&
                   gapm_stop_activity(p_env->actv_idx) == GAP_ERR_NO_ERROR) {
            p_env->stopping = true;  // until the deletion that follows stopped
        }
        break;
    default:
        break;
    }
}

void configure(const void* /*p_cfg*/, component_cb_event /*cb_event*/)
{
    p_env = static_cast<applet_bt_inquiry_scan_env_t*>(
        ke_malloc_user(sizeof(applet_bt_inquiry_scan_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;
    }
    memset(p_env, 0, sizeof *p_env);
    p_env->actv_idx = kNoActivity;
}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env != NULL && type == COMPONENT_TYPE_OUTPUT_PROVIDER) {
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

}  // namespace

extern "C" const component_mediator_intf_t applet_bt_inquiry_scan_mediator_intf = {configure, control, bind};
