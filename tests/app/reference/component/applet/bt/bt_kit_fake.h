// The kit's BR/EDR calls as the BR/EDR applets make them, recorded at the
// applet boundary (link-time wrappers, bt_kit_fake.cpp): each call appends
// one line "name(args)" to calls, and returns the status set for its name
// (0 unless set). The callback tables handed over are kept, so that a test
// plays the kit's side.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "co_timer.h"
#include "component.h"
#include "gapc.h"
#include "gapm_bt.h"
#include "hfp_hf.h"

namespace bt_fake {

extern std::vector<std::string> calls;
extern std::map<std::string, uint16_t> status;

// Scans.
extern const gapm_bt_inquiry_scan_cb_actv_t* inquiry_cbs;
extern const gapm_bt_page_scan_cb_actv_t* page_cbs;
extern uint8_t next_actv_idx;
extern std::vector<uint8_t> eir;  // the EIR data of the last inquiry scan start
extern gapm_bt_inquiry_scan_param_t inquiry_params;
extern gapm_bt_page_scan_param_t page_params;

// Links.
extern bool cfm_with_data;
extern gapc_bond_data_t cfm_data;

// HFP.
extern const hfp_hf_cb_t* hfp_cbs;
extern hfp_hf_cfg_t hfp_cfg;
extern uint16_t audio_tx_size;

// Kernel: the last timer armed and its delay; events set.
extern co_timer_t* timer;
extern uint32_t timer_ms;
extern std::vector<uint8_t> events_set;
extern int radio_task_notified;

void reset();
// The calls since the last take, and forgets them.
std::vector<std::string> take();

// What the applets hand the providers, recorded.
struct Out {
    uint16_t id;
    uint16_t type;
    std::string text;            // OUTPUT_TYPE_STRING
    std::vector<uint8_t> bytes;  // small payloads, copied
};
extern std::vector<Out> outputs;
extern const output_prov_intf_t kConsole;
std::vector<std::string> lines();  // the printed lines, and forgets every output

struct Evt {
    uint16_t type;
    uint16_t status;
    std::vector<uint8_t> payload;
};
extern std::vector<Evt> events;
void cb_event(uint16_t type, uint16_t status, const void* p);

}  // namespace bt_fake
