/*
 * Power start-up: the one-time MCU and power-state manager set-up, the
 * board's low-power initialisation and the temperature report.
 */
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_clkgen.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_crm.h"
#include "zv_hal_delay.h"
#include "zv_hal_info.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_vornmgr.h"

// Brings the power-state manager up once, then puts memories, clocks and power switches into their
// low-power settings. The one-time set-up runs behind a flag: it powers OTP when INFO1 is selected
// from there, reads the trim version, fills the INFO1 cache and starts the manager last. The
// low-power step and the temperature report both run that set-up first if it has not yet
// succeeded. The order matters because the INFO1 reads need OTP powered, while the low-power step
// switches OTP off again.
zv_hal_pwrctrl_info1_regs_t g_sINFO1regs = {};
uint32_t g_ui32TrimVer = 0xFFFFFFFFu;
uint32_t g_orig_TVRGCVREFTRIM = 0u;
uint32_t g_orig_TVRGFVREFTRIM = 0u;
uint32_t g_orig_CORELDOTEMPCOTRIM = 0u;
uint32_t g_orig_CORELDOACTIVETRIM = 0u;
bool g_bOrigTrimsStored = false;

namespace {

// Set only after the manager started successfully, so a failed set-up is tried again by the next
// caller.
bool g_bMcuVornmgrInitDone = false;

constexpr uint32_t kTrimVerUnread = 0xFFFFFFFFu;
constexpr uint32_t kTrimVerWord = 580u;
constexpr uint32_t kDomainWaitUs = 5u;
constexpr uint32_t kDbgCtrlTraceBits = 0xFu;
constexpr uint32_t kRstStatCause = 1u << 1;
constexpr uint32_t kRstStatClear = 1u << 2;
constexpr uint32_t kDeepIsWic = 1u;
constexpr uint32_t kFrcAxiClk = 1u;
/* MEMPWRSTATUS bits that follow MEMPWREN (DTCM, MRAM) and the ROM's. */
constexpr uint32_t kMemStatusMsk = 0x1Fu | ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk;
/* MISC power-on clock enables and clock gating. */
constexpr uint32_t kMiscClear = 1u << 15;
// Bits 9-14, 16, 17 and 19-23, together 0xFB7E00. Bit 18 is in neither MISC constant and keeps its
// value.
constexpr uint32_t kMiscSet = (0x3Fu << 9) | (1u << 16) | (1u << 17) | (0x1Fu << 19);

bool info1_in_otp(void)
{
    return (hw_reg_read32(ZV_HAL_MCUCTRL_SHADOWVALID) & ZV_HAL_MCUCTRL_SHADOWVALID_INFO1SELOTP_Msk) != 0u;
}

bool otp_on(void)
{
    bool bOn = false;
    (void)zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_OTP, &bOn);
    return bOn;
}

/* Fills the INFO1 cache; stops at the first failed read. */
void info1_cache_fill(void)
{
    // One row per run of consecutive words. A row with more than one word writes past its named
    // field into the fields after it, so the cache struct's field order must match the INFO1
    // layout.
    struct Read {
        zv_hal_info_infospace_e eSpace;
        uint32_t ui32Offset;
        uint32_t ui32Words;
        uint32_t* pui32Dst;
    };
    zv_hal_pwrctrl_info1_regs_t& c = g_sINFO1regs;
    const Read kReads[] = {
        {ZV_HAL_INFO_INFOSPACE_MRAM_INFO1, 1152u, 2u, &c.ui32SBLVer0},
        {ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1, 516u, 1u, &c.ui32MAINPTR},
        {ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1, 518u, 1u, &c.ui32SBLOTA},
        {ZV_HAL_INFO_INFOSPACE_OTP_INFO1, 520u, 8u, &c.ui32SOCID0},
        {ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1, 576u, 3u, &c.ui32TEMP_CAL_ATE},
        {ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1, 586u, 2u, &c.ui32ADC_GAIN_ERR},
    };
    for (const Read& p : kReads) {
        if (zv_hal_info1_read(p.eSpace, p.ui32Offset, p.ui32Words, p.pui32Dst) != ZV_HAL_STATUS_SUCCESS) {
            return;
        }
    }
    // Reached only when all the reads succeeded. After a failure the fields already read stay
    // filled, but the cache is not marked valid.
    c.ui32INFO1GlobalValid = ZV_HAL_PWRCTRL_INFO1_VALID;
}

