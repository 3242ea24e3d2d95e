/*
 * The configuration applet (component id 65): brings the controller and the
 * host stack from power-up to a configured, named device, then reports
 * COMPONENT_EVENT_STARTED to the mediator, once per START: status 0 when the
 * whole chain succeeded, else the failing step's status.
 *
 * START sends the controller configuration block (vendor command 0xFC80,
 * the Bluetooth address from the chip identity) and then walks the host
 * stack's procedures one completion at a time, each started with its step id
 * (applet_configuration_event) as metainfo: LE features, [BR/EDR features],
 * the appearance, the name and gapm_configure, the controller's address
 * (placed into the name's "00:00:00:00:00:00"), the name, the LE TX power,
 * [BR/EDR TX power, device-under-test mode]. The bracketed steps are the
 * BR/EDR images'.
 *
 * It also answers the peer's GAP name and appearance requests and prints the
 * controller's hardware errors. Without a bound output provider it prints
 * nothing and behaves the same.
 *
 * Radio task only.
 */
#ifndef APPLET_CONFIGURATION_H
#define APPLET_CONFIGURATION_H

#include <stdint.h>

#include "component.h"
#include "gapm.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APPLET_CONFIGURATION_ID COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_CONFIGURATION)

/* The controller configuration block. */
#define APP_NVDS_DATA_SIZE 240u
#define APP_NVDS_BD_ADDRESS_OFFSET 7u

enum applet_configuration_event {
    EVENT_CONFIGURATION_FIRST = 0,
    EVENT_CONFIGURATION_DONE = 1,
    EVENT_CONFIGURATION_NAME_SET = 2,
    EVENT_CONFIGURE_READ_CONTROLLER_ADDRESS = 3,
    EVENT_LE_DEFAULT_TX_POWER_SET = 4,
    EVENT_LE_DEFAULT_FEATS_SET = 5,
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    EVENT_BT_DEFAULT_FEATS_SET = 6,
    EVENT_BT_DEFAULT_TX_POWER_SET = 7,
    EVENT_BT_DUT_MODE_SET = 8,
#endif
};

/* Parameter of COMPONENT_CONTROL_START. The name must stay valid and, when
   it holds the address placeholder, be writable. */
typedef struct {
    const gapm_config_t* p_config;
    const char* p_default_name;
    uint16_t appearance;
} applet_configuration_start_t;

typedef struct {
    const output_prov_intf_t* p_output_intf;
    component_cb_event cb_mediator_event;
    gapm_config_t config;
    const char* p_default_name;
    uint16_t appearance;
} applet_configuration_env_t;

/* The block as sent (its address bytes are those of the last START). */
extern uint8_t app_nvds_data[APP_NVDS_DATA_SIZE];

void applet_configuration_configure(const void* p_params, component_cb_event cb_event);
/* Only COMPONENT_CONTROL_START with an applet_configuration_start_t. */
void applet_configuration_control(uint16_t type, const void* p_params);
/* Type 3 keeps the output provider; others ignored. */
void applet_configuration_bind(uint8_t type, const void* p_intf);

extern const component_mediator_intf_t applet_configuration_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_CONFIGURATION_H */
