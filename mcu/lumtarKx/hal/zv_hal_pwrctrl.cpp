/*
 * Switches power domains, shared SRAM, boot ROM, regulators and PLL supplies by changing enable
 * registers and then, for most switches, waiting for the matching status bits. The peripheral
 * functions are driven by one table that is indexed by the peripheral enum, and small helpers
 * read, write and report a row. Adding a load follows the path report, enable, wait; removing one
 * runs it backwards as disable, wait, report. The hardware registers hold nearly all the state, so
 * repeated calls are recognised by reading them back, and the ROM mode variable is the only
 * writable variable defined here. CRYPTO depends on OTP being powered first, and its orderly
 * shutdown goes through the control entry.
 */
#include "zv_hal_pwrctrl.h"

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_dcu.h"
#include "zv_hal_delay.h"
#include "cpu/irq_guard.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_status.h"
#include "zv_hal_syspll.h"
#include "zv_hal_vornmgr.h"

// Both macros fill a zu_pwr_s in field order. The rows they build are looked up by the
// zv_hal_pwrctrl_periph_e value, so a row added or moved without the same change in the enum would
// switch the wrong domain.
#define DEV(en, st) {ZV_HAL_PWRCTRL_DEVPWREN, (en), ZV_HAL_PWRCTRL_DEVPWRSTATUS, (st)}
// Audio rows use one bit value for both enable and status, so no audio domain shares a status
// group.
#define AUD(en) {ZV_HAL_PWRCTRL_AUDSSPWREN, (en), ZV_HAL_PWRCTRL_AUDSSPWRSTATUS, (en)}

/* Domains that share a status group report the group's bits together. */
const struct zu_pwr_s zv_hal_pwrctrl_peripheral_control[ZV_HAL_PWRCTRL_PERIPH_MAX] = {
    DEV(0x00000002u, 0x0000001Eu), /* IOM0 */
    DEV(0x00000004u, 0x0000001Eu), /* IOM1 */
    DEV(0x00000008u, 0x0000001Eu), /* IOM2 */
    DEV(0x00000010u, 0x0000001Eu), /* IOM3 */
    DEV(0x00000020u, 0x40000060u), /* IOM4 */
    DEV(0x00000040u, 0x40000060u), /* IOM5 */
    DEV(0x00000080u, 0x00000080u), /* I3CPHY */
    DEV(0x00000200u, 0x00000600u), /* UART0 */
    DEV(0x00000400u, 0x00000600u), /* UART1 */
    DEV(0x00002000u, 0x00002000u), /* ADC */
    DEV(0x00004000u, 0x00004000u), /* MSPI0 */
    DEV(0x00008000u, 0x00008000u), /* MSPI1 */
    DEV(0x00010000u, 0x00010000u), /* MSPI2 */
    DEV(0x00040000u, 0x00040000u), /* GFX */
    DEV(0x00080000u, 0x00080000u), /* DISP */
    DEV(0x00100000u, 0x00100000u), /* DISPPHY */
    DEV(0x00200000u, 0x00200000u), /* CRYPTO */
    DEV(0x00400000u, 0x00400000u), /* SDIO0 */
    DEV(0x00800000u, 0x00800000u), /* SDIO1 */
    DEV(0x01000000u, 0x01000000u), /* USB */
    DEV(0x02000000u, 0x02000000u), /* USBPHY */
    DEV(0x04000000u, 0x04000000u), /* DEBUG */
    DEV(0x08000000u, 0x08000000u), /* OTP */
    DEV(0x10000000u, 0x30000000u), /* IOSFD0 */
    DEV(0x20000000u, 0x30000000u), /* IOSFD1 */
    DEV(0x40000000u, 0x40000060u), /* I3C */
    DEV(0x80000000u, 0x80000000u), /* NETAOL */
    AUD(0x00000004u),              /* PDM0 */
    AUD(0x00000040u),              /* I2S0 */
};

#undef DEV
#undef AUD

