// Link-time wrappers of the A2DP sink and AVRCP calls (a2dp_kit_fake.h).
#include "a2dp_kit_fake.h"

#include <cstdio>
#include <string>

namespace bt_fake {

// Only the pointers are kept, so a table passed to an add_profile wrapper must stay alive while it
// is used through these. Both are null until that wrapper has run; the configurations below are
// copies.
const a2dp_sink_cb_t* a2dp_cbs;
const avrcp_cb_t* avrcp_cbs;
a2dp_sink_cfg_t a2dp_cfg;
a2dp_sbc_capa_t sbc_capa;
avrcp_cfg_t avrcp_cfg;

namespace {

// Logs the call as text in calls and returns the result set for it in status, or 0 if there is
// none. The key is the bare name: rec("delay_report", 0, 150) logs "delay_report(0,150)" but looks
// up "delay_report", so one entry applies whatever the arguments.
uint16_t rec(const char* name, int a = -1, int b = -1)
{
    char line[80];
    // Negative means not given, so a zero argument is still printed. The wrappers pass unsigned
    // values, which widen to int without turning negative.
    if (b >= 0) {
        snprintf(line, sizeof line, "%s(%d,%d)", name, a, b);
    } else if (a >= 0) {
        snprintf(line, sizeof line, "%s(%d)", name, a);
    } else {
        snprintf(line, sizeof line, "%s", name);
    }
    calls.push_back(line);
    auto it = status.find(name);
    return it == status.end() ? 0 : it->second;
}

}  // namespace
}  // namespace bt_fake

using bt_fake::rec;

extern "C" {

uint16_t __wrap_a2dp_sink_add_profile(const a2dp_sink_cfg_t* p_cfg, uint8_t nb_links, const a2dp_sink_cb_t* p_cb)
{
    // Copied before the status lookup, so the configuration is captured even when the call returns
    // an error.
    bt_fake::a2dp_cfg = *p_cfg;
    bt_fake::a2dp_cbs = p_cb;
    return rec("a2dp_add_profile", nb_links);
}
uint16_t __wrap_a2dp_sink_add_sbc_stream_endpoint(const a2dp_sbc_capa_t* p_capa, uint8_t* p_seid)
{
    // The endpoint id is 1 on each call, also when status supplies an error.
    bt_fake::sbc_capa = *p_capa;
    *p_seid = 1;
    return rec("add_sbc_endpoint");
}
uint16_t __wrap_a2dp_sink_stream_start_req_reply(uint8_t c, uint8_t accept) { return rec("start_reply", c, accept); }
uint16_t __wrap_a2dp_sink_send_delay_report(uint8_t c, uint16_t d) { return rec("delay_report", c, d); }

uint16_t __wrap_avrcp_add_profile(const avrcp_cfg_t* p_cfg, uint8_t nb_links, const avrcp_cb_t* p_cb)
{
    bt_fake::avrcp_cfg = *p_cfg;
    bt_fake::avrcp_cbs = p_cb;
    return rec("avrcp_add_profile", nb_links);
}
uint16_t __wrap_avrcp_set_max_num_fragments(uint8_t c, uint8_t n) { return rec("max_fragments", c, n); }
uint16_t __wrap_avrcp_get_supported_events(uint8_t c) { return rec("get_supported_events", c); }
uint16_t __wrap_avrcp_enable_notifications(uint8_t c, uint8_t id) { return rec("enable_notification", c, id); }
uint16_t __wrap_avrcp_get_play_status(uint8_t c) { return rec("get_play_status", c); }
uint16_t __wrap_avrcp_set_shuffle_mode(uint8_t c, uint8_t m) { return rec("shuffle", c, m); }
uint16_t __wrap_avrcp_set_repeat_mode(uint8_t c, uint8_t m) { return rec("repeat", c, m); }
uint16_t __wrap_avrcp_get_now_playing_info(uint8_t c) { return rec("now_playing", c); }
uint16_t __wrap_avrcp_press_button(uint8_t c, uint8_t op) { return rec("press", c, op); }
// The log entry holds no button code, unlike that of the press.
uint16_t __wrap_avrcp_release_button(uint8_t c) { return rec("release", c); }
uint16_t __wrap_avrcp_send_volume_changed(uint8_t c, uint8_t v) { return rec("volume_changed", c, v); }
uint16_t __wrap_avrcp_play_forward(uint8_t c) { return rec("forward", c); }
uint16_t __wrap_avrcp_play_backward(uint8_t c) { return rec("backward", c); }

}  // extern "C"
