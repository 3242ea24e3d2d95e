// What the HCI layer takes from the H4 transport beside the public calls.
#pragma once

#include <stdint.h>

#include "rwtl.h"

// Receiver of HCI packet type type (1..5), a client record like a logical
// channel's; NULL clears it.
void h4tl_hci_client_set(uint8_t type, const rwtl_rx_client_t* p_client);

// Installs the transport's kernel-event handlers (hl_hci_init).
void h4tl_module_init(void);
