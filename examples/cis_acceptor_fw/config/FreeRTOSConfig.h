/* Scheduler configuration of cis_acceptor_fw. */
#ifndef FREERTOS_CONFIG_H
#define FREERTOS_CONFIG_H

/* Scheduler heap (heap_4), in bytes. */
#define configTOTAL_HEAP_SIZE 65536

#include "FreeRTOSConfig_base.h"

#endif /* FREERTOS_CONFIG_H */
