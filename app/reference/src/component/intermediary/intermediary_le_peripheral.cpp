// LE peripheral intermediary. Each applet reports to one of the three
// callbacks below; the mediator's own callbacks hear the event last, once
// the intermediary has forwarded it and acted on it.
#include "intermediary_le_peripheral.h"

#include <string.h>

#include "applet_le_connection.h"
#include "applet_security.h"
#include "utils.h"

namespace {

// Joins the connection, security and advertising applets of an LE peripheral, holding the
// callbacks and the advertising interface given at configuration. Connection and security events
// are forwarded to the other components, and a disconnection restarts advertising. A pending
// resolving-list entry is added at once when advertising is idle; otherwise a flag is set,
// advertising is stopped, and the next advertising event adds the entry and restarts it.
struct intermediary_le_peripheral_env_t {
    const component_mediator_intf_t* p_intf_advertising;
    component_cb_event cb_event_connection;
    component_cb_event cb_event_security;
    component_cb_event cb_event_advertising;
    bool (*cb_is_advertising_active)(void);
};

intermediary_le_peripheral_env_t env;
// A resolving-list entry waits for advertising to stop.
bool intermediary_le_pend_ral_after_adv_stop;

// Without an advertising interface, or one that has no control, the request is dropped silently.
void advertising_control(uint16_t type, const void* p)
{
    if (env.p_intf_advertising != NULL && env.p_intf_advertising->control != NULL) {
        env.p_intf_advertising->control(type, p);
    }
}

void pass_on(component_cb_event cb, uint16_t type, uint16_t status, const void* p)
{
    if (cb != NULL) {
        cb(type, status, p);
    }
}

void cb_connection(uint16_t type, uint16_t status, const void* p)
{
    if (type == COMPONENT_EVENT_CONNECTED) {
        utils_forward_event(COMPONENT_EVENT_CONNECTED, p);
    } else if (type == COMPONENT_EVENT_DISCONNECTED) {
        utils_forward_event(COMPONENT_EVENT_DISCONNECTED, p);
        // The peer is still in the table here; a paired one is asked back.
        const gap_bdaddr_t* p_addr = NULL;
        // p_addr stays NULL for an unpaired peer or an event without data, and the restart then
        // names no peer. It is looked up before the mediator's own callback runs.
        if (p != NULL) {
            const uint8_t conidx = static_cast<const component_event_disconnected_t*>(p)->conidx;
            if (utils_is_paired(conidx)) {
                p_addr = utils_get_addr(conidx);
            }
        }
        advertising_control(COMPONENT_CONTROL_RESTART, p_addr);
    }
    pass_on(env.cb_event_connection, type, status, p);
}

void cb_security(uint16_t type, uint16_t status, const void* p)
{
    switch (type) {
    case COMPONENT_EVENT_ENCRYPTION_STARTED:
        // A failed encryption leaves the link as it was: nothing to announce.
        if (status == GAP_ERR_NO_ERROR) {
            // CONNECTED was already forwarded when the link came up, so components can hear it
            // twice for one link and must cope with the repeat.
            utils_forward_event(COMPONENT_EVENT_CONNECTED, p);
            utils_forward_event(COMPONENT_EVENT_ENCRYPTION_STARTED, p);
        }
        break;
    case COMPONENT_EVENT_PAIRED:
        if (status == GAP_ERR_NO_ERROR) {
            utils_forward_event(COMPONENT_EVENT_PAIRED, p);
        }
        break;
    case APPLET_SECURITY_EVENT_RAL_PENDING:
        if (env.cb_is_advertising_active != NULL && env.cb_is_advertising_active()) {
            // The entry is added once advertising has stopped (cb_advertising).
            intermediary_le_pend_ral_after_adv_stop = true;
            // The flag is set before this request so that a stop event raised from inside the call
            // already finds it.
            advertising_control(COMPONENT_CONTROL_STOP, NULL);
        } else {
            applet_security_try_add_pending_ral();
        }
        break;
    default:
        break;
    }
    pass_on(env.cb_event_security, type, status, p);
}

// The event type is not looked at: whichever advertising event arrives first while the flag is set
// ends the wait. Without the flag, events are just passed on.
void cb_advertising(uint16_t type, uint16_t status, const void* p)
{
    if (intermediary_le_pend_ral_after_adv_stop) {
        // Cleared before the calls below, so an event raised by the restart does not add the entry
        // and restart again.
        intermediary_le_pend_ral_after_adv_stop = false;
        applet_security_try_add_pending_ral();
        advertising_control(COMPONENT_CONTROL_RESTART, NULL);
    }
    pass_on(env.cb_event_advertising, type, status, p);
}

// The cb_event argument is unused; the callbacks come in the configuration, one for each applet.
void configure(const void* p_cfg, component_cb_event /*cb_event*/)
{
    // Clearing first means that a NULL configuration, or a second call, leaves no old callback
    // behind; the places that use these pointers test them for NULL.
    memset(&env, 0, sizeof env);
    intermediary_le_pend_ral_after_adv_stop = false;
    const applet_security_mediator_cfg_t* p_security_cfg = NULL;
    if (p_cfg != NULL) {
        const intermediary_le_peripheral_cfg_t* const c = static_cast<const intermediary_le_peripheral_cfg_t*>(p_cfg);
        env.p_intf_advertising = c->p_intf_advertising;
        env.cb_event_connection = c->cb_event_connection;
        env.cb_event_security = c->cb_event_security;
        env.cb_event_advertising = c->cb_event_advertising;
        env.cb_is_advertising_active = c->cb_is_advertising_active;
        p_security_cfg = c->p_security_cfg;
    }
    // The applets are configured only after env is filled, since their callbacks read it and could
    // be called from here on.
    if (env.p_intf_advertising != NULL && env.p_intf_advertising->configure != NULL) {
        env.p_intf_advertising->configure(NULL, cb_advertising);
    }
    applet_le_connection_mediator_intf.configure(NULL, cb_connection);
    applet_security_mediator_intf.configure(p_security_cfg, cb_security);
}

void control(uint16_t type, const void* p_params)
{
    // Only a start is handled, and only its advertising parameters are passed down; other requests
    // are ignored. NULL parameters still start advertising.
    if (type == COMPONENT_CONTROL_START) {
        const void* const p =
            p_params != NULL ? static_cast<const intermediary_le_peripheral_start_t*>(p_params)->p_params_advertising
                             : NULL;
        advertising_control(COMPONENT_CONTROL_START, p);
    }
}

}  // namespace

// The last place is bind, which this mediator does not offer.
extern "C" const component_mediator_intf_t intermediary_le_peripheral_mediator_intf = {configure, control, NULL};
