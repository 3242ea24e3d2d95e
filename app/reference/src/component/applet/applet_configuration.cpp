// The configuration applet: the controller configuration block, then the
// host stack's configuration procedures one completion at a time.
#include "applet_configuration.h"

#include <string.h>

#include "gapc.h"
#include "hci.h"
#include "hl_hci.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"
#include "zv_hal_mcuctrl.h"
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "bt_util.h"
#endif

// {tag, status 0x06, length, value little-endian} entries, then zeros.
uint8_t app_nvds_data[APP_NVDS_DATA_SIZE] = {
    'N', 'V', 'D', 'S',
    0x01, 0x06, 6, 0x22, 0x44, 0x66, 0x88, 0x48, 0x59,  // PARAM_ID_BD_ADDRESS, replaced at START
    0x07, 0x06, 2, 0xF4, 0x01,                          // PARAM_ID_LPCLK_DRIFT 500
    0x0D, 0x06, 2, 0x20, 0x03,                          // PARAM_ID_EXT_WAKEUP_TIME 800
    0x0E, 0x06, 2, 0x20, 0x03,                          // PARAM_ID_OSC_WAKEUP_TIME 800
    0x0F, 0x06, 2, 0x20, 0x03,                          // PARAM_ID_RM_WAKEUP_TIME 800
    0x11, 0x06, 1, 1,                                   // PARAM_ID_SLEEP_ENABLE
    0x51, 0x06, 1, 0,                                   // PARAM_ID_LE_QOS_ENABLE
    0x2F, 0x06, 4, 0x00, 0x00, 0x08, 0x00,              // PARAM_ID_TRACER_CONFIG 0x00080000
    0x10, 0x06, 1, 0,                                   // PARAM_ID_LP_MODE_ENABLE
};

