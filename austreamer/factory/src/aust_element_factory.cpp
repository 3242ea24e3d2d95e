/* Built once per image: the tables are the image's. The element half; the
   buffer half (aust_buffer_factory.cpp) lies below the elements that fill
   their queues with buffers. */
#include "aust_element_factory.h"

#include "factory_classes.h"
#include "acore_event.h"
#include "aust_a2dp_src_element.h"
#include "aust_adev_sink_element.h"
#include "aust_adev_src_element.h"
#include "aust_convert_element.h"
#include "aust_cvsd_dec_element.h"
#include "aust_cvsd_enc_element.h"
#include "aust_gain_element.h"
#include "aust_hfp_sink_element.h"
#include "aust_hfp_src_element.h"
#include "aust_le_audio_sink_element.h"
#include "aust_le_audio_src_element.h"
#include "aust_reframe_element.h"
#include "aust_resample_element.h"
#include "aust_sniffer_element.h"
#include "aust_lc3_dec_element.h"
#include "aust_lc3_enc_element.h"
#include "aust_sbc_dec_element.h"
#include "aust_sbc_enc_element.h"
#include "lib_jumptable.h"

namespace {

// A reference, not a copy, so setName, setBuffer and pipelineCreate are looked up in the shared
// table at every call.
const aust_jump_table_t& J = g_aust_jump_table;

using aust_factory::C;
using aust_factory::D;
using aust_factory::H;
using aust_factory::class_of;
using aust_factory::maker_of;
using aust_factory::maker_t;

/* The LC3 and SBC libraries exist here only as host packages, built for the
   simulated board: a device image holds no element that calls them, and its
   factory offers none (a pipeline that names one is refused as an unknown
   element). CVSD is this firmware's own codec and stays. */
#if defined(ZV_TARGET)
constexpr unsigned kPackagedCodecs = 0u;
#else
// All three image bits, 7, so masking a row with it changes nothing: for SBC in the hands-free
// image, (D | H) & 7 is 6, which meets kImage 4 and gives a constructor. With the device value 0
// the mask is 0, class_of yields null, and the row stays in the table but is skipped by maker_of.
constexpr unsigned kPackagedCodecs = C | D | H;
#endif
/* The resampler sits on speexdsp, likewise a host package only. */
constexpr unsigned kPackagedResampler = kPackagedCodecs;

// The member names type and make are required by the maker_of template, which reads both from
// whatever row type it is given. A null make marks a kind this image does not hold.
struct element_class_t {
    element_type_t type;
    maker_t<MsgElement> make;
};

/* One row per element class, with the images that hold it. */
const element_class_t element_classes[] = {
    {ELE_A2DPSRC, class_of<MsgElement, A2dpSrcElement, D>()},
    {ELE_HFPSRC, class_of<MsgElement, HfpSrcElement, D | H>()},
    {ELE_HFPSINK, class_of<MsgElement, HfpSinkElement, D | H>()},
    {ELE_LEAUDIOSRC, class_of<MsgElement, LeAudioSrcElement, C>()},
    {ELE_LEAUDIOSINK, class_of<MsgElement, LeAudioSinkElement, C>()},
    {ELE_REFRAME, class_of<MsgElement, ReframeElement, D>()},
    {ELE_LC3ENC, class_of<MsgElement, Lc3EncElement, (C) & kPackagedCodecs>()},
    {ELE_LC3DEC, class_of<MsgElement, Lc3DecElement, (C) & kPackagedCodecs>()},
    {ELE_SBCENC, class_of<MsgElement, SbcEncElement, (D | H) & kPackagedCodecs>()},
    {ELE_SBCDEC, class_of<MsgElement, SbcDecElement, (D | H) & kPackagedCodecs>()},
    {ELE_CVSDENC, class_of<MsgElement, CvsdEncElement, D | H>()},
    {ELE_CVSDDEC, class_of<MsgElement, CvsdDecElement, D | H>()},
    {ELE_CONVERT, class_of<MsgElement, ConvertElement, C | D | H>()},
    {ELE_GAIN, class_of<MsgElement, GainElement, C | D | H>()},
    {ELE_SNIFFER, class_of<MsgElement, SnifferElement, D | H>()},
    {ELE_RESAMPLE, class_of<MsgElement, ResampleElement, (D | H) & kPackagedResampler>()},
    {ELE_ADEVSRC, class_of<MsgElement, AdevSrcElement, D | H>()},
    {ELE_ADEVSINK, class_of<MsgElement, AdevSinkElement, C | D | H>()},
};

struct PipelineName {
    const char* name;
    uint8_t event;
};

// create_pipeline accepts exactly the names listed here; row order does not matter as long as the
// names differ.
const PipelineName pipeline_names[] = {
    {"CODER", AUDIO_EVENT_CODER_BUS},
    {"DSP", AUDIO_EVENT_DSP_BUS},
    {"TOOL", AUDIO_EVENT_TOOL_BUS},
};

} // namespace

