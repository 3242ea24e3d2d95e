// The image's entry after the reset handler: the FPU, the board's low-power
// start-up, the MPU region that makes the radio window non-cacheable, the
// window handed to the radio driver, the print channel and the banner, then
// the tasks.
#include <stddef.h>

#include "app_ipc_shm.h"
#include "cpu/cpu.h"
#include "hw/memory.h"
#include "rtos.h"
#include "zv_bsp.h"
#include "zv_devices_Rqx_radio.h"
#include "zv_hal_cachectrl.h"
#include "zv_hal_mpu.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_sysctrl.h"
#include "zv_util_stdio.h"

#if defined(ZV_TARGET)
// After the audio DMA areas: the linker script places .shared.ipc after the
// rest of .shared.
#define APP_IPC_SHM_SECTION __attribute__((section(".shared.ipc")))
#else
#define APP_IPC_SHM_SECTION ZV_SHARED_DATA
#endif

alignas(32) uint32_t g_pui32IpcShm[APP_IPC_SHM_WORDS] APP_IPC_SHM_SECTION;

namespace {

constexpr uint32_t kIpcShmMpuRegion = 6;

// Attribute 0: normal memory, not cached on either level (Armv8-M 0b0100).
zv_hal_mpu_attr_t sMPUAttr = {
    .ui8AttrIndex = 0,
    .bNormalMem = true,
    .sOuterAttr = {.bNonTransient = false, .bWriteBack = true, .bReadAllocate = false, .bWriteAllocate = false},
    .sInnerAttr = {.bNonTransient = false, .bWriteBack = true, .bReadAllocate = false, .bWriteAllocate = false},
    .eDeviceAttr = DEV_nGnRnE,
};

}  // namespace

#if !defined(ZV_TARGET)
// In sim the host program owns the name main and this one is renamed; the
// reset handler, C code, calls it by its C name.
extern "C" int main(void);
#endif

int main(void)
{
    zv_hal_sysctrl_fpu_enable();
    zv_hal_sysctrl_fpu_stacking_enable(true);

    zv_bsp_low_power_init();

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
    (void)zv_hal_pwrctrl_mcu_mode_select(ZV_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE1);
#endif

    const uint32_t ui32ShmAddr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_pui32IpcShm));
    zv_hal_mpu_region_config_t sMPUCfg = {
        .ui32RegionNumber = kIpcShmMpuRegion,
        .ui32BaseAddress = ui32ShmAddr,
        .eShareable = NON_SHARE,
        .eAccessPermission = RW_NONPRIV,
        .bExecuteNever = true,
        .ui32LimitAddress = ui32ShmAddr + APP_IPC_SHM_BYTES - 1u,
        .ui32AttrIndex = 0,
        .bEnable = true,
    };
    (void)zv_hal_mpu_attr_configure(&sMPUAttr, 1);
    (void)zv_hal_mpu_region_clear();
    (void)zv_hal_mpu_region_configure(&sMPUCfg, 1);
    (void)zv_hal_cachectrl_dcache_invalidate(NULL, true);
    (void)zv_hal_mpu_enable(true, true);

    const zv_devices_Rqx_radio_ipc_shm_t sIpcShm = {
        .ui32IpcShmAddr = ui32ShmAddr,
        .ui32IpcShmSize = APP_IPC_SHM_BYTES,
    };
    (void)zv_devices_Rqx_radio_ipc_shm_init(&sIpcShm);

    (void)zv_bsp_itm_printf_enable();
    zv_util_stdio_terminal_clear();
    zv_util_stdio_printf("%s\r\n", ZV_IMAGE_NAME);

    run_tasks();
    for (;;) {
        __NOP();
    }
}
