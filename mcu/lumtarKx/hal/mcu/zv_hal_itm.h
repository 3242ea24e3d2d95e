/*
 * ITM: the debug print channel. Text goes byte by byte to stimulus port 0
 * and leaves over the TPIU's SWO pin (asynchronous NRZ, 1 Mbaud from 48 MHz
 * unless another rate was set). Every print is synchronous.
 */
#ifndef ZV_HAL_ITM_H
#define ZV_HAL_ITM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_ITM_STIM0 0xE0000000u
#define ZV_HAL_ITM_TER 0xE0000E00u
#define ZV_HAL_ITM_TPR 0xE0000E40u
#define ZV_HAL_ITM_TCR 0xE0000E80u
#define ZV_HAL_ITM_TCR_BUSY_Msk (1u << 23)

/* Stores the SWO bit rate; 0. */
uint32_t zv_hal_itm_parameters_set(uint32_t baud);

/* Enables the debug block, sets up the TPIU for SWO at the stored rate
   (1000000 when none) and enables all stimulus ports; 0. */
uint32_t zv_hal_itm_enable(void);

/* Writes every character of str to stimulus port 0, waiting for the FIFO
   before each one. */
void zv_hal_itm_print(char* str);

/* Waits for the ITM FIFO, the ITM and the trace path to drain (1000, 1000
   and 500 us at most); 0 or ZV_HAL_STATUS_TIMEOUT. */
uint32_t zv_hal_itm_tpiu_pipeline_flush(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_ITM_H */
