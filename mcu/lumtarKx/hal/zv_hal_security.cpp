/*
 * Runs one CRC-32 in hardware and blocks until it ends. The seed, address and length are written
 * first, because setting the enable bit starts the engine; the hardware clears that bit when it is
 * done.
 */
#include "zv_hal_security.h"

#include "hw/reg.h"
#include "zv_hal_delay.h"
#include "zv_hal_status.h"

namespace {
constexpr uint32_t kSeed = 0xFFFFFFFFu;
constexpr uint32_t kFunctionCrc32 = 0u;
constexpr uint32_t kWaitUs = 100000u;
} // namespace

extern "C" {

uint32_t zv_hal_crc32(uint32_t ui32StartAddr, uint32_t ui32SizeBytes, uint32_t* pui32Crc)
{
    if (pui32Crc == nullptr || (ui32SizeBytes & 3u) != 0u) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // The same register takes the seed and later holds the result, so it must be seeded again
    // before each run.
    hw_reg_write32(ZV_HAL_SECURITY_RESULT, kSeed);
    hw_reg_write32(ZV_HAL_SECURITY_SRCADDR, ui32StartAddr);
    hw_reg_write32(ZV_HAL_SECURITY_LEN, ui32SizeBytes);
    hw_reg_modify32(ZV_HAL_SECURITY_CTRL, ZV_HAL_SECURITY_CTRL_FUNCTION_Msk | ZV_HAL_SECURITY_CTRL_ENABLE_Msk,
                    (kFunctionCrc32 << 4) | ZV_HAL_SECURITY_CTRL_ENABLE_Msk);
    if (zv_hal_delay_us_status_change(kWaitUs, ZV_HAL_SECURITY_CTRL, ZV_HAL_SECURITY_CTRL_ENABLE_Msk, 0u) !=
        ZV_HAL_STATUS_SUCCESS) {
        return ZV_HAL_STATUS_TIMEOUT;
    }
    *pui32Crc = hw_reg_read32(ZV_HAL_SECURITY_RESULT);
    return (hw_reg_read32(ZV_HAL_SECURITY_CTRL) & ZV_HAL_SECURITY_CTRL_CRCERROR_Msk) ? ZV_HAL_STATUS_HW_ERR
                                                                                     : ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
