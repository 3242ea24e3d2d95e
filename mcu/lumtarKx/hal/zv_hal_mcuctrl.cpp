/*
 * Decodes the chip's identity registers and SKU word into structures for callers, works out the
 * trim version from two INFO1 words, and switches the core's trace enable on and off for several
 * users. The trim version is cached after the first complete read, and the feature query goes
 * through the same cached path. Trace users share a holder count: an enable takes a hold, a
 * disable gives one back, and the hardware bit is cleared when the last hold goes.
 */
#include "zv_hal_mcuctrl.h"

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_delay.h"
#include "zv_hal_info.h"
#include "cpu/irq_guard.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"

uint8_t g_ui8TRCENAcount = 0u;

namespace {

// Marks the cache as empty. A decoded version has its upper 14 bits zero, so it can never equal
// this value.
constexpr uint32_t kTrimVerUnknown = 0xFFFFFFFFu;
constexpr uint32_t kTrimWordA = 580u;
constexpr uint32_t kTrimWordB = 588u;
constexpr uint32_t kTrcenaWaitUs = 10u;
constexpr uint32_t kDefaultTpiuClkSel = 2u;

zv_hal_mcuctrl_trimver_t g_sTrimVerComplete = {kTrimVerUnknown};
uint8_t g_ui8DebugEnableCount = 0u;
uint8_t g_ui8PowerCount = 0u;
/* Bit 0: the first enable is done; bit 1: the DEBUG domain was already on then. */
uint8_t g_ui8PwrStDbgOnEntry = 0u;

/* SKU sizes in KB: MRAM by SKUMRAMSIZE (bits 3:2), {ITCM, DTCM, shared SRAM}
   by SKUSRAMSIZE (bit 0). */
constexpr uint32_t kMramKb[4] = {1024u, 2048u, 0u, 0u};
constexpr uint32_t kRamKb[2][3] = {{0u, 256u, 1024u}, {0u, 256u, 1792u}};

bool bit(uint32_t ui32Word, uint32_t ui32Bit) { return ((ui32Word >> ui32Bit) & 1u) != 0u; }

// Apart from the fixed DTCM size and the trim version, the fields come from one read of the SKU
// word.
void features_fill(zv_hal_mcuctrl_feature_t* psFeat)
{
    uint32_t ui32Sku = hw_reg_read32(ZV_HAL_MCUCTRL_SKU);
    psFeat->eDTCMSize = ZV_HAL_MCUCTRL_DTCM_256K;
    psFeat->eSharedSRAMSize = (zv_hal_mcuctrl_ssram_e)(ui32Sku & 1u);
    // Field values 2 and 3 have no enumerator; the size table gives 0 KB for them.
    psFeat->eMRAMSize = (zv_hal_mcuctrl_mram_e)hw_field_get(ui32Sku, 2u, 2u);
    psFeat->bDISP = bit(ui32Sku, 4u);
    // Either bit of the two-bit field is enough to report the mode.
    psFeat->bSupportHPMode = hw_field_get(ui32Sku, 5u, 2u) != 0u;
    psFeat->bMIPIDSI = bit(ui32Sku, 7u);
    psFeat->bGPU = bit(ui32Sku, 8u);
    psFeat->bUSB = bit(ui32Sku, 9u);
    psFeat->bSecBootFeature = bit(ui32Sku, 10u);
    psFeat->bRadioDisable = bit(ui32Sku, 11u);
    psFeat->bRadioBTBLE = bit(ui32Sku, 12u);
    psFeat->bRadioBLE = bit(ui32Sku, 13u);
    psFeat->bFPU = bit(ui32Sku, 19u);
    psFeat->eMVECfg = (zv_hal_mcuctrl_mve_e)hw_field_get(ui32Sku, 20u, 2u);
    psFeat->bCM4DEBUG = bit(ui32Sku, 22u);
    // The status of the query is dropped, so a failed read shows up only as bTrimVerValid being 0.
    uint32_t ui32TrimVer = kTrimVerUnknown;
    (void)zv_hal_mcuctrl_trim_version_get(&ui32TrimVer);
    psFeat->sTrimVer.ui32 = ui32TrimVer;
}

void device_fill(zv_hal_mcuctrl_device_t* psDev)
{
    psDev->ui32ChipPN = hw_reg_read32(ZV_HAL_MCUCTRL_CHIPPN);
    psDev->ui32ChipID0 = hw_reg_read32(ZV_HAL_MCUCTRL_CHIPID0);
    psDev->ui32ChipID1 = hw_reg_read32(ZV_HAL_MCUCTRL_CHIPID1);
    psDev->ui32ChipRev = hw_reg_read32(ZV_HAL_MCUCTRL_CHIPREV);
    psDev->ui32VendorID = hw_reg_read32(ZV_HAL_MCUCTRL_VENDORID);
    psDev->ui32SKU = hw_reg_read32(ZV_HAL_MCUCTRL_SKU);
    psDev->ui32Qualified = 1u;
    // SKU bit 0 picks the RAM row and bits 3:2 the MRAM entry. A SKU ending in 0x5 gives 1792 KB
    // of shared SRAM and 2048 KB of MRAM, stored as 1835008 and 2097152 bytes.
    const uint32_t* pRam = kRamKb[psDev->ui32SKU & 1u];
    psDev->ui32ITCMSize = pRam[0] * 1024u;
    psDev->ui32DTCMSize = pRam[1] * 1024u;
    psDev->ui32SSRAMSize = pRam[2] * 1024u;
    psDev->ui32MRAMSize = kMramKb[hw_field_get(psDev->ui32SKU, 2u, 2u)] * 1024u;

    uint32_t ui32Pid[4];
    uint32_t ui32Cid[4];
    // Each identification register carries one byte, in bits 7:0 of its word.
    for (uint32_t i = 0; i < 4u; i++) {
        ui32Pid[i] = hw_reg_read32(ZV_HAL_ROMTABLE_PID0 + 4u * i) & 0xFFu;
        ui32Cid[i] = hw_reg_read32(ZV_HAL_ROMTABLE_CID0 + 4u * i) & 0xFFu;
    }
    // The fields straddle the byte registers. With PID1 = 0xB4 and PID2 = 0x1B, the part number
    // gets 4 as its top digit, the JEP ID is 0xBB, and the revision is 0x10 plus the high digit of
    // PID3.
    psDev->ui32JedecPN = ui32Pid[0] | (ui32Pid[1] & 0xFu) << 8;
    psDev->ui32JedecJEPID = ui32Pid[1] >> 4 | (ui32Pid[2] & 0xFu) << 4;
    psDev->ui32JedecCHIPREV = (ui32Pid[2] & 0xF0u) | ui32Pid[3] >> 4;
    psDev->ui32JedecCID = ui32Cid[0] | ui32Cid[1] << 8 | ui32Cid[2] << 16 | ui32Cid[3] << 24;
}

constexpr uint32_t kDemcr = 0xE000EDFCu;

// Polls DEMCR until the trace bit equals the given value, for at most about 10 us; both callers
// hold interrupts masked meanwhile.
uint32_t trcena_wait(uint32_t ui32Value)
{
    return zv_hal_delay_us_status_change(kTrcenaWaitUs, kDemcr, CoreDebug_DEMCR_TRCENA_Msk, ui32Value);
}

} // namespace

