/*
 * Drives the I2C and SPI master modules by polling, with one static state record per module as its
 * handle. Configure stores mode, clock and an optional transaction buffer; enable switches on the
 * submodule of that mode and, given a buffer, starts a command queue. A blocking transfer then
 * moves bytes through the FIFOs and turns the interrupt flags into a result, passing errors to a
 * recovery routine that lets a stuck command run out. Configure comes before enable and is refused
 * while enabled. The pending count in the record holds off disable, sleep and new transfers.
 */
#include "zv_hal_iom.h"

#include <string.h>

#include "hw/reg.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_cmdq.h"
#include "zv_hal_delay.h"
#include "zv_hal_gpio.h"
#include "zv_hal_power_dispatch.h"
#include "zv_hal_pwrctrl.h"

// Packs a pad number and its function into 16 bits: pad 8 with function 1 is 129.
// internal_iom_find_pins takes them apart again with a shift by 4 and a mask of 15.
#define PIN(n, fn) (uint16_t)((n) * 16u + (fn))

const zv_hal_iom_pin_allocations_t tIomPinAlloc[ZV_HAL_IOM_MODULES] = {
    {PIN(5, 0), PIN(5, 1), PIN(6, 0), PIN(6, 1), PIN(7, 0)},
    {PIN(8, 1), PIN(8, 2), PIN(9, 1), PIN(9, 2), PIN(10, 1)},
    {PIN(25, 0), PIN(25, 1), PIN(26, 0), PIN(26, 1), PIN(27, 0)},
    {PIN(29, 0), PIN(29, 1), PIN(30, 0), PIN(30, 1), PIN(31, 0)},
    {PIN(32, 0), PIN(32, 1), PIN(33, 0), PIN(33, 1), PIN(34, 0)},
    {PIN(22, 0), PIN(22, 1), PIN(23, 0), PIN(23, 1), PIN(24, 0)},
};

