// Link-time wrappers of the kit calls the BR/EDR applets make (see
// bt_kit_fake.h); the test links with -Wl,--wrap=<each name below>.
#include "bt_kit_fake.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "co_buf.h"
#include "ke_event.h"
#include "output_prov.h"

namespace bt_fake {

std::vector<std::string> calls;
// Keyed by the short name passed to call(), not by the recorded line: an entry for "stop" applies
// to each activity index.
std::map<std::string, uint16_t> status;
// Borrowed pointers to the applets' own tables, set only when the create call returns 0. A test
// calls through them to play the kit's events.
const gapm_bt_inquiry_scan_cb_actv_t* inquiry_cbs;
const gapm_bt_page_scan_cb_actv_t* page_cbs;
// Handed out by both create wrappers and never advanced. A test that needs different indexes for
// the two scans changes it between the creates.
uint8_t next_actv_idx;
std::vector<uint8_t> eir;
gapm_bt_inquiry_scan_param_t inquiry_params;
gapm_bt_page_scan_param_t page_params;
bool cfm_with_data;
gapc_bond_data_t cfm_data;
const hfp_hf_cb_t* hfp_cbs;
hfp_hf_cfg_t hfp_cfg;
// Zero until reset() gives it its default of 60.
uint16_t audio_tx_size;
// Nothing runs this timer: a test that wants it to expire calls its callback by hand. A second
// start replaces the first here, while both stay in calls.
co_timer_t* timer;
uint32_t timer_ms;
std::vector<uint8_t> events_set;
int radio_task_notified;
std::vector<Out> outputs;
std::vector<Evt> events;

// Puts the recorder back to its start state, with every status at success. The state is global, so
// it carries over from test to test unless this is called.
void reset()
{
    calls.clear();
    status.clear();
    inquiry_cbs = nullptr;
    page_cbs = nullptr;
    next_actv_idx = 0;
    eir.clear();
    inquiry_params = {};
    page_params = {};
    cfm_with_data = false;
    cfm_data = {};
    hfp_cbs = nullptr;
    hfp_cfg = {};
    audio_tx_size = 60;
    timer = nullptr;
    timer_ms = 0;
    events_set.clear();
    radio_task_notified = 0;
    outputs.clear();
    events.clear();
}

std::vector<std::string> take()
{
    std::vector<std::string> v;
    // The swap empties the log in the same step, so the next take() shows only what was called
    // after this one.
    v.swap(calls);
    return v;
}

// Outputs that are not strings are dropped too, so a test that also wants those must look at
// outputs before calling this.
std::vector<std::string> lines()
{
    std::vector<std::string> v;
    for (const Out& o : outputs) {
        if (o.type == OUTPUT_TYPE_STRING) {
            v.push_back(o.text);
        }
    }
    outputs.clear();
    return v;
}

// The payload has no length here, so only its first byte is kept; a null pointer gives an empty
// payload. A test that needs more of a larger structure cannot get it from events.
void cb_event(uint16_t type, uint16_t st, const void* p)
{
    Evt e{type, st, {}};
    if (p != nullptr) {
        e.payload.push_back(*static_cast<const uint8_t*>(p));
    }
    events.push_back(e);
}

namespace {

// Copies what the payload holds, since the pointer is the caller's. The type decides how much is
// read: text up to its terminator, one byte for scan and link states, two for volumes.
void console_output(uint16_t id, uint16_t type, const void* p)
{
    Out o{id, type, {}, {}};
    switch (type) {
    case OUTPUT_TYPE_STRING:
        o.text = static_cast<const char*>(p);
        break;
    case OUTPUT_TYPE_INQUIRY_SCAN:
    case OUTPUT_TYPE_PAGE_SCAN:
    case OUTPUT_TYPE_CONNECTED:
    case OUTPUT_TYPE_DISCONNECTED:
        o.bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + 1);
        break;
    case OUTPUT_TYPE_VOLUME:
    case OUTPUT_TYPE_MICROPHONE_VOLUME:
        o.bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + 2);
        break;
    case OUTPUT_TYPE_CALLING_IDENTIFICATION: {
        const auto* c = static_cast<const output_type_calling_identification_t*>(p);
        // The number type goes to bytes[0] and the number itself to text.
        o.bytes.push_back(c->phone_number_type);
        o.text = c->p_phone_number;
        break;
    }
    // Other types are recorded by id and type alone; their payload is not touched, so it may be
    // null.
    default:
        break;
    }
    outputs.push_back(o);
}

}  // namespace

