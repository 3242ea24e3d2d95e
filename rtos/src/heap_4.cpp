// The kernel heap: first fit over a free list kept in address order, so that
// a freed block merges with free neighbours on either side and the heap does
// not crumble into small pieces.
//
// Each block starts with a header {next free block, size}; the top bit of the
// size marks an allocated block. Block sizes include the header and are
// multiples of 8, and the heap starts 8-aligned, so every pointer handed out
// is 8-aligned. The heap ends in a header-sized end marker.
#include <string.h>

#include "FreeRTOS.h"
#include "hw/memory.h"
#include "task.h"

namespace {

struct BlockLink_t {
    BlockLink_t* pxNextFreeBlock;
    size_t xBlockSize;
};

constexpr size_t kAlignment = portBYTE_ALIGNMENT;
constexpr size_t kHeapStructSize = (sizeof(BlockLink_t) + kAlignment - 1) & ~(size_t)portBYTE_ALIGNMENT_MASK;
// A remainder smaller than this stays with the allocated block.
constexpr size_t kMinimumBlockSize = kHeapStructSize * 2;
constexpr size_t kBlockAllocatedBit = (size_t)1 << (sizeof(size_t) * 8 - 1);

}  // namespace

// In DTCM on the target.
alignas(portBYTE_ALIGNMENT) static uint8_t ucHeap[configTOTAL_HEAP_SIZE] ZV_DTCM_DATA;

static BlockLink_t xStart;               // list head, not in the heap
static BlockLink_t* pxEnd = nullptr;     // end marker, last header of the heap
static size_t xFreeBytesRemaining = 0;
static size_t xMinimumEverFreeBytesRemaining = 0;

static void prvHeapInit(void)
{
    uintptr_t uxStart = reinterpret_cast<uintptr_t>(ucHeap);
    size_t xTotal = configTOTAL_HEAP_SIZE;
    if ((uxStart & portBYTE_ALIGNMENT_MASK) != 0) {
        const uintptr_t uxAligned = (uxStart + kAlignment - 1) & ~(uintptr_t)portBYTE_ALIGNMENT_MASK;
        xTotal -= uxAligned - uxStart;
        uxStart = uxAligned;
    }
    const uintptr_t uxEnd = (uxStart + xTotal - kHeapStructSize) & ~(uintptr_t)portBYTE_ALIGNMENT_MASK;
    pxEnd = reinterpret_cast<BlockLink_t*>(uxEnd);
    pxEnd->xBlockSize = 0;
    pxEnd->pxNextFreeBlock = nullptr;

    BlockLink_t* const pxFirst = reinterpret_cast<BlockLink_t*>(uxStart);
    pxFirst->xBlockSize = uxEnd - uxStart;
    pxFirst->pxNextFreeBlock = pxEnd;
    xStart.pxNextFreeBlock = pxFirst;
    xStart.xBlockSize = 0;
    xFreeBytesRemaining = pxFirst->xBlockSize;
    xMinimumEverFreeBytesRemaining = pxFirst->xBlockSize;
}

static uint8_t* prvBytes(BlockLink_t* pxBlock)
{
    return reinterpret_cast<uint8_t*>(pxBlock);
}

// Links a free block into the address-ordered list, merging it with the
// block before and the block after when they touch it.
static void prvInsertBlockIntoFreeList(BlockLink_t* pxBlockToInsert)
{
    BlockLink_t* pxIterator = &xStart;
    while (pxIterator->pxNextFreeBlock < pxBlockToInsert) {
        pxIterator = pxIterator->pxNextFreeBlock;
    }
    if (pxIterator != &xStart && prvBytes(pxIterator) + pxIterator->xBlockSize == prvBytes(pxBlockToInsert)) {
        pxIterator->xBlockSize += pxBlockToInsert->xBlockSize;
        pxBlockToInsert = pxIterator;
    }
    BlockLink_t* const pxNext = pxIterator->pxNextFreeBlock;
    if (pxNext != pxEnd && prvBytes(pxBlockToInsert) + pxBlockToInsert->xBlockSize == prvBytes(pxNext)) {
        pxBlockToInsert->xBlockSize += pxNext->xBlockSize;
        pxBlockToInsert->pxNextFreeBlock = pxNext->pxNextFreeBlock;
    } else {
        pxBlockToInsert->pxNextFreeBlock = pxNext;
    }
    if (pxIterator != pxBlockToInsert) {
        pxIterator->pxNextFreeBlock = pxBlockToInsert;
    }
}

