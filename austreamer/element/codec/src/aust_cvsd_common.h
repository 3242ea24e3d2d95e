/* The codec-state life of the CVSD decoder and encoder elements. */
#ifndef AUST_CVSD_COMMON_H
#define AUST_CVSD_COMMON_H

#include <stdint.h>

#include "aust_types.h"

/* READY_TO_PAUSE: with *state null, a state of size() bytes from DTCM,
   initialised; "<cls> aust_alloc_dtcm_memory failed\r\n" at level 3 and
   CHANGE_FAIL without memory. With a state, nothing. */
STATE_RETURN cvsd_make_state(const char* cls, uint32_t (*size)(void), int (*init)(void*), void** state);

/* PAUSE_TO_READY: the state freed and nulled. */
void cvsd_free_state(void** state);

#endif /* AUST_CVSD_COMMON_H */
