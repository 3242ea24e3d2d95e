/*
 * Helpers shared by the power-state manager's two strategies.
 */
#ifndef ZV_HAL_VORNMGR_PRIVATE_H
#define ZV_HAL_VORNMGR_PRIVATE_H

#include <stdint.h>

#include "zv_hal_vornmgr.h"

namespace zv_vornmgr {

/* The buck converter is active (SIMOBUCKST = 3). */
bool buck_active(void);

/* Classifies pArgs (a zv_hal_vornmgr_tempco_param_t) into a band, writes the
   band's edges and records the range in *pui8Range; NULL -> 6 and nothing
   recorded; out of range (or NaN) -> 6 with edges 0/0. */
uint32_t temperature_classify(void* pArgs, uint8_t* pui8Range);

inline bool cpu_state_sleeping(uint8_t ui8State) { return ui8State >= ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEP; }

inline bool cpu_state_deep(uint8_t ui8State)
{
    return ui8State == ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEP || ui8State == ZV_HAL_VORNMGR_CPUSTATE_SLEEP_DEEPER;
}

} // namespace zv_vornmgr

#endif /* ZV_HAL_VORNMGR_PRIVATE_H */
