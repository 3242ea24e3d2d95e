#include "adev_drv_buf.h"

#include <stdlib.h>
#include <string.h>

#include "aust_port.h"
#include "hw/memory.h"
#include "zv_hal_cachectrl.h"

/* The three DMA areas in the shared SRAM section, in this order in every
   image: no_reorder keeps the compiler from emitting them the other way
   round, as it otherwise does for optimised builds. */
#define ADEV_DMA_AREA ZV_SHARED_DATA __attribute__((aligned(32), no_reorder))

extern "C" {
uint32_t dma_rx_buf[ADEV_DMA_BUF_WORDS] ADEV_DMA_AREA;
uint32_t dma_tx_buf[ADEV_DMA_BUF_WORDS] ADEV_DMA_AREA;
uint32_t dma_buf[ADEV_DMA_BUF_WORDS] ADEV_DMA_AREA;
}

namespace {

constexpr uint32_t kSizeMultiple = 64u;
constexpr uint32_t kAddrAlign = 32u;

uint32_t bytes_per_sample_pair(uint32_t sample_bit_width)
{
    /* Both halves: 32-bit slots for 24 and 32 bits, 16-bit for 16, 8-bit
       otherwise. */
    if (sample_bit_width == 24u || sample_bit_width == 32u) {
        return 8u;
    }
    return sample_bit_width == 16u ? 4u : 2u;
}

uint64_t round_up(uint64_t v, uint32_t multiple) { return (v + multiple - 1u) / multiple * multiple; }

} // namespace

extern "C" {

adev_drv_buf_t* adev_drv_buf_alloc_static(uint32_t sample_bit_width, uint32_t sample_number, uint32_t* static_buf,
                                          uint32_t static_buf_size)
{
    uint64_t wanted = (uint64_t)sample_number * bytes_per_sample_pair(sample_bit_width);
    /* A count that the 32-bit fields cannot hold is as unplaceable as one
       that the array cannot. */
    uint32_t data_size = wanted > 0xFFFFFF00u ? 0xFFFFFF00u : (uint32_t)wanted;
    uint32_t size = (uint32_t)round_up(data_size, kSizeMultiple);
    if (size != data_size) {
        aust_log_printf(AUST_LOG_WARNING, "[ADEV] PINGPONG size[%d] must be multiple of 64, auto align to %d\r\n",
                        (int)data_size, (int)size);
    }
    uint32_t base = (uint32_t)(uintptr_t)static_buf;
    uint64_t addr = round_up(base, kAddrAlign);
    if (addr != base) {
        aust_log_printf(AUST_LOG_WARNING,
                        "[ADEV] The static buffer address 0x%x is not aligned to 32, auto align to 0x%x\r\n",
                        (unsigned)base, (unsigned)addr);
    }
    uint64_t needed = (addr - base) + size;
    uint32_t placed_addr = 0u;
    uint32_t placed_size = 0u;
    if (needed > static_buf_size) {
        aust_log_printf(AUST_LOG_ERR,
                        "[ADEV] allocate_align_buf_static fail, static buffer size %d is not enough for aligned size "
                        "%d\r\n",
                        (int)static_buf_size, (int)size);
    } else if (addr < zv_mem_shared_begin() || addr + size > zv_mem_shared_end()) {
        aust_log_printf(AUST_LOG_ERR,
                        "[ADEV] allocate_align_buf_static fail, buffer address 0x%x is out of range [0x%x, 0x%x]\r\n",
                        (unsigned)addr, (unsigned)zv_mem_shared_begin(), (unsigned)(zv_mem_shared_end() - 1u));
    } else {
        placed_addr = (uint32_t)addr;
        memset(reinterpret_cast<void*>((uintptr_t)placed_addr), 0, size);
        /* The DMA must see the zeros, not what the cache still holds. */
        zv_hal_cachectrl_range_t range = {placed_addr, size};
        (void)zv_hal_cachectrl_dcache_clean(&range);
        placed_size = size;
    }
    auto* buf = static_cast<adev_drv_buf_t*>(malloc(sizeof(adev_drv_buf_t)));
    if (buf == nullptr) {
        return nullptr;
    }
    *buf = adev_drv_buf_t{data_size, placed_size, placed_addr, 0u};
    return buf;
}

void adev_drv_buf_free(adev_drv_buf_t* buf)
{
    if (buf == nullptr) {
        return;
    }
    if (buf->priv != 0u) {
        free(reinterpret_cast<void*>((uintptr_t)buf->priv));
    }
    free(buf);
}

adev_drv_buf_result_t adev_drv_buf_state_interrupt_arrive(adev_drv_buf_state_t* state)
{
    /* The task side cannot run inside this handler, so a plain read and
       write suffice here; the store is atomic so that the task's exchange
       sees it whole. */
    adev_drv_buf_state_t before = __atomic_load_n(state, __ATOMIC_RELAXED);
    __atomic_store_n(state, ADEV_DRV_BUF_STATE_READY, __ATOMIC_RELEASE);
    switch (before) {
    case ADEV_DRV_BUF_STATE_READY:
        return ADEV_BUF_UNDER_RUN;
    case ADEV_DRV_BUF_STATE_WAIT:
        return ADEV_BUF_WAIT_FOR_ACCESS;
    default:
        return ADEV_BUF_OK;
    }
}

adev_drv_buf_result_t adev_drv_buf_state_data_access(adev_drv_buf_state_t* state)
{
    /* An interrupt between reading and writing the byte would otherwise be
       overwritten: a completion (-> READY) lost under a COMPLETE -> WAIT
       leaves the reader waiting for an event that was never raised. The
       compare-and-exchange retries instead (exclusive access on the core; the
       exception entry clears the monitor). */
    adev_drv_buf_state_t before = __atomic_load_n(state, __ATOMIC_ACQUIRE);
    for (;;) {
        adev_drv_buf_state_t after;
        adev_drv_buf_result_t result;
        switch (before) {
        case ADEV_DRV_BUF_STATE_READY:
            after = ADEV_DRV_BUF_STATE_COMPLETE;
            result = ADEV_BUF_OK;
            break;
        case ADEV_DRV_BUF_STATE_COMPLETE:
            after = ADEV_DRV_BUF_STATE_WAIT;
            result = ADEV_BUF_WAIT_FOR_INTERRUPT;
            break;
        case ADEV_DRV_BUF_STATE_WAIT:
            return ADEV_BUF_OVER_RUN;
        default:
            return ADEV_BUF_OK;
        }
        if (__atomic_compare_exchange_n(state, &before, after, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            return result;
        }
    }
}

} // extern "C"
