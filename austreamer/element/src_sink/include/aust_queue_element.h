/*
 * The copying packet queue at the start of the A2DP and HFP playback graphs:
 * packets arrive from the Bluetooth side in the radio task (the subclasses'
 * intakes, A2dpSrcElement and HfpSrcElement) and are copied into a ring of
 * slots, each holding a DTCM buffer made once when the pipeline starts
 * playing; the audio task drains the ring on MSG_NEED_DATA, after an initial
 * pre-buffering.
 *
 * Properties (the element's own, read at IDLE_TO_READY):
 *   "max-node"      slots, 1 to 200 (30): above 200 warns and takes 200,
 *                   below 1 fails READY
 *   "interval-node" frames submitted per need-data message (4); 0 fails
 *                   READY
 *   "delay-node"    frames queued before the first submission (2)
 * Exactly one output pad (input pads are not counted).
 *
 * Life: the ring and its buffers exist only from PAUSE_TO_PLAY to
 * PLAY_TO_PAUSE (or the element's destruction); pre-buffering holds from
 * construction and from every PAUSE_TO_READY until "delay-node" frames are
 * queued. Each need-data message then submits up to "interval-node" frames,
 * fewer when the ring runs dry (nothing is submitted for missing frames).
 * AUDIO_EVENT_QUEUE (6) serves every queue from its IDLE_TO_READY to its
 * READY_TO_IDLE (or its destruction), up to four at a time: the event has
 * one callback, which runs each registered queue's step in turn, so graphs
 * standing side by side (A2DP music and an HFP call) are all fed, and one
 * queue leaving takes only itself off. Raised, it hands on the frames of the
 * current cycle that the need-data message did not, one per queue and call,
 * and is cleared once no queue has any left.
 *
 * Concurrency: one producer (the radio task's intake) and one consumer (the
 * audio task). Every claim and finish of a slot, and the copy into a claimed
 * slot, happen inside the streamer's task critical section, and the intake
 * uses the ring only inside that section and only while it is open:
 * PLAY_TO_PAUSE closes it in the section before it empties and destroys the
 * ring, so a packet racing the stop is refused, never written into freed
 * memory. State changes and messages run in the audio task.
 *
 * The intake never takes ownership of a packet: it is copied or refused.
 * dualmode_media_fw and handsfree_fw.
 */
#ifndef AUST_QUEUE_ELEMENT_H
#define AUST_QUEUE_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"
#include "aust_ref_queue.h"

/* The ring is full or stopped, or the slot's buffer cannot hold the packet. */
#define QUEUE_ERR_IN_QUEUE 0x03000120u

class QueueElement : public MsgElement {
public:
    QueueElement();
    /* Empties and destroys a ring still held (an element deleted while
       playing). */
    ~QueueElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    /* MSG_NEED_DATA: HandleNeedDataMsg; other ids are ignored. */
    void msgHandler(AustMessage* msg) override;

    /* Submits the next interval_node_ frames (after pre-buffering); nothing
       without a ring. */
    void HandleNeedDataMsg();
    /* One queue's step of AUDIO_EVENT_QUEUE, clearing the event when the
       queue has nothing of its cycle left; element is the QueueElement. */
    static void queueNodeHandler(void* element);
    /* One frame of the current cycle handed on; true while the cycle has
       frames left for the event. */
    static bool serveQueueEvent(QueueElement* self);
    /* The ring and one "dtcmbuffer" per slot (a slot whose buffer cannot be
       made stays empty); false, with nothing left, when the ring cannot be
       made or filled. */
    bool createBufferQueue();

protected:
    /* Copies len bytes into the next slot: 0, or QUEUE_ERR_IN_QUEUE (the
       packet is dropped). Radio task. */
    uint32_t inQueue(const uint8_t* data, uint32_t len);
    /* The owning pipeline is in STATE_PLAY. */
    bool pipelinePlaying();

private:
    STATE_RETURN handleIdleToReady();
    /* Onto and off the queues AUDIO_EVENT_QUEUE serves (audio task). */
    bool registerQueueEvent();
    void unregisterQueueEvent();
    /* Closes the intake, then releases and deletes every slot's buffer and
       destroys the ring. */
    void destroyBufferQueue();
    /* Submits the buffer of a claimed slot, or nothing for an empty one;
       false for an empty slot. */
    bool submitSlot(void** slot);

    uint32_t max_buffer_num_;
    aust_ref_queue_t* buffer_queue_;
    int interval_node_;
    int handled_node_;
    int delay_node_;
    int delay_flag_;
    AustPad* out_pad_;
    bool intake_open_; /* the intake may use the ring; written in the critical section */
};

#endif /* AUST_QUEUE_ELEMENT_H */
