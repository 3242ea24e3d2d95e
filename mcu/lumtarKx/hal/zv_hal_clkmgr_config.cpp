/*
 * Clock manager: targets of the tunable sources (HFRC, PLL VCO, PLL
 * post-divider output).
 */
#include "zv_hal_clkgen.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_clkmgr_private.h"
#include "cpu/irq_guard.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_status.h"
#include "zv_hal_syspll.h"

using namespace zv_clkmgr;

namespace {

// Starting word when the caller gives no settings; hfrc_config replaces its target field with one
// calculated for the board's crystal.
constexpr uint32_t kHfadjDefault = 0x0025B800u; /* target 1464, attack 1 in 2, repeat 4 s, warm-up 1 s */
constexpr uint32_t kHfrcDiv4Hz = 48000000u;

/* Enters the critical section of a store into the PLL settings; false, the
   section already left, while the PLL is in use. */
bool pll_store_begin(uint32_t* pui32State)
{
    *pui32State = zv_hal_interrupt_master_disable();
    // The holds are checked inside the same masked section as the store, so no holder can appear
    // between the two. On true the section stays open: the caller must end it with
    // zv_hal_interrupt_master_set(*pui32State).
    if (!row_empty(kRowSyspll)) {
        zv_hal_interrupt_master_set(*pui32State);
        return false;
    }
    return true;
}

// References other than the crystal and the external input do not depend on the board description,
// so they count as present.
bool board_has_reference(uint32_t ui32Fref)
{
    switch (ui32Fref) {
    case ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz:
        return g_sClkMgrBoardInfo.sXtalHs.ui32XtalHsFreq != 0u;
    case ZV_HAL_SYSPLL_FREFSEL_EXTREFCLK:
        return g_sClkMgrBoardInfo.ui32ExtRefClkFreq != 0u;
    default:
        return true;
    }
}

uint32_t reference_hz(uint32_t ui32Fref)
{
    switch (ui32Fref) {
    case ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz:
        return g_sClkMgrBoardInfo.sXtalHs.ui32XtalHsFreq;
    case ZV_HAL_SYSPLL_FREFSEL_EXTREFCLK:
        return g_sClkMgrBoardInfo.ui32ExtRefClkFreq;
    default:
        return kHfrcDiv4Hz;
    }
}

/* The first reference of the priority list that the board has. */
uint8_t reference_pick(void)
{
    // List order decides. With the order crystal, external input, HFRC and a board whose crystal
    // frequency is 0 but whose external reference is 24 MHz, the second entry is picked.
    for (uint8_t ui8Fref : g_sFrefPriority.prio) {
        if (board_has_reference(ui8Fref)) {
            return ui8Fref;
        }
    }
    return ZV_HAL_SYSPLL_FREFSEL_HFRC192DIV4;
}

// zv_hal_syspll_config_generate takes MHz as float, while the two post-divider generators take
// whole Hz. A float keeps 24 significant bits, so 48000000 becomes exactly 48.0 but 60000001 Hz is
// rounded to 60000000 before the division.
float mhz(uint32_t ui32Hz) { return (float)ui32Hz / 1000000.0f; }

uint32_t hfrc_config(uint32_t ui32Freq, const zv_hal_clkmgr_clkcfg_t* psCfg)
{
    // The all-zero word is what gets stored for frequency 0, the free-running setting.
    zv_hal_clkgen_hfrcadj_t sWord = {0u};
    if (ui32Freq == ZV_HAL_CLKMGR_HFRC_LOCKED_FREQ) {
        // The adjustment target is calculated against the low-speed crystal, so locking is refused
        // on a board without one, even with caller settings.
        if (g_sClkMgrBoardInfo.sXtalLs.ui32XtalLsFreq == 0u) {
            return ZV_HAL_STATUS_INVALID_OPERATION;
        }
        if (psCfg != nullptr) {
            sWord = psCfg->hfrc;
        } else {
            sWord.ui32 = kHfadjDefault;
            uint32_t ui32Target = 0u;
            (void)zv_hal_clkgen_hfrcadj_target_calculate(g_sClkMgrBoardInfo.sXtalLs.ui32XtalLsFreq, ui32Freq,
                                                         &ui32Target);
            sWord.s.ui32TargetVal = ui32Target;
        }
        // The enable bit is dropped even if the caller set it, so words differing only there
        // compare as unchanged below.
        sWord.s.bEnable = 0u;
    } else if (ui32Freq != 0u) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    // Masked until return, including the early one, so bHeld stays true while the adjustment and
    // the stored settings change together.
    zv::PrimaskGuard masked;
    bool bHeld = !row_empty(ZV_HAL_CLKMGR_CLK_ID_HFRC);
    // With no holder and nothing changed, the hardware and the settled flag are left alone.
    bool bChanged = ui32Freq != g_ui32ClkMgrClkCfgFreq_HFRC || sWord.ui32 != g_sClkMgrClkConfig_HFRC.ui32;
    if (ui32Freq == 0u) {
        if (bHeld || bChanged) {
            (void)zv_hal_clkgen_private_hfadj_disable();
        }
        if (!bHeld && bChanged) {
            g_bHfadjSettled = false;
        }
    } else if (bHeld) {
        // A held source is retuned in place. If that fails, the previous word is applied again and
        // the stored settings stay as they were.
        uint32_t ui32Status = zv_hal_clkgen_private_hfadj_apply(sWord.ui32);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            (void)zv_hal_clkgen_private_hfadj_apply(g_sClkMgrClkConfig_HFRC.ui32);
            return ui32Status;
        }
    } else if (bChanged) {
        /* Applied by the next first request, which waits for it to settle. */
        (void)zv_hal_clkgen_private_hfadj_disable();
        g_bHfadjSettled = false;
    }
    g_sClkMgrClkConfig_HFRC = sWord;
    g_ui32ClkMgrClkCfgFreq_HFRC = ui32Freq;
    // Frequency 0 counts as a configuration too: free-running HFRC is marked valid.
    g_bClkMgrClkCfgValid_HFRC = true;
    return ZV_HAL_STATUS_SUCCESS;
}

