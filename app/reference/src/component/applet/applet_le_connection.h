/*
 * LE connection applet (component id 33): accepts incoming LE links (the
 * bond data of a known peer restored before the confirmation), keeps the peer
 * table and the bond data provider up to date, answers parameter update
 * requests, sets the ping timeout and subrating once a link is encrypted, and
 * initiates, disconnects and transfers periodic advertising syncs on request.
 *
 * Radio task only. Contract: applet_le_connection_mediator_intf.
 *   configure(NULL, cb_event)   state allocated, host-stack tables registered
 *   bind 2/3/4                  input provider (registrate only), output
 *                               provider, bond data provider (registrate)
 *   control CONNECT/CANCEL/DISCONNECT/FORWARD_EVENT/PAST
 * Events to the configurer: COMPONENT_EVENT_CONNECTED / _DISCONNECTED
 * {conidx}, status 0.
 */
#ifndef APPLET_LE_CONNECTION_H
#define APPLET_LE_CONNECTION_H

#include <stdbool.h>
#include <stdint.h>

#include "applet_bond_data.h"
#include "component.h"
#include "gap.h"

#ifdef __cplusplus
extern "C" {
#endif


/* Metainfo of the host-stack procedures this applet starts. */
enum applet_le_connection_gapc_metainfo {
    GAPC_METAINFO_DISCONNECT = 0,
    GAPC_METAINFO_LE_PING = 1,
    GAPC_METAINFO_PEER_FEATURES = 2,
    GAPC_METAINFO_UPDATE_SUBRATING = 3,
    GAPC_METAINFO_PAST = 4,
};

/* COMPONENT_CONTROL_CONNECT parameter. */
typedef struct {
    gap_bdaddr_t addr;
    bool use_subrating;
} applet_le_connection_connect_t;

/* COMPONENT_CONTROL_PAST parameter. */
typedef struct {
    uint8_t conidx;
    uint8_t actv_idx;
    uint8_t service_data;
} applet_le_connection_past_t;

extern const component_mediator_intf_t applet_le_connection_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_LE_CONNECTION_H */
