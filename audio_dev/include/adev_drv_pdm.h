/*
 * PDM endpoint driver (descriptor adev_drv_pdm, kind ADEV_DAPM_MIC; no
 * write) of the microphone endpoint ADEV_EP_PDM_0.
 *
 * probe    chooses the converter clock, divider and decimation by clock
 *          source and rate (ADEV_ERR_UNSUPPORTED for what it cannot make),
 *          enables the board's PDM pins.
 * prepare  places the double buffer in dma_buf (24-bit samples in 32-bit
 *          words, whatever the endpoint's width), powers and configures the
 *          converter, enables its interrupts and line 48 at priority 0x30.
 * start    converter and clocks on, DMA started.
 * read     the newest half as 32-bit floats: depth 24 or 32 the
 *          sign-extended 24-bit sample, other depths the sample at 16-bit
 *          scale; ADEV_ERR_NO_DATA when no new half arrived (wait for
 *          AUDIO_EVENT_PDM_RX_READY); a size beyond one half is refused with
 *          ADEV_ERR_UNSUPPORTED.
 * stop     DMA, interrupts and converter off, power down, buffer given back;
 *          remove does the same for a device still prepared, then frees the
 *          record.
 *
 * zv_pdm0_isr (line 48, priority 0x30) advances the handshake, raises
 * AUDIO_EVENT_PDM_RX_READY when the reader waits and calls the device's
 * notify callback once per completed half.
 *
 * Tuning (dualmode_media_fw and handsfree_fw only; audio task): the three
 * functions write PDM0's CORECFG0 and CTRL directly, whether or not the
 * endpoint is active.
 */
#ifndef ADEV_DRV_PDM_H
#define ADEV_DRV_PDM_H

#include <stdint.h>

#include "adev_dev.h"
#include "adev_drv_buf.h"
#include "zv_hal_pdm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t module;
    adev_drv_buf_state_t rx_buf_state;
    adev_drv_buf_t* rx_buf;
    void* handle;
    uint16_t interrupt;
    zv_hal_pdm_transfer_t transfer;
    zv_hal_pdm_config_t pdm_config;
    uint32_t is_prepared; /* prepare took power, the buffer or the interrupt line */
} drv_pdm_t;

extern const adev_drv_t adev_drv_pdm;

uint32_t adev_drv_pdm_probe(adev_dev_t* dev);
uint32_t adev_drv_pdm_prepare(adev_dev_t* dev);
uint32_t adev_drv_pdm_start(adev_dev_t* dev);
uint32_t adev_drv_pdm_read(adev_dev_t* dev, char* buf, uint32_t size);
void adev_drv_pdm_stop(adev_dev_t* dev);
void adev_drv_pdm_remove(adev_dev_t* dev);

/* Interrupt entry of PDM0 (vector table, line 48). */
void zv_pdm0_isr(void);

/* Both PGA fields of CORECFG0 (left, then right). */
void adev_drv_pdm_config_gain(zv_hal_pdm_gain_e gain);
/* ADCHPD (0 = filter on), then the converter core held in reset for 100 us. */
void adev_drv_pdm_enable_high_pass(zv_hal_pdm_highpass_filter_onoff_e value);
/* HPGAIN, the high-pass cut-off (4 bits). */
void adev_drv_pdm_configure_cut_off(uint8_t value);

#ifdef __cplusplus
}
#endif

#endif /* ADEV_DRV_PDM_H */
