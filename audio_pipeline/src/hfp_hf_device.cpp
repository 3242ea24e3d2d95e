#include "hfp_hf_device.h"

#include "audio_hfp_hf.h"
#include "aust_adev_src_element.h"
#include "aust_hfp_sink_element.h"
#include "aust_hfp_src_element.h"
#include "device_kind.h"

namespace {

struct HfpHfTag;
using Kind = DeviceKind<HfpHfTag>;

/* The source that SCO packets reach and the sink of the encoded uplink;
   null without a graph. The radio task reads the source and hands the
   packet over inside the task critical section, in which the audio task
   also clears it before the element is deleted: a packet never reaches a
   deleted source. */
HfpSrcElement* hfpsrc = nullptr;
HfpSinkElement* hfpsink = nullptr;
/* The graph last built: HFP_TYPE_CVSD or HFP_TYPE_MSBC, 0 before the
   first; never reset, so packets after a stop are refused by hfpsrc. */
int codec_type = 0;

/* The hands-free applet's uplink intake (resolved at the image's link). */
extern "C" void app_hfp_pull_from_codec(uint8_t* p_buffer, uint16_t length);

/* One encoded uplink frame, in the audio task inside the pad chain. While
   the call's uplink is on, the frame goes to the hands-free applet's uplink
   queue (the applet takes at most 8 bits of length); otherwise it ends here. */
void bt_pkg_send_callback(char* p_data, int size)
{
    Kind::port_func_tbl_ptr.acore_dbgio_set(DBGIO_AUST_BT_PKT_SEND);
    Kind::port_func_tbl_ptr.acore_dbgio_clear(DBGIO_AUST_BT_PKT_SEND);
    if (g_audio_config.ongoing && p_data != nullptr && size > 0) {
        app_hfp_pull_from_codec(reinterpret_cast<uint8_t*>(p_data), static_cast<uint8_t>(size));
    }
}

} // namespace

bool HfpDevice::make_downlink(bool cvsd)
{
    MsgElement* src = nullptr;
    Kind::make(src, "hfpsrc", "HfpSrc");
    aust_task_enter_critical();
    hfpsrc = static_cast<HfpSrcElement*>(src);
    aust_task_exit_critical();
    if (cvsd) {
        Kind::make(decoder, "cvsddec", "CvsdDecoder");
        Kind::make(resample_dl, "resample", "ResampleDl");
    } else {
        Kind::make(decoder, "sbcdec", "mSbcDecoder");
    }
    Kind::make(gain, "gain", "Gain");
    Kind::make(convert_dl, "convert", "ConvertDl");
    Kind::make(adevsink_i2s0, "adevsink", "AdevSinkI2s0");
    Kind::make(sniffer, "sniffer", "Sniffer");
    if (Kind::pipeline == nullptr || hfpsrc == nullptr || decoder == nullptr || (cvsd && resample_dl == nullptr) ||
        gain == nullptr || convert_dl == nullptr || adevsink_i2s0 == nullptr || sniffer == nullptr) {
        return false;
    }
    if (cvsd) {
        Kind::add(hfpsrc, decoder, resample_dl, gain, convert_dl, adevsink_i2s0, sniffer);
    } else {
        Kind::add(hfpsrc, decoder, gain, convert_dl, adevsink_i2s0, sniffer);
    }
    return true;
}

// Runs only after make_downlink has returned true, so the pipeline is known to exist and is not
// tested again before the add.
bool HfpDevice::make_uplink(bool cvsd)
{
    MsgElement* sink = nullptr;
    Kind::make(adevsrc, "adevsrc", "AdevSrcPdm");
    Kind::make(convert_ul, "convert", "ConvertUl");
    if (cvsd) {
        Kind::make(resample_ul, "resample", "ResampleUl");
        Kind::make(encoder, "cvsdenc", "CvsdEncoder");
    } else {
        Kind::make(encoder, "sbcenc", "mSbcEncoder");
    }
    Kind::make(sink, "hfpsink", "HfpSink");
    hfpsink = static_cast<HfpSinkElement*>(sink);
    if (adevsrc == nullptr || convert_ul == nullptr || (cvsd && resample_ul == nullptr) || encoder == nullptr ||
        hfpsink == nullptr) {
        return false;
    }
    if (cvsd) {
        Kind::add(adevsrc, convert_ul, resample_ul, encoder, hfpsink);
    } else {
        Kind::add(adevsrc, convert_ul, encoder, hfpsink);
    }
    return true;
}

