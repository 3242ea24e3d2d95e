/*
 * H4 transport of the host stack over a platform external interface
 * (rwip_eif_api): a reader that takes one packet at a time (type byte,
 * header, payload) and hands HCI packets to the HCI layer and other
 * logical channels to their rwtl clients, and a writer that sends one
 * complete packet at a time in queue order.
 *
 * Two transport layers exist: the first carries HCI; the second offers the
 * logical channels on its own interface. Both may be bound to the same
 * interface, which then has one reader and one writer shared by both (the
 * interface allows only one read at a time). A packet whose type has no
 * receiver is logged and the reader resynchronises on the next byte.
 *
 * Host task only; read and write completions may come from any context
 * (they only record the result and set a kernel event).
 */
#ifndef H4TL_H
#define H4TL_H

#include <stdint.h>

#include "rwip.h"
#include "rwtl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define H4TL_NB_TL 2u

/* H4 packet types. */
#define H4TL_TYPE_CMD 0x01u
#define H4TL_TYPE_ACL 0x02u
#define H4TL_TYPE_SCO 0x03u
#define H4TL_TYPE_EVT 0x04u
#define H4TL_TYPE_ISO 0x05u

/* Binds transport layer 0 (HCI) to p_eif and starts reading; NULL unbinds
   it. A rebind drops what the layer had queued. */
void h4tl_init(const struct rwip_eif_api* p_eif);
/* The same for transport layer 1 (logical channels). */
void h4tl_second_tl_init(const struct rwip_eif_api* p_eif);

/* The rwtl interface of transport layer idx (NULL above 1). */
rwtl_itf_t* h4tl_itf_get(uint8_t idx);

/* Unbinds both layers, drops the clients and what waited to be written (no
   cb_sent); rwip_reset. */
void h4tl_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* H4TL_H */
