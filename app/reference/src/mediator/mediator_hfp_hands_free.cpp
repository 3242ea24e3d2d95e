// The handsfree_fw mediator: every component configured and bound in one
// fixed order, the second wave once the controller is configured, and the
// buttons given to the hands-free applet around calls.
#include "mediator_hfp_hands_free.h"

#include <initializer_list>

#include "app_bt_audio.h"
#include "applet_bt_connection.h"
#include "applet_bt_inquiry_scan.h"
#include "applet_bt_page_scan.h"
#include "applet_configuration.h"
#include "applet_hfp_hands_free.h"
#include "applet_security.h"
#include "bond_data_prov_volatile.h"
#include "gap.h"
#include "gapm.h"
#include "input_prov_audio.h"
#include "input_prov_button.h"
#include "input_prov_simu_battery_level.h"
#include "intermediary_bt_peripheral.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "output_prov_console.h"

namespace {

// Writable and lasting: the configuration applet keeps the pointer and puts
// the controller's address in place of the placeholder.
char g_default_name[] = "HFP_HF_00:00:00:00:00:00";
// Goes to the configuration applet beside g_default_name as the third member of its start record.
constexpr uint16_t kAppearance = 0;
const char kApplicationName[] = "HFP Hands Free";

// The one id under which the button provider knows the hands-free applet: its configuration names
// it, and each later START or STOP passes it again. The assertion below pins the value, so a
// change in the component type or subtype numbering stops the build instead of shifting the id
// unnoticed.
constexpr uint16_t kHfpId = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_HFP_HANDS_FREE);
static_assert(kHfpId == 609);

// Handles to the components' mediator interfaces, through which this mediator configures, binds
// and controls them. The plain provider interfaces bound further down, such as
// input_prov_button_intf, are separate objects.
const component_mediator_intf_t* const configuration = &applet_configuration_mediator_intf;
const component_mediator_intf_t* const bt_intermediary = &intermediary_bt_peripheral_mediator_intf;
const component_mediator_intf_t* const bt_connection = &applet_bt_connection_mediator_intf;
const component_mediator_intf_t* const security = &applet_security_mediator_intf;
const component_mediator_intf_t* const inquiry_scan = &applet_bt_inquiry_scan_mediator_intf;
const component_mediator_intf_t* const page_scan = &applet_bt_page_scan_mediator_intf;
const component_mediator_intf_t* const hfp = &applet_hfp_hands_free_mediator_intf;
const component_mediator_intf_t* const bond_data = &bond_data_prov_volatile_mediator_intf;
const component_mediator_intf_t* const console = &output_prov_console_mediator_intf;
const component_mediator_intf_t* const buttons = &input_prov_button_mediator_intf;
const component_mediator_intf_t* const battery = &input_prov_simu_battery_level_mediator_intf;
const component_mediator_intf_t* const audio_input = &input_prov_audio_mediator_intf;
const component_mediator_intf_t* const audio_output = &output_prov_audio_mediator_intf;

}  // namespace

