/*
 * What the LE connection layer offers the other layers of the host stack
 * (the generic audio layer, the ISO data paths), not the application.
 */
#ifndef GAPC_LE_INT_H
#define GAPC_LE_INT_H

#include <stdint.h>

#include "gapc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Told when a link is confirmed (up) and when it ends (down, before the
   application's disconnected callback). At most GAPC_LE_OBSERVERS_MAX. */
#define GAPC_LE_OBSERVERS_MAX 4u
typedef struct {
    void (*link_up)(uint8_t conidx);
    void (*link_down)(uint8_t conidx);
} gapc_le_link_observer_t;
uint16_t gapc_le_link_observer_add(const gapc_le_link_observer_t* p_obs);

/* A Disconnection Complete for a handle that is no LE link (an
   isochronous stream): hci_reason as the controller gave it. */
typedef void (*gapc_le_cis_disc_cb)(uint16_t conhdl, uint8_t hci_reason);
void gapc_le_cis_disc_cb_set(gapc_le_cis_disc_cb cb);

/* The peripheral's Security Request (auth: gap_auth bits). */
void gapc_smp_security_request(uint8_t conidx, uint8_t auth);

/* The local identity address given to peers in key distribution. */
void gapc_le_set_identity(const gap_bdaddr_t* p_addr);

/* rwip_init and rwip_reset: every link forgotten without callbacks; the
   HCI handlers of the layer installed. */
void gapc_le_init(void);

#ifdef __cplusplus
}
#endif

#endif /* GAPC_LE_INT_H */
