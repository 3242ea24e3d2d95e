// Bring-up and shutdown of the radio link for the host stack, and the radio
// task's wake-up.
#include "hci_drv_Rqx_radio.h"

#include "rwip_eif.h"
#include "zv_util_stdio.h"

extern "C" {

BaseType_t NotifyRadioTask(void)
{
    // Without the task the wake-up is dropped, not kept for later.
    if (radio_task_handle == nullptr) {
        return pdFAIL;
    }
    if (xPortIsInsideInterrupt() != pdFALSE) {
        BaseType_t xWoken = pdFALSE;
        // Setting a bit merges repeated wake-ups: three calls before the task runs still leave
        // just bit 0 set.
        const BaseType_t ret = xTaskNotifyIndexedFromISR(radio_task_handle, 0, 1u, eSetBits, &xWoken);
        portYIELD_FROM_ISR(xWoken);
        return ret;
    }
    return xTaskNotifyIndexed(radio_task_handle, 0, 1u, eSetBits);
}

zv_devices_Rqx_radio_status_e HciDrvRadioBoot(bool bColdBoot)
{
    (void)bColdBoot;
    // The receive queue must exist before the callback that fills it is registered.
    rwip_h4tl_init();
    (void)zv_devices_Rqn_radio_ipc_register_rx_cback(rwip_h4tl_rx_callback, ZV_DEVICES_Rqx_RADIO_MODULE_RADIO);
    const zv_devices_Rqx_radio_status_e st = zv_devices_Rqx_radio_init();
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    zv_util_stdio_printf("\nBLE HOST Library Version: ");
#else
    zv_util_stdio_printf("\nBTDM HOST Library Version: ");
#endif
    zv_util_stdio_printf("%s, Commit Hash: %s\r\n", rwip_get_version_str(), rwip_get_commit_str());
    // The banner is printed even when the driver's init failed; only this result tells the caller.
    return st;
}

zv_devices_Rqx_radio_status_e HciDrvRadioShutdown(void)
{
    // Goes first because it returns the queued IPC buffers through the radio driver.
    rwip_h4tl_deinit();
    return zv_devices_Rqx_radio_deinit();
}

}  // extern "C"
