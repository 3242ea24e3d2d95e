#include "zv_hal_pdm.h"

#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_crm.h"
#include "zv_hal_delay.h"
#include "cpu/irq_guard.h"
#include "zv_hal_power_dispatch.h"
#include "zv_hal_pwrctrl.h"

namespace {

// The only instance: ping, pong and last-queued buffer, the clock choice and the power flags live
// here, shared between task calls and the interrupt service.
zv_hal_pdm_state_t g_PDMhandles = {};

/* Clock-manager clock requested for the converter clock; MAX = none. */
uint8_t g_ui8PdmClock = ZV_HAL_CLKMGR_CLK_ID_MAX;

constexpr uint32_t kMaxModule = 0u;
constexpr uint32_t kResetPulseUs = 100u;
constexpr uint32_t kFirstTakeUs = 10u;
constexpr zv_hal_clkmgr_user_id_e kUser = ZV_HAL_CLKMGR_USER_ID_PDM0;

bool valid(void* pHandle) { return zv_hal_handle_valid(pHandle, ZV_HAL_MAGIC_PDM); }
zv_hal_pdm_state_t* state_of(void* pHandle) { return static_cast<zv_hal_pdm_state_t*>(pHandle); }

// Several speeds share one source because the divider is applied later in the clock-and-reset
// module. A value outside the list yields MAX, which the clock manager refuses, so enable fails
// before any clock setting is written. ZV_HAL_PDM_CLK_OFF is handled by the caller and does not
// get here.
zv_hal_clkmgr_clock_id_e clock_of(zv_hal_pdm_clkspd_e eClk)
{
    switch (eClk) {
    case ZV_HAL_PDM_CLK_HFXTAL:
    case ZV_HAL_PDM_CLK_HFXTAL_DIV2:
    case ZV_HAL_PDM_CLK_HFXTAL_DIV4:
        return ZV_HAL_CLKMGR_CLK_ID_XTAL_HS;
    case ZV_HAL_PDM_CLK_HFRC_24MHZ:
    case ZV_HAL_PDM_CLK_HFRC_1P5MHZ:
    case ZV_HAL_PDM_CLK_HFRC_0P5MHZ:
        return ZV_HAL_CLKMGR_CLK_ID_HFRC;
    case ZV_HAL_PDM_CLK_PLL:
    case ZV_HAL_PDM_CLK_PLL_FOUT4:
    case ZV_HAL_PDM_CLK_PLL_DIV16:
    case ZV_HAL_PDM_CLK_PLL_DIV48:
        return ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV;
    case ZV_HAL_PDM_CLK_EXTREF:
        return ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK;
    default:
        return ZV_HAL_CLKMGR_CLK_ID_MAX;
    }
}

// Setting the variable back to MAX makes a second call do nothing, so the converter clock is
// released once per remembered request.
void release_remembered(void)
{
    if (g_ui8PdmClock != ZV_HAL_CLKMGR_CLK_ID_MAX) {
        (void)zv_hal_clkmgr_clock_release(static_cast<zv_hal_clkmgr_clock_id_e>(g_ui8PdmClock), kUser);
        g_ui8PdmClock = ZV_HAL_CLKMGR_CLK_ID_MAX;
    }
}

// RSTB is active low: clearing it holds the core in reset, and setting it lets the core run. The
// call waits out the whole 100 us, also when the retained wake reaches it with interrupts masked.
void core_reset_pulse(void)
{
    hw_reg_clear32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_RSTB);
    zv_hal_delay_us(kResetPulseUs);
    hw_reg_set32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_RSTB);
}

