/*
 * Drives an I2S controller through opaque handles that point into a static state table, with clock
 * setup, ping-pong DMA, interrupts and power-down kept behind C functions. Configure validates and
 * stores the format and clock choice. Enable then turns that stored choice into clock requests, so
 * configure has to come first, and it is refused while the module is enabled. DMA configure loads
 * the first buffer, transfer start switches the controller on and queues the second, and interrupt
 * service keeps the two alternating. The power paths reuse the enable and disable steps, with a
 * register snapshot in the state bridging the gap.
 */
#include "zv_hal_i2s.h"

#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_crm.h"
#include "zv_hal_delay.h"
#include "zv_hal_power_dispatch.h"
#include "zv_hal_pwrctrl.h"

// Maps a length code, used as the index, to a width in bits: code 2 gives 16 and code 5 gives 32.
// A zero entry marks a code with no width, and length_code_valid relies on that. The code itself,
// not the width, goes into I2SDATACFG.
const uint32_t ui32I2sWordLength[6] = {8u, 0u, 16u, 0u, 24u, 32u};

namespace {

// Handles are addresses of these entries, so nothing is allocated or freed, and a handle's storage
// outlives deinitialize.
zv_hal_i2s_state_t g_I2Shandles[ZV_HAL_I2S_MODULES] = {};

/* Clock-manager clock last requested for the controller clock and for the
   master-clock output, per module; ZV_HAL_CLKMGR_CLK_ID_MAX = none. */
uint8_t g_ui8I2sClock[ZV_HAL_I2S_MODULES] = {ZV_HAL_CLKMGR_CLK_ID_MAX, ZV_HAL_CLKMGR_CLK_ID_MAX};
uint8_t g_ui8I2sMclkoutClock[ZV_HAL_I2S_MODULES] = {ZV_HAL_CLKMGR_CLK_ID_MAX, ZV_HAL_CLKMGR_CLK_ID_MAX};

// Highest module number for which initialize will hand out a handle.
constexpr uint32_t kLastUsableModule = 0u;
// Time in microseconds that configure waits after writing the two FIFO reset bits.
constexpr uint32_t kFifoResetUs = 200u;
constexpr uint32_t kFifoLimit = 32u;
// Limit on the channels of both phases added together. With 32-bit channels the longest frame is 8
// * 32 = 256 bits, so frame length minus one (255) fits the 12-bit period field.
constexpr uint32_t kMaxChannels = 8u;
constexpr uint32_t kNcoMinInteger = 4u;
// Requests and releases must carry the same user id, so both sides use this one constant.
constexpr zv_hal_clkmgr_user_id_e kUser = ZV_HAL_CLKMGR_USER_ID_I2S0;

/* I2SIOCFG and I2SDATACFG field positions. */
constexpr uint32_t kIoOen = 0u, kIoFper = 4u, kIoFsp = 16u, kIoPrtx = 17u, kIoMsl = 18u, kIoPrx = 19u,
                   kIoFwid = 20u;
// These masks let set_mono_slots replace the period or width field while leaving the polarity,
// mode and output bits of I2SIOCFG alone.
constexpr uint32_t kIoFperMsk = 0xFFFu << kIoFper, kIoFwidMsk = 0xFFu << kIoFwid;
constexpr uint32_t kDcSsz1 = 0u, kDcJust = 3u, kDcWdlen1 = 5u, kDcFrlen1 = 8u, kDcSsz2 = 16u, kDcDatadly = 19u,
                   kDcWdlen2 = 21u, kDcFrlen2 = 24u, kDcPh = 31u;

zv_hal_i2s_state_t* state_of(void* pHandle) { return static_cast<zv_hal_i2s_state_t*>(pHandle); }
bool valid(void* pHandle) { return zv_hal_handle_valid(pHandle, ZV_HAL_MAGIC_I2S); }
bool enabled(const zv_hal_i2s_state_t* s) { return s->prefix.s.bEnable != 0u; }

uint32_t reg(const zv_hal_i2s_state_t* s, uint32_t ui32Offset) { return ZV_HAL_I2S_BASE(s->ui32Module) + ui32Offset; }
uint32_t rd(const zv_hal_i2s_state_t* s, uint32_t ui32Offset) { return hw_reg_read32(reg(s, ui32Offset)); }
void wr(const zv_hal_i2s_state_t* s, uint32_t ui32Offset, uint32_t v) { hw_reg_write32(reg(s, ui32Offset), v); }
void set(const zv_hal_i2s_state_t* s, uint32_t ui32Offset, uint32_t bits) { hw_reg_set32(reg(s, ui32Offset), bits); }
void clr(const zv_hal_i2s_state_t* s, uint32_t ui32Offset, uint32_t bits) { hw_reg_clear32(reg(s, ui32Offset), bits); }

// The range test comes first so that a code of 6 or more never indexes the table.
bool length_code_valid(uint32_t ui32Code) { return ui32Code < 6u && ui32I2sWordLength[ui32Code] != 0u; }

bool is_nco(zv_hal_i2s_clksel_e eClk)
{
    // A range test, so it depends on the NCO sources having consecutive enumerator values with
    // HFRC_96MHz first and EXTREF last. A new NCO source has to be placed between them and also
    // added to clock_of_source.
    return eClk >= ZV_HAL_I2S_CLKSEL_NCO_HFRC_96MHz && eClk <= ZV_HAL_I2S_CLKSEL_NCO_EXTREF;
}

/* The clock-manager clock behind a controller clock source; MAX when none. */
zv_hal_clkmgr_clock_id_e clock_of_source(zv_hal_i2s_clksel_e eClk)
{
    switch (eClk) {
    case ZV_HAL_I2S_CLKSEL_HFRC_48MHz:
    case ZV_HAL_I2S_CLKSEL_NCO_HFRC_96MHz:
        return ZV_HAL_CLKMGR_CLK_ID_HFRC;
    case ZV_HAL_I2S_CLKSEL_XTHS:
    case ZV_HAL_I2S_CLKSEL_NCO_XTHS:
        return ZV_HAL_CLKMGR_CLK_ID_XTAL_HS;
    // All three PLL outputs, and the NCO fed from the PLL, hold the same clock-manager clock.
    case ZV_HAL_I2S_CLKSEL_PLL_POSTDIV:
    case ZV_HAL_I2S_CLKSEL_PLL_FOUT3:
    case ZV_HAL_I2S_CLKSEL_PLL_FOUT4:
    case ZV_HAL_I2S_CLKSEL_NCO_PLL_POSTDIV:
        return ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV;
    case ZV_HAL_I2S_CLKSEL_EXTREF:
    case ZV_HAL_I2S_CLKSEL_NCO_EXTREF:
        return ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK;
    default:
        return ZV_HAL_CLKMGR_CLK_ID_MAX;
    }
}

// Same idea as clock_of_source, for the separate enumeration of master-clock outputs. OFF never
// needs a mapping, because mclkout_enable returns before calling this.
zv_hal_clkmgr_clock_id_e clock_of_mclkout(zv_hal_i2s_mclkout_sel_e eSel)
{
    switch (eSel) {
    case ZV_HAL_I2S_MCLKOUT_SEL_HFRC48:
        return ZV_HAL_CLKMGR_CLK_ID_HFRC;
    case ZV_HAL_I2S_MCLKOUT_SEL_XTAL:
        return ZV_HAL_CLKMGR_CLK_ID_XTAL_HS;
    case ZV_HAL_I2S_MCLKOUT_SEL_PLLPOSTDIV:
    case ZV_HAL_I2S_MCLKOUT_SEL_PLLFOUT3:
    case ZV_HAL_I2S_MCLKOUT_SEL_PLLFOUT4:
        return ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV;
    case ZV_HAL_I2S_MCLKOUT_SEL_EXTREF:
        return ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK;
    default:
        return ZV_HAL_CLKMGR_CLK_ID_MAX;
    }
}

/* Releases a remembered clock and forgets it. */
void release_remembered(uint8_t* pui8Clock)
{
    // The stored id is reset after the release, so calling this twice releases the clock only
    // once. That lets the disable and rollback paths call it without first checking whether a
    // clock is held.
    if (*pui8Clock != ZV_HAL_CLKMGR_CLK_ID_MAX) {
        (void)zv_hal_clkmgr_clock_release(static_cast<zv_hal_clkmgr_clock_id_e>(*pui8Clock), kUser);
        *pui8Clock = ZV_HAL_CLKMGR_CLK_ID_MAX;
    }
}

/* Frame-sync width field for the pulse settings, or -1 when they are invalid. */
int32_t fsync_width(const zv_hal_i2s_io_signal_t* psIo, uint32_t ui32WordLen, uint32_t ui32FrameLen)
{
    // The field holds the width minus one. With 16-bit words and a 32-bit frame, one subframe
    // gives 15, one bit clock gives 0 and half a frame gives 32 / 2 - 1 = 15.
    switch (psIo->sFsyncPulseCfg.eFsyncPulseType) {
    case ZV_HAL_I2S_FSYNC_PULSE_ONE_SUBFRAME:
        return (int32_t)ui32WordLen - 1;
    case ZV_HAL_I2S_FSYNC_PULSE_ONE_BIT_CLOCK:
        return 0;
    case ZV_HAL_I2S_FSYNC_PULSE_HALF_FRAME_PERIOD:
        return (int32_t)(ui32FrameLen / 2u) - 1;
    case ZV_HAL_I2S_FSYNC_PULSE_CUSTOM: {
        uint32_t w = psIo->sFsyncPulseCfg.ui32FsyncPulseWidth;
        // A custom pulse must be shorter than the frame, since the sync line has to change level
        // again within it. For a 32-bit frame, widths 1 to 31 are accepted and become 0 to 30.
        return (w == 0u || w >= ui32FrameLen) ? -1 : (int32_t)w - 1;
    }
    default:
        return -1;
    }
}

bool format_valid(const zv_hal_i2s_data_format_t* d)
{
    uint32_t c1 = d->ui32ChannelNumbersPhase1, c2 = d->ui32ChannelNumbersPhase2;
    // The phase 2 count is checked for single-phase formats too, so callers should leave it at
    // zero there. Phase 1 needs at least one channel, which also keeps the later count minus one
    // from wrapping.
    if (c1 < 1u || c1 > kMaxChannels || c2 > kMaxChannels || c1 + c2 > kMaxChannels) {
        return false;
    }
    // All four codes must be valid even for a single-phase format, because configure writes the
    // phase 2 codes into I2SDATACFG regardless.
    return length_code_valid(d->eChannelLenPhase1) && length_code_valid(d->eChannelLenPhase2) &&
           length_code_valid(d->eSampleLenPhase1) && length_code_valid(d->eSampleLenPhase2);
}

/* Splits an NCO divider into INTDIV and FRACDIV (32-bit fraction, rounded). */
bool nco_split(double f64Div, uint32_t* pui32Int, uint32_t* pui32Frac)
{
    // The comparison is negated so that a NaN divider, for which every comparison is false, is
    // rejected as well. The upper bound keeps the cast to 32 bits defined.
    if (!(f64Div >= (double)kNcoMinInteger) || f64Div >= 4294967296.0) {
        return false;
    }
    // The cast drops the fraction. A divider of 4.5 gives INTDIV 4 and FRACDIV 0.5 * 2^32 =
    // 2147483648.
    uint32_t ui32Int = (uint32_t)f64Div;
    double f64Frac = (f64Div - (double)ui32Int) * 4294967296.0 + 0.5;
    // Rounding can push the fraction up to a full 2^32, which does not fit the register. A divider
    // of 4.99999999999 ends up here and becomes integer 5 with fraction 0.
    if (f64Frac >= 4294967296.0) {
        ui32Int += 1u;
        f64Frac = 0.0;
    }
    *pui32Int = ui32Int;
    *pui32Frac = (uint32_t)f64Frac;
    return true;
}

// Converts the byte size kept in the state back to the 32-bit word count the DMA registers take:
// 1024 bytes give 256.
uint32_t next_count(uint32_t ui32Bytes) { return ui32Bytes / 4u; }

/* Queues the other buffer of a direction after its completion. */
uint32_t requeue(zv_hal_i2s_state_t* s, bool bRx)
{
    // One body serves both directions. The flag picks the registers, the next-enable bit and the
    // state fields, so receive and transmit cannot drift apart in behaviour.
    uint32_t ui32StatReg = bRx ? ZV_HAL_I2S_RXDMASTAT : ZV_HAL_I2S_TXDMASTAT;
    uint32_t ui32NextBit = bRx ? ZV_HAL_I2S_DMAENNEXT_RX : ZV_HAL_I2S_DMAENNEXT_TX;
    uint32_t* pui32Ptr = bRx ? &s->ui32RxBufferPtr : &s->ui32TxBufferPtr;
    uint32_t ui32Ping = bRx ? s->ui32RxBufferPing : s->ui32TxBufferPing;
    uint32_t ui32Pong = bRx ? s->ui32RxBufferPong : s->ui32TxBufferPong;
    uint32_t ui32Bytes = bRx ? s->ui32RxBufferSizeBytes : s->ui32TxBufferSizeBytes;

    // The completion flag is cleared before the overrun check, so it is acknowledged even when the
    // function goes on to return an error.
    clr(s, ui32StatReg, ZV_HAL_I2S_DMASTAT_CPL);
    if (rd(s, ZV_HAL_I2S_DMAENNEXTCTRL) & ui32NextBit) {
        /* The buffer queued at the previous completion was never taken: the
           DMA is a whole buffer behind and queuing another would lose one. */
        return ZV_HAL_STATUS_HW_ERR;
    }
    // The pointer names the buffer queued last. Start leaves it at pong, so the first completion
    // queues ping, the second pong, and so on. When it moves to ping, ping is also the buffer that
    // has just finished, which is what dma_get_buffer reports.
    uint32_t ui32Next = (*pui32Ptr == ui32Pong) ? ui32Ping : ui32Pong;
    *pui32Ptr = ui32Next;
    // Address and count go in before the next-enable bit is set, otherwise the DMA could pick up
    // the new address with the old count or the other way round.
    wr(s, bRx ? ZV_HAL_I2S_RXDMAADDRNEXT : ZV_HAL_I2S_TXDMAADDRNEXT, ui32Next);
    wr(s, bRx ? ZV_HAL_I2S_RXDMATOTCNTNEXT : ZV_HAL_I2S_TXDMATOTCNTNEXT, next_count(ui32Bytes));
    set(s, ZV_HAL_I2S_DMAENNEXTCTRL, ui32NextBit);
    return ZV_HAL_STATUS_SUCCESS;
}

/* Queues the second buffer of a direction right after the start. */
void queue_pong(zv_hal_i2s_state_t* s, bool bRx)
{
    // Writes the address and count only. The caller sets the next-enable bits, so that both
    // directions of a full-duplex transfer are armed by a single call.
    uint32_t ui32Pong = bRx ? s->ui32RxBufferPong : s->ui32TxBufferPong;
    uint32_t ui32Bytes = bRx ? s->ui32RxBufferSizeBytes : s->ui32TxBufferSizeBytes;
    (bRx ? s->ui32RxBufferPtr : s->ui32TxBufferPtr) = ui32Pong;
    wr(s, bRx ? ZV_HAL_I2S_RXDMAADDRNEXT : ZV_HAL_I2S_TXDMAADDRNEXT, ui32Pong);
    wr(s, bRx ? ZV_HAL_I2S_RXDMATOTCNTNEXT : ZV_HAL_I2S_TXDMATOTCNTNEXT, next_count(ui32Bytes));
}

/* The master-clock output part of enable; holds its clock on success only. */
uint32_t mclkout_enable(zv_hal_i2s_state_t* s)
{
    uint32_t m = s->ui32Module;
    // With the output off, this also gives back any clock still remembered from an earlier enable.
    if (s->eMclkout == ZV_HAL_I2S_MCLKOUT_SEL_OFF) {
        (void)zv_hal_crm_control_I2S0MCLKOUT_CLOCK_SET(false);
        release_remembered(&g_ui8I2sMclkoutClock[m]);
        return ZV_HAL_STATUS_SUCCESS;
    }
    zv_hal_clkmgr_clock_id_e eClk = clock_of_mclkout(s->eMclkout);
    uint32_t ui32Status = zv_hal_clkmgr_clock_request(eClk, kUser);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // The register takes the divider minus one, so a stored divider of 4 is passed as 3. The
    // divider must therefore be at least 1.
    ui32Status = zv_hal_crm_clock_config_I2S0MCLKOUT(s->eMclkout, s->ui32MclkoutDiv - 1u);
    if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
        ui32Status = zv_hal_crm_control_I2S0MCLKOUT_CLOCK_SET(true);
    }
    // The clock was requested but is not remembered yet, so it has to be released by hand here. A
    // later release_remembered would not know about it.
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        (void)zv_hal_clkmgr_clock_release(eClk, kUser);
        return ui32Status;
    }
    g_ui8I2sMclkoutClock[m] = (uint8_t)eClk;
    return ZV_HAL_STATUS_SUCCESS;
}