namespace {

constexpr gap_le_feats_t default_le_feats = {{0xFF, 0x79, 0xFF, 0xFF, 0xBE, 0x19, 0x00, 0x00}};
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
constexpr gap_bt_feats_t default_bt_feats = {{0xBF, 0xEE, 0x4D, 0xFE, 0xDB, 0xFF, 0x7B, 0x87}};
#endif

// The search pattern is 17 characters, six pairs of zeros joined by five colons; placeholder_len
// leaves out the terminating zero so that a match can occur in the middle of a name.
constexpr char placeholder[] = "00:00:00:00:00:00";
constexpr size_t placeholder_len = sizeof placeholder - 1;

// Null until configure has allocated it. Control and bind test it; the helpers and callbacks below
// use it untested, because they run only once start() has been reached, which needs it set.
applet_configuration_env_t* p_env;

// The arguments are evaluated only when a provider is bound, so they must not carry side effects
// the chain depends on.
#define APPLET_CONFIGURATION_PRINT(...)                                                                       \
    do {                                                                                                      \
        if (p_env->p_output_intf != nullptr) {                                                                \
            output_prov_print_debug(p_env->p_output_intf->output, APPLET_CONFIGURATION_ID, __VA_ARGS__);      \
        }                                                                                                     \
    } while (0)

void output(uint16_t type, const void* p_param)
{
    if (p_env->p_output_intf != nullptr) {
        p_env->p_output_intf->output(APPLET_CONFIGURATION_ID, type, p_param);
    }
}

// Declared ahead because step_done and run call each other: a refused start re-enters the step
// machine.
void step_done(uint32_t step, uint16_t status);

void cb_proc_cmp(uint32_t metainfo, uint16_t status)
{
    // The metainfo is the step id given when the procedure was started, so one callback serves all
    // these steps.
    step_done(metainfo, status);
}

// A procedure the host stack refuses to start has no completion: the step
// ends here with the refusal, so the mediator still hears of it.
void run(uint32_t step, uint16_t started)
{
    // An accepted procedure needs nothing here, as its completion arrives through cb_proc_cmp. A
    // refusal follows the same rules as a failed completion: a refused name step is reported and
    // ends the chain, while a refused last feature step still leads to configure_host.
    if (started != GAP_ERR_NO_ERROR) {
        step_done(step, started);
    }
}

// Ends the chain: the callers start no further step after it. A missing mediator callback is
// allowed, and then only the print remains.
void report(uint16_t status)
{
    APPLET_CONFIGURATION_PRINT("Configuration %s", status == GAP_ERR_NO_ERROR ? "OK" : "Error");
    if (p_env->cb_mediator_event != nullptr) {
        p_env->cb_mediator_event(COMPONENT_EVENT_STARTED, status, nullptr);
    }
}

void configure_host()
{
    (void)gapm_le_set_appearance(p_env->appearance);
    // The name has to be in place before gapm_configure is started, because cb_bdaddr reads it
    // back through utils_get_device_name later in the chain.
    utils_set_device_name(p_env->p_default_name);
    run(EVENT_CONFIGURATION_DONE,
        gapm_configure(EVENT_CONFIGURATION_DONE, &p_env->config, utils_cb_gap_get(), cb_proc_cmp));
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// Every placeholder in the name, in place, by the address text.
void replace_placeholder(char* p_name, uint16_t length, const gap_addr_t* p_addr)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // The sum is computed in size_t, so it cannot wrap at 16 bits, and a name shorter than 17
    // characters never enters the loop.
    for (uint16_t pos = 0; pos + placeholder_len <= length; pos++) {
        if (memcmp(&p_name[pos], placeholder, placeholder_len) != 0) {
            continue;
        }
        for (size_t byte = 0; byte < GAP_BD_ADDR_LEN; byte++) {
            // Each address byte takes three characters of the text, two digits and a colon. Byte 1
            // with value 0x4A writes '4' at pos + 3 and 'A' at pos + 4; the colon at pos + 5 is
            // left as it is.
            p_name[pos + 3 * byte] = hex[p_addr->addr[byte] >> 4];
            p_name[pos + 3 * byte + 1] = hex[p_addr->addr[byte] & 0x0F];
        }
        // Together with the loop's own increment this moves on by 17, to the first character after
        // the text just written.
        pos += placeholder_len - 1;
    }
}
#endif

// Takes up the chain after the address read. It has its own callback because the completion
// carries the address, so it reports failures itself instead of going through step_done.
void cb_bdaddr(uint32_t metainfo, uint16_t status, const gap_addr_t* p_addr)
{
    (void)metainfo;
    // A success without an address is turned into a failure, since the code below passes the
    // address on and reads it.
    if (status == GAP_ERR_NO_ERROR && p_addr == nullptr) {
        status = GAP_ERR_UNEXPECTED;
    }
    if (status != GAP_ERR_NO_ERROR) {
        report(status);
        return;
    }
    output(OUTPUT_TYPE_CONTROLLER_BD_ADDR, p_addr);
    const char* p_name = utils_get_device_name();
    // An unset name is handled as an empty one: length 0, so strlen never sees a null pointer.
    if (p_name == nullptr) {
        p_name = "";
    }
    const uint16_t length = (uint16_t)strlen(p_name);
    // Names with a placeholder are writable (the mediator's own buffers);
    // a name without one is never written.
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    if (length > placeholder_len - 1) {
        replace_placeholder(const_cast<char*>(p_name), length, p_addr);
    }
#else
    bt_replace_bd_addr_placeholder(const_cast<char*>(p_name), length, p_addr);
#endif
    output(OUTPUT_TYPE_DEVICE_NAME, p_name);
    // Started only after the address has been filled in, so the host stack is given the final
    // text.
    run(EVENT_CONFIGURATION_NAME_SET, gapm_set_name(EVENT_CONFIGURATION_NAME_SET, (uint8_t)length,
                                                    reinterpret_cast<const uint8_t*>(p_name), cb_proc_cmp));
}

// Each case starts the next step, whose completion comes back here with its own id. With
// ZV_IMAGE_CIS_ACCEPTOR_FW the ids run 5 (LE features), 1 (configured), 3 (address, through
// cb_bdaddr), 2 (name), 4 (TX power), then the report; the other images put 6 after 5, and 7 and 8
// after 4.
void step_done(uint32_t step, uint16_t status)
{
    // The last feature step goes on whatever its status: a controller that
    // keeps its own feature set still gets configured.
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    if (step == EVENT_LE_DEFAULT_FEATS_SET) {
        configure_host();
        return;
    }
#else
    if (step == EVENT_BT_DEFAULT_FEATS_SET) {
        configure_host();
        return;
    }
#endif
    if (status != GAP_ERR_NO_ERROR) {
        // Returning here keeps a failed step from starting its successor, so the mediator gets one
        // event and not a second one from later steps.
        report(status);
        return;
    }
    switch (step) {
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    // Reached only on success: in these images a failed LE feature step is caught by the status
    // check above, and only the BR/EDR feature step is exempt from it.
    case EVENT_LE_DEFAULT_FEATS_SET:
        run(EVENT_BT_DEFAULT_FEATS_SET,
            gapm_bt_update_local_features(EVENT_BT_DEFAULT_FEATS_SET, &default_bt_feats, cb_proc_cmp));
        break;
#endif
    case EVENT_CONFIGURATION_DONE: {
        // The completion goes to cb_bdaddr, so this step id has no case in the switch, and a
        // refusal is reported directly.
        const uint16_t started = gapm_get_controller_bdaddr(EVENT_CONFIGURE_READ_CONTROLLER_ADDRESS, cb_bdaddr);
        if (started != GAP_ERR_NO_ERROR) {
            report(started);
        }
        break;
    }
    case EVENT_CONFIGURATION_NAME_SET:
        run(EVENT_LE_DEFAULT_TX_POWER_SET,
            gapm_set_default_le_tx_pwrlvl(EVENT_LE_DEFAULT_TX_POWER_SET, 0, cb_proc_cmp));
        break;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    case EVENT_LE_DEFAULT_TX_POWER_SET:
        report(GAP_ERR_NO_ERROR);
        break;
#else
    case EVENT_LE_DEFAULT_TX_POWER_SET:
        run(EVENT_BT_DEFAULT_TX_POWER_SET,
            gapm_set_default_bt_tx_pwrlvl(EVENT_BT_DEFAULT_TX_POWER_SET, 0, cb_proc_cmp));
        break;
    case EVENT_BT_DEFAULT_TX_POWER_SET:
        run(EVENT_BT_DUT_MODE_SET, gapm_bt_enable_device_under_test_mode(EVENT_BT_DUT_MODE_SET, cb_proc_cmp));
        break;
    case EVENT_BT_DUT_MODE_SET:
        report(GAP_ERR_NO_ERROR);
        break;
#endif
    default:
        break;
    }
}

void app_set_nvds_cmd_cmp_handler(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    (void)metainfo;
    // The first event byte is the status; an empty event counts as an error instead of being read.
    const uint8_t status = evt_len > 0 ? p_evt[0] : HCI_ERR_UNSPECIFIED_ERROR;
    if (status != HCI_ERR_NO_ERROR) {
        APPLET_CONFIGURATION_PRINT("app_set_nvds_cmd_cmp_handler opcode=0x%x, status=0x%x", opcode, status);
    }
    // Runs whatever the status was: a rejected block is only printed, and the chain still begins.
    run(EVENT_LE_DEFAULT_FEATS_SET,
        gapm_update_le_feats(EVENT_LE_DEFAULT_FEATS_SET, &default_le_feats, cb_proc_cmp));
}

// The Bluetooth address from the chip identity: the second identity word,
// then bits 8-23 of the first with the two lowest bits of the top byte
// cleared; all zero on a chip without a second word.
void build_address(uint8_t (&addr)[GAP_BD_ADDR_LEN])
{
    zv_hal_mcuctrl_device_t device;
    // The result of the read is ignored, so the zeroing matters: if nothing is filled in, ChipID1
    // stays 0 and the address comes out all zero.
    memset(&device, 0, sizeof device);
    (void)zv_hal_mcuctrl_info_get(ZV_HAL_MCUCTRL_INFO_DEVICEID, &device);
    memset(addr, 0, sizeof addr);
    if (device.ui32ChipID1 == 0) {
        return;
    }
    for (size_t byte = 0; byte < 4; byte++) {
        // Lowest byte first: a ChipID1 of 0x12345678 gives 78 56 34 12.
        addr[byte] = (uint8_t)(device.ui32ChipID1 >> (8 * byte));
    }
    addr[4] = (uint8_t)(device.ui32ChipID0 >> 8);
    // With a ChipID0 of 0x00ABCDEF, addr[4] is 0xCD and addr[5] is 0xAB masked to 0xA8.
    addr[5] = (uint8_t)((device.ui32ChipID0 >> 16) & 0xFCu);
}

void cb_hw_error(uint32_t metainfo, uint8_t code)
{
    (void)metainfo;
    APPLET_CONFIGURATION_PRINT("Hardware Error (0x%02X)", code);
}

void cb_name_get(uint8_t conidx, uint32_t metainfo, uint16_t token, uint16_t offset, uint16_t max_length)
{
    (void)metainfo;
    (void)offset;
    (void)max_length;
    APPLET_CONFIGURATION_PRINT("Name requested");
    const char* p_name = utils_get_device_name();
    if (p_name == nullptr) {
        p_name = "";
    }
    const uint16_t length = (uint16_t)strlen(p_name);
    (void)gapc_le_get_name_cfm(conidx, token, GAP_ERR_NO_ERROR, length, (uint8_t)length,
                               reinterpret_cast<const uint8_t*>(p_name));
}

void cb_appearance_get(uint8_t conidx, uint32_t metainfo, uint16_t token)
{
    (void)metainfo;
    APPLET_CONFIGURATION_PRINT("Appearance requested");
    // The appearance the device is set to, which a peer may have changed.
    (void)gapc_le_get_appearance_cfm(conidx, token, GAP_ERR_NO_ERROR, gapm_le_get_appearance());
}

// The peer's value goes to the host stack only. p_env->appearance keeps the value from START, so a
// later START sets that one again.
void cb_appearance_set(uint8_t conidx, uint32_t metainfo, uint16_t token, uint16_t appearance)
{
    (void)metainfo;
    APPLET_CONFIGURATION_PRINT("Set appearance requested");
    (void)gapm_le_set_appearance(appearance);
    (void)gapc_le_set_appearance_cfm(conidx, token, GAP_ERR_NO_ERROR);
}

const gapm_cb_t gapm_cbs = {cb_hw_error};

gapc_connection_info_cb_t make_info_cbs()
{
    // The empty initializer leaves the callbacks not assigned below null.
    gapc_connection_info_cb_t cbs = {};
    cbs.name_get = cb_name_get;
    cbs.appearance_get = cb_appearance_get;
    cbs.appearance_set = cb_appearance_set;
    return cbs;
}

const gapc_connection_info_cb_t info_cbs = make_info_cbs();

void start(const applet_configuration_start_t* p_start)
{
    utils_cb_gap_register_gapm_config(&gapm_cbs);
    utils_cb_gap_register_connection_info(true, &info_cbs);
    if (p_start->p_config != nullptr) {
        // Copied, because configure_host uses it after start() has returned. Without a p_config
        // the environment keeps what it holds: zeros after configure, or the configuration of an
        // earlier START.
        p_env->config = *p_start->p_config;
    }
    // Only the pointer is kept, so the caller's string must outlive this call.
    p_env->p_default_name = p_start->p_default_name;
    p_env->appearance = p_start->appearance;

    uint8_t addr[GAP_BD_ADDR_LEN];
    build_address(addr);
    // The address value begins at offset 7, after four signature bytes and the entry's tag, status
    // and length, and fills offsets 7 to 12. It must be written before the block is copied into
    // the command below.
    memcpy(&app_nvds_data[APP_NVDS_BD_ADDRESS_OFFSET], addr, sizeof addr);

    void* p_params = nullptr;
    if (hl_hci_cmd_send(HCI_DBG_UPDATE_NVDS_CFG_CMD_OPCODE, 0, APP_NVDS_DATA_SIZE, app_set_nvds_cmd_cmp_handler,
                        &p_params) != GAP_ERR_NO_ERROR) {
        return;
    }
    // The command's parameter buffer comes back through p_params, so it is filled after the call.
    // The size copied must equal the size requested above, trailing zeros included.
    memcpy(p_params, app_nvds_data, APP_NVDS_DATA_SIZE);
}

}  // namespace

extern "C" {

// Must run before bind and control, which do nothing while p_env is null. The zeroing means no
// provider and an empty configuration at first.
void applet_configuration_configure(const void* p_params, component_cb_event cb_event)
{
    (void)p_params;
    p_env = static_cast<applet_configuration_env_t*>(ke_malloc_user(sizeof *p_env, KE_MEM_PROFILE));
    if (p_env == nullptr) {
        return;
    }
    memset(p_env, 0, sizeof *p_env);
    p_env->cb_mediator_event = cb_event;
}

void applet_configuration_control(uint16_t type, const void* p_params)
{
    if (type == COMPONENT_CONTROL_START && p_params != nullptr && p_env != nullptr) {
        start(static_cast<const applet_configuration_start_t*>(p_params));
    }
}

// Binding should come before START, as output produced while no provider is bound is dropped, not
// kept for later.
void applet_configuration_bind(uint8_t type, const void* p_intf)
{
    if (type == COMPONENT_TYPE_OUTPUT_PROVIDER && p_env != nullptr) {
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

const component_mediator_intf_t applet_configuration_mediator_intf = {
    applet_configuration_configure,
    applet_configuration_control,
    applet_configuration_bind,
};

}  // extern "C"