/* The converter clock part of enable; holds its clock on success only. */
uint32_t converter_clock_on(zv_hal_pdm_state_t* s)
{
    // Running without a converter clock is a valid choice: the clock is gated, a hold from an
    // earlier enable is dropped, and the enable goes on successfully.
    if (s->eClockSel == ZV_HAL_PDM_CLK_OFF) {
        (void)zv_hal_crm_control_PDM0CLK_CLOCK_SET(false);
        release_remembered();
        return ZV_HAL_STATUS_SUCCESS;
    }
    zv_hal_clkmgr_clock_id_e eClk = clock_of(s->eClockSel);
    // The source is requested before the selector is pointed at it; if the request fails, nothing
    // has been changed yet and there is nothing to undo.
    uint32_t ui32Status = zv_hal_clkmgr_clock_request(eClk, kUser);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // Unpacks the enum value. ZV_HAL_PDM_CLK_PLL_DIV48 is 0x2F02, giving selector 2 and divider
    // field 0x2F, which is 47.
    uint32_t ui32Sel = (uint32_t)s->eClockSel & 0xFFu;
    uint32_t ui32Div = ((uint32_t)s->eClockSel >> 8) & 0xFFu;
    ui32Status = zv_hal_crm_clock_config_PDM0CLK(ui32Sel, ui32Div);
    if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
        ui32Status = zv_hal_crm_control_PDM0CLK_CLOCK_SET(true);
    }
    // Covers a failure of either the configuration or the gate, so that the request made above
    // does not outlive the failed enable.
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        (void)zv_hal_clkmgr_clock_release(eClk, kUser);
        return ui32Status;
    }
    // Recorded last, when nothing can fail any more. Release works from this copy and not from
    // eClockSel, which a later configure may overwrite while the old clock is still held.
    g_ui8PdmClock = (uint8_t)eClk;
    return ZV_HAL_STATUS_SUCCESS;
}

// Brings the converter up in dependency order: HFRC, converter clock, core reset, then the enable
// bit. It is shared by the public enable and the retained wake. bEnable is set only at the end, so
// a failed attempt is not taken for a running converter by deinitialise or power-down.
uint32_t enable_steps(zv_hal_pdm_state_t* s)
{
    uint32_t ui32Status = zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_HFRC, kUser);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    ui32Status = converter_clock_on(s);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        /* A refused enable leaves no hold behind, HFRC included. */
        (void)zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_HFRC, kUser);
        return ui32Status;
    }
    // The reset comes after the clocks are on and before EN, so the core starts from its reset
    // state with its clock settings already in place.
    core_reset_pulse();
    hw_reg_set32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_EN);
    s->prefix.s.bEnable = 1u;
    return ZV_HAL_STATUS_SUCCESS;
}

// Results of the release and gating calls are dropped, so every step runs and bEnable ends at 0
// even if one of them reports an error.
void disable_steps(zv_hal_pdm_state_t* s)
{
    (void)zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_HFRC, kUser);
    (void)zv_hal_crm_control_PDM0CLK_CLOCK_SET(false);
    release_remembered();
    hw_reg_clear32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_EN);
    s->prefix.s.bEnable = 0u;
}

/* FIFO threshold dividing the buffer into whole DMA requests; 0 when none. */
uint32_t threshold_for(uint32_t ui32Bytes)
{
    // Tried from the largest down, so the DMA makes the fewest requests. 480 bytes give 24; 400
    // leaves 16 over with 24 but divides by 20; 64 fits only 16; 100 gives 20. Zero divides by
    // everything and gives 24, so the caller must test for an empty buffer itself.
    constexpr uint32_t kThresholds[] = {24u, 20u, 16u};
    for (uint32_t ui32Thr : kThresholds) {
        if (ui32Bytes % ui32Thr == 0u) {
            return ui32Thr;
        }
    }
    return 0u;
}

// Address and count are written before the DMAENNEXT bit, because once that bit is set the DMA may
// take the pair at any moment. ui32BufferPtr records the queued address, and the service uses it
// to decide which buffer comes next. Callers that may find an earlier entry still waiting check
// next_pending() first.
void queue_next(zv_hal_pdm_state_t* s, uint32_t ui32Addr)
{
    s->ui32BufferPtr = ui32Addr;
    hw_reg_write32(ZV_HAL_PDM_DMATARGADDRNEXT, ui32Addr);
    hw_reg_write32(ZV_HAL_PDM_DMATOTCOUNTNEXT, s->ui32BufferSizeBytes);
    hw_reg_write32(ZV_HAL_PDM_DMAENNEXTCTRL, ZV_HAL_PDM_DMAENNEXTCTRL_DMAENNEXT);
}

// DMAENNEXT reading back as set means that the queued buffer has not been taken yet; overwriting
// the next registers then would lose it.
bool next_pending(void) { return (hw_reg_read32(ZV_HAL_PDM_DMAENNEXTCTRL) & ZV_HAL_PDM_DMAENNEXTCTRL_DMAENNEXT) != 0u; }