extern "C" {

uint32_t zv_hal_mcuctrl_trim_version_get(uint32_t* pui32TrimVersion)
{
    if (pui32TrimVersion == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (g_sTrimVerComplete.ui32 != kTrimVerUnknown) {
        *pui32TrimVersion = g_sTrimVerComplete.ui32;
        return ZV_HAL_STATUS_SUCCESS;
    }
    uint32_t ui32A = 0u;
    uint32_t ui32B = 0u;
    uint32_t ui32StatusA = zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1, kTrimWordA, 1u, &ui32A);
    uint32_t ui32StatusB = zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1, kTrimWordB, 1u, &ui32B);
    zv_hal_mcuctrl_trimver_t sVer = {0u};
    // A zero first word, or a failure of either read, yields a version without the valid bit.
    if (ui32StatusA == ZV_HAL_STATUS_SUCCESS && ui32StatusB == ZV_HAL_STATUS_SUCCESS && ui32A != 0u) {
        // A first word from 1 to 0xFE is the major number and the second word holds the minor: 2
        // and 5 give 0x00030205, with the valid and PCM bits set.
        if (ui32A < 0xFFu) {
            sVer.s.ui8TrimVerMin = ui32B & 0xFFu;
            sVer.s.ui8TrimVerMaj = ui32A & 0xFFu;
            sVer.s.bTrimVerValid = 1u;
            sVer.s.bTrimVerPCM = 1u;
        } else {
            // From 0xFF up, the low byte of the first word is the minor number and the major stays
            // 0, without the PCM bit: 0x103 gives 0x00010003.
            sVer.s.ui8TrimVerMin = ui32A & 0xFFu;
            sVer.s.bTrimVerValid = 1u;
        }
    } else {
        sVer.ui32 = ui32A & 0xFFu;
    }
    // Two different failure codes can merge into a third value, so compare the result with success
    // only.
    uint32_t ui32Status = ui32StatusA | ui32StatusB;
    /* A failed read (OTP not powered yet, say) is not cached: a later call
       reads again instead of reporting the failure's value as success. */
    if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
        g_sTrimVerComplete = sVer;
    }
    *pui32TrimVersion = sVer.ui32;
    return ui32Status;
}

