// The simulated battery level provider: a level sweeping 100 -> 0 -> 100
// one step per interval.
#include "input_prov_simu_battery_level.h"

#include <string.h>

#include "ke_mem.h"
#include "output_prov.h"

namespace {

constexpr uint16_t kComponentId = INPUT_PROV_SIMU_BATTERY_LEVEL_ID;

input_prov_simu_battery_level_env_t* p_env;

// One step, turning at either end.
void advance()
{
    if (p_env->level == 0u) {
        p_env->step = 1;
    } else if (p_env->level >= INPUT_PROV_SIMU_BATTERY_LEVEL_MAX) {
        p_env->step = -1;
    }
    p_env->level = (uint8_t)(p_env->level + p_env->step);
    if (p_env->level == 0u) {
        p_env->step = 1;
    } else if (p_env->level == INPUT_PROV_SIMU_BATTERY_LEVEL_MAX) {
        p_env->step = -1;
    }
}

void report()
{
    if (p_env->cb_input != nullptr) {
        p_env->cb_input(INPUT_TYPE_BATTERY_LEVEL, &p_env->level);
    }
}

void cb_timer(co_timer_periodic_t* p_timer)
{
    (void)p_timer;
    if (p_env->p_output_intf != nullptr) {
        const output_type_battery_level_t out = {0xFF, p_env->level};
        p_env->p_output_intf->output(kComponentId, OUTPUT_TYPE_BATTERY_LEVEL, &out);
    }
    report();
    advance();
}

void configure(const void* p_cfg, component_cb_event cb_event)
{
    (void)cb_event;
    p_env = static_cast<input_prov_simu_battery_level_env_t*>(
        ke_malloc_user(sizeof(input_prov_simu_battery_level_env_t), KE_MEM_PROFILE));
    if (p_env == nullptr) {
        return;
    }
    memset(p_env, 0, sizeof(*p_env));
    const auto* const p_c = static_cast<const input_prov_simu_battery_level_cfg_t*>(p_cfg);
    p_env->level = INPUT_PROV_SIMU_BATTERY_LEVEL_MAX;
    p_env->intv_s = 1;
    if (p_c != nullptr) {
        p_env->level = p_c->level <= INPUT_PROV_SIMU_BATTERY_LEVEL_MAX ? p_c->level : INPUT_PROV_SIMU_BATTERY_LEVEL_MAX;
        p_env->intv_s = p_c->intv_s != 0u ? p_c->intv_s : 1u;
    }
    p_env->step = -1;
    co_timer_periodic_config(&p_env->timer, cb_timer);
}

void mediator_control(uint16_t type, const void* p_params)
{
    (void)p_params;
    if (p_env == nullptr) {
        return;
    }
    if (type == COMPONENT_CONTROL_START) {
        report();
        advance();
        (void)co_timer_periodic_start(&p_env->timer, (uint32_t)p_env->intv_s * 1000u);
        p_env->status_bf |= INPUT_PROV_SIMU_BATTERY_STATUS_STARTED_BIT;
    } else if (type == COMPONENT_CONTROL_STOP) {
        co_timer_periodic_stop(&p_env->timer);
        p_env->status_bf &= (uint8_t)~INPUT_PROV_SIMU_BATTERY_STATUS_STARTED_BIT;
    }
}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env != nullptr && type == COMPONENT_TYPE_OUTPUT_PROVIDER) {
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

void registrate(uint16_t component_id, input_prov_cb_input cb_input)
{
    (void)component_id;
    if (p_env != nullptr) {
        p_env->cb_input = cb_input;
    }
}

void control(uint16_t component_id, uint8_t type, const void* p_params)
{
    (void)component_id;
    (void)p_params;
    if (p_env == nullptr || type != INPUT_CONTROL_GET) {
        return;
    }
    if ((p_env->status_bf & INPUT_PROV_SIMU_BATTERY_STATUS_STARTED_BIT) == 0u) {
        advance();
    }
    report();
}

}  // namespace

extern "C" {

const input_prov_intf_t input_prov_simu_battery_level_intf = {registrate, control};
const component_mediator_intf_t input_prov_simu_battery_level_mediator_intf = {configure, mediator_control, bind};

}  // extern "C"
