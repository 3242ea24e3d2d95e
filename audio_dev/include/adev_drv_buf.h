/*
 * DMA ping-pong buffers of the I2S and PDM drivers and the one-byte
 * handshake through which an interrupt handler and the reading task agree
 * whether a new half is available.
 *
 * The buffers lie in three static arrays of the shared SRAM section, 7680
 * bytes each, 32-byte aligned, in this order: dma_rx_buf (I2S receive),
 * dma_tx_buf (I2S transmit), dma_buf (PDM receive). A placed double buffer
 * starts on a 32-byte boundary and has a size that is a multiple of 64, so
 * each half covers whole 32-byte cache lines and cleaning or invalidating
 * one half never touches the other.
 *
 * Handshake (one byte per direction, zero = READY at start):
 *   interrupt side  READY -> READY (UNDER_RUN: the previous half was never
 *                   taken); WAIT -> READY (WAIT_FOR_ACCESS: the caller raises
 *                   the direction's ready event); any other -> READY (OK)
 *   task side       READY -> COMPLETE (OK: take the newest half);
 *                   COMPLETE -> WAIT (WAIT_FOR_INTERRUPT: no new half);
 *                   WAIT -> WAIT (OVER_RUN: the newest half again);
 *                   any other value unchanged (OK)
 * The interrupt side runs in the I2S or PDM interrupt (priority 0x30) and is
 * never interrupted by the task side; the task side is one atomic step with
 * respect to the interrupt (an exchange of the byte, no lock), so a half
 * completing in the middle of it is never lost.
 */
#ifndef ADEV_DRV_BUF_H
#define ADEV_DRV_BUF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADEV_DMA_BUF_WORDS 1920u /* 7680 bytes */

extern uint32_t dma_rx_buf[ADEV_DMA_BUF_WORDS];
extern uint32_t dma_tx_buf[ADEV_DMA_BUF_WORDS];
extern uint32_t dma_buf[ADEV_DMA_BUF_WORDS];

typedef struct {
    uint32_t data_size; /* bytes needed for both halves */
    uint32_t size;      /* bytes reserved, a multiple of 64; 0 on failure */
    uint32_t addr;      /* first half (ping); 0 on failure; pong at addr + size / 2 */
    uint32_t priv;      /* a separate block freed with the descriptor; 0 for static buffers */
} adev_drv_buf_t;

typedef enum : uint8_t {
    ADEV_DRV_BUF_STATE_READY = 0,    /* a completed half the task has not taken yet */
    ADEV_DRV_BUF_STATE_COMPLETE = 1, /* the task has taken the current half */
    ADEV_DRV_BUF_STATE_WAIT = 2      /* the task asked again too early and waits for the interrupt */
} adev_drv_buf_state_t;

typedef enum : uint8_t {
    ADEV_BUF_OK = 0,
    ADEV_BUF_WAIT_FOR_INTERRUPT = 1,
    ADEV_BUF_WAIT_FOR_ACCESS = 2,
    ADEV_BUF_OVER_RUN = 3,
    ADEV_BUF_UNDER_RUN = 4
} adev_drv_buf_result_t;

/* Places a double buffer for sample_number samples (channels x frames per
   half) of the slot width inside static_buf (static_buf_size bytes): 8 bytes
   a sample for widths 24 and 32, 4 for 16, 2 otherwise, padded to a multiple
   of 64; the start aligned to 32. The region is zeroed and cleaned from the
   data cache. Returns a new descriptor (C heap); on failure (logged) its
   address and size are 0; NULL when the descriptor itself could not be
   allocated. */
adev_drv_buf_t* adev_drv_buf_alloc_static(uint32_t sample_bit_width, uint32_t sample_number, uint32_t* static_buf,
                                          uint32_t static_buf_size);

/* Frees priv when set, then the descriptor; NULL does nothing. */
void adev_drv_buf_free(adev_drv_buf_t* buf);

/* Interrupt side: the DMA has completed a half in that direction. */
adev_drv_buf_result_t adev_drv_buf_state_interrupt_arrive(adev_drv_buf_state_t* state);

/* Task side: called before the task takes a half. */
adev_drv_buf_result_t adev_drv_buf_state_data_access(adev_drv_buf_state_t* state);

#ifdef __cplusplus
}
#endif

#endif /* ADEV_DRV_BUF_H */