// Passed to zv_hal_pwrctrl_sram_config, this gives a retention word of 0: the three active fields
// are 0 and the retain field gives 3 - 3 = 0, so no bank is powered down in sleep.
const zv_hal_pwrctrl_sram_memcfg_t g_DefaultSRAMCfg = {ZV_HAL_PWRCTRL_SRAM_1P75M, ZV_HAL_PWRCTRL_SRAM_NONE,
                                                       ZV_HAL_PWRCTRL_SRAM_NONE, ZV_HAL_PWRCTRL_SRAM_NONE,
                                                       ZV_HAL_PWRCTRL_SRAM_1P75M};
// While this is not ROM_AUTO, zv_hal_pwrctrl_rom_enable and zv_hal_pwrctrl_rom_disable return
// success without touching a register.
zv_hal_pwrctrl_rom_select_e g_eCurROMPwrMode = ZV_HAL_PWRCTRL_ROM_ALWAYS_ON;

namespace {

// The wait limits with the suffix Us are upper bounds in microseconds for a status to follow;
// kOtpSettleUs is instead a fixed delay that is spent in full.
constexpr uint32_t kDomainWaitUs = 5u;
constexpr uint32_t kOtpSettleUs = 100u;
constexpr uint32_t kCryptoWaitUs = 100u;
constexpr uint32_t kOtpIdleWaitUs = 100000u;
constexpr uint32_t kOtpPtmStat = 0x40009AC4u;
// A count of register reads, not a time, so the real limit depends on the core and bus speed.
constexpr uint32_t kRomPollReads = 10000u;
constexpr uint32_t kDbgCtrlTraceBits = 0xFu;
constexpr uint32_t kSimobuck0Init = 0x7FFBFu;
// Has to fit the six-bit field that it is shifted into, so 63 is the largest usable value.
constexpr uint32_t kXtalBiasTrimDeepSleep = 32u;
constexpr uint32_t kDemcr = 0xE000EDFCu;

// Does no range check; the public functions compare the index with ZV_HAL_PWRCTRL_PERIPH_MAX
// before they get here.
const zu_pwr_s& row(uint32_t ui32Index) { return zv_hal_pwrctrl_peripheral_control[ui32Index]; }

// Tells what was requested for this one domain. The status register cannot answer that, because
// grouped domains raise the same status bits.
bool enable_bit_set(uint32_t ui32Index)
{
    return (hw_reg_read32(row(ui32Index).ui32PwrEnRegAddr) & row(ui32Index).ui32PeriphEnable) != 0u;
}

// Relies on the audio domains being the last entries of the enum, from PDM0 upwards. A non-audio
// peripheral added after PDM0 would be reported under the audio stimulus.
bool audio_domain(uint32_t ui32Index) { return ui32Index >= ZV_HAL_PWRCTRL_PERIPH_PDM0; }

/* Another domain of the same status group still enabled. */
bool group_member_on(uint32_t ui32Index)
{
    // Members are recognised by an identical status register and an identical status mask. IOM4,
    // IOM5 and I3C all carry 0x40000060 and so form one group, although their enable bits are
    // 0x20, 0x40 and 0x40000000.
    for (uint32_t j = 0; j < ZV_HAL_PWRCTRL_PERIPH_MAX; j++) {
        if (j != ui32Index && row(j).ui32PwrStatReqAddr == row(ui32Index).ui32PwrStatReqAddr &&
            row(j).ui32PeriphStatus == row(ui32Index).ui32PeriphStatus && enable_bit_set(j)) {
            return true;
        }
    }
    return false;
}

// The enable registers are shared by many domains, so the read-modify-write is masked; an
// interrupt that switched another domain between the read and the write would otherwise have its
// change overwritten.
void enable_bit_write(uint32_t ui32Index, bool bOn)
{
    zv::PrimaskGuard masked;
    if (bOn) {
        hw_reg_set32(row(ui32Index).ui32PwrEnRegAddr, row(ui32Index).ui32PeriphEnable);
    } else {
        hw_reg_clear32(row(ui32Index).ui32PwrEnRegAddr, row(ui32Index).ui32PeriphEnable);
    }
}

// The manager is given the status mask, not the enable bit, so loads are counted per status group:
// IOM0 and IOM3 both report 0x1E.
uint32_t report_domain(uint32_t ui32Index, bool bOn)
{
    uint32_t ui32Mask = row(ui32Index).ui32PeriphStatus;
    return zv_hal_vornmgr_power_state_update(audio_domain(ui32Index) ? ZV_HAL_VORNMGR_STIM_AUDSSPWR
                                                                     : ZV_HAL_VORNMGR_STIM_DEVPWR,
                                             bOn, &ui32Mask);
}

// The GPU is reported as a state instead of a domain mask. The on flag is derived from that state
// and is true for ACTIVE alone.
uint32_t report_gpu(zv_hal_vornmgr_gpu_state_e eState)
{
    uint8_t ui8State = (uint8_t)eState;
    return zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_GPU_STATE, eState == ZV_HAL_VORNMGR_GPUSTATE_ACTIVE,
                                             &ui8State);
}

