// The audio output provider: the audio kinds of output of the A2DP sink,
// HFP hands-free and LE audio applets turned into calls on the application
// audio table the image's mediator binds in.
#include "output_prov_audio.h"

#include "output_prov.h"

namespace {

// Held by value, so the mediator's table may live anywhere; all NULL until
// a table is bound.
output_prov_audio_itf_t out_itf;

void start(const output_type_audio_start_t* p)
{
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    // The LE stream start goes to the command channel, not to this provider.
    (void)p;
#else
    if (out_itf.start == nullptr) {
        return;
    }
    if (p->codec_id[0] == OUTPUT_PROV_AUDIO_CODING_TRANSPARENT) {
#if !defined(ZV_IMAGE_HANDSFREE_FW)
        out_itf.start(OUTPUT_PROV_AUDIO_PROFILE_A2DP_SINK, p->a2dp_codec);
#endif
        // handsfree_fw: only HFP voice streams start.
        return;
    }
    out_itf.start(OUTPUT_PROV_AUDIO_PROFILE_HFP_HF, p->codec_id[0]);
#endif
}

}  // namespace

extern "C" {

void output_prov_audio_mediator_bind(uint8_t type, const void* p_intf)
{
    if (type == COMPONENT_TYPE_OUTPUT_PROV_AUDIO && p_intf != nullptr) {
        out_itf = *static_cast<const output_prov_audio_itf_t*>(p_intf);
    }
}

void output_prov_audio_output(uint16_t component_id, uint16_t type, const void* p_param)
{
    switch (type) {
    case OUTPUT_TYPE_VOLUME:
        if (out_itf.volume != nullptr) {
            out_itf.volume(static_cast<const output_type_volume_t*>(p_param)->volume);
        }
        break;
    case OUTPUT_TYPE_AUDIO_CONFIG:
        if (out_itf.config != nullptr) {
            const auto* p = static_cast<const output_type_audio_config_t*>(p_param);
            out_itf.config(component_id, p->codec_id, p->dir, p->cfg);
        }
        break;
    case OUTPUT_TYPE_AUDIO_CONFIG_DELETE:
        if (out_itf.config_delete != nullptr) {
            out_itf.config_delete(static_cast<const output_type_audio_config_delete_t*>(p_param)->dir);
        }
        break;
    case OUTPUT_TYPE_AUDIO_START:
        start(static_cast<const output_type_audio_start_t*>(p_param));
        break;
    case OUTPUT_TYPE_AUDIO_STOP:
        if (out_itf.end != nullptr) {
            out_itf.end();
        }
        break;
    case OUTPUT_TYPE_AUDIO_DATA:
        if (out_itf.packet != nullptr) {
            const auto* p = static_cast<const output_type_audio_data_t*>(p_param);
            out_itf.packet(p->size, p->p_data, p->seq_number);
        }
        break;
    case OUTPUT_TYPE_AUDIO_QOS:
        if (out_itf.qos != nullptr) {
            const auto* p = static_cast<const output_type_audio_qos_t*>(p_param);
            out_itf.qos(p->pres_delay_us, p->sdu_intv_us);
        }
        break;
    default:
        break;
    }
}

const output_prov_intf_t output_prov_audio_intf = {output_prov_audio_output};
const component_mediator_intf_t output_prov_audio_mediator_intf = {nullptr, nullptr, output_prov_audio_mediator_bind};

}  // extern "C"