/* Rows after the image's last are all zero: empty name, PIPELINE, BUF_NONE. */
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
const element_info_t element_info[ELE_MAX] = {
    {PIPELINE, "pipeline", BUF_NONE},
    {ELE_LEAUDIOSRC, "leaudiosrc", BUF_DTCM},
    {ELE_LEAUDIOSINK, "leaudiosink", BUF_NONE},
    {ELE_ADEVSINK, "adevsink", BUF_NONE},
#if !defined(ZV_TARGET)
    {ELE_LC3ENCODER, "lc3encoder", BUF_DTCM},
    {ELE_LC3DECODER, "lc3decoder", BUF_DTCM},
#endif
    {ELE_CONVERT, "convert", BUF_DTCM},
    {ELE_GAIN, "gain", BUF_DTCM},
#if !defined(ZV_TARGET)
    {ELE_LC3ENC, "lc3enc", BUF_DTCM},
    {ELE_LC3DEC, "lc3dec", BUF_DTCM},
#endif
};
#elif defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
// Rows are found by name, never by index, so a row's position need not equal its kind: "hfpsink"
// is row 3 but kind 4. A name listed here can be built only if its kind's row in element_classes
// includes this image.
const element_info_t element_info[ELE_MAX] = {
    {PIPELINE, "pipeline", BUF_NONE},
    {ELE_A2DPSRC, "a2dpsrc", BUF_DTCM},
    {ELE_HFPSRC, "hfpsrc", BUF_DTCM},
    {ELE_HFPSINK, "hfpsink", BUF_NONE},
    {ELE_ADEVSRC, "adevsrc", BUF_DTCM},
    {ELE_ADEVSINK, "adevsink", BUF_NONE},
    {ELE_REFRAME, "reframe", BUF_REFRAME},
    {ELE_CONVERT, "convert", BUF_DTCM},
    {ELE_GAIN, "gain", BUF_DTCM},
    {ELE_SNIFFER, "sniffer", BUF_NONE},
#if !defined(ZV_TARGET)
    {ELE_RESAMPLE, "resample", BUF_DTCM},
    {ELE_SBCENC, "sbcenc", BUF_DTCM},
    {ELE_SBCDEC, "sbcdec", BUF_DTCM},
#endif
    {ELE_CVSDENC, "cvsdenc", BUF_DTCM},
    {ELE_CVSDDEC, "cvsddec", BUF_DTCM},
};
#else
// The hands-free table: factory_classes.h stops the build for any image but the three. It has no
// "a2dpsrc" or "reframe", whose classes carry only the D bit.
const element_info_t element_info[ELE_MAX] = {
    {PIPELINE, "pipeline", BUF_NONE},
    {ELE_HFPSRC, "hfpsrc", BUF_DTCM},
    {ELE_HFPSINK, "hfpsink", BUF_NONE},
    {ELE_ADEVSRC, "adevsrc", BUF_DTCM},
    {ELE_ADEVSINK, "adevsink", BUF_NONE},
    {ELE_CONVERT, "convert", BUF_DTCM},
    {ELE_GAIN, "gain", BUF_DTCM},
    {ELE_SNIFFER, "sniffer", BUF_NONE},
#if !defined(ZV_TARGET)
    {ELE_RESAMPLE, "resample", BUF_DTCM},
    {ELE_SBCENC, "sbcenc", BUF_DTCM},
    {ELE_SBCDEC, "sbcdec", BUF_DTCM},
#endif
    {ELE_CVSDENC, "cvsdenc", BUF_DTCM},
    {ELE_CVSDDEC, "cvsddec", BUF_DTCM},
};
#endif

