/*
 * The I2C side that the external audio chip drivers share: opening and
 * closing an I/O master for one driver's handle, and one blocking register
 * transfer. Every driver keeps its own handle; the chips of one driver (two
 * amplifiers of a pair) share it.
 *
 * Results are the drivers' common status numbers (ZV_DEVICES_STATUS_*); each
 * driver's header names them again with its own prefix and the same values.
 * Called only from the audio task; no locking.
 */
#ifndef ZV_DEVICES_I2C_H
#define ZV_DEVICES_I2C_H

#include <stdint.h>

#include "zv_hal_iom.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_DEVICES_STATUS_SUCCESS 0u
#define ZV_DEVICES_STATUS_FAIL 1u
#define ZV_DEVICES_STATUS_INVALID_HANDLE 2u
#define ZV_DEVICES_STATUS_IN_USE 3u
#define ZV_DEVICES_STATUS_TIMEOUT 4u
#define ZV_DEVICES_STATUS_OUT_OF_RANGE 5u
#define ZV_DEVICES_STATUS_INVALID_ARG 6u
#define ZV_DEVICES_STATUS_INVALID_OPERATION 7u
#define ZV_DEVICES_STATUS_MEM_ERR 8u
#define ZV_DEVICES_STATUS_HW_ERR 9u

/*
 * Opens I2C master ui32Module into *ppHandle: the module's board pins, then
 * initialise, wake (no retention), configure and enable. A module the chip
 * does not have -> OUT_OF_RANGE; *ppHandle already open -> IN_USE, nothing
 * touched. Any master failure -> HW_ERR, with the master released again and
 * *ppHandle left NULL, so that a later open can retry.
 */
uint32_t zv_devices_i2c_open(uint32_t ui32Module, const zv_hal_iom_config_t* psConfig, void** ppHandle);

/*
 * Releases the module's board pins and, when *ppHandle is open, disables the
 * master (failure -> INVALID_HANDLE), powers it down to deep sleep without
 * retention (failure -> HW_ERR) and uninitialises it (failure -> FAIL), then
 * *ppHandle = NULL. A closed handle -> SUCCESS after the pins. A module the
 * chip does not have -> OUT_OF_RANGE, nothing touched.
 */
uint32_t zv_devices_i2c_close(uint32_t ui32Module, void** ppHandle);

/*
 * One blocking transfer to 7-bit address ui8Addr: ui32InstrLen instruction
 * bytes of ui32Instr (the register address, highest byte first), then
 * ui32Len bytes sent from pBuf (write) or received into pBuf (read);
 * priority 1, no continuation, no repeat. Returns the master's result (a
 * closed, NULL handle gives its invalid-handle result).
 */
uint32_t zv_devices_i2c_write(void* pHandle, uint8_t ui8Addr, uint32_t ui32InstrLen, uint32_t ui32Instr,
                              const void* pBuf, uint32_t ui32Len);
uint32_t zv_devices_i2c_read(void* pHandle, uint8_t ui8Addr, uint32_t ui32InstrLen, uint32_t ui32Instr, void* pBuf,
                             uint32_t ui32Len);

#ifdef __cplusplus
}
#endif

#endif /* ZV_DEVICES_I2C_H */
