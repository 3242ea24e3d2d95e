#include "acore_queue.h"

#include <atomic>
#include <stddef.h>
#include <stdlib.h>

#include "aust_port.h"

static_assert(offsetof(acore_queue_t, node) == 32, "the slots follow a 32-byte header");

namespace {

/* Slot of counter c on a side whose lap starts at base: a claim counter is
   never more than one lap ahead of its base, so one subtraction suffices. */
uint8_t* slot(acore_queue_t* queue, uint32_t c, uint32_t base)
{
    uint32_t n = c - base;
    if (n >= queue->queue_len) {
        n -= queue->queue_len;
    }
    return queue->node + (size_t)n * queue->item_size;
}

/* The claim rule shared by both sides: available is the side's full or empty
   test, made on the other side's counter. */
int claim(acore_queue_t* queue, volatile uint32_t& head, uint32_t base, bool available, void** node)
{
    if (!available) {
        return ACORE_QUEUE_ERR_NOBUFS;
    }
    /* The other side moved its counter only after it was done with the slot
       (released it, or wrote the item). */
    std::atomic_signal_fence(std::memory_order_acquire);
    const uint32_t c = head;
    *node = slot(queue, c, base);
    head = c + 1u;
    return 0;
}

/*
 * The finish rule shared by both sides: `done` counts as one item. The other
 * side reads only `tail`, so the slot's contents (written or read in place by
 * the caller) are ordered before the store that hands the slot over.
 */
int finish(acore_queue_t* queue, volatile uint32_t& head, volatile uint32_t& tail, uint32_t& base, bool done)
{
    const uint32_t count = done ? 1u : 0u;
    if (head - tail < count) {
        return ACORE_QUEUE_ERR_INVAL;
    }
    const uint32_t next = tail + count;
    std::atomic_signal_fence(std::memory_order_release);
    tail = next;
    head = next;
    if (next - base >= queue->queue_len) {
        base += queue->queue_len;
    }
    return 0;
}

} // namespace

extern "C" {

acore_queue_t* acore_queue_create(uint32_t queue_len, uint32_t item_size)
{
    if (queue_len == 0u) {
        aust_log_printf(AUST_LOG_ERR, "acore_queue: size is zero\r\n");
        return NULL;
    }
    /* A storage size that does not fit the address space is an allocation
       failure, not a small wrapped one. */
    const uint64_t bytes = sizeof(acore_queue_t) + (uint64_t)queue_len * item_size;
    acore_queue_t* queue = NULL;
    if (bytes <= SIZE_MAX) {
        queue = static_cast<acore_queue_t*>(calloc(1, (size_t)bytes));
    }
    if (queue == NULL) {
        aust_log_printf(AUST_LOG_ERR, "acore_queue: allocate buffer memory fail\r\n");
        return NULL;
    }
    queue->queue_len = queue_len;
    queue->item_size = item_size;
    return queue;
}

void acore_queue_destroy(acore_queue_t** queue)
{
    if (queue == NULL || *queue == NULL) {
        return;
    }
    free(*queue);
    *queue = NULL;
}

int acore_queue_get_used(acore_queue_t* queue) { return (int)(queue->enqueue_tail - queue->dequeue_head); }

int acore_queue_enqueue_claim(acore_queue_t* queue, void** node)
{
    /* Full counts the consumer's releases, not its claims: a slot it still
       reads stays occupied. */
    const bool free_slot = queue->enqueue_head - queue->dequeue_tail < queue->queue_len;
    return claim(queue, queue->enqueue_head, queue->enqueue_base, free_slot, node);
}

int acore_queue_enqueue_finish(acore_queue_t* queue, bool done)
{
    return finish(queue, queue->enqueue_head, queue->enqueue_tail, queue->enqueue_base, done);
}

int acore_queue_dequeue_claim(acore_queue_t* queue, void** node)
{
    /* Empty counts the producer's commits: a slot it still fills is unseen. */
    const bool item = queue->dequeue_head != queue->enqueue_tail;
    return claim(queue, queue->dequeue_head, queue->dequeue_base, item, node);
}

int acore_queue_dequeue_finish(acore_queue_t* queue, bool done)
{
    return finish(queue, queue->dequeue_head, queue->dequeue_tail, queue->dequeue_base, done);
}

} // extern "C"
