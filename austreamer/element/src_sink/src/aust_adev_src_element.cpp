#include "aust_adev_src_element.h"

#include "acore_event.h"
#include "adev_drv_pdm.h"
#include "adev_element_props.h"
#include "aust_mcps.h"
#include "aust_port.h"
#include "config_manager.h"
#include "lib_jumptable.h"

using namespace adev_element;

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

const char kWho[] = "AdevSrc";

const Choice<adev_ep_id_t> kEndpoints[] = {
    {"i2s-0", ADEV_EP_I2S_0}, {"i2s-1", ADEV_EP_I2S_1}, {"pdm-0", ADEV_EP_PDM_0}, {"adc-0", ADEV_EP_ADC_0}};

const Choice<adev_amp_t> kAmplifiers[] = {{"adau1777", ADEV_AMP_ADAU1777}};

const Choice<adev_amp_input_t> kAmpInputs[] = {{"analog-mic", ADEV_AMP_INPUT_ANALOG_MIC},
                                               {"line-in", ADEV_AMP_INPUT_LINE_IN}};

/* The configuration-change notice of the PDM converter. */
const char kPdmNoticeKey[] = "5";

/* Bytes of one pipeline frame's duration at the endpoint's rate, 4 bytes a
   sample, in single precision as the pipeline builders reckon it. */
uint32_t frame_bytes(uint16_t channels, adev_sample_rate_t rate, adev_sample_rate_t rate_pipe, uint32_t number)
{
    // The pipeline's frame duration is kept and the sample count scaled to the endpoint's rate.
    // With 2 channels, rate 48000, rate_pipe 16000 and number 160: 96000 / 16000 = 6, times 160 =
    // 960 samples, times 4 = 3840 bytes.
    const float bytes = (float)((uint32_t)channels * (uint32_t)rate) / (float)rate_pipe * (float)number * 4.0f;
    /* A sample number past the 32-bit range would not convert: it gives a
       size no buffer holds, and the first need-data says so. */
    return bytes < 4294967040.0f ? (uint32_t)bytes : 0xFFFFFF00u;
}

} // namespace

AdevSrcElement::AdevSrcElement()
    : sample_rate_(ADEV_SAMPLE_RATE_16000_HZ), channels_(0), sample_bit_width_(ADEV_SAMPLE_BIT_WIDTH_32),
      sample_bit_depth_(ADEV_SAMPLE_BIT_DEPTH_24), frame_bit_width_(ADEV_FRAME_BIT_WIDTH_32),
      role_(ADEV_I2S_MASTER), i2s_format_(ADEV_I2S_STANDARD), ep_id_(ADEV_EP_PDM_0), clksrc_(ADEV_CLKSRC_HF2ADJ),
      frame_size_(0), sample_rate_pipe_(ADEV_SAMPLE_RATE_16000_HZ), channels_pipe_(0), data_channels_(0),
      sample_number_pipe_(0), wait_for_ready_event_(false), printf_latency_(0), amplifier_(ADEV_AMP_NONE),
      amp_input_(ADEV_AMP_INPUT_NONE), isr_device_notify_(nullptr)
{
}

// The bound handlers carry this object as their argument, so they must be unbound before it goes,
// or an event would reach freed memory.
AdevSrcElement::~AdevSrcElement() { unbind_ready_events(this); }

STATE_RETURN AdevSrcElement::stateChange(STATE_CHANGE change) { return adev_element::change_state(*this, change); }

bool AdevSrcElement::readFormat()
{
    return read_rates(kWho, pipelineProperty("sample-rate"), property("sample-rate"), true, &sample_rate_pipe_,
                      &sample_rate_);
}

bool AdevSrcElement::readChannels()
{
    // The pipeline's channel count has to be read first, because data_channels_ falls back to it.
    if (!read_pipe_channels(kWho, pipelineProperty("channels"), &channels_pipe_)) {
        return false;
    }
    const aust::string& data_channels = property("data-channels");
    // An unset data-channels means the data has as many channels as the pipeline: with a pipeline
    // count of 2, empty gives 2 and "1" gives 1.
    data_channels_ = data_channels.empty() ? channels_pipe_ : (uint16_t)decimal(data_channels);
    return read_stereo_channels(kWho, "AdevSrc unsupported this channels %s\r\n", property("channels"),
                                data_channels_, &channels_);
}