// The low five bits sit at the same positions in the enable and status registers, but the ROM has
// a separate mask in each. Enables of 0x1F without the ROM bit give status 0x1F; with it, the ROM
// status bit is added.
uint32_t mem_status_of(uint32_t ui32Enables)
{
    uint32_t ui32Status = ui32Enables & 0x1Fu;
    if (ui32Enables & ZV_HAL_PWRCTRL_MEMPWREN_ROM_Msk) {
        ui32Status |= ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk;
    }
    return ui32Status;
}

// Interrupts are masked for the register write only, not for the wait of up to 5 us. The result is
// the wait's status: success once the status bits match what the enables ask for.
uint32_t mem_enables_write(uint32_t ui32Enables)
{
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    hw_reg_write32(ZV_HAL_PWRCTRL_MEMPWREN, ui32Enables);
    zv_hal_interrupt_master_set(ui32State);
    return zv_hal_delay_us_status_change(kDomainWaitUs, ZV_HAL_PWRCTRL_MEMPWRSTATUS, kMemStatusMsk,
                                         mem_status_of(ui32Enables));
}

/* MRAM powered down and DTCM retained in sleep. */
void mem_retention_set(void)
{
    hw_reg_modify32(ZV_HAL_PWRCTRL_MEMRETCFG,
                    ZV_HAL_PWRCTRL_MEMRETCFG_NVMPWDSLP_Msk | ZV_HAL_PWRCTRL_MEMRETCFG_TCMPWDSLP_Msk,
                    ZV_HAL_PWRCTRL_MEMRETCFG_NVMPWDSLP_Msk);
}

/* Only DTCM and MRAM stay powered; the boot ROM comes on when called. */
void memory_power_setup(void)
{
    if (hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS) & ZV_HAL_PWRCTRL_MEMPWRSTATUS_MRAM_Msk) {
        hw_reg_set32(ZV_HAL_MCUCTRL_FORCEAXICLKEN, kFrcAxiClk);
    }
    // The whole status register is compared, so the shortcut applies only when DTCM and MRAM are
    // on and no other bit is set.
    if (hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS) == ZV_HAL_PWRCTRL_MEM_DTCM_MRAM) {
        mem_retention_set();
        return;
    }
    (void)mem_enables_write(hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWREN) & ZV_HAL_PWRCTRL_MEM_DTCM_MRAM);
    // Power changes in three steps: the first write only removes domains, the manager then hears
    // of the DTCM and MRAM load, and the second write switches on whichever of the two was still
    // off.
    uint32_t ui32Mem = ZV_HAL_PWRCTRL_MEM_DTCM_MRAM;
    (void)zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_MEMPWR, true, &ui32Mem);
    (void)mem_enables_write(ZV_HAL_PWRCTRL_MEM_DTCM_MRAM);
    hw_reg_clear32(ZV_HAL_MCUCTRL_FORCEAXICLKEN, kFrcAxiClk);
    // The write results above are ignored; this comparison decides instead. Retention stays
    // unchanged if the domains have not settled to their enables.
    if ((hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS) & kMemStatusMsk) ==
        mem_status_of(hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWREN))) {
        mem_retention_set();
    }
}

// Later calls return early, so the globals keep the first values read even if the trim registers
// change afterwards.
void trims_save_once(void)
{
    if (g_bOrigTrimsStored) {
        return;
    }
    g_orig_TVRGCVREFTRIM = hw_reg_read32(ZV_HAL_MCUCTRL_VREFGEN2) & 0x7Fu;
    g_orig_TVRGFVREFTRIM = hw_reg_read32(ZV_HAL_MCUCTRL_VREFGEN4) & 0x7Fu;
    uint32_t ui32Ldo = hw_reg_read32(ZV_HAL_MCUCTRL_LDOREG1);
    // Two trims share this register: bits 13:10 and bits 9:0. A value of 0x1523 gives a
    // temperature trim of 5 and an active trim of 0x123.
    g_orig_CORELDOTEMPCOTRIM = (ui32Ldo >> 10) & 0xFu;
    g_orig_CORELDOACTIVETRIM = ui32Ldo & 0x3FFu;
    g_bOrigTrimsStored = true;
}

} // namespace

