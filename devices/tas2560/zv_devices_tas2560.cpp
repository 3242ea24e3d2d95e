/*
 * Configures and controls class-D amplifiers whose registers are reached by choosing a book and
 * page first. Every register write ends in tas2560_write, which sends the register number and data
 * as one transfer on the shared handle. Two small interpreters sit above it: the init walks a
 * table of byte pairs, and tas2560_load_data walks lists of 32-bit words for sample rate and mute.
 * The bus must be open before either runs, and the init must come before the setters, because its
 * table rewrites the rate, mute and channel registers they change.
 */
#include "zv_devices_tas2560.h"

#include <string.h>

#include "zv_devices_i2c.h"
#include "zv_util_delay.h"

// Filled in by the bus open and cleared by the close, both of which get its address. Closing the
// bus therefore cuts off both amplifiers at once.
void* g_tas2560_IOMHandle = nullptr;

/* Book 0, page 0 throughout; each list costs four transfers per register
   record. */
const uint32_t p_tas2560_8khz_data[] = {
    TAS2560_REG(0, 0, 0x08), 1, 0x01, TAS2560_REG(0, 0, 0x0D), 1, 0x30, TAS2560_REG(0, 0, 0x0E), 1, 0x20,
    TAS2560_LIST_END,        TAS2560_LIST_END,
};
const uint32_t p_tas2560_16khz_data[] = {
    TAS2560_REG(0, 0, 0x08), 1, 0x01, TAS2560_REG(0, 0, 0x0D), 1, 0x18, TAS2560_REG(0, 0, 0x0E), 1, 0x20,
    TAS2560_LIST_END,        TAS2560_LIST_END,
};
// A single register record, so the walk makes four transfers, against twelve for each of the other
// rates.
const uint32_t p_tas2560_441khz_data[] = {
    TAS2560_REG(0, 0, 0x08), 1, 0x11, TAS2560_LIST_END, TAS2560_LIST_END,
};
// These three values equal the ones the init table writes to the same registers, so a freshly
// initialised chip is already set for 48000 Hz.
const uint32_t p_tas2560_48khz_data[] = {
    TAS2560_REG(0, 0, 0x08), 1, 0x01, TAS2560_REG(0, 0, 0x0D), 1, 0x08, TAS2560_REG(0, 0, 0x0E), 1, 0x10,
    TAS2560_LIST_END,        TAS2560_LIST_END,
};
// Walked as two records: words 0-2 write 0x01 to register 0x07, words 3-5 wait 20 ms, and the END
// at word 6 stops the walk. The wait follows the write, so the caller gets control back only after
// it has passed.
const uint32_t p_tas2560_mute_data[] = {
    TAS2560_REG(0, 0, 0x07), 1, 0x01, TAS2560_LIST_DELAY, 1, 20, TAS2560_LIST_END, TAS2560_LIST_END,
};
const uint32_t p_tas2560_unmute_data[] = {
    TAS2560_REG(0, 0, 0x07), 1, 0x40, TAS2560_LIST_DELAY, 1, 20, TAS2560_LIST_END, TAS2560_LIST_END,
};

/* Page and book writes are spelled out as writes of registers 0x00 and
   0x7F; the waits are 0xFE entries. */
