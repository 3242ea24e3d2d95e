/*
 * State the ITM and TPIU drivers share.
 */
#ifndef ZV_HAL_TPIU_STATE_H
#define ZV_HAL_TPIU_STATE_H

#include <stdbool.h>
#include <stdint.h>

/* SWO bit rate; 0 until set (1000000 is then used). */
extern uint32_t g_ui32ItmBaud;

#endif /* ZV_HAL_TPIU_STATE_H */
