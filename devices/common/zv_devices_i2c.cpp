/*
 * Opens and closes an I2C master on behalf of a chip driver and moves register data over it with
 * blocking transfers. The state between calls is the caller's handle: open fills it after its last
 * step has succeeded, reads and writes pass it on, and close clears it after the last teardown
 * step. Open and close both take a null handle to mean a closed bus. Reads and writes share one
 * routine that builds the transfer descriptor.
 */
#include "zv_devices_i2c.h"

#include "zv_bsp.h"
#include "zv_hal_status.h"
#include "zv_hal_sysctrl.h"

namespace {

uint32_t transfer(void* pHandle, uint8_t ui8Addr, uint32_t ui32InstrLen, uint32_t ui32Instr, zv_hal_iom_dir_e eDir,
                  void* pBuf, uint32_t ui32Len)
{
    // Zeroed first, so that descriptor fields not assigned below do not carry stack contents to
    // the master.
    zv_hal_iom_transfer_t sXfer = {};
    sXfer.uPeerInfo.ui32I2CDevAddr = ui8Addr;
    sXfer.ui32InstrLen = ui32InstrLen;
    sXfer.ui64Instr = ui32Instr;
    sXfer.ui32NumBytes = ui32Len;
    sXfer.eDirection = eDir;
    /* The master reads or writes only ui32Len bytes, whatever the word type. */
    sXfer.pui32TxBuffer = static_cast<uint32_t*>(pBuf);
    // Both pointers name the same buffer, so the descriptor is built alike for either direction
    // and eDirection tells them apart.
    sXfer.pui32RxBuffer = static_cast<uint32_t*>(pBuf);
    sXfer.bContinue = false;
    sXfer.ui8RepeatCount = 0u;
    sXfer.ui8Priority = 1u;
    // This is the HAL's own result, not a ZV_DEVICES_STATUS number; the codec driver therefore
    // tests it against 0 and returns a status of its own.
    return zv_hal_iom_blocking_transfer(pHandle, &sXfer);
}

} // namespace

extern "C" {

uint32_t zv_devices_i2c_open(uint32_t ui32Module, const zv_hal_iom_config_t* psConfig, void** ppHandle)
{
    if (ui32Module >= ZV_HAL_IOM_MODULES) {
        return ZV_DEVICES_STATUS_OUT_OF_RANGE;
    }
    // Tested before the pins are touched, so a second open cannot disturb a bus in use. The
    // caller's handle must start out null.
    if (*ppHandle != nullptr) {
        return ZV_DEVICES_STATUS_IN_USE;
    }
    zv_bsp_iom_pins_enable(ui32Module, ZV_HAL_IOM_I2C_MODE);

    /* The handle is published only once the bus works: a master left half
       open would refuse every later open with IN_USE. */
    void* pHandle = nullptr;
    if (zv_hal_iom_initialize(ui32Module, &pHandle) != ZV_HAL_STATUS_SUCCESS) {
        return ZV_DEVICES_STATUS_HW_ERR;
    }
    // Only the initialise step has succeeded here, so uninitialising is the whole undo; the
    // failure branch after the wake also has to power the master down first.
    if (zv_hal_iom_power_ctrl(pHandle, ZV_HAL_SYSCTRL_WAKE, false) != ZV_HAL_STATUS_SUCCESS) {
        (void)zv_hal_iom_uninitialize(pHandle);
        return ZV_DEVICES_STATUS_HW_ERR;
    }
    // Enable runs only if configure succeeded, and a failure of either is undone in the same way.
    if (zv_hal_iom_configure(pHandle, psConfig) != ZV_HAL_STATUS_SUCCESS ||
        zv_hal_iom_enable(pHandle) != ZV_HAL_STATUS_SUCCESS) {
        (void)zv_hal_iom_power_ctrl(pHandle, ZV_HAL_SYSCTRL_DEEPSLEEP, false);
        (void)zv_hal_iom_uninitialize(pHandle);
        return ZV_DEVICES_STATUS_HW_ERR;
    }
    *ppHandle = pHandle;
    return ZV_DEVICES_STATUS_SUCCESS;
}

uint32_t zv_devices_i2c_close(uint32_t ui32Module, void** ppHandle)
{
    if (ui32Module >= ZV_HAL_IOM_MODULES) {
        return ZV_DEVICES_STATUS_OUT_OF_RANGE;
    }
    // Pins go by the module number but the master by the handle, so the caller must pass the
    // number it opened with.
    zv_bsp_iom_pins_disable(ui32Module, ZV_HAL_IOM_I2C_MODE);
    if (*ppHandle == nullptr) {
        return ZV_DEVICES_STATUS_SUCCESS;
    }
    // Each failed step returns with the handle still set. Until a later close gets through all
    // three steps, open answers IN_USE.
    if (zv_hal_iom_disable(*ppHandle) != ZV_HAL_STATUS_SUCCESS) {
        return ZV_DEVICES_STATUS_INVALID_HANDLE;
    }
    if (zv_hal_iom_power_ctrl(*ppHandle, ZV_HAL_SYSCTRL_DEEPSLEEP, false) != ZV_HAL_STATUS_SUCCESS) {
        return ZV_DEVICES_STATUS_HW_ERR;
    }
    if (zv_hal_iom_uninitialize(*ppHandle) != ZV_HAL_STATUS_SUCCESS) {
        return ZV_DEVICES_STATUS_FAIL;
    }
    *ppHandle = nullptr;
    return ZV_DEVICES_STATUS_SUCCESS;
}

uint32_t zv_devices_i2c_write(void* pHandle, uint8_t ui8Addr, uint32_t ui32InstrLen, uint32_t ui32Instr,
                              const void* pBuf, uint32_t ui32Len)
{
    /* A transmit only reads the buffer. */
    return transfer(pHandle, ui8Addr, ui32InstrLen, ui32Instr, ZV_HAL_IOM_TX, const_cast<void*>(pBuf), ui32Len);
}

uint32_t zv_devices_i2c_read(void* pHandle, uint8_t ui8Addr, uint32_t ui32InstrLen, uint32_t ui32Instr, void* pBuf,
                             uint32_t ui32Len)
{
    return transfer(pHandle, ui8Addr, ui32InstrLen, ui32Instr, ZV_HAL_IOM_RX, pBuf, ui32Len);
}

} // extern "C"
