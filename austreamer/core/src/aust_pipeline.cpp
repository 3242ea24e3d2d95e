/*
 * Moves a group of elements between idle, ready, pause and play, one neighbouring state at a time.
 * setState guards against nested calls and hands over to changeState, whose walk has stepElements
 * call the elements for each step. If one refuses, rollBack walks the group back to the state it
 * started from. The pipeline also owns the bus that it and its elements listen on.
 */
#include "aust_pipeline.h"

namespace {

struct StateName {
    STATE state;
    // Five letters and the terminator: "ready" and "pause" just fit.
    char name[6];
};

/* The names the logs print. */
const StateName state_name[] = {
    {STATE_IDLE, "idle"},
    {STATE_READY, "ready"},
    {STATE_PAUSE, "pause"},
    {STATE_PLAY, "play"},
};

const char* name_of(STATE state)
{
    for (const StateName& row : state_name) {
        if (row.state == state) {
            return row.name;
        }
    }
    return "";
}

/* The change that leads from a state to its neighbour. */
STATE_CHANGE change_of(STATE from, STATE to)
{
    // Both tables are indexed by the lower of the two states: ready to pause takes up[1], pause to
    // ready takes down[1]. States that are equal or further apart give STATE_CHANGE_ERROR.
    if (to == from + 1) {
        static const STATE_CHANGE up[] = {IDLE_TO_READY, READY_TO_PAUSE, PAUSE_TO_PLAY};
        return up[from];
    }
    if (from == to + 1) {
        static const STATE_CHANGE down[] = {READY_TO_IDLE, PAUSE_TO_READY, PLAY_TO_PAUSE};
        return down[to];
    }
    return STATE_CHANGE_ERROR;
}

STATE neighbour(STATE state, DIRECTION direction)
{
    // Clamped at both ends, so a step cannot leave the range of states.
    if (direction == UP) {
        return state < STATE_PLAY ? (STATE)(state + 1) : STATE_PLAY;
    }
    return state > STATE_IDLE ? (STATE)(state - 1) : STATE_IDLE;
}

DIRECTION direction_to(STATE from, STATE to) { return from > to ? DOWN : UP; }

} // namespace

AustPipeline::AustPipeline(aust_port_func_tbl_t* tbl)
    : AustElement(tbl),
      bus_(new (tbl) AustBus(tbl)),
      elements_(aust::vector<AustElement*>::allocator_type(tbl)),
      initial_state_(STATE_IDLE),
      final_state_(STATE_IDLE),
      current_state_(STATE_IDLE),
      next_state_(STATE_IDLE),
      direction_(UP),
      sync_busy_(false),
      async_state_(CHANGE_SUCCESS),
      msg_handler_(nullptr),
      msg_args_(nullptr)
{
    setBus(bus_);
    if (bus_ != nullptr) {
        bus_->subscribe(this);
    }
    // The pipeline is a listener on its own bus; with itself as args, messages reach ownMsgProcess
    // and go on to msg_handler_ as a bare id.
    registerCallback(AustElementCb_t{ownStateChange, ownMsgProcess, nullptr, this});
}

// Destroys the bus but not the added elements, which the pipeline only points to.
AustPipeline::~AustPipeline()
{
    if (bus_ != nullptr) {
        aust::destroy(bus_, getPortFuncTbl());
        bus_ = nullptr;
        setBus(nullptr);
    }
}

STATE_RETURN AustPipeline::ownStateChange(STATE_CHANGE, void*) { return CHANGE_SUCCESS; }

void AustPipeline::ownMsgProcess(AustMessage* msg, void* args)
{
    auto* self = static_cast<AustPipeline*>(args);
    if (self->msg_handler_ != nullptr) {
        self->msg_handler_((uint32_t)msg->getMsgID(), self->msg_args_);
    }
}

void AustPipeline::addElement(AustElement* e)
{
    if (e == nullptr) {
        AUST_TBL_LOG(getPortFuncTbl(), AUST_LOG_ERR, "AustPipeline: element is NULL\r\n");
        return;
    }
    elements_.push_back(e);
    e->setBus(bus_);
    e->setPipeline(this);
    // Delivery follows subscription order, so the pipeline, subscribed in its constructor, sees a
    // message before its elements do.
    if (bus_ != nullptr) {
        bus_->subscribe(e);
    }
}

STATE_RETURN AustPipeline::getState(STATE* out) const
{
    if (out != nullptr) {
        *out = current_state_;
    }
    // Reports CHANGE_ASYNC while a walk is running, otherwise the result of the last walk; calls
    // that setState turns away early leave that result alone.
    return sync_busy_ ? CHANGE_ASYNC : async_state_;
}

