// The ADAU1777 adapter's capture input, which only the images with a capture
// path hold. It works on the codec whatever the card status: without a codec
// the calls simply fail, and their results are not looked at.
#include "adev_drv_spk.h"
#include "adev_drv_spk_adau1777_private.h"
#include "aust_port.h"
#include "zv_devices_adau1777.h"

namespace {

constexpr uint8_t kCodec = ADEV_SPK_ADAU1777_ADDR;

/* The gain of PGA 2 and 3 for the analogue microphones (register steps). */
constexpr uint16_t kMicPgaGain = 40u;

void line_in(void)
{
    (void)zv_devices_adau1777_set_pga_mute_2(kCodec, AD1777_PGA_MUTE);
    (void)zv_devices_adau1777_set_pga_mute_3(kCodec, AD1777_PGA_MUTE);
    (void)zv_devices_adau1777_set_pga_en_2(kCodec, AD1777_PGA_POWER_DOWN);
    (void)zv_devices_adau1777_set_pga_en_3(kCodec, AD1777_PGA_POWER_DOWN);
    (void)zv_devices_adau1777_set_mic_bias_en_0(kCodec, AD1777_MIC_BIAS_DISA);
    (void)zv_devices_adau1777_set_mic_bias_en_1(kCodec, AD1777_MIC_BIAS_DISA);
    (void)zv_devices_adau1777_set_asrco_source_0(kCodec, AD1777_ADC_0);
    (void)zv_devices_adau1777_set_asrco_source_1(kCodec, AD1777_ADC_1);
}

void analog_mic(void)
{
    (void)zv_devices_adau1777_set_asrco_source_0(kCodec, AD1777_ADC_2);
    (void)zv_devices_adau1777_set_asrco_source_1(kCodec, AD1777_ADC_3);
    (void)zv_devices_adau1777_set_pga_en_2(kCodec, AD1777_PGA_POWER_UP);
    (void)zv_devices_adau1777_set_pga_en_3(kCodec, AD1777_PGA_POWER_UP);
    (void)zv_devices_adau1777_set_mic_bias_en_0(kCodec, AD1777_MIC_BIAS_EN);
    (void)zv_devices_adau1777_set_mic_bias_en_1(kCodec, AD1777_MIC_BIAS_EN);
    (void)zv_devices_adau1777_set_pga_gain_2(kCodec, kMicPgaGain);
    (void)zv_devices_adau1777_set_pga_gain_3(kCodec, kMicPgaGain);
    (void)zv_devices_adau1777_set_pga_mute_2(kCodec, AD1777_PGA_UNMUTE);
    (void)zv_devices_adau1777_set_pga_mute_3(kCodec, AD1777_PGA_UNMUTE);
}

} // namespace

extern "C" {

void adev_drv_spk_adau1777_set_input_source(adev_amp_input_t input)
{
    switch (input) {
    case ADEV_AMP_INPUT_LINE_IN:
        line_in();
        break;
    case ADEV_AMP_INPUT_ANALOG_MIC:
        analog_mic();
        break;
    default:
        aust_log_printf(AUST_LOG_ERR, "[ADRV] spk adau1777 unsupported amplifier input source : %d\r\n",
                        static_cast<int>(input));
        break;
    }
}

} // extern "C"
