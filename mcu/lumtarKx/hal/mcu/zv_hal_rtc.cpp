/*
 * Sets the oscillator stop bit and reports success without reading back.
 */
#include "zv_hal_rtc.h"

#include "hw/reg.h"
#include "zv_hal_status.h"

extern "C" uint32_t zv_hal_rtc_osc_disable(void)
{
    hw_reg_set32(ZV_HAL_RTC_RTCCTL, ZV_HAL_RTC_RTCCTL_OSCSTOP_Msk);
    return ZV_HAL_STATUS_SUCCESS;
}
