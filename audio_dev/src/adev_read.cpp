/* The capture path of the device layer and its device table: not in
   cis_acceptor_fw, which has no capture. */
#include "adev.h"
#include "adev_dev.h"
#include "adev_pvt.h"

extern "C" {

uint32_t adev_read_data(adev_ep_id_t ep, void* buf, uint32_t size)
{
    if (adev.state != ADEV_ACTIVE) {
        return ADEV_ERR_NOT_ACTIVE;
    }
    /* The caller is meant to pass 0..3; a byte beyond would index past the
       device table. */
    if (ep >= ADEV_EP_NUM) {
        return ADEV_ERR_INVALID_EP;
    }
    return adev_dev_read(ep, static_cast<char*>(buf), size);
}

uint32_t adev_dev_read(uint32_t epid, char* buf, uint32_t size)
{
    adev_dev_t* dev = epid < ADEV_EP_NUM ? ep_devs[epid] : nullptr;
    if (dev == nullptr || dev->drv->ops.read == nullptr) {
        return 0u;
    }
    return dev->drv->ops.read(dev, buf, size);
}

} // extern "C"
