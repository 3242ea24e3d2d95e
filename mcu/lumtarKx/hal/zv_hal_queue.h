/*
 * HAL queue: a byte ring of fixed-size items in storage the caller supplies.
 *
 * Every operation masks interrupts, so one writer and one reader may sit in
 * different contexts (an interrupt handler and a task). A writer may fill the
 * entry at pui8Data + ui32WriteIndex in place and commit it with a NULL
 * source; a reader may read the entry at pui8Data + ui32ReadIndex in place and
 * drop it with a NULL destination (it must then be the only consumer). With a
 * capacity that is a multiple of the item size an item never wraps.
 */
#ifndef ZV_HAL_QUEUE_H
#define ZV_HAL_QUEUE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    volatile uint32_t ui32WriteIndex; /* next byte to write */
    volatile uint32_t ui32ReadIndex;  /* next byte to read */
    volatile uint32_t ui32Length;     /* bytes held; full at ui32Capacity */
    uint32_t ui32Capacity;            /* bytes of storage */
    uint32_t ui32ItemSize;            /* bytes per item */
    uint8_t* pui8Data;
} zv_hal_queue_t;

/* Indices and length 0. ui32ArraySize is the capacity in bytes. */
void zv_hal_queue_init(zv_hal_queue_t* psQueue, void* pvData, uint32_t ui32ItemSize, uint32_t ui32ArraySize);

/* Adds ui32NumItems items copied from pvSource (NULL: commit entries written in
   place). False, and nothing changes, when fewer bytes are free. */
bool zv_hal_queue_item_add(zv_hal_queue_t* psQueue, const void* pvSource, uint32_t ui32NumItems);

/* Takes ui32NumItems items into pvDest (NULL: drop them). False, and nothing
   changes, when fewer bytes are held. */
bool zv_hal_queue_item_get(zv_hal_queue_t* psQueue, void* pvDest, uint32_t ui32NumItems);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_QUEUE_H */