// Needs both make steps to have succeeded, as it calls into adevsrc directly. The converters
// mirror each other: one channel becomes two for the speaker, and two microphone channels become
// one for the encoder.
void HfpDevice::set_common_properties()
{
    Kind::set(convert_dl, {{"in-channels", "1"}, {"out-channels", "2"}, {"mode", "both"}});
    Kind::set(adevsink_i2s0, {{"endpoint", "i2s-0"},
                              {"role", "master"},
                              {"frame-bit-width", "32"},
                              {"data-channels", "2"},
                              {"mode", "i2s"},
                              {"amplifier", "adau1777"}});
    Kind::set(adevsrc, {{"endpoint", "pdm-0"}, {"data-channels", "2"}});
    // Of the two audio endpoints only the capture element gets the hook, so the microphone side
    // paces the speaker side as well.
    static_cast<AdevSrcElement*>(adevsrc)->setIsrDeviceNotify(Kind::isr_dev_notify);
    Kind::set(convert_ul, {{"in-channels", "2"}, {"out-channels", "1"}, {"mode", "both"}});
}

int HfpDevice::create_hfp_hf_msbc_pipeline()
{
    (void)Kind::create_pipeline();
    // The test stops at the first half that fails: after a failed downlink the uplink elements are
    // never made, and destroy meets their null pointers.
    if (!make_downlink(false) || !make_uplink(false)) {
        aust_log_printf(AUST_LOG_ERR, "create_hfp_hf_msbc_pipeline fail\r\n");
        (void)destroy_hfp_hf_pipeline();
        return DEVICE_ERR_GRAPH;
    }
    // Two separate chains share the pipeline; no link joins the downlink to the uplink.
    Kind::link(hfpsrc, decoder, gain, convert_dl, adevsink_i2s0);
    Kind::link(adevsrc, convert_ul, encoder, hfpsink);

    Kind::set(Kind::pipeline, {{"sample-rate", "16000"},
                               {"channels", "1"},
                               {"sample-number", "120"},
                               {"sample-bit-depth", "16"},
                               {"clksrc", "pll"}});
    Kind::set(hfpsrc, {{"interval-node", "1"}, {"max-node", "8"}, {"delay-node", "1"}});
    Kind::set(decoder, "msbc", "1");
    set_common_properties();
    // 15 blocks x 8 subbands are 120 samples, so one pipeline frame gives exactly one encoded
    // frame. Its size is 4 header bytes, 4 bytes of scale factors and 15 x 26 = 390 bits of audio
    // rounded up to 49 bytes: 57 in all. A change to these values must keep to the pipeline's
    // sample-number.
    Kind::set(encoder, {{"msbc", "1"},
                        {"mode", "mono"},
                        {"alloc-method", "0"},
                        {"blocks", "15"},
                        {"subbands", "8"},
                        {"bitpool", "26"}});
    // Registered during the build, so it is in place before play can bring the first encoded
    // frame.
    hfpsink->register_hfp_sink_cb(bt_pkg_send_callback);
    return DEVICE_OK;
}

int HfpDevice::create_hfp_hf_cvsd_pipeline(uint16_t packet_size)
{
    (void)Kind::create_pipeline();
    if (!make_downlink(true) || !make_uplink(true)) {
        aust_log_printf(AUST_LOG_ERR, "create_hfp_hf_cvsd_pipeline fail\r\n");
        (void)destroy_hfp_hf_pipeline();
        return DEVICE_ERR_GRAPH;
    }
    Kind::link(hfpsrc, decoder, resample_dl, gain, convert_dl, adevsink_i2s0);
    Kind::link(adevsrc, convert_ul, resample_ul, encoder, hfpsink);

    /* One bit per sample at 64 kHz: a packet of n bytes is 8n codec samples,
       4n at the pipeline's 32 kHz. */
    Kind::set(Kind::pipeline, {{"sample-rate", "32000"}, {"channels", "1"}});
    // A 60-byte packet holds 480 one-bit samples, 7.5 ms at 64 kHz; 4 x 60 = 240 samples last the
    // same 7.5 ms at 32 kHz.
    Kind::set(Kind::pipeline, "sample-number", 4u * static_cast<uint32_t>(packet_size));
    Kind::set(Kind::pipeline, {{"sample-bit-depth", "16"}, {"clksrc", "pll"}});
    Kind::set(hfpsrc, {{"interval-node", "1"}, {"max-node", "8"}, {"delay-node", "1"}});
    // Halves the rate, 480 decoded samples to 240 for a 60-byte packet; resample_ul below doubles
    // it again, so the encoder gets 480 samples and makes 60 bytes.
    Kind::set(resample_dl, {{"sr-in", "64000"}, {"sr-out", "32000"}});
    set_common_properties();
    Kind::set(resample_ul, {{"sr-in", "32000"}, {"sr-out", "64000"}});
    hfpsink->register_hfp_sink_cb(bt_pkg_send_callback);
    return DEVICE_OK;
}

