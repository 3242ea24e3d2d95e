/*
 * The A2DP sink's audio device (dualmode_media_fw): it plays a stereo SBC
 * stream from a phone through the graph
 *
 *     A2dpSrc -> SbcDecoder -> Reframe -> Resample -> Gain -> AdevSinkI2s0
 *
 * (Sniffer in the pipeline, unlinked), 48 kHz stereo, 480 samples (10 ms)
 * a frame, clocked by the I2S 0 transmit interrupt. The SBC frames arrive
 * at 44.1 kHz: the reframer cuts the decoded stream into 441-sample frames
 * (3528 bytes of stereo floats), which the resampler turns into 480. The
 * decoder's mode, blocks and subbands come from the stored SBC
 * configuration (audio_codec_config.h) as the graph is built; its sample
 * rate is not read.
 *
 * Results as every device's (audio_device.h). get_state is 1 while the
 * pipeline plays after play, 0 otherwise.
 *
 * bt_pkt_recv_callback runs in the radio task; everything else in the audio
 * task. The media source pointer it reads is written by the audio task.
 */
#ifndef A2DP_SINK_DEVICE_H
#define A2DP_SINK_DEVICE_H

#include <stdint.h>

#include "audio_device.h"
#include "aust_msg_element.h"

class A2dpSinkDevice : public Device {
public:
    A2dpSinkDevice() = default;
    ~A2dpSinkDevice() override = default;

    int init() override;
    int deinit() override;
    int play() override;
    int pause() override;
    int stop() override;

    int get_state() const { return a2dp_state_; }

private:
    int create_a2dp_sink_graph();
    int destroy_a2dp_sink_graph();

    int a2dp_state_ = 0;
    MsgElement* a2dpsrc = nullptr;
    MsgElement* sbcdecoder = nullptr;
    MsgElement* resample = nullptr;
    MsgElement* reframe = nullptr;
    MsgElement* gain = nullptr;
    MsgElement* sniffer = nullptr;
    MsgElement* adevsink_i2s0 = nullptr;
};

/* One received A2DP media payload (a frame-count byte, then SBC frames),
   copied into the graph while it plays; ignored without a graph. */
void bt_pkt_recv_callback(uint8_t* p_data, uint16_t length);

#endif /* A2DP_SINK_DEVICE_H */