bool otp_powered(void) { return (hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & ZV_HAL_PWRCTRL_DEVPWR_OTP_Msk) != 0u; }

// Clears the core's trace enable before the trace control bits. It runs ahead of removing power
// from the DEBUG domain, both for a single disable and when everything is switched off.
void trace_off(void)
{
    hw_reg_clear32(kDemcr, CoreDebug_DEMCR_TRCENA_Msk);
    hw_reg_clear32(ZV_HAL_MCUCTRL_DBGCTRL, kDbgCtrlTraceBits);
}

/* Polls a status bit by reads alone (the ROM power switch is faster than a
   microsecond step). */
uint32_t poll_reads(uint32_t ui32Addr, uint32_t ui32Mask, uint32_t ui32Value)
{
    for (uint32_t i = 0; i < kRomPollReads; i++) {
        if ((hw_reg_read32(ui32Addr) & ui32Mask) == ui32Value) {
            return ZV_HAL_STATUS_SUCCESS;
        }
    }
    return ZV_HAL_STATUS_TIMEOUT;
}

/* Powered shared SRAM by configuration, in quarter megabytes. */
uint32_t sram_quarters(uint32_t ui32Cfg)
{
    // The configuration codes are not in size order: code 1 is 1 MB (4 quarters) and code 2 is
    // 0.75 MB (3 quarters). Growth therefore has to be judged on these sizes, not on the codes.
    switch (ui32Cfg & 3u) {
    case ZV_HAL_PWRCTRL_SRAM_1M:
        return 4u;
    case ZV_HAL_PWRCTRL_SRAM_0P75M:
        return 3u;
    case ZV_HAL_PWRCTRL_SRAM_1P75M:
        return 7u;
    default:
        return 0u;
    }
}

