/*
 * I2S endpoint driver (descriptor adev_drv_i2s, kind ADEV_DAPM_AIF, all seven
 * operations) of the two I2S endpoints.
 *
 * probe    turns the endpoint record into the controller's frame format and
 *          clock set-up and writes the derived sizes and the bit clock back
 *          into the record; refuses what it cannot serve with
 *          ADEV_ERR_UNSUPPORTED (clock source, bit clock, module 1, a slot
 *          width too narrow for the sample depth, more data channels than
 *          channels, no frames or no rate) and ADEV_ERR_NO_MEMORY.
 * prepare  places the double buffers (dma_tx_buf, dma_rx_buf), powers and
 *          programs the controller and its DMA, enables interrupt line 44 at
 *          priority 0x30.
 * start    starts the DMA, or defers a transmit-only start with a non-zero
 *          trx_delay_us to the first write.
 * write    converts one frame of 32-bit floats (integer scale of the depth;
 *          16-bit slots held at the 16-bit limits) into the transmit half
 *          the DMA has just finished; ADEV_ERR_NO_DATA while that half still
 *          holds a frame not yet played (wait for AUDIO_EVENT_I2S0_TX_READY,
 *          raised at the next completion). The first write of a deferred
 *          start fills the second half, the zeroed first half playing while
 *          the next frame comes.
 * read     converts the newest receive half into floats; ADEV_ERR_NO_DATA
 *          when no new half arrived (wait for AUDIO_EVENT_I2S0_RX_READY).
 * stop     ends the DMA, silences the interrupts, powers the controller down
 *          and gives the buffers back; remove does the same for a device
 *          still prepared, then frees the record.
 * A read or write whose size does not match the configured sample count, or
 * in a direction the endpoint does not run, moves nothing and returns
 * ADEV_ERR_UNSUPPORTED.
 *
 * Only module 0 is a complete controller on this chip; its interrupt entry
 * zv_dspi2s0_isr (line 44, priority 0x30) advances the handshakes, raises
 * the ready events and calls the device's notify callback once per completed
 * half; it clears a transmit half the DMA has finished, so that a half no
 * write fills in time plays silence rather than what it held before. Read
 * and write run in the audio task; the half they use is the one the DMA has
 * just finished, so the task has one half-period.
 */
#ifndef ADEV_DRV_I2S_H
#define ADEV_DRV_I2S_H

#include <stdint.h>

#include "adev_dev.h"
#include "adev_drv_buf.h"
#include "zv_hal_i2s.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t module;
    uint32_t rx_dbgio, tx_dbgio;             /* probes raised around reads and writes */
    uint32_t rx_ready_event, tx_ready_event; /* audio events of the two directions */
    uint32_t rx_frame_count, tx_frame_count; /* halves read or written */
    uint32_t rx_last_addr, tx_last_addr;     /* the half last read or written */
    uint32_t is_dma_started;
    adev_drv_buf_state_t rx_buf_state, tx_buf_state;
    adev_drv_buf_t* tx_buf;
    adev_drv_buf_t* rx_buf;
    void* handle;
    uint16_t interrupt;             /* the module's interrupt line */
    uint32_t interrupt_notify_mask; /* status bits after which the notify callback runs */
    zv_hal_i2s_transfer_t transfer;
    zv_hal_i2s_io_signal_t i2s_io;
    zv_hal_i2s_data_format_t i2s_data;
    zv_hal_i2s_config_t i2s_config;
    uint32_t is_prepared; /* prepare took power, buffers or the interrupt line */
} drv_i2s_t;

extern const adev_drv_t adev_drv_i2s;

uint32_t adev_drv_i2s_probe(adev_dev_t* dev);
uint32_t adev_drv_i2s_prepare(adev_dev_t* dev);
uint32_t adev_drv_i2s_start(adev_dev_t* dev);
uint32_t adev_drv_i2s_read(adev_dev_t* dev, char* buf, uint32_t size);
uint32_t adev_drv_i2s_write(adev_dev_t* dev, char* buf, uint32_t size);
void adev_drv_i2s_stop(adev_dev_t* dev);
void adev_drv_i2s_remove(adev_dev_t* dev);

/* Interrupt entry of I2S0 (vector table, line 44). */
void zv_dspi2s0_isr(void);

#ifdef __cplusplus
}
#endif

#endif /* ADEV_DRV_I2S_H */
