/*
 * The power-control entry of the drivers that hand out handles: handle
 * check, then WAKE to the driver's wake step and NORMALSLEEP or DEEPSLEEP to
 * its sleep step; any other state is ZV_HAL_STATUS_INVALID_ARG. Library
 * internal.
 */
#ifndef ZV_HAL_POWER_DISPATCH_H
#define ZV_HAL_POWER_DISPATCH_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_status.h"
#include "zv_hal_sysctrl.h"

template <class State>
uint32_t zv_hal_power_dispatch(void* pHandle, uint32_t ui32Magic, zv_hal_sysctrl_power_state_e ePowerState,
                               bool bRetainState, uint32_t (*pfnWake)(State*, bool),
                               uint32_t (*pfnSleep)(State*, bool))
{
    if (!zv_hal_handle_valid(pHandle, ui32Magic)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    State* psState = static_cast<State*>(pHandle);
    switch (ePowerState) {
    case ZV_HAL_SYSCTRL_WAKE:
        return pfnWake(psState, bRetainState);
    case ZV_HAL_SYSCTRL_NORMALSLEEP:
    case ZV_HAL_SYSCTRL_DEEPSLEEP:
        return pfnSleep(psState, bRetainState);
    default:
        return ZV_HAL_STATUS_INVALID_ARG;
    }
}

#endif /* ZV_HAL_POWER_DISPATCH_H */