int HfpDevice::destroy_hfp_hf_pipeline()
{
    /* The packet intake's pointer goes first: from here on SCO packets are
       ignored. */
    aust_task_enter_critical();
    HfpSrcElement* src = hfpsrc;
    hfpsrc = nullptr;
    aust_task_exit_critical();
    Kind::drop(src);
    Kind::drop(decoder);
    Kind::drop(resample_dl);
    Kind::drop(gain);
    Kind::drop(convert_dl);
    Kind::drop(adevsink_i2s0);
    Kind::drop(sniffer);
    Kind::drop(adevsrc);
    Kind::drop(convert_ul);
    Kind::drop(resample_ul);
    Kind::drop(encoder);
    Kind::drop(hfpsink);
    Kind::destroy_pipeline();
    return DEVICE_OK;
}

int HfpDevice::init() { return init(HFP_CODEC_ID_CVSD, 0u); }

int HfpDevice::init(uint8_t codec_id, uint16_t packet_size)
{
    // With a graph already there the arguments are ignored, so changing the codec or the packet
    // size takes a deinit first.
    if (Kind::pipeline != nullptr) {
        return DEVICE_OK;
    }
    aust_log_printf(AUST_LOG_INFO, "hfp hf pipeline create\r\n");
    return Kind::create(
        [&] {
            // codec_type is written before the build and stays set if the build fails; packets are
            // then still ignored, because the clean-up has set hfpsrc to null.
            switch (codec_id) {
            case HFP_CODEC_ID_MSBC:
                codec_type = HFP_TYPE_MSBC;
                return create_hfp_hf_msbc_pipeline();
            case HFP_CODEC_ID_CVSD:
                codec_type = HFP_TYPE_CVSD;
                return create_hfp_hf_cvsd_pipeline(packet_size);
            default:
                /* No graph for this codec: the start fails and nothing of
                   the set-up stays. */
                aust_log_printf(AUST_LOG_ERR, "hfp hf unsupported codec id %u\r\n", static_cast<unsigned>(codec_id));
                return DEVICE_ERR_GRAPH;
            }
        },
        AUST_LOG_ERR, "hfp hf pipeline create fail\r\n");
}

int HfpDevice::play()
{
    return Kind::change_state(STATE_PLAY, AUST_LOG_INFO, "hfp hf pipeline start\r\n", AUST_LOG_ERR,
                              "hfp hf pipeline start fail\r\n");
}

int HfpDevice::pause()
{
    return Kind::change_state(STATE_PAUSE, AUST_LOG_INFO, "hfp hf pipeline pause\r\n", AUST_LOG_ERR,
                              "hfp hf pipeline pause fail\r\n");
}

// Goes to idle but keeps the graph; only deinit frees the elements.
int HfpDevice::stop()
{
    return Kind::change_state(STATE_IDLE, AUST_LOG_INFO, "hfp hf pipeline stop\r\n", AUST_LOG_ERR,
                              "hfp hf pipeline stop fail\r\n");
}

int HfpDevice::deinit()
{
    if (Kind::pipeline == nullptr) {
        return DEVICE_OK;
    }
    aust_log_printf(AUST_LOG_INFO, "hfp hf pipeline destroy\r\n");
    // The first message goes with a refused change to idle, the second with a failed teardown.
    return Kind::destroy([this] { return destroy_hfp_hf_pipeline(); }, AUST_LOG_ERR,
                         "hfp hf set pipeline idle state fail\r\n", "hfp hf pipeline destroy fail\r\n");
}

void bt_sco_pkt_recv_callback(uint8_t* p_data, uint16_t length, uint8_t ps_flag)
{
    Kind::port_func_tbl_ptr.acore_dbgio_set(DBGIO_AUST_BT_PKT_RECV);
    Kind::port_func_tbl_ptr.acore_dbgio_clear(DBGIO_AUST_BT_PKT_RECV);
    aust_task_enter_critical();
    HfpSrcElement* const src = hfpsrc;
    if (src != nullptr && (codec_type == HFP_TYPE_CVSD || codec_type == HFP_TYPE_MSBC)) {
        (void)src->callback(p_data, length, ps_flag);
    }
    aust_task_exit_critical();
}
