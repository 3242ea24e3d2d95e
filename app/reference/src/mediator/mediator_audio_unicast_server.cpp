// The cis_acceptor_fw mediator: every component configured, bound and the
// configuration applet started, in one fixed order.
#include "mediator_audio_unicast_server.h"

#include <string.h>

#include <initializer_list>

#include "applet_audio_capabilities_server.h"
#include "applet_audio_unicast_server.h"
#include "applet_configuration.h"
#include "applet_gaf_advertising.h"
#include "applet_le_connection.h"
#include "applet_security.h"
#include "app_le_audio_config.h"
#include "bond_data_prov_volatile.h"
#include "data_path_prov_control_out.h"
#include "gaf.h"
#include "gap.h"
#include "gapm.h"
#include "input_prov_control.h"
#include "intermediary_le_peripheral.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "output_prov_console.h"

namespace {

// The name stays valid for the device's life: the configuration applet keeps
// the pointer.
const char kDefaultName[] = "ZELVANE_AUDIO";
constexpr uint16_t kAppearance = 0x0941;
const char kApplicationName[] = "Audio Unicast Server";

constexpr uint16_t kSuggMaxTxOctets = 251;
constexpr uint16_t kSuggMaxTxTimeUs = 17040;
constexpr uint16_t kRenewDurS = 1500;
constexpr uint32_t kClassOfDevice = 0x200408;

// Pairing: no input or output, bonding with MITM and secure connections,
// 16-byte keys; the peer distributes its encryption and identity keys, the
// device its encryption key.
const applet_security_mediator_cfg_t kSecurityCfg = {
    GAP_NO_SEC,
    {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, GAP_KDIST_ENCKEY | GAP_KDIST_IDKEY,
     GAP_KDIST_ENCKEY},
};

const component_mediator_intf_t* const configuration = &applet_configuration_mediator_intf;
const component_mediator_intf_t* const intermediary = &intermediary_le_peripheral_mediator_intf;
const component_mediator_intf_t* const gaf_advertising = &applet_gaf_advertising_mediator_intf;
const component_mediator_intf_t* const le_connection = &applet_le_connection_mediator_intf;
const component_mediator_intf_t* const security = &applet_security_mediator_intf;
const component_mediator_intf_t* const capabilities = &applet_audio_capabilities_server_mediator_intf;
const component_mediator_intf_t* const unicast = &applet_audio_unicast_server_mediator_intf;
const component_mediator_intf_t* const bond_data = &bond_data_prov_volatile_mediator_intf;
const component_mediator_intf_t* const data_path_out = &data_path_prov_control_out_mediator_intf;
const component_mediator_intf_t* const command_channel = &input_prov_control_mediator_intf;
const component_mediator_intf_t* const console = &output_prov_console_mediator_intf;
const component_mediator_intf_t* const audio_output = &output_prov_audio_mediator_intf;

}  // namespace

extern "C" {

void mediator_audio_unicast_server_start(void)
{
    gapm_config_t config = {};
    config.role = GAP_ROLE_LE_PERIPHERAL;
    config.pairing_mode = GAPM_PAIRING_MODE_ALL;
    config.privacy_cfg = 0;
    config.renew_dur = kRenewDurS;
    config.sugg_max_tx_octets = kSuggMaxTxOctets;
    config.sugg_max_tx_time = kSuggMaxTxTimeUs;
    config.class_of_device = kClassOfDevice;
    config.dflt_link_policy = 0;

    const intermediary_le_peripheral_cfg_t intermediary_cfg = {
        gaf_advertising, &kSecurityCfg, nullptr, nullptr, nullptr, nullptr,
    };
    const applet_audio_capabilities_server_cfg_t capabilities_cfg = {GAF_LOC_FRONT_CENTER_BIT, 0, 0, 0, 1, 1};
    const applet_audio_unicast_server_cfg_t unicast_cfg = {1, 0, 1};
    input_prov_control_cfg_t command_channel_cfg = {};
    command_channel_cfg.nb_bound_components = 1;
    static_assert(sizeof kDefaultName <= sizeof command_channel_cfg.app_name);
    memcpy(command_channel_cfg.app_name, kDefaultName, sizeof kDefaultName);

    configuration->configure(nullptr, mediator_audio_unicast_server_cb_event_configuration);
    intermediary->configure(&intermediary_cfg, nullptr);
    capabilities->configure(&capabilities_cfg, nullptr);
    unicast->configure(&unicast_cfg, nullptr);
    bond_data->configure(nullptr, nullptr);
    data_path_out->configure(nullptr, nullptr);
    command_channel->configure(&command_channel_cfg, nullptr);
    console->configure(nullptr, nullptr);

    command_channel->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &output_prov_console_intf);
    for (const component_mediator_intf_t* c : {gaf_advertising, security, unicast, capabilities}) {
        c->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &output_prov_console_intf);
    }
    // The command channel stands in front of the console (it forwards every
    // output to it) for the outputs its host hears of: the controller's
    // address (configuration), the links (LE connection) and the streams
    // (data path).
    for (const component_mediator_intf_t* c : {configuration, le_connection, data_path_out}) {
        c->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &input_prov_control_output_intf);
    }
    for (const component_mediator_intf_t* c : {le_connection, security, capabilities, unicast}) {
        c->bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
    }
    // The host's commands on the channel (DISCONNECT of a link) reach the LE
    // connection applet, its one registered consumer.
    le_connection->bind(COMPONENT_TYPE_INPUT_PROVIDER, &input_prov_control_input_intf);
    // The command channel takes a data path provider only as one of the
    // sending side (type 7): this bind gives it none.
    command_channel->bind(COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER, &data_path_prov_control_out_intf);
    unicast->bind(COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER, &data_path_prov_control_out_intf);
    unicast->bind(APPLET_AUDIO_UNICAST_SERVER_OUTPUT_PROV_AUDIO, &output_prov_audio_intf);

    output_prov_console_intf.output(COMPONENT_ID_MEDIATOR, OUTPUT_TYPE_MEDIATOR_NAME, kApplicationName);
    audio_output->bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &app_unicast_server_output_prov_intf);

    const applet_configuration_start_t start = {&config, kDefaultName, kAppearance};
    configuration->control(COMPONENT_CONTROL_START, &start);
}

void mediator_audio_unicast_server_cb_event_configuration(uint16_t type, uint16_t status, const void* p_params)
{
    (void)status;
    (void)p_params;
    if (type != COMPONENT_EVENT_STARTED) {
        return;
    }
    intermediary->control(COMPONENT_CONTROL_START, nullptr);
    unicast->bind(COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER, &data_path_prov_control_out_intf);
}

}  // extern "C"