uint32_t power_wake(zv_hal_pdm_state_t* s, bool bRetain)
{
    if (bRetain && !s->sRegState.bValid) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    uint32_t ui32Status = zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_PDM0);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    ui32Status = zv_hal_crm_control_PDM0_CLOCK_SET(true);
    if (!bRetain || ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    zv::PrimaskGuard masked;
    if (s->bModuleEnabledBeforePowerdown) {
        s->bModuleEnabledBeforePowerdown = false;
        ui32Status = enable_steps(s);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            (void)zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_PDM0);
            return ui32Status;
        }
    }
    s->sRegState.bValid = false;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t power_sleep(zv_hal_pdm_state_t* s, bool bRetain)
{
    if (bRetain) {
        zv::PrimaskGuard masked;
        s->sRegState.bValid = true;
        /* Remembered so that the retained wake can bring the converter back
           the way it was. */
        s->bModuleEnabledBeforePowerdown = s->prefix.s.bEnable != 0u;
    }
    uint32_t ui32Clock = zv_hal_crm_control_PDM0_CLOCK_SET(false);
    uint32_t ui32Domain = zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_PDM0);
    return ui32Clock != ZV_HAL_STATUS_SUCCESS ? ui32Clock : ui32Domain;
}

} // namespace

extern "C" {

// The shared check judges the module number, the out pointer and an existing initialisation before
// any field is changed, so a refused call leaves a handle in use untouched.
uint32_t zv_hal_pdm_initialize(uint32_t ui32Module, void** ppHandle)
{
    uint32_t ui32Status =
        zv_hal_handle_init_check(&g_PDMhandles.prefix, ui32Module, kMaxModule, ppHandle, ZV_HAL_MAGIC_PDM);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    g_PDMhandles.prefix.s.bEnable = 0u;
    g_PDMhandles.ui32Module = 0u;
    g_PDMhandles.sRegState.bValid = false;
    g_PDMhandles.bModuleEnabledBeforePowerdown = false;
    *ppHandle = &g_PDMhandles;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_pdm_deinitialize(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_pdm_state_t* s = state_of(pHandle);
    // Done while the handle is still marked as initialised, so that the clocks held by a running
    // converter are given back.
    if (s->prefix.s.bEnable) {
        disable_steps(s);
    }
    // Removes the init bit and the magic that identify a live handle; initialise has to run again
    // before further use.
    s->prefix.u32 &= ~(ZV_HAL_HANDLE_PREFIX_INIT_BIT | ZV_HAL_HANDLE_PREFIX_MAGIC_MASK);
    s->ui32Module = 0u;
    s->bModuleEnabledBeforePowerdown = false;
    return ZV_HAL_STATUS_SUCCESS;
}

// Works by read-modify-write on the core registers, so fields not named here keep their values.
// The clock source is only stored; the divider, gain, filter and routing fields are written at
// once, and a core reset pulse ends a successful call.
uint32_t zv_hal_pdm_configure(void* pHandle, zv_hal_pdm_config_t* psConfig)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (psConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    zv_hal_pdm_state_t* s = state_of(pHandle);
    const zv_hal_pdm_config_t& c = *psConfig;

    uint32_t ui32Cfg0 = hw_reg_read32(ZV_HAL_PDM_CORECFG0);
    ui32Cfg0 = hw_field_put(ui32Cfg0, ZV_HAL_PDM_CORECFG0_LRSWAP_Pos, 1u, c.bLRSwap ? 1u : 0u);
    ui32Cfg0 = hw_field_put(ui32Cfg0, ZV_HAL_PDM_CORECFG0_SOFTMUTE_Pos, 1u, c.bSoftMute ? 1u : 0u);
    ui32Cfg0 = hw_field_put(ui32Cfg0, ZV_HAL_PDM_CORECFG0_SCYCLES_Pos, 3u, c.ui32GainChangeDelay);
    ui32Cfg0 = hw_field_put(ui32Cfg0, ZV_HAL_PDM_CORECFG0_HPGAIN_Pos, 4u, c.ui32HighPassCutoff);
    ui32Cfg0 = hw_field_put(ui32Cfg0, ZV_HAL_PDM_CORECFG0_ADCHPD_Pos, 1u, c.bHighPassEnable ? 1u : 0u);
    ui32Cfg0 = hw_field_put(ui32Cfg0, ZV_HAL_PDM_CORECFG0_PGAL_Pos, 5u, c.eLeftGain);
    ui32Cfg0 = hw_field_put(ui32Cfg0, ZV_HAL_PDM_CORECFG0_PGAR_Pos, 5u, c.eRightGain);
    hw_reg_write32(ZV_HAL_PDM_CORECFG0, ui32Cfg0);

    uint32_t ui32Cfg1 = hw_reg_read32(ZV_HAL_PDM_CORECFG1);
    ui32Cfg1 = hw_field_put(ui32Cfg1, ZV_HAL_PDM_CORECFG1_PCMCHSET_Pos, 2u, c.ePCMChannels);
    // Despite its prefix this is a number, not a flag: it fills a three-bit field, 0 to 7.
    ui32Cfg1 = hw_field_put(ui32Cfg1, ZV_HAL_PDM_CORECFG1_CKODLY_Pos, 3u, c.bPDMSampleDelay);
    ui32Cfg1 = hw_field_put(ui32Cfg1, ZV_HAL_PDM_CORECFG1_SELSTEP_Pos, 1u, c.eStepSize);
    hw_reg_write32(ZV_HAL_PDM_CORECFG1, ui32Cfg1);

    hw_reg_set32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_CLKGATEMODE);

    // Written as two exclusions so that ZV_HAL_PDM_DATA_FLOW_TO_BOTH makes both true and turns on
    // I2SON and PCMON together.
    bool bToI2s = c.eDataFlowDirection != ZV_HAL_PDM_DATA_FLOW_TO_MEMORY;
    bool bToMemory = c.eDataFlowDirection != ZV_HAL_PDM_DATA_FLOW_TO_I2S;
    hw_reg_modify32(ZV_HAL_PDM_CORECFG1, ZV_HAL_PDM_CORECFG1_I2SON | ZV_HAL_PDM_CORECFG1_PCMON,
                    (bToI2s ? ZV_HAL_PDM_CORECFG1_I2SON : 0u) | (bToMemory ? ZV_HAL_PDM_CORECFG1_PCMON : 0u));
    if (bToI2s) {
        if (c.bI2sMaster) {
            uint32_t ui32Half;
            // The rate picks the I2S word clock format through one bit: 32 clears it and 24 sets
            // it. Other rates have no setting in master mode, while slave mode does not look at
            // the rate here.
            if (c.ui32DecimationRate == 32u) {
                ui32Half = 0u;
            } else if (c.ui32DecimationRate == 24u) {
                ui32Half = ZV_HAL_PDM_CTRL_I2SNUMBCLKSINHALFWDCLK;
            } else {
                return ZV_HAL_STATUS_INVALID_ARG;
            }
            hw_reg_modify32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_I2SMASTERMODE | ZV_HAL_PDM_CTRL_I2SNUMBCLKSINHALFWDCLK,
                            ZV_HAL_PDM_CTRL_I2SMASTERMODE | ui32Half);
        } else {
            hw_reg_clear32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_I2SMASTERMODE);
        }
    }
    hw_reg_modify32(ZV_HAL_PDM_DMACFG, ZV_HAL_PDM_DMACFG_DMAPACKED,
                    c.eWordWidth == ZV_HAL_PDM_WORD_WIDTH_16BITS ? ZV_HAL_PDM_DMACFG_DMAPACKED : 0u);

    // Takes effect at the next enable; a converter already running keeps the source it holds.
    s->eClockSel = c.ePDMClkSpeed;
    // Read again because the routing step above changed I2SON and PCMON in the register; writing
    // back the older copy would undo that.
    ui32Cfg1 = hw_reg_read32(ZV_HAL_PDM_CORECFG1);
    ui32Cfg1 = hw_field_put(ui32Cfg1, ZV_HAL_PDM_CORECFG1_CASES_Pos, 4u, 0u);
    ui32Cfg1 = hw_field_put(ui32Cfg1, ZV_HAL_PDM_CORECFG1_DIVMCLKQ_Pos, 2u, c.eClkDivider);
    hw_reg_write32(ZV_HAL_PDM_CORECFG0,
                   hw_field_put(hw_reg_read32(ZV_HAL_PDM_CORECFG0), ZV_HAL_PDM_CORECFG0_MCLKDIV_Pos, 5u,
                                c.ePDMAClkOutDivder));

    /* The half-band stage after the sinc filter decimates by two; where it
       is bypassed the sinc filter takes the whole decimation. */
    uint32_t ui32Dec = c.ui32DecimationRate & 0x7Fu;
    // For memory only, a rate of 24 keeps the half-band stage on and writes 24. A rate of 25
    // bypasses the stage and writes 50, and an I2S flow at 32 writes 64. The total decimation is
    // thus twice the given rate in both cases.
    bool bBypassHalfBand = bToI2s || ui32Dec == 25u || ui32Dec == 50u;
    uint32_t ui32Sinc = bBypassHalfBand ? ((2u * ui32Dec) & 0x7Eu) : ui32Dec;
    ui32Cfg1 = (ui32Cfg1 & ~ZV_HAL_PDM_CORECFG1_HPON) | (bBypassHalfBand ? 0u : ZV_HAL_PDM_CORECFG1_HPON);
    hw_reg_write32(ZV_HAL_PDM_CORECFG1, ui32Cfg1);
    hw_reg_write32(ZV_HAL_PDM_CORECFG0,
                   hw_field_put(hw_reg_read32(ZV_HAL_PDM_CORECFG0), ZV_HAL_PDM_CORECFG0_SINCRATE_Pos, 7u, ui32Sinc));

    core_reset_pulse();
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_pdm_enable(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    return enable_steps(state_of(pHandle));
}

