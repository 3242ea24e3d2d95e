// GAF advertising applet. The framework owns the advertising set; this
// applet only chooses the announcement and the data, and reports the set's
// state to the output provider.
#include "applet_gaf_advertising.h"

#include <string.h>

#include "applet_util.h"
#include "gaf_adv.h"
#include "gap_le.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"

namespace {

constexpr uint16_t kComponentId = COMPONENT_TYPE_APPLET | (APPLET_SUBTYPE_GAF_ADVERTISING << COMPONENT_ID_SUBTYPE_LSB);
static_assert(kComponentId == 337);

constexpr uint8_t kSetLid = 0;
// General discoverable, general announcement.
constexpr uint8_t kCfgBf = GAF_ADV_CFG_GENERAL_ANNOUNCEMENT_BIT | 1u;
static_assert(kCfgBf == 0x05);
constexpr size_t kAdvDataLen = APPLET_GAF_ADVERTISING_NAME_MAX + 3;
static_assert(kAdvDataLen == 17);

struct applet_gaf_advertising_env_t {
    const output_prov_intf_t* p_output_intf;
};

applet_gaf_advertising_env_t* p_env;

#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

void output_advertising(uint8_t started)
{
    if (p_env != NULL && p_env->p_output_intf != NULL) {
        p_env->p_output_intf->output(kComponentId, OUTPUT_TYPE_ADVERTISING, &started);
    }
}

void cb_cmp_evt(uint8_t cmd_type, uint16_t status, uint8_t /*set_lid*/)
{
    // A start that failed left the set as it was: it is not announced.
    if (cmd_type == GAF_ADV_CMD_TYPE_START && status == GAP_ERR_NO_ERROR) {
        output_advertising(1);
    }
}

void cb_stopped(uint8_t /*set_lid*/, uint16_t /*reason*/)
{
    output_advertising(0);
}

const gaf_adv_cb_t kCbs = {cb_cmp_evt, cb_stopped};

void start(bool solicit)
{
    uint8_t cfg_bf = kCfgBf;
    if (solicit) {
        cfg_bf |= GAF_ADV_CFG_SOLICITATION_REQ_BIT;
    }
    const char* const p_name = utils_get_device_name();
    size_t n = p_name != NULL ? strlen(p_name) : 0;
    if (n > APPLET_GAF_ADVERTISING_NAME_MAX) {
        // The name is cut to what the data holds, rather than overrunning it.
        PRINT("partial device name is added to adv data");
        n = APPLET_GAF_ADVERTISING_NAME_MAX;
    }
    uint8_t adv_data[kAdvDataLen];
    adv_data[0] = (uint8_t)(n + 1);
    adv_data[1] = GAP_AD_TYPE_COMPLETE_NAME;
    if (n != 0) {
        memcpy(&adv_data[2], p_name, n);
    }
    adv_data[2 + n] = 0;
    gaf_adv_start(kSetLid, cfg_bf, 0, 1, (uint16_t)(n + 2), adv_data, NULL);
}

void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_STOP:
        gaf_adv_stop(kSetLid);
        break;
    case COMPONENT_CONTROL_START:
        start(p_params != NULL && static_cast<const applet_gaf_advertising_start_t*>(p_params)->is_solicitation);
        break;
    case COMPONENT_CONTROL_RESTART:
        // After a disconnection: the paired peer's address, or NULL. A
        // paired peer that left is asked back by soliciting.
        start(p_params != NULL);
        break;
    default:
        break;
    }
}

void configure(const void* /*p_cfg*/, component_cb_event /*cb_event*/)
{
    p_env = static_cast<applet_gaf_advertising_env_t*>(
        ke_malloc_user(sizeof(applet_gaf_advertising_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;
    }
    memset(p_env, 0, sizeof *p_env);
    const gaf_adv_cfg_t cfg = {1};
    gaf_adv_configure(&cfg, &kCbs);
}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env != NULL && type == COMPONENT_TYPE_OUTPUT_PROVIDER) {
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

}  // namespace

extern "C" const component_mediator_intf_t applet_gaf_advertising_mediator_intf = {configure, control, bind};
