/*
 * Computes the HFRC adjustment ratio and drives the two registers that keep the HFRC running and
 * locked; a target of 48000000 over 32768 truncates to 1464.
 */
#include "zv_hal_clkgen.h"

#include "hw/reg.h"
#include "zv_hal_status.h"

extern "C" {

uint32_t zv_hal_clkgen_hfrcadj_target_calculate(uint32_t ui32RefFreq, uint32_t ui32TargetFrequency,
                                                uint32_t* pui32AdjTarget)
{
    *pui32AdjTarget = ui32RefFreq != 0u ? ui32TargetFrequency / ui32RefFreq : 0u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_clkgen_private_hfrc_force_on(bool bForceOn)
{
    hw_reg_modify32(ZV_HAL_CLKGEN_MISC, ZV_HAL_CLKGEN_MISC_FRCHFRC_Msk, bForceOn ? ZV_HAL_CLKGEN_MISC_FRCHFRC_Msk : 0u);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_clkgen_private_hfadj_apply(uint32_t ui32RegVal)
{
    // The enable bit is ORed in here, so callers pass an adjustment word whose bit 0 may be clear.
    hw_reg_write32(ZV_HAL_CLKGEN_HFADJ, ui32RegVal | ZV_HAL_CLKGEN_HFADJ_EN_Msk);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_clkgen_private_hfadj_disable(void)
{
    hw_reg_clear32(ZV_HAL_CLKGEN_HFADJ, ZV_HAL_CLKGEN_HFADJ_EN_Msk);
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
