/*
 * TAS2560 mono class-D amplifier over I2C. Its registers lie in books and
 * pages: register 0x00 of every page selects the page, register 0x7F of page
 * 0 selects the book. The driver opens and closes the bus, configures the
 * chip from a table of two-byte commands, and sets sample rate, mute and
 * channel by walking small command lists. Two amplifiers share the bus and
 * the handle, told apart by their 7-bit addresses.
 *
 * A register write is one blocking transfer without instruction bytes whose
 * data are the register number and the data bytes. An absent chip or a
 * closed bus fails the first transfer: every operation then returns
 * INVALID_OPERATION (OUT_OF_RANGE or INVALID_ARG for the arguments listed).
 * Nothing is retried or logged here; the speaker adapter logs. Called only
 * from the audio task; the waits block it. No locking.
 */
#ifndef ZV_DEVICES_TAS2560_H
#define ZV_DEVICES_TAS2560_H

#include <stdint.h>

#include "zv_hal_iom.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZV_DEVICES_TAS2560_STATUS_SUCCESS = 0,
    ZV_DEVICES_TAS2560_STATUS_FAIL = 1,
    ZV_DEVICES_TAS2560_STATUS_INVALID_HANDLE = 2,
    ZV_DEVICES_TAS2560_STATUS_IN_USE = 3,
    ZV_DEVICES_TAS2560_STATUS_TIMEOUT = 4,
    ZV_DEVICES_TAS2560_STATUS_OUT_OF_RANGE = 5,
    ZV_DEVICES_TAS2560_STATUS_INVALID_ARG = 6,
    ZV_DEVICES_TAS2560_STATUS_INVALID_OPERATION = 7, /* every I2C failure */
    ZV_DEVICES_TAS2560_STATUS_MEM_ERR = 8,
    ZV_DEVICES_TAS2560_STATUS_HW_ERR = 9
} zv_devices_tas2560_status_e;

/* The value written to the channel register. The value types have a fixed
   underlying type, so a value outside a set is a value of the type. */
typedef enum : uint32_t {
    TAS2560_LEFT = 0,
    TAS2560_RIGHT = 1,
    TAS2560_LEFT_RIGHT = 2,
    TAS2560_MONO = 3
} zv_devices_tas2560_ch_t;

typedef enum : uint32_t { TAS2560_MUTE = 0, TAS2560_UNMUTE = 1 } zv_devices_tas2560_mute_t;

/* A register write as the driver states it before handing it to the master. */
typedef struct i2c_msg {
    uint16_t addr;
    uint16_t flags;
    uint16_t len;
    uint8_t* buf;
} i2c_msg_t;

/* One entry of the configuration table (see tas2560_def_params_table). */
typedef struct {
    uint8_t command;
    uint8_t param;
} cfg_reg_t;

/* Commands of the configuration table besides a register number. */
#define TAS2560_CMD_BURST 0xFDu  /* register = next entry's command; param bytes from the next entry's param on */
#define TAS2560_CMD_DELAY 0xFEu  /* wait param ms */
#define TAS2560_CMD_FILLER 0xFFu /* ignored */

/*
 * Command lists: 32-bit words forming records {register word, count, count
 * data words}. A register word holds the book in bits 15-22, the page in
 * bits 7-14 and the register in bits 0-6. Data words carry one byte each in
 * their low eight bits. Special register words: END (the list's last
 * record, two END words), DELAY (wait the first data word in ms) and SKIP
 * (data words ignored).
 */
#define TAS2560_REG(book, page, reg) \
    ((((uint32_t)(book) & 0xFFu) << 15) | (((uint32_t)(page) & 0xFFu) << 7) | ((uint32_t)(reg) & 0x7Fu))
#define TAS2560_LIST_END 0xFFFFFFFFu   /* -1 */
#define TAS2560_LIST_DELAY 0xFFFFFFFEu /* -2 */
#define TAS2560_LIST_SKIP 0xFFFFFFFDu  /* -3 */
#define TAS2560_LIST_MAX_COUNT 128u

extern const uint32_t p_tas2560_8khz_data[];
extern const uint32_t p_tas2560_16khz_data[];
extern const uint32_t p_tas2560_441khz_data[];
extern const uint32_t p_tas2560_48khz_data[];
extern const uint32_t p_tas2560_mute_data[];
extern const uint32_t p_tas2560_unmute_data[];

/* The chip's configuration, 205 entries read in order. */
#define TAS2560_DEF_PARAMS_ENTRIES 205u
extern const cfg_reg_t tas2560_def_params_table[TAS2560_DEF_PARAMS_ENTRIES];

/* The master handle, NULL while the bus is closed. */
extern void* g_tas2560_IOMHandle;

/* Module the chip does not have -> 5; bus already open -> 3, nothing
   touched; else the module's I2C pins, then initialise, wake, configure and
   enable the master; any master failure -> 9 (master released, handle
   NULL); 0. */
uint32_t zv_devices_tas2560_i2c_init(uint32_t ui32Module, zv_hal_iom_config_t* psI2cCfg);

/* Module the chip does not have -> 5; releases the module's I2C pins; bus
   closed -> 0; else disable (failure -> 2), deep sleep without retention
   (failure -> 9), uninitialise (failure -> 1), handle NULL; 0. */
uint32_t zv_devices_tas2560_i2c_deinit(uint32_t ui32Module);

/* Walks tas2560_def_params_table: a failed register write -> 7 at once, a
   failed burst -> its result at once; three 16 ms waits; 0. */
uint32_t zv_devices_tas2560_init(uint8_t ui8Addr);

/* 8000, 16000, 44100, 48000 Hz -> that rate's list walked, its result;
   other rates -> 6 without any transfer. */
uint32_t zv_devices_tas2560_set_sample_rate(uint8_t ui8Addr, uint32_t ui32Rate);

/* TAS2560_MUTE or TAS2560_UNMUTE -> that list walked (four transfers and a
   20 ms wait), its result; other values -> 5 without any transfer. */
uint32_t zv_devices_tas2560_set_mute(uint8_t ui8Addr, zv_devices_tas2560_mute_t eMute);

/* Book 0 and page 0 selected, then register 0x15 <- eChannel; a failure of
   any of the four writes -> 7; 0. */
uint32_t zv_devices_tas2560_set_channel(uint8_t ui8Addr, zv_devices_tas2560_ch_t eChannel);

/* One transfer of ui32Len + 1 bytes {ui8Reg, pui8Data...}: no data (NULL or
   length 0) -> 1; length above 255 -> 6; failure -> 7; 0. */
uint32_t tas2560_write(uint8_t ui8Addr, uint8_t ui8Reg, const uint8_t* pui8Data, uint32_t ui32Len);

/* The three writes {0x00, 0x00}, {0x7F, ui8Book}, {0x00, ui8Page}; a failure
   of any -> 7 at once; 0. */
uint32_t tas2560_change_book_page(uint8_t ui8Addr, uint8_t ui8Book, uint8_t ui8Page);

/*
 * Walks a command list from its first record, the result starting at 0:
 * SKIP records are passed over, DELAY records wait, END returns the result.
 * A register record with a count above 128 -> 5 at once; count 0 -> the
 * result becomes 6 and the walk goes on; else its book and page are
 * selected and its count data bytes written to its register (a failure of
 * either -> 7 at once), the result becomes 0. The list must end with END.
 */
uint32_t tas2560_load_data(uint8_t ui8Addr, const uint32_t* pui32List);

#ifdef __cplusplus
}
#endif

#endif /* ZV_DEVICES_TAS2560_H */
