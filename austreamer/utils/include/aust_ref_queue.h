/*
 * Reference queue: a ring of pointer slots for elements that keep buffers by
 * reference. The Bluetooth queue element fills the slots by index with its
 * buffer objects once, then cycles them through claim and finish.
 *
 * One block from the scheduler heap (aust_alloc_dtcm_memory), zero-filled at
 * creation. The counters follow the scheme of aust_ring.h: one producer and
 * one consumer, no lock; a claim hands out the address of a pointer slot.
 *
 * Results: 0; -105 full on an enqueue claim or empty on a dequeue claim; -22
 * finish(true) without a claim, and a refused index or null node.
 */
#ifndef AUST_REF_QUEUE_H
#define AUST_REF_QUEUE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct aust_ref_queue {
    volatile uint32_t enqueue_head; /* producer's claims */
    volatile uint32_t enqueue_tail; /* producer's commits */
    uint32_t enqueue_base;
    volatile uint32_t dequeue_head; /* consumer's claims */
    volatile uint32_t dequeue_tail; /* consumer's releases */
    uint32_t dequeue_base;
    uint32_t size; /* pointer slots */
    void* node[];
} aust_ref_queue_t;

/* size 0: level 3 "aust_queue: size is zero\r\n", NULL; no memory: level 3
   "aust_queue: allocate buffer memory fail\r\n", NULL. */
aust_ref_queue_t* aust_queue_create(uint32_t size);

/* Frees the ring and nulls *q; NULL q or *q does nothing. */
void aust_queue_destroy(aust_ref_queue_t** q);

/* Free slots: slots claimed by either side count as taken. */
int aust_queue_get_avail(aust_ref_queue_t* q);

/* Committed slots the consumer has not claimed. */
int aust_queue_get_used(aust_ref_queue_t* q);

/* *slot = address of the next free pointer slot (0), or -105 when full. */
int aust_queue_enqueue_claim(aust_ref_queue_t* q, void** slot);
int aust_queue_enqueue_finish(aust_ref_queue_t* q, bool done);

/* *slot = address of the oldest committed pointer slot (0), or -105 when
   empty. */
int aust_queue_dequeue_claim(aust_ref_queue_t* q, void** slot);
int aust_queue_dequeue_finish(aust_ref_queue_t* q, bool done);

/* Stores *(void**)node into slot index: -22 for an index outside 0 .. size - 1
   or a null node, else 0. */
int aust_queue_set_node_by_index(aust_ref_queue_t* q, int index, void* node);

/* Address of slot index, or NULL outside 0 .. size - 1. */
void** aust_queue_get_node_by_index(aust_ref_queue_t* q, int index);

#ifdef __cplusplus
}
#endif

#endif /* AUST_REF_QUEUE_H */
