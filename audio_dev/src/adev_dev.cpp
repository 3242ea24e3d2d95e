/*
 * Turns the caller's audio configurations into heap-allocated devices and hands their power steps
 * to the sequencer. Initialisation makes a device for each enabled endpoint of a supported type,
 * one for the clock and, if called for, one for the speaker, then has them probed. Writes and
 * notifications bypass the sequencer and go to the endpoint's device. The expected order is init,
 * enable, disable, deinit.
 */
#include <stdlib.h>
#include <string.h>

#include "adev_dapm.h"
#include "adev_dev.h"
#include "adev_drv_clk.h"
#include "adev_drv_i2s.h"
#include "adev_drv_pdm.h"
#include "adev_drv_spk.h"
#include "adev_pvt.h"
#include "aust_port.h"

extern "C" {
// Indexed by endpoint id; null when the endpoint is disabled, has no driver or could not be
// created.
adev_dev_t* ep_devs[ADEV_EP_NUM];
adev_dev_t* non_ep_devs[2];
adev_dapm_t dapm;
}

namespace {

constexpr uint32_t kClockSlot = 0u;
constexpr uint32_t kSpeakerSlot = 1u;

/* By amplifier - 1. */
const adev_drv_t* const kSpeakerDrivers[] = {&adev_drv_spk_ssm6515, &adev_drv_spk_tas2560, &adev_drv_spk_adau1777};

/* A new device on the C heap, added to the sequencer; NULL (logged) when it
   could not be had. */
adev_dev_t* create_device(const adev_conf_t* conf, const adev_drv_t* drv)
{
    // The device keeps the conf pointer, so the record must outlive it: drivers still read it in
    // remove.
    auto* dev = static_cast<adev_dev_t*>(malloc(sizeof(adev_dev_t)));
    if (dev == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "[ADEV] create device malloc fail \r\n");
        return nullptr;
    }
    *dev = adev_dev_t{conf, drv, nullptr, nullptr};
    if (adev_dapm_add_dev(&dapm, dev) != 0u) {
        /* The lists hold every device one activation can make; a device the
           sequencer will not walk must not exist at all. */
        free(dev);
        return nullptr;
    }
    return dev;
}

const adev_drv_t* endpoint_driver(const adev_conf_t* conf)
{
    switch (conf->type) {
    case ADEV_EP_TYPE_I2S:
        return &adev_drv_i2s;
    case ADEV_EP_TYPE_PDM:
        return &adev_drv_pdm;
    default:
        return nullptr;
    }
}

adev_dev_t* ep_dev(uint32_t epid) { return epid < ADEV_EP_NUM ? ep_devs[epid] : nullptr; }

} // namespace

extern "C" {

// Clears both tables without freeing, so an earlier activation must have gone through
// adev_dev_deinit. The result is 0 even when a device is missing.
uint32_t adev_dev_init(adev_conf_t** ep_confs, adev_conf_clk_t* clk_conf, adev_conf_spk_t* spk_conf)
{
    (void)adev_dapm_init(&dapm);
    memset(ep_devs, 0, sizeof ep_devs);
    memset(non_ep_devs, 0, sizeof non_ep_devs);

    for (uint32_t epid = 0; epid < ADEV_EP_NUM; epid++) {
        const adev_conf_t* c = ep_confs[epid];
        if (!c->enable) {
            continue;
        }
        const adev_drv_t* drv = endpoint_driver(c);
        if (drv == nullptr) {
            aust_log_printf(AUST_LOG_ERR, "[ADEV] adev_dev_init unsupported type %d\r\n", c->type);
            continue;
        }
        ep_devs[epid] = create_device(c, drv);
    }
    non_ep_devs[kClockSlot] = create_device(clk_conf, &adev_drv_clk);
    if (ep_confs[ADEV_EP_I2S_0]->enable && spk_conf->amp >= ADEV_AMP_SSM6515 && spk_conf->amp <= ADEV_AMP_ADAU1777) {
        non_ep_devs[kSpeakerSlot] = create_device(spk_conf->i2s_conf, kSpeakerDrivers[spk_conf->amp - 1u]);
    }
    /* A failed probe leaves the sequencer in INIT, which the power-up that
       follows reports. */
    (void)adev_dapm_probe(&dapm);
    return 0u;
}

void adev_dev_deinit(void)
{
    // Must precede the frees, as the sequencer's lists hold the same pointers. It does nothing in
    // state UP, so adev_dev_disable comes first.
    adev_dapm_deinit(&dapm);
    for (adev_dev_t*& dev : ep_devs) {
        free(dev);
        dev = nullptr;
    }
    for (adev_dev_t*& dev : non_ep_devs) {
        free(dev);
        dev = nullptr;
    }
}

uint32_t adev_dev_enable(void)
{
    // After a failure the state is not UP and adev_dev_disable is refused; adev_dev_deinit
    // releases what was already prepared.
    uint32_t result = adev_dapm_up(&dapm);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADEV] adev_dapm_up fail %d\r\n", (int)result);
    }
    return result;
}

void adev_dev_disable(void)
{
    uint32_t result = adev_dapm_down(&dapm);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "[ADEV] adev_dapm_down fail, Error=0x%08x\r\n", (unsigned)result);
    }
}

void adev_dev_set_notify(uint32_t epid, adev_notify_f notify)
{
    adev_dev_t* dev = ep_dev(epid);
    if (dev != nullptr) {
        // The I2S driver calls this from its interrupt handler; null turns it off.
        dev->notify = notify;
    }
}

uint32_t adev_dev_write(uint32_t epid, char* buf, uint32_t size)
{
    adev_dev_t* dev = ep_dev(epid);
    // An endpoint without a device or write hook yields 0, just like a completed write.
    if (dev == nullptr || dev->drv->ops.write == nullptr) {
        return 0u;
    }
    return dev->drv->ops.write(dev, buf, size);
}

} // extern "C"