extern "C" {

uint32_t zv_hal_pwrctrl_mcu_and_vornmgr_init(void)
{
    if (g_bMcuVornmgrInitDone) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    uint32_t ui32Stat = hw_reg_read32(ZV_HAL_RSTGEN_STAT);
    if (ui32Stat & kRstStatCause) {
        hw_reg_write32(ZV_HAL_RSTGEN_STAT, ui32Stat & ~kRstStatClear);
    }
    // Trace and the debug domain are switched off only when the trace count is zero, so a debug
    // user that is already counted keeps them.
    if (g_ui8TRCENAcount == 0u) {
        (void)zv_hal_debug_trace_disable();
        (void)zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_DEBUG);
        hw_reg_clear32(ZV_HAL_MCUCTRL_DBGCTRL, kDbgCtrlTraceBits);
    }
    hw_reg_write32(ZV_HAL_PWRCTRL_CPDLPSTATE, 0u);
    hw_reg_set32(ZV_HAL_MCUCTRL_WICCONTROL, kDeepIsWic);
    // Must come before the INFO1 read below, which would otherwise address an unpowered OTP.
    if (info1_in_otp() && !otp_on()) {
        (void)zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_OTP);
    }
    uint32_t ui32TrimVersion = 0u;
    (void)zv_hal_mcuctrl_trim_version_get(&ui32TrimVersion);
    if (g_ui32TrimVer == kTrimVerUnread) {
        uint32_t ui32Raw = 0u;
        /* A failed read counts as trim version 0 (no strategy), never as the
           unread marker, which would compare as the newest version. */
        if (zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1, kTrimVerWord, 1u, &ui32Raw) !=
            ZV_HAL_STATUS_SUCCESS) {
            ui32Raw = 0u;
        }
        g_ui32TrimVer = ui32Raw;
    }
    // OTP power is tested again because the result of the enable above was ignored. If it is still
    // off, the cache is left unfilled.
    if (info1_in_otp() && otp_on()) {
        info1_cache_fill();
    }
    uint32_t ui32Status = zv_hal_vornmgr_init();
    if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
        g_bMcuVornmgrInitDone = true;
    }
    return ui32Status;
}

// Returns success whatever the steps report; their results are dropped. Callers cannot use the
// return value to learn whether a domain, the SRAM or the clock manager was set up.
uint32_t zv_hal_pwrctrl_low_power_init(void)
{
    if (!g_bMcuVornmgrInitDone) {
        (void)zv_hal_pwrctrl_mcu_and_vornmgr_init();
    }
    (void)zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO);
    (void)zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP);
    g_eCurROMPwrMode = ZV_HAL_PWRCTRL_ROM_AUTO;
    hw_reg_modify32(ZV_HAL_PWRCTRL_MEMRETCFG, ZV_HAL_PWRCTRL_MEMRETCFG_NVMPWDCFG_Msk,
                    1u << ZV_HAL_PWRCTRL_MEMRETCFG_NVMPWDCFG_Pos);
    memory_power_setup();
    // A local copy is passed by pointer, so the shared default configuration cannot be altered
    // through it.
    zv_hal_pwrctrl_sram_memcfg_t sSram = g_DefaultSRAMCfg;
    (void)zv_hal_pwrctrl_sram_config(&sSram);
    hw_reg_modify32(ZV_HAL_CLKGEN_MISC, kMiscClear | kMiscSet, kMiscSet);
    hw_reg_write32(ZV_HAL_CLKGEN_CLKCTRL, 0u);
    trims_save_once();
    hw_reg_set32(ZV_HAL_MCUCTRL_PWRSW0, 1u << 30);
    hw_reg_set32(ZV_HAL_MCUCTRL_PWRSW1, (1u << 16) | (1u << 11));
    hw_reg_set32(ZV_HAL_PWRCTRL_MRAMEXTCTRL, ZV_HAL_PWRCTRL_MRAMEXTCTRL_AUTOWAKEUP_Msk);
    (void)zv_hal_crm_initialize();
    (void)zv_hal_clkmgr_initialize();
    return ZV_HAL_STATUS_SUCCESS;
}

// Passes the temperature to the manager and hands back the range it answers with. If the set-up
// fails, its status is returned and the thresholds are not written; if the manager refuses the
// update, both become 0.
uint32_t zv_hal_pwrctrl_temp_update(float fCurTemp, zv_hal_pwrctrl_temp_thresh_t* psTempThresh)
{
    if (psTempThresh == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (!g_bMcuVornmgrInitDone) {
        uint32_t ui32Status = zv_hal_pwrctrl_mcu_and_vornmgr_init();
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    // Used in both directions: the temperature goes in, and the manager fills the two range fields
    // that start at 0.
    zv_hal_vornmgr_tempco_param_t sParam = {fCurTemp, 0.0f, 0.0f};
    if (zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_TEMP, true, &sParam) != ZV_HAL_STATUS_SUCCESS) {
        psTempThresh->fLowThresh = 0.0f;
        psTempThresh->fHighThresh = 0.0f;
        return ZV_HAL_STATUS_FAIL;
    }
    psTempThresh->fLowThresh = sParam.fRangeLower;
    psTempThresh->fHighThresh = sParam.fRangeHigher;
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
