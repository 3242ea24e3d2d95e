// What the LE manager offers the other LE layers of the host stack (not the
// application): the links' view of activities, and extended advertising
// sets for the generic audio advertising.
#pragma once

#include <stdint.h>

#include "gapm_le.h"

// A connectable advertising set ended with a connection (LE Advertising Set
// Terminated): the activity is stopped and reported; returns its index, or
// GAP_INVALID_ACTV_IDX when no started activity has that handle.
uint8_t gapm_le_adv_terminated(uint8_t adv_hdl, uint8_t hci_status, uint16_t conhdl);
// The initiating activity's connection attempt ended (its connection
// complete event): the activity is stopped and reported with status; returns
// its index, or GAP_INVALID_ACTV_IDX when no initiating was started.
uint8_t gapm_le_init_ended(uint16_t status);
// True while a connectable advertising activity is started (the controller
// then follows the connection with the set's termination).
bool gapm_le_connectable_adv_started(void);

// An advertising activity with extended (non-legacy) PDUs: connectable, not
// scannable, data up to GAPM_LE_EXT_ADV_DATA_MAX bytes in one HCI command.
// Otherwise as gapm_le_create_adv_legacy.
#define GAPM_LE_EXT_ADV_DATA_MAX 251u
uint16_t gapm_le_create_adv_ext_conn(uint32_t metainfo, uint8_t own_addr_type, uint8_t adv_sid,
                                     const gapm_le_adv_create_param_t* p_param, const gapm_le_adv_cb_actv_t* p_cbs);
// Data of an activity from a plain byte range (the co_buf form copies it
// just the same).
uint16_t gapm_le_set_adv_data_raw(uint8_t actv_idx, uint16_t len, const uint8_t* p_data);
