/*
 * Selects one of two power strategies from the chip revision and trim version and routes later
 * calls to it through a table of function pointers. zv_hal_vornmgr_init fills the table and has to
 * run first; until then, or on a chip that gets no strategy, the slots are null and the entry
 * points do nothing and report success. It also holds helpers for the strategies: the buck's
 * state, the temperature range and a common default reset.
 */
#include "zv_hal_vornmgr.h"

#include "hw/reg.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_vornmgr_private.h"

zv_hal_vornmgr_state_t g_sVornMgr = {};
// These three flags are worked out afresh by each init. The four variables after them are not
// reset there.
bool g_bIsTrimver1 = false;
bool g_bIsTrimver1OrNewer = false;
bool g_bIsTrimver2OrNewer = false;
bool g_bFrcBuckAct = false;
uint32_t g_ui32HfxtalUserCount = 0u;
bool g_bCm4Sleep = false;
bool g_bIpcPending = false;

namespace {

constexpr uint32_t kRevision11 = 0x11u;

constexpr float kTempMin = -273.0f;
constexpr float kTempLowHigh = 50.0f;
/* A part reported hot is reported again only when it has cooled below 48
   degrees: the hysteresis keeps the buck decision from flapping at 50. */
constexpr float kTempHighLower = 48.0f;
constexpr float kTempMax = 1000.0f;

} // namespace

