/*
 * TPIU: the trace port that carries the ITM's output on SWO.
 */
#ifndef ZV_HAL_TPIU_H
#define ZV_HAL_TPIU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_TPIU_CSPSR 0xE0040004u
#define ZV_HAL_TPIU_ACPR 0xE0040010u
#define ZV_HAL_TPIU_SPPR 0xE00400F0u
#define ZV_HAL_TPIU_FFCR 0xE0040304u

/* Pin protocol 2: asynchronous NRZ (SWO). */
#define ZV_HAL_TPIU_PROTOCOL_NRZ 2u

/* With interrupts masked: trace clock select, the debug block (once), then
   formatter control, port size, prescaler (low 16 bits) and pin protocol; 0. */
uint32_t zv_hal_tpiu_config(uint32_t ui32DbgTpiuClksel, uint32_t ui32FFCR, uint32_t ui32CSPSR,
                            uint32_t ui32PinProtocol, uint32_t ui32SWOscaler);

/* Counts an enable, stores a rate other than 0 and 1000000, enables the debug
   block if not done yet; the debug-enable result or 0. */
uint32_t zv_hal_tpiu_enable(uint32_t baud);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_TPIU_H */
