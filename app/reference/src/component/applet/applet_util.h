/*
 * What the applets share inside: printing through the bound output
 * provider, the forwarded CONNECTED event, and the bond records that a
 * paired peer's connection restores. Radio task only.
 */
#ifndef APPLET_UTIL_H
#define APPLET_UTIL_H

#include <stdbool.h>
#include <stdint.h>

#include "component.h"
#include "output_prov.h"
#include "utils.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A line through the bound output provider; nothing without one. */
#define APPLET_PRINT(p_output_intf, component_id, ...)                                  \
    do {                                                                                \
        if ((p_output_intf) != NULL) {                                                  \
            output_prov_print_debug((p_output_intf)->output, (component_id), __VA_ARGS__); \
        }                                                                               \
    } while (0)

/* The binds every applet takes alike: the output provider is kept, the bond
   data provider kept and registered with (cb answers its loads). true when
   type was one of the two. */
static inline bool applet_bind_providers(uint8_t type, const void* p_intf, const output_prov_intf_t** pp_output,
                                         const bond_data_prov_intf_t** pp_bond, uint16_t component_id,
                                         bond_data_prov_cb_data cb)
{
    if (type == COMPONENT_TYPE_OUTPUT_PROVIDER) {
        *pp_output = (const output_prov_intf_t*)p_intf;
        return true;
    }
    if (type == COMPONENT_TYPE_BOND_DATA_PROVIDER) {
        *pp_bond = (const bond_data_prov_intf_t*)p_intf;
        (*pp_bond)->registrate(component_id, cb);
        return true;
    }
    return false;
}

/* The conidx of a COMPONENT_CONTROL_FORWARD_EVENT payload carrying
   CONNECTED; false for any other event. */
static inline bool applet_forwarded_connected(const void* p_params, uint8_t* p_conidx)
{
    const component_control_forward_event_t* const p = (const component_control_forward_event_t*)p_params;
    if (p == NULL || p->event != COMPONENT_EVENT_CONNECTED || p->p_params == NULL) {
        return false;
    }
    *p_conidx = ((const component_event_connected_t*)p->p_params)->conidx;
    return true;
}

/* Asks the bond data provider for a paired peer's record. */
static inline void applet_load_if_paired(const bond_data_prov_intf_t* p_bond, uint16_t component_id, uint16_t type,
                                         uint8_t conidx)
{
    if (p_bond != NULL && utils_is_paired(conidx)) {
        p_bond->load(component_id, type, conidx);
    }
}

/* Keeps a record of a paired peer under its (identity) address; nothing for
   an unpaired or unknown peer, or without a provider. */
static inline void applet_store_if_paired(const bond_data_prov_intf_t* p_bond, uint16_t component_id, uint16_t type,
                                          uint8_t conidx, uint16_t length, const void* p_data)
{
    const gap_bdaddr_t* const p_addr = utils_get_addr(conidx);
    if (p_bond != NULL && p_addr != NULL && utils_is_paired(conidx)) {
        p_bond->store(component_id, type, p_addr, length, p_data);
    }
}

#ifdef __cplusplus
}
#endif

#endif /* APPLET_UTIL_H */