/* Disables one PLL output's configuration, unless the PLL is in use. */
uint32_t pll_output_unconfigure(bool bVco)
{
    uint32_t ui32State;
    if (!pll_store_begin(&ui32State)) {
        return ZV_HAL_STATUS_IN_USE;
    }
    if (bVco) {
        g_sClkMgrClkConfig_SYSPLL.bVCOOutEnable = false;
        g_ui32ClkMgrClkCfgFreq_PLLVCO = 0u;
    } else {
        g_sClkMgrClkConfig_SYSPLL.bPostDivOutEnable = false;
        g_ui32ClkMgrClkCfgFreq_PLLPOSTDIV = 0u;
    }
    zv_hal_interrupt_master_set(ui32State);
    return ZV_HAL_STATUS_SUCCESS;
}

/* Stores the reference, VCO and divider fields of sNew (not the enables). */
void pll_settings_store(const zv_hal_syspll_config_t& sNew, bool bPostDividers)
{
    zv_hal_syspll_config_t& c = g_sClkMgrClkConfig_SYSPLL;
    c.eFref = sNew.eFref;
    c.eVCOSel = sNew.eVCOSel;
    c.eFractionMode = sNew.eFractionMode;
    c.ui8RefDiv = sNew.ui8RefDiv;
    c.ui16FBDivInt = sNew.ui16FBDivInt;
    c.ui32FBDivFrac = sNew.ui32FBDivFrac;
    if (bPostDividers) {
        c.ui8PostDiv1 = sNew.ui8PostDiv1;
        c.ui8PostDiv2 = sNew.ui8PostDiv2;
    }
}

uint32_t postdiv_product(const zv_hal_syspll_config_t& c) { return (uint32_t)c.ui8PostDiv1 * c.ui8PostDiv2; }

