/*
 * System control: sleep and wake-up of the application core, the FPU, and
 * the radio core's sleep announcements and message-pending notices passed on
 * to the power-state manager.
 *
 * zv_hal_sysctrl_sleep runs wholly with interrupts masked (WFI wakes on a
 * pending interrupt all the same) and returns after the wake-up, everything
 * restored; the interrupt that woke the core is taken when the mask is
 * restored at the end. Deep and deeper sleep release the start-up clocks
 * before and resume them after, park the PLL when only the CPU used it,
 * move the core's power domains to retention and reconfigure the buck
 * converter; a deep sleep asked for while the OTP domain is powered is a
 * normal sleep. Caller: the scheduler's idle hook.
 */
#ifndef ZV_HAL_SYSCTRL_H
#define ZV_HAL_SYSCTRL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZV_HAL_SYSCTRL_SLEEP_NORMAL = 0,
    ZV_HAL_SYSCTRL_SLEEP_DEEP = 1,
    ZV_HAL_SYSCTRL_SLEEP_DEEPER = 2
} zv_hal_sysctrl_sleep_type_e;

typedef enum {
    ZV_HAL_SYSCTRL_WAKE = 0,
    ZV_HAL_SYSCTRL_NORMALSLEEP = 1,
    ZV_HAL_SYSCTRL_DEEPSLEEP = 2
} zv_hal_sysctrl_power_state_e;

/* An application request to keep the buck converter active in deep sleep;
   nothing in this system sets it. */
extern bool g_bAppFrcBuckAct;

void zv_hal_sysctrl_sleep(zv_hal_sysctrl_sleep_type_e eSleepType);

/* Called right before every WFI of the sleep sequence; empty, a board may
   replace it. */
void zv_hal_PRE_SLEEP_PROCESSING(void);

/* Full access to coprocessors 10 and 11. */
void zv_hal_sysctrl_fpu_enable(void);
/* Automatic FP state preservation, lazy when bLazy. */
void zv_hal_sysctrl_fpu_stacking_enable(bool bLazy);

/* The radio core's sleep announcement: 0xFFFFFFFF (open-ended) passes as it
   is; a duration not longer than the advance -> 6 and nothing reported;
   otherwise shortened by the advance. The power-state manager's result. */
uint32_t zv_hal_sysctrl_cm4_sleep_notify(uint32_t ui32SleepDurationInMs, uint32_t ui32BuckActInAdvInMs);

/* Records the mailbox message-pending flag; true also reports the radio core
   awake (it owes an answer). */
uint32_t zv_hal_sysctrl_ipc_pending_notify(bool bPending);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_SYSCTRL_H */