uint32_t zv_hal_pdm_disable(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    disable_steps(state_of(pHandle));
    return ZV_HAL_STATUS_SUCCESS;
}

// Checks the size, stores the buffer pair, then sets up and triggers the DMA. The stored pair and
// size are what the interrupt service reuses, so both buffers must hold ui32TotalCount bytes and
// stay in place until the DMA is stopped.
uint32_t zv_hal_pdm_dma_start(void* pHandle, zv_hal_pdm_transfer_t* psTransfer)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (psTransfer == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    zv_hal_pdm_state_t* s = state_of(pHandle);
    uint32_t ui32Bytes = psTransfer->ui32TotalCount;
    uint32_t ui32Thr = threshold_for(ui32Bytes);
    // Zero needs its own test because it passes the divisibility check. The upper limit is the
    // 20-bit count: 0xFFFF0 is 1048560, divides by 24 and is accepted.
    if (ui32Thr == 0u || ui32Bytes == 0u || ui32Bytes > ZV_HAL_PDM_DMATOTCOUNT_MAX) {
        return ZV_HAL_PDM_STATUS_BAD_TOTALCOUNT;
    }
    s->ui32BufferPing = psTransfer->ui32TargetAddr;
    s->ui32BufferPong = psTransfer->ui32TargetAddrReverse;
    s->ui32BufferSizeBytes = ui32Bytes;

    hw_reg_write32(ZV_HAL_PDM_FIFOTHR, ui32Thr);
    hw_reg_write32(ZV_HAL_PDM_DMASTAT, 0xFFFFFFFFu);
    hw_reg_set32(ZV_HAL_PDM_DMACFG, ZV_HAL_PDM_DMACFG_DMAEN | ZV_HAL_PDM_DMACFG_NEXTDMAEN);
    // The ping goes through the next-buffer registers like every later buffer, and the trigger
    // enable that follows lets the DMA take it.
    queue_next(s, s->ui32BufferPing);
    hw_reg_set32(ZV_HAL_PDM_DMATRIGEN, ZV_HAL_PDM_DMATRIGEN_DTHR);
    // With two buffers the pong has to be queued as well, but there is one next slot. The wait
    // gives the DMA time to take the ping; a slot still occupied after it means the DMA did not
    // start.
    if (s->ui32BufferPong != ZV_HAL_PDM_NO_BUFFER) {
        zv_hal_delay_us(kFirstTakeUs);
        if (next_pending()) {
            return ZV_HAL_STATUS_HW_ERR;
        }
        queue_next(s, s->ui32BufferPong);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_pdm_dma_stop(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    // The DMA is disabled before the counts are zeroed, so they do not change under a transfer
    // that is still enabled.
    hw_reg_clear32(ZV_HAL_PDM_DMACFG, ZV_HAL_PDM_DMACFG_DMAEN);
    hw_reg_write32(ZV_HAL_PDM_DMATOTCOUNTNEXT, 0u);
    hw_reg_write32(ZV_HAL_PDM_DMATOTCOUNT, 0u);
    return ZV_HAL_STATUS_SUCCESS;
}

// With two buffers, call it after the interrupt service for the same completion. When the ping
// completes, the DMA moves on to the pong and the service queues the ping again, so the last
// queued buffer is the one just filled. Before the service runs, the result would still be the
// pong. Addresses and the bad-handle code 2 share the return value.
uint32_t zv_hal_pdm_dma_get_buffer(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    const zv_hal_pdm_state_t* s = state_of(pHandle);
    return s->ui32BufferPong == ZV_HAL_PDM_NO_BUFFER ? s->ui32BufferPing : s->ui32BufferPtr;
}

// dma_start writes its own threshold, so a value set here lasts only until the next start. The
// value is written as given, without a check against the transfer size.
uint32_t zv_hal_pdm_fifo_threshold_setup(void* pHandle, uint32_t ui32Threshold)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    hw_reg_write32(ZV_HAL_PDM_FIFOTHR, ui32Threshold);
    return ZV_HAL_STATUS_SUCCESS;
}

// Adds the given bits to those already enabled; sources outside the mask keep their state. The
// disable below removes bits in the same way.
uint32_t zv_hal_pdm_interrupt_enable(void* pHandle, uint32_t ui32IntMask)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    hw_reg_set32(ZV_HAL_PDM_INTEN, ui32IntMask);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_pdm_interrupt_disable(void* pHandle, uint32_t ui32IntMask)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    hw_reg_clear32(ZV_HAL_PDM_INTEN, ui32IntMask);
    return ZV_HAL_STATUS_SUCCESS;
}

