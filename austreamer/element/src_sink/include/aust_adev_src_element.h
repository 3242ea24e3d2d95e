/*
 * The capture start of a graph: on each need-data message it reads one
 * frame from an endpoint of the audio device layer (32-bit floats at the
 * integer scale of the sample depth) into its output buffer and submits it.
 * In dualmode_media_fw and handsfree_fw; the factory makes it as "adevsrc",
 * with a DTCM output buffer.
 *
 * IDLE_TO_READY reads the configuration (no sink pad, exactly one source
 * pad), as the playback element does (aust_adev_sink_element.h) except:
 *   own "channels"          1 or 2 in every mode (no "mode" property)
 *   own "endpoint"          "i2s-0", "i2s-1", "pdm-0", "adc-0", required
 *   own "role"              required on an I2S endpoint only
 *   own "amplifier"         "adau1777" (the codec on the I2S endpoint)
 *   own "amplifier-input"   "analog-mic" or "line-in"
 * and no "trx_delay". A frame is
 * (channels x own rate / pipeline rate) x "sample-number" x 4 bytes, in
 * single precision: the pipeline frame's duration at the endpoint's rate,
 * which is also the endpoint's half-buffer.
 * READY_TO_PAUSE programs and enables the endpoint (I2S framing, receive
 * direction and the codec only on I2S endpoints); PAUSE_TO_PLAY activates
 * the device layer (already active is fine) and applies the PDM
 * configuration record (PDM endpoint) and the codec's input (ADAU1777);
 * PLAY_TO_PAUSE deactivates it (already inactive is fine); PAUSE_TO_READY
 * disables (a failure is only logged) and resets the endpoint.
 *
 * Need data (MSG_NEED_DATA): one read into the output buffer, submitted
 * downstream. When the endpoint has no new half yet (ADEV_ERR_NO_DATA) the
 * buffer is kept and the read is done again at the endpoint's receive-ready
 * event; need-data messages that arrive meanwhile are dropped. A failed
 * read releases the buffer and submits nothing. A read still pending when
 * the device layer is deactivated is given up then. A PDM configuration
 * notice (MSG_ALGO_PARAM_UPDATE with the key "5") applies the PDM record
 * again.
 *
 * Everything runs in the audio task (bus delivery, event scheduler). No
 * lock.
 */
#ifndef AUST_ADEV_SRC_ELEMENT_H
#define AUST_ADEV_SRC_ELEMENT_H

#include <stdint.h>

#include "adev.h"
#include "adev_drv_spk.h"
#include "aust_adev_state.h"
#include "aust_msg_element.h"

class AdevSrcElement : public MsgElement {
public:
    AdevSrcElement();
    /* The endpoint's ready event no longer reaches this element. */
    ~AdevSrcElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    void msgHandler(AustMessage* msg) override;

    /* The per-transfer interrupt callback handed to the device layer at
       READY_TO_PAUSE; set it before. */
    void setIsrDeviceNotify(adev_notify_f fn) { isr_device_notify_ = fn; }

    /* Reads and submits one frame: 0 (also when the read waits for the
       ready event), ADEV_ERR_NO_BUFFER without an output buffer,
       ADEV_ERR_READ when the read failed. */
    uint32_t fetch_data();

    /* The receive-ready callbacks (argument: the element): clear their
       event, then read the pending frame and submit it. */
    static void pdm_rx_ready_event_handler(void* element);
    static void i2s0_rx_ready_event_handler(void* element);
    static void i2s1_rx_ready_event_handler(void* element);

private:
    template <class Element>
    friend STATE_RETURN adev_element::change_state(Element& element, STATE_CHANGE change);
    STATE_RETURN handleIdleToReady();
    STATE_RETURN handleReadyToPause();
    STATE_RETURN handlePauseToPlay();
    STATE_RETURN handlePlayToPause();
    STATE_RETURN handlePauseToReady();
    bool readFormat();
    bool readChannels();
    bool readEndpoint();
    bool isI2s() const { return ep_id_ == ADEV_EP_I2S_0 || ep_id_ == ADEV_EP_I2S_1; }
    /* The PDM record's gain, high-pass switch and cut-off to the converter;
       false when the record could not be read. */
    bool applyPdmConfig();
    /* The receive-ready path: the pending read, done now. */
    void retryRead();

    adev_sample_rate_t sample_rate_;
    uint16_t channels_;
    adev_sample_bit_width_t sample_bit_width_;
    adev_sample_bit_depth_t sample_bit_depth_;
    adev_i2s_frame_bit_width_t frame_bit_width_;
    adev_i2s_role_t role_;
    adev_i2s_align_t i2s_format_;
    adev_ep_id_t ep_id_;
    adev_clksrc_t clksrc_;
    uint32_t frame_size_;
    adev_sample_rate_t sample_rate_pipe_;
    uint16_t channels_pipe_;
    uint16_t data_channels_;
    uint32_t sample_number_pipe_;
    bool wait_for_ready_event_;
    uint8_t printf_latency_;
    adev_amp_t amplifier_;
    adev_amp_input_t amp_input_;
    adev_notify_f isr_device_notify_;
};

#endif /* AUST_ADEV_SRC_ELEMENT_H */