/* The controller clock part of enable (master mode); holds its clock on
   success only. */
uint32_t master_clock_enable(zv_hal_i2s_state_t* s)
{
    // Only called in master mode, where configure has already refused the OFF source.
    zv_hal_clkmgr_clock_id_e eClk = clock_of_source(s->eClockSel);
    uint32_t ui32Status = zv_hal_clkmgr_clock_request(eClk, kUser);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    /* The master-clock source bit exists only in module 0's block. */
    uint32_t ui32Amq0 = ZV_HAL_I2S_BASE(0u) + ZV_HAL_I2S_AMQCFG;
    // NCO sources run from the reference clock and are divided by INTDIV and FRACDIV, which
    // configure has written. The other sources use the master clock and its integer divider. The
    // MCLKSRC bit has to match the branch taken.
    if (is_nco(s->eClockSel)) {
        hw_reg_set32(ui32Amq0, ZV_HAL_I2S_AMQCFG_MCLKSRC);
        ui32Status = zv_hal_crm_clock_config_I2S0REFCLK((uint32_t)s->eClockSel & 0xFFu, 0u);
        if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
            ui32Status = zv_hal_crm_control_I2S0REFCLK_CLOCK_SET(true);
        }
    } else {
        hw_reg_clear32(ui32Amq0, ZV_HAL_I2S_AMQCFG_MCLKSRC);
        // The ratio already includes the factor of 3 when that option is on. A ratio of 12 is
        // passed as 11.
        ui32Status = zv_hal_crm_clock_config_I2S0MCLK(s->eClockSel, s->ui32ClockDivideRatio - 1u);
        if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
            ui32Status = zv_hal_crm_control_I2S0MCLK_CLOCK_SET(true);
        }
    }
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        (void)zv_hal_clkmgr_clock_release(eClk, kUser);
        return ui32Status;
    }
    // Remembered only once every clock step has succeeded, so disable_steps releases exactly what
    // is held.
    g_ui8I2sClock[s->ui32Module] = (uint8_t)eClk;
    set(s, ZV_HAL_I2S_CLKCFG, ZV_HAL_I2S_CLKCFG_MCLKEN | ZV_HAL_I2S_CLKCFG_REFCLKEN);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t enable_steps(zv_hal_i2s_state_t* s)
{
    // HFRC is requested in every mode, slave included, and comes before any other clock step.
    // disable_steps releases it again.
    uint32_t ui32Status = zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_HFRC, kUser);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    ui32Status = mclkout_enable(s);
    if (ui32Status == ZV_HAL_STATUS_SUCCESS) {
        if (s->bInternalMclkRequired) {
            ui32Status = master_clock_enable(s);
            // The master-clock output came up just before this, so a failure here has to undo it
            // too. master_clock_enable has already released its own clock by then.
            if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
                (void)zv_hal_crm_control_I2S0MCLKOUT_CLOCK_SET(false);
                release_remembered(&g_ui8I2sMclkoutClock[s->ui32Module]);
            }
        } else {
            // In slave mode the bit clock comes from outside, so the internal clock enables are
            // switched off in case an earlier master setup or a restored register left them on.
            clr(s, ZV_HAL_I2S_CLKCFG, ZV_HAL_I2S_CLKCFG_MCLKEN | ZV_HAL_I2S_CLKCFG_REFCLKEN);
        }
    }
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        /* A refused enable leaves no hold behind, HFRC included. */
        (void)zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_HFRC, kUser);
        return ui32Status;
    }
    // Set last, so a failed enable leaves the handle disabled and the caller can try again.
    s->prefix.s.bEnable = 1u;
    return ZV_HAL_STATUS_SUCCESS;
}

