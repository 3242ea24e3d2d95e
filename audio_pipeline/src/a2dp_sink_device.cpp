#include "a2dp_sink_device.h"

#include <stdio.h>

#include "audio_codec_config.h"
#include "aust_a2dp_src_element.h"
#include "aust_adev_sink_element.h"
#include "device_kind.h"

namespace {

// Never defined: the tag only makes this DeviceKind a type of its own, apart from those of the
// other devices.
struct A2dpSinkTag;
using Kind = DeviceKind<A2dpSinkTag>;

/* The source that media packets reach; null without a graph. The radio
   task reads it and hands the packet over inside the task critical
   section, in which the audio task also clears it before the element is
   deleted: a packet never reaches a deleted source. */
A2dpSrcElement* a2dpSrcElement = nullptr;

void set_source(A2dpSrcElement* src)
{
    aust_task_enter_critical();
    a2dpSrcElement = src;
    aust_task_exit_critical();
}

/* Bytes of one reframed frame: 441 stereo samples (10 ms at 44.1 kHz) of
   32-bit floats, the resampler's granularity for 44100 -> 48000. */
constexpr float kReframeBytes = 3528.0f;

const char* sbc_mode_name(uint8_t channel_mode)
{
    // A value outside the three named cases counts as joint stereo, so the decoder is given a mode
    // in every case.
    switch (channel_mode) {
    case CODEC_SBC_CHANNEL_MODE_MONO:
        return "mono";
    case CODEC_SBC_CHANNEL_MODE_DUAL:
        return "dual";
    case CODEC_SBC_CHANNEL_MODE_STEREO:
        return "stereo";
    default:
        return "joint";
    }
}

} // namespace

int A2dpSinkDevice::create_a2dp_sink_graph()
{
    const bool made = Kind::create_pipeline();
    Kind::make(a2dpsrc, "a2dpsrc", "A2dpSrc");
    set_source(static_cast<A2dpSrcElement*>(a2dpsrc));
    Kind::make(sbcdecoder, "sbcdec", "SbcDecoder");
    Kind::make(resample, "resample", "Resample");
    Kind::make(reframe, "reframe", "Reframe");
    Kind::make(gain, "gain", "Gain");
    Kind::make(sniffer, "sniffer", "Sniffer");
    Kind::make(adevsink_i2s0, "adevsink", "AdevSinkI2s0");
    if (!made || a2dpsrc == nullptr || sbcdecoder == nullptr || resample == nullptr || reframe == nullptr ||
        gain == nullptr || sniffer == nullptr || adevsink_i2s0 == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "create_a2dp_sink_graph fail\r\n");
        (void)destroy_a2dp_sink_graph();
        return DEVICE_ERR_GRAPH;
    }

    Kind::add(a2dpsrc, sbcdecoder, reframe, resample, gain, adevsink_i2s0, sniffer);
    Kind::link(a2dpsrc, sbcdecoder, reframe, resample, gain, adevsink_i2s0);

    Kind::set(Kind::pipeline, {{"sample-rate", "48000"},
                               {"channels", "2"},
                               {"sample-number", "480"},
                               {"sample-bit-depth", "16"},
                               {"clksrc", "pll"}});
    Kind::set(a2dpsrc, {{"interval-node", "4"}, {"max-node", "50"}, {"delay-node", "40"}});
    Kind::set(resample, {{"sr-in", "44100"}, {"sr-out", "48000"}, {"channels", "2"}});

    const codec_cfg_sbc_t* sbc = audio_codec_get_sbc_config();
    Kind::set(sbcdecoder, "msbc", "0");
    Kind::set(sbcdecoder, "mode", sbc_mode_name(sbc->channel_mode));
    Kind::set(sbcdecoder, "blocks", sbc->block_length);
    Kind::set(sbcdecoder, "subbands", sbc->subbands);

    char frame_size[24];
    (void)snprintf(frame_size, sizeof(frame_size), "%f", static_cast<double>(kReframeBytes));
    Kind::set(reframe, "submit-empty", "0");
    Kind::set(reframe, "out-frame-size", frame_size);
    Kind::set(reframe, "out-frame-number", "15");

    Kind::set(adevsink_i2s0, {{"endpoint", "i2s-0"},
                              {"role", "master"},
                              {"mode", "i2s"},
                              {"frame-bit-width", "32"},
                              {"amplifier", "adau1777"},
                              {"trx_delay", "0"}});
    static_cast<AdevSinkElement*>(adevsink_i2s0)->setIsrDeviceNotify(Kind::isr_dev_notify);
    return DEVICE_OK;
}

int A2dpSinkDevice::destroy_a2dp_sink_graph()
{
    set_source(nullptr);
    Kind::drop(a2dpsrc);
    Kind::drop(sbcdecoder);
    Kind::drop(resample);
    Kind::drop(reframe);
    Kind::drop(gain);
    Kind::drop(sniffer);
    Kind::drop(adevsink_i2s0);
    Kind::destroy_pipeline();
    return DEVICE_OK;
}

int A2dpSinkDevice::init()
{
    a2dp_state_ = 0;
    if (Kind::pipeline != nullptr) {
        return DEVICE_OK;
    }
    aust_log_printf(AUST_LOG_INFO, "a2dp sink pipeline create\r\n");
    return Kind::create([this] { return create_a2dp_sink_graph(); }, AUST_LOG_ERR,
                        "a2dp sink pipeline create fail\r\n");
}

int A2dpSinkDevice::play()
{
    const int r = Kind::change_state(STATE_PLAY, AUST_LOG_INFO, "a2dp sink play\r\n", AUST_LOG_ERR,
                                     "a2dp sink pipeline start fail\r\n");
    /* Playing only when the pipeline took PLAY: a refused change was rolled
       back. */
    a2dp_state_ = (r == DEVICE_OK && Kind::pipeline != nullptr) ? 1 : 0;
    return r;
}

// Leaves both the pipeline and a2dp_state_ as they are, so a playing graph goes on playing.
int A2dpSinkDevice::pause() { return DEVICE_OK; }

int A2dpSinkDevice::stop()
{
    // Cleared before the change is tried, so it reads 0 even when the pipeline refuses to go idle.
    a2dp_state_ = 0;
    return Kind::change_state(STATE_IDLE, AUST_LOG_INFO, "a2dp sink stop\r\n", AUST_LOG_ERR,
                              "a2dp sink pipeline stop fail\r\n");
}

int A2dpSinkDevice::deinit()
{
    a2dp_state_ = 0;
    // Without a graph there is nothing to undo, so a repeated deinit succeeds.
    if (Kind::pipeline == nullptr) {
        return DEVICE_OK;
    }
    aust_log_printf(AUST_LOG_INFO, "a2dp sink pipeline destroy\r\n");
    return Kind::destroy([this] { return destroy_a2dp_sink_graph(); }, AUST_LOG_ERR,
                         "a2dp sink set pipeline idle state fail\r\n", "a2dp sink pipeline destroy fail\r\n");
}

void bt_pkt_recv_callback(uint8_t* p_data, uint16_t length)
{
    Kind::port_func_tbl_ptr.acore_dbgio_set(DBGIO_AUST_BT_PKT_RECV);
    Kind::port_func_tbl_ptr.acore_dbgio_clear(DBGIO_AUST_BT_PKT_RECV);
    aust_task_enter_critical();
    A2dpSrcElement* const src = a2dpSrcElement;
    if (src != nullptr) {
        (void)src->handleBtPacket(p_data, length);
    }
    aust_task_exit_critical();
}
