/*
 * Plays the frames that arrive on one input pad through an I2S endpoint of the audio device layer.
 * The state changes build up in order: properties are read into members, these are programmed into
 * the endpoint, then the device layer is activated and the amplifier set. After that each frame is
 * written and released in the pad chain. When the endpoint has no room, the frame stays on the pad
 * and a flag marks it as waiting; the transmit-ready event, or the stop, then consumes it. That
 * flag decides who releases the buffer, so each path clears it before giving the frame back.
 */
#include "aust_adev_sink_element.h"

#include "acore_event.h"
#include "adev_drv_spk.h"
#include "adev_element_props.h"
#include "aust_mcps.h"
#include "aust_port.h"
#include "config_manager.h"
#include "lib_jumptable.h"

using namespace adev_element;

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

const char kWho[] = "AdevSink";

const Choice<adev_i2s_mode_t> kModes[] = {{"i2s", ADEV_I2S_MODE_I2S}, {"tdm", ADEV_I2S_MODE_TDM}};

const Choice<adev_ep_id_t> kEndpoints[] = {{"i2s-0", ADEV_EP_I2S_0}, {"i2s-1", ADEV_EP_I2S_1}};

// The chosen value also selects the configuration record in applyAmplifierConfig; "tas2560" has
// none there, so for it that step succeeds without doing anything.
const Choice<adev_amp_t> kAmplifiers[] = {
    {"ssm6515", ADEV_AMP_SSM6515}, {"tas2560", ADEV_AMP_TAS2560}, {"adau1777", ADEV_AMP_ADAU1777}};

/* The configuration-change notice of the amplifiers. */
const char kAmpNoticeKey[] = "6";

} // namespace

// These values double as property defaults, because an unset choice leaves its member alone. With
// nothing configured, a 32-bit frame holds a 32-bit sample slot, so the width check at
// IDLE_TO_READY passes.
AdevSinkElement::AdevSinkElement()
    : sample_rate_(ADEV_SAMPLE_RATE_16000_HZ), channels_(0), ep_id_(ADEV_EP_I2S_0), clksrc_(ADEV_CLKSRC_HF2ADJ),
      sample_bit_width_(ADEV_SAMPLE_BIT_WIDTH_32), sample_bit_depth_(ADEV_SAMPLE_BIT_DEPTH_24),
      frame_bit_width_(ADEV_FRAME_BIT_WIDTH_32), role_(ADEV_I2S_MASTER), i2s_format_(ADEV_I2S_STANDARD),
      i2s_mode_(ADEV_I2S_MODE_I2S), i2s_trx_delay_us_(0), amplifier_(ADEV_AMP_NONE),
      sample_rate_pipe_(ADEV_SAMPLE_RATE_16000_HZ), channels_pipe_(0), data_channels_(0), sample_number_pipe_(0),
      wait_for_ready_event_(false), printf_latency_(0), isr_device_notify_(nullptr)
{
}

// The binding made at READY_TO_PAUSE is not removed by PAUSE_TO_READY, and the handlers receive a
// bare pointer to this element, so it has to go here at the latest.
AdevSinkElement::~AdevSinkElement() { unbind_ready_events(this); }

STATE_RETURN AdevSinkElement::stateChange(STATE_CHANGE change) { return adev_element::change_state(*this, change); }

// Must run before readChannels, which picks its channel rules by the mode read here.
bool AdevSinkElement::readFormat()
{
    return read_rates(kWho, pipelineProperty("sample-rate"), property("sample-rate"), false, &sample_rate_pipe_,
                      &sample_rate_) &&
           read_choice(kWho, "i2s_mode", property("mode"), kModes, &i2s_mode_);
}

bool AdevSinkElement::readChannels()
{
    if (!read_pipe_channels(kWho, pipelineProperty("channels"), &channels_pipe_)) {
        return false;
    }
    const aust::string& data_channels = property("data-channels");
    // Unset means that every pipeline channel carries data; if the pipeline's count is unset too,
    // this is 0.
    data_channels_ = data_channels.empty() ? channels_pipe_ : (uint16_t)decimal(data_channels);
    const aust::string& channels = property("channels");
    if (i2s_mode_ == ADEV_I2S_MODE_I2S) {
        return read_stereo_channels(kWho, "AdevSink I2S mode channel should be 1 or 2 but %s\r\n", channels,
                                    data_channels_, &channels_);
    }
    if (channels.empty()) {
        aust_log_printf(AUST_LOG_ERR, "AdevSink need to set TDM channel number (>=2)\r\n");
        return false;
    }
    /* TDM: as many slots as the frame carries. */
    channels_ = (uint16_t)decimal(channels);
    // Data may fill fewer slots than the frame has, not more: "channels" 8 with "data-channels" 2
    // passes, while 2 with 4 is refused.
    if (channels_ < data_channels_) {
        aust_log_printf(AUST_LOG_ERR, "AdevSink data-channels %d should be <= channels %d\r\n", (int)data_channels_,
                        (int)channels_);
        return false;
    }
    return true;
}