void disable_steps(zv_hal_i2s_state_t* s)
{
    (void)zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_HFRC, kUser);
    // Both the MCLK and REFCLK gates are closed without asking which one was in use. The
    // remembered id tells which clock to release, even though the source selection is not looked
    // at.
    if (s->bInternalMclkRequired) {
        clr(s, ZV_HAL_I2S_CLKCFG, ZV_HAL_I2S_CLKCFG_MCLKEN | ZV_HAL_I2S_CLKCFG_REFCLKEN);
        (void)zv_hal_crm_control_I2S0MCLK_CLOCK_SET(false);
        (void)zv_hal_crm_control_I2S0REFCLK_CLOCK_SET(false);
        release_remembered(&g_ui8I2sClock[s->ui32Module]);
    }
    (void)zv_hal_crm_control_I2S0MCLKOUT_CLOCK_SET(false);
    release_remembered(&g_ui8I2sMclkoutClock[s->ui32Module]);
    s->prefix.s.bEnable = 0u;
}

/* The twelve registers kept across a retained power-down, in restore order
   (I2SCTL last, so the controller starts only once configured). */
struct SavedReg {
    uint32_t ui32Offset;
    uint32_t zv_hal_i2s_register_state_t::*pField;
};
// Sleep and wake both walk this table, pairing a register offset with its snapshot field, so a new
// register needs one row to be saved and restored. Rows must stay ahead of I2SCTL.
constexpr SavedReg kSaved[] = {
    {ZV_HAL_I2S_I2SDATACFG, &zv_hal_i2s_register_state_t::regI2SDATACFG},
    {ZV_HAL_I2S_I2SIOCFG, &zv_hal_i2s_register_state_t::regI2SIOCFG},
    {ZV_HAL_I2S_AMQCFG, &zv_hal_i2s_register_state_t::regAMQCFG},
    {ZV_HAL_I2S_CLKCFG, &zv_hal_i2s_register_state_t::regI2SCLKCFG},
    {ZV_HAL_I2S_IPBIRPT, &zv_hal_i2s_register_state_t::regIPBIRPT},
    {ZV_HAL_I2S_RXUPPERLIMIT, &zv_hal_i2s_register_state_t::regRXUPPERLIMIT},
    {ZV_HAL_I2S_TXLOWERLIMIT, &zv_hal_i2s_register_state_t::regTXLOWERLIMIT},
    {ZV_HAL_I2S_INTEN, &zv_hal_i2s_register_state_t::regINTEN},
    {ZV_HAL_I2S_DMACFG, &zv_hal_i2s_register_state_t::regI2SDMACFG},
    {ZV_HAL_I2S_INTDIV, &zv_hal_i2s_register_state_t::regINTDIV},
    {ZV_HAL_I2S_FRACDIV, &zv_hal_i2s_register_state_t::regFRACDIV},
    {ZV_HAL_I2S_I2SCTL, &zv_hal_i2s_register_state_t::regI2SCTL},
};

