/*
 * Speaker adapters: the drivers of the speaker device (kind ADEV_DAPM_SPK)
 * that activation creates for I2S 0 when an amplifier is set
 * (adev_set_amp). Its record is the I2S 0 endpoint record. Each adapter has
 * probe, prepare, start, stop and remove; probe, prepare and start always
 * return 0, so a chip that does not answer leaves the audio path running
 * without it (it is logged as unplugged and skipped until the next probe).
 * The device layer picks the descriptor by amplifier: ADEV_AMP_SSM6515,
 * ADEV_AMP_TAS2560, ADEV_AMP_ADAU1777.
 *
 * Chips, all on I2C master 1 at 400 kHz: the ADAU1777 codec at 0x3C; one
 * SSM6515 at 0x36 or, with the I2S 0 record's data_channels above 1, two at
 * 0x36 (TDM slot 0) and 0x34 (slot 1); a TAS2560 pair at 0x4C (left) and
 * 0x4F (right) with its enable line on GPIO 24. Each adapter keeps a card
 * status (absent/present) set by every probe and read by its other
 * operations and tuning calls until the next probe (the codec's input
 * source excepted: it is tried whatever the status). A chip (or one of a
 * pair) that does not answer leaves the bus closed and the TAS2560 enable
 * line low, so the next activation's probe starts afresh and finds it once
 * it answers.
 *
 * Tuning calls (audio task; no result): the playback element applies the
 * amplifier's configuration sub-block, the capture element the codec's input
 * source (not in cis_acceptor_fw).
 */
#ifndef ADEV_DRV_SPK_H
#define ADEV_DRV_SPK_H

#include <stdint.h>

#include "adev_dev.h"
#include "config_block.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ADEV_AMP_INPUT_NONE = 0,
    ADEV_AMP_INPUT_ANALOG_MIC = 1,
    ADEV_AMP_INPUT_LINE_IN = 2
} adev_amp_input_t;

extern const adev_drv_t adev_drv_spk_ssm6515;
extern const adev_drv_t adev_drv_spk_tas2560;
extern const adev_drv_t adev_drv_spk_adau1777;

/* The codec's capture input (not in cis_acceptor_fw). */
void adev_drv_spk_adau1777_set_input_source(adev_amp_input_t input);
/* DAC volumes and the DSP linear gain from the spk_adau1777 sub-block. */
void adev_drv_spk_adau1777_config(sub_block_t* sub_block);
/* Amplifier volume (the spk_ssm6515 sub-block's vol). */
void adev_drv_spk_ssm6515_config_gain(uint8_t gain);

#ifdef __cplusplus
}
#endif

#endif /* ADEV_DRV_SPK_H */
