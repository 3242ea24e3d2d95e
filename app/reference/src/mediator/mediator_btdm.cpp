// The dualmode_media_fw mediator: every component configured and bound in
// one fixed order, the second wave once the controller is configured, and
// the buttons handed between the A2DP sink and the hands-free applet.
#include "mediator_btdm.h"

#include <initializer_list>

#include "app_bt_audio.h"
#include "applet_a2dp_sink.h"
#include "applet_bt_connection.h"
#include "applet_bt_inquiry_scan.h"
#include "applet_bt_page_scan.h"
#include "applet_configuration.h"
#include "applet_hfp_hands_free.h"
#include "applet_le_advertising.h"
#include "applet_le_connection.h"
#include "applet_security.h"
#include "bond_data_prov_volatile.h"
#include "gap.h"
#include "gapm.h"
#include "input_prov_audio.h"
#include "input_prov_button.h"
#include "intermediary_bt_peripheral.h"
#include "intermediary_le_peripheral.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "output_prov_console.h"

namespace {

// Writable and lasting: the configuration applet keeps the pointer and puts
// the controller's address in place of the placeholder.
char g_default_name[] = "BTDM_00:00:00:00:00:00";
constexpr uint16_t kAppearance = 0;
const char kApplicationName[] = "BTDM";

constexpr uint16_t kA2dpSinkId = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_A2DP_SINK);
constexpr uint16_t kHfpId = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_HFP_HANDS_FREE);
// The button provider receives these ids as plain numbers, so the build stops if a changed subtype
// or id layout moves either one.
static_assert(kA2dpSinkId == 593 && kHfpId == 609);

const component_mediator_intf_t* const configuration = &applet_configuration_mediator_intf;
const component_mediator_intf_t* const bt_intermediary = &intermediary_bt_peripheral_mediator_intf;
const component_mediator_intf_t* const le_intermediary = &intermediary_le_peripheral_mediator_intf;
const component_mediator_intf_t* const bt_connection = &applet_bt_connection_mediator_intf;
const component_mediator_intf_t* const security = &applet_security_mediator_intf;
const component_mediator_intf_t* const inquiry_scan = &applet_bt_inquiry_scan_mediator_intf;
const component_mediator_intf_t* const page_scan = &applet_bt_page_scan_mediator_intf;
const component_mediator_intf_t* const le_advertising = &applet_le_advertising_mediator_intf;
const component_mediator_intf_t* const le_connection = &applet_le_connection_mediator_intf;
const component_mediator_intf_t* const a2dp_sink = &applet_a2dp_sink_mediator_intf;
const component_mediator_intf_t* const hfp = &applet_hfp_hands_free_mediator_intf;
const component_mediator_intf_t* const bond_data = &bond_data_prov_volatile_mediator_intf;
const component_mediator_intf_t* const console = &output_prov_console_mediator_intf;
const component_mediator_intf_t* const buttons = &input_prov_button_mediator_intf;
const component_mediator_intf_t* const audio_input = &input_prov_audio_mediator_intf;
const component_mediator_intf_t* const audio_output = &output_prov_audio_mediator_intf;

// Moves the buttons from one applet to another. The ids go by address, and the addresses are those
// of this function's own parameters, so they are good only until it returns. STOP for the old
// receiver goes out before START for the new one.
void buttons_to(uint16_t from, uint16_t to)
{
    buttons->control(COMPONENT_CONTROL_STOP, &from);
    buttons->control(COMPONENT_CONTROL_START, &to);
}

}  // namespace

