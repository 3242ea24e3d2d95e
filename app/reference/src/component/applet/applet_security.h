/*
 * Security applet (component id 81): answers the host stack's pairing and
 * encryption requests of LE links, supplies the keys and codes it asks for,
 * keeps the keys of a successful pairing in the bond data provider and gives
 * them back when a bonded peer encrypts, marks the peer paired, and prepares
 * the resolving-list entry of a peer that distributed its identity.
 *
 * Keys this device generates (its IRK, a legacy pairing's LTK) come from the
 * controller's random number generator (HCI LE Rand), so their answer to the
 * host stack follows the command completions.
 *
 * Radio task only. Contract: applet_security_mediator_intf.
 *   configure(cfg or NULL, cb_event)   pairing parameters from cfg, or the
 *                                      image's defaults
 *   bind 2/3/4                         input (ignored inputs), output, bond
 *                                      data provider (then every stored peer
 *                                      is loaded for its resolving-list entry)
 *   control PAIR / SECURITY_REQ / ENCRYPT (p_params: the conidx byte)
 * Events: COMPONENT_EVENT_PAIRED (status 0, or GAP_ERR_UNEXPECTED with the
 * failure reason's low byte as the level), COMPONENT_EVENT_ENCRYPTION_STARTED
 * (status 0, a local encryption's failing status, or
 * GAP_ERR_COMMAND_DISALLOWED without stored keys), and
 * APPLET_SECURITY_EVENT_RAL_PENDING (no payload).
 */
#ifndef APPLET_SECURITY_H
#define APPLET_SECURITY_H

#include <stdbool.h>
#include <stdint.h>

#include "component.h"
#include "gapc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The six-digit passkey this device displays in LE pairing (and, as a
   128-bit little-endian value, the TK of a legacy pairing with a displayed
   TK). A setting of the build. */
#ifndef APPLET_SECURITY_LE_DISPLAY_PASSKEY
#define APPLET_SECURITY_LE_DISPLAY_PASSKEY 582417u
#endif

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
/* The PIN code of a BR/EDR legacy pairing (six ASCII digits) and the
   passkey of a BR/EDR pairing that asks for one (the same number).
   Settings of the build. */
#ifndef APPLET_SECURITY_BT_PIN_CODE
#define APPLET_SECURITY_BT_PIN_CODE "731902"
#endif
#ifndef APPLET_SECURITY_BT_PASSKEY
#define APPLET_SECURITY_BT_PASSKEY 731902u
#endif
#endif

/* A resolving-list entry is pending (applet_security_try_add_pending_ral). */
#define APPLET_SECURITY_EVENT_RAL_PENDING 17u

typedef struct {
    uint8_t sec_req_level;     /* gap_sec_level */
    gapc_pairing_t pairing_cfg;
} applet_security_mediator_cfg_t;

/* Bond record, component 81, record type 0, keyed by the identity address.
   keys holds what the peer distributed (or, with secure connections, the
   LTK both sides agreed; in the BR/EDR images also the link key);
   local_ltk the LTK this device distributed in a legacy pairing (key_size
   0: none), which a peer's later encryption request asks for. The
   valid_key_bf LTK bit says that the bond has an LTK, either one. */
typedef struct {
    gapc_pairing_keys_t keys;
    gap_sec_key_t local_irk;
    gapc_ltk_t local_ltk;
} applet_security_bond_data_t;

enum applet_security_status_bf {
    STATUS_BF_PAIRING_BIT = 1,
    STATUS_BF_LTK_GENERATED_BIT = 2,
    STATUS_BF_ENCRYPT_REQ_BIT = 4,
};

extern const component_mediator_intf_t applet_security_mediator_intf;

/* Adds the pending resolving-list entry (device privacy mode), if any. */
void applet_security_try_add_pending_ral(void);

#ifdef __cplusplus
}
#endif

#endif /* APPLET_SECURITY_H */