// Changes the powered SRAM and reports it on the side of the switch where the regulator covers the
// larger load. From 1M to 0P75M the sizes are 4 and 3, so this counts as shrinking and is reported
// last, even though the code rises from 1 to 2.
uint32_t sram_switch(zv_hal_pwrctrl_sram_memcfg_t* psConfig)
{
    uint32_t ui32Cur = hw_reg_read32(ZV_HAL_PWRCTRL_SSRAMPWRST) & 3u;
    uint32_t ui32New = (uint32_t)psConfig->eSRAMCfg & 3u;
    // The comparison is with the status register, so an unchanged size causes neither a write nor
    // a report.
    if (ui32Cur == ui32New) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    bool bGrow = sram_quarters(ui32New) > sram_quarters(ui32Cur);
    // Growing must be announced first. If the manager refuses, the function leaves with the SRAM
    // power unchanged.
    if (bGrow) {
        uint32_t ui32Status = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_SSRAMPWR, true, psConfig);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    hw_reg_modify32(ZV_HAL_PWRCTRL_SSRAMPWREN, 3u, ui32New);
    zv_hal_interrupt_master_set(ui32State);
    if (zv_hal_delay_us_status_change(kDomainWaitUs, ZV_HAL_PWRCTRL_SSRAMPWRST, 3u, ui32New) != ZV_HAL_STATUS_SUCCESS) {
        return ZV_HAL_STATUS_TIMEOUT;
    }
    if ((hw_reg_read32(ZV_HAL_PWRCTRL_SSRAMPWRST) & 3u) != ui32New) {
        return ZV_HAL_STATUS_FAIL;
    }
    // Shrinking is reported only once the status confirms it, so the regulator is not told of a
    // lower load while the banks may still draw power.
    if (!bGrow) {
        return zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_SSRAMPWR, false, psConfig);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

// Brings the crypto block to its ready-for-power-down state and then disables its domain. If the
// ready flag is already up, the request is skipped. Otherwise up to three waits of 100 us each can
// pass before the disable, and a timeout in the second or third leaves the domain powered.
uint32_t crypto_powerdown(void)
{
    // The result of the query can be ignored because the index is a valid constant and the pointer
    // is not null; bOn is set in that case.
    bool bOn = false;
    (void)zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_CRYPTO, &bOn);
    if (!bOn) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (zv_hal_delay_us_status_change(kCryptoWaitUs, ZV_HAL_MCUCTRL_MRAMCRYPTOPWRCTRL,
                                      ZV_HAL_MCUCTRL_MRAMCRYPTOPWRCTRL_READY_Msk,
                                      ZV_HAL_MCUCTRL_MRAMCRYPTOPWRCTRL_READY_Msk) != ZV_HAL_STATUS_SUCCESS) {
        /* Ask the crypto block to get ready for power-down, once it is idle. */
        if (zv_hal_delay_us_status_change(kCryptoWaitUs, ZV_HAL_CRYPTO_READY, 1u, 1u) != ZV_HAL_STATUS_SUCCESS) {
            return ZV_HAL_STATUS_TIMEOUT;
        }
        // Requested only after the block signals that it is idle, so an operation in progress is
        // not cut off.
        hw_reg_set32(ZV_HAL_CRYPTO_PWRDOWN_REQ, 1u);
        if (zv_hal_delay_us_status_change(kCryptoWaitUs, ZV_HAL_MCUCTRL_MRAMCRYPTOPWRCTRL,
                                          ZV_HAL_MCUCTRL_MRAMCRYPTOPWRCTRL_READY_Msk,
                                          ZV_HAL_MCUCTRL_MRAMCRYPTOPWRCTRL_READY_Msk) != ZV_HAL_STATUS_SUCCESS) {
            return ZV_HAL_STATUS_TIMEOUT;
        }
    }
    return zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO);
}

uint32_t simobuck_init(void)
{
    // An active converter makes this a no-op, so a repeated call does not rewrite its settings or
    // send the initial stimulus again.
    if (((hw_reg_read32(ZV_HAL_PWRCTRL_VRSTATUS) & ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_Msk) >>
         ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_Pos) == ZV_HAL_PWRCTRL_VRSTATUS_SIMOBUCKST_ACTIVE) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // The initial state is reported before any register is written, so a refusal leaves the
    // converter as it was. Other trim versions skip this report.
    if (g_bIsTrimver2OrNewer) {
        uint32_t ui32Status = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_INIT_STATE, true, nullptr);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    hw_reg_set32(ZV_HAL_MCUCTRL_HFRC, ZV_HAL_MCUCTRL_HFRC_SIMOBUCKCLKEN_Msk);
    hw_reg_write32(ZV_HAL_MCUCTRL_SIMOBUCK0, kSimobuck0Init);
    (void)zv_hal_vornmgr_simobuck_init_bfr_enable();
    // The converter is enabled between the manager's before and after hooks, and after its clock
    // and settings are in place; keep this order.
    hw_reg_set32(ZV_HAL_PWRCTRL_VRCTRL, ZV_HAL_PWRCTRL_VRCTRL_SIMOBUCKEN_Msk);
    hw_reg_set32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKPDNB_Msk | ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKRSTB_Msk |
                                            ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKACTIVE_Msk);
    // Trim version 1 sets the override bit, version 2 or newer clears it, and with neither flag
    // set the bit keeps its current value. buck_ldo_update_override changes the same bit later.
    if (g_bIsTrimver1) {
        hw_reg_set32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk);
    } else if (g_bIsTrimver2OrNewer) {
        hw_reg_clear32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk);
    }
    (void)zv_hal_vornmgr_simobuck_init_aft_enable();
    return ZV_HAL_STATUS_SUCCESS;
}

