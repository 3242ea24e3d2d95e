// Speaker adapter of the ADAU1777 codec on I2C master 1: the speaker
// device's operations and the playback element's configuration call.
#include "adev_drv_spk.h"
#include "adev_drv_spk_adau1777_private.h"
#include "adev_drv_spk_common.h"
#include "zv_devices_adau1777.h"
#include "zv_util_delay.h"

namespace {

using adev_spk::log_failure;

/* 0 = absent, 1 = present; set by every probe, read until the next. */
uint8_t audio_peripheral_card_status = 0u;

// One file-scope object whose address every probe passes to the I2C init call, so repeated probes
// work with the same configuration object.
zv_hal_iom_config_t g_sI2cCfg = adev_spk::i2c_config();

/* Both DACs muted or unmuted; a failure of the second adds its summary
   line (pcSummary, "mute dac" or "unmute dac"). */
void set_dac_mute(ad1777_dac_mute_t eMute, const char* pcSummary)
{
    // The left result goes only to the log, so the right channel is still attempted when the left
    // one fails.
    log_failure(zv_devices_adau1777_mute_dac_0(ADEV_SPK_ADAU1777_ADDR, eMute),
                "[ADRV] spk adau1777 set left channel mute failed : %d\r\n");
    uint32_t ui32Result = zv_devices_adau1777_mute_dac_1(ADEV_SPK_ADAU1777_ADDR, eMute);
    log_failure(ui32Result, "[ADRV] spk adau1777 set right channel mute failed : %d\r\n");
    log_failure(ui32Result, pcSummary);
}

// Writes one value to both channels: prepare passes 0, the configuration call passes the element's
// dac_vol. The summary line depends on the DAC 1 result alone.
void set_dac_volumes(uint8_t ui8Volume)
{
    log_failure(zv_devices_adau1777_set_dac_0_volume(ADEV_SPK_ADAU1777_ADDR, ui8Volume),
                "[ADRV] spk adau1777 set dac0 volume failed : %d\r\n");
    uint32_t ui32Result = zv_devices_adau1777_set_dac_1_volume(ADEV_SPK_ADAU1777_ADDR, ui8Volume);
    log_failure(ui32Result, "[ADRV] spk adau1777 set dac1 volume failed : %d\r\n");
    log_failure(ui32Result, "[ADRV] spk adau1777 set gain failed : %d\r\n");
}

// Returns 0 on every path, so the outcome is visible only in audio_peripheral_card_status, which
// prepare and the configuration call check before touching the codec.
uint32_t adev_drv_spk_probe(adev_dev_t* dev)
{
    (void)dev;
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] spk probe\r\n");
    // Cleared before any step that can fail, so both early returns leave the card absent even if
    // an earlier probe had found it.
    audio_peripheral_card_status = 0u;
    zv_util_delay_ms(adev_spk::kProbeWaitMs);
    uint32_t ui32Result = zv_devices_adau1777_i2c_init(adev_spk::kI2cModule, &g_sI2cCfg);
    if (ui32Result != ZV_DEVICES_ADAU1777_STATUS_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] spk adau1777 I2C init failed : %d\r\n", static_cast<int>(ui32Result));
        return 0u;
    }
    // Needs the bus opened above. A failure here is what marks the card as unplugged.
    ui32Result = zv_devices_adau1777_init(ADEV_SPK_ADAU1777_ADDR);
    if (ui32Result != ZV_DEVICES_ADAU1777_STATUS_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR,
                        "[ADRV] spk Peripheral Card0(ADAU1777) connection status is unplugged : %d\r\n",
                        static_cast<int>(ui32Result));
        /* Closed so that the next activation's probe can open it again. */
        (void)zv_devices_adau1777_i2c_deinit(adev_spk::kI2cModule);
        return 0u;
    }
    audio_peripheral_card_status = adev_spk::kCardPresent;
    return 0u;
}

// Settings are changed while the DACs are muted. A failed step is logged and the sequence
// continues, with 0 returned regardless.
uint32_t adev_drv_spk_prepare(adev_dev_t* dev)
{
    if (audio_peripheral_card_status != adev_spk::kCardPresent) {
        return 0u;
    }
    /* The speaker device serves the I2S 0 record. */
    const adev_conf_i2s_t* psI2s = reinterpret_cast<const adev_conf_i2s_t*>(dev->conf);
    set_dac_mute(AD1777_DAC_MUTE, "[ADRV] spk adau1777 mute dac failed : %d\r\n");
    log_failure(zv_devices_adau1777_set_sample_rate(ADEV_SPK_ADAU1777_ADDR, psI2s->comm.sample_rate),
                "[ADRV] spk adau1777 set sample rate failed : %d\r\n");
    log_failure(zv_devices_adau1777_set_bclk_rate(ADEV_SPK_ADAU1777_ADDR, psI2s->frame_bit_width),
                "[ADRV] spk adau1777 set frame bit width failed : %d\r\n");
    /* The codec's serial port takes the other role of the I2S endpoint. */
    ad1777_sai_ms_mode_t eRole = psI2s->role == ADEV_I2S_SLAVE ? AD1777_SAI_MASTER : AD1777_SAI_SLAVE;
    // ADEV_I2S_SLAVE gives AD1777_SAI_MASTER and any other role gives AD1777_SAI_SLAVE, so that
    // one side alone drives the I2S clocks.
    log_failure(zv_devices_adau1777_set_sai_ms(ADEV_SPK_ADAU1777_ADDR, eRole),
                "[ADRV] spk adau1777 set i2s role failed : %d\r\n");
    // Set before the unmute, so the outputs open with volume value 0 and keep it until
    // adev_drv_spk_adau1777_config writes another.
    set_dac_volumes(0u);
    set_dac_mute(AD1777_DAC_UNMUTE, "[ADRV] spk adau1777 unmute dac failed : %d\r\n");
    return 0u;
}

// Compile-time parameter of CardSteps. The status is a function, so each call reads the current
// flag rather than a value fixed at build time.
struct Card : adev_spk::NoCardExtras {
    static uint8_t status() { return audio_peripheral_card_status; }
    static constexpr auto deinit = zv_devices_adau1777_i2c_deinit;
    static constexpr const char* deinit_failed = "[ADRV] spk I2C deinit failed : %d\r\n";
};
using Steps = adev_spk::CardSteps<Card>;

} // namespace

extern "C" {

// The initialisers are positional, so their order must follow the fields of adev_drv_t; the two
// null entries hold the places between start and stop.
const adev_drv_t adev_drv_spk_adau1777 = {
    ADEV_DAPM_SPK,
    {adev_drv_spk_probe, adev_drv_spk_prepare, Steps::start, nullptr, nullptr, Steps::stop, Steps::remove},
};

// Without a present card or a sub_block the call is dropped and nothing is stored for later. A
// subsequent prepare sets the volumes back to 0, so this must run after it for dac_vol to last.
void adev_drv_spk_adau1777_config(sub_block_t* sub_block)
{
    if (audio_peripheral_card_status != adev_spk::kCardPresent || sub_block == nullptr) {
        return;
    }
    set_dac_volumes(sub_block->spk_adau1777.dac_vol);
    log_failure(zv_devices_adau1777_set_linear_gain(ADEV_SPK_ADAU1777_ADDR, sub_block->spk_adau1777.linear_gain),
                "[ADRV] spk adau1777 set linear gain failed : %d\r\n");
}

} // extern "C"
