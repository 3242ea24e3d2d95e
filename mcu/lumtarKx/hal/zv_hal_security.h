/*
 * The security block's CRC-32 engine (0x4000E800). It reads the memory
 * itself; the driver starts it and waits for the result.
 */
#ifndef ZV_HAL_SECURITY_H
#define ZV_HAL_SECURITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_SECURITY_CTRL 0x4000E800u
#define ZV_HAL_SECURITY_CTRL_ENABLE_Msk 1u
#define ZV_HAL_SECURITY_CTRL_FUNCTION_Msk (0xFu << 4)
#define ZV_HAL_SECURITY_CTRL_CRCERROR_Msk (1u << 31)
#define ZV_HAL_SECURITY_SRCADDR 0x4000E810u
#define ZV_HAL_SECURITY_LEN 0x4000E820u
#define ZV_HAL_SECURITY_RESULT 0x4000E830u

/*
 * CRC-32 of ui32SizeBytes bytes at ui32StartAddr, seeded with 0xFFFFFFFF.
 * NULL result or a size that is not a multiple of 4 -> 6; the engine not done
 * within 100 ms -> 4 (nothing stored); a CRC error -> 9 with the value still
 * stored; else 0.
 */
uint32_t zv_hal_crc32(uint32_t ui32StartAddr, uint32_t ui32SizeBytes, uint32_t* pui32Crc);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_SECURITY_H */
