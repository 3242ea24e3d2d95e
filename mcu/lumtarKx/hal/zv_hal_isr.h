/*
 * The interrupt entry points the library owns (placed in the vector table by
 * the start-up code). Each is a plain forwarding call.
 */
#ifndef ZV_HAL_ISR_H
#define ZV_HAL_ISR_H

#ifdef __cplusplus
extern "C" {
#endif

/* IRQ 17: mailbox message pending. */
void zv_ipc_pend_msg_isr(void);
/* IRQ 18: mailbox error. */
void zv_ipc_err_isr(void);
/* IRQ 124: TIMER15, the power-state manager's timer. */
void zv_timer15_isr(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_ISR_H */