extern "C" {

// Runs the first wave only: it ends by starting the configuration applet, and the A2DP sink, the
// hands-free applet and the start of both intermediaries wait for that applet's
// COMPONENT_EVENT_STARTED. The cfg records below are locals and end with this call.
void mediator_btdm_start(void)
{
    gapm_config_t config = {};
    config.role = (uint8_t)(GAP_ROLE_LE_PERIPHERAL | GAP_ROLE_BT_CLASSIC);
    config.pairing_mode = GAPM_PAIRING_MODE_ALL;
    config.privacy_cfg = GAPM_PRIV_CFG_PRIV_EN_BIT;
    config.renew_dur = 1500;
    // Octets and time belong together: on the LE 1M PHY a 27-octet payload becomes 41 bytes with
    // preamble, access address, header, MIC and CRC, and 41 * 8 bits at 1 Mbit/s take 328 us.
    config.sugg_max_tx_octets = 27;
    config.sugg_max_tx_time = 328;
    config.class_of_device = 0x200408;
    config.dflt_link_policy = 7;

    const intermediary_bt_peripheral_cfg_t bt_cfg = {mediator_btdm_cb_event_connection, nullptr, g_default_name,
                                                     nullptr};
    // Without a security cfg the image's defaults apply, and without event callbacks LE events end
    // in the intermediary's own handling.
    const intermediary_le_peripheral_cfg_t le_cfg = {le_advertising, nullptr, nullptr, nullptr, nullptr,
                                                     applet_le_advertising_is_active};
    const input_prov_button_cfg_t button_cfg = {kHfpId};

    configuration->configure(nullptr, mediator_btdm_cb_event_configuration);
    bt_intermediary->configure(&bt_cfg, nullptr);
    le_intermediary->configure(&le_cfg, nullptr);
    bond_data->configure(nullptr, nullptr);
    console->configure(nullptr, nullptr);
    buttons->configure(&button_cfg, nullptr);

    // These binds follow the configure calls because applets are also configured through an
    // intermediary: the LE one sets up security, le_advertising and le_connection. The A2DP sink
    // and hands-free applets are absent, as they are configured only in the second wave.
    for (const component_mediator_intf_t* c :
         {configuration, bt_connection, security, inquiry_scan, page_scan, le_advertising, le_connection}) {
        c->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &output_prov_console_intf);
    }
    for (const component_mediator_intf_t* c : {bt_connection, le_connection, security}) {
        c->bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
    }
    output_prov_console_intf.output(COMPONENT_ID_MEDIATOR, OUTPUT_TYPE_MEDIATOR_NAME, kApplicationName);
    audio_input->bind(COMPONENT_TYPE_INPUT_PROV_AUDIO, &app_bt_audio_input_prov_intf);
    // The provider copies this table and drops audio reports until it has one, so the bind comes
    // before anything that can start a stream.
    audio_output->bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &app_bt_audio_output_prov_intf);

    const applet_configuration_start_t start = {&config, g_default_name, kAppearance};
    configuration->control(COMPONENT_CONTROL_START, &start);
}

// The second wave, run on STARTED whatever the status; other event types change nothing. Each
// applet is configured before its providers are bound.
void mediator_btdm_cb_event_configuration(uint16_t type, uint16_t status, const void* p_params)
{
    (void)status;
    (void)p_params;
    if (type != COMPONENT_EVENT_STARTED) {
        return;
    }
    a2dp_sink->configure(nullptr, nullptr);
    buttons->configure(nullptr, nullptr);
    a2dp_sink->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &output_prov_console_intf);
    a2dp_sink->bind(APPLET_A2DP_SINK_OUTPUT_PROV_AUDIO, &output_prov_audio_intf);
    a2dp_sink->bind(COMPONENT_TYPE_INPUT_PROVIDER, &input_prov_button_intf);

    const applet_hfp_hands_free_cfg_t hfp_cfg = {true, false, 0, 0};
    hfp->configure(&hfp_cfg, mediator_btdm_cb_event);
    hfp->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &output_prov_console_intf);
    hfp->bind(COMPONENT_TYPE_INPUT_PROVIDER, &input_prov_button_intf);
    hfp->bind(APPLET_HFP_HANDS_FREE_INPUT_PROV_AUDIO, &input_prov_audio_intf);
    hfp->bind(APPLET_HFP_HANDS_FREE_OUTPUT_PROV_AUDIO, &output_prov_audio_intf);

    // The intermediaries start last, so that a peer that connects finds the A2DP sink and
    // hands-free applets configured and bound.
    bt_intermediary->control(COMPONENT_CONTROL_START, nullptr);
    le_intermediary->control(COMPONENT_CONTROL_START, nullptr);
}

void mediator_btdm_cb_event(uint16_t type, uint16_t status, const void* p_params)
{
    (void)status;
    (void)p_params;
    switch (type) {
    case APPLET_HFP_HANDS_FREE_EVENT_INCOMING_CALL:
    case APPLET_HFP_HANDS_FREE_EVENT_CALL_STARTED:
        // If a call reports both events, this runs twice: STOP for 593 and START for 609 go out
        // again, so the button provider has to accept the repeated pair. A call reported only as
        // started still moves the buttons.
        buttons_to(kA2dpSinkId, kHfpId);
        break;
    case APPLET_HFP_HANDS_FREE_EVENT_CALL_TERMINATED:
        buttons_to(kHfpId, kA2dpSinkId);
        break;
    default:
        break;
    }
}

// Ties the A2DP sink's use of the buttons to the connection: CONNECTED sends START for 593,
// DISCONNECTED sends STOP for it, and other types are ignored.
void mediator_btdm_cb_event_connection(uint16_t type, uint16_t status, const void* p_params)
{
    (void)status;
    (void)p_params;
    const uint16_t id = kA2dpSinkId;
    if (type == COMPONENT_EVENT_CONNECTED) {
        buttons->control(COMPONENT_CONTROL_START, &id);
    } else if (type == COMPONENT_EVENT_DISCONNECTED) {
        buttons->control(COMPONENT_CONTROL_STOP, &id);
    }
}

}  // extern "C"
