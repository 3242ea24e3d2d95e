// Inside the LE links: what the connection, ATT/GATT and security manager
// sources tell each other.
#pragma once

#include <stdint.h>

#include "gapc_int.h"
#include "gatt_srv.h"

namespace gapc {

void l2cap_link_down(uint8_t conidx);

// ATT bearer.
void att_rx(uint8_t conidx, const uint8_t* p, uint16_t len);
void att_init();
void att_link_up(uint8_t conidx);
// Answers the outstanding read of a token request (status 0: data).
void att_read_answer(uint8_t conidx, uint16_t status, const uint8_t* p, uint16_t len);
void att_write_answer(uint8_t conidx, uint16_t status);

// Security manager.
void smp_rx(uint8_t conidx, const uint8_t* p, uint16_t len);
void smp_init();
void smp_link_down(uint8_t conidx);
// The controller asks for the LTK of the link (LE Long Term Key Request).
void smp_ltk_request(uint8_t conidx, uint16_t ediv, const uint8_t* p_rand);
// Encryption on the link started, failed or was refreshed (hci_status 0 ok).
void smp_encryption_changed(uint8_t conidx, uint8_t hci_status, bool enabled);

}  // namespace gapc

// The security manager's part of gapc_pairing_provide_passkey and
// gapc_pairing_numeric_compare_rsp (the connection layer hands LE links'
// answers here).
extern "C" uint16_t smp_passkey_answer(uint8_t conidx, bool accept, uint32_t passkey);
extern "C" uint16_t smp_numeric_compare_answer(uint8_t conidx, bool accept);
