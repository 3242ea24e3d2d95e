/*
 * Hard-fault reporter: the processor's hard-fault handler prints the fault
 * state on the debug print channel and stops the device until reset or a
 * debugger. Nothing is printed before the print function is installed.
 */
#ifndef ZV_UTIL_FAULTISR_H
#define ZV_UTIL_FAULTISR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The hard-fault exception entry (target only): takes the stack pointer in use
   when the fault happened, moves onto gFaultStack and continues in
   zv_util_faultisr_collect_data. */
void HardFault_Handler(void);

/* Prints the report for the exception frame at sp, calls the recovery hook,
   then halts for good. */
__attribute__((noreturn)) void zv_util_faultisr_collect_data(uint32_t* sp);

/* The recovery hook: does nothing. */
void zv_util_faultisr_try_recover(uint32_t* sp);

/* The report's private stack: 512 bytes, 64 double words. */
extern uint64_t gFaultStack[64];

#ifdef __cplusplus
}
#endif

#endif /* ZV_UTIL_FAULTISR_H */
