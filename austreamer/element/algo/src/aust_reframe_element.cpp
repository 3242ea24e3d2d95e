/*
 * Collects input payloads in a ReframeBuffer and passes frames on when the consumer asks for them.
 * process() only appends, while output starts from a MSG_NEED_DATA message, which leads to
 * fetch_data(). IDLE_TO_READY reads the frame sizes and READY_TO_PAUSE creates the storage from
 * them, so both steps must come before data can flow.
 */
#include "aust_reframe_element.h"

#include <stdlib.h>

#include "aust_port.h"
#include "lib_jumptable.h"
#include "reframe_buffer.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

/* A decimal property into a 16-bit field, which keeps its value when the
   property is not set. */
void read_u16(const aust::string& value, uint16_t& field)
{
    if (!value.empty()) {
        // The cast keeps the low 16 bits, so "65536" is stored as 0. Text that does not start with
        // a number also gives 0.
        field = (uint16_t)atoi(value.c_str());
    }
}

} // namespace

ReframeElement::ReframeElement()
    : out_frame_number_(0u), out_frame_size_(0u), submit_empty_(0u), reframe_buffer_(nullptr)
{
}

STATE_RETURN ReframeElement::handleIdleToReady()
{
    if (!checkPads("ReframeElement", PADS_ONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    read_u16(property("out-frame-size"), out_frame_size_);
    read_u16(property("out-frame-number"), out_frame_number_);
    read_u16(property("submit-empty"), submit_empty_);
    if (buffer_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Reframe: out buffer is null\r\n");
        return CHANGE_FAIL;
    }
    if (buffer_->getType() != BUF_REFRAME) {
        aust_log_printf(AUST_LOG_ERR, "Reframe: out buffer is not type of ReframeBuffer\r\n");
        return CHANGE_FAIL;
    }
    // The getType() check above is what makes this downcast valid.
    reframe_buffer_ = static_cast<ReframeBuffer*>(buffer_);
    return CHANGE_SUCCESS;
}

STATE_RETURN ReframeElement::stateChange(STATE_CHANGE change)
{
    switch (change) {
    case IDLE_TO_READY:
        return handleIdleToReady();
    case READY_TO_PAUSE:
        if (reframe_buffer_->create(out_frame_size_, out_frame_number_) != 0u) {
            aust_log_printf(AUST_LOG_ERR, "[%s] out buffer creates fail\n", J.getName(this).c_str());
            return CHANGE_FAIL;
        }
        return CHANGE_SUCCESS;
    default:
        return CHANGE_SUCCESS;
    }
}

uint32_t ReframeElement::process(AustPad* pad)
{
    AustBuffer* in = J.getBuffer(pad);
    const int size = J.size(in);
    if (size > 0) {
        if (reframe_buffer_ == nullptr ||
            reframe_buffer_->append(static_cast<const char*>(J.payload(in)), (uint32_t)size) != 0u) {
            aust_log_printf(AUST_LOG_WARNING, "[%s] append in_payload fail\r\n", J.getName(this).c_str());
        }
    }
    // The input is released on every path, and a failed append still returns 0, so the caller sees
    // no error for the lost bytes.
    J.release(in);
    return 0u;
}

void ReframeElement::msgHandler(AustMessage* msg)
{
    if (J.getMsgID(msg) == MSG_NEED_DATA) {
        (void)fetch_data();
    }
}

uint32_t ReframeElement::fetch_data()
{
    STATE state = STATE_IDLE;
    (void)J.getState(static_cast<AustPipeline*>(pipeline_), &state);
    // state starts as STATE_IDLE, so a query that leaves it unwritten counts as not playing.
    if (state != STATE_PLAY) {
        return 0u;
    }
    // With a frame size of 640 and 600 bytes held, the request gets the empty buffer or nothing,
    // and the 600 bytes stay for a later request.
    if (reframe_buffer_->getUsedSize() >= out_frame_size_) {
        J.setBufferRef(out_pad_0_, reframe_buffer_);
        J.submit(out_pad_0_);
    } else if (submit_empty_ != 0u) {
        J.setBufferRef(out_pad_0_, &empty_buffer_);
        J.submit(out_pad_0_);
    }
    return 0u;
}