// 1 + 16 + 1 bytes with no padding, which holds only while both enums stay one byte wide.
static_assert(sizeof(element_info_t) == 18u, "type, 16-byte name, buffer type");

// Works in three stages: find the row by type name, build the element and then its buffer, and
// last attach name and buffer. Nothing is attached until both objects exist, so a failure has at
// most a bare element to undo.
MsgElement* ElementFactory::make(const aust::string& element, const aust::string& name)
{
    const element_info_t* info = nullptr;
    for (const element_info_t& row : element_info) {
        /* A pipeline is no element (and the unused rows, whose empty name
           would match an empty type name, are PIPELINE rows). */
        if (row.type != PIPELINE && element == row.name) {
            info = &row;
            break;
        }
    }
    if (info == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Factory: couldn't find AustElement %s\r\n", element.c_str());
        return nullptr;
    }
    // The name is passed on only for the log line. A row whose kind has no class gives two lines,
    // one from create_element and one from here: "lc3encoder" in the simulated cis_acceptor image
    // finds kind 27, which has no row in element_classes.
    MsgElement* e = create_element(info->type, name);
    if (e == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Factory: create AustElement %s fail\r\n", element.c_str());
        return nullptr;
    }
    AustBuffer* buffer = nullptr;
    // Sinks and the sniffer have BUF_NONE; for them buffer stays null, and that null is what
    // setBuffer receives below.
    if (info->buffer_type != BUF_NONE) {
        // The row already holds the buffer kind, so this goes straight to create_buffer and needs
        // no lookup in buffer_info.
        buffer = create_buffer(info->buffer_type);
        if (buffer == nullptr) {
            aust_log_printf(AUST_LOG_ERR, "Factory: create default AustBuffer for %s fail\r\n", info->name);
            // The caller has not seen the element yet, so it has to be freed here.
            delete e;
            return nullptr;
        }
    }
    J.setName(e, name);
    J.setBuffer(e, buffer);
    return e;
}

// The element comes back without the name or a default buffer; ElementFactory::make adds both, so
// a direct caller must do that itself.
MsgElement* create_element(element_type_t type, const aust::string& name)
{
    // Null both for a kind with no row and for a row whose class belongs to another image; the two
    // cases are not told apart.
    const maker_t<MsgElement> make = maker_of(element_classes, type);
    if (make == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "Factory: create_element need to add implementation for [%s] type %d\r\n",
                        name.c_str(), type);
        return nullptr;
    }
    return make();
}

AustPipeline* create_pipeline(const aust::string& name)
{
    for (const PipelineName& p : pipeline_names) {
        if (name == p.name) {
            // Set before the call, so the table handed to pipelineCreate already carries this
            // bus's event. After "CODER" and then "DSP" it holds 4. An unrecognised name never
            // gets here and leaves the previous event in place.
            port_func_tbl_ptr.event_id = p.event;
            return J.pipelineCreate(&port_func_tbl_ptr);
        }
    }
    aust_log_printf(AUST_LOG_ERR, "Factory: pipeline name Unrecognized %s\r\n", name.c_str());
    return nullptr;
}
