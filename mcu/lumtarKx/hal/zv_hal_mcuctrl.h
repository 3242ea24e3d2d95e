/*
 * MCU control: chip identity and feature flags, the INFO1 trim version, and
 * the core's debug block as the trace path uses it.
 *
 * The trim version is read from current INFO1 once and cached; the feature
 * query computes it when not cached yet. zv_hal_debug_enable counts its
 * callers and trace holders, powers the DEBUG domain on the first call and
 * sets the core's trace enable (DEMCR.TRCENA) and the DBGCTRL trace bits;
 * zv_hal_debug_trace_disable drops one trace holder and clears TRCENA with
 * the last. Both mask interrupts around their read-modify-writes.
 */
#ifndef ZV_HAL_MCUCTRL_H
#define ZV_HAL_MCUCTRL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- MCU control block (0x4000A000) ------------------------------------------ */
#define ZV_HAL_MCUCTRL_CHIPPN 0x4000A800u
#define ZV_HAL_MCUCTRL_CHIPID0 0x4000A804u
#define ZV_HAL_MCUCTRL_CHIPID1 0x4000A808u
#define ZV_HAL_MCUCTRL_CHIPREV 0x4000A80Cu /* revision byte: major 7:4, minor 3:0 */
#define ZV_HAL_MCUCTRL_VENDORID 0x4000A810u
#define ZV_HAL_MCUCTRL_SKU 0x4000A814u
#define ZV_HAL_MCUCTRL_VREFGEN2 0x4000A844u
#define ZV_HAL_MCUCTRL_VREFGEN3 0x4000A848u
#define ZV_HAL_MCUCTRL_VREFGEN4 0x4000A84Cu
#define ZV_HAL_MCUCTRL_VREFGEN5 0x4000A850u
#define ZV_HAL_MCUCTRL_VRCTRL 0x4000A860u
#define ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk (1u << 16)
#define ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKPDNB_Msk (1u << 17)
#define ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKRSTB_Msk (1u << 18)
#define ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKACTIVE_Msk (1u << 19)
#define ZV_HAL_MCUCTRL_LDOREG1 0x4000A880u
#define ZV_HAL_MCUCTRL_HFRC 0x4000A8C0u
#define ZV_HAL_MCUCTRL_HFRC_SIMOBUCKCLKEN_Msk (1u << 22)
#define ZV_HAL_MCUCTRL_BODCTRL 0x4000A900u
#define ZV_HAL_MCUCTRL_BODCTRL_BODRFPWD_Msk (1u << 12)
#define ZV_HAL_MCUCTRL_XTALCTRL 0x4000A920u
#define ZV_HAL_MCUCTRL_XTALGENCTRL 0x4000A924u
#define ZV_HAL_MCUCTRL_MRAMCRYPTOPWRCTRL 0x4000A980u
#define ZV_HAL_MCUCTRL_MRAMCRYPTOPWRCTRL_READY_Msk (1u << 8)
#define ZV_HAL_MCUCTRL_SHADOWVALID 0x4000A9BCu
#define ZV_HAL_MCUCTRL_SHADOWVALID_INFO1SELOTP_Msk (1u << 3)
#define ZV_HAL_MCUCTRL_WICCONTROL 0x4000AA1Cu
#define ZV_HAL_MCUCTRL_FORCEAXICLKEN 0x4000AA84u
#define ZV_HAL_MCUCTRL_SIMOBUCK0 0x4000AB3Cu
#define ZV_HAL_MCUCTRL_SIMOBUCK1 0x4000AB40u
#define ZV_HAL_MCUCTRL_SIMOBUCK1_TONCLKFORCEUSELOCALCLK_Msk (1u << 16)
#define ZV_HAL_MCUCTRL_SIMOBUCK1_TONCLKLOCALCLKENFORCE_Msk (1u << 17)
#define ZV_HAL_MCUCTRL_SIMOBUCK6 0x4000AB54u
#define ZV_HAL_MCUCTRL_SIMOBUCK7 0x4000AB58u
#define ZV_HAL_MCUCTRL_SIMOBUCK11 0x4000AB68u
#define ZV_HAL_MCUCTRL_PWRSW0 0x4000AB7Cu
#define ZV_HAL_MCUCTRL_PWRSW1 0x4000AB80u

/* MCU control debug register: DBGTPIUTRACEENABLE bit 0, DBGTPIUCLKSEL bits 3:1,
   trace path busy bit 4. */
#define ZV_HAL_MCUCTRL_DBGCTRL 0x4000AA50u
#define ZV_HAL_MCUCTRL_DBGCTRL_TRACEENABLE_Msk 1u
#define ZV_HAL_MCUCTRL_DBGCTRL_CLKSEL_Pos 1u
#define ZV_HAL_MCUCTRL_DBGCTRL_CLKSEL_Msk (0x7u << 1)
#define ZV_HAL_MCUCTRL_DBGCTRL_BUSY_Msk (1u << 4)