zv_hal_pwrctrl_periph_e domain_of(const zv_hal_i2s_state_t* s)
{
    // Relies on the I2S power domains being numbered consecutively from I2S0.
    return static_cast<zv_hal_pwrctrl_periph_e>(ZV_HAL_PWRCTRL_PERIPH_I2S0 + s->ui32Module);
}

uint32_t power_wake(zv_hal_i2s_state_t* s, bool bRetain)
{
    // A retained wake without a snapshot is refused before power or clocks are touched, so
    // meaningless values are never written to the registers.
    if (bRetain && !s->sRegState.bValid) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    uint32_t ui32Status = zv_hal_pwrctrl_periph_enable(domain_of(s));
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    ui32Status = zv_hal_crm_control_I2S0_CLOCK_SET(true);
    // Without retention the work ends here: the block has power and its clock, but no registers
    // are written, so the caller has to configure it again.
    if (!bRetain || ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // Must follow the power and clock steps above, because the registers can only be written once
    // the block is running.
    for (const SavedReg& r : kSaved) {
        wr(s, r.ui32Offset, s->sRegState.*r.pField);
    }
    // Sleep released the clocks, so a module that was enabled goes through the full enable
    // sequence again instead of only having its flag set.
    if (s->bModuleEnabledBeforePowerdown) {
        s->bModuleEnabledBeforePowerdown = false;
        ui32Status = enable_steps(s);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            (void)zv_hal_pwrctrl_periph_disable(domain_of(s));
            return ui32Status;
        }
    }
    // The snapshot is used up by a successful wake. The next retained wake needs a new retained
    // sleep first.
    s->sRegState.bValid = false;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t power_sleep(zv_hal_i2s_state_t* s, bool bRetain)
{
    if (bRetain) {
        // The snapshot is taken before disable_steps, which clears the clock enables in CLKCFG,
        // and before power is removed. Taking it later would save the stopped state.
        for (const SavedReg& r : kSaved) {
            s->sRegState.*r.pField = rd(s, r.ui32Offset);
        }
        // Only the two enable bits are kept, so a FIFO reset bit that happens to be set now is not
        // written back on wake.
        s->sRegState.regI2SCTL &= ZV_HAL_I2S_I2SCTL_TXEN | ZV_HAL_I2S_I2SCTL_RXEN;
        s->sRegState.bValid = true;
    }
    // The flag is recorded before disable_steps clears bEnable, which is what the wake path would
    // otherwise have to read.
    if (enabled(s)) {
        s->bModuleEnabledBeforePowerdown = true;
        disable_steps(s);
    }
    uint32_t ui32Clock = zv_hal_crm_control_I2S0_CLOCK_SET(false);
    uint32_t ui32Domain = zv_hal_pwrctrl_periph_disable(domain_of(s));
    /* Both steps are taken; the first failure is the one reported. */
    return ui32Clock != ZV_HAL_STATUS_SUCCESS ? ui32Clock : ui32Domain;
}

uint32_t set_mono_slots(zv_hal_i2s_state_t* s, const uint32_t* pui32Slots)
{
    // Lets a mono stream use a frame of one or two slots. The argument is checked here because the
    // control function calls this ahead of its own null check.
    if (pui32Slots == nullptr || (*pui32Slots != 1u && *pui32Slots != 2u)) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    const zv_hal_i2s_data_format_t& d = s->sDataFormat;
    // Makes sense only for a single-phase, one-channel format as stored by configure, so configure
    // has to run first.
    if (d.ePhase != ZV_HAL_I2S_DATA_PHASE_SINGLE || d.ui32ChannelNumbersPhase1 != 1u) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    uint32_t ui32Word = ui32I2sWordLength[d.eChannelLenPhase1];
    // With 16-bit slots and two of them the frame is 32 bits, giving a period field of 31. A
    // custom sync pulse of 32 or more would then fill the whole frame and is refused.
    uint32_t ui32Frame = ui32Word * *pui32Slots;
    zv_hal_i2s_fsync_pulse_type_e eType = s->sIoConfig.sFsyncPulseCfg.eFsyncPulseType;
    if (eType == ZV_HAL_I2S_FSYNC_PULSE_CUSTOM && s->sIoConfig.sFsyncPulseCfg.ui32FsyncPulseWidth >= ui32Frame) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Io = rd(s, ZV_HAL_I2S_I2SIOCFG);
    ui32Io = (ui32Io & ~kIoFperMsk) | ((ui32Frame - 1u) << kIoFper);
    // Only the half-frame pulse depends on the frame length. For a 32-bit frame its field becomes
    // 32 / 2 - 1 = 15, while the other pulse types keep the width configure wrote.
    if (eType == ZV_HAL_I2S_FSYNC_PULSE_HALF_FRAME_PERIOD) {
        ui32Io = (ui32Io & ~kIoFwidMsk) | (((ui32Frame / 2u - 1u) << kIoFwid) & kIoFwidMsk);
    }
    wr(s, ZV_HAL_I2S_I2SIOCFG, ui32Io);
    return ZV_HAL_STATUS_SUCCESS;
}

} // namespace

