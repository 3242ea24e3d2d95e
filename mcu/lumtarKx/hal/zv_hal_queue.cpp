/*
 * Copies items byte by byte into and out of a ring, with separate write and read indices that wrap
 * at the capacity. The held length, not the indices, tells full from empty, since the indices are
 * equal in both cases. An add or a get moves all the bytes asked for or none, under one interrupt
 * mask.
 */
#include "zv_hal_queue.h"

#include "cpu/irq_guard.h"

namespace {

/* Bytes for ui32NumItems items, in 64 bits: a huge count must be refused, not
   wrap into a small one that fits. */
uint64_t item_bytes(const zv_hal_queue_t* psQueue, uint32_t ui32NumItems)
{
    return (uint64_t)ui32NumItems * psQueue->ui32ItemSize;
}

} // namespace

extern "C" {

void zv_hal_queue_init(zv_hal_queue_t* psQueue, void* pvData, uint32_t ui32ItemSize, uint32_t ui32ArraySize)
{
    psQueue->ui32WriteIndex = 0;
    psQueue->ui32ReadIndex = 0;
    psQueue->ui32Length = 0;
    psQueue->ui32Capacity = ui32ArraySize;
    psQueue->ui32ItemSize = ui32ItemSize;
    psQueue->pui8Data = (uint8_t*)pvData;
}

bool zv_hal_queue_item_add(zv_hal_queue_t* psQueue, const void* pvSource, uint32_t ui32NumItems)
{
    uint64_t ui64Bytes = item_bytes(psQueue, ui32NumItems);
    const uint8_t* pui8Source = (const uint8_t*)pvSource;
    bool bOk = false;
    zv::PrimaskGuard masked;
    // The length never exceeds the capacity, so the subtraction cannot wrap. With 64 bytes of
    // storage and 48 held, two 8-byte items fit and three do not.
    if (ui64Bytes <= (uint64_t)(psQueue->ui32Capacity - psQueue->ui32Length)) {
        uint32_t ui32Index = psQueue->ui32WriteIndex;
        for (uint32_t i = 0; i < (uint32_t)ui64Bytes; i++) {
            if (pui8Source) {
                psQueue->pui8Data[ui32Index] = pui8Source[i];
            }
            // Index 63 of 64 goes on to 0. With a capacity of 0 only an empty request gets past
            // the check, so the division by zero is not reached.
            ui32Index = (ui32Index + 1u) % psQueue->ui32Capacity;
        }
        psQueue->ui32WriteIndex = ui32Index;
        psQueue->ui32Length = psQueue->ui32Length + (uint32_t)ui64Bytes;
        bOk = true;
    }
    return bOk;
}

bool zv_hal_queue_item_get(zv_hal_queue_t* psQueue, void* pvDest, uint32_t ui32NumItems)
{
    uint64_t ui64Bytes = item_bytes(psQueue, ui32NumItems);
    uint8_t* pui8Dest = (uint8_t*)pvDest;
    bool bOk = false;
    zv::PrimaskGuard masked;
    if (ui64Bytes <= (uint64_t)psQueue->ui32Length) {
        uint32_t ui32Index = psQueue->ui32ReadIndex;
        for (uint32_t i = 0; i < (uint32_t)ui64Bytes; i++) {
            // A NULL destination still walks the index, so dropping items ends in the same state
            // as copying them.
            if (pui8Dest) {
                pui8Dest[i] = psQueue->pui8Data[ui32Index];
            }
            ui32Index = (ui32Index + 1u) % psQueue->ui32Capacity;
        }
        psQueue->ui32ReadIndex = ui32Index;
        psQueue->ui32Length = psQueue->ui32Length - (uint32_t)ui64Bytes;
        bOk = true;
    }
    return bOk;
}

} // extern "C"
