/*
 * The seam between firmware-side core facilities and the simulated CPU.
 *
 * Only cpu/ and the simulated scheduler port include this; firmware calls the
 * CMSIS-style names of cpu/cpu.h. Everything here is implemented by sim/.
 */
#ifndef CPU_SIM_HOOKS_H
#define CPU_SIM_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t sim_cpu_get_primask(void);
void sim_cpu_set_primask(uint32_t v);
uint32_t sim_cpu_get_faultmask(void);
void sim_cpu_set_faultmask(uint32_t v);
uint32_t sim_cpu_get_basepri(void);
void sim_cpu_set_basepri(uint32_t v);
void sim_cpu_set_basepri_max(uint32_t v);
uint32_t sim_cpu_get_ipsr(void);
uint32_t sim_cpu_get_control(void);
void sim_cpu_set_control(uint32_t v);
uint32_t sim_cpu_get_sp_reg(int which); /* 0 MSP, 1 PSP, 2 MSPLIM, 3 PSPLIM */
void sim_cpu_set_sp_reg(int which, uint32_t v);

/* Takes due model events and any pending interrupt the masks allow. */
void sim_cpu_interrupt_point(void);
/* Sleeps until an enabled interrupt is pending (PRIMASK does not prevent waking). */
void sim_cpu_wfi(void);
/* Busy-waits ns of virtual time, taking interrupts along the way. */
void sim_cpu_busy_wait_ns(uint64_t ns);
/* Busy-waits the time of `cycles` core clock cycles at the core's current
   clock (which the power controller model sets from the performance state),
   taking interrupts along the way. Fractions of a nanosecond carry over to the
   next wait, so many short waits add up to the exact total. */
void sim_cpu_busy_wait_cycles(uint64_t cycles);
/* Stops the firmware: the run returns to the host with this reason. Never returns. */
__attribute__((noreturn)) void sim_cpu_halt(const char* reason);
/* Executes a breakpoint instruction. */
void sim_cpu_bkpt(uint32_t imm);

/*
 * The boot ROM's non-volatile memory program routine (entry 0x0200FF21 on the
 * device), carried out by the board's boot ROM model. Stops the run when the
 * board has none, as a call into unmapped ROM would fault.
 */
int sim_bootrom_nv_program_main2(uint32_t value, uint32_t program_nwipe, uint32_t addr_wipedata,
                                 uint32_t word_offset, uint32_t number_of_words);

/*
 * For the simulated scheduler port: virtual time, and handler installation
 * (exception exc: 14 PendSV, 15 SysTick, 16 + n IRQ n) in place of a vector
 * table.
 */
uint64_t sim_clock_now_ns(void);
void sim_cpu_set_handler(int exc, void (*handler)(void));

/*
 * Fibers: execution contexts on the simulated CPU. The scheduler port gives
 * each task one; switching saves the exception state of the context being left
 * (as the hardware does across PendSV) and restores the one being entered.
 */
typedef struct sim_fiber sim_fiber_t;
typedef void (*sim_fiber_entry_t)(void* arg);
sim_fiber_t* sim_fiber_create(sim_fiber_entry_t entry, void* arg, size_t host_stack_bytes,
                              const char* name);
void sim_fiber_switch(sim_fiber_t* to);
sim_fiber_t* sim_fiber_current(void);
/* Frees a fiber that is not running; the running one is freed once left. */
void sim_fiber_delete(sim_fiber_t* f);
/* Bytes of the fiber's host stack that were ever used (painted-stack measure). */
size_t sim_fiber_stack_used(sim_fiber_t* f);
size_t sim_fiber_stack_size(sim_fiber_t* f);
/* 1 when no byte of the len bytes starting below_top bytes under the top of
   the fiber's host stack (towards the top) was ever written. */
int sim_fiber_stack_untouched(sim_fiber_t* f, size_t below_top, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* CPU_SIM_HOOKS_H */
