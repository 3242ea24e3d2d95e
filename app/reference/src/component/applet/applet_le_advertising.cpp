// LE advertising applet. Each host-stack completion moves an activity one
// step on (created -> data -> scan response -> started); a failed step is
// left where it failed, the next completion or control picks it up again.
#include "applet_le_advertising.h"

#include <string.h>

#include "applet_util.h"
#include "co_buf.h"
#include "gap_le.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"

namespace {

constexpr uint16_t kComponentId = COMPONENT_TYPE_APPLET | (APPLET_SUBTYPE_LE_ADVERTISING << COMPONENT_ID_SUBTYPE_LSB);
static_assert(kComponentId == 97);

constexpr uint8_t kNoActivity = 0xFF;
// Longest name put into the default advertising data (length and type
// bytes beside it, within the 31 bytes of a legacy PDU).
constexpr size_t kNameMax = 26;

struct applet_le_advertising_env_t {
    const output_prov_intf_t* p_output_intf;
    co_buf_t* p_buf;           // advertising data
    co_buf_t* p_buf_scan_rsp;  // scan response data, or NULL
    gapm_le_adv_create_param_t adv_params;  // kept for the reconnection activity
    uint8_t own_addr_type;
    uint8_t actv_idx;            // discovery activity
    uint8_t actv_idx_reconnect;  // reconnection activity
    uint8_t status_bf;           // applet_le_advertising_status_bf
    component_cb_event cb_mediator_event;
};

applet_le_advertising_env_t* p_env;

#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

void output_advertising(uint8_t started)
{
    if (p_env->p_output_intf != NULL) {
        p_env->p_output_intf->output(kComponentId, OUTPUT_TYPE_ADVERTISING, &started);
    }
}

// Connectable and scannable undirected, general discoverable, 500 ms on the
// three channels, LE 1M.
gapm_le_adv_create_param_t default_params()
{
    gapm_le_adv_create_param_t p;
    memset(&p, 0, sizeof p);
    p.prop = GAPM_ADV_PROP_UNDIR_CONN_MASK;
    p.disc_mode = GAPM_ADV_MODE_GEN_DISC;
    p.tx_pwr = 0;
    p.filter_pol = 0;
    p.prim_cfg.adv_intv_min = 800;  // 0.625 ms units
    p.prim_cfg.adv_intv_max = 800;
    p.prim_cfg.ch_map = GAPM_ADV_ALL_CHNLS_EN;
    p.prim_cfg.phy = GAP_PHY_LE_1MBPS;
    p.prim_cfg.phy_options = 0;
    return p;
}

void release(co_buf_t** pp_buf)
{
    if (*pp_buf != NULL) {
        co_buf_release(*pp_buf);
        *pp_buf = NULL;
    }
}

// A host-stack buffer holding a copy of the data; NULL when out of buffers.
co_buf_t* copy_to_buf(const uint8_t* p_data, uint16_t len)
{
    co_buf_t* p_buf = NULL;
    if (co_buf_alloc(&p_buf, 0, len, 0) != CO_BUF_ERR_NO_ERROR) {
        return NULL;
    }
    memcpy(co_buf_data(p_buf), p_data, len);
    return p_buf;
}

// ---- activity callbacks -----------------------------------------------------------------

uint8_t* kind_index(uint32_t metainfo)
{
    return metainfo == TYPE_RECONNECTION ? &p_env->actv_idx_reconnect : &p_env->actv_idx;
}

uint8_t kind_bit(uint32_t metainfo)
{
    return metainfo == TYPE_RECONNECTION ? STATUS_RECONNECTION_ADV_STARTED_BIT : STATUS_DISCOVERY_ADV_STARTED_BIT;
}

void start_adv(uint8_t actv_idx)
{
    const gapm_le_adv_param_t param = {0, 0, 0};  // until stopped, no event limit
    gapm_le_start_adv(actv_idx, &param);
}

void proc_cmp(uint32_t metainfo, uint8_t proc_id, uint8_t actv_idx, uint16_t status)
{
    // A failed step is not followed by the next one: in particular a start
    // that failed is not announced as advertising.
    if (p_env == NULL || status != GAP_ERR_NO_ERROR) {
        return;
    }
    switch (proc_id) {
    case GAPM_ACTV_CREATE_LE_ADV:
        gapm_le_set_adv_data(actv_idx, p_env->p_buf);
        break;
    case GAPM_ACTV_SET_ADV_DATA:
        if (metainfo == TYPE_DISCOVERY && p_env->p_buf_scan_rsp != NULL) {
            gapm_le_set_scan_response_data(actv_idx, p_env->p_buf_scan_rsp);
        } else {
            start_adv(actv_idx);
        }
        break;
    case GAPM_ACTV_SET_SCAN_RSP_DATA:
        start_adv(actv_idx);
        break;
    case GAPM_ACTV_START:
        output_advertising(1);
        p_env->status_bf |= kind_bit(metainfo);
        break;
    default:
        break;
    }
}

void created(uint32_t metainfo, uint8_t actv_idx, int8_t /*tx_pwr*/)
{
    if (p_env != NULL) {
        *kind_index(metainfo) = actv_idx;
    }
}

void stopped(uint32_t metainfo, uint8_t actv_idx, uint16_t /*reason*/)
{
    if (p_env == NULL) {
        return;
    }
    output_advertising(0);
    p_env->status_bf &= (uint8_t)~kind_bit(metainfo);
    if (metainfo == TYPE_RECONNECTION) {
        gapm_delete_activity(actv_idx);
        p_env->actv_idx_reconnect = kNoActivity;
    }
    if (p_env->cb_mediator_event != NULL) {
        p_env->cb_mediator_event(COMPONENT_EVENT_ADV_STOPED, GAP_ERR_NO_ERROR, NULL);
    }
}

// Address renewals of a private address need nothing here.
const gapm_le_adv_cb_actv_t kAdvCbs = {{proc_cmp, created, stopped}, NULL};

// ---- controls -------------------------------------------------------------------------------

// The device name as a shortened-name element (also when it fits whole).
co_buf_t* name_data()
{
    const char* const p_name = utils_get_device_name();
    size_t n = p_name != NULL ? strlen(p_name) : 0;
    if (n > kNameMax) {
        PRINT("partial device name is added to adv data");
        n = kNameMax;
    }
    uint8_t data[kNameMax + 2];
    data[0] = (uint8_t)(n + 1);
    data[1] = GAP_AD_TYPE_SHORTENED_NAME;
    if (n != 0) {
        memcpy(&data[2], p_name, n);
    }
    return copy_to_buf(data, (uint16_t)(n + 2));
}

void start(const applet_le_advertising_start_t* p)
{
    release(&p_env->p_buf);
    release(&p_env->p_buf_scan_rsp);
    gapm_le_adv_create_param_t params = default_params();
    p_env->own_addr_type = GAPM_STATIC_ADDR;
    if (p != NULL) {
        if (p->adv_data_len != 0 && p->p_adv_data != NULL) {
            p_env->p_buf = copy_to_buf(p->p_adv_data, p->adv_data_len);
        }
        if (p->scan_rsp_data_len != 0 && p->p_scan_rsp_data != NULL) {
            p_env->p_buf_scan_rsp = copy_to_buf(p->p_scan_rsp_data, p->scan_rsp_data_len);
        }
        if (p->p_create_params != NULL) {
            params = *p->p_create_params;
        }
        p_env->own_addr_type = p->own_addr_type;
    }
    if (p_env->p_buf == NULL) {
        p_env->p_buf = name_data();
    }
    p_env->adv_params = params;
    p_env->adv_params.prop = GAPM_ADV_PROP_UNDIR_CONN_MASK;
    p_env->adv_params.disc_mode = GAPM_ADV_MODE_GEN_DISC;
    gapm_le_create_adv_legacy(TYPE_DISCOVERY, p_env->own_addr_type, &params, &kAdvCbs);
}

void restart(const gap_bdaddr_t* p_peer)
{
    if (p_peer == NULL) {
        // Data refresh of the discovery activity; its completion starts it again.
        gapm_le_set_adv_data(p_env->actv_idx, p_env->p_buf);
        return;
    }
    const uint8_t* a = p_peer->addr;
    PRINT("Reconnection requested (%02X:%02X:%02X:%02X:%02X:%02X (%s))", a[5], a[4], a[3], a[2], a[1], a[0],
          p_peer->addr_type != 0 ? "Private" : "Public");
    p_env->adv_params.peer_addr = *p_peer;
    gapm_le_create_adv_legacy(TYPE_RECONNECTION, p_env->own_addr_type, &p_env->adv_params, &kAdvCbs);
}

// ---- component contract ---------------------------------------------------------------------

void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_START:
        start(static_cast<const applet_le_advertising_start_t*>(p_params));
        break;
    case COMPONENT_CONTROL_STOP:
        gapm_stop_activity(p_env->actv_idx);
        gapm_stop_activity(p_env->actv_idx_reconnect);
        break;
    case COMPONENT_CONTROL_RESTART:
        restart(static_cast<const gap_bdaddr_t*>(p_params));
        break;
    default:
        break;
    }
}

void configure(const void* /*p_cfg*/, component_cb_event cb_event)
{
    p_env = static_cast<applet_le_advertising_env_t*>(
        ke_malloc_user(sizeof(applet_le_advertising_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;
    }
    memset(p_env, 0, sizeof *p_env);
    p_env->actv_idx = kNoActivity;
    p_env->actv_idx_reconnect = kNoActivity;
    p_env->cb_mediator_event = cb_event;
}

void bind(uint8_t type, const void* p_intf)
{
    // Only an output provider is kept: any other interface printed through
    // would call into a table of another shape.
    if (p_env != NULL && type == COMPONENT_TYPE_OUTPUT_PROVIDER) {
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

}  // namespace

extern "C" const component_mediator_intf_t applet_le_advertising_mediator_intf = {configure, control, bind};

extern "C" bool applet_le_advertising_is_active(void)
{
    return p_env != NULL && p_env->status_bf != 0;
}
