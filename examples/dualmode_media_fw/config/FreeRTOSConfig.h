/* Scheduler configuration of dualmode_media_fw. */
#ifndef FREERTOS_CONFIG_H
#define FREERTOS_CONFIG_H

/* Scheduler heap (heap_4), in bytes. */
#define configTOTAL_HEAP_SIZE 122880

#include "FreeRTOSConfig_base.h"

#endif /* FREERTOS_CONFIG_H */
