/*
 * Bus and messages. Every pipeline owns one bus. Anybody holding the bus
 * publishes a message (an id and string properties); the bus keeps it in a
 * ring of 10 and raises its audio event; the audio task delivers it to every
 * subscriber in subscription order, one message per scheduler pass, then
 * frees it. Publishing always hands the message over: the bus frees it after
 * delivery, when the ring is full (level 4 "AustBus: msg queue is full\r\n")
 * and when the bus is destroyed with it undelivered.
 *
 * Contexts: publish from any task (publishers in different tasks are
 * serialised by the table's critical section around claim, store and
 * commit), not from interrupt handlers (a full ring frees the message on the
 * scheduler heap); delivery, subscribe, construction and destruction in the
 * audio task. A subscriber's handler may publish to the same bus: the message
 * comes in a later pass. It may not destroy the bus it is called from.
 *
 * Buses on the same audio event (the element factory can give two pipelines
 * one event) share one delivery callback for that event: each pass delivers
 * one message of the bus served longest ago among those holding one, and
 * destroying a bus unregisters the event only when it was the last bus on it.
 */
#ifndef AUST_BUS_H
#define AUST_BUS_H

#include <stdint.h>

#include "aust_object.h"
#include "aust_queue.h"
#include "aust_types.h"

class AustMessage : public AustObject {
public:
    AustMessage(aust_port_func_tbl_t* tbl, int msg_id) : AustObject(tbl), msg_id_(msg_id) {}
    ~AustMessage() = default;

    int getMsgID() const { return msg_id_; }

private:
    int msg_id_; /* a USER_MSG_ID value */
};

/* Slots of every bus ring. */
#define AUST_BUS_QUEUE_SIZE 10u

class AustBus {
public:
    /* Takes the table's event id, makes the ring and registers the delivery
       callback for the event (a non-zero result: level 3 "AustBus: set audio
       event callback fail, error: %d\r\n", not retried). No ring: level 3
       "AustBus: init queue fail\r\n"; such a bus frees what is published to
       it undelivered. */
    explicit AustBus(aust_port_func_tbl_t* tbl);
    /* Empties the listeners, unregisters the event unless another live bus
       uses it, frees every message still held, then the ring. */
    ~AustBus();
    AustBus(const AustBus&) = delete;
    AustBus& operator=(const AustBus&) = delete;

    /* Appends l (no duplicate check, no unsubscribe); null: level 3
       "AustBus: subscribe instance is null\r\n". */
    void subscribe(AustListener* l);
    /* Null: level 3 "AustBus: publish msg is null\r\n". */
    void publish(AustMessage* msg);

    /* The audio event callback of every bus; arg is the event number. */
    static void msgHandleThread(void* arg);

    bool hasQueue() const { return msg_queue_ != nullptr; }
    uint32_t getEventId() const { return event_id_; }

private:
    /* Delivers the oldest message to every subscriber and frees it. */
    void msgHandleThreadImpl();
    bool pending();
    void freeMessage(AustMessage* msg);

    static AustBus* nextToServe(uint32_t event);
    static AustBus* firstLiveOn(uint32_t event);
    static bool anyPending(uint32_t event);
    void addLive();
    void removeLive();

    uint32_t event_id_;
    aust_port_func_tbl_t* port_func_tbl_ptr_;
    aust::custom_allocator<AustListener*> alloc_;
    AustQueue* queue_;
    aust::vector<AustListener*> listeners_;
    aust_queue_t* msg_queue_;

    /* The live buses, for delivery by event. */
    AustBus* next_live_;
    uint32_t served_at_; /* delivery count when this bus was last served */
};

#endif /* AUST_BUS_H */