bool AdevSinkElement::readEndpoint()
{
    // A fresh local, not the members, is the starting point, so an unset depth gives 24 bits in a
    // 32-bit slot even if an earlier configuration chose another.
    BitFormat bits = {ADEV_SAMPLE_BIT_WIDTH_32, ADEV_SAMPLE_BIT_DEPTH_24};
    if (!read_choice(kWho, "sample-bit-depth", pipelineProperty("sample-bit-depth"), kBitFormats, &bits)) {
        return false;
    }
    sample_bit_width_ = bits.width;
    sample_bit_depth_ = bits.depth;
    sample_number_pipe_ = (uint32_t)decimal(pipelineProperty("sample-number"));
    /* Every endpoint of this element is an I2S one. */
    return read_endpoint(kWho, property("endpoint"), kEndpoints, &ep_id_) &&
           read_role(kWho, "AdevSrc", property("role"), true, &role_) &&
           read_choice(kWho, "i2s_format", property("i2s-format"), kAligns, &i2s_format_) &&
           read_choice(kWho, "clksrc", pipelineProperty("clksrc"), kClksrcs, &clksrc_) &&
           read_choice(kWho, "frame-bit-width", property("frame-bit-width"), kFrameWidths, &frame_bit_width_);
}

STATE_RETURN AdevSinkElement::handleIdleToReady()
{
    // The order matters: the pads are checked first, and the later width check needs both the slot
    // width and the frame width that readEndpoint stores.
    if (!checkPads("AdevSinkElement", PADS_ONE, PADS_NONE) || !readFormat() || !readChannels() || !readEndpoint()) {
        return CHANGE_FAIL;
    }
    i2s_trx_delay_us_ = (uint32_t)decimal(property("trx_delay"));
    if (!frame_holds_sample(kWho, true, frame_bit_width_, sample_bit_width_)) {
        return CHANGE_FAIL;
    }
    printf_latency_ = latency_switch(pipelineProperty("printf-latency"));
    if (!read_option(kWho, "amplifier", property("amplifier"), kAmplifiers, &amplifier_)) {
        return CHANGE_FAIL;
    }
    return CHANGE_SUCCESS;
}

STATE_RETURN AdevSinkElement::handleReadyToPause()
{
    // Bound before the endpoint is enabled at the end of this step, so the handler is in place for
    // its first ready event. Two endpoints can be configured, hence the plain else.
    if (ep_id_ == ADEV_EP_I2S_0) {
        bind_ready_event(AUDIO_EVENT_I2S0_TX_READY, i2s0_tx_ready_event_handler, this);
    } else {
        bind_ready_event(AUDIO_EVENT_I2S1_TX_READY, i2s1_tx_ready_event_handler, this);
    }
    wait_for_ready_event_ = false;
    const adev_ep_id_t ep = ep_id_;
    // The chain stops at the first call that fails, so adev_ep_enable is reached only when the
    // endpoint has accepted every setting before it.
    const bool ok = ADEV_STEP(kWho, adev_set_sample_rate, ep, sample_rate_) &&
                    ADEV_STEP(kWho, adev_set_sample_bit_width, ep, sample_bit_width_) &&
                    ADEV_STEP(kWho, adev_set_sample_bit_depth, ep, sample_bit_depth_) &&
                    ADEV_STEP(kWho, adev_set_channels, ep, (adev_channels_t)channels_) &&
                    ADEV_STEP(kWho, adev_set_i2s_frame_bit_width, ep, frame_bit_width_) &&
                    ADEV_STEP(kWho, adev_set_i2s_role, ep, role_) &&
                    ADEV_STEP(kWho, adev_set_i2s_align, ep, i2s_format_) &&
                    ADEV_STEP(kWho, adev_set_i2s_mode, ep, i2s_mode_) &&
                    ADEV_STEP(kWho, adev_set_i2s_dir, ep, ADEV_DATA_TX) &&
                    ADEV_STEP(kWho, adev_set_i2s_trx_delay, ep, i2s_trx_delay_us_) &&
                    ADEV_STEP(kWho, adev_set_i2s_data_channels, ep, data_channels_) &&
                    ADEV_STEP(kWho, adev_set_sample_number, ep, sample_number_pipe_) &&
                    ADEV_STEP(kWho, adev_set_clksrc, clksrc_) && ADEV_STEP(kWho, adev_set_amp, amplifier_) &&
                    ADEV_STEP(kWho, adev_set_isr_device_notify, ep, isr_device_notify_) &&
                    ADEV_STEP(kWho, adev_set_pipeline, ep, pipeline_) && ADEV_STEP(kWho, adev_ep_enable, ep);
    return ok ? CHANGE_SUCCESS : CHANGE_FAIL;
}