// pInfo carries no size, so the caller must pass the structure that matches the request.
uint32_t zv_hal_mcuctrl_info_get(zv_hal_mcuctrl_infoget_e eInfoGet, void* pInfo)
{
    if (pInfo == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    switch (eInfoGet) {
    case ZV_HAL_MCUCTRL_INFO_FEATURES_AVAIL:
        features_fill(static_cast<zv_hal_mcuctrl_feature_t*>(pInfo));
        return ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_MCUCTRL_INFO_DEVICEID:
        device_fill(static_cast<zv_hal_mcuctrl_device_t*>(pInfo));
        return ZV_HAL_STATUS_SUCCESS;
    default:
        return ZV_HAL_STATUS_INVALID_ARG;
    }
}

// Takes a trace hold on every call, even when the wait fails, so each call needs its own
// zv_hal_debug_trace_disable whatever it returned.
uint32_t zv_hal_debug_enable(void)
{
    zv::PrimaskGuard masked;
    // Only the very first call looks at the DEBUG domain, and it does so before the trace enable
    // is set.
    if (g_ui8DebugEnableCount++ == 0u) {
        g_ui8PwrStDbgOnEntry |= 1u;
        bool bOn = false;
        (void)zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_DEBUG, &bOn);
        if (bOn) {
            g_ui8PwrStDbgOnEntry |= 2u;
        } else {
            (void)zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_DEBUG);
            g_ui8PowerCount++;
        }
    }
    g_ui8TRCENAcount++;
    CoreDebug->DEMCR |= CoreDebug_DEMCR_TRCENA_Msk;
    uint32_t ui32Status = trcena_wait(CoreDebug_DEMCR_TRCENA_Msk);
    uint32_t ui32DbgCtrl = hw_reg_read32(ZV_HAL_MCUCTRL_DBGCTRL);
    // A clock selection already in place is kept; only 0 is replaced by the default. A register
    // reading 0 is thus written as 0x5: selection 2 in bits 3:1 plus the enable bit.
    if ((ui32DbgCtrl & ZV_HAL_MCUCTRL_DBGCTRL_CLKSEL_Msk) == 0u) {
        ui32DbgCtrl |= kDefaultTpiuClkSel << ZV_HAL_MCUCTRL_DBGCTRL_CLKSEL_Pos;
    }
    hw_reg_write32(ZV_HAL_MCUCTRL_DBGCTRL, ui32DbgCtrl | ZV_HAL_MCUCTRL_DBGCTRL_TRACEENABLE_Msk);
    return ui32Status;
}

// Touches only the hold count and TRCENA; the DEBUG domain stays powered and DBGCTRL keeps its
// bits. After two enables, the first call returns in-use and the second clears the bit.
uint32_t zv_hal_debug_trace_disable(void)
{
    zv::PrimaskGuard masked;
    if (g_ui8TRCENAcount > 1u) {
        g_ui8TRCENAcount--;
        return ZV_HAL_STATUS_IN_USE;
    }
    // A call without any hold also lands here, so the count stays at 0 instead of wrapping to 255.
    g_ui8TRCENAcount = 0u;
    CoreDebug->DEMCR &= ~CoreDebug_DEMCR_TRCENA_Msk;
    uint32_t ui32Status = trcena_wait(0u);
    return ui32Status;
}

} // extern "C"