// Block size for a request, header included and rounded up; 0 when the
// request cannot be met whatever the heap holds.
static size_t prvBlockSizeFor(size_t xWantedSize)
{
    if (xWantedSize == 0 || xWantedSize > SIZE_MAX - kHeapStructSize - kAlignment) {
        return 0;
    }
    const size_t xBlockSize = (xWantedSize + kHeapStructSize + kAlignment - 1) & ~(size_t)portBYTE_ALIGNMENT_MASK;
    return (xBlockSize & kBlockAllocatedBit) == 0 ? xBlockSize : 0;
}

extern "C" {

void* pvPortMalloc(size_t xWantedSize)
{
    portAPI_INTERRUPT_POINT();
    void* pvReturn = nullptr;
    vTaskSuspendAll();
    {
        if (pxEnd == nullptr) {
            prvHeapInit();
        }
        const size_t xBlockSize = prvBlockSizeFor(xWantedSize);
        if (xBlockSize != 0 && xBlockSize <= xFreeBytesRemaining) {
            BlockLink_t* pxPrevious = &xStart;
            BlockLink_t* pxBlock = xStart.pxNextFreeBlock;
            while (pxBlock->xBlockSize < xBlockSize && pxBlock->pxNextFreeBlock != nullptr) {
                pxPrevious = pxBlock;
                pxBlock = pxBlock->pxNextFreeBlock;
            }
            if (pxBlock != pxEnd) {
                pvReturn = prvBytes(pxBlock) + kHeapStructSize;
                pxPrevious->pxNextFreeBlock = pxBlock->pxNextFreeBlock;
                if (pxBlock->xBlockSize - xBlockSize > kMinimumBlockSize) {
                    // The rest of the block goes back to the free list.
                    BlockLink_t* const pxRest = reinterpret_cast<BlockLink_t*>(prvBytes(pxBlock) + xBlockSize);
                    pxRest->xBlockSize = pxBlock->xBlockSize - xBlockSize;
                    pxBlock->xBlockSize = xBlockSize;
                    prvInsertBlockIntoFreeList(pxRest);
                }
                xFreeBytesRemaining -= pxBlock->xBlockSize;
                if (xFreeBytesRemaining < xMinimumEverFreeBytesRemaining) {
                    xMinimumEverFreeBytesRemaining = xFreeBytesRemaining;
                }
                pxBlock->xBlockSize |= kBlockAllocatedBit;
                pxBlock->pxNextFreeBlock = nullptr;
            }
        }
    }
    (void)xTaskResumeAll();
#if configUSE_MALLOC_FAILED_HOOK == 1
    // A request of 0 bytes is not an exhaustion of the heap.
    if (pvReturn == nullptr && xWantedSize != 0) {
        vApplicationMallocFailedHook();
    }
#endif
    configASSERT((reinterpret_cast<uintptr_t>(pvReturn) & portBYTE_ALIGNMENT_MASK) == 0);
    return pvReturn;
}

void vPortFree(void* pv)
{
    portAPI_INTERRUPT_POINT();
    if (pv == nullptr) {
        return;
    }
    uint8_t* const puc = static_cast<uint8_t*>(pv);
    configASSERT(pxEnd != nullptr && puc >= ucHeap + kHeapStructSize && puc < prvBytes(pxEnd));
    BlockLink_t* const pxLink = reinterpret_cast<BlockLink_t*>(puc - kHeapStructSize);
    // Not a block handed out, or freed twice.
    configASSERT((pxLink->xBlockSize & kBlockAllocatedBit) != 0);
    configASSERT(pxLink->pxNextFreeBlock == nullptr);
    if ((pxLink->xBlockSize & kBlockAllocatedBit) == 0 || pxLink->pxNextFreeBlock != nullptr) {
        return;
    }
    pxLink->xBlockSize &= ~kBlockAllocatedBit;
    vTaskSuspendAll();
    {
        xFreeBytesRemaining += pxLink->xBlockSize;
        prvInsertBlockIntoFreeList(pxLink);
    }
    (void)xTaskResumeAll();
}

size_t xPortGetFreeHeapSize(void)
{
    if (pxEnd == nullptr) {
        return configTOTAL_HEAP_SIZE - kHeapStructSize;  // what the first call will find
    }
    return xFreeBytesRemaining;
}

size_t xPortGetMinimumEverFreeHeapSize(void)
{
    if (pxEnd == nullptr) {
        return configTOTAL_HEAP_SIZE - kHeapStructSize;
    }
    return xMinimumEverFreeBytesRemaining;
}

void vPortInitialiseBlocks(void)
{
    // Nothing: the heap sets itself up on the first allocation.
}

}  // extern "C"