extern "C" {

uint32_t zv_hal_i2s_initialize(uint32_t ui32Module, void** ppHandle)
{
    if (ui32Module >= ZV_HAL_I2S_MODULES) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    // Only applies when a handle pointer is given. A null pointer goes on to the common init
    // check, which receives it as an argument.
    if (ppHandle != nullptr && ui32Module > kLastUsableModule) {
        /* Module 1 names no working block, power domain or clock. */
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    zv_hal_i2s_state_t* s = &g_I2Shandles[ui32Module];
    uint32_t ui32Status =
        zv_hal_handle_init_check(&s->prefix, ui32Module, ZV_HAL_I2S_MODULES - 1u, ppHandle, ZV_HAL_MAGIC_I2S);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // The state entry is static and may carry values from an earlier use, so the flags that steer
    // enable, disable and wake are reset here.
    s->prefix.s.bEnable = 0u;
    s->ui32Module = ui32Module;
    s->bInternalMclkRequired = false;
    s->bModuleEnabledBeforePowerdown = false;
    *ppHandle = s;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_deinitialize(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    // Has to happen before the fields below are reset, because disable_steps uses the module
    // number and the master-mode flag to find the clocks to release.
    if (enabled(s)) {
        disable_steps(s);
    }
    // Removing the init bit and the magic number makes the old handle fail the validity check in
    // later calls.
    s->prefix.u32 &= ~(ZV_HAL_HANDLE_PREFIX_INIT_BIT | ZV_HAL_HANDLE_PREFIX_MAGIC_MASK);
    s->ui32Module = 0u;
    s->bInternalMclkRequired = false;
    s->bModuleEnabledBeforePowerdown = false;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_configure(void* pHandle, zv_hal_i2s_config_t* psConfig)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    if (psConfig == nullptr || psConfig->eData == nullptr || psConfig->eIO == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // Formats and dividers cannot change under a running module. The caller must disable it first.
    if (enabled(s)) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    const zv_hal_i2s_data_format_t* d = psConfig->eData;
    const zv_hal_i2s_io_signal_t* io = psConfig->eIO;
    if (!format_valid(d)) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    s->sDataFormat = *d;
    s->sIoConfig = *io;

    // Both FIFOs are put into reset before the format registers change. Transfer start later
    // writes I2SCTL as a whole, so these bits are not carried into the running state.
    wr(s, ZV_HAL_I2S_I2SCTL, ZV_HAL_I2S_I2SCTL_TXRST | ZV_HAL_I2S_I2SCTL_RXRST);
    zv_hal_delay_us(kFifoResetUs);

    uint32_t ui32Word1 = ui32I2sWordLength[d->eChannelLenPhase1];
    // Frame length in bits is channels times channel width, plus phase 2 when dual. Two 16-bit
    // channels give 32, and the period field then holds 31.
    uint32_t ui32Frame = d->ui32ChannelNumbersPhase1 * ui32Word1;
    if (d->ePhase == ZV_HAL_I2S_DATA_PHASE_DUAL) {
        ui32Frame += d->ui32ChannelNumbersPhase2 * ui32I2sWordLength[d->eChannelLenPhase2];
    }
    int32_t i32Fwid = fsync_width(io, ui32Word1, ui32Frame);
    if (i32Fwid < 0) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // The output enable is off only for receive-only use. Transmit and full duplex both drive the
    // data line.
    uint32_t ui32Oen = psConfig->eXfer == ZV_HAL_I2S_XFER_RX ? 0u : 1u;
    wr(s, ZV_HAL_I2S_I2SIOCFG,
       (((uint32_t)i32Fwid << kIoFwid) & kIoFwidMsk) | (((ui32Frame - 1u) << kIoFper) & kIoFperMsk) |
           (((uint32_t)psConfig->eMode & 1u) << kIoMsl) | (ui32Oen << kIoOen) |
           (((uint32_t)io->eFyncCpol & 1u) << kIoFsp) | (((uint32_t)io->eTxCpol & 1u) << kIoPrtx) |
           (((uint32_t)io->eRxCpol & 1u) << kIoPrx));
    // The field holds the channel count minus one. An unused phase 2 with zero channels has to
    // stay at 0 rather than wrap to a huge value that would spill into the phase bit.
    uint32_t ui32Frlen2 = d->ui32ChannelNumbersPhase2 == 0u ? 0u : d->ui32ChannelNumbersPhase2 - 1u;
    wr(s, ZV_HAL_I2S_I2SDATACFG,
       ((uint32_t)d->eSampleLenPhase1 << kDcSsz1) | (((uint32_t)d->eDataJust & 1u) << kDcJust) |
           ((uint32_t)d->eChannelLenPhase1 << kDcWdlen1) | ((d->ui32ChannelNumbersPhase1 - 1u) << kDcFrlen1) |
           ((uint32_t)d->eSampleLenPhase2 << kDcSsz2) | (((uint32_t)d->eDataDelay & 3u) << kDcDatadly) |
           ((uint32_t)d->eChannelLenPhase2 << kDcWdlen2) | (ui32Frlen2 << kDcFrlen2) |
           (((uint32_t)d->ePhase & 1u) << kDcPh));
    set(s, ZV_HAL_I2S_AMQCFG, ZV_HAL_I2S_AMQCFG_FIX8B16B);

    // Master mode means the module must produce its own clocks. Enable and disable both branch on
    // this flag rather than on the register.
    s->bInternalMclkRequired = psConfig->eMode == ZV_HAL_I2S_IO_MODE_MASTER;
    if (!s->bInternalMclkRequired) {
        s->eClockSel = ZV_HAL_I2S_CLKSEL_OFF;
    } else {
        if (psConfig->eClock == ZV_HAL_I2S_CLKSEL_OFF) {
            return ZV_HAL_STATUS_INVALID_ARG;
        }
        s->eClockSel = psConfig->eClock;
        // The divide-by-three option is folded into the stored ratio: a ratio of 4 with it on is
        // stored as 12.
        s->ui32ClockDivideRatio =
            psConfig->eDiv3 != ZV_HAL_I2S_DIV3_DISABLE ? psConfig->ui32ClockDivideRatio * 3u : psConfig->ui32ClockDivideRatio;
        // Only NCO sources use f64NcoDiv, so for other sources it is neither checked nor written.
        if (is_nco(psConfig->eClock)) {
            uint32_t ui32Int = 0u, ui32Frac = 0u;
            if (!nco_split(psConfig->f64NcoDiv, &ui32Int, &ui32Frac)) {
                return ZV_HAL_STATUS_INVALID_ARG;
            }
            wr(s, ZV_HAL_I2S_INTDIV, ui32Int);
            wr(s, ZV_HAL_I2S_FRACDIV, ui32Frac);
        }
    }
    // Stored in both master and slave mode, since the master-clock output is independent of who
    // drives the bit clock. Nothing reaches the clock hardware until enable.
    s->eMclkout = psConfig->eMclkout;
    s->ui32MclkoutDiv = psConfig->ui32MclkoutDiv;
    wr(s, ZV_HAL_I2S_RXUPPERLIMIT, kFifoLimit);
    wr(s, ZV_HAL_I2S_TXLOWERLIMIT, kFifoLimit);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_control(void* pHandle, zv_hal_i2s_request_e eReq, void* pArgs)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    uint32_t* pui32Arg = static_cast<uint32_t*>(pArgs);
    // Codes above REQ_MAX are accepted and ignored, while REQ_MAX itself is an invalid argument.
    if (eReq > ZV_HAL_I2S_REQ_MAX) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (eReq == ZV_HAL_I2S_REQ_MAX) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // Handled apart from the switch because it reports its own errors, whereas each request below
    // ends in success.
    if (eReq == ZV_HAL_I2S_REQ_SET_CH_NUM_FOR_MONO) {
        return set_mono_slots(s, pui32Arg);
    }
    if (pui32Arg == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // The same pointer carries input for the set, clear and write requests and output for the
    // count and read requests.
    switch (eReq) {
    case ZV_HAL_I2S_REQ_INTSET:
        wr(s, ZV_HAL_I2S_INTSET, *pui32Arg);
        break;
    case ZV_HAL_I2S_REQ_INTCLR:
        wr(s, ZV_HAL_I2S_INTCLR, *pui32Arg);
        break;
    case ZV_HAL_I2S_REQ_TXFIFOCNT:
        *pui32Arg = rd(s, ZV_HAL_I2S_TXFIFOSTATUS) & ZV_HAL_I2S_FIFOSTATUS_CNT_Msk;
        break;
    case ZV_HAL_I2S_REQ_READ_RXUPPERLIMIT:
        *pui32Arg = rd(s, ZV_HAL_I2S_RXUPPERLIMIT);
        break;
    case ZV_HAL_I2S_REQ_READ_TXLOWERLIMIT:
        *pui32Arg = rd(s, ZV_HAL_I2S_TXLOWERLIMIT);
        break;
    case ZV_HAL_I2S_REQ_WRITE_RXUPPERLIMIT:
        wr(s, ZV_HAL_I2S_RXUPPERLIMIT, *pui32Arg);
        break;
    case ZV_HAL_I2S_REQ_WRITE_TXLOWERLIMIT:
        wr(s, ZV_HAL_I2S_TXLOWERLIMIT, *pui32Arg);
        break;
    default:
        break;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_dma_configure(void* pHandle, zv_hal_i2s_config_t* psConfig, zv_hal_i2s_transfer_t* psTransfer)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (psConfig == nullptr || psTransfer == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // Written as "not the other direction", so a full-duplex setting makes both flags true.
    bool bRx = psConfig->eXfer != ZV_HAL_I2S_XFER_TX;
    bool bTx = psConfig->eXfer != ZV_HAL_I2S_XFER_RX;
    /* The count fields are 12 bits: a longer buffer would be cut short. */
    if ((bRx && psTransfer->ui32RxTotalCount > ZV_HAL_I2S_DMATOTCNT_MAX) ||
        (bTx && psTransfer->ui32TxTotalCount > ZV_HAL_I2S_DMATOTCNT_MAX)) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    // Addresses are kept in the state because the interrupt path needs them long after this call.
    // A pong equal to ZV_HAL_I2S_NO_BUFFER means a single-buffer transfer.
    s->ui32RxBufferPing = psTransfer->ui32RxTargetAddr;
    s->ui32RxBufferPong = psTransfer->ui32RxTargetAddrReverse;
    s->ui32RxBufferPtr = psTransfer->ui32RxTargetAddr;
    // Counts arrive in 32-bit words and are stored as bytes: 256 words become 1024. next_count
    // reverses this when a buffer is queued.
    s->ui32RxBufferSizeBytes = psTransfer->ui32RxTotalCount * 4u;
    s->ui32TxBufferPing = psTransfer->ui32TxTargetAddr;
    s->ui32TxBufferPong = psTransfer->ui32TxTargetAddrReverse;
    s->ui32TxBufferPtr = psTransfer->ui32TxTargetAddr;
    s->ui32TxBufferSizeBytes = psTransfer->ui32TxTotalCount * 4u;
    // Stores the pointer, not a copy, so the transfer description must live as long as the
    // configuration refers to it.
    psConfig->eTransfer = psTransfer;

    // Old events are cleared and the IPBIRPT masks zeroed before interrupts are enabled below, so
    // a completion left from an earlier transfer does not fire at once.
    wr(s, ZV_HAL_I2S_INTCLR, 0x1Fu);
    wr(s, ZV_HAL_I2S_IPBIRPT, 0u);
    set(s, ZV_HAL_I2S_DMACFG, ZV_HAL_I2S_DMACFG_NEXTDMAEN);
    uint32_t ui32Next = 0u, ui32Ipb = 0u, ui32Inten = 0u;
    if (bRx) {
        // The first buffer also goes through the "next" registers, so the DMA takes it when the
        // transfer starts.
        wr(s, ZV_HAL_I2S_RXDMAADDRNEXT, s->ui32RxBufferPing);
        wr(s, ZV_HAL_I2S_RXDMATOTCNTNEXT, psTransfer->ui32RxTotalCount);
        ui32Next |= ZV_HAL_I2S_DMAENNEXT_RX;
        ui32Ipb |= ZV_HAL_I2S_IPBIRPT_RXDMAM;
        ui32Inten |= ZV_HAL_I2S_INT_RXDMACPL;
    }
    if (bTx) {
        wr(s, ZV_HAL_I2S_TXDMAADDRNEXT, s->ui32TxBufferPing);
        wr(s, ZV_HAL_I2S_TXDMATOTCNTNEXT, psTransfer->ui32TxTotalCount);
        ui32Next |= ZV_HAL_I2S_DMAENNEXT_TX;
        ui32Ipb |= ZV_HAL_I2S_IPBIRPT_TXDMAM;
        ui32Inten |= ZV_HAL_I2S_INT_TXDMACPL;
    }
    wr(s, ZV_HAL_I2S_DMAENNEXTCTRL, ui32Next);
    wr(s, ZV_HAL_I2S_IPBIRPT, ui32Ipb);
    wr(s, ZV_HAL_I2S_INTEN, ui32Inten);
    set(s, ZV_HAL_I2S_DMACFG, ZV_HAL_I2S_DMACFG_RXDMAPRI | ZV_HAL_I2S_DMACFG_TXDMAPRI);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_dma_transfer_start(void* pHandle, zv_hal_i2s_config_t* psConfig)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (psConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    uint32_t ui32Fifo = rd(s, ZV_HAL_I2S_TXFIFOSTATUS);
    // Starting requires an empty transmit FIFO, also for a receive-only transfer. Leftover words
    // would otherwise go out ahead of the new data.
    if ((ui32Fifo & (ZV_HAL_I2S_FIFOSTATUS_CNT_Msk | ZV_HAL_I2S_TXFIFOSTATUS_FULL)) != 0u) {
        return ZV_HAL_STATUS_FAIL;
    }
    bool bRx = psConfig->eXfer != ZV_HAL_I2S_XFER_TX;
    bool bTx = psConfig->eXfer != ZV_HAL_I2S_XFER_RX;
    uint32_t ui32DmaEn = (bRx ? ZV_HAL_I2S_DMACFG_RXDMAEN : 0u) | (bTx ? ZV_HAL_I2S_DMACFG_TXDMAEN : 0u);
    uint32_t ui32Ctl = (bRx ? ZV_HAL_I2S_I2SCTL_RXEN : 0u) | (bTx ? ZV_HAL_I2S_I2SCTL_TXEN : 0u);
    set(s, ZV_HAL_I2S_DMACFG, ui32DmaEn);
    // The DMA is enabled before the controller, so it is ready to supply or drain the FIFO when
    // the first frame begins.
    wr(s, ZV_HAL_I2S_I2SCTL, ui32Ctl);

    bool bRxPong = bRx && s->ui32RxBufferPong != ZV_HAL_I2S_NO_BUFFER;
    bool bTxPong = bTx && s->ui32TxBufferPong != ZV_HAL_I2S_NO_BUFFER;
    // In full duplex the second buffers are queued only if both directions have one. Otherwise
    // neither is queued and the call still succeeds.
    if (bRx && bTx && !(bRxPong && bTxPong)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    uint32_t ui32Next = 0u;
    // Done after the start because ping sits in the same "next" registers. Writing pong any
    // earlier would overwrite ping before the DMA took it.
    if (bRxPong) {
        queue_pong(s, true);
        ui32Next |= ZV_HAL_I2S_DMAENNEXT_RX;
    }
    if (bTxPong) {
        queue_pong(s, false);
        ui32Next |= ZV_HAL_I2S_DMAENNEXT_TX;
    }
    if (ui32Next != 0u) {
        set(s, ZV_HAL_I2S_DMAENNEXTCTRL, ui32Next);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_dma_transfer_complete(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    // DMACFG comes first so the DMA is switched off before its status and counts are cleared.
    // I2SCTL is zeroed here too, which stops both directions before the FIFO reset below.
    constexpr uint32_t kCleared[] = {ZV_HAL_I2S_DMACFG,          ZV_HAL_I2S_RXDMASTAT,       ZV_HAL_I2S_TXDMASTAT,
                                     ZV_HAL_I2S_I2SCTL,          ZV_HAL_I2S_RXDMATOTCNT,     ZV_HAL_I2S_TXDMATOTCNT,
                                     ZV_HAL_I2S_RXDMATOTCNTNEXT, ZV_HAL_I2S_TXDMATOTCNTNEXT, ZV_HAL_I2S_RXCHANID,
                                     ZV_HAL_I2S_TXCHANID};
    for (uint32_t ui32Offset : kCleared) {
        wr(s, ui32Offset, 0u);
    }
    wr(s, ZV_HAL_I2S_INTCLR, 0xFFFFFFFFu);
    wr(s, ZV_HAL_I2S_I2SCTL, ZV_HAL_I2S_I2SCTL_TXRST | ZV_HAL_I2S_I2SCTL_RXRST);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_dma_get_buffer(void* pHandle, zv_hal_i2s_xfer_dir_e eXfer)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    const zv_hal_i2s_state_t* s = state_of(pHandle);
    // With a single buffer the answer is that buffer. With two, it is the one queued last, which
    // during steady running is also the one that has just completed, so it should be handled
    // before the DMA comes back to it.
    if (eXfer == ZV_HAL_I2S_XFER_RX) {
        return s->ui32RxBufferPong == ZV_HAL_I2S_NO_BUFFER ? s->ui32RxBufferPing : s->ui32RxBufferPtr;
    }
    return s->ui32TxBufferPong == ZV_HAL_I2S_NO_BUFFER ? s->ui32TxBufferPing : s->ui32TxBufferPtr;
}

uint32_t zv_hal_i2s_enable(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    // Enabling twice succeeds without requesting the clocks again, so a single disable is enough
    // to release them.
    if (enabled(s)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    return enable_steps(s);
}

uint32_t zv_hal_i2s_disable(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    // Disabling an already disabled module does nothing and succeeds, so no clock is released
    // twice.
    if (enabled(s)) {
        disable_steps(s);
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_power_control(void* pHandle, zv_hal_sysctrl_power_state_e ePowerState, bool bRetainState)
{
    // The dispatcher gets the magic number to check the handle against, plus the wake and sleep
    // functions to run for the requested state.
    return zv_hal_power_dispatch<zv_hal_i2s_state_t>(pHandle, ZV_HAL_MAGIC_I2S, ePowerState, bRetainState, power_wake,
                                              power_sleep);
}

uint32_t zv_hal_i2s_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (pui32Status == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    const zv_hal_i2s_state_t* s = state_of(pHandle);
    uint32_t ui32Status = rd(s, ZV_HAL_I2S_INTSTAT);
    // Masking hides events that are pending but not enabled, so a handler sees only the causes it
    // asked for.
    if (bEnabledOnly) {
        ui32Status &= rd(s, ZV_HAL_I2S_INTEN);
    }
    *pui32Status = ui32Status;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_interrupt_clear(void* pHandle, uint32_t ui32Interrupt)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    const zv_hal_i2s_state_t* s = state_of(pHandle);
    wr(s, ZV_HAL_I2S_INTCLR, ui32Interrupt);
    /* The read-back makes the clear land before the handler returns, so the
       line does not fire again for the same event. */
    (void)rd(s, ZV_HAL_I2S_INTSTAT);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_interrupt_disable(void* pHandle, uint32_t ui32Interrupt)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    const zv_hal_i2s_state_t* s = state_of(pHandle);
    // Each row ties an interrupt to the two places that gate it: a mask bit in IPBIRPT and an
    // enable bit in INTEN.
    struct Pair {
        uint32_t ui32Mask;
        uint32_t ui32Ipb;
        uint32_t ui32Inten;
    };
    constexpr Pair kPairs[] = {
        {ZV_HAL_I2S_INT_RXDMACPL, ZV_HAL_I2S_IPBIRPT_RXDMAM, ZV_HAL_I2S_INT_RXDMACPL},
        {ZV_HAL_I2S_INT_TXDMACPL, ZV_HAL_I2S_IPBIRPT_TXDMAM, ZV_HAL_I2S_INT_TXDMACPL},
        {ZV_HAL_I2S_INT_RXREQCNT, ZV_HAL_I2S_IPBIRPT_RXFFM, ZV_HAL_I2S_INT_RXREQCNT},
        {ZV_HAL_I2S_INT_TXREQCNT, ZV_HAL_I2S_IPBIRPT_TXFFM, ZV_HAL_I2S_INT_TXREQCNT},
        {ZV_HAL_I2S_INT_IPB | (1u << 11), ZV_HAL_I2S_IPBIRPT_TXEM, ZV_HAL_I2S_INT_IPB},
    };
    for (const Pair& p : kPairs) {
        // Every bit of a row's mask must be requested. The last row has two bits, so passing
        // ZV_HAL_I2S_INT_IPB alone does not match it and changes nothing.
        if ((ui32Interrupt & p.ui32Mask) == p.ui32Mask) {
            clr(s, ZV_HAL_I2S_IPBIRPT, p.ui32Ipb);
            clr(s, ZV_HAL_I2S_INTEN, p.ui32Inten);
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_i2s_interrupt_service(void* pHandle, uint32_t ui32IntMask, zv_hal_i2s_config_t* psConfig)
{
    (void)psConfig;
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_i2s_state_t* s = state_of(pHandle);
    // A DMA error in either direction clears the whole DMACFG register, which stops receive and
    // transmit together. Service still continues with the completion handling below.
    if (rd(s, ZV_HAL_I2S_TXDMASTAT) & ZV_HAL_I2S_DMASTAT_ERR) {
        wr(s, ZV_HAL_I2S_DMACFG, 0u);
        wr(s, ZV_HAL_I2S_TXDMASTAT, 0u);
    }
    if (rd(s, ZV_HAL_I2S_RXDMASTAT) & ZV_HAL_I2S_DMASTAT_ERR) {
        wr(s, ZV_HAL_I2S_DMACFG, 0u);
        wr(s, ZV_HAL_I2S_RXDMASTAT, 0u);
    }
    // Single-buffer transfers skip this, since there is no other buffer to queue and the transfer
    // simply ends.
    if ((ui32IntMask & ZV_HAL_I2S_INT_RXDMACPL) && s->ui32RxBufferPong != ZV_HAL_I2S_NO_BUFFER) {
        uint32_t ui32Status = requeue(s, true);
        // A failed receive requeue returns at once, so the transmit completion and the IPB flags
        // are not handled in that call.
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    if ((ui32IntMask & ZV_HAL_I2S_INT_TXDMACPL) && s->ui32TxBufferPong != ZV_HAL_I2S_NO_BUFFER) {
        uint32_t ui32Status = requeue(s, false);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
    }
    if (ui32IntMask & ZV_HAL_I2S_INT_IPB) {
        uint32_t ui32Ipb = rd(s, ZV_HAL_I2S_IPBIRPT);
        uint32_t ui32Flags = ui32Ipb & (ZV_HAL_I2S_IPBIRPT_TXEI | ZV_HAL_I2S_IPBIRPT_TXFFI | ZV_HAL_I2S_IPBIRPT_RXFI |
                                        ZV_HAL_I2S_IPBIRPT_RXFFI);
        // Writes the register back with only the flags just read cleared, which keeps the mask
        // bits sharing it. With no flag set, the write is skipped.
        if (ui32Flags != 0u) {
            wr(s, ZV_HAL_I2S_IPBIRPT, ui32Ipb & ~ui32Flags);
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
