/*
 * SSM6515 mono class-D amplifier with a digital serial-port input, over I2C:
 * opening and closing the bus, writing the whole register set from its
 * defaults, and the fields the system changes (volume, serial-port mode,
 * TDM slot width, TDM slot, sample rate). One amplifier or two share the bus
 * and the handle, told apart by their 7-bit addresses.
 *
 * Register access: one blocking transfer per register, a one-byte register
 * address and one data byte. With the bus closed every transfer fails, so
 * each operation returns INVALID_OPERATION (or INVALID_ARG for a bad
 * argument) and changes nothing. Nothing is logged here: the speaker adapter
 * logs. Called only from the audio task; no locking.
 */
#ifndef ZV_DEVICES_SSM6515_H
#define ZV_DEVICES_SSM6515_H

#include <stdint.h>

#include "zv_hal_iom.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZV_DEVICES_SSM6515_STATUS_SUCCESS = 0,
    ZV_DEVICES_SSM6515_STATUS_FAIL = 1,
    ZV_DEVICES_SSM6515_STATUS_INVALID_HANDLE = 2,
    ZV_DEVICES_SSM6515_STATUS_IN_USE = 3,
    ZV_DEVICES_SSM6515_STATUS_TIMEOUT = 4,
    ZV_DEVICES_SSM6515_STATUS_OUT_OF_RANGE = 5,
    ZV_DEVICES_SSM6515_STATUS_INVALID_ARG = 6,
    ZV_DEVICES_SSM6515_STATUS_INVALID_OPERATION = 7, /* every I2C failure */
    ZV_DEVICES_SSM6515_STATUS_MEM_ERR = 8,
    ZV_DEVICES_SSM6515_STATUS_HW_ERR = 9
} zv_devices_ssm6515_status_e;

/* Power states; no operation of this driver uses them. */
typedef enum : uint32_t { SSM6515_UP = 0, SSM6515_DOWN = 1 } ssm6515_power_t;

/* Serial-port mode, bit 0 of SPT_CTRL1 (a fixed underlying type, so a value
   outside the set is a value of the type that the setter refuses). */
typedef enum : uint32_t { SSM6515_STEREO = 0, SSM6515_TDM = 1 } ssm6515_sai_mode_t;

#ifndef ADI_REG_TYPE_DEFINED
#define ADI_REG_TYPE_DEFINED
typedef uint8_t ADI_REG_TYPE;
#endif

/* Registers of the fields used. */
#define SSM6515_REG_PWR_CTRL 0x04u
#define SSM6515_REG_DAC_CTRL1 0x07u  /* sample rate in bits 0-3 */
#define SSM6515_REG_DAC_VOL 0x0Au
#define SSM6515_REG_SPT_CTRL1 0x0Cu  /* bit 0 mode, bits 4-5 TDM slot width */
#define SSM6515_REG_SPT_CTRL2 0x0Du  /* TDM slot */
#define SSM6515_REG_RESET 0x14u

/* The master handle, NULL while the bus is closed. */
extern void* g_ssm6515_IOMHandle;

/* Module the chip does not have -> 5; bus already open -> 3, nothing
   touched; else the module's I2C pins, then initialise, wake, configure and
   enable the master; any master failure -> 9 (master released, handle
   NULL); 0. */
uint32_t zv_devices_ssm6515_i2c_init(uint32_t ui32Module, zv_hal_iom_config_t* psI2cCfg);

/* Module the chip does not have -> 5; releases the module's I2C pins; bus
   closed -> 0; else disable (failure -> 2), deep sleep without retention
   (failure -> 9), uninitialise (failure -> 1), handle NULL; 0. */
uint32_t zv_devices_ssm6515_i2c_deinit(uint32_t ui32Module);

/* 17 writes: RESET <- 0x10 and PWR_CTRL <- its power-on default, each
   failure -> 7 at once (no amplifier at the address fails at the first
   transfer); then the other fifteen defaults, 0x05 to 0x12 and RESET <- 0,
   their results ignored; 0. No wait after the reset. */
uint32_t zv_devices_ssm6515_init(uint8_t ui8Addr);

/* DAC_VOL <- *pui8Vol, one write; failure -> 7; NULL -> 6. */
uint32_t zv_devices_ssm6515_set_gain(uint8_t ui8Addr, const uint8_t* pui8Vol);

/*
 * Read-modify-write setters of SPT_CTRL1 and DAC_CTRL1: the register is read
 * (a failed read counts as 0x00: its result is ignored), the field cleared,
 * an unsupported value returns 6 with nothing written; else the byte is
 * written back, failure -> 7; 0.
 *   mode: SSM6515_STEREO, SSM6515_TDM.
 *   slot width (bits): 32, 16, 24.
 *   sample rate (Hz): 8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200,
 *   96000, 176400, 192000, 384000, 768000.
 */
uint32_t zv_devices_ssm6515_set_sai_mode(uint8_t ui8Addr, ssm6515_sai_mode_t eMode);
uint32_t zv_devices_ssm6515_set_tdm_slot_width(uint8_t ui8Addr, uint32_t ui32Width);
uint32_t zv_devices_ssm6515_set_sample_rate(uint8_t ui8Addr, uint32_t ui32Rate);

/* Slot above 31 -> 6 without any transfer; else SPT_CTRL2 <- slot, one
   write; failure -> 7; 0. */
uint32_t zv_devices_ssm6515_select_tdm_slot(uint8_t ui8Addr, uint8_t ui8Slot);

#ifdef __cplusplus
}
#endif

#endif /* ZV_DEVICES_SSM6515_H */
