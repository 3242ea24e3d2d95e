/*
 * Runs the one system PLL through its life cycle, from supplies and dividers to power-up and lock.
 * Each call that takes a handle checks it first, then works on the shared g_SysPLLState, whose
 * bEnable flag blocks reconfiguration while the PLL runs. Enabling does not wait for lock, so a
 * caller follows it with zv_hal_syspll_lock_wait before using the clock. The power-state manager
 * hears of the load before power-up and of its end after power-down.
 */
#include "zv_hal_syspll.h"

#include "hw/reg.h"
#include "zv_hal_delay.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_vornmgr.h"

bool g_bSysPllFavorLockSpeed = false;

namespace {

// The handle given out is this object's address. The helpers use the object directly, which works
// only as long as there is a single instance.
zv_hal_syspll_state_t g_SysPLLState = {};

constexpr uint32_t kMaxModule = 0u;
constexpr uint32_t kRefDivLimit = 64u;
constexpr uint32_t kFbMin = 10u;
constexpr uint32_t kFbMaxInteger = 960u;
constexpr uint32_t kFbMaxFraction = 96u;
constexpr uint32_t kPostDivMax = 7u;
/* Lock time per reference-divider step, in twelfths of a microsecond. */
constexpr uint32_t kLockKHigh = 1875u;
constexpr uint32_t kLockKLow = 1000u;

void pllctl0_bit(uint32_t ui32Msk, bool bSet)
{
    hw_reg_modify32(ZV_HAL_SYSPLL_PLLCTL0, ui32Msk, bSet ? ui32Msk : 0u);
}

// A width of 12 at position 16 gives the mask 0x0FFF0000. The value is shifted in without a range
// check, so config_valid has to run first.
void plldiv1_field(uint32_t ui32Pos, uint32_t ui32Width, uint32_t ui32Value)
{
    uint32_t ui32Msk = ((1u << ui32Width) - 1u) << ui32Pos;
    hw_reg_modify32(ZV_HAL_SYSPLL_PLLDIV1, ui32Msk, ui32Value << ui32Pos);
}

bool config_valid(const zv_hal_syspll_config_t* c)
{
    // The upper feedback limit depends on the mode: an integer part of 100 passes in integer mode
    // and is refused in fraction mode.
    uint32_t ui32FbMax = c->eFractionMode == ZV_HAL_SYSPLL_FMODE_INTEGER ? kFbMaxInteger : kFbMaxFraction;
    return c->ui8RefDiv < kRefDivLimit && c->ui16FBDivInt >= kFbMin && c->ui16FBDivInt <= ui32FbMax &&
           c->ui8PostDiv1 <= kPostDivMax && c->ui8PostDiv2 <= kPostDivMax && c->ui8PostDiv2 <= c->ui8PostDiv1;
}

bool enabled(void) { return g_SysPLLState.prefix.s.bEnable != 0u; }

uint32_t disable_steps(void)
{
    // Power goes off before the load is withdrawn, the reverse of enabling. The flag is cleared
    // even when the manager returns an error, and that error is passed on.
    hw_reg_clear32(ZV_HAL_SYSPLL_PLLCTL0, ZV_HAL_SYSPLL_PLLCTL0_SYSPLLPDB_Msk);
    uint32_t ui32Status = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_SYSPLL, false, nullptr);
    g_SysPLLState.prefix.s.bEnable = 0u;
    return ui32Status;
}

} // namespace

