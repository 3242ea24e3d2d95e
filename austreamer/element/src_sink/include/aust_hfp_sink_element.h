/*
 * The end of the hands-free uplink graph: each encoded CVSD or mSBC frame is
 * handed to the send callback the hands-free device registers, then
 * released. The callback runs in the audio task, inside the pad chain, and
 * must copy the bytes before it returns. Without a callback the frame is
 * dropped silently. No pad rule (every state change succeeds).
 * dualmode_media_fw and handsfree_fw.
 */
#ifndef AUST_HFP_SINK_ELEMENT_H
#define AUST_HFP_SINK_ELEMENT_H

#include "aust_msg_element.h"

typedef void (*HFP_SINK_CALLBALCK)(char* data, int len);

class HfpSinkElement : public MsgElement {
public:
    HfpSinkElement() : hfp_sink_callback_(nullptr) {}

    uint32_t process(AustPad* pad) override;

    /* Null: level 3 "register hfp sink failed, callback is null\r\n" and the
       callback before stays; else level 6 "register hfp sink callback\r\n".
       Before the pipeline plays. */
    void register_hfp_sink_cb(HFP_SINK_CALLBALCK cb);

private:
    HFP_SINK_CALLBALCK hfp_sink_callback_;
};

#endif /* AUST_HFP_SINK_ELEMENT_H */
