// The kit's A2DP sink and AVRCP calls, recorded like bt_kit_fake.h's.
#pragma once

#include "a2dp_sink.h"
#include "avrcp.h"
#include "bt_kit_fake.h"

namespace bt_fake {

extern const a2dp_sink_cb_t* a2dp_cbs;
extern const avrcp_cb_t* avrcp_cbs;
extern a2dp_sink_cfg_t a2dp_cfg;
extern a2dp_sbc_capa_t sbc_capa;
extern avrcp_cfg_t avrcp_cfg;

}  // namespace bt_fake