// Must run after readFormat and readChannels, since the frame size is reckoned from the rates and
// the channel count they store.
bool AdevSrcElement::readEndpoint()
{
    BitFormat bits = {ADEV_SAMPLE_BIT_WIDTH_32, ADEV_SAMPLE_BIT_DEPTH_24};
    if (!read_choice(kWho, "sample-bit-depth", pipelineProperty("sample-bit-depth"), kBitFormats, &bits)) {
        return false;
    }
    // One property selects width and depth as a pair, so the two cannot be set to a combination
    // outside kBitFormats or the 32/24 start value.
    sample_bit_width_ = bits.width;
    sample_bit_depth_ = bits.depth;
    sample_number_pipe_ = (uint32_t)decimal(pipelineProperty("sample-number"));
    frame_size_ = frame_bytes(channels_, sample_rate_, sample_rate_pipe_, sample_number_pipe_);
    if (!read_endpoint(kWho, property("endpoint"), kEndpoints, &ep_id_)) {
        return false;
    }
    /* Off I2S an unset role is the master default. */
    role_ = ADEV_I2S_MASTER;
    // The chain stops at the first value refused. The frame width check comes last because it
    // compares two fields that must already hold their final values.
    return read_role(kWho, "AdevSink", property("role"), isI2s(), &role_) &&
           read_choice(kWho, "i2s_format", property("i2s-format"), kAligns, &i2s_format_) &&
           read_choice(kWho, "clksrc", pipelineProperty("clksrc"), kClksrcs, &clksrc_) &&
           read_choice(kWho, "frame-bit-width", property("frame-bit-width"), kFrameWidths, &frame_bit_width_) &&
           frame_holds_sample(kWho, isI2s(), frame_bit_width_, sample_bit_width_);
}

STATE_RETURN AdevSrcElement::handleIdleToReady()
{
    // A source takes no input pad and needs one output pad.
    if (!checkPads("AdevSrcElement", PADS_NONE, PADS_ONE)) {
        return CHANGE_FAIL;
    }
    // The pad is tied to buffer_ once here, which is why the later submits name only the pad.
    J.setBufferRef(out_pad_0_, buffer_);
    // The order matters: readEndpoint uses what the two calls before it stored.
    if (!readFormat() || !readChannels() || !readEndpoint()) {
        return CHANGE_FAIL;
    }
    printf_latency_ = latency_switch(pipelineProperty("printf-latency"));
    if (!read_option(kWho, "amplifier", property("amplifier"), kAmplifiers, &amplifier_) ||
        !read_option(kWho, "amplifier input", property("amplifier-input"), kAmpInputs, &amp_input_)) {
        return CHANGE_FAIL;
    }
    return CHANGE_SUCCESS;
}

