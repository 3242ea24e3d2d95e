/*
 * GAF advertising applet (component id 337, cis_acceptor_fw): the LE Audio
 * announcement of this unicast server through the host stack's generic
 * audio framework, one advertising set carrying the device's complete name,
 * optionally soliciting a client.
 *
 * Radio task only. Contract: applet_gaf_advertising_mediator_intf.
 *   configure(NULL, NULL)   one set configured in the framework
 *   bind 3                  output provider
 *   control START (applet_gaf_advertising_start_t* or NULL), STOP,
 *           RESTART (gap_bdaddr_t* of a paired peer that left: soliciting;
 *           NULL: announcing only)
 * No component events; the output provider hears ADVERTISING {1} when a
 * start completes and {0} when the set stops.
 */
#ifndef APPLET_GAF_ADVERTISING_H
#define APPLET_GAF_ADVERTISING_H

#include <stdbool.h>
#include <stdint.h>

#include "component.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest device name the announcement carries (17-byte data: length,
   type, name and its terminating zero). */
#define APPLET_GAF_ADVERTISING_NAME_MAX 14u

/* COMPONENT_CONTROL_START parameter. */
typedef struct {
    bool is_solicitation;
} applet_gaf_advertising_start_t;

extern const component_mediator_intf_t applet_gaf_advertising_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* APPLET_GAF_ADVERTISING_H */
