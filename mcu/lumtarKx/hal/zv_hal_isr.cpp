/*
 * Hands three interrupts to their services; the mailbox flags are cleared inside those handlers,
 * not here.
 */
#include "zv_hal_isr.h"

#include "zv_hal_ipc_mbox.h"
#include "zv_hal_vornmgr.h"

extern "C" {

void zv_ipc_pend_msg_isr(void) { zv_hal_ipc_mbox_msg_handler(); }

void zv_ipc_err_isr(void) { zv_hal_ipc_mbox_err_handler(); }

void zv_timer15_isr(void) { zv_hal_vornmgr_internal_timer_interrupt_service(); }

} // extern "C"
