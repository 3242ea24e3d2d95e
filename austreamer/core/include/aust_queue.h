/*
 * The core's ring class: the operations on an aust_queue_t ring of pointer
 * slots, whose block comes from the object's port table. The bus keeps its
 * messages in one. The counter scheme is that of aust_ring.h (claim, use in
 * place, finish); a claim hands out the address of a pointer slot.
 *
 * Results: 0; -105 full on an enqueue claim or empty on a dequeue claim; -22
 * finish(true) without a claim.
 */
#ifndef AUST_QUEUE_H
#define AUST_QUEUE_H

#include <stdint.h>

#include "aust_port.h"

/* A header of seven 32-bit words, then `size` pointer slots, one block. */
typedef struct aust_queue {
    volatile uint32_t enqueue_head; /* producer's claims */
    volatile uint32_t enqueue_tail; /* producer's commits */
    uint32_t enqueue_base;
    volatile uint32_t dequeue_head; /* consumer's claims */
    volatile uint32_t dequeue_tail; /* consumer's releases */
    uint32_t dequeue_base;
    uint32_t size; /* pointer slots */
    void* node[];
} aust_queue_t;

class AustQueue {
public:
    explicit AustQueue(aust_port_func_tbl_t* tbl) : port_func_tbl_ptr_(tbl) {}

    /* A zero-filled ring of size slots from the table. size 0: level 3
       "aust_queue: size is zero\r\n", null; no memory: level 3
       "aust_queue: allocate buffer memory fail\r\n", null. */
    aust_queue_t* aust_queue_create(uint32_t size);
    /* Frees the ring and nulls *q; null q or *q does nothing. */
    void aust_queue_destroy(aust_queue_t** q);
    /* Committed slots the consumer has not claimed. */
    int aust_queue_get_used(aust_queue_t* q);
    int aust_queue_enqueue_claim(aust_queue_t* q, void** slot);
    int aust_queue_enqueue_finish(aust_queue_t* q, bool done);
    int aust_queue_dequeue_claim(aust_queue_t* q, void** slot);
    int aust_queue_dequeue_finish(aust_queue_t* q, bool done);
    /* Address of slot index, or null outside 0 .. size - 1. */
    void** aust_queue_get_node_by_index(aust_queue_t* q, int index);

private:
    aust_port_func_tbl_t* port_func_tbl_ptr_;
};

#endif /* AUST_QUEUE_H */
