/*
 * What the two packet queues (the copying QueueElement and the zero-copy
 * BtQueueElement) share: their three properties with the same checks, the
 * state test of their intakes, the end of pre-buffering, and the claim and finish of the consumer's
 * slot inside the streamer's task critical section.
 */
#ifndef AUST_PACKET_QUEUE_H
#define AUST_PACKET_QUEUE_H

#include <stdint.h>
#include <stdlib.h>

#include "aust_pipeline.h"
#include "aust_port.h"
#include "aust_ref_queue.h"
#include "lib_jumptable.h"

/*
 * "max-node", "interval-node" and "delay-node" (each kept when empty):
 * slots above max_slots log "<cls> max_node shouldn't be more than %d\r\n"
 * (level 4) and take max_slots; below 1 log "<cls> max_node value is
 * invalid\r\n" (level 3); interval 0 logs "<cls> interval_node shouldn't be
 * zero\r\n" (level 4). false for the last two, which leave the options
 * after the bad one as they were.
 */
inline bool aust_queue_read_options(const char* cls, uint32_t max_slots, const aust::string& max_node,
                                    const aust::string& interval, const aust::string& delay, uint32_t& slots,
                                    int& interval_node, int& delay_node)
{
    if (!max_node.empty()) {
        const int n = atoi(max_node.c_str());
        if (n > (int)max_slots) {
            aust_log_printf(AUST_LOG_WARNING, "%s max_node shouldn't be more than %d\r\n", cls, (int)max_slots);
            slots = max_slots;
        } else if (n < 1) {
            aust_log_printf(AUST_LOG_ERR, "%s max_node value is invalid\r\n", cls);
            return false;
        } else {
            slots = (uint32_t)n;
        }
    }
    if (!interval.empty()) {
        interval_node = atoi(interval.c_str());
        if (interval_node == 0) {
            aust_log_printf(AUST_LOG_WARNING, "%s interval_node shouldn't be zero\r\n", cls);
            return false;
        }
    }
    if (!delay.empty()) {
        delay_node = atoi(delay.c_str());
    }
    return true;
}

/* The owning pipeline is in STATE_PLAY (any task). */
inline bool aust_pipeline_playing(AustElement* pipeline)
{
    STATE state = STATE_IDLE;
    (void)g_aust_jump_table.getState(static_cast<AustPipeline*>(pipeline), &state);
    return state == STATE_PLAY;
}

/* A need-data message may take frames: a ring exists and pre-buffering
   (delay_flag set) is over, which it is once delay_node frames are queued
   (delay_flag is then cleared). */
inline bool aust_queue_may_drain(aust_ref_queue_t* q, int& delay_flag, int delay_node)
{
    if (q == nullptr) {
        return false;
    }
    if (delay_flag != 0) {
        if (aust_queue_get_used(q) < delay_node) {
            return false;
        }
        delay_flag = 0;
    }
    return true;
}

/* The consumer's claim of the oldest queued slot: 0 with *slot its address,
   else the ring is empty. */
inline int aust_queue_claim_oldest(aust_ref_queue_t* q, void** slot)
{
    aust_task_enter_critical();
    const int claimed = aust_queue_dequeue_claim(q, slot);
    aust_task_exit_critical();
    return claimed;
}

/* The consumer is done with its claimed slot: it is the producer's again. */
inline void aust_queue_free_oldest(aust_ref_queue_t* q)
{
    aust_task_enter_critical();
    (void)aust_queue_dequeue_finish(q, true);
    aust_task_exit_critical();
}

#endif /* AUST_PACKET_QUEUE_H */
