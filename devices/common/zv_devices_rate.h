/* Sample-rate fields of the chip drivers: a rate in Hz and the code that a
   chip's rate field takes for it. */
#ifndef ZV_DEVICES_RATE_H
#define ZV_DEVICES_RATE_H

#include <stdbool.h>
#include <stdint.h>

typedef struct {
    uint32_t ui32Hz;
    uint8_t ui8Field;
} zv_devices_rate_field_t;

/* The field for ui32Rate in a table of ui32Count entries; false (and
   *pui8Field 0) for a rate the table does not hold. */
static inline bool zv_devices_rate_field(const zv_devices_rate_field_t* psTable, uint32_t ui32Count,
                                         uint32_t ui32Rate, uint8_t* pui8Field)
{
    for (uint32_t i = 0; i < ui32Count; i++) {
        if (psTable[i].ui32Hz == ui32Rate) {
            *pui8Field = psTable[i].ui8Field;
            return true;
        }
    }
    *pui8Field = 0u;
    return false;
}

#endif /* ZV_DEVICES_RATE_H */