STATE_RETURN AustPipeline::setState(STATE target)
{
    if (target > STATE_PLAY) {
        return CHANGE_FAIL;
    }
    // Element callbacks run inside the walk; a nested setState from one would overwrite the states
    // being walked.
    if (sync_busy_) {
        AUST_TBL_LOG(getPortFuncTbl(), AUST_LOG_ERR, "AustPipeline: setState Sync busy\r\n");
        return CHANGE_FAIL;
    }
    if (target == current_state_) {
        return CHANGE_SUCCESS;
    }
    sync_busy_ = true;
    AUST_TBL_LOG(getPortFuncTbl(), AUST_LOG_DEBUG, "AustPipeline: set state to [%s]\r\n", name_of(target));
    setPending(true);
    const STATE_RETURN result = changeState(target);
    async_state_ = result;
    setPending(false);
    sync_busy_ = false;
    return result;
}

void AustPipeline::setPending(bool pending)
{
    for (AustElement* e : elements_) {
        e->setStateChangePending(pending);
    }
}

STATE_RETURN AustPipeline::changeState(STATE target)
{
    initial_state_ = current_state_;
    final_state_ = target;
    direction_ = direction_to(current_state_, target);
    // Going from idle to play makes three steps: idle to ready, ready to pause, pause to play. The
    // first refusal ends the walk.
    if (AustElement* refused = walk(true, AUST_LOG_DEBUG)) {
        rollBack(refused);
        return CHANGE_FAIL;
    }
    return CHANGE_SUCCESS;
}

AustElement* AustPipeline::walk(bool stop_on_fail, int level)
{
    while (current_state_ != final_state_) {
        next_state_ = neighbour(current_state_, direction_);
        logStep(current_state_, next_state_, level, this);
        AustElement* refused = stepElements(current_state_, next_state_, stop_on_fail, level);
        if (refused != nullptr) {
            return refused;
        }
        // Advanced only after the whole step, so on a refusal current_state_ and next_state_ still
        // name the step that failed.
        current_state_ = next_state_;
    }
    return nullptr;
}

void AustPipeline::rollBack(AustElement* refused)
{
    // Logged before the two states are overwritten below.
    logRefusal(refused, current_state_, next_state_);
    AUST_TBL_LOG(getPortFuncTbl(), AUST_LOG_ERR, "AustPipeline: state go back to [%s]\r\n", name_of(initial_state_));
    /* The elements that completed the refused step are in the state being
       entered: walk back from there, so they are taken back through it and
       everybody else joins them on the following steps. Refusals on the way
       back are logged and the walk goes on. */
    current_state_ = next_state_;
    // Takes the starting state before initial_state_ is replaced. Example: idle to play, refused
    // at ready to pause. The walk back starts at pause with idle as its goal; pause to ready moves
    // only the elements that had reached pause, then ready to idle moves them together with the
    // refusing one.
    final_state_ = initial_state_;
    initial_state_ = next_state_;
    direction_ = direction_to(current_state_, final_state_);
    (void)walk(false, AUST_LOG_INFO);
}

void AustPipeline::logStep(STATE from, STATE to, int level, const AustElement* who)
{
    AUST_TBL_LOG(getPortFuncTbl(), level, "AustPipeline: state [%s]->[%s] <%s>\r\n", name_of(from), name_of(to),
                 who->getName().c_str());
}

void AustPipeline::logRefusal(const AustElement* who, STATE from, STATE to)
{
    AUST_TBL_LOG(getPortFuncTbl(), AUST_LOG_ERR, "AustPipeline: <%s> state change error [%s]->[%s]\r\n",
                 who->getName().c_str(), name_of(from), name_of(to));
}

AustElement* AustPipeline::stepElements(STATE from, STATE to, bool stop_on_fail, int level)
{
    const STATE_CHANGE change = change_of(from, to);
    /* By index: a callback may add an element, which can move the storage. */
    for (size_t i = 0; i < elements_.size(); i++) {
        AustElement* e = elements_[i];
        // Each element keeps its own state, and one that is not in the state being left gets no
        // callback.
        if (e->getState() != from) {
            continue;
        }
        logStep(from, to, level, e);
        // Anything but CHANGE_SUCCESS counts as a refusal, CHANGE_ASYNC included. The element then
        // keeps its old state, so later steps of a walk back pass it over.
        if (e->stateChange(change) == CHANGE_SUCCESS) {
            e->setState(to);
        } else if (stop_on_fail) {
            return e;
        } else {
            logRefusal(e, from, to);
        }
    }
    return nullptr;
}
