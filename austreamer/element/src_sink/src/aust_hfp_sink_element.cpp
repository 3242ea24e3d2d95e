/*
 * Hands each incoming buffer's bytes to one registered callback and then releases the buffer, so
 * the callback must be done with the data when it returns.
 */
#include "aust_hfp_sink_element.h"

#include "aust_port.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

} // namespace

void HfpSinkElement::register_hfp_sink_cb(HFP_SINK_CALLBALCK cb)
{
    // A null is refused and leaves any earlier callback in place.
    if (cb == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "register hfp sink failed, callback is null\r\n");
        return;
    }
    hfp_sink_callback_ = cb;
    aust_log_printf(AUST_LOG_INFO, "register hfp sink callback\r\n");
}

uint32_t HfpSinkElement::process(AustPad* pad)
{
    AustBuffer* in = J.getBuffer(pad);
    if (hfp_sink_callback_ != nullptr) {
        hfp_sink_callback_(static_cast<char*>(J.payload(in)), J.size(in));
    }
    J.release(in);
    return 0u;
}