uint32_t pllvco_config(uint32_t ui32Freq, const zv_hal_clkmgr_clkcfg_t* psCfg)
{
    if (ui32Freq == 0u) {
        return pll_output_unconfigure(true);
    }
    if (ui32Freq < ZV_HAL_CLKMGR_PLLVCO_MIN || ui32Freq > ZV_HAL_CLKMGR_PLLVCO_MAX) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    zv_hal_syspll_config_t sNew = {};
    if (psCfg != nullptr) {
        // ui32Freq is recorded as given, not derived from these settings, so the caller must pass
        // the VCO frequency they produce.
        sNew = psCfg->syspll;
        if (!board_has_reference(sNew.eFref)) {
            return ZV_HAL_STATUS_INVALID_OPERATION;
        }
    } else {
        sNew.eFref = reference_pick();
        uint32_t ui32Status = zv_hal_syspll_config_generate(&sNew, mhz(reference_hz(sNew.eFref)), mhz(ui32Freq));
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    uint32_t ui32State;
    if (!pll_store_begin(&ui32State)) {
        return ZV_HAL_STATUS_IN_USE;
    }
    // Generated settings leave the stored post dividers untouched; the post-divider output is
    // switched off below instead.
    pll_settings_store(sNew, psCfg != nullptr);
    g_sClkMgrClkConfig_SYSPLL.bVCOOutEnable = true;
    g_ui32ClkMgrClkCfgFreq_PLLVCO = ui32Freq;
    uint32_t ui32Div = psCfg != nullptr ? postdiv_product(sNew) : 0u;
    // The zero test comes first to guard the division. Caller settings of 200 MHz with dividers 2
    // and 1 also configure the post-divider output at 100 MHz; 240 MHz with the same dividers
    // would give 120 MHz, so that output is disabled.
    if (ui32Div != 0u && ui32Freq / ui32Div <= ZV_HAL_CLKMGR_PLLPOSTDIV_MAX) {
        g_ui32ClkMgrClkCfgFreq_PLLPOSTDIV = ui32Freq / ui32Div;
        g_sClkMgrClkConfig_SYSPLL.bPostDivOutEnable = true;
    } else {
        g_ui32ClkMgrClkCfgFreq_PLLPOSTDIV = 0u;
        g_sClkMgrClkConfig_SYSPLL.bPostDivOutEnable = false;
    }
    zv_hal_interrupt_master_set(ui32State);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t pllpostdiv_config(uint32_t ui32Freq, const zv_hal_clkmgr_clkcfg_t* psCfg)
{
    if (ui32Freq == 0u) {
        return pll_output_unconfigure(false);
    }
    if (ui32Freq > ZV_HAL_CLKMGR_PLLPOSTDIV_MAX) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    // Starts from the stored settings, so the kept-VCO case computes dividers for the PLL as
    // configured.
    zv_hal_syspll_config_t sNew = g_sClkMgrClkConfig_SYSPLL;
    bool bWhole = true;
    uint32_t ui32Status = ZV_HAL_STATUS_SUCCESS;
    if (psCfg != nullptr) {
        sNew = psCfg->syspll;
        if (!board_has_reference(sNew.eFref)) {
            return ZV_HAL_STATUS_INVALID_OPERATION;
        }
    } else if (g_ui32ClkMgrClkCfgFreq_PLLVCO != 0u) {
        /* Keep the configured VCO; only exact post dividers will do. */
        ui32Status = zv_hal_syspll_config_generate_postdiv(&sNew, g_ui32ClkMgrClkCfgFreq_PLLVCO, ui32Freq, 0u);
        bWhole = false;
    } else {
        sNew.eFref = reference_pick();
        ui32Status = zv_hal_syspll_config_generate_with_postdiv(&sNew, reference_hz(sNew.eFref), ui32Freq);
    }
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    uint32_t ui32State;
    if (!pll_store_begin(&ui32State)) {
        return ZV_HAL_STATUS_IN_USE;
    }
    if (bWhole) {
        pll_settings_store(sNew, true);
        // 64 bits are needed: 100 MHz with dividers 7 and 7 gives 4900000000, which does not fit
        // 32 bits and is recorded as 0.
        uint64_t ui64Vco = (uint64_t)ui32Freq * postdiv_product(sNew);
        g_ui32ClkMgrClkCfgFreq_PLLVCO = ui64Vco > 0xFFFFFFFFull ? 0u : (uint32_t)ui64Vco;
        if (psCfg != nullptr) {
            // Caller settings may run the VCO above its output limit. 50 MHz with dividers 3 and 2
            // means a 300 MHz VCO: the post-divider output is configured, the VCO output is
            // disabled and its frequency recorded as 0.
            bool bVcoOk = ui64Vco <= ZV_HAL_CLKMGR_PLLVCO_MAX;
            g_sClkMgrClkConfig_SYSPLL.bVCOOutEnable = bVcoOk;
            if (!bVcoOk) {
                g_ui32ClkMgrClkCfgFreq_PLLVCO = 0u;
            }
        }
    } else {
        // Only the dividers are stored here, so the VCO settings and its recorded frequency remain
        // valid.
        g_sClkMgrClkConfig_SYSPLL.ui8PostDiv1 = sNew.ui8PostDiv1;
        g_sClkMgrClkConfig_SYSPLL.ui8PostDiv2 = sNew.ui8PostDiv2;
    }
    g_ui32ClkMgrClkCfgFreq_PLLPOSTDIV = ui32Freq;
    g_sClkMgrClkConfig_SYSPLL.bPostDivOutEnable = true;
    zv_hal_interrupt_master_set(ui32State);
    return ZV_HAL_STATUS_SUCCESS;
}

} // namespace

extern "C" {

// Takes no hold. PLL targets are only stored here, while an HFRC target may touch the hardware at
// once. A refusal leaves the stored settings unchanged.
uint32_t zv_hal_clkmgr_clock_config(zv_hal_clkmgr_clock_id_e eClockId, uint32_t ui32RequestedClk,
                                    zv_hal_clkmgr_clkcfg_t* psClockConfig)
{
    switch (eClockId) {
    case ZV_HAL_CLKMGR_CLK_ID_HFRC:
        return hfrc_config(ui32RequestedClk, psClockConfig);
    case ZV_HAL_CLKMGR_CLK_ID_PLLVCO:
        return pllvco_config(ui32RequestedClk, psClockConfig);
    case ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV:
        return pllpostdiv_config(ui32RequestedClk, psClockConfig);
    default:
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
}

} // extern "C"