// Clears both enable registers whole instead of walking the table, so no status is awaited. Trace
// is stopped first because the DEBUG domain goes down with the rest.
uint32_t periphs_all_off(void)
{
    trace_off();
    hw_reg_write32(ZV_HAL_PWRCTRL_DEVPWREN, 0u);
    hw_reg_write32(ZV_HAL_PWRCTRL_AUDSSPWREN, 0u);
    uint32_t ui32None = 0u;
    // Both stimuli are sent even if the first one fails, so the manager hears about both
    // registers. The first error takes precedence in the result.
    uint32_t ui32Status = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_DEVPWR, false, &ui32None);
    uint32_t ui32Aud = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_AUDSSPWR, false, &ui32None);
    return ui32Status != ZV_HAL_STATUS_SUCCESS ? ui32Status : ui32Aud;
}

} // namespace

extern "C" {

uint32_t zv_hal_pwrctrl_periph_enable(zv_hal_pwrctrl_periph_e ePeripheral)
{
    uint32_t ui32Index = (uint32_t)ePeripheral;
    if (ui32Index >= ZV_HAL_PWRCTRL_PERIPH_MAX) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // Looks at this domain's own enable bit. When IOM1 is on and IOM0 is requested, the shared
    // status is already up, but IOM0 still has to go through the steps below.
    if (enable_bit_set(ui32Index)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // Checked before the load is reported, so a refusal leaves neither a changed register nor a
    // report to undo.
    if (ePeripheral == ZV_HAL_PWRCTRL_PERIPH_CRYPTO && !otp_powered()) {
        return ZV_HAL_STATUS_FAIL;
    }
    /* The load is reported before it is added, so the regulator already
       covers it when the domain comes up. */
    uint32_t ui32Status;
    // GFX needs its HFRC request granted before the GPU is reported active. If either step fails,
    // the enable bit is not written.
    if (ePeripheral == ZV_HAL_PWRCTRL_PERIPH_GFX) {
        ui32Status = zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_HFRC, ZV_HAL_CLKMGR_USER_ID_GFX);
        if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
            ui32Status = report_gpu(ZV_HAL_VORNMGR_GPUSTATE_ACTIVE);
        }
    } else {
        ui32Status = report_domain(ui32Index, true);
    }
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    enable_bit_write(ui32Index, true);
    const zu_pwr_s& r = row(ui32Index);
    // Waits for all status bits of the row; for IOM0 this means the whole group value 0x1E.
    if (zv_hal_delay_us_status_change(kDomainWaitUs, r.ui32PwrStatReqAddr, r.ui32PeriphStatus, r.ui32PeriphStatus) !=
        ZV_HAL_STATUS_SUCCESS) {
        return ZV_HAL_STATUS_TIMEOUT;
    }
    if (ePeripheral == ZV_HAL_PWRCTRL_PERIPH_OTP) {
        // OTP gets a further fixed delay after its status is up, because the status alone is not
        // taken as ready for access.
        zv_hal_delay_us(kOtpSettleUs);
    } else if (ePeripheral == ZV_HAL_PWRCTRL_PERIPH_CRYPTO) {
        // The crypto block has its own power-up flag besides the domain status. The HFRC request
        // for it follows only once that flag is up, and its result does not affect the return
        // value.
        if (zv_hal_delay_us_status_change(kCryptoWaitUs, ZV_HAL_CRYPTO_PWRUP_DONE, 1u, 1u) != ZV_HAL_STATUS_SUCCESS) {
            return ZV_HAL_STATUS_TIMEOUT;
        }
        (void)zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_HFRC, ZV_HAL_CLKMGR_USER_ID_CRYPTO);
    }
    return (hw_reg_read32(r.ui32PwrStatReqAddr) & r.ui32PeriphStatus) != 0u ? ZV_HAL_STATUS_SUCCESS
                                                                          : ZV_HAL_STATUS_FAIL;
}

