/*
 * A processing node of the streamer. The core has no virtual operations: an
 * element's behaviour is plugged in through a callback record. Elements (the
 * element base class) wrap an AustElement and register their callbacks;
 * pipelines are themselves elements.
 *
 * Life: the owner creates an element (with the global port table), it starts
 * in STATE_IDLE with no change pending, is added to one pipeline, linked,
 * stepped through the states by its pipeline and destroyed by its owner;
 * destroying the pipeline does not destroy its elements. Pads live from
 * linkElement until padDestroy (called directly or by the destructor).
 *
 * All operations on one pipeline's elements and pads run in one task at a
 * time (the audio task); no locking.
 */
#ifndef AUST_ELEMENT_H
#define AUST_ELEMENT_H

#include <stdint.h>

#include "aust_object.h"
#include "aust_types.h"

/* A bus subscriber. Every listener is in fact an element. */
class AustListener {};

class StateMachine {
public:
    void setState(STATE state) { state_ = state; }
    STATE getState() const { return state_; }
    void setStateChangePending(bool pending) { state_change_pending_ = pending; }
    bool getStateChangePending() const { return state_change_pending_; }

private:
    STATE state_ = STATE_IDLE;          /* the state this element has reached */
    bool state_change_pending_ = false; /* its pipeline's setState is running */
};

/* The plugged-in behaviour; args is the last argument of each. */
struct AustElementCb_t {
    STATE_RETURN (*stateChange)(STATE_CHANGE change, void* args);
    void (*msgProcess)(AustMessage* msg, void* args);
    uint32_t (*dataProcess)(AustPad* pad, void* args);
    void* args;
};

/* Pad types. */
enum : uint8_t {
    SINK_PAD = 0, /* input */
    SRC_PAD = 1   /* output */
};

using PadVector = aust::vector<AustPad*>;

class AustElement : public AustObject, public AustListener, public StateMachine {
public:
    explicit AustElement(aust_port_func_tbl_t* tbl);
    /* padDestroy, then the pad vectors' storage, the name and the property
       map. The buffer, the bus and the pads' peers are not touched (a peer
       pad only loses its link to the destroyed pad). */
    ~AustElement();

    void setName(aust::string&& name) { name_ = std::move(name); }
    const aust::string& getName() const { return name_; }

    void setBus(AustBus* bus) { bus_ = bus; }
    AustBus* getBus() const { return bus_; }
    /* The element's own output buffer; its owner creates and deletes it. */
    void setBuffer(AustBuffer* buffer) { buffer_ = buffer; }
    AustBuffer* getBuffer() const { return buffer_; }
    void setPipeline(AustElement* pipeline) { pipeline_ = pipeline; }
    AustElement* getPipeline() const { return pipeline_; }

    /* Copies the record; registering again replaces it. */
    void registerCallback(AustElementCb_t cb) { cb_ = cb; }

    /* The callback's answer, CHANGE_SUCCESS without one. */
    STATE_RETURN stateChange(STATE_CHANGE change);
    /* The message callback, or nothing. */
    void msgHandler(AustMessage* msg);
    /* The data callback's result, 0 without one. */
    uint32_t process(AustPad* pad);

    /* Links a new output pad of this element to a new input pad of down
       (pads are made from their owners' tables). 0; 1 for a null down (level
       3 "AustElement: %s links NULL\r\n") or when a pad cannot be made.
       Linking the same pair again makes a second, parallel pair. */
    uint32_t linkElement(AustElement* down);

    /* Destroys every output pad, then every input pad, and empties both
       vectors (their storage is kept). */
    void padDestroy();

    const PadVector& getSrcPads() const { return srcPads_; }
    const PadVector& getSinkPads() const { return sinkPads_; }

protected:
    aust::string name_;
    AustElementCb_t cb_;
    AustBus* bus_;
    AustBuffer* buffer_;
    PadVector srcPads_;  /* in creation order */
    PadVector sinkPads_; /* in creation order */
    AustPad* out_pad_0_; /* srcPads_[0] */
    AustPad* out_pad_1_; /* srcPads_[1] */
    AustElement* pipeline_;
};

#endif /* AUST_ELEMENT_H */