STATE_RETURN AdevSrcElement::handleReadyToPause()
{
    // The handler is bound before the endpoint is enabled below, so that an early ready event
    // already finds it. Each endpoint with such an event has its own handler because each must
    // clear its own event.
    switch (ep_id_) {
    case ADEV_EP_PDM_0:
        bind_ready_event(AUDIO_EVENT_PDM_RX_READY, pdm_rx_ready_event_handler, this);
        break;
    case ADEV_EP_I2S_0:
        bind_ready_event(AUDIO_EVENT_I2S0_RX_READY, i2s0_rx_ready_event_handler, this);
        break;
    case ADEV_EP_I2S_1:
        bind_ready_event(AUDIO_EVENT_I2S1_RX_READY, i2s1_rx_ready_event_handler, this);
        break;
    default:
        break; /* the ADC raises no ready event */
    }
    // A new start has no read pending; a stale true here would make msgHandler drop every
    // need-data message.
    wait_for_ready_event_ = false;
    const adev_ep_id_t ep = ep_id_;
    bool ok = ADEV_STEP(kWho, adev_set_sample_rate, ep, sample_rate_) &&
              ADEV_STEP(kWho, adev_set_channels, ep, (adev_channels_t)channels_) &&
              ADEV_STEP(kWho, adev_set_sample_bit_width, ep, sample_bit_width_) &&
              ADEV_STEP(kWho, adev_set_sample_bit_depth, ep, sample_bit_depth_);
    // Frame width, role, alignment, direction and amplifier are set for I2S endpoints only.
    if (ok && isI2s()) {
        ok = ADEV_STEP(kWho, adev_set_i2s_frame_bit_width, ep, frame_bit_width_) &&
             ADEV_STEP(kWho, adev_set_i2s_role, ep, role_) && ADEV_STEP(kWho, adev_set_i2s_align, ep, i2s_format_) &&
             ADEV_STEP(kWho, adev_set_i2s_dir, ep, ADEV_DATA_RX) && ADEV_STEP(kWho, adev_set_amp, amplifier_);
    }
    /* The endpoint's half-buffer is one frame as fetch_data reads it: the
       pipeline's frame duration at the endpoint's own rate. */
    const uint32_t frames = channels_ != 0u ? frame_size_ / (4u * channels_) : sample_number_pipe_;
    // For the 3840-byte stereo frame worked out in frame_bytes, frames is 3840 / (4 * 2) = 480.
    // Zero channels would divide by zero, hence the fallback to the pipeline's number. Enabling is
    // the last step, so the endpoint starts with all its settings made.
    ok = ok && ADEV_STEP(kWho, adev_set_sample_number, ep, frames) &&
         ADEV_STEP(kWho, adev_set_isr_device_notify, ep, isr_device_notify_) &&
         ADEV_STEP(kWho, adev_set_pipeline, ep, pipeline_) && ADEV_STEP(kWho, adev_set_clksrc, clksrc_) &&
         ADEV_STEP(kWho, adev_ep_enable, ep);
    return ok ? CHANGE_SUCCESS : CHANGE_FAIL;
}

// Reads the stored PDM block anew at each call, so it serves both the start of play and a
// configuration change during play. On a failed read it returns before touching the driver, which
// keeps its earlier gain and filter settings.
bool AdevSrcElement::applyPdmConfig()
{
    const uint8_t* data = nullptr;
    uint32_t size = 0u;
    if (!audio_config_read_sb(SB_ID_PDM, &data, &size)) {
        return false;
    }
    // The pointer is valid only after the successful read above, and the fields are used directly
    // from that block.
    const pdm_sb_t& pdm = ((const sub_block_t*)data)->pdm;
    adev_drv_pdm_config_gain((zv_hal_pdm_gain_e)pdm.pga_gain);
    adev_drv_pdm_enable_high_pass((zv_hal_pdm_highpass_filter_onoff_e)pdm.high_pass_enable);
    adev_drv_pdm_configure_cut_off(pdm.high_pass_cut_off);
    return true;
}

STATE_RETURN AdevSrcElement::handlePauseToPlay()
{
    if (!activate(kWho)) {
        return CHANGE_FAIL;
    }
    // Here a failed read fails the state change, whereas the same failure in msgHandler is only
    // logged.
    if (ep_id_ == ADEV_EP_PDM_0 && !applyPdmConfig()) {
        aust_log_printf(AUST_LOG_ERR, "AdevSrc read PDM sb fail\r\n");
        return CHANGE_FAIL;
    }
    if (amplifier_ == ADEV_AMP_ADAU1777) {
        adev_drv_spk_adau1777_set_input_source(amp_input_);
    }
    return CHANGE_SUCCESS;
}

STATE_RETURN AdevSrcElement::handlePlayToPause()
{
    // The endpoint is stopped before the pending flag is looked at, because only then is it
    // settled that the awaited event will not come.
    if (!deactivate(kWho)) {
        return CHANGE_FAIL;
    }
    if (wait_for_ready_event_) {
        /* A stopped endpoint sends no receive-ready event: the pending
           read's buffer is given back, or no later read could have it. */
        wait_for_ready_event_ = false;
        J.release(buffer_);
    }
    return CHANGE_SUCCESS;
}