/* Reset generator status; bit 1 reports a reset cause whose bit 2 the start-up clears. */
#define ZV_HAL_RSTGEN_STAT 0x4000885Cu

/* The core's ROM table identification registers PID0..PID3, CID0..CID3. */
#define ZV_HAL_ROMTABLE_PID0 0xE00FEFE0u
#define ZV_HAL_ROMTABLE_CID0 0xE00FEFF0u

/* ---- trim version --------------------------------------------------------------- */
typedef union {
    uint32_t ui32;
    struct {
        uint32_t ui8TrimVerMin : 8;
        uint32_t ui8TrimVerMaj : 8;
        uint32_t bTrimVerValid : 1;
        uint32_t bTrimVerPCM : 1;
        uint32_t resv : 14;
    } s;
} zv_hal_mcuctrl_trimver_t;

/*
 * The trim version from current INFO1 words 580 and 588, cached once both
 * reads succeeded. NULL -> 6; otherwise the OR of the two read results (a
 * failed read is not cached, so a later call reads again).
 */
uint32_t zv_hal_mcuctrl_trim_version_get(uint32_t* pui32TrimVersion);

/* ---- identity and features ---------------------------------------------------------- */
typedef enum {
    ZV_HAL_MCUCTRL_INFO_FEATURES_AVAIL = 0,
    ZV_HAL_MCUCTRL_INFO_DEVICEID = 1
} zv_hal_mcuctrl_infoget_e;

typedef enum { ZV_HAL_MCUCTRL_DTCM_256K = 0 } zv_hal_mcuctrl_dtcm_e;
typedef enum { ZV_HAL_MCUCTRL_SSRAM_1M = 0, ZV_HAL_MCUCTRL_SSRAM_1P75M = 1 } zv_hal_mcuctrl_ssram_e;
typedef enum { ZV_HAL_MCUCTRL_MRAM_1M = 0, ZV_HAL_MCUCTRL_MRAM_2M = 1 } zv_hal_mcuctrl_mram_e;
typedef enum {
    ZV_HAL_MCUCTRL_NO_MVE = 0,
    ZV_HAL_MCUCTRL_INT_MVE = 1,
    ZV_HAL_MCUCTRL_FLT_MVE = 2
} zv_hal_mcuctrl_mve_e;

typedef struct {
    zv_hal_mcuctrl_dtcm_e eDTCMSize;
    zv_hal_mcuctrl_ssram_e eSharedSRAMSize;
    zv_hal_mcuctrl_mram_e eMRAMSize;
    bool bDISP;
    bool bSupportHPMode;
    bool bMIPIDSI;
    bool bGPU;
    bool bUSB;
    bool bSecBootFeature;
    bool bRadioDisable;
    bool bRadioBTBLE;
    bool bRadioBLE;
    bool bCM4DEBUG;
    bool bFPU;
    zv_hal_mcuctrl_mve_e eMVECfg;
    zv_hal_mcuctrl_trimver_t sTrimVer;
} zv_hal_mcuctrl_feature_t;

typedef struct {
    uint32_t ui32ChipPN;
    uint32_t ui32ChipID0;
    uint32_t ui32ChipID1;
    uint32_t ui32ChipRev;
    uint32_t ui32VendorID;
    uint32_t ui32SKU;
    uint32_t ui32Qualified;
    uint32_t ui32FlashSize; /* left as the caller set it */
    uint32_t ui32ITCMSize;  /* bytes, from the SKU tables */
    uint32_t ui32DTCMSize;
    uint32_t ui32SSRAMSize;
    uint32_t ui32MRAMSize;
    uint32_t ui32JedecPN;
    uint32_t ui32JedecJEPID;
    uint32_t ui32JedecCHIPREV;
    uint32_t ui32JedecCID;
} zv_hal_mcuctrl_device_t;

/* FEATURES_AVAIL fills a zv_hal_mcuctrl_feature_t, DEVICEID a
   zv_hal_mcuctrl_device_t; NULL or another request -> 6. */
uint32_t zv_hal_mcuctrl_info_get(zv_hal_mcuctrl_infoget_e eInfoGet, void* pInfo);

/* ---- debug block -------------------------------------------------------------------- */
/* Holders of the core's trace enable; 0 lets the power start-up switch the
   DEBUG domain off. */
extern uint8_t g_ui8TRCENAcount;

/* The wait for TRCENA to read 1 (0 or 4). */
uint32_t zv_hal_debug_enable(void);

/* 3 while other trace holders remain (one holder dropped); otherwise the
   wait for TRCENA to read 0 (0 or 4). */
uint32_t zv_hal_debug_trace_disable(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_MCUCTRL_H */