namespace {

zv_hal_iom_state_t g_IOMhandles[ZV_HAL_IOM_MODULES] = {};

constexpr uint32_t kMaxModule = ZV_HAL_IOM_MODULES - 1u;
constexpr uint32_t kEnableIdleUs = 1000u;
constexpr uint32_t kWaitTimeoutUs = 1000u;
constexpr uint32_t kPhaseTimeoutUs = 500000u;
// Rounds that move a word are not counted, just those that wait a microsecond, so both limits come
// to about half a second of waiting without progress.
constexpr uint32_t kWritePolls = 500001u;
constexpr uint32_t kReadPolls = 500000u;
constexpr uint32_t kDrainUs = 50000u;
constexpr uint32_t kFillerWord = 0xDEADBEEFu;
// Idle means IDLEST set and CMDACT clear, so both bits are masked and the result is compared with
// IDLEST alone.
constexpr uint32_t kIdleMask = ZV_HAL_IOM_STATUS_CMDACT | ZV_HAL_IOM_STATUS_IDLEST;
constexpr uint32_t kSubmodEnables = ZV_HAL_IOM_SUBMODCTRL_SMOD0EN | ZV_HAL_IOM_SUBMODCTRL_SMOD1EN;
constexpr uint32_t kMaxPins = 5u;
constexpr uint32_t kNbFixedWords = 8u;     /* words of the transaction buffer kept for bookkeeping */
constexpr uint32_t kNbBytesPerTxn = 96u;   /* bytes of command queue one transaction takes */
// Up to this many bytes the division by 96 gives at most 256; from 24672 on it would give 257 or
// more, and the fixed maximum is used instead.
constexpr uint32_t kNbManyTxnBytes = 24671u;

struct I2cRate {
    // Register values that belong to one bus rate. The rate is matched exactly, so supporting
    // another one means adding a row.
    uint32_t ui32Hz;
    uint32_t ui32Mi2cCfg;
    uint32_t ui32ClkCfg;
};
constexpr I2cRate kI2cRates[] = {
    {100000u, 0x0103F070u, 0x773B2001u},
    {400000u, 0x0103F270u, 0x1D0E2001u},
    {1000000u, 0x01023040u, 0x0B052001u},
};

/* The delay after command-complete that lets a read's last bytes reach the
   FIFO, by bus rate. */
struct ReadTail {
    uint32_t ui32Hz;
    uint32_t ui32Us;
};
constexpr ReadTail kReadTails[] = {{10000u, 100u},  {50000u, 20u},  {100000u, 10u}, {125000u, 8u},
                                   {250000u, 4u},   {375000u, 3u},  {400000u, 3u},  {500000u, 2u},
                                   {750000u, 2u},   {1000000u, 1u}, {1500000u, 1u}};

bool valid(void* pHandle) { return zv_hal_handle_valid(pHandle, ZV_HAL_MAGIC_IOM); }
zv_hal_iom_state_t* state_of(void* pHandle) { return static_cast<zv_hal_iom_state_t*>(pHandle); }
bool enabled(const zv_hal_iom_state_t* s) { return s->prefix.s.bEnable != 0u; }

uint32_t reg(const zv_hal_iom_state_t* s, uint32_t ui32Offset) { return ZV_HAL_IOM_BASE(s->ui32Module) + ui32Offset; }
uint32_t rd(const zv_hal_iom_state_t* s, uint32_t ui32Offset) { return hw_reg_read32(reg(s, ui32Offset)); }
void wr(const zv_hal_iom_state_t* s, uint32_t ui32Offset, uint32_t v) { hw_reg_write32(reg(s, ui32Offset), v); }

// FIFOPTR counts in bytes: bits 8 to 15 give the room for writing, bits 16 to 23 what waits to be
// read. Writers therefore look for at least 4 before they push a word.
uint32_t write_fifo_free(const zv_hal_iom_state_t* s) { return (rd(s, ZV_HAL_IOM_FIFOPTR) >> 8) & 0xFFu; }
uint32_t read_fifo_used(const zv_hal_iom_state_t* s) { return (rd(s, ZV_HAL_IOM_FIFOPTR) >> 16) & 0xFFu; }
bool command_active(const zv_hal_iom_state_t* s) { return (rd(s, ZV_HAL_IOM_STATUS) & ZV_HAL_IOM_STATUS_CMDACT) != 0u; }
bool is_idle(const zv_hal_iom_state_t* s) { return (rd(s, ZV_HAL_IOM_STATUS) & kIdleMask) == ZV_HAL_IOM_STATUS_IDLEST; }

uint32_t wait_idle(const zv_hal_iom_state_t* s, uint32_t ui32Us)
{
    return zv_hal_delay_us_status_check(ui32Us, reg(s, ZV_HAL_IOM_STATUS), kIdleMask, ZV_HAL_IOM_STATUS_IDLEST, true);
}

/* The SUBMODCTRL enable bit of the submodule whose type is the interface
   mode, 0 when the module has none. */
uint32_t submodule_of_mode(const zv_hal_iom_state_t* s)
{
    // The type fields are read from the module itself, three bits each. Submodule 0 wins if both
    // have the wanted type.
    uint32_t ui32Ctrl = rd(s, ZV_HAL_IOM_SUBMODCTRL);
    uint32_t ui32Mode = (uint32_t)s->eInterfaceMode;
    if (((ui32Ctrl >> ZV_HAL_IOM_SUBMODCTRL_SMOD0TYPE_Pos) & 7u) == ui32Mode) {
        return ZV_HAL_IOM_SUBMODCTRL_SMOD0EN;
    }
    if (((ui32Ctrl >> ZV_HAL_IOM_SUBMODCTRL_SMOD1TYPE_Pos) & 7u) == ui32Mode) {
        return ZV_HAL_IOM_SUBMODCTRL_SMOD1EN;
    }
    return 0u;
}

void submodules_off(const zv_hal_iom_state_t* s)
{
    hw_reg_clear32(reg(s, ZV_HAL_IOM_SUBMODCTRL), kSubmodEnables);
}

void cmdq_end(zv_hal_iom_state_t* s)
{
    // The test makes this a no-op when no transaction buffer was configured, and clearing the
    // pointer keeps a queue from being terminated twice.
    if (s->pCmdQHdl != nullptr) {
        (void)zv_hal_cmdq_term(s->pCmdQHdl, true);
        s->pCmdQHdl = nullptr;
    }
}

void reset_transaction_counters(zv_hal_iom_state_t* s)
{
    // Counts left over from an earlier session would make wait_ready run into its timeout and
    // zv_hal_iom_disable answer that the module is in use.
    s->ui32NumPendTransactions = 0u;
    s->ui32LastIdxProcessed = 0u;
    s->ui32NumSeqTransactions = 0u;
    s->ui32NumUnSolicited = 0u;
    s->ui32NumHPEntries = 0u;
    s->ui32NumHPPendingEntries = 0u;
    s->ui32NextHPIdx = 0u;
    s->ui32LastHPIdxProcessed = 0u;
    s->eSeq = ZV_HAL_IOM_SEQ_NONE;
    s->bAutonomous = true;
    s->bHP = false;
}

/* ---- pins and bus recovery ------------------------------------------------------------- */

struct SavedPins {
    // Just the first ui32Count entries of both arrays are filled; the same index in each belongs
    // to the same pad.
    uint32_t ui32Count;
    uint32_t ui32Pin[kMaxPins];
    zv_hal_gpio_pincfg_t sCfg[kMaxPins];
};

/* The module's pins whose pad function currently routes them to it. */
uint32_t internal_iom_find_pins(uint32_t ui32Module, uint32_t* pui32Pins)
{
    const zv_hal_iom_pin_allocations_t& a = tIomPinAlloc[ui32Module];
    const uint16_t ui16Entries[kMaxPins] = {a.pn_scl, a.pn_sck, a.pn_sda, a.pn_mosi, a.pn_miso};
    uint32_t ui32Count = 0u;
    for (uint16_t ui16Entry : ui16Entries) {
        uint32_t ui32Pin = ui16Entry >> 4;
        uint32_t ui32Fn = ui16Entry & 0xFu;
        if (ui32Pin < 1u || ui32Pin >= ZV_HAL_GPIO_MAX_PADS) {
            continue;
        }
        // The low four bits of the pad configuration hold its function. Table entries that share a
        // pad differ in function, such as pad 5 with 0 and 1, so a pad is listed at most once and
        // five slots are enough.
        if ((hw_reg_read32(ZV_HAL_GPIO_PINCFG(ui32Pin)) & 0xFu) == ui32Fn) {
            pui32Pins[ui32Count++] = ui32Pin;
        }
    }
    return ui32Count;
}

/* Parks the module's routed pins as pulled-up inputs: the bus lines float
   high while the master's state is reset. */
void park_pins(const zv_hal_iom_state_t* s, SavedPins* p)
{
    p->ui32Count = internal_iom_find_pins(s->ui32Module, p->ui32Pin);
    // The configuration is saved before the pad is changed, because restore_pins has no other
    // source for it.
    for (uint32_t i = 0; i < p->ui32Count; i++) {
        (void)zv_hal_gpio_pinconfig_get(p->ui32Pin[i], &p->sCfg[i]);
        (void)zv_hal_gpio_pinconfig(p->ui32Pin[i], zv_hal_gpio_pincfg_pulledup_disabled);
    }
}

void restore_pins(const SavedPins* p)
{
    for (uint32_t i = 0; i < p->ui32Count; i++) {
        (void)zv_hal_gpio_pinconfig(p->ui32Pin[i], p->sCfg[i]);
    }
}

void six_bit_times(const zv_hal_iom_state_t* s)
{
    // The bit time is in whole microseconds and is 0 for clocks above 1 MHz, where 6 us is used.
    // At 400000 Hz it is 2, which gives 12 us.
    zv_hal_delay_us(s->ui32BitTimeUs == 0u ? 6u : s->ui32BitTimeUs * 6u);
}

// Clears the state of the bus master: with the pads parked, the submodule is switched off and the
// FIFO held in reset for six bit times while IOCLKON is set. The pads go back while the submodule
// is still off, and it is switched on last, after the FIFO has left reset.
void internal_iom_error_reset_disable_submodule(zv_hal_iom_state_t* s)
{
    (void)wait_idle(s, kPhaseTimeoutUs);
    SavedPins sPins;
    park_pins(s, &sPins);
    uint32_t ui32Submod = submodule_of_mode(s);
    // Without a submodule to switch on again the reset is given up; the parked pads must still be
    // restored, or the module would stay cut off from the bus.
    if (ui32Submod == 0u) {
        restore_pins(&sPins);
        return;
    }
    hw_reg_clear32(reg(s, ZV_HAL_IOM_SUBMODCTRL), kSubmodEnables);
    hw_reg_clear32(reg(s, ZV_HAL_IOM_FIFOCTRL), ZV_HAL_IOM_FIFOCTRL_FIFORSTN);
    // The whole register is kept, so IOCLKON returns to whatever it was before and is not simply
    // cleared.
    uint32_t ui32Dbg = rd(s, ZV_HAL_IOM_IOMDBG);
    wr(s, ZV_HAL_IOM_IOMDBG, ui32Dbg | ZV_HAL_IOM_IOMDBG_IOCLKON);
    six_bit_times(s);
    restore_pins(&sPins);
    wr(s, ZV_HAL_IOM_IOMDBG, ui32Dbg);
    hw_reg_set32(reg(s, ZV_HAL_IOM_FIFOCTRL), ZV_HAL_IOM_FIFOCTRL_FIFORSTN);
    hw_reg_set32(reg(s, ZV_HAL_IOM_SUBMODCTRL), ui32Submod);
}

/* Pops whatever the read FIFO holds, for at most ui32Us microseconds while
   a command is active. */
void drain_read_fifo(const zv_hal_iom_state_t* s, uint32_t ui32Us)
{
    for (uint32_t us = 0; us < ui32Us; us++) {
        // The words are thrown away. Emptying comes before the look at the command, so even a
        // single pass with no command active takes what is there, which the call with a limit of 1
        // relies on.
        while (read_fifo_used(s) != 0u) {
            (void)rd(s, ZV_HAL_IOM_FIFOPOP);
        }
        if (!command_active(s)) {
            return;
        }
        zv_hal_delay_us(1u);
    }
}

/* Feeds filler words for ui32Bytes more bytes, polling at most ui32Polls
   microseconds for room. */
void fill_write_fifo(const zv_hal_iom_state_t* s, uint32_t ui32Bytes, uint32_t ui32Polls)
{
    for (uint32_t polls = 0; ui32Bytes > 0u && polls < ui32Polls;) {
        // The count drops by a full word each time and stops at zero: 10 bytes take three words,
        // by way of 6 and 2.
        if (write_fifo_free(s) >= 4u) {
            wr(s, ZV_HAL_IOM_FIFOPUSH, kFillerWord);
            ui32Bytes = ui32Bytes > 4u ? ui32Bytes - 4u : 0u;
            continue;
        }
        // A full FIFO with no active command will not drain any more, so further waiting is
        // pointless.
        if (!command_active(s)) {
            return;
        }
        zv_hal_delay_us(1u);
        polls++;
    }
}

// Brings the module back to idle after a failed transfer, working from the flags the caller read.
// A DMA error is settled by feeding or draining the FIFO, a NAK or lost arbitration by resetting
// the submodule, and a command that is still active after that is made to run out. The module's
// interrupts stay masked meanwhile. When zv_hal_iom_blocking_transfer calls, INTEN is already 0
// and is put back as 0; that function restores the real mask itself.
void internal_iom_reset_on_error(zv_hal_iom_state_t* s, uint32_t ui32IntStatus)
{
    uint32_t ui32Inten = rd(s, ZV_HAL_IOM_INTEN);
    wr(s, ZV_HAL_IOM_INTEN, 0u);
    if (ui32IntStatus & ZV_HAL_IOM_INT_DERR) {
        if (rd(s, ZV_HAL_IOM_DMACFG) & ZV_HAL_IOM_DMACFG_DMADIR) {
            fill_write_fifo(s, rd(s, ZV_HAL_IOM_DMATOTCOUNT), kPhaseTimeoutUs);
            (void)wait_idle(s, kPhaseTimeoutUs);
        } else {
            drain_read_fifo(s, kPhaseTimeoutUs);
            (void)wait_idle(s, kPhaseTimeoutUs);
            // Bytes may have landed between the end of the first drain and the module going idle;
            // one more pass removes them so the next read does not get them.
            drain_read_fifo(s, 1u);
        }
    }
    if (ui32IntStatus & (ZV_HAL_IOM_INT_NAK | ZV_HAL_IOM_INT_ARB)) {
        internal_iom_error_reset_disable_submodule(s);
    }
    if (command_active(s)) {
        SavedPins sPins;
        park_pins(s, &sPins);
        six_bit_times(s);
        restore_pins(&sPins);
        uint32_t ui32CmdStat = rd(s, ZV_HAL_IOM_CMDSTAT);
        // CTSIZE gives the bytes the command still expects, which is how much filler a stuck write
        // needs to come to its end.
        uint32_t ui32Left = (ui32CmdStat >> ZV_HAL_IOM_CMDSTAT_CTSIZE_Pos) & 0xFFFu;
        if ((ui32CmdStat & ZV_HAL_IOM_CMDSTAT_CCMD_Msk) == ZV_HAL_IOM_CMD_WRITE) {
            uint32_t ui32Bit = s->ui32BitTimeUs == 0u ? 1u : s->ui32BitTimeUs;
            // Allows 20 polls per byte and microsecond of bit time: 100 bytes left at 400000 Hz,
            // bit time 2, may wait 4000 us.
            fill_write_fifo(s, ui32Left, ui32Left * ui32Bit * 20u);
        } else {
            drain_read_fifo(s, kDrainUs);
        }
        // The submodule is reset here once the command has ended; if it does not end within the
        // limit, the submodule is left as it is.
        if (wait_idle(s, kPhaseTimeoutUs) == ZV_HAL_STATUS_SUCCESS) {
            internal_iom_error_reset_disable_submodule(s);
        }
    }
    // The recovery itself can raise flags. They are cleared before the mask returns, or they would
    // fire as interrupts at once.
    wr(s, ZV_HAL_IOM_INTCLR, ZV_HAL_IOM_INT_ALL);
    wr(s, ZV_HAL_IOM_INTEN, ui32Inten);
}

/* ---- blocking transfer ------------------------------------------------------------------- */

/* The next FIFO word of a write: whole words as they are, the last one from
   the bytes that remain only, so the caller's buffer is never read past its
   end. */
uint32_t tx_word(const uint32_t* pui32Buf, uint32_t ui32Offset, uint32_t ui32Total)
{
    // Starting from zero defines the bytes beyond the data: for 6 bytes, the word at offset 4
    // takes two from the buffer and its other two stay 0. The copy by bytes also accepts an
    // unaligned buffer.
    uint32_t ui32Word = 0u;
    uint32_t ui32Len = ui32Total - ui32Offset < 4u ? ui32Total - ui32Offset : 4u;
    memcpy(&ui32Word, reinterpret_cast<const uint8_t*>(pui32Buf) + ui32Offset, ui32Len);
    return ui32Word;
}

// Sends one write command and returns the bytes pushed, which the caller compares with the length.
// The FIFO is filled before the command is issued so that it starts with data at hand, then topped
// up as room appears. With no data bytes it just issues the command and waits for its end.
uint32_t write_phase(const zv_hal_iom_state_t* s, const zv_hal_iom_transfer_t* t, uint32_t ui32Cmd)
{
    uint32_t n = t->ui32NumBytes;
    uint32_t ui32Pushed = 0u;
    auto push = [&] {
        wr(s, ZV_HAL_IOM_FIFOPUSH, tx_word(t->pui32TxBuffer, ui32Pushed, n));
        // The last step adds what remains, not 4, so the sum ends exactly at the length: 6 bytes
        // count as 4 and then 2.
        ui32Pushed += n - ui32Pushed < 4u ? n - ui32Pushed : 4u;
    };
    while (ui32Pushed < n && write_fifo_free(s) >= 4u) {
        push();
    }
    wr(s, ZV_HAL_IOM_CMD, ui32Cmd);
    for (uint32_t polls = 0; polls < kWritePolls;) {
        // Tested before pushing, so nothing is fed to a command that has ended, and a write cut
        // short returns fewer bytes than asked. The caller must have cleared INTSTAT, or an old
        // flag would end the loop at once.
        if (rd(s, ZV_HAL_IOM_INTSTAT) & ZV_HAL_IOM_INT_CMDCMP) {
            break;
        }
        if (ui32Pushed < n && write_fifo_free(s) >= 4u) {
            push();
            continue;
        }
        zv_hal_delay_us(1u);
        polls++;
    }
    return ui32Pushed;
}

uint32_t read_tail_us(uint32_t ui32Hz)
{
    for (const ReadTail& r : kReadTails) {
        if (r.ui32Hz == ui32Hz) {
            return r.ui32Us;
        }
    }
    // A rate missing from the table, such as 8000000 Hz, waits 1 us.
    return 1u;
}

// Issues the read command, then empties the FIFO into the buffer until all bytes are in, the
// command ends without more data, or the polls run out. Returns the bytes stored; a short count
// makes the caller report a failure.
uint32_t read_phase(const zv_hal_iom_state_t* s, const zv_hal_iom_transfer_t* t, uint32_t ui32Cmd)
{
    uint32_t n = t->ui32NumBytes;
    uint8_t* pui8Dst = reinterpret_cast<uint8_t*>(t->pui32RxBuffer);
    uint32_t ui32Got = 0u;
    wr(s, ZV_HAL_IOM_CMD, ui32Cmd);
    for (uint32_t polls = 0; ui32Got < n && polls < kReadPolls;) {
        // The last round waits for the remaining bytes alone: a 6-byte read wants 4 and then 2.
        // Waiting for 4 again would not end, and copying 4 would run past the buffer.
        uint32_t ui32Want = n - ui32Got < 4u ? n - ui32Got : 4u;
        if (read_fifo_used(s) >= ui32Want) {
            uint32_t ui32Word = rd(s, ZV_HAL_IOM_FIFOPOP);
            memcpy(pui8Dst + ui32Got, &ui32Word, ui32Want);
            ui32Got += ui32Want;
            continue;
        }
        if (rd(s, ZV_HAL_IOM_INTSTAT) & ZV_HAL_IOM_INT_CMDCMP) {
            /* The command has ended: give the last bytes time to land, and
               stop once they have not, rather than polling a bus that
               delivers nothing more. */
            zv_hal_delay_us(read_tail_us(s->ui32ClockFreq));
            if (read_fifo_used(s) >= ui32Want) {
                continue;
            }
            break;
        }
        zv_hal_delay_us(1u);
        polls++;
    }
    return ui32Got;
}

// Several flags can be set together, so the order decides the result. A refused address that also
// left bytes unsent is reported as a NAK, not as a general failure; a short transfer without any
// error flag still fails.
uint32_t classify(uint32_t ui32IntStatus, bool bAllMoved)
{
    if (ui32IntStatus & (ZV_HAL_IOM_INT_FUNDFL | ZV_HAL_IOM_INT_FOVFL | ZV_HAL_IOM_INT_IACC | ZV_HAL_IOM_INT_ICMD)) {
        return ZV_HAL_IOM_ERR_INVALID_OPER;
    }
    if (ui32IntStatus & ZV_HAL_IOM_INT_ARB) {
        return ZV_HAL_IOM_ERR_I2C_ARB;
    }
    if (ui32IntStatus & ZV_HAL_IOM_INT_NAK) {
        return ZV_HAL_IOM_ERR_I2C_NAK;
    }
    if ((ui32IntStatus & (ZV_HAL_IOM_INT_DERR | ZV_HAL_IOM_INT_CQERR)) || !bAllMoved) {
        return ZV_HAL_STATUS_FAIL;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t transfer_check(const zv_hal_iom_state_t* s, const zv_hal_iom_transfer_t* t, zv_hal_iom_dir_e eDir)
{
    if (t->ui32InstrLen > ZV_HAL_IOM_MAX_OFFSETSIZE) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // The instruction must fit its stated length: 0x1234 passes with 2 bytes, 0x12345 does not,
    // and length 0 requires the value 0. Length 8 is left out because any value fits and a shift
    // by 64 is undefined.
    if (t->ui32InstrLen < 8u && (t->ui64Instr >> (8u * t->ui32InstrLen)) != 0u) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (eDir != ZV_HAL_IOM_TX && eDir != ZV_HAL_IOM_RX) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // A null buffer is accepted just for a transfer without data bytes, such as a bare
    // instruction.
    if (t->ui32NumBytes != 0u && (eDir == ZV_HAL_IOM_TX ? t->pui32TxBuffer : t->pui32RxBuffer) == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (s->eInterfaceMode == ZV_HAL_IOM_I2C_MODE) {
        if (t->ui32NumBytes > ZV_HAL_IOM_MAX_TXNSIZE_I2C) {
            return ZV_HAL_STATUS_INVALID_ARG;
        }
    } else if (t->uPeerInfo.ui32SpiChipSelect > ZV_HAL_IOM_MAX_CS_SPI ||
               t->ui32NumBytes > ZV_HAL_IOM_MAX_TXNSIZE_SPI) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

/* Waits for queued transactions to drain, then for the module to be idle. */
uint32_t wait_ready(const zv_hal_iom_state_t* s)
{
    // Both waits have the full timeout to themselves, so with the 1000 us set by configure this
    // can take about 2000 us.
    for (uint32_t us = 0; s->ui32NumPendTransactions != 0u; us++) {
        if (us >= s->waitTimeout) {
            return ZV_HAL_STATUS_TIMEOUT;
        }
        zv_hal_delay_us(1u);
    }
    return wait_idle(s, s->waitTimeout);
}

/* ---- power ------------------------------------------------------------------------------------ */

struct SavedReg {
    // Ties a register offset to its field in the saved record, so that sleep and wake walk the
    // same list and a register added to it is both saved and restored.
    uint32_t ui32Offset;
    uint32_t zv_hal_iom_register_state_t::*pField;
};
constexpr SavedReg kSaved[] = {
    {ZV_HAL_IOM_FIFOTHR, &zv_hal_iom_register_state_t::regFIFOTHR},
    {ZV_HAL_IOM_DMATRIGEN, &zv_hal_iom_register_state_t::regDMATRIGEN},
    {ZV_HAL_IOM_CLKCFG, &zv_hal_iom_register_state_t::regCLKCFG},
    {ZV_HAL_IOM_SUBMODCTRL, &zv_hal_iom_register_state_t::regSUBMODCTRL},
    {ZV_HAL_IOM_CQCFG, &zv_hal_iom_register_state_t::regCQCFG},
    {ZV_HAL_IOM_CQADDR, &zv_hal_iom_register_state_t::regCQADDR},
    {ZV_HAL_IOM_CQFLAGS, &zv_hal_iom_register_state_t::regCQFLAGS},
    {ZV_HAL_IOM_CQPAUSEEN, &zv_hal_iom_register_state_t::regCQPAUSEEN},
    {ZV_HAL_IOM_CQCURIDX, &zv_hal_iom_register_state_t::regCQCURIDX},
    {ZV_HAL_IOM_CQENDIDX, &zv_hal_iom_register_state_t::regCQENDIDX},
    {ZV_HAL_IOM_MSPICFG, &zv_hal_iom_register_state_t::regMSPICFG},
    {ZV_HAL_IOM_MI2CCFG, &zv_hal_iom_register_state_t::regMI2CCFG},
    {ZV_HAL_IOM_INTEN, &zv_hal_iom_register_state_t::regINTEN},
};

zv_hal_pwrctrl_periph_e domain_of(const zv_hal_iom_state_t* s)
{
    // Relies on the domain identifiers of the modules being consecutive, as user_of does for the
    // clock users.
    return static_cast<zv_hal_pwrctrl_periph_e>(ZV_HAL_PWRCTRL_PERIPH_IOM0 + s->ui32Module);
}
zv_hal_clkmgr_user_id_e user_of(const zv_hal_iom_state_t* s)
{
    return static_cast<zv_hal_clkmgr_user_id_e>(ZV_HAL_CLKMGR_USER_ID_IOM0 + s->ui32Module);
}

uint32_t power_sleep(zv_hal_iom_state_t* s, bool bRetain)
{
    if (enabled(s) && (!is_idle(s) || s->ui32NumPendTransactions != 0u)) {
        return ZV_HAL_STATUS_IN_USE;
    }
    if (bRetain) {
        for (const SavedReg& r : kSaved) {
            // Saving comes before the submodules and the queue are switched off, so the record
            // still holds their enable bits and wake can bring them back.
            s->registerState.*r.pField = rd(s, r.ui32Offset);
        }
        if (s->registerState.regCQCFG & ZV_HAL_IOM_CQCFG_CQEN) {
            hw_reg_clear32(reg(s, ZV_HAL_IOM_CQCFG), ZV_HAL_IOM_CQCFG_CQEN);
        }
        s->registerState.bValid = true;
    }
    submodules_off(s);
    uint32_t ui32Domain = zv_hal_pwrctrl_periph_disable(domain_of(s));
    uint32_t ui32Clock = zv_hal_clkmgr_clock_release(ZV_HAL_CLKMGR_CLK_ID_HFRC, user_of(s));
    // The clock is released even if the power domain could not be switched off; the first failure
    // is the one reported.
    return ui32Domain != ZV_HAL_STATUS_SUCCESS ? ui32Domain : ui32Clock;
}

uint32_t power_wake(zv_hal_iom_state_t* s, bool bRetain)
{
    // Checked before the domain is powered, so a refused wake changes nothing.
    if (bRetain && !s->registerState.bValid) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    uint32_t ui32Status = zv_hal_pwrctrl_periph_enable(domain_of(s));
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    if (bRetain) {
        for (const SavedReg& r : kSaved) {
            uint32_t v = s->registerState.*r.pField;
            // The queue's enable bit is held back until its address, flags and indexes are in
            // place, so it cannot start from half-restored registers.
            wr(s, r.ui32Offset, r.ui32Offset == ZV_HAL_IOM_CQCFG ? v & ~ZV_HAL_IOM_CQCFG_CQEN : v);
        }
        if (s->registerState.regCQCFG & ZV_HAL_IOM_CQCFG_CQEN) {
            hw_reg_set32(reg(s, ZV_HAL_IOM_CQCFG), ZV_HAL_IOM_CQCFG_CQEN);
        }
        if (enabled(s)) {
            (void)wait_idle(s, kEnableIdleUs);
        }
        // A saved state serves one wake. Another retained wake is refused until a sleep has saved
        // the registers again.
        s->registerState.bValid = false;
    }
    return zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_HFRC, user_of(s));
}

uint32_t spi_clock(const zv_hal_iom_config_t* c, uint32_t* pui32ClkCfg)
{
    if ((uint32_t)c->eSpiMode > 3u || c->ui32ClockFreq > ui32FselClockLookup[0]) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Achieved = 0u;
    // Bit 1 of the mode value selects the phase handed to the clock search: 0 and 1 give 0, 2 and
    // 3 give 1.
    uint32_t ui32Phase = ((uint32_t)c->eSpiMode >> 1) & 1u;
    uint32_t ui32Cfg = iom_get_interface_clock_cfg(c->ui32ClockFreq, ui32Phase, c->eClockSelPriority, &ui32Achieved);
    /* The 24 MHz source without divider is the CLKCFG value 0, so "no
       setting" is told by the achieved frequency, not by the value. */
    if (ui32Achieved == 0u) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    *pui32ClkCfg = ui32Cfg | ZV_HAL_IOM_CLKCFG_IOCLKEN;
    return ZV_HAL_STATUS_SUCCESS;
}

} // namespace

extern "C" {

uint32_t zv_hal_iom_initialize(uint32_t ui32Module, void** ppHandle)
{
    // Must precede the lookup below, which uses the module number as an index.
    if (ui32Module > kMaxModule) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    zv_hal_iom_state_t* s = &g_IOMhandles[ui32Module];
    uint32_t ui32Status = zv_hal_handle_init_check(&s->prefix, ui32Module, kMaxModule, ppHandle, ZV_HAL_MAGIC_IOM);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    s->prefix.s.bEnable = 0u;
    s->ui32Module = ui32Module;
    *ppHandle = s;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_iom_uninitialize(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_iom_state_t* s = state_of(pHandle);
    // An enabled module with nothing pending is shut down here, and its command queue ended,
    // before the handle is given up.
    if (enabled(s) && s->ui32NumPendTransactions == 0u) {
        submodules_off(s);
        cmdq_end(s);
        s->prefix.s.bEnable = 0u;
    }
    s->prefix.s.bInit = 0u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_iom_configure(void* pHandle, const zv_hal_iom_config_t* psConfig)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_iom_state_t* s = state_of(pHandle);
    if (psConfig == nullptr || s->ui32Module > kMaxModule) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (enabled(s)) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    // Enable compares this with the submodule types, and the transfer functions use it to choose
    // between I2C and SPI limits.
    s->eInterfaceMode = psConfig->eInterfaceMode;
    wr(s, ZV_HAL_IOM_FIFOTHR, 0x1010u);

    uint32_t ui32ClkCfg = 0u;
    if (psConfig->eInterfaceMode == ZV_HAL_IOM_I2C_MODE) {
        const I2cRate* r = nullptr;
        for (const I2cRate& e : kI2cRates) {
            // I2C accepts the three listed rates and nothing between them: 300000 is refused, not
            // rounded.
            if (e.ui32Hz == psConfig->ui32ClockFreq) {
                r = &e;
            }
        }
        if (r == nullptr) {
            return ZV_HAL_STATUS_INVALID_ARG;
        }
        wr(s, ZV_HAL_IOM_MI2CCFG, r->ui32Mi2cCfg);
        ui32ClkCfg = r->ui32ClkCfg;
    } else if (psConfig->eInterfaceMode == ZV_HAL_IOM_SPI_MODE) {
        uint32_t ui32Status = spi_clock(psConfig, &ui32ClkCfg);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            return ui32Status;
        }
        wr(s, ZV_HAL_IOM_MSPICFG, (uint32_t)psConfig->eSpiMode);
    } else {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    wr(s, ZV_HAL_IOM_CLKCFG, ui32ClkCfg);
    s->pNBTxnBuf = psConfig->pNBTxnBuf;
    s->ui32NBTxnBufLength = psConfig->ui32NBTxnBufLength;
    s->ui32ClockFreq = psConfig->ui32ClockFreq;
    // Whole microseconds: 100000 Hz gives 10, 400000 Hz gives 2 and 8000000 Hz gives 0, which the
    // users of the value replace by a minimum.
    s->ui32BitTimeUs = 1000000u / psConfig->ui32ClockFreq;
    s->waitTimeout = kWaitTimeoutUs;
    if (s->pNBTxnBuf != nullptr) {
        uintptr_t uEnd = reinterpret_cast<uintptr_t>(s->pNBTxnBuf) + 4u * s->ui32NBTxnBufLength;
        s->bCmdQInTCM = uEnd < 0x20080000u;
        uint32_t ui32Bytes = s->ui32NBTxnBufLength * 4u;
        // The comparison keeps a buffer of 8 words or fewer from wrapping to a huge size; it
        // allows no pending transaction. A buffer of 256 words leaves 992 bytes, enough for 10.
        uint32_t ui32Room = ui32Bytes > kNbFixedWords * 4u ? ui32Bytes - kNbFixedWords * 4u : 0u;
        s->ui32MaxPending = ui32Room > kNbManyTxnBytes ? ZV_HAL_IOM_MAX_TRANSACTIONS : ui32Room / kNbBytesPerTxn;
    }
    memset(s->dcx, 0, sizeof(s->dcx));
    return ZV_HAL_STATUS_SUCCESS;
}

// Switches on the submodule for the configured mode and, if a buffer was given, a command queue on
// it. The handle is marked enabled at the very end, once the module reports idle, and a failure on
// the way switches the submodule off again. Enabling twice succeeds without touching the hardware.
uint32_t zv_hal_iom_enable(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_iom_state_t* s = state_of(pHandle);
    if (enabled(s)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    uint32_t ui32Submod = submodule_of_mode(s);
    if (ui32Submod == 0u) {
        return ZV_HAL_STATUS_HW_ERR;
    }
    wr(s, ZV_HAL_IOM_SUBMODCTRL, ui32Submod);
    if (s->pNBTxnBuf != nullptr) {
        wr(s, ZV_HAL_IOM_CQSETCLEAR, 0x00800040u);
        reset_transaction_counters(s);
        zv_hal_cmdq_cfg_t sCfg = {s->ui32NBTxnBufLength / 2u, s->pNBTxnBuf, ZV_HAL_CMDQ_PRIO_HI};
        uint32_t ui32Status =
            zv_hal_cmdq_init(static_cast<zv_hal_cmdq_if_e>(ZV_HAL_CMDQ_IF_IOM0 + s->ui32Module), &sCfg, &s->pCmdQHdl);
        wr(s, ZV_HAL_IOM_DMATRIGEN, 2u);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            // Leaves no handle behind that cmdq_end could later try to terminate.
            s->pCmdQHdl = nullptr;
            submodules_off(s);
            return ui32Status;
        }
        s->ui32MaxTransactions = ZV_HAL_IOM_MAX_TRANSACTIONS;
    }
    uint32_t ui32Status = wait_idle(s, kEnableIdleUs);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        submodules_off(s);
        cmdq_end(s);
        return ui32Status;
    }
    s->prefix.s.bEnable = 1u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_iom_disable(void* pHandle)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    zv_hal_iom_state_t* s = state_of(pHandle);
    if (!enabled(s)) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    // Pending transactions still need the submodule and the queue, so the caller has to let them
    // finish first.
    if (s->ui32NumPendTransactions != 0u) {
        return ZV_HAL_STATUS_IN_USE;
    }
    submodules_off(s);
    cmdq_end(s);
    s->prefix.s.bEnable = 0u;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_iom_power_ctrl(void* pHandle, zv_hal_sysctrl_power_state_e ePowerState, bool bRetainState)
{
    return zv_hal_power_dispatch<zv_hal_iom_state_t>(pHandle, ZV_HAL_MAGIC_IOM, ePowerState, bRetainState, power_wake,
                                              power_sleep);
}

// Performs one transfer from start to end in the calling context, polling with the module's
// interrupts masked. It first lets queued transactions finish, and an error from the transfer is
// returned after the module has been through recovery.
uint32_t zv_hal_iom_blocking_transfer(void* pHandle, zv_hal_iom_transfer_t* psTransaction)
{
    if (!valid(pHandle)) {
        return ZV_HAL_STATUS_INVALID_HANDLE;
    }
    if (psTransaction == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    zv_hal_iom_state_t* s = state_of(pHandle);
    const zv_hal_iom_transfer_t* t = psTransaction;
    if (t->eDirection == ZV_HAL_IOM_FULLDUPLEX) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    // A transfer without data runs as a write whatever direction was given, because write_phase
    // waits for the end of the command while read_phase would return at once.
    zv_hal_iom_dir_e eDir = t->ui32NumBytes == 0u ? ZV_HAL_IOM_TX : t->eDirection;
    uint32_t ui32Status = transfer_check(s, t, eDir);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    if (s->eSeq == ZV_HAL_IOM_SEQ_RUNNING) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    ui32Status = wait_ready(s);
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }

    // The refusals above all return before the mask is changed, so none of them has to restore it.
    uint32_t ui32Inten = rd(s, ZV_HAL_IOM_INTEN);
    wr(s, ZV_HAL_IOM_INTEN, 0u);
    hw_reg_clear32(reg(s, ZV_HAL_IOM_DMACFG), ZV_HAL_IOM_DMACFG_DMAEN);
    // Both phases poll CMDCMP, so the flag of an earlier command has to go before the new one is
    // issued.
    wr(s, ZV_HAL_IOM_INTCLR, ZV_HAL_IOM_INT_ALL);
    uint32_t ui32Peer = t->uPeerInfo.ui32I2CDevAddr;
    wr(s, ZV_HAL_IOM_DEVCFG, ui32Peer & 0x3FFu);
    // In I2C mode the peer value is a device address and not a chip select, so it must not index
    // dcx.
    wr(s, ZV_HAL_IOM_DCXCTRL, s->eInterfaceMode == ZV_HAL_IOM_SPI_MODE ? s->dcx[ui32Peer] : 0u);
    // The instruction is split: its lowest byte travels in the command word, the rest here.
    // 0x123456 with length 3 puts 0x1234 in this register and 0x56 in the command.
    wr(s, ZV_HAL_IOM_OFFSETHI, (uint32_t)(t->ui64Instr >> 8));

    uint32_t ui32Cmd = (t->ui32NumBytes << ZV_HAL_IOM_CMD_TSIZE_Pos) | (t->bContinue ? ZV_HAL_IOM_CMD_CONT : 0u) |
                       (t->ui32InstrLen << ZV_HAL_IOM_CMD_OFFSETCNT_Pos) |
                       ((uint32_t)(t->ui64Instr & 0xFFu) << ZV_HAL_IOM_CMD_OFFSETLO_Pos) |
                       (eDir == ZV_HAL_IOM_TX ? ZV_HAL_IOM_CMD_WRITE : ZV_HAL_IOM_CMD_READ);
    uint32_t ui32Moved = eDir == ZV_HAL_IOM_TX ? write_phase(s, t, ui32Cmd) : read_phase(s, t, ui32Cmd);

    if (wait_idle(s, kPhaseTimeoutUs) != ZV_HAL_STATUS_SUCCESS) {
        internal_iom_reset_on_error(s, rd(s, ZV_HAL_IOM_INTSTAT));
        ui32Status = ZV_HAL_STATUS_TIMEOUT;
    } else {
        // Read once and kept, because the recovery clears INTSTAT and the cause would be lost.
        uint32_t ui32IntStatus = rd(s, ZV_HAL_IOM_INTSTAT);
        ui32Status = classify(ui32IntStatus, ui32Moved == t->ui32NumBytes);
        if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
            internal_iom_reset_on_error(s, ui32IntStatus);
        }
    }
    // The flags handled by polling are cleared before the mask returns, so they do not raise an
    // interrupt for a finished transfer.
    wr(s, ZV_HAL_IOM_INTCLR, ZV_HAL_IOM_INT_ALL);
    wr(s, ZV_HAL_IOM_INTEN, ui32Inten);
    return ui32Status;
}

} // extern "C"