uint32_t zv_hal_pwrctrl_periph_disable(zv_hal_pwrctrl_periph_e ePeripheral)
{
    uint32_t ui32Index = (uint32_t)ePeripheral;
    if (ui32Index >= ZV_HAL_PWRCTRL_PERIPH_MAX) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // A domain that was not enabled itself returns here, even if a group partner keeps its status
    // bits up.
    if (!enable_bit_set(ui32Index)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (ePeripheral == ZV_HAL_PWRCTRL_PERIPH_OTP) {
        /* An OTP access in flight must finish before the domain goes. */
        if (zv_hal_delay_us_status_change(kOtpIdleWaitUs, kOtpPtmStat, 1u, 0u) != ZV_HAL_STATUS_SUCCESS) {
            return ZV_HAL_STATUS_TIMEOUT;
        }
    } else if (ePeripheral == ZV_HAL_PWRCTRL_PERIPH_DEBUG) {
        // Trace has to stop while the DEBUG domain still has power.
        trace_off();
    }
    enable_bit_write(ui32Index, false);
    // With IOM0 and IOM1 on, disabling IOM0 ends here: the status stays 0x1E because of IOM1, so
    // waiting for it to drop would time out. Disabling IOM1 afterwards finds no other member and
    // does the wait and the report for the group.
    if (group_member_on(ui32Index)) {
        /* The group stays powered for its other member: no load removed. */
        return ZV_HAL_STATUS_SUCCESS;
    }
    const zu_pwr_s& r = row(ui32Index);
    if (zv_hal_delay_us_status_check(kDomainWaitUs, r.ui32PwrStatReqAddr, r.ui32PeriphStatus, r.ui32PeriphStatus,
                                     false) != ZV_HAL_STATUS_SUCCESS) {
        return ZV_HAL_STATUS_TIMEOUT;
    }
    // CRYPTO gives back the HFRC request taken at enable and then goes on to the common report
    // below. GFX reports its GPU state instead, releases its clocks whatever that report returned,
    // and passes the report's result on.
    if (ePeripheral == ZV_HAL_PWRCTRL_PERIPH_CRYPTO) {
        (void)zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_HFRC, ZV_HAL_CLKMGR_USER_ID_CRYPTO);
    } else if (ePeripheral == ZV_HAL_PWRCTRL_PERIPH_GFX) {
        uint32_t ui32Status = report_gpu(ZV_HAL_VORNMGR_GPUSTATE_OFF);
        (void)zv_hal_clkmgr_clock_release_all(ZV_HAL_CLKMGR_USER_ID_GFX);
        return ui32Status;
    }
    // Sent only after the domain is seen to be down, so the regulator keeps covering the load
    // until then.
    return report_domain(ui32Index, false);
}

// Answers from the status bits, so a domain in a shared group reads as enabled when only a partner
// is on: with IOM0 alone enabled, IOM1 gives true as well. The output is set to false before the
// index check, so an invalid index also leaves a defined value.
uint32_t zv_hal_pwrctrl_periph_enabled(zv_hal_pwrctrl_periph_e ePeripheral, bool* bEnabled)
{
    if (bEnabled == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    *bEnabled = false;
    uint32_t ui32Index = (uint32_t)ePeripheral;
    if (ui32Index >= ZV_HAL_PWRCTRL_PERIPH_MAX) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    *bEnabled = (hw_reg_read32(row(ui32Index).ui32PwrStatReqAddr) & row(ui32Index).ui32PeriphStatus) != 0u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_pwrctrl_rom_enable(void)
{
    if (g_eCurROMPwrMode != ZV_HAL_PWRCTRL_ROM_AUTO) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // The ROM bit is added to the current status to describe the state about to be reached, since
    // the manager has to hear of the load before the switch.
    uint32_t ui32Mem = hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS) | ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk;
    uint32_t ui32Status = zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_MEMPWR, true, &ui32Mem);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // MEMPWREN is changed by read-modify-write, so interrupts are masked just for that. The
    // earlier mask state is put back before polling, which keeps the masked time short.
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    hw_reg_set32(ZV_HAL_PWRCTRL_MEMPWREN, ZV_HAL_PWRCTRL_MEMPWREN_ROM_Msk);
    zv_hal_interrupt_master_set(ui32State);
    return poll_reads(ZV_HAL_PWRCTRL_MEMPWRSTATUS, ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk,
                      ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk);
}

