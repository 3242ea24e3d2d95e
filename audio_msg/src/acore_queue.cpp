#include "acore_queue.h"

#include <stddef.h>
#include <stdlib.h>

#include "aust_port.h"
#include "aust_ring.h"

static_assert(offsetof(acore_queue_t, node) == 32, "the slots follow a 32-byte header");

/* Items of item_size bytes in place of pointers: the ring's slots lie
   item_size apart. */
template <>
struct aust::ring::Layout<acore_queue_t> {
    static uint32_t slots(const acore_queue_t* q) { return q->queue_len; }
    static void* slot(acore_queue_t* q, uint32_t n) { return q->node + (size_t)n * q->item_size; }
};

namespace ring = aust::ring;

static_assert(ACORE_QUEUE_ERR_NOBUFS == AUST_RING_ERR_NOBUFS && ACORE_QUEUE_ERR_INVAL == AUST_RING_ERR_INVAL,
              "the queue's results are the ring's");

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

int acore_queue_get_used(acore_queue_t* queue) { return ring::used(queue); }

int acore_queue_enqueue_claim(acore_queue_t* queue, void** node) { return ring::enqueue_claim(queue, node); }

int acore_queue_enqueue_finish(acore_queue_t* queue, bool done) { return ring::enqueue_finish(queue, done); }

int acore_queue_dequeue_claim(acore_queue_t* queue, void** node) { return ring::dequeue_claim(queue, node); }

int acore_queue_dequeue_finish(acore_queue_t* queue, bool done) { return ring::dequeue_finish(queue, done); }

} // extern "C"
