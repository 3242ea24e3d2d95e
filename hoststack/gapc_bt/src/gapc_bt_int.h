// Inside the BR/EDR layer: what its activity and link sources tell each
// other.
#pragma once

#include <stdint.h>

#include "gapm_bt.h"

namespace gapc_bt {

// The started page scan activity (GAP_INVALID_ACTV_IDX when none), with its
// callbacks, metainfo and whether it asks for the central role.
uint8_t page_scan_actv(const gapm_bt_page_scan_cb_actv_t** pp_cbs, uint32_t* p_metainfo, bool* p_try_role_switch);

void links_init();
// The BR/EDR link of a peer address, GAP_INVALID_CONIDX when none.
uint8_t conidx_of_addr(const uint8_t* p_addr);

// L2CAP on ACL-U: frames of a BR/EDR link, its loss, and the start.
void l2cap_rx(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len);
void l2cap_link_down(uint8_t conidx);
void l2cap_init();
// The SDP server (after l2cap_init: it registers its PSM).
void sdp_init();

// Synchronous links: a peer's request (true when the owner takes it), a
// Disconnection Complete of a synchronous handle (true when it was one),
// the loss of the ACL link, and the start (reset: what the queue held is
// freed).
bool sco_requested(uint8_t conidx, uint8_t link_type);
bool sco_disconnected(uint16_t conhdl, uint8_t hci_reason);
void sco_link_down(uint8_t conidx);
void sco_init(bool reset);

}  // namespace gapc_bt
