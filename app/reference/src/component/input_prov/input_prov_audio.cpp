// The audio input provider: the call's microphone path and the pace of
// the hands-free uplink.
#include "input_prov_audio.h"

input_prov_audio_env_t input_prov_audio_env;

namespace {

input_prov_audio_itf_t in_itf;

void bind(uint8_t type, const void* p_intf)
{
    if (type != COMPONENT_TYPE_INPUT_PROV_AUDIO || p_intf == nullptr) {
        return;
    }
    const auto* const p_tbl = static_cast<const input_prov_audio_itf_t*>(p_intf);
    in_itf.start = p_tbl->start;
    in_itf.packet = p_tbl->packet;
    in_itf.end = p_tbl->end;
}

}  // namespace

extern "C" {

void input_prov_audio_registrate(uint16_t component_id, input_prov_cb_input cb_input)
{
    (void)component_id;
    input_prov_audio_env.cb_input = cb_input;
}

void input_prov_audio_control(uint16_t component_id, uint8_t type, const void* p_params)
{
    (void)component_id;
    input_prov_audio_env_t& env = input_prov_audio_env;
    if (env.cb_input == nullptr) {
        return;
    }
    switch (type) {
    case INPUT_CONTROL_START_AUDIO:
        if (p_params == nullptr) {
            return;
        }
        env.frame_length = static_cast<const input_prov_control_start_audio_t*>(p_params)->frame_length;
        env.seq_number = 0;
        if (in_itf.start != nullptr) {
            in_itf.start(nullptr);
        }
        env.cb_input(INPUT_TYPE_AUDIO_DATA, nullptr);
        break;
    case INPUT_CONTROL_GET:
        if (in_itf.packet != nullptr && p_params != nullptr) {
            in_itf.packet(env.frame_length, static_cast<uint8_t*>(const_cast<void*>(p_params)), env.seq_number);
            env.seq_number++;
        }
        env.cb_input(INPUT_TYPE_AUDIO_DATA, nullptr);
        break;
    case INPUT_CONTROL_STOP_AUDIO:
        if (in_itf.end != nullptr) {
            in_itf.end();
        }
        break;
    default:
        break;
    }
}

const input_prov_intf_t input_prov_audio_intf = {input_prov_audio_registrate, input_prov_audio_control};
const component_mediator_intf_t input_prov_audio_mediator_intf = {nullptr, nullptr, bind};

}  // extern "C"