const output_prov_intf_t kConsole = {console_output};

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Builds one log line. The format attribute on the declaration lets the compiler check the
// arguments; a line longer than 199 characters is cut, still terminated.
std::string fmt(const char* f, ...)
{
    char b[200];
    va_list ap;
    va_start(ap, f);
    vsnprintf(b, sizeof b, f, ap);
    va_end(ap);
    return b;
}

// The line is logged before the status is looked up, so a call set to fail shows up as well. With
// status["stop"] = 5, stopping activity 2 logs "stop(2)" and returns 5.
uint16_t call(const std::string& line, const char* name)
{
    calls.push_back(line);
    // find() rather than operator[], which would add an entry for each name asked for.
    auto it = status.find(name);
    return it == status.end() ? 0 : it->second;
}

}  // namespace bt_fake

using bt_fake::call;
using bt_fake::fmt;

extern "C" {

// ---- activities ------------------------------------------------------------------------------

uint16_t __wrap_gapm_bt_create_inquiry_scan(uint32_t, const gapm_bt_inquiry_scan_cb_actv_t* p_cbs, uint8_t* p_idx)
{
    const uint16_t st = call("create_inquiry_scan", "create_inquiry_scan");
    // On a failure status neither the table nor the caller's index is written.
    if (st == 0) {
        bt_fake::inquiry_cbs = p_cbs;
        *p_idx = bt_fake::next_actv_idx;
    }
    return st;
}

uint16_t __wrap_gapm_bt_start_inquiry_scan(uint8_t idx, const gapm_bt_inquiry_scan_param_t* p, co_buf_t* p_eir)
{
    // Parameters and EIR data are captured whatever status is returned, and replace those of an
    // earlier start. A null buffer leaves eir empty.
    bt_fake::inquiry_params = *p;
    bt_fake::eir.clear();
    if (p_eir != nullptr) {
        bt_fake::eir.assign(co_buf_data(p_eir), co_buf_data(p_eir) + co_buf_data_len(p_eir));
    }
    return call(fmt("start_inquiry_scan(%d)", idx), "start_inquiry_scan");
}

uint16_t __wrap_gapm_bt_create_page_scan(uint32_t, const gapm_bt_page_scan_cb_actv_t* p_cbs, uint8_t* p_idx)
{
    const uint16_t st = call("create_page_scan", "create_page_scan");
    if (st == 0) {
        bt_fake::page_cbs = p_cbs;
        *p_idx = bt_fake::next_actv_idx;
    }
    return st;
}

uint16_t __wrap_gapm_bt_start_page_scan(uint8_t idx, const gapm_bt_page_scan_param_t* p)
{
    bt_fake::page_params = *p;
    return call(fmt("start_page_scan(%d)", idx), "start_page_scan");
}

// Only the request is recorded. The activity's end is not reported from here; the test does that
// through the kept callback table.
uint16_t __wrap_gapm_stop_activity(uint8_t idx) { return call(fmt("stop(%d)", idx), "stop"); }
uint16_t __wrap_gapm_delete_activity(uint8_t idx) { return call(fmt("delete(%d)", idx), "delete"); }

// ---- links ---------------------------------------------------------------------------------

uint16_t __wrap_gapc_bt_connection_cfm(uint8_t conidx, uint32_t, const gapc_bond_data_t* p_data)
{
    // cfm_data is all zeros when no bond data is given, so this flag is what tells that case from
    // zeroed data.
    bt_fake::cfm_with_data = p_data != nullptr;
    bt_fake::cfm_data = p_data != nullptr ? *p_data : gapc_bond_data_t{};
    return call(fmt("connection_cfm(%d,%s)", conidx, p_data != nullptr ? "data" : "NULL"), "connection_cfm");
}

uint16_t __wrap_gapc_disconnect(uint8_t conidx, uint32_t, uint16_t reason, gapc_proc_cmp_cb)
{
    // The completion callback is ignored, here and in the role switch, so no completion reaches
    // the applet from these wrappers.
    return call(fmt("disconnect(%d,0x%02X)", conidx, reason), "disconnect");
}

uint16_t __wrap_gapc_bt_switch_role(uint8_t conidx, uint32_t, uint8_t role, gapc_proc_cmp_cb)
{
    return call(fmt("switch_role(%d,%d)", conidx, role), "switch_role");
}

// ---- HFP -------------------------------------------------------------------------------------

uint16_t __wrap_hfp_hf_add_profile(const hfp_hf_cfg_t* p_cfg, uint8_t nb_links, const hfp_hf_cb_t* p_cb)
{
    // The configuration is copied but the table is kept by pointer. Both are taken even when a
    // failure status is set, unlike in the create wrappers.
    bt_fake::hfp_cfg = *p_cfg;
    bt_fake::hfp_cbs = p_cb;
    return call(fmt("hfp_add_profile(%d)", nb_links), "hfp_add_profile");
}
// The four volume setters share the key "x", so a status set for it applies to them all.
uint16_t __wrap_hfp_hf_set_default_microphone_volume(uint8_t v) { return call(fmt("default_mic(%d)", v), "x"); }
uint16_t __wrap_hfp_hf_set_default_speaker_volume(uint8_t v) { return call(fmt("default_speaker(%d)", v), "x"); }
uint16_t __wrap_hfp_hf_set_microphone_volume(uint8_t c, uint8_t v) { return call(fmt("mic(%d,%d)", c, v), "x"); }
uint16_t __wrap_hfp_hf_set_speaker_volume(uint8_t c, uint8_t v) { return call(fmt("speaker(%d,%d)", c, v), "x"); }
uint16_t __wrap_hfp_hf_answer_call(uint8_t c) { return call(fmt("answer(%d)", c), "answer"); }
uint16_t __wrap_hfp_hf_reject_call(uint8_t c) { return call(fmt("reject(%d)", c), "reject"); }
uint16_t __wrap_hfp_hf_hang_up_call(uint8_t c) { return call(fmt("hang_up(%d)", c), "hang_up"); }
uint16_t __wrap_hfp_hf_initiate_outgoing_call(uint8_t c, const hfp_hf_outgoing_call_t* p)
{
    // At most 24 characters of the number are read, so a full field without a terminator does not
    // run over.
    return call(fmt("dial(%d,%d,%.24s)", c, p->type, p->number), "dial");
}
uint16_t __wrap_hfp_hf_enable_calling_line_notification(uint8_t c, uint8_t e)
{
    return call(fmt("clip(%d,%d)", c, e), "clip");
}
uint16_t __wrap_hfp_hf_send_battery_level(uint8_t level) { return call(fmt("battery(%d)", level), "battery"); }
uint16_t __wrap_hfp_hf_send_audio_packet_req(uint8_t c) { return call(fmt("packet_req(%d)", c), "packet_req"); }
uint16_t __wrap_hfp_hf_setup_audio_data_path(uint8_t c, uint8_t dir, uint8_t dp_id, const uint8_t* p_codec_id,
                                              uint32_t, uint8_t, const uint8_t*)
{
    // Of the codec id only the first byte is logged, and the last three arguments are dropped. For
    // link 0, direction 1, path 0x05 and codec 2 the line is "setup_dp(0,1,0x05,2)".
    return call(fmt("setup_dp(%d,%d,0x%02X,%d)", c, dir, dp_id, p_codec_id[0]), "setup_dp");
}
uint16_t __wrap_hfp_hf_remove_audio_data_path(uint8_t c, uint8_t dir_bf)
{
    return call(fmt("remove_dp(%d,%d)", c, dir_bf), "remove_dp");
}
// Does not go through call(), so asking for the size leaves no line in the log and cannot disturb
// a comparison of calls.
uint16_t __wrap_hfp_hf_get_audio_tx_size(void) { return bt_fake::audio_tx_size; }

// ---- kernel ---------------------------------------------------------------------------------

uint8_t __wrap_co_timer_start(co_timer_t* p_timer, uint32_t delay_ms)
{
    bt_fake::timer = p_timer;
    bt_fake::timer_ms = delay_ms;
    // The result of call() is not used: a status set for "timer" has no effect and the start
    // reports 0.
    call(fmt("timer(%u)", (unsigned)delay_ms), "timer");
    return 0;
}

uint8_t __wrap_ke_event_callback_set(uint8_t type, ke_event_cb_t)
{
    // The handler is not kept, only the event type is logged.
    call(fmt("event_callback(%d)", type), "event_callback");
    return 0;
}

// Goes to its own list, not to calls, so the order between the two is not recorded.
void __wrap_ke_event_set(uint8_t type) { bt_fake::events_set.push_back(type); }

long __wrap_NotifyRadioTask(void)
{
    bt_fake::radio_task_notified++;
    return 1;
}

}  // extern "C"
