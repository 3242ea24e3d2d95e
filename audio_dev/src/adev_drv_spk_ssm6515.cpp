// Speaker adapter of one or two SSM6515 amplifiers on I2C master 1 (0x36
// first, 0x34 second): the speaker device's operations and the playback
// element's volume call. The I2S 0 record's data_channels above 1 means two
// amplifiers, each taking one TDM slot.
#include "adev_drv_spk.h"
#include "adev_drv_spk_common.h"
#include "zv_devices_ssm6515.h"
#include "zv_util_delay.h"

namespace {

constexpr uint8_t kAmp0 = 0x36u;
constexpr uint8_t kAmp1 = 0x34u;
/* The amplifiers' volume while the stream starts (DAC_VOL code). */
constexpr uint8_t kPrepareVolume = 56u;

/* 0 = absent, 1 = present; set by every probe, read until the next. */
uint8_t audio_peripheral_card_status = 0u;

zv_hal_iom_config_t g_sI2cCfg = adev_spk::i2c_config();

bool two_amplifiers(const adev_dev_t* dev)
{
    return reinterpret_cast<const adev_conf_i2s_t*>(dev->conf)->data_channels > 1u;
}

/* Volume, serial-port format, slot and rate of one amplifier; only the
   volume's failure is reported. */
void prepare_amplifier(uint8_t ui8Addr, uint8_t ui8Slot, const adev_conf_i2s_t* psI2s, const char* pcGainFailed)
{
    uint8_t ui8Volume = kPrepareVolume;
    if (zv_devices_ssm6515_set_gain(ui8Addr, &ui8Volume) != ZV_DEVICES_SSM6515_STATUS_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR, "%s", pcGainFailed);
    }
    if (psI2s->mode == ADEV_I2S_MODE_TDM) {
        (void)zv_devices_ssm6515_set_sai_mode(ui8Addr, SSM6515_TDM);
        (void)zv_devices_ssm6515_set_tdm_slot_width(ui8Addr, psI2s->frame_bit_width);
    } else {
        (void)zv_devices_ssm6515_set_sai_mode(ui8Addr, SSM6515_STEREO);
    }
    (void)zv_devices_ssm6515_select_tdm_slot(ui8Addr, ui8Slot);
    (void)zv_devices_ssm6515_set_sample_rate(ui8Addr, psI2s->comm.sample_rate);
}

/* An amplifier that does not answer: the pair is not used, and no remove
   will close the bus (the card is absent), so it is closed here for the
   next activation's probe to open it again. */
void unplugged(const char* pcLine)
{
    aust_log_printf(AUST_LOG_ERR, "%s", pcLine);
    (void)zv_devices_ssm6515_i2c_deinit(adev_spk::kI2cModule);
}

uint32_t adev_drv_spk_probe(adev_dev_t* dev)
{
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] spk probe\r\n");
    audio_peripheral_card_status = 0u;
    zv_util_delay_ms(adev_spk::kProbeWaitMs);
    uint32_t ui32Result = zv_devices_ssm6515_i2c_init(adev_spk::kI2cModule, &g_sI2cCfg);
    if (ui32Result != ZV_DEVICES_SSM6515_STATUS_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] spk ssm6515 I2C init failed : %d\n", static_cast<int>(ui32Result));
        return 0u;
    }
    if (zv_devices_ssm6515_init(kAmp0) != ZV_DEVICES_SSM6515_STATUS_SUCCESS) {
        unplugged("[ADRV] spk Peripheral Card0(SSM6515) connection status is unplugged\n");
        return 0u;
    }
    if (two_amplifiers(dev) && zv_devices_ssm6515_init(kAmp1) != ZV_DEVICES_SSM6515_STATUS_SUCCESS) {
        unplugged("[ADRV] spk Peripheral Card1(SSM6515) connection status is unplugged\n");
        return 0u;
    }
    audio_peripheral_card_status = adev_spk::kCardPresent;
    return 0u;
}

uint32_t adev_drv_spk_prepare(adev_dev_t* dev)
{
    if (audio_peripheral_card_status != adev_spk::kCardPresent) {
        return 0u;
    }
    const adev_conf_i2s_t* psI2s = reinterpret_cast<const adev_conf_i2s_t*>(dev->conf);
    prepare_amplifier(kAmp0, 0u, psI2s, "[ADRV] spk0(SSM6515) set gain failed.\n");
    if (two_amplifiers(dev)) {
        prepare_amplifier(kAmp1, 1u, psI2s, "[ADRV] spk1(SSM6515) set gain failed.\n");
    }
    return 0u;
}

struct Card : adev_spk::NoCardExtras {
    static uint8_t status() { return audio_peripheral_card_status; }
    static constexpr auto deinit = zv_devices_ssm6515_i2c_deinit;
    static constexpr const char* deinit_failed = "[ADRV] spk I2C deinit failed : %d\n";
};
using Steps = adev_spk::CardSteps<Card>;

} // namespace

extern "C" {

const adev_drv_t adev_drv_spk_ssm6515 = {
    ADEV_DAPM_SPK,
    {adev_drv_spk_probe, adev_drv_spk_prepare, Steps::start, nullptr, nullptr, Steps::stop, Steps::remove},
};

void adev_drv_spk_ssm6515_config_gain(uint8_t gain)
{
    if (audio_peripheral_card_status != adev_spk::kCardPresent) {
        return;
    }
    /* Both addresses, also with one amplifier fitted; only the first
       amplifier's result is looked at. */
    adev_spk::log_failure(zv_devices_ssm6515_set_gain(kAmp0, &gain), "[ADRV] spk configure Gain failed : %d\n");
    (void)zv_devices_ssm6515_set_gain(kAmp1, &gain);
}

} // extern "C"
