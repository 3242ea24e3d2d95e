/*
 * The clock manager's state, shared by its source files.
 */
#ifndef ZV_HAL_CLKMGR_PRIVATE_H
#define ZV_HAL_CLKMGR_PRIVATE_H

#include <stdint.h>

#include "zv_hal_clkmgr.h"

namespace zv_clkmgr {

/* Row 7 of the hold bitmaps: the holders of the system PLL block itself. */
constexpr uint32_t kRowSyspll = 7u;
constexpr uint32_t kRows = 8u;

/* Row r, word u / 32, bit u % 32: user u holds source r. */
extern uint32_t g_ui32ClkMgrClkSrcBm[kRows][2];
extern zv_hal_clkmgr_board_info_t g_sClkMgrBoardInfo;
extern uint32_t g_ui32ClkMgrClkCfgFreq_HFRC;
extern uint32_t g_ui32ClkMgrClkCfgFreq_PLLVCO;
extern uint32_t g_ui32ClkMgrClkCfgFreq_PLLPOSTDIV;
extern zv_hal_clkgen_hfrcadj_t g_sClkMgrClkConfig_HFRC;
extern zv_hal_syspll_config_t g_sClkMgrClkConfig_SYSPLL;
extern bool g_bClkMgrClkCfgValid_HFRC;
extern zv_hal_clkmgr_syspll_fref_priority_t g_sFrefPriority;
/* The HFRC adjustment is applied and its settling wait still open, or done. */
extern bool g_bHfadjStabilizing;
extern bool g_bHfadjSettled;

bool holds(uint32_t ui32Row, uint32_t ui32User);
bool row_empty(uint32_t ui32Row);

} // namespace zv_clkmgr

#endif /* ZV_HAL_CLKMGR_PRIVATE_H */
