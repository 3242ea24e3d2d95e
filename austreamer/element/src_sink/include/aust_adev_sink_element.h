/*
 * The playback end of a graph: each frame on the sink pad (32-bit floats at
 * the integer scale of the sample depth, interleaved) is written to an I2S
 * endpoint of the audio device layer. The same in the three images; the
 * factory makes it as "adevsink", without an output buffer.
 *
 * IDLE_TO_READY reads the configuration (exactly one sink pad, no source
 * pad):
 *   pipeline "sample-rate", own "sample-rate"  8000 ... 96000 (own wins;
 *                                  both unset: 16000)
 *   own "mode"                     "i2s" (unset) or "tdm"
 *   pipeline "channels"            1 or 2 (unset: 0)
 *   own "data-channels"            channels on the wire (unset: the
 *                                  pipeline's)
 *   own "channels"                 slots per frame: 1 or 2 in I2S mode
 *                                  (unset: the data channels), required in
 *                                  TDM mode; never fewer than the data
 *                                  channels
 *   pipeline "sample-bit-depth"    "8", "16", "24", "32" (slot 16/16/32/32;
 *                                  unset: slot 32, depth 24)
 *   pipeline "sample-number"       frames per pipeline frame
 *   own "endpoint"                 "i2s-0" or "i2s-1", required
 *   own "role"                     "master" or "slave", required
 *   own "i2s-format"               "standard" (unset) or "left-justified"
 *   pipeline "clksrc"              "hf2adj" (unset), "mclk", "hfrc", "pll"
 *   own "frame-bit-width"          "8", "16", "32" (unset), not below the
 *                                  slot width
 *   own "trx_delay"                microseconds before the first transmit
 *   pipeline "printf-latency"      non-zero: each write ends a latency
 *                                  measurement
 *   own "amplifier"                "ssm6515", "tas2560", "adau1777"
 * READY_TO_PAUSE programs and enables the endpoint; PAUSE_TO_PLAY activates
 * the device layer (already active is fine: a source element of the graph
 * may have been first) and applies the amplifier's configuration record;
 * PLAY_TO_PAUSE deactivates it (already inactive is fine); PAUSE_TO_READY
 * disables and resets the endpoint. Failures log at level 3 and fail the
 * change.
 *
 * process writes one frame and releases it. When the endpoint's transmit
 * half is not free yet (ADEV_ERR_NO_DATA) the frame stays parked on the pad,
 * unreleased, until the endpoint's transmit-ready event writes it once more
 * (a second refusal drops it). Other write failures drop the frame with
 * ADEV_ERR_DMA. A frame still parked when the device layer is deactivated
 * is released then. A configuration-change notice (MSG_ALGO_PARAM_UPDATE
 * with the key "6") applies the amplifier's record again.
 *
 * Everything runs in the audio task: process in the task of the upstream
 * submit, the ready event through the event scheduler. No lock.
 */
#ifndef AUST_ADEV_SINK_ELEMENT_H
#define AUST_ADEV_SINK_ELEMENT_H

#include <stdint.h>

#include "adev.h"
#include "aust_adev_state.h"
#include "aust_msg_element.h"

class AdevSinkElement : public MsgElement {
public:
    AdevSinkElement();
    /* The endpoint's ready event no longer reaches this element. */
    ~AdevSinkElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    void msgHandler(AustMessage* msg) override;
    uint32_t process(AustPad* pad) override;

    /* The per-transfer interrupt callback handed to the device layer at
       READY_TO_PAUSE; set it before. */
    void setIsrDeviceNotify(adev_notify_f fn) { isr_device_notify_ = fn; }

    /* Writes the parked frame again and releases it: 0, ADEV_ERR_DMA when
       the write failed (the frame is dropped), ADEV_ERR_NO_DATA when no
       frame is parked (logged; nothing changes). */
    uint32_t dataAccessReady();

    /* The transmit-ready callbacks of I2S 0 and I2S 1 (argument: the
       element): clear their event, then dataAccessReady. */
    static void i2s0_tx_ready_event_handler(void* element);
    static void i2s1_tx_ready_event_handler(void* element);

private:
    template <class Element>
    friend STATE_RETURN adev_element::change_state(Element& element, STATE_CHANGE change);
    STATE_RETURN handleIdleToReady();
    STATE_RETURN handleReadyToPause();
    STATE_RETURN handlePauseToPlay();
    STATE_RETURN handlePlayToPause();
    STATE_RETURN handlePauseToReady();
    /* IDLE_TO_READY's reads, in order; false when one was refused (logged). */
    bool readFormat();
    bool readChannels();
    bool readEndpoint();
    /* The amplifier's configuration record to its chip; false when it could
       not be read (logged). */
    bool applyAmplifierConfig();
    /* Writes the sink pad's frame; ADEV_ERR_NO_DATA passes through. */
    uint32_t writeFrame(AustBuffer* in);

    adev_sample_rate_t sample_rate_;
    uint16_t channels_;
    adev_ep_id_t ep_id_;
    adev_clksrc_t clksrc_;
    adev_sample_bit_width_t sample_bit_width_;
    adev_sample_bit_depth_t sample_bit_depth_;
    adev_i2s_frame_bit_width_t frame_bit_width_;
    adev_i2s_role_t role_;
    adev_i2s_align_t i2s_format_;
    adev_i2s_mode_t i2s_mode_;
    uint32_t i2s_trx_delay_us_;
    adev_amp_t amplifier_;
    adev_sample_rate_t sample_rate_pipe_;
    uint16_t channels_pipe_;
    uint16_t data_channels_;
    uint32_t sample_number_pipe_;
    bool wait_for_ready_event_;
    uint8_t printf_latency_;
    adev_notify_f isr_device_notify_;
};

#endif /* AUST_ADEV_SINK_ELEMENT_H */