namespace zv_vornmgr {

// Reads the state from the power controller's status register, not from a software flag.
bool buck_active(void)
{
    return ((hw_reg_read32(ZV_HAL_PWRCTRL_VRSTATUS) & ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_Msk) >>
            ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_Pos) == ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_ACTIVE;
}

// Reads the temperature from pArgs and writes the bounds of its range back into the same struct.
// With a null pArgs, pui8Range is left unwritten.
uint32_t temperature_classify(void* pArgs, uint8_t* pui8Range)
{
    if (pArgs == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    auto* p = static_cast<zv_hal_vornmgr_tempco_param_t*>(pArgs);
    float fT = p->fTemperature;
    if (fT >= kTempMin && fT < kTempLowHigh) {
        *pui8Range = ZV_HAL_VORNMGR_TEMPCO_RANGE_LOW;
        p->fRangeLower = kTempMin;
        p->fRangeHigher = kTempLowHigh;
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (fT >= kTempLowHigh && fT < kTempMax) {
        *pui8Range = ZV_HAL_VORNMGR_TEMPCO_RANGE_HIGH;
        // Classification itself switches at 50; the hysteresis lies only in the reported bound.
        // After 55 degrees the range is 48 to 1000, so 49 is still inside it, yet classifying 49
        // afresh gives the low range. It works only if the caller waits until the bounds are left.
        p->fRangeLower = kTempHighLower;
        p->fRangeHigher = kTempMax;
        return ZV_HAL_STATUS_SUCCESS;
    }
    /* Below absolute zero, 1000 degrees or more, or not a number. */
    *pui8Range = ZV_HAL_VORNMGR_TEMPCO_OUT_OF_RANGE;
    p->fRangeLower = 0.0f;
    p->fRangeHigher = 0.0f;
    return ZV_HAL_STATUS_INVALID_ARG;
}

} // namespace zv_vornmgr

extern "C" {

uint32_t zv_hal_vornmgr_init(void)
{
    // Emptied first so that a repeated init leaves no hook behind from an earlier choice.
    g_sVornMgr = zv_hal_vornmgr_state_t{};
    uint32_t ui32Rev = hw_reg_read32(ZV_HAL_MCUCTRL_CHIPREV) & 0xFFu;
    // The trim version counts only on revision 0x11: 0 selects no strategy, 1 the first, and 2 or
    // more the second. Later revisions take the second whatever their trim, earlier ones none.
    // g_ui32TrimVer must hold its value before this point.
    g_bIsTrimver1 = ui32Rev == kRevision11 && g_ui32TrimVer == 1u;
    g_bIsTrimver1OrNewer = (ui32Rev == kRevision11 && g_ui32TrimVer != 0u) || ui32Rev > kRevision11;
    g_bIsTrimver2OrNewer = (ui32Rev == kRevision11 && g_ui32TrimVer > 1u) || ui32Rev > kRevision11;
    if (g_bIsTrimver2OrNewer) {
        g_sVornMgr.pfnVornmgrInit = zv_hal_vornmgr_trimver_2_init;
        g_sVornMgr.pfnVornmgrPSUpdate = zv_hal_vornmgr_trimver_2_power_state_update;
        g_sVornMgr.pfnVornMgrDefaultRst = zv_hal_vornmgr_trimver_2_default_reset;
        g_sVornMgr.pfnVornMgrSimobuckInitAftEnable = zv_hal_vornmgr_trimver_2_simobuck_init_aft_enable;
        g_sVornMgr.pfnTimerIntService = zv_hal_vornmgr_trimver_2_internal_timer_interrupt_service;
    } else if (g_bIsTrimver1) {
        // The first strategy has no hook for the time after buck enabling or for the timer
        // interrupt, so those slots stay null.
        g_sVornMgr.pfnVornmgrInit = zv_hal_vornmgr_trimver_1_init;
        g_sVornMgr.pfnVornmgrPSUpdate = zv_hal_vornmgr_trimver_1_power_state_update;
        g_sVornMgr.pfnVornMgrDefaultRst = zv_hal_vornmgr_trimver_1_default_reset;
    } else {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // The table stays filled even if the strategy's own init reports an error.
    return g_sVornMgr.pfnVornmgrInit();
}

uint32_t zv_hal_vornmgr_power_state_update(zv_hal_vornmgr_stimulus_e eStimulus, bool bOn, void* pArgs)
{
    return g_sVornMgr.pfnVornmgrPSUpdate != nullptr ? g_sVornMgr.pfnVornmgrPSUpdate(eStimulus, bOn, pArgs)
                                                   : (uint32_t)ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_vornmgr_simobuck_init_bfr_enable(void)
{
    // Init fills this slot for neither strategy, and a null slot counts as success.
    return g_sVornMgr.pfnVornMgrSimobuckInitBfrEnable != nullptr ? g_sVornMgr.pfnVornMgrSimobuckInitBfrEnable()
                                                                : (uint32_t)ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_vornmgr_simobuck_init_aft_enable(void)
{
    return g_sVornMgr.pfnVornMgrSimobuckInitAftEnable != nullptr ? g_sVornMgr.pfnVornMgrSimobuckInitAftEnable()
                                                                : (uint32_t)ZV_HAL_STATUS_SUCCESS;
}

void zv_hal_vornmgr_internal_timer_interrupt_service(void)
{
    if (g_sVornMgr.pfnTimerIntService != nullptr) {
        g_sVornMgr.pfnTimerIntService();
    }
}

uint32_t zv_hal_vornmgr_default_reset(void)
{
    return g_sVornMgr.pfnVornMgrDefaultRst != nullptr ? g_sVornMgr.pfnVornMgrDefaultRst() : (uint32_t)ZV_HAL_STATUS_SUCCESS;
}

/* Both strategies refuse a default reset while anything but OTP is powered,
   and otherwise make sure OTP is on. */
static uint32_t default_reset(void)
{
    // OTP is masked out because it is the one device allowed to be on; the audio subsystem has its
    // own status register and needs a separate test.
    if ((hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & ~ZV_HAL_PWRCTRL_DEVPWR_OTP_Msk) != 0u ||
        hw_reg_read32(ZV_HAL_PWRCTRL_AUDSSPWRSTATUS) != 0u) {
        return ZV_HAL_STATUS_FAIL;
    }
    bool bOtpOn = false;
    if (zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_OTP, &bOtpOn) != ZV_HAL_STATUS_SUCCESS) {
        return ZV_HAL_STATUS_FAIL;
    }
    if (bOtpOn) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // Any error from the power controller is reduced to FAIL.
    return zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_OTP) == ZV_HAL_STATUS_SUCCESS ? ZV_HAL_STATUS_SUCCESS
                                                                                           : ZV_HAL_STATUS_FAIL;
}

// Both strategies share the same reset; the two names fill their separate table slots.
uint32_t zv_hal_vornmgr_trimver_1_default_reset(void) { return default_reset(); }

uint32_t zv_hal_vornmgr_trimver_2_default_reset(void) { return default_reset(); }

} // extern "C"