extern "C" {

// Runs in three steps: configure, bind, then start the configuration applet. The hands-free applet
// is left out here, as its set-up waits for the STARTED event.
void mediator_hfp_hands_free_start(void)
{
    // Zeroed first, so a field not set below is 0. The record is a local: its address is good only
    // until this function returns, unlike g_default_name, which is static.
    gapm_config_t config = {};
    config.role = GAP_ROLE_BT_CLASSIC;
    config.pairing_mode = GAPM_PAIRING_BT_SSP;
    config.privacy_cfg = 0;
    config.renew_dur = 1500;
    config.sugg_max_tx_octets = 27;
    config.sugg_max_tx_time = 328;
    config.class_of_device = 0x200408;
    config.dflt_link_policy = 7;

    const intermediary_bt_peripheral_cfg_t bt_cfg = {nullptr, nullptr, g_default_name, nullptr};
    const input_prov_button_cfg_t button_cfg = {kHfpId};
    const input_prov_simu_battery_level_cfg_t battery_cfg = {100, 10};

    // Registers the callback that begins the second wave, so it has to come before the START at
    // the end. The other components configured here get a null callback and report nothing to this
    // mediator.
    configuration->configure(nullptr, mediator_hfp_hands_free_cb_event_configuration);
    bt_intermediary->configure(&bt_cfg, nullptr);
    bond_data->configure(nullptr, nullptr);
    console->configure(nullptr, nullptr);
    buttons->configure(&button_cfg, nullptr);
    battery->configure(&battery_cfg, nullptr);

    // These six share one console provider. The hands-free applet is absent because it receives
    // the same binding in the second wave.
    for (const component_mediator_intf_t* c : {configuration, bt_connection, security, inquiry_scan, page_scan, battery}) {
        c->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &output_prov_console_intf);
    }
    // Both applets get the same bond provider, so they work on one set of bonds.
    for (const component_mediator_intf_t* c : {bt_connection, security}) {
        c->bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
    }
    output_prov_console_intf.output(COMPONENT_ID_MEDIATOR, OUTPUT_TYPE_MEDIATOR_NAME, kApplicationName);
    // The lower half of the audio path. The second wave binds input_prov_audio_intf and
    // output_prov_audio_intf to the hands-free applet, which joins it to these application
    // providers.
    audio_input->bind(COMPONENT_TYPE_INPUT_PROV_AUDIO, &app_hfp_hf_input_prov_intf);
    audio_output->bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &app_hfp_hf_output_prov_intf);

    const applet_configuration_start_t start = {&config, g_default_name, kAppearance};
    // Comes last so that every binding above is in place whenever the STARTED event arrives.
    configuration->control(COMPONENT_CONTROL_START, &start);
}

void mediator_hfp_hands_free_cb_event_configuration(uint16_t type, uint16_t status, const void* p_params)
{
    (void)status;
    (void)p_params;
    // Any other event of the configuration applet is ignored, so the second wave runs once for
    // each STARTED event.
    if (type != COMPONENT_EVENT_STARTED) {
        return;
    }
    const applet_hfp_hands_free_cfg_t hfp_cfg = {true, false, 0, 0};
    // The applet is configured and bound before the intermediary and the battery start, so what
    // they set in motion finds its callback and providers ready.
    hfp->configure(&hfp_cfg, mediator_hfp_hands_free_cb_event);
    hfp->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &output_prov_console_intf);
    hfp->bind(COMPONENT_TYPE_INPUT_PROVIDER, &input_prov_button_intf);
    // Battery and audio use the applet's own binding types, which keeps the battery apart from the
    // buttons, bound as the general input provider.
    hfp->bind(APPLET_HFP_HANDS_FREE_INPUT_PROV_BATTERY, &input_prov_simu_battery_level_intf);
    hfp->bind(APPLET_HFP_HANDS_FREE_INPUT_PROV_AUDIO, &input_prov_audio_intf);
    hfp->bind(APPLET_HFP_HANDS_FREE_OUTPUT_PROV_AUDIO, &output_prov_audio_intf);

    bt_intermediary->control(COMPONENT_CONTROL_START, nullptr);
    battery->control(COMPONENT_CONTROL_START, nullptr);
}

void mediator_hfp_hands_free_cb_event(uint16_t type, uint16_t status, const void* p_params)
{
    (void)status;
    (void)p_params;
    const uint16_t id = kHfpId;
    switch (type) {
    case APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL:
    // Both events lead to the same START. A call that raises both, first incoming and then
    // started, sends START twice for the same id and STOP once.
    case APPLET_HFP_HANDS_FREE_EVENT_CALL_STARTED:
        buttons->control(COMPONENT_CONTROL_START, &id);
        break;
    case APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED:
        buttons->control(COMPONENT_CONTROL_STOP, &id);
        break;
    default:
        break;
    }
}

}  // extern "C"
