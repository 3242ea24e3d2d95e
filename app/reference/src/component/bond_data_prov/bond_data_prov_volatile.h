/*
 * The volatile bond data provider (component id 4): opaque records of the
 * connection, security and audio components, stored per peer identity and
 * loaded back when the peer reconnects.
 *
 * Everything lives in the host stack's profile heap: nothing is written to
 * non-volatile memory, and a radio recovery (which empties that heap) or a
 * power cycle forgets every bond. At most 3 devices; a device is matched on
 * all 7 bytes of its identity, a record by (component id, type) within its
 * device.
 *
 * A component that has not registered is not served: its store is ignored
 * and its load gets no answer. A store that cannot be carried out (a full
 * table, no memory, no identity, a length without data) changes nothing
 * that was stored before.
 *
 * Radio task only.
 */
#ifndef BOND_DATA_PROV_VOLATILE_H
#define BOND_DATA_PROV_VOLATILE_H

#include <stdbool.h>
#include <stdint.h>

#include "co_list.h"
#include "component.h"
#include "gap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOND_DATA_PROV_VOLATILE_ID COMPONENT_ID(COMPONENT_TYPE_BOND_DATA_PROVIDER, BOND_DATA_PROV_SUBTYPE_VOLATILE)
#define BOND_DATA_PROV_VOLATILE_DEVICE_NB 3u
/* conidx of a load that asks about every stored peer. */
#define BOND_DATA_PROV_CONIDX_ALL 0xFFu

enum bond_data_prov_control_type {
    BOND_DATA_PROV_CONTROL_DELETE_CONIDX = 24,
    BOND_DATA_PROV_CONTROL_DELETE_IDENTITY = 25
};

typedef struct {
    uint8_t conidx; /* BOND_DATA_PROV_CONIDX_ALL: every device */
    bool all_but;   /* delete every other device instead */
} bond_data_prov_control_delete_conidx_t;

typedef struct {
    gap_bdaddr_t identity;
    bool all_but;
} bond_data_prov_control_delete_identity_t;

typedef struct {
    co_list_t list_devices;
    co_list_t list_components;
} bond_data_prov_volatile_env_t;

typedef struct {
    co_list_hdr_t list_hdr;
    co_list_t list_data;
    gap_bdaddr_t identity;
} bond_data_prov_volatile_device_t;

/* Allocated as this header plus length bytes. */
typedef struct {
    co_list_hdr_t list_hdr;
    uint16_t component_id;
    uint16_t type;
    uint16_t length;
    uint8_t data[];
} bond_data_prov_volatile_data_t;

typedef struct {
    co_list_hdr_t list_hdr;
    uint16_t component_id;
    bond_data_prov_cb_data cb_data;
} bond_data_prov_volatile_component_t;

void bond_data_prov_volatile_configure(const void* p_cfg, component_cb_event cb_event);
/* BOND_DATA_PROV_CONTROL_DELETE_CONIDX / _IDENTITY with their records. */
void bond_data_prov_volatile_control(uint16_t type, const void* p_params);
/* Type 2 (input provider): registers for its inputs; others ignored. */
void bond_data_prov_volatile_bind(uint8_t type, const void* p_intf);

void bond_data_prov_volatile_registrate(uint16_t component_id, bond_data_prov_cb_data cb_data);
/* Answers through the registration's cb_data: conidx 0xFF one answer per
   device (none without devices), else one answer. */
void bond_data_prov_volatile_load(uint16_t component_id, uint16_t type, uint8_t conidx);
void bond_data_prov_volatile_store(uint16_t component_id, uint16_t type, const gap_bdaddr_t* p_addr,
                                   uint16_t length, const void* p_data);
/* INPUT_TYPE_DELETE_BOND_DATA deletes every device; other inputs are
   ignored. */
void bond_data_prov_volatile_cb_input_prov(uint16_t type, const void* p);

extern const bond_data_prov_intf_t bond_data_prov_volatile_intf;
extern const component_mediator_intf_t bond_data_prov_volatile_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* BOND_DATA_PROV_VOLATILE_H */