constexpr cfg_reg_t tas2560_def_params_table[TAS2560_DEF_PARAMS_ENTRIES] = {
    /* Register 0x07, then 16 ms. */
    {0x00, 0x00}, {0x7F, 0x00}, {0x07, 0x41}, {0xFE, 0x10},
    /* Register 0x07 cleared, the software reset (0x01), then 16 ms. */
    {0x00, 0x00}, {0x7F, 0x00}, {0x07, 0x00}, {0x00, 0x00}, {0x7F, 0x00}, {0x01, 0x01},
    {0xFE, 0x10},
    /* Page 0 settings. */
    {0x00, 0x00}, {0x7F, 0x00}, {0x0F, 0x01}, {0x0F, 0x01}, {0x10, 0x20}, {0x11, 0x00},
    {0x12, 0x00}, {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x00}, {0x0D, 0x08}, {0x0E, 0x10},
    {0x50, 0x31}, {0x04, 0x5F}, {0x15, 0x02}, {0x09, 0x83},
    /* One register of page 0xFD. */
    {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0xFD}, {0x36, 0xC0},
    /* More page 0 settings, register 0x07, then 16 ms. */
    {0x00, 0x00}, {0x7F, 0x00}, {0x08, 0x01}, {0x36, 0x32}, {0x22, 0x3F}, {0x00, 0x00},
    {0x7F, 0x00}, {0x49, 0x0C}, {0x3C, 0x33}, {0x02, 0x02}, {0x07, 0x41}, {0xFE, 0x10},
    /* Coefficients of pages 0x32 to 0x34, four bytes each, most significant byte at the
       lowest register. */
    {0x00, 0x32}, {0x28, 0x7F}, {0x29, 0xFB}, {0x2A, 0xB5}, {0x2B, 0x00}, {0x2C, 0x80},
    {0x2D, 0x04}, {0x2E, 0x4C}, {0x2F, 0x00}, {0x30, 0x7F}, {0x31, 0xF7}, {0x32, 0x6A},
    {0x33, 0x00}, {0x1C, 0x7F}, {0x1D, 0xFF}, {0x1E, 0xFF}, {0x1F, 0xFF}, {0x20, 0x00},
    {0x21, 0x00}, {0x22, 0x00}, {0x23, 0x00}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00},
    {0x27, 0x00}, {0x00, 0x33}, {0x18, 0x06}, {0x19, 0x66}, {0x1A, 0x66}, {0x1B, 0x66},
    {0x00, 0x34}, {0x34, 0x3A}, {0x35, 0x46}, {0x36, 0x74}, {0x37, 0x00}, {0x38, 0x22},
    {0x39, 0xF3}, {0x3A, 0x07}, {0x3B, 0x00}, {0x3C, 0x80}, {0x3D, 0x77}, {0x3E, 0x61},
    {0x3F, 0x00}, {0x40, 0x22}, {0x41, 0xA7}, {0x42, 0xCC}, {0x43, 0x00}, {0x44, 0x3A},
    {0x45, 0x0C}, {0x46, 0x93}, {0x47, 0x00}, {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x00},
    {0x7F, 0x00}, {0x00, 0x33}, {0x10, 0x75}, {0x11, 0xC2}, {0x12, 0x8E}, {0x13, 0x00},
    {0x14, 0x6C}, {0x15, 0x14}, {0x16, 0x79}, {0x17, 0x00}, {0x20, 0x1E}, {0x21, 0x00},
    {0x22, 0x00}, {0x23, 0x00}, {0x24, 0x21}, {0x25, 0x3D}, {0x26, 0x71}, {0x27, 0x00},
    {0x28, 0x24}, {0x29, 0x7A}, {0x2A, 0xE1}, {0x2B, 0x00}, {0x2C, 0x27}, {0x2D, 0xB8},
    {0x2E, 0x52}, {0x2F, 0x00}, {0x30, 0x2A}, {0x31, 0xF5}, {0x32, 0xC3}, {0x33, 0x00},
    {0x34, 0x2E}, {0x35, 0x33}, {0x36, 0x33}, {0x37, 0x00}, {0x38, 0x31}, {0x39, 0x70},
    {0x3A, 0xA4}, {0x3B, 0x00}, {0x3C, 0x34}, {0x3D, 0xAE}, {0x3E, 0x14}, {0x3F, 0x00},
    {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x32}, {0x3C, 0x3D}, {0x3D, 0x99}, {0x3E, 0x9A},
    {0x3F, 0x00}, {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x32}, {0x40, 0x30}, {0x41, 0x00},
    {0x42, 0x00}, {0x43, 0x00}, {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x32}, {0x44, 0x50},
    {0x45, 0x00}, {0x46, 0x00}, {0x47, 0x00}, {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x32},
    {0x4C, 0x02}, {0x4D, 0x00}, {0x4E, 0x00}, {0x4F, 0x00}, {0x00, 0x00}, {0x7F, 0x00},
    {0x00, 0x32}, {0x54, 0x00}, {0x55, 0x88}, {0x56, 0x40}, {0x57, 0x00}, {0x00, 0x00},
    {0x7F, 0x00}, {0x00, 0x32}, {0x58, 0x00}, {0x59, 0x06}, {0x5A, 0xD3}, {0x5B, 0x00},
    {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x32}, {0x60, 0x28}, {0x61, 0x00}, {0x62, 0x00},
    {0x63, 0x00}, {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x33}, {0x40, 0x00}, {0x41, 0x00},
    {0x42, 0x00}, {0x43, 0x00}, {0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x33}, {0x64, 0x39},
    {0x65, 0x80}, {0x66, 0x00}, {0x67, 0x00},
    /* Register 0x07 last. */
    {0x00, 0x00}, {0x7F, 0x00}, {0x07, 0x41},
};

