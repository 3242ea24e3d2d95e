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

}  // namespace gapc_bt
