/*
 * The zero-copy packet queue of the LE Audio playback graph (abstract): a
 * ring of slots, each holding one buffer object made when the pipeline
 * starts playing; the intake fills the next slot's buffer so that it refers
 * to a received packet (fillBuffer), and the audio task drains the ring on
 * MSG_NEED_DATA after an initial pre-buffering, exactly interval_node_ frames
 * per message: an empty buffer stands in for each frame not there, so the
 * decoder conceals it and a late packet never catches up in a burst.
 *
 * Properties (the element's own, read at IDLE_TO_READY):
 *   "max-node"      slots, 1 to 35 (30): above 35 warns and takes 35, 0 or
 *                   below fails READY
 *   "interval-node" frames per need-data message (4); 0 fails READY; a
 *                   negative count submits nothing
 *   "delay-node"    frames queued before the first submission (2)
 * Exactly one output pad (input pads are not counted).
 *
 * A subclass gives the buffers: initQueue fills every slot (setNodeByIndex)
 * or leaves none, deinitQueue releases and deletes them, fillBuffer points a
 * slot's buffer at a packet.
 *
 * Life: the ring exists from PAUSE_TO_PLAY to PLAY_TO_PAUSE (or the
 * subclass's destruction); pre-buffering holds from construction and from
 * every PAUSE_TO_READY until "delay-node" frames are queued.
 *
 * Concurrency: one producer (the radio task's intake) and one consumer (the
 * audio task). Every claim and finish, and the filling of a claimed slot,
 * happen inside the streamer's task critical section; the intake uses the
 * ring only inside that section and only while it is open, and PLAY_TO_PAUSE
 * closes it there before the subclass empties the slots, so a packet racing
 * the stop is refused, never left in a slot nobody empties. State changes and
 * messages run in the audio task. cis_acceptor_fw only.
 */
#ifndef AUST_BT_QUEUE_ELEMENT_H
#define AUST_BT_QUEUE_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"
#include "aust_ref_queue.h"
#include "empty_buffer.h"

/* The ring is full or stopped; the caller still owns the packet. */
#define BT_QUEUE_ERR_IN_QUEUE 0x03000120u

class BtQueueElement : public MsgElement {
public:
    BtQueueElement();

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    /* MSG_NEED_DATA: HandleNeedDataMsg; other ids are ignored. */
    void msgHandler(AustMessage* msg) override;

    virtual void fillBuffer(AustBuffer* buffer, const uint8_t* payload, uint32_t offset, uint32_t size, int priv) = 0;
    virtual bool initQueue() = 0;
    virtual void deinitQueue() = 0;

    /* Puts the packet into the next slot: 0, or BT_QUEUE_ERR_IN_QUEUE (the
       slot was not touched; the caller returns the packet). Radio task. */
    uint32_t inQueue(const uint8_t* payload, uint32_t offset, uint32_t size, int priv);
    /* Submits the next interval_node_ frames or empty buffers (after
       pre-buffering); nothing without a ring. */
    void HandleNeedDataMsg();
    /* Stores *(void**)node into slot index: false outside the ring. */
    bool setNodeByIndex(void* node, int index);
    /* The address of slot index; null outside the ring (or without one). */
    void** getNodeByIndex(int index);
    STATE_RETURN handleIdleToReady();

protected:
    /* The owning pipeline is in STATE_PLAY. */
    bool pipelinePlaying();
    /* Closes the intake, then deinitQueue and destroys the ring. */
    void stopQueue();

    uint32_t queue_size_;
    aust_ref_queue_t* buffer_queue_;
    int interval_node_;
    int delay_node_;
    int delay_flag_;
    AustPad* out_pad_;
    EmptyBuffer empty_buffer_;

private:
    bool intake_open_; /* the intake may use the ring; written in the critical section */
};

#endif /* AUST_BT_QUEUE_ELEMENT_H */
