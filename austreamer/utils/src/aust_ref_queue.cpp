/*
 * Gives C callers a queue of pointer slots over the shared ring template. Creation passes the DTCM
 * allocator and the log function to the ring, and the counting, claim and finish calls forward to
 * it unchanged.
 */
#include "aust_ref_queue.h"

#include <stddef.h>

#include "aust_port.h"
#include "aust_ring.h"

static_assert(offsetof(aust_ref_queue_t, node) == 7 * sizeof(uint32_t), "the slots follow a seven-word header");

namespace ring = aust::ring;

extern "C" {

aust_ref_queue_t* aust_queue_create(uint32_t size)
{
    return ring::create<aust_ref_queue_t>(size, aust_alloc_dtcm_memory, aust_log_printf);
}

// Takes the address of the caller's pointer so that it can be cleared after the free; a second
// call with the same variable then does nothing.
void aust_queue_destroy(aust_ref_queue_t** q)
{
    if (q == NULL || *q == NULL) {
        return;
    }
    aust_free_dtcm_memory(*q);
    *q = NULL;
}

int aust_queue_get_avail(aust_ref_queue_t* q) { return ring::avail(q); }

int aust_queue_get_used(aust_ref_queue_t* q) { return ring::used(q); }

int aust_queue_enqueue_claim(aust_ref_queue_t* q, void** slot) { return ring::enqueue_claim(q, slot); }

int aust_queue_enqueue_finish(aust_ref_queue_t* q, bool done) { return ring::enqueue_finish(q, done); }

int aust_queue_dequeue_claim(aust_ref_queue_t* q, void** slot) { return ring::dequeue_claim(q, slot); }

int aust_queue_dequeue_finish(aust_ref_queue_t* q, bool done) { return ring::dequeue_finish(q, done); }

// node points to the pointer to store: one void* is read through it and copied into the slot.
int aust_queue_set_node_by_index(aust_ref_queue_t* q, int index, void* node)
{
    void** slot = ring::node_at(q, index);
    if (slot == NULL || node == NULL) {
        return AUST_RING_ERR_INVAL;
    }
    *slot = *static_cast<void**>(node);
    return 0;
}

void** aust_queue_get_node_by_index(aust_ref_queue_t* q, int index) { return ring::node_at(q, index); }

} // extern "C"
