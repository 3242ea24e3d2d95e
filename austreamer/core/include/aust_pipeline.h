/*
 * A pipeline: an element that owns a bus and an ordered list of elements and
 * steps all of them through IDLE, READY, PAUSE and PLAY one state at a time,
 * rolling every element back to the starting state when one refuses a step.
 *
 * Only elements whose state equals the pipeline's current state take part
 * in a step (an element added while the pipeline is past IDLE waits until it
 * is in IDLE again). Going up, a step gives each element, in insertion order,
 * IDLE_TO_READY, READY_TO_PAUSE or PAUSE_TO_PLAY; going down PLAY_TO_PAUSE,
 * PAUSE_TO_READY or READY_TO_IDLE, in the same order. Any answer but
 * CHANGE_SUCCESS (CHANGE_ASYNC included) is a refusal: the pipeline then
 * counts as being in the state it was entering and walks back to the start
 * state, calling every element of each step's from-state without stopping
 * (refusals there are logged only), and setState returns CHANGE_FAIL.
 *
 * setState runs in the caller's task (the audio task). It refuses a call
 * while one runs ("AustPipeline: setState Sync busy\r\n"): a state-change
 * callback calling it on its own pipeline, or another task meanwhile; the
 * flag is not a lock. getState may be called from anywhere.
 *
 * The pipeline does not own its elements; it owns and destroys its bus.
 */
#ifndef AUST_PIPELINE_H
#define AUST_PIPELINE_H

#include <stdint.h>

#include "aust_bus.h"
#include "aust_element.h"
#include "aust_types.h"

class AustPipeline : public AustElement {
public:
    /* An element with no name and no pads in IDLE; makes its bus from tbl,
       makes it its own bus and subscribes itself to it first. */
    explicit AustPipeline(aust_port_func_tbl_t* tbl);
    /* Destroys the bus (undelivered messages are freed) and the element
       list's storage (not the elements), then the element part. */
    ~AustPipeline();

    /* Appends e, gives it the bus and this pipeline and subscribes it. Null:
       level 3 "AustPipeline: element is NULL\r\n". No duplicate check. */
    void addElement(AustElement* e);

    /* CHANGE_SUCCESS once every element reached target; CHANGE_FAIL for a
       target above STATE_PLAY (no log), while busy, or after a roll-back. */
    STATE_RETURN setState(STATE target);

    /* *out = the current state; CHANGE_ASYNC while setState runs, else the
       result of the last setState that ran (CHANGE_SUCCESS before any). */
    STATE_RETURN getState(STATE* out) const;

    AustBus* getBus() const { return bus_; }

private:
    using MsgHook = void (*)(uint32_t msg_id, void* args);

    STATE_RETURN changeState(STATE target);
    /* Steps from the current to the final state; with stop_on_fail it stops
       at the first refusing element and returns it. */
    AustElement* walk(bool stop_on_fail, int level);
    void rollBack(AustElement* refused);
    /* One step over the elements in from; with stop_on_fail the first
       refusing element is returned, without it every refusal is logged and
       the step goes on. */
    AustElement* stepElements(STATE from, STATE to, bool stop_on_fail, int level);
    void logStep(STATE from, STATE to, int level, const AustElement* who);
    void logRefusal(const AustElement* who, STATE from, STATE to);
    void setPending(bool pending);

    static STATE_RETURN ownStateChange(STATE_CHANGE change, void* args);
    static void ownMsgProcess(AustMessage* msg, void* args);

    AustBus* bus_;
    aust::vector<AustElement*> elements_;
    STATE initial_state_;
    STATE final_state_;
    STATE current_state_;
    STATE next_state_;
    DIRECTION direction_;
    bool sync_busy_;
    STATE_RETURN async_state_;
    MsgHook msg_handler_; /* nothing in the system sets it */
    void* msg_args_;
};

#endif /* AUST_PIPELINE_H */
