/*
 * Passes state changes, bus messages and pad data to an element's registered callbacks, and builds
 * the pad pairs that carry data between elements. linkElement makes a source pad here and a sink
 * pad on the downstream element, then points each at the other. An element owns its pads on both
 * sides until padDestroy or its destructor frees them.
 */
#include "aust_element.h"

#include "aust_pad.h"

namespace {

void destroy_pads(PadVector& pads)
{
    for (AustPad* pad : pads) {
        // Read first: the table is reached through the pad that is about to go.
        aust_port_func_tbl_t* tbl = pad->getPortFuncTbl();
        aust::destroy(pad, tbl);
    }
    pads.clear();
}

/* A pad of owner, or null when its table has no memory for it. */
AustPad* make_pad(AustElement* owner, uint8_t type, size_t index)
{
    return new (owner->getPortFuncTbl()) AustPad(owner, type, (uint8_t)index);
}

} // namespace

AustElement::AustElement(aust_port_func_tbl_t* tbl)
    : AustObject(tbl),
      cb_{},
      bus_(nullptr),
      buffer_(nullptr),
      srcPads_(PadVector::allocator_type(tbl)),
      sinkPads_(PadVector::allocator_type(tbl)),
      out_pad_0_(nullptr),
      out_pad_1_(nullptr),
      pipeline_(nullptr)
{
}

AustElement::~AustElement() { padDestroy(); }

STATE_RETURN AustElement::stateChange(STATE_CHANGE change)
{
    // Without a callback the change succeeds, so the element never holds up its pipeline.
    return cb_.stateChange != nullptr ? cb_.stateChange(change, cb_.args) : CHANGE_SUCCESS;
}

void AustElement::msgHandler(AustMessage* msg)
{
    if (cb_.msgProcess != nullptr) {
        cb_.msgProcess(msg, cb_.args);
    }
}

uint32_t AustElement::process(AustPad* pad)
{
    return cb_.dataProcess != nullptr ? cb_.dataProcess(pad, cb_.args) : 0u;
}

uint32_t AustElement::linkElement(AustElement* down)
{
    if (down == nullptr) {
        AUST_TBL_LOG(getPortFuncTbl(), AUST_LOG_ERR, "AustElement: %s links NULL\r\n", name_.c_str());
        return 1u;
    }
    AustPad* src = make_pad(this, SRC_PAD, srcPads_.size());
    AustPad* sink = make_pad(down, SINK_PAD, down->sinkPads_.size());
    // Neither list has been touched yet, so freeing the pad that was made leaves both elements as
    // they were.
    if (src == nullptr || sink == nullptr) {
        if (src != nullptr) {
            aust::destroy(src, getPortFuncTbl());
        }
        if (sink != nullptr) {
            aust::destroy(sink, down->getPortFuncTbl());
        }
        return 1u;
    }
    srcPads_.push_back(src);
    if (src->index == 0u) {
        out_pad_0_ = src;
    } else if (src->index == 1u) {
        out_pad_1_ = src;
    }
    down->sinkPads_.push_back(sink);
    src->setPeerPad(sink);
    sink->setPeerPad(src);
    return 0u;
}

void AustElement::padDestroy()
{
    destroy_pads(srcPads_);
    destroy_pads(sinkPads_);
    // These point into srcPads_ and would dangle.
    out_pad_0_ = nullptr;
    out_pad_1_ = nullptr;
}
