/*
 * Single-producer/single-consumer queue: a fixed ring of fixed-size items
 * with a two-phase protocol on both sides. The producer claims a free slot,
 * fills it in place and commits it; the consumer claims the oldest committed
 * item, uses it in place and releases it. Either side may give a claim back
 * with finish(false) instead.
 *
 * Lock-free for exactly one producer and one consumer (in the images an
 * interrupt handler and the audio task): the producer writes only the enqueue
 * counters and reads dequeue_tail; the consumer writes only the dequeue
 * counters and reads enqueue_tail. A second producer or consumer needs a lock
 * of its own. No call allocates or copies after creation.
 *
 * Counters only grow and wrap modulo 2^32; every comparison is of unsigned
 * 32-bit differences. Invariant: dequeue_tail <= dequeue_head <= enqueue_tail
 * <= enqueue_head, and enqueue_head - dequeue_tail <= queue_len. A slot that
 * the consumer claimed but did not release is still occupied (the full test
 * uses dequeue_tail); a slot the producer claimed but did not commit is
 * invisible to the consumer (the empty test uses enqueue_tail).
 *
 * Results: 0; -105 full on an enqueue claim, empty on a dequeue claim; -22
 * finish(true) without an open claim (nothing changes).
 */
#ifndef ACORE_QUEUE_H
#define ACORE_QUEUE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ACORE_QUEUE_ERR_NOBUFS (-105)
#define ACORE_QUEUE_ERR_INVAL (-22)

/* A 32-byte header followed, in the same allocation, by the slots. */
typedef struct acore_queue {
    volatile uint32_t enqueue_head; /* producer's claims */
    volatile uint32_t enqueue_tail; /* producer's commits: items the consumer may see */
    uint32_t enqueue_base;          /* lap start of the producer's slot numbers */
    volatile uint32_t dequeue_head; /* consumer's claims */
    volatile uint32_t dequeue_tail; /* consumer's releases: slots the producer may reuse */
    uint32_t dequeue_base;          /* lap start of the consumer's slot numbers */
    uint32_t queue_len;             /* slots */
    uint32_t item_size;             /* bytes per slot */
    uint8_t node[];                 /* queue_len x item_size bytes */
} acore_queue_t;

/* One zero-filled allocation from the C heap. queue_len 0 or no memory: a
   level 3 log and NULL. */
acore_queue_t* acore_queue_create(uint32_t queue_len, uint32_t item_size);

/* Frees the queue and sets *queue to NULL; NULL or *queue NULL does nothing. */
void acore_queue_destroy(acore_queue_t** queue);

/* Committed items the consumer has not claimed yet. */
int acore_queue_get_used(acore_queue_t* queue);

/* Producer: *node = the next free slot (0), or -105 when full (*node kept). */
int acore_queue_enqueue_claim(acore_queue_t* queue, void** node);

/* Producer: done commits the claimed slot; !done gives every open claim back.
   -22 when done and nothing is claimed. */
int acore_queue_enqueue_finish(acore_queue_t* queue, bool done);

/* Consumer: *node = the oldest committed item (0), or -105 when empty. */
int acore_queue_dequeue_claim(acore_queue_t* queue, void** node);

/* Consumer: done releases the claimed slot; !done gives every open claim
   back. -22 when done and nothing is claimed. */
int acore_queue_dequeue_finish(acore_queue_t* queue, bool done);

#ifdef __cplusplus
}
#endif

#endif /* ACORE_QUEUE_H */
