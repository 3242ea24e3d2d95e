/*
 * The end of the LE Audio uplink graph: each encoded frame is handed to the
 * send callback the LE Audio device registers, then released. The callback
 * runs in the audio task, inside the pad chain, and must copy the bytes
 * before it returns (the buffer is the encoder's own output). Without a
 * callback the frame is dropped silently.
 *
 * Exactly one input pad and no output pad. cis_acceptor_fw only.
 */
#ifndef AUST_LE_AUDIO_SINK_ELEMENT_H
#define AUST_LE_AUDIO_SINK_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"

typedef void (*le_audio_sink_cb_fn)(uint8_t* data, uint16_t len);

class LeAudioSinkElement : public MsgElement {
public:
    LeAudioSinkElement() : le_audio_sink_cb_(nullptr) {}

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    uint32_t process(AustPad* pad) override;

    /* Null: level 3 "register ble_audio_sink_cb failed\r\n" and the
       callback before stays. Before the pipeline plays. */
    void register_le_audio_sink_cb(le_audio_sink_cb_fn cb);

private:
    le_audio_sink_cb_fn le_audio_sink_cb_;
};

#endif /* AUST_LE_AUDIO_SINK_ELEMENT_H */
