/*
 * Ends a pipeline by giving each incoming buffer's bytes to a registered callback, which may use
 * them only until it returns.
 */
#include "aust_le_audio_sink_element.h"

#include "aust_port.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

} // namespace

void LeAudioSinkElement::register_le_audio_sink_cb(le_audio_sink_cb_fn cb)
{
    if (cb == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "register ble_audio_sink_cb failed\r\n");
        return;
    }
    le_audio_sink_cb_ = cb;
}

STATE_RETURN LeAudioSinkElement::stateChange(STATE_CHANGE change)
{
    // Only this transition can fail; it requires one input pad and no output pad.
    if (change == IDLE_TO_READY && !checkPads("LeAudioSinkElement", PADS_ONE, PADS_NONE)) {
        return CHANGE_FAIL;
    }
    return CHANGE_SUCCESS;
}

uint32_t LeAudioSinkElement::process(AustPad* pad)
{
    AustBuffer* in = J.getBuffer(pad);
    if (le_audio_sink_cb_ != nullptr) {
        le_audio_sink_cb_(static_cast<uint8_t*>(J.payload(in)), (uint16_t)J.size(in));
    }
    // Released even with no callback registered, so buffers keep returning upstream.
    J.release(in);
    return 0u;
}