// Reads the record anew on each call, so a change notice during play picks up the current values.
// An amplifier without a record counts as success.
bool AdevSinkElement::applyAmplifierConfig()
{
    const uint8_t* data = nullptr;
    uint32_t size = 0u;
    switch (amplifier_) {
    case ADEV_AMP_SSM6515:
        if (!audio_config_read_sb(SB_ID_SPK_SSM6515, &data, &size)) {
            aust_log_printf(AUST_LOG_ERR, "AdevSink read SB_ID_SPK_SSM6515 fail\r\n");
            return false;
        }
        adev_drv_spk_ssm6515_config_gain(((const sub_block_t*)data)->spk_ssm6515.vol);
        return true;
    case ADEV_AMP_ADAU1777:
        if (!audio_config_read_sb(SB_ID_SPK_ADAU1777, &data, &size)) {
            aust_log_printf(AUST_LOG_ERR, "AdevSink read SB_ID_SPK_ADAU1777 fail\r\n");
            return false;
        }
        /* The codec only reads the record. */
        adev_drv_spk_adau1777_config((sub_block_t*)data);
        return true;
    default:
        return true;
    }
}

STATE_RETURN AdevSinkElement::handlePauseToPlay()
{
    // The amplifier is configured only once the layer is active; a record that cannot be read
    // fails the change to PLAY.
    return (activate(kWho) && applyAmplifierConfig()) ? CHANGE_SUCCESS : CHANGE_FAIL;
}

STATE_RETURN AdevSinkElement::handlePlayToPause()
{
    // Deactivation comes first: if it fails, the parked frame and its flag are untouched and the
    // ready event can still write it.
    if (!deactivate(kWho)) {
        return CHANGE_FAIL;
    }
    if (wait_for_ready_event_) {
        /* No transmit-ready event comes for a stopped endpoint: the parked
           frame goes back to its owner, which could otherwise never make the
           next one. */
        wait_for_ready_event_ = false;
        J.release(J.getBuffer(sinkPads_[0]));
    }
    return CHANGE_SUCCESS;
}

STATE_RETURN AdevSinkElement::handlePauseToReady()
{
    // A failed disable fails the change and skips the reset, unlike in the capture element, which
    // only logs it.
    const uint32_t result = adev_ep_disable(ep_id_);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "AdevSink adev_ep_disable fail, error %d\r\n", (int)result);
        return CHANGE_FAIL;
    }
    (void)adev_ep_reset(ep_id_);
    return CHANGE_SUCCESS;
}

void AdevSinkElement::msgHandler(AustMessage* msg)
{
    if (J.getMsgID(msg) != MSG_ALGO_PARAM_UPDATE) {
        return;
    }
    const Properties& props = J.getProperties(msg);
    // Only the presence of the key counts; the new values come from the stored record, not from
    // the message.
    if (props.find(std::string_view(kAmpNoticeKey)) != props.end()) {
        (void)applyAmplifierConfig();
    }
}

uint32_t AdevSinkElement::writeFrame(AustBuffer* in)
{
    return adev_write_data(ep_id_, J.payload(in), (uint32_t)J.size(in));
}

// Returns 0 both for a written frame and for a parked one, so the caller cannot tell them apart.
// Other device errors are logged with their own code but returned as ADEV_ERR_DMA.
uint32_t AdevSinkElement::process(AustPad* pad)
{
    AustBuffer* in = J.getBuffer(pad);
    if (printf_latency_ != 0u) {
        aust_set_end_timestamp();
    }
    const uint32_t result = writeFrame(in);
    if (result == ADEV_ERR_NO_DATA) {
        /* The transmit half is not free yet: the pad keeps the frame for the
           transmit-ready event. */
        wait_for_ready_event_ = true;
        return 0u;
    }
    // Reached on success and on failure alike: a frame that could not be written is dropped, not
    // kept.
    J.release(in);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "Adev sink W error %d\r\n", (int)result);
        return ADEV_ERR_DMA;
    }
    return 0u;
}

uint32_t AdevSinkElement::dataAccessReady()
{
    // process left the frame on its pad, and the check at IDLE_TO_READY guarantees exactly one, so
    // index 0 finds the same buffer.
    AustBuffer* in = J.getBuffer(sinkPads_[0]);
    // Without a parked frame this element has no buffer to give back, so an event that comes then
    // is logged and nothing is written or released.
    if (!wait_for_ready_event_) {
        aust_log_printf(AUST_LOG_ERR, "adevsink %d dataAccessReady in wrong state \r\n", (int)ep_id_);
        return ADEV_ERR_NO_DATA;
    }
    wait_for_ready_event_ = false;
    uint32_t result = writeFrame(in);
    // This includes ADEV_ERR_NO_DATA, which process would answer by parking the frame.
    if (result != 0u) {
        /* No third attempt: the frame is dropped. */
        aust_log_printf(AUST_LOG_ERR, "Adev sink W error %d\r\n", (int)result);
        result = ADEV_ERR_DMA;
    }
    J.release(in);
    return result;
}

void AdevSinkElement::i2s0_tx_ready_event_handler(void* element)
{
    // Cleared before the write, so an event raised again while the frame is being written is not
    // wiped out afterwards.
    audio_event_clear(AUDIO_EVENT_I2S0_TX_READY);
    (void)static_cast<AdevSinkElement*>(element)->dataAccessReady();
}

void AdevSinkElement::i2s1_tx_ready_event_handler(void* element)
{
    audio_event_clear(AUDIO_EVENT_I2S1_TX_READY);
    (void)static_cast<AdevSinkElement*>(element)->dataAccessReady();
}
