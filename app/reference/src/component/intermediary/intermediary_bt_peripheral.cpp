// BR/EDR peripheral intermediary. The scans follow the link: both run while
// no peer is connected; inquiry scan stops at a connection, so that a
// connected device is no longer discoverable, and page scan goes on.
#include "intermediary_bt_peripheral.h"

#include <string.h>

#include "applet_bt_connection.h"
#include "applet_bt_inquiry_scan.h"
#include "applet_bt_page_scan.h"
#include "applet_security.h"
#include "utils.h"

namespace {

intermediary_bt_peripheral_cfg_t env;

void pass_on(component_cb_event cb, uint16_t type, uint16_t status, const void* p)
{
    if (cb != NULL) {
        cb(type, status, p);
    }
}

void start_scans()
{
    const applet_bt_inquiry_scan_start_t start = {NULL, env.p_name, env.p_eir_buf};
    applet_bt_inquiry_scan_mediator_intf.control(COMPONENT_CONTROL_START, &start);
    applet_bt_page_scan_mediator_intf.control(COMPONENT_CONTROL_START, NULL);
}

void cb_connection(uint16_t type, uint16_t status, const void* p)
{
    if (type == COMPONENT_EVENT_CONNECTED) {
        applet_bt_inquiry_scan_mediator_intf.control(COMPONENT_CONTROL_STOP, NULL);
    } else if (type == COMPONENT_EVENT_DISCONNECTED) {
        start_scans();
    }
    pass_on(env.cb_event_connection, type, status, p);
}

void cb_security(uint16_t type, uint16_t status, const void* p)
{
    if (type == COMPONENT_EVENT_PAIRED && status == GAP_ERR_NO_ERROR) {
        utils_forward_event(COMPONENT_EVENT_PAIRED, p);
    }
    pass_on(env.cb_event_security, type, status, p);
}

void configure(const void* p_cfg, component_cb_event /*cb_event*/)
{
    memset(&env, 0, sizeof env);
    if (p_cfg != NULL) {
        env = *static_cast<const intermediary_bt_peripheral_cfg_t*>(p_cfg);
    }
    applet_bt_connection_mediator_intf.configure(NULL, cb_connection);
    applet_security_mediator_intf.configure(NULL, cb_security);
    applet_bt_inquiry_scan_mediator_intf.configure(NULL, NULL);
    applet_bt_page_scan_mediator_intf.configure(NULL, NULL);
}

void control(uint16_t type, const void* /*p_params*/)
{
    if (type == COMPONENT_CONTROL_START) {
        start_scans();
    }
}

}  // namespace

extern "C" const component_mediator_intf_t intermediary_bt_peripheral_mediator_intf = {configure, control, NULL};
