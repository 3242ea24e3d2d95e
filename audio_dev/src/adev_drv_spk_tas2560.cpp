// Speaker adapter of a pair of TAS2560 amplifiers (0x4C left, 0x4F right)
// with their shared enable line on GPIO 24: the speaker device's operations.
//
// The pair sits on I2C master 1, the bus of the board's other audio chips:
// the chip has I/O masters 0 to 5 only, and of those the board routes I2C
// pins for 0, 1 and 3; pin 24, master 1's SPI chip select, is free for the
// enable line while the master runs I2C.
#include "adev_drv_spk.h"
#include "adev_drv_spk_common.h"
#include "hw/reg.h"
#include "zv_devices_tas2560.h"
#include "zv_hal_gpio.h"
#include "zv_util_delay.h"

namespace {

using adev_spk::kI2cModule;

constexpr uint8_t kLeft = 0x4Cu;
constexpr uint8_t kRight = 0x4Fu;
constexpr uint8_t kPair[] = {kLeft, kRight};
constexpr uint32_t kEnablePin = 24u;
/* From the enable line rising to the first transfer. */
constexpr uint32_t kEnableWaitUs = 100u;

/* 0 = absent, 1 = present; set by every probe, read until the next. */
uint8_t audio_peripheral_card_status = 0u;

zv_hal_iom_config_t g_sI2cCfg = adev_spk::i2c_config();

/* One write to the output-set or output-clear register changes this pin only. */
void enable_line(bool bHigh)
{
    uint32_t ui32Bit = 1u << (kEnablePin % 32u);
    hw_reg_write32(bHigh ? ZV_HAL_GPIO_WTS(kEnablePin / 32u) : ZV_HAL_GPIO_WTC(kEnablePin / 32u), ui32Bit);
}

/* The pair is given up: bus closed and the amplifiers disabled, so that the
   next activation's probe starts from the same state. */
void release(void)
{
    (void)zv_devices_tas2560_i2c_deinit(kI2cModule);
    enable_line(false);
}

void set_mute_both(zv_devices_tas2560_mute_t eMute)
{
    for (uint8_t ui8Addr : kPair) {
        uint32_t ui32Result = zv_devices_tas2560_set_mute(ui8Addr, eMute);
        if (ui32Result != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
            aust_log_printf(AUST_LOG_ERR, "[ADRV] spk TAS2560(0x%02x)set mute failed : %d\n", ui8Addr,
                            static_cast<int>(ui32Result));
        }
    }
}

void set_channel(uint8_t ui8Addr, zv_devices_tas2560_ch_t eChannel, const char* pcFailed)
{
    uint32_t ui32Result = zv_devices_tas2560_set_channel(ui8Addr, eChannel);
    if (ui32Result != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR, pcFailed, ui8Addr, static_cast<int>(ui32Result));
    }
}

uint32_t adev_drv_spk_probe(adev_dev_t* dev)
{
    (void)dev;
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] spk probe\r\n");
    audio_peripheral_card_status = 0u;
    uint32_t ui32Result = zv_devices_tas2560_i2c_init(kI2cModule, &g_sI2cCfg);
    if (ui32Result != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
        /* The amplifiers' initialisation below then fails and reports them. */
        aust_log_printf(AUST_LOG_ERR, "[ADRV] spk tas2560 I2C init failed : %d\n", static_cast<int>(ui32Result));
    }
    (void)zv_hal_gpio_pinconfig(kEnablePin, zv_hal_gpio_pincfg_output);
    enable_line(true);
    zv_util_delay_us(kEnableWaitUs);
    for (uint8_t ui8Addr : kPair) {
        if (zv_devices_tas2560_init(ui8Addr) != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
            aust_log_printf(AUST_LOG_ERR, "[ADRV] spk Peripheral Card(TAS2560) connection status is unplugged\n");
            release();
            return 0u;
        }
    }
    audio_peripheral_card_status = adev_spk::kCardPresent;
    return 0u;
}

uint32_t adev_drv_spk_prepare(adev_dev_t* dev)
{
    if (audio_peripheral_card_status != adev_spk::kCardPresent) {
        return 0u;
    }
    const adev_conf_t* psConf = dev->conf;
    uint32_t ui32Rate = psConf->sample_rate;
    uint32_t ui32Channels = psConf->channels;
    if (ui32Channels == 1u) {
        for (uint8_t ui8Addr : kPair) {
            set_channel(ui8Addr, TAS2560_MONO, "ERROR: TAS2560(0x%02x)set channel mono failed : %d\n");
        }
    } else if (ui32Channels == 2u) {
        set_channel(kLeft, TAS2560_LEFT, "ERROR: TAS2560(0x%02x)set channel stereo failed : %d\n");
        set_channel(kRight, TAS2560_RIGHT, "ERROR: TAS2560(0x%02x)set channel stereo failed : %d\n");
    } else {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] spk config: unsupported channels[%d]\r\n",
                        static_cast<int>(ui32Channels));
    }
    if (ui32Rate == 8000u || ui32Rate == 16000u || ui32Rate == 48000u) {
        /* The right amplifier follows only when the left one took the rate. */
        for (uint8_t ui8Addr : kPair) {
            uint32_t ui32Result = zv_devices_tas2560_set_sample_rate(ui8Addr, ui32Rate);
            if (ui32Result != ZV_DEVICES_TAS2560_STATUS_SUCCESS) {
                aust_log_printf(AUST_LOG_ERR, "[ADRV] spk TAS2560(0x%02x)set sample rate [%d] failed : %d\n", ui8Addr,
                                static_cast<int>(ui32Rate), static_cast<int>(ui32Result));
                break;
            }
        }
    } else {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] spk config: unsupported sample rate [%d]\r\n",
                        static_cast<int>(ui32Rate));
    }
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] spk prepare: sample_rate[%d] channels[%d] \r\n",
                    static_cast<int>(ui32Rate), static_cast<int>(ui32Channels));
    return 0u;
}

/* The pair plays unmuted between start and stop; remove also drops the
   amplifiers' enable line. */
struct Card {
    static uint8_t status() { return audio_peripheral_card_status; }
    static constexpr auto deinit = zv_devices_tas2560_i2c_deinit;
    static constexpr const char* deinit_failed = "[ADRV] spk I2C deinit failed : %d\n";
    static void started() { set_mute_both(TAS2560_UNMUTE); }
    static void stopped() { set_mute_both(TAS2560_MUTE); }
    static void removed() { enable_line(false); }
};
using Steps = adev_spk::CardSteps<Card>;

} // namespace

extern "C" {

const adev_drv_t adev_drv_spk_tas2560 = {
    ADEV_DAPM_SPK,
    {adev_drv_spk_probe, adev_drv_spk_prepare, Steps::start, nullptr, nullptr, Steps::stop, Steps::remove},
};

} // extern "C"
