/*
 * Clock manager: reading back a tunable source's configuration, in its own
 * file: only the image that selects the CPU's HP2 mode links it.
 */
#include "zv_hal_clkmgr.h"
#include "zv_hal_clkmgr_private.h"
#include "cpu/irq_guard.h"
#include "zv_hal_status.h"

using namespace zv_clkmgr;

extern "C" {

// Hands back the values the clock manager has recorded for the source, without reading a hardware
// register. pui32RequestedClk is required; psClockConfig may be null when only the frequency is
// wanted.
uint32_t zv_hal_clkmgr_clock_config_get(zv_hal_clkmgr_clock_id_e eClockId, uint32_t* pui32RequestedClk,
                                        zv_hal_clkmgr_clkcfg_t* psClockConfig)
{
    if (pui32RequestedClk == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Status = ZV_HAL_STATUS_SUCCESS;
    // Frequency and configuration are separate globals, so both are copied with interrupts masked;
    // a handler changing them in between could otherwise leave the caller a mismatched pair.
    zv::PrimaskGuard masked;
    switch (eClockId) {
    // Both PLL outputs share one configuration; only the frequency differs.
    case ZV_HAL_CLKMGR_CLK_ID_PLLVCO:
    case ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV:
        *pui32RequestedClk = eClockId == ZV_HAL_CLKMGR_CLK_ID_PLLVCO ? g_ui32ClkMgrClkCfgFreq_PLLVCO
                                                                     : g_ui32ClkMgrClkCfgFreq_PLLPOSTDIV;
        if (psClockConfig != nullptr) {
            psClockConfig->syspll = g_sClkMgrClkConfig_SYSPLL;
        }
        break;
    case ZV_HAL_CLKMGR_CLK_ID_HFRC:
        *pui32RequestedClk = g_ui32ClkMgrClkCfgFreq_HFRC;
        if (psClockConfig != nullptr) {
            psClockConfig->hfrc = g_sClkMgrClkConfig_HFRC;
        }
        break;
    default:
        ui32Status = ZV_HAL_STATUS_INVALID_OPERATION;
        break;
    }
    return ui32Status;
}

} // extern "C"
