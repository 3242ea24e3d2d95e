/*
 * The simulated battery level provider (handsfree_fw; component id 2): a
 * level that sweeps between 100 and 0 in steps of 1, one step per interval
 * while started, reported to its one consumer (INPUT_TYPE_BATTERY_LEVEL,
 * a pointer to the level, u8) and, with an output provider bound, printed
 * as OUTPUT_TYPE_BATTERY_LEVEL.
 *
 * The configured start level is held to 0..100 and the interval to at
 * least 1 s: a level outside the range would never come back into it, and
 * an interval of 0 is no period.
 *
 * State in the profile heap, made at configure. Radio task only.
 */
#ifndef INPUT_PROV_SIMU_BATTERY_LEVEL_H
#define INPUT_PROV_SIMU_BATTERY_LEVEL_H

#include <stdint.h>

#include "co_timer.h"
#include "component.h"
#include "input_prov.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INPUT_PROV_SIMU_BATTERY_LEVEL_ID \
    COMPONENT_ID(COMPONENT_TYPE_INPUT_PROVIDER, INPUT_PROV_SUBTYPE_SIMU_BATTERY_LEVEL)
#define INPUT_PROV_SIMU_BATTERY_LEVEL_MAX 100u
#define INPUT_PROV_SIMU_BATTERY_STATUS_STARTED_BIT 0x01u

typedef struct {
    uint8_t level;  /* start level */
    uint8_t intv_s; /* period, seconds */
} input_prov_simu_battery_level_cfg_t;

typedef struct {
    input_prov_cb_input cb_input;
    const output_prov_intf_t* p_output_intf;
    co_timer_periodic_t timer;
    uint8_t level;
    uint8_t intv_s;
    int8_t step;
    uint8_t status_bf;
} input_prov_simu_battery_level_env_t;

extern const input_prov_intf_t input_prov_simu_battery_level_intf;
extern const component_mediator_intf_t input_prov_simu_battery_level_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* INPUT_PROV_SIMU_BATTERY_LEVEL_H */
