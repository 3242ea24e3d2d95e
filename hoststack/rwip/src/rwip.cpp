// The host stack's entry points: start-up, reset, the kernel pass and the
// sleep decision of the host task.
#include "rwip.h"

#include "co_timer.h"
#include "gapc_int.h"
#include "gapm.h"
#include "h4tl.h"
#include "hl_hci.h"
#include "ke_event.h"
#include "ke_mem.h"

#if !defined(ZV_IMAGE_HANDSFREE_FW)
#include "hs_le.h"
#endif
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "hs_le_audio.h"
#else
#include "hs_bt.h"
#endif

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "prf.h"
#endif

namespace {

// The connection layer's shared parts, then each transport of the image.
void layers_init(bool reset)
{
    gapc::core_init(reset);
#if !defined(ZV_IMAGE_HANDSFREE_FW)
    hs_le_init();
#endif
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    hs_le_audio_init();
#else
    hs_bt_init(reset);
#endif
}

}  // namespace

extern "C" {

void rwip_init(uint32_t error)
{
    (void)error;
    ke_mem_init();
    ke_event_init();
    co_timer_init();
    hl_hci_init();
    gapm_init();
    layers_init(false);
    h4tl_init(rwip_eif_get(0));
    h4tl_second_tl_init(rwip_eif_get(0));
    app_init();
}

void rwip_reset(void)
{
    ke_defer_flush();
    co_timer_reset();
    hl_hci_reset();
    h4tl_reset();
    // After the HCI layer: the manager subscribes to its events again.
    gapm_reset();
    layers_init(true);
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    // The profiles, which the application adds again after the reset.
    prf_reset_all();
#endif
    // The stack's own events go with its state; the application's stay.
    for (uint8_t type = KE_EVENT_H4TL_RX; type < KE_EVENT_MAX; type++) {
        ke_event_clear(type);
    }
}

void rwip_schedule(void)
{
    co_timer_poll();
    ke_event_schedule();
}

void rwip_process(void)
{
    rwip_schedule();
}

uint8_t rwip_sleep(void)
{
    if (ke_event_get_all() != 0 || co_timer_is_due()) {
        return RWIP_ACTIVE;
    }
    return co_timer_any_armed() ? RWIP_IDLE : RWIP_DEEP_SLEEP;
}

}  // extern "C"