namespace {

constexpr uint8_t kRegPage = 0x00u;
constexpr uint8_t kRegBook = 0x7Fu;
constexpr uint8_t kRegChannel = 0x15u;

/* The register byte and the most data a write carries (a burst's u8 count). */
constexpr uint32_t kMaxWriteData = 255u;

// With padding between or inside entries, the bytes after a burst's register would no longer be
// consecutive data.
static_assert(sizeof(cfg_reg_t) == 2u, "a burst reads the table as bytes");

/* A burst's data run from the next entry's param byte, param bytes long;
   none may run past the table. Checked once, here, for the table built in. */
constexpr bool bursts_fit(const cfg_reg_t* psTable, uint32_t ui32Entries)
{
    for (uint32_t i = 0; i < ui32Entries; i++) {
        if (psTable[i].command == TAS2560_CMD_BURST) {
            // The first data byte shares an entry with the register number and the rest come two
            // to an entry, so the data reach param / 2 entries further. With param 5 at entry i,
            // the data fill the second half of i + 1 and all of i + 2 and i + 3, and the next
            // command is i + 4.
            uint32_t ui32Next = i + 2u + psTable[i].param / 2u;
            if (i + 1u >= ui32Entries || ui32Next > ui32Entries) {
                return false;
            }
            // Jumps over the data, so a data byte equal to 0xFD is not taken for another burst.
            // The loop's own increment adds the one taken off here.
            i = ui32Next - 1u;
        }
    }
    return true;
}
static_assert(bursts_fit(tas2560_def_params_table, TAS2560_DEF_PARAMS_ENTRIES), "a burst runs past the table");

// Passes the address of its own parameter, which is enough because the bytes are copied and the
// transfer is blocking.
uint32_t write_one(uint8_t ui8Addr, uint8_t ui8Reg, uint8_t ui8Value)
{
    return tas2560_write(ui8Addr, ui8Reg, &ui8Value, 1u);
}

} // namespace

