/*
 * The one lock-free ring of the audio software: the bus ring of the streamer
 * core (aust_queue_t), the reference queue of its utilities
 * (aust_ref_queue_t) and the single-producer/single-consumer queue of the
 * audio core services (acore_queue_t) are all this ring.
 *
 * A ring is a header of six 32-bit counters (enqueue_head, enqueue_tail,
 * enqueue_base, dequeue_head, dequeue_tail, dequeue_base) and its number of
 * slots, followed in the same block by the slots. The pointer rings have
 * `size` pointer slots (`node`); a ring of other slots says how they lie by a
 * specialisation of Layout. Both sides claim, use the slot in place and
 * finish: finish(true) commits (producer) or releases (consumer) the slot,
 * finish(false) gives every open claim back.
 *
 * Counters only grow and wrap modulo 2^32; every comparison is of unsigned
 * differences. Full counts the consumer's releases (a slot it still reads is
 * occupied); empty counts the producer's commits (a slot it still fills is
 * unseen). Lock-free for one producer and one consumer; more producers need an
 * outside lock around claim, store and commit.
 *
 * Results: 0; -105 full on an enqueue claim, empty on a dequeue claim; -22
 * finish(true) without an open claim (nothing changes).
 */
#ifndef AUST_RING_H
#define AUST_RING_H

#include <atomic>
#include <stddef.h>
#include <stdint.h>

#define AUST_RING_ERR_NOBUFS (-105)
#define AUST_RING_ERR_INVAL (-22)

namespace aust::ring {

/* Where a ring keeps its slots: the pointer rings' layout. */
template <class Ring>
struct Layout {
    static uint32_t slots(const Ring* q) { return q->size; }
    static void* slot(Ring* q, uint32_t n) { return &q->node[n]; }
};

/* Bytes of a ring of `size` slots, or 0 when that does not fit 32 bits. */
template <class Ring>
uint32_t bytes(uint32_t size)
{
    const uint64_t total = sizeof(Ring) + (uint64_t)size * sizeof(void*);
    return total <= UINT32_MAX ? (uint32_t)total : 0u;
}

using alloc_fn = void* (*)(unsigned size);
using log_fn = void (*)(int level, const char* format, ...);

/* A zero-filled ring of size slots from alloc, or null with its level 3 log
   line (skipped when there is no log). */
template <class Ring>
Ring* create(uint32_t size, alloc_fn alloc, log_fn log)
{
    if (size == 0u) {
        if (log != nullptr) {
            log(3, "aust_queue: size is zero\r\n");
        }
        return nullptr;
    }
    const uint32_t total = bytes<Ring>(size);
    auto* q = total != 0u ? static_cast<Ring*>(alloc(total)) : nullptr;
    if (q == nullptr) {
        if (log != nullptr) {
            log(3, "aust_queue: allocate buffer memory fail\r\n");
        }
        return nullptr;
    }
    q->enqueue_head = 0u;
    q->enqueue_tail = 0u;
    q->enqueue_base = 0u;
    q->dequeue_head = 0u;
    q->dequeue_tail = 0u;
    q->dequeue_base = 0u;
    q->size = size;
    for (uint32_t i = 0; i < size; i++) {
        q->node[i] = nullptr;
    }
    return q;
}

/* Slot of counter c on a side whose lap starts at base: a claim counter is
   never more than one lap ahead of its base, so one subtraction suffices. */
template <class Ring>
void* slot(Ring* q, uint32_t c, uint32_t base)
{
    uint32_t n = c - base;
    if (n >= Layout<Ring>::slots(q)) {
        n -= Layout<Ring>::slots(q);
    }
    return Layout<Ring>::slot(q, n);
}

template <class Ring>
int claim(Ring* q, volatile uint32_t& head, uint32_t base, bool available, void** out)
{
    if (!available) {
        return AUST_RING_ERR_NOBUFS;
    }
    /* The other side moved its counter only once it was done with the slot
       (released it, or wrote the item). */
    std::atomic_signal_fence(std::memory_order_acquire);
    const uint32_t c = head;
    *out = slot(q, c, base);
    head = c + 1u;
    return 0;
}

/* The slot's contents, written or read in place, are ordered before the
   store of `tail`, which is all the other side reads. */
template <class Ring>
int finish(Ring* q, volatile uint32_t& head, volatile uint32_t& tail, uint32_t& base, bool done)
{
    const uint32_t count = done ? 1u : 0u;
    if (head - tail < count) {
        return AUST_RING_ERR_INVAL;
    }
    const uint32_t next = tail + count;
    std::atomic_signal_fence(std::memory_order_release);
    tail = next;
    head = next;
    if (next - base >= Layout<Ring>::slots(q)) {
        base += Layout<Ring>::slots(q);
    }
    return 0;
}

template <class Ring>
int used(const Ring* q)
{
    return (int)(q->enqueue_tail - q->dequeue_head);
}

template <class Ring>
int avail(const Ring* q)
{
    return (int)(Layout<Ring>::slots(q) + q->dequeue_tail - q->enqueue_head);
}

/* Full counts the consumer's releases, not its claims: a slot it still reads
   stays occupied. */
template <class Ring>
int enqueue_claim(Ring* q, void** out)
{
    return claim(q, q->enqueue_head, q->enqueue_base, q->enqueue_head - q->dequeue_tail < Layout<Ring>::slots(q), out);
}

template <class Ring>
int enqueue_finish(Ring* q, bool done)
{
    return finish(q, q->enqueue_head, q->enqueue_tail, q->enqueue_base, done);
}

/* Empty counts the producer's commits: a slot it still fills is unseen. */
template <class Ring>
int dequeue_claim(Ring* q, void** out)
{
    return claim(q, q->dequeue_head, q->dequeue_base, q->dequeue_head != q->enqueue_tail, out);
}

template <class Ring>
int dequeue_finish(Ring* q, bool done)
{
    return finish(q, q->dequeue_head, q->dequeue_tail, q->dequeue_base, done);
}

/* Address of slot `index`, or null outside 0 .. size - 1 (a negative index
   included). */
template <class Ring>
void** node_at(Ring* q, int index)
{
    if (index < 0 || (uint32_t)index >= q->size) {
        return nullptr;
    }
    return &q->node[index];
}

} // namespace aust::ring

#endif /* AUST_RING_H */