// The status read after the write makes the clear reach the block before the call returns;
// otherwise a handler could exit while the line is still raised and be entered again.
uint32_t zv_hal_pdm_interrupt_clear(void* pHandle, uint32_t ui32IntMask)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    hw_reg_write32(ZV_HAL_PDM_INTCLR, ui32IntMask);
    (void)hw_reg_read32(ZV_HAL_PDM_INTSTAT);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_pdm_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (pui32Status == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Status = hw_reg_read32(ZV_HAL_PDM_INTSTAT);
    // Bits of masked sources can be set in INTSTAT too; the filter leaves those that can have
    // raised the interrupt.
    if (bEnabledOnly) {
        ui32Status &= hw_reg_read32(ZV_HAL_PDM_INTEN);
    }
    *pui32Status = ui32Status;
    return ZV_HAL_STATUS_SUCCESS;
}

// Acts on the mask passed in and does not read or clear INTSTAT itself, so the handler fetches and
// clears the status around this call. Overflow and completion are handled independently, and one
// call can do both.
uint32_t zv_hal_pdm_interrupt_service(void* pHandle, uint32_t ui32IntMask, zv_hal_pdm_transfer_t* psTransfer)
{
    (void)psTransfer;
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_pdm_state_t* s = state_of(pHandle);
    if (ui32IntMask & ZV_HAL_PDM_INT_OVF) {
        hw_reg_write32(ZV_HAL_PDM_FIFOFLUSH, 1u);
    }
    // With a single buffer nothing is queued again, so the DMA ends after one transfer until
    // dma_start is called again.
    if ((ui32IntMask & ZV_HAL_PDM_INT_DCMP) && s->ui32BufferPong != ZV_HAL_PDM_NO_BUFFER) {
        hw_reg_set32(ZV_HAL_PDM_DMASTAT, ZV_HAL_PDM_DMASTAT_DMACPL);
        if (next_pending()) {
            /* The buffer queued at the previous completion was never taken. */
            return ZV_HAL_STATUS_HW_ERR;
        }
        // Alternates from the last queued address: after dma_start it is the pong, so the first
        // completion queues the ping, the second the pong, and so on.
        queue_next(s, s->ui32BufferPtr == s->ui32BufferPong ? s->ui32BufferPing : s->ui32BufferPong);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

// The shared template takes the handle, its magic and the requested state, and gets power_wake and
// power_sleep as the module's own steps for it.
uint32_t zv_hal_pdm_power_control(void* pHandle, zv_hal_sysctrl_power_state_e ePowerState, bool bRetainState)
{
    return zv_hal_power_dispatch<zv_hal_pdm_state_t>(pHandle, ZV_HAL_MAGIC_PDM, ePowerState, bRetainState, power_wake,
                                              power_sleep);
}

} // extern "C"