extern "C" {

// Writing page 0 first works from any page, since each page has the page register at 0x00. The
// final write then picks the page within the new book. The chip stays on that book and page
// afterwards, so code that follows must select its own rather than assume page 0. A failure part
// way leaves the selection partly changed.
uint32_t tas2560_change_book_page(uint8_t ui8Addr, uint8_t ui8Book, uint8_t ui8Page)
{
    /* The book register lives in page 0. */
    if (write_one(ui8Addr, kRegPage, 0x00u) != ZV_DEVICES_TAS2560_STATUS_SUCCESS ||
        write_one(ui8Addr, kRegBook, ui8Book) != ZV_DEVICES_TAS2560_STATUS_SUCCESS ||
        write_one(ui8Addr, kRegPage, ui8Page) != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
        return ZV_DEVICES_TAS2560_STATUS_INVALID_OPERATION;
    }
    return ZV_DEVICES_TAS2560_STATUS_SUCCESS;
}

uint32_t zv_devices_tas2560_i2c_init(uint32_t ui32Module, zv_hal_iom_config_t* psI2cCfg)
{
    return zv_devices_i2c_open(ui32Module, psI2cCfg, &g_tas2560_IOMHandle);
}

uint32_t zv_devices_tas2560_i2c_deinit(uint32_t ui32Module)
{
    return zv_devices_i2c_close(ui32Module, &g_tas2560_IOMHandle);
}

uint32_t tas2560_write(uint8_t ui8Addr, uint8_t ui8Reg, const uint8_t* pui8Data, uint32_t ui32Len)
{
    if (pui8Data == nullptr || ui32Len == 0u) {
        return ZV_DEVICES_TAS2560_STATUS_FAIL;
    }
    // Must come before the copy: 255 data bytes plus the register number exactly fill the 256-byte
    // buffer.
    if (ui32Len > kMaxWriteData) {
        return ZV_DEVICES_TAS2560_STATUS_INVALID_ARG;
    }
    uint8_t aui8Wire[kMaxWriteData + 1u];
    aui8Wire[0] = ui8Reg;
    memcpy(&aui8Wire[1], pui8Data, ui32Len);
    // The register number travels as the first data byte, so the length is one more than the
    // caller's and the transfer below is given zero instruction bytes.
    i2c_msg_t sMsg = {ui8Addr, 0u, static_cast<uint16_t>(ui32Len + 1u), aui8Wire};
    if (zv_devices_i2c_write(g_tas2560_IOMHandle, static_cast<uint8_t>(sMsg.addr), 0u, 0u, sMsg.buf, sMsg.len) !=
        0u) {
        return ZV_DEVICES_TAS2560_STATUS_INVALID_OPERATION;
    }
    return ZV_DEVICES_TAS2560_STATUS_SUCCESS;
}

// The table begins by selecting page 0 and book 0, so it can be started whatever page the chip was
// left on. A failure stops the walk where it is and leaves the chip partly configured; calling
// again starts from the first entry, not from the failed one. The table ends back on page 0 with
// 0x41 in register 0x07, and its 0x02 in register 0x15 matches TAS2560_LEFT_RIGHT.
uint32_t zv_devices_tas2560_init(uint8_t ui8Addr)
{
    const cfg_reg_t* psTable = tas2560_def_params_table;
    for (uint32_t i = 0; i < TAS2560_DEF_PARAMS_ENTRIES; i++) {
        // Only the command byte is tested. The pair {0x00, 0xFD} is thus a plain write selecting
        // page 0xFD, not a burst. Register numbers stop at 0x7F, so they cannot clash with the
        // special commands at 0xFD and above.
        switch (psTable[i].command) {
        case TAS2560_CMD_BURST: {
            /* The data bytes are the table's own bytes from the next entry's
               param on. */
            const uint8_t* pui8Data = reinterpret_cast<const uint8_t*>(&psTable[i + 1u]) + 1u;
            // The register is the next entry's first byte. A burst with param 0 would be refused
            // here as having no data, and that result would end the init.
            uint32_t ui32Status = tas2560_write(ui8Addr, psTable[i + 1u].command, pui8Data, psTable[i].param);
            if (ui32Status != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
                return ui32Status;
            }
            /* Resume after the entries the data bytes took. */
            i += 1u + psTable[i].param / 2u;
            break;
        }
        case TAS2560_CMD_DELAY:
            zv_util_delay_ms(psTable[i].param);
            break;
        case TAS2560_CMD_FILLER:
            break;
        default:
            if (write_one(ui8Addr, psTable[i].command, psTable[i].param) != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
                return ZV_DEVICES_TAS2560_STATUS_INVALID_OPERATION;
            }
            break;
        }
    }
    return ZV_DEVICES_TAS2560_STATUS_SUCCESS;
}

// The list must be non-null and properly ended, as nothing else bounds the walk. Records before a
// failing one have already taken effect, and there is no rollback.
uint32_t tas2560_load_data(uint8_t ui8Addr, const uint32_t* pui32List)
{
    uint32_t ui32Result = ZV_DEVICES_TAS2560_STATUS_SUCCESS;
    const uint32_t* pui32Rec = pui32List;
    for (;;) {
        uint32_t ui32Word = pui32Rec[0];
        // Tested before the count is read, so the first END word is enough to stop.
        if (ui32Word == TAS2560_LIST_END) {
            return ui32Result;
        }
        uint32_t ui32Count = pui32Rec[1];
        const uint32_t* pui32Data = &pui32Rec[2];
        if (ui32Word == TAS2560_LIST_DELAY) {
            // Reads the first data word whatever the count says, so a DELAY record needs a count
            // of at least 1; otherwise the next record's register word would be taken as the time.
            zv_util_delay_ms(pui32Data[0]);
        } else if (ui32Word != TAS2560_LIST_SKIP) {
            // Protects the fixed byte buffer below. SKIP and DELAY records do not pass through
            // this test, so their counts are not limited to 128.
            if (ui32Count > TAS2560_LIST_MAX_COUNT) {
                return ZV_DEVICES_TAS2560_STATUS_OUT_OF_RANGE;
            }
            if (ui32Count == 0u) {
                ui32Result = ZV_DEVICES_TAS2560_STATUS_INVALID_ARG;
            } else {
                // Undoes TAS2560_REG: the cast drops everything above the eight bits wanted. For
                // TAS2560_REG(0, 0, 0x0D) the word is 0x0D, giving book 0, page 0 and register
                // 0x0D.
                uint8_t ui8Book = static_cast<uint8_t>(ui32Word >> 15);
                uint8_t ui8Page = static_cast<uint8_t>(ui32Word >> 7);
                uint8_t ui8Reg = static_cast<uint8_t>(ui32Word & 0x7Fu);
                /* One byte per data word: its low eight bits. */
                uint8_t aui8Bytes[TAS2560_LIST_MAX_COUNT];
                for (uint32_t k = 0; k < ui32Count; k++) {
                    aui8Bytes[k] = static_cast<uint8_t>(pui32Data[k]);
                }
                if (tas2560_change_book_page(ui8Addr, ui8Book, ui8Page) != ZV_DEVICES_TAS2560_STATUS_SUCCESS ||
                    tas2560_write(ui8Addr, ui8Reg, aui8Bytes, ui32Count) != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
                    return ZV_DEVICES_TAS2560_STATUS_INVALID_OPERATION;
                }
                // Overwrites an earlier INVALID_ARG, so the returned value reflects the last
                // register record, not the whole list.
                ui32Result = ZV_DEVICES_TAS2560_STATUS_SUCCESS;
            }
        }
        // Steps past the two header words and the data. In the 8 kHz list the records start at
        // words 0, 3 and 6, and END is met at word 9.
        pui32Rec = pui32Data + ui32Count;
    }
}

uint32_t zv_devices_tas2560_set_sample_rate(uint8_t ui8Addr, uint32_t ui32Rate)
{
    switch (ui32Rate) {
    case 8000u:
        return tas2560_load_data(ui8Addr, p_tas2560_8khz_data);
    case 16000u:
        return tas2560_load_data(ui8Addr, p_tas2560_16khz_data);
    case 44100u:
        return tas2560_load_data(ui8Addr, p_tas2560_441khz_data);
    case 48000u:
        return tas2560_load_data(ui8Addr, p_tas2560_48khz_data);
    default:
        return ZV_DEVICES_TAS2560_STATUS_INVALID_ARG;
    }
}

uint32_t zv_devices_tas2560_set_mute(uint8_t ui8Addr, zv_devices_tas2560_mute_t eMute)
{
    // The enum's underlying type is 32 bits wide, so a caller can pass a value outside the two
    // names, and the default case is reachable.
    switch (eMute) {
    case TAS2560_MUTE:
        return tas2560_load_data(ui8Addr, p_tas2560_mute_data);
    case TAS2560_UNMUTE:
        return tas2560_load_data(ui8Addr, p_tas2560_unmute_data);
    default:
        return ZV_DEVICES_TAS2560_STATUS_OUT_OF_RANGE;
    }
}

uint32_t zv_devices_tas2560_set_channel(uint8_t ui8Addr, zv_devices_tas2560_ch_t eChannel)
{
    // Selects the page itself because the previous call may have left another one active, where
    // register 0x15 would be a different register. The short-circuit keeps the channel write from
    // going out if the selection failed.
    if (tas2560_change_book_page(ui8Addr, 0u, 0u) != ZV_DEVICES_TAS2560_STATUS_SUCCESS ||
        write_one(ui8Addr, kRegChannel, static_cast<uint8_t>(eChannel)) != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
        return ZV_DEVICES_TAS2560_STATUS_INVALID_OPERATION;
    }
    return ZV_DEVICES_TAS2560_STATUS_SUCCESS;
}

} // extern "C"