STATE_RETURN AdevSrcElement::handlePauseToReady()
{
    // A failed disable is logged but does not hold up the change: the reset still runs and the
    // element reaches READY.
    const uint32_t result = adev_ep_disable(ep_id_);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "AdevSrc adev_ep_disable fail, error %d\r\n", (int)result);
    }
    (void)adev_ep_reset(ep_id_);
    return CHANGE_SUCCESS;
}

void AdevSrcElement::msgHandler(AustMessage* msg)
{
    switch (J.getMsgID(msg)) {
    case MSG_NEED_DATA:
        /* One read at a time: while one waits for its event, need-data
           messages are dropped. */
        if (!wait_for_ready_event_) {
            (void)fetch_data();
        }
        break;
    case MSG_ALGO_PARAM_UPDATE: {
        const Properties& props = J.getProperties(msg);
        // Only the presence of the key counts. The message's value is ignored, as applyPdmConfig
        // fetches the settings itself.
        if (props.find(std::string_view(kPdmNoticeKey)) != props.end() && !applyPdmConfig()) {
            aust_log_printf(AUST_LOG_ERR, "AdevSrc read sb fail\r\n");
        }
        break;
    }
    default:
        break;
    }
}

// Ends in one of three ways, which decide who holds buffer_: submitted downstream, kept while
// waiting for the ready event, or released after an error. A path that skipped all three would
// leave the buffer taken.
uint32_t AdevSrcElement::fetch_data()
{
    void* payload = buffer_ != nullptr ? J.require(buffer_, (int)frame_size_) : nullptr;
    if (payload == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "adevsrc memory require %d fail\r\n", (int)frame_size_);
        return ADEV_ERR_NO_BUFFER;
    }
    const uint32_t result = adev_read_data(ep_id_, payload, frame_size_);
    // Not an error, hence the 0 returned. The buffer stays required, because retryRead writes into
    // the same payload.
    if (result == ADEV_ERR_NO_DATA) {
        aust_log_printf(AUST_LOG_DEBUG, "adevsrc %d wait for retry \r\n", (int)ep_id_);
        wait_for_ready_event_ = true;
        return 0u;
    }
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "adevsrc ep_read fail %d\r\n", (int)result);
        J.release(buffer_);
        return ADEV_ERR_READ;
    }
    // Set just before the submit, so the time spent waiting for captured data is not counted.
    if (printf_latency_ != 0u) {
        aust_set_start_timestamp();
    }
    J.submit(out_pad_0_);
    return 0u;
}

// Completes the read that fetch_data left pending. The flag check turns away an event that comes
// with no read waiting, when buffer_ may not be held.
void AdevSrcElement::retryRead()
{
    aust_log_printf(AUST_LOG_DEBUG, "adevsrc %d retry \r\n", (int)ep_id_);
    if (!wait_for_ready_event_) {
        aust_log_printf(AUST_LOG_ERR, "adevsrc %d retry in wrong state \r\n", (int)ep_id_);
        return;
    }
    // Cleared before the read, so that whatever its result the next need-data message can start a
    // new one.
    wait_for_ready_event_ = false;
    // Uses the payload that fetch_data already required; requiring it again is not needed. Any
    // nonzero result, no-data included, ends this read and gives the buffer back instead of
    // waiting again.
    const uint32_t result = adev_read_data(ep_id_, J.payload(buffer_), frame_size_);
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, "adevsrc ep_read fail %d\r\n", (int)result);
        J.release(buffer_);
        return;
    }
    J.submit(out_pad_0_);
}

void AdevSrcElement::pdm_rx_ready_event_handler(void* element)
{
    // Cleared before the retry, so that an event raised while retryRead runs is not wiped out
    // afterwards.
    audio_event_clear(AUDIO_EVENT_PDM_RX_READY);
    static_cast<AdevSrcElement*>(element)->retryRead();
}

void AdevSrcElement::i2s0_rx_ready_event_handler(void* element)
{
    audio_event_clear(AUDIO_EVENT_I2S0_RX_READY);
    static_cast<AdevSrcElement*>(element)->retryRead();
}

void AdevSrcElement::i2s1_rx_ready_event_handler(void* element)
{
    audio_event_clear(AUDIO_EVENT_I2S1_RX_READY);
    static_cast<AdevSrcElement*>(element)->retryRead();
}