extern "C" {

uint32_t zv_hal_syspll_initialize(uint32_t ui32Module, void** ppHandle)
{
    uint32_t ui32Status =
        zv_hal_handle_init_check(&g_SysPLLState.prefix, ui32Module, kMaxModule, ppHandle, ZV_HAL_MAGIC_SYSPLL);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    g_SysPLLState.ui32Module = ui32Module;
    // Both outputs are gated before the supplies come on.
    hw_reg_clear32(ZV_HAL_CLKGEN_CLKCTRL, ZV_HAL_CLKGEN_CLKCTRL_PLLVCOEN_Msk | ZV_HAL_CLKGEN_CLKCTRL_PLLDIVEN_Msk);
    (void)zv_hal_pwrctrl_syspll_enable();
    *ppHandle = &g_SysPLLState;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_syspll_deinitialize(void* pHandle)
{
    if (!zv_hal_handle_valid(pHandle, ZV_HAL_MAGIC_SYSPLL)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (enabled()) {
        (void)disable_steps();
    }
    (void)zv_hal_pwrctrl_syspll_disable();
    g_SysPLLState.prefix.s.bInit = 0u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_syspll_enable(void* pHandle)
{
    if (!zv_hal_handle_valid(pHandle, ZV_HAL_MAGIC_SYSPLL)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    // A repeated enable succeeds without reporting the load a second time.
    if (enabled()) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    /* The PLL is a load: the regulator is told before it is switched on. */
    uint32_t ui32Status = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_SYSPLL, true, nullptr);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    hw_reg_set32(ZV_HAL_SYSPLL_PLLCTL0, ZV_HAL_SYSPLL_PLLCTL0_SYSPLLPDB_Msk);
    g_SysPLLState.prefix.s.bEnable = 1u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_syspll_disable(void* pHandle)
{
    if (!zv_hal_handle_valid(pHandle, ZV_HAL_MAGIC_SYSPLL)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    return disable_steps();
}

uint32_t zv_hal_syspll_configure(void* pHandle, zv_hal_syspll_config_t* psConfig)
{
    if (!zv_hal_handle_valid(pHandle, ZV_HAL_MAGIC_SYSPLL)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (enabled()) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    if (psConfig == nullptr || !config_valid(psConfig)) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    pllctl0_bit(ZV_HAL_SYSPLL_PLLCTL0_VCOSELECT_Msk, psConfig->eVCOSel == ZV_HAL_SYSPLL_VCOSEL_VCOHI);
    hw_reg_modify32(ZV_HAL_SYSPLL_PLLCTL0, ZV_HAL_SYSPLL_PLLCTL0_FREFSEL_Msk,
                    (uint32_t)psConfig->eFref << ZV_HAL_SYSPLL_PLLCTL0_FREFSEL_Pos);
    pllctl0_bit(ZV_HAL_SYSPLL_PLLCTL0_DSMPD_Msk, psConfig->eFractionMode == ZV_HAL_SYSPLL_FMODE_INTEGER);
    hw_reg_modify32(ZV_HAL_SYSPLL_PLLDIV0, 0x00FFFFFFu, psConfig->ui32FBDivFrac);
    // For example, feedback 20, reference divider 2 and post dividers 5 and 2 make these four
    // fields read 0x00145202 together. From 48 MHz that gives a 480 MHz VCO and a 48 MHz
    // post-divider output.
    plldiv1_field(ZV_HAL_SYSPLL_PLLDIV1_FBDIV_Pos, 12u, psConfig->ui16FBDivInt);
    plldiv1_field(ZV_HAL_SYSPLL_PLLDIV1_REFDIV_Pos, 6u, psConfig->ui8RefDiv);
    plldiv1_field(ZV_HAL_SYSPLL_PLLDIV1_POSTDIV1_Pos, 3u, psConfig->ui8PostDiv1);
    plldiv1_field(ZV_HAL_SYSPLL_PLLDIV1_POSTDIV2_Pos, 3u, psConfig->ui8PostDiv2);
    pllctl0_bit(ZV_HAL_SYSPLL_PLLCTL0_DACPD_Msk, false);
    pllctl0_bit(ZV_HAL_SYSPLL_PLLCTL0_FOUTVCOPD_Msk, !psConfig->bVCOOutEnable);
    pllctl0_bit(ZV_HAL_SYSPLL_PLLCTL0_FOUTPOSTDIVPD_Msk | ZV_HAL_SYSPLL_PLLCTL0_FOUT4PHASEPD_Msk,
                !psConfig->bPostDivOutEnable);
    hw_reg_modify32(ZV_HAL_CLKGEN_CLKCTRL, ZV_HAL_CLKGEN_CLKCTRL_PLLVCOEN_Msk,
                    psConfig->bVCOOutEnable ? ZV_HAL_CLKGEN_CLKCTRL_PLLVCOEN_Msk : 0u);
    hw_reg_modify32(ZV_HAL_CLKGEN_CLKCTRL, ZV_HAL_CLKGEN_CLKCTRL_PLLDIVEN_Msk,
                    psConfig->bPostDivOutEnable ? ZV_HAL_CLKGEN_CLKCTRL_PLLDIVEN_Msk : 0u);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_syspll_lock_wait(void* pHandle)
{
    if (!zv_hal_handle_valid(pHandle, ZV_HAL_MAGIC_SYSPLL)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    uint32_t ui32Ctl = hw_reg_read32(ZV_HAL_SYSPLL_PLLCTL0);
    if ((ui32Ctl & ZV_HAL_SYSPLL_PLLCTL0_SYSPLLPDB_Msk) == 0u) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    // The divider and band come from the hardware, not from a saved configuration. The division
    // rounds up: divider 2 waits up to 167 us in the low band and 313 us in the high one.
    uint32_t ui32RefDiv = hw_reg_read32(ZV_HAL_SYSPLL_PLLDIV1) & 0x3Fu;
    uint32_t ui32K = (ui32Ctl & ZV_HAL_SYSPLL_PLLCTL0_VCOSELECT_Msk) ? kLockKHigh : kLockKLow;
    return zv_hal_delay_us_status_change((ui32RefDiv * ui32K + 11u) / 12u, ZV_HAL_SYSPLL_PLLSTAT,
                                         ZV_HAL_SYSPLL_PLLSTAT_LOCK_Msk, ZV_HAL_SYSPLL_PLLSTAT_LOCK_Msk);
}

uint32_t zv_hal_syspll_emphasis_set(zv_hal_syspll_emphasis_mode_e eEmphasis)
{
    if (eEmphasis == ZV_HAL_SYSPLL_FAVOR_POWER || eEmphasis == ZV_HAL_SYSPLL_FAVOR_LOCK_SPEED) {
        // Only the preference is stored; dividers already written to the PLL stay as they are.
        g_bSysPllFavorLockSpeed = eEmphasis == ZV_HAL_SYSPLL_FAVOR_LOCK_SPEED;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
