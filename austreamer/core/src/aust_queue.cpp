/*
 * Wraps the aust::ring functions for a queue of pointers and supplies its memory and log from the
 * port table. Both ends work in two steps: claim a slot, access it, then finish with true to
 * commit. There is no lock here, so concurrent callers must serialise themselves, as
 * AustBus::publish does.
 */
#include "aust_queue.h"

#include <stddef.h>

#include "aust_ring.h"

static_assert(offsetof(aust_queue_t, node) == 7 * sizeof(uint32_t), "the slots follow a seven-word header");

namespace ring = aust::ring;

aust_queue_t* AustQueue::aust_queue_create(uint32_t size)
{
    return ring::create<aust_queue_t>(size, port_func_tbl_ptr_->aust_alloc_dtcm_memory,
                                      port_func_tbl_ptr_->aust_log_printf);
}

void AustQueue::aust_queue_destroy(aust_queue_t** q)
{
    // The caller's pointer is nulled below, so a repeated call does nothing. Whatever the slots
    // point to must be freed beforehand.
    if (q == nullptr || *q == nullptr) {
        return;
    }
    port_func_tbl_ptr_->aust_free_dtcm_memory(*q);
    *q = nullptr;
}

int AustQueue::aust_queue_get_used(aust_queue_t* q) { return ring::used(q); }

int AustQueue::aust_queue_enqueue_claim(aust_queue_t* q, void** slot) { return ring::enqueue_claim(q, slot); }

int AustQueue::aust_queue_enqueue_finish(aust_queue_t* q, bool done) { return ring::enqueue_finish(q, done); }

int AustQueue::aust_queue_dequeue_claim(aust_queue_t* q, void** slot) { return ring::dequeue_claim(q, slot); }

int AustQueue::aust_queue_dequeue_finish(aust_queue_t* q, bool done) { return ring::dequeue_finish(q, done); }

void** AustQueue::aust_queue_get_node_by_index(aust_queue_t* q, int index) { return ring::node_at(q, index); }