uint32_t zv_hal_pwrctrl_rom_disable(void)
{
    if (g_eCurROMPwrMode != ZV_HAL_PWRCTRL_ROM_AUTO) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    hw_reg_clear32(ZV_HAL_PWRCTRL_MEMPWREN, ZV_HAL_PWRCTRL_MEMPWREN_ROM_Msk);
    zv_hal_interrupt_master_set(ui32State);
    if (poll_reads(ZV_HAL_PWRCTRL_MEMPWRSTATUS, ZV_HAL_PWRCTRL_MEMPWRSTATUS_ROM_Msk, 0u) != ZV_HAL_STATUS_SUCCESS) {
        return ZV_HAL_STATUS_TIMEOUT;
    }
    // Read again after the ROM bit has dropped, so the reported memory state no longer contains
    // the ROM.
    uint32_t ui32Mem = hw_reg_read32(ZV_HAL_PWRCTRL_MEMPWRSTATUS);
    return zv_hal_vornmgr_power_state_update(ZV_HAL_VORNMGR_STIM_MEMPWR, false, &ui32Mem);
}

uint32_t zv_hal_pwrctrl_sram_config(zv_hal_pwrctrl_sram_memcfg_t* psConfig)
{
    if (psConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // Power is switched before retention is written. An error here returns with the retention
    // register and the override bits untouched.
    uint32_t ui32Status = sram_switch(psConfig);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    /* Bits 1:0 are the banks powered down in sleep: what is not retained. */
    uint32_t ui32Ret = ((uint32_t)psConfig->eActiveWithMCU & 3u) << 2 | ((uint32_t)psConfig->eActiveWithGFX & 3u) << 4 |
                       ((uint32_t)psConfig->eActiveWithDISP & 3u) << 6 | (3u - ((uint32_t)psConfig->eSRAMRetain & 3u));
    // Stays masked to the end of the function, so the retention word and the override change are
    // not separated by an interrupt.
    zv::PrimaskGuard masked;
    hw_reg_write32(ZV_HAL_PWRCTRL_SSRAMRETCFG, ui32Ret);
    hw_reg_clear32(ZV_HAL_PWRCTRL_MMSOVERRIDE, (1u << 2) | (1u << 3) | (1u << 6) | (1u << 7));
    return ZV_HAL_STATUS_SUCCESS;
}

// Runs one of the special sequences; pArgs is not used by any of them. An unknown control value
// changes nothing.
uint32_t zv_hal_pwrctrl_control(zv_hal_pwrctrl_control_e eControl, void* pArgs)
{
    (void)pArgs;
    switch (eControl) {
    case ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT:
        return simobuck_init();
    case ZV_HAL_PWRCTRL_CONTROL_CRYPTO_POWERDOWN:
        return crypto_powerdown();
    case ZV_HAL_PWRCTRL_CONTROL_XTAL_PWDN_DEEPSLEEP:
        // Replaces only the six-bit field at bits 7:2, here with 32 << 2 = 0x80, and keeps the
        // other bits. The write to XTALCTRL below replaces that whole register.
        hw_reg_modify32(ZV_HAL_MCUCTRL_XTALGENCTRL, 0x3Fu << 2, kXtalBiasTrimDeepSleep << 2);
        hw_reg_write32(ZV_HAL_MCUCTRL_XTALCTRL, 1u);
        return ZV_HAL_STATUS_SUCCESS;
    case ZV_HAL_PWRCTRL_CONTROL_DIS_PERIPHS_ALL:
        return periphs_all_off();
    default:
        return ZV_HAL_STATUS_INVALID_ARG;
    }
}

uint32_t zv_hal_pwrctrl_pwrmodctl_cpdlp_config(zv_hal_pwrctrl_pwrmodctl_cpdlp_t sCpdlpConfig)
{
    /* The caches live in the RAM domain: switching it off under them would
       lose their contents. */
    if (sCpdlpConfig.eRlpConfig == ZV_HAL_PWRCTRL_RLP_OFF && (SCB->CCR & (SCB_CCR_IC_Msk | SCB_CCR_DC_Msk))) {
        return ZV_HAL_STATUS_FAIL;
    }
    // Writes the register whole, with each field cut to two bits. RLP_OFF, ELP_RET and
    // CLP_ON_CLK_OFF give 0x300 | 0x20 | 0x1 = 0x321.
    hw_reg_write32(ZV_HAL_PWRCTRL_CPDLPSTATE, ((uint32_t)sCpdlpConfig.eRlpConfig & 3u) << 8 |
                                                  ((uint32_t)sCpdlpConfig.eElpConfig & 3u) << 4 |
                                                  ((uint32_t)sCpdlpConfig.eClpConfig & 3u));
    return ZV_HAL_STATUS_SUCCESS;
}

// Undoes the packing of zv_hal_pwrctrl_pwrmodctl_cpdlp_config: 0x321 comes back as 3, 2 and 1. The
// raw two-bit values are cast, so an RLP field of 1 or 2 would match no enumerator.
uint32_t zv_hal_pwrctrl_pwrmodctl_cpdlp_get(zv_hal_pwrctrl_pwrmodctl_cpdlp_t* psCpdlpConfig)
{
    if (psCpdlpConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Word = hw_reg_read32(ZV_HAL_PWRCTRL_CPDLPSTATE);
    psCpdlpConfig->eRlpConfig = (zv_hal_pwrctrl_rlp_e)((ui32Word >> 8) & 3u);
    psCpdlpConfig->eElpConfig = (zv_hal_pwrctrl_elp_e)((ui32Word >> 4) & 3u);
    psCpdlpConfig->eClpConfig = (zv_hal_pwrctrl_clp_e)(ui32Word & 3u);
    return ZV_HAL_STATUS_SUCCESS;
}

void buck_ldo_update_override(bool bEnable)
{
    // VRCTRL also holds the converter's other control bits, so the change of this one bit is
    // masked against interrupts.
    zv::PrimaskGuard masked;
    hw_reg_modify32(ZV_HAL_MCUCTRL_VRCTRL, ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk,
                    bEnable ? ZV_HAL_MCUCTRL_VRCTRL_SIMOBUCKOVER_Msk : 0u);
}

uint32_t zv_hal_pwrctrl_syspll_enable(void)
{
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    // The two supplies are released by separate writes, VDDF first and VDDH second; merging them
    // would bring both up at once.
    hw_reg_clear32(ZV_HAL_SYSPLL_PLLCTL0, ZV_HAL_SYSPLL_PLLCTL0_VDDFPDN_Msk);
    hw_reg_clear32(ZV_HAL_SYSPLL_PLLCTL0, ZV_HAL_SYSPLL_PLLCTL0_VDDHPDN_Msk);
    zv_hal_interrupt_master_set(ui32State);
    // Gives the supplies time before the caller uses the PLL. It runs after the interrupt state is
    // restored, so the delay does not hold off interrupts.
    zv_hal_delay_us(5u);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_pwrctrl_syspll_disable(void)
{
    zv::PrimaskGuard masked;
    // Powering down needs no sequence: both bits are set in one write, and there is no delay
    // afterwards.
    hw_reg_set32(ZV_HAL_SYSPLL_PLLCTL0, ZV_HAL_SYSPLL_PLLCTL0_VDDFPDN_Msk | ZV_HAL_SYSPLL_PLLCTL0_VDDHPDN_Msk);
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
